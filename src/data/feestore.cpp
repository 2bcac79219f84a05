#include "feestore.h"

#include "mainconn.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <optional>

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

namespace MdlTariff {

namespace {

// Table and column names cannot be bound, so only plain identifiers get into the text.
// \A and \z: "$" would also match before a final line break.
void requireIdentifier(const QString &name)
{
    static const QRegularExpression identifier(QStringLiteral("\\A[A-Za-z_][A-Za-z0-9_]*\\z"));
    if (!identifier.match(name).hasMatch())
        throw ado::Error(QStringLiteral("“%1”不是简单的 SQL 标识符").arg(name));
}

// The whole number a column's highest value stands for: an integer, a double without
// fraction, or a text of digits alone (no blanks); nothing for anything else.
std::optional<double> wholeNumber(const QVariant &value)
{
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::trunc(number) != number)
            return std::nullopt;
        return number;
    }
    static const QRegularExpression digits(QStringLiteral("\\A-?[0-9]+\\z"));
    const QString text = value.toString();
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    return text.toDouble();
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
    const std::optional<double> value = wholeNumber(highest);
    if (!value)
        throw ado::Error(QStringLiteral("%1 的最大值“%2”不是整数，无法给出下一个标识符").arg(field, highest.toString()));
    // Every 32-bit integer and its successor are exact in a double.
    if (*value >= std::numeric_limits<int32_t>::max() || *value < std::numeric_limits<int32_t>::min() - 1.0)
        throw ado::Error(QStringLiteral("溢出：%1 之后的下一个标识符超出 32 位整数的范围").arg(highest.toString()));
    return int32_t(*value + 1);
}

} // namespace MdlTariff
