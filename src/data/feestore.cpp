#include "feestore.h"

#include "mainconn.h"


namespace FeeStore {

const QString ListQuery = QStringLiteral(
    "select FYID,FYDM,FYMC,DW,DJ,BZJG,(CASE WHEN CKBZ=0 THEN '' ELSE '禁看' END) AS CK,SM "
    "from ZK_FYXX order by FYDM");

namespace {

// A null name or unit is the empty one to the user (the grid shows both as empty).
const QString DuplicateAddForm =
    QStringLiteral("select FYID from ZK_FYXX where coalesce(FYMC,'')=? and coalesce(DW,'')=?");
const QString DuplicateEditForm =
    QStringLiteral("select FYID from ZK_FYXX where FYID<>? and coalesce(FYMC,'')=? and coalesce(DW,'')=?");
const QString InsertStatement =
    QStringLiteral("insert into ZK_FYXX (FYID,FYDM,FYMC,DW,DJ,BZJG,SM) values (?,?,?,?,?,?,?)");
const QString UpdateStatement =
    QStringLiteral("update ZK_FYXX set FYMC=?,FYDM=?,DW=?,DJ=?,BZJG=?,SM=? where FYID=?");
const QString DeleteStatement = QStringLiteral("delete from ZK_FYXX where FYID=?");
const QString HideStatement = QStringLiteral("update ZK_FYXX set CKBZ=1 where FYID=?");
const QString UnhideStatement = QStringLiteral("update ZK_FYXX set CKBZ=0 where FYID=?");
const QString CharacterLookup = QStringLiteral("select py from GY_HZBM where hz=?");

// Every text goes in as text, the same on every database: a null text as the empty
// one (never SQL NULL), and without U+0000, which some drivers cut the text at and
// others refuse.
QVariantList boundValues(QVariantList values)
{
    for (QVariant &value : values) {
        if (value.typeId() != QMetaType::QString)
            continue;
        QString text = value.toString();
        text.remove(QChar(u'\0'));
        value = text.isNull() ? QStringLiteral("") : text;
    }
    return values;
}

bool anyRow(const QString &query, const QVariantList &values)
{
    ado::Recordset records;
    records.open(query, MdlTariff::MainConn(), ado::adOpenStatic, ado::adLockReadOnly,
                 ado::adOptionUnspecified, boundValues(values));
    return records.recordCount() > 0;
}

void execute(const QString &statement, const QVariantList &values)
{
    MdlTariff::MainConn()->Execute(statement, boundValues(values), ado::adOptionUnspecified);
}

} // namespace

void openList(ado::Recordset &records)
{
    if (records.state() == ado::adStateOpen)
        records.close();
    records.open(ListQuery, MdlTariff::MainConn(), ado::adOpenStatic, ado::adLockReadOnly);
}

bool nameAndUnitTaken(const QString &name, const QString &unit)
{
    return anyRow(DuplicateAddForm, {name, unit});
}

bool nameAndUnitTakenByOther(int32_t id, const QString &name, const QString &unit)
{
    return anyRow(DuplicateEditForm, {qint32(id), name, unit});
}

void insertItem(const FeeItem &item)
{
    execute(InsertStatement, {qint32(item.id), item.code, item.name, item.unit, item.price,
                              item.standard, item.description});
}

void updateItem(const FeeItem &item)
{
    execute(UpdateStatement, {item.name, item.code, item.unit, item.price, item.standard,
                              item.description, qint32(item.id)});
}

void deleteItem(int32_t id)
{
    execute(DeleteStatement, {qint32(id)});
}

void hideItem(int32_t id)
{
    execute(HideStatement, {qint32(id)});
}

void unhideItem(int32_t id)
{
    execute(UnhideStatement, {qint32(id)});
}

void openCharacterLookup(ado::Recordset &records, const QString &character)
{
    records.open(CharacterLookup, MdlTariff::MainConn(), ado::adOpenKeyset, ado::adLockReadOnly,
                 ado::adOptionUnspecified, boundValues({character}));
}

} // namespace FeeStore
