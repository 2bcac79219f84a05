#include "feestore.h"

#include "mainconn.h"

#include <QRegularExpression>
#include <limits>

namespace FeeStore {

const QString ListQuery = QStringLiteral(
    "select FYID,FYDM,FYMC,DW,DJ,BZJG,(CASE WHEN CKBZ=0 THEN '' ELSE '禁看' END) AS CK,SM "
    "from ZK_FYXX order by FYDM");

namespace {

const QString DuplicateAddForm = QStringLiteral("select FYID from ZK_FYXX where FYMC=? and DW=?");
const QString DuplicateEditForm =
    QStringLiteral("select FYID from ZK_FYXX where FYID<>? and FYMC=? and DW=?");
const QString InsertStatement =
    QStringLiteral("insert into ZK_FYXX (FYID,FYDM,FYMC,DW,DJ,BZJG,SM) values (?,?,?,?,?,?,?)");
const QString UpdateStatement =
    QStringLiteral("update ZK_FYXX set FYMC=?,FYDM=?,DW=?,DJ=?,BZJG=?,SM=? where FYID=?");
const QString DeleteStatement = QStringLiteral("delete from ZK_FYXX where FYID=?");
const QString HideStatement = QStringLiteral("update ZK_FYXX set CKBZ=1 where FYID=?");
const QString UnhideStatement = QStringLiteral("update ZK_FYXX set CKBZ=0 where FYID=?");
const QString CharacterLookup = QStringLiteral("select py from GY_HZBM where hz=?");

bool anyRow(const QString &query, const QVariantList &values)
{
    ado::Recordset records;
    records.open(query, MdlTariff::MainConn(), ado::adOpenStatic, ado::adLockReadOnly,
                 ado::adOptionUnspecified, values);
    return records.recordCount() > 0;
}

void execute(const QString &statement, const QVariantList &values)
{
    MdlTariff::MainConn()->Execute(statement, values, ado::adOptionUnspecified);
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
                 ado::adOptionUnspecified, {character});
}

} // namespace FeeStore

namespace MdlTariff {

namespace {

// Table and column names cannot be bound, so only plain identifiers get into the text.
void requireIdentifier(const QString &name)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(name).hasMatch())
        throw ado::Error(QStringLiteral("\"%1\" is not a plain SQL identifier").arg(name));
}

} // namespace

int32_t GetNextID(const QString &field, const QString &table)
{
    requireIdentifier(field);
    requireIdentifier(table);
    ado::Recordset records;
    records.open(QStringLiteral("select max(%1) as NextID from %2").arg(field, table), MainConn(),
                 ado::adOpenStatic, ado::adLockReadOnly);
    const QVariant highest = records.value(QStringLiteral("NextID"));
    if (highest.isNull())
        return 1;
    bool ok = false;
    const qlonglong value = highest.toLongLong(&ok);
    if (!ok || value >= std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min() - 1LL)
        throw ado::Error(QStringLiteral("Overflow: the next identifier after %1 is outside the 32-bit range")
                             .arg(highest.toString()));
    return int32_t(value + 1);
}

} // namespace MdlTariff
