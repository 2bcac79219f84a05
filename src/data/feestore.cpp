#include "feestore.h"

#include "mainconn.h"

#include <iterator>

namespace feestore {

const QString ListQuery =
    QStringLiteral("select FYID,FYDM,FYMC,DW,DJ,BZJG,(CASE WHEN CKBZ=0 THEN '' ELSE '禁看' END) AS CK,SM "
                   "from ZK_FYXX order by FYDM");

namespace {

// A null name or unit is the empty one to the user (the grid shows both as empty).
const QString DuplicateAddForm =
    QStringLiteral("select FYID from ZK_FYXX where coalesce(FYMC,'')=? and coalesce(DW,'')=?");
const QString DuplicateEditForm =
    QStringLiteral("select FYID from ZK_FYXX where FYID<>? and coalesce(FYMC,'')=? and coalesce(DW,'')=?");
const QString InsertStatement =
    QStringLiteral("insert into ZK_FYXX (FYID,FYDM,FYMC,DW,DJ,BZJG,SM) values (?,?,?,?,?,?,?)");
const QString UpdateStatement = QStringLiteral("update ZK_FYXX set FYMC=?,FYDM=?,DW=?,DJ=?,BZJG=?,SM=? where FYID=?");
const QString ItemLookup = QStringLiteral("select FYID from ZK_FYXX where FYID=?");

// The columns an edit starts from, in StoredItem's order.
const char *const StoredColumns[] = {"FYDM", "FYMC", "DW", "DJ", "BZJG", "SM"};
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
    records.open(query, MdlTariff::MainConn(), ado::adOpenStatic, ado::adLockReadOnly, ado::adOptionUnspecified,
                 boundValues(values));
    return records.recordCount() > 0;
}

int execute(const QString &statement, const QVariantList &values)
{
    return MdlTariff::MainConn()->Execute(statement, boundValues(values), ado::adOptionUnspecified);
}

// A driver that cannot count the rows (-1) is taken at its word that the write ran.
WriteResult resultOfRowWrite(int affected)
{
    return affected == 0 ? WriteResult::DeletedByOther : WriteResult::Written;
}

// "Still holds the stored values", null equal to null, in the database's own words;
// ODBC sources of other kinds get the long form, which binds each value twice.
struct StoredCondition {
    QString text;
    QVariantList values;
};

StoredCondition storedCondition(const StoredItem &stored)
{
    const ado::Dialect dialect = MdlTariff::MainConn()->dialect();
    StoredCondition condition;
    for (size_t index = 0; index < std::size(StoredColumns); ++index) {
        const QString column = QString::fromLatin1(StoredColumns[index]);
        const QVariant &value = stored.values.at(qsizetype(index));
        if (dialect == ado::Dialect::PostgreSQL) {
            condition.text += QStringLiteral(" and %1 is not distinct from ?").arg(column);
        } else if (dialect == ado::Dialect::SQLite) {
            condition.text += QStringLiteral(" and %1 is ?").arg(column);
        } else {
            condition.text += QStringLiteral(" and (%1=? or (%1 is null and ? is null))").arg(column);
            condition.values.append(value);
        }
        condition.values.append(value);
    }
    return condition;
}

// -1 when the rows have no such field; names compare case-insensitively (PostgreSQL
// folds them to lower case).
int fieldIndex(const ado::Rows &rows, const char *name)
{
    for (int index = 0; index < rows.fieldNames.size(); ++index) {
        if (rows.fieldNames.at(index).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return index;
    }
    return -1;
}

// The row of the list's rows that holds `id`, trying `position` first; -1 for none.
int rowOfItem(const ado::Rows &list, int idColumn, int32_t id, int position)
{
    const auto holdsItem = [&](int row) {
        const QVariant value = list.value(row, idColumn);
        return !value.isNull() && value.toLongLong() == id;
    };
    if (position >= 0 && position < list.count && holdsItem(position))
        return position;
    for (int row = 0; row < list.count; ++row) {
        if (holdsItem(row))
            return row;
    }
    return -1;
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
    execute(InsertStatement,
            {qint32(item.id), item.code, item.name, item.unit, item.price, item.standard, item.description});
}

std::optional<StoredItem> storedItem(const ado::Rows &list, int32_t id, int position)
{
    const int idColumn = fieldIndex(list, "FYID");
    const int row = idColumn < 0 ? -1 : rowOfItem(list, idColumn, id, position);
    if (row < 0)
        return std::nullopt;
    StoredItem stored{id, {}};
    for (const char *name : StoredColumns) {
        const int column = fieldIndex(list, name);
        if (column < 0)
            return std::nullopt;
        stored.values.append(list.value(row, column));
    }
    return stored;
}

WriteResult updateItem(const FeeItem &item, const StoredItem &stored)
{
    const StoredCondition unchanged = storedCondition(stored);
    // The stored values are bound as read: boundValues() would make a null text empty.
    QVariantList values =
        boundValues({item.name, item.code, item.unit, item.price, item.standard, item.description, qint32(item.id)});
    values.append(unchanged.values);
    const int affected =
        MdlTariff::MainConn()->Execute(UpdateStatement + unchanged.text, values, ado::adOptionUnspecified);
    if (affected != 0)
        return WriteResult::Written;
    return anyRow(ItemLookup, {qint32(item.id)}) ? WriteResult::ChangedByOther : WriteResult::DeletedByOther;
}

WriteResult deleteItem(int32_t id)
{
    return resultOfRowWrite(execute(DeleteStatement, {qint32(id)}));
}

WriteResult hideItem(int32_t id)
{
    return resultOfRowWrite(execute(HideStatement, {qint32(id)}));
}

WriteResult unhideItem(int32_t id)
{
    return resultOfRowWrite(execute(UnhideStatement, {qint32(id)}));
}

void openCharacterLookup(ado::Recordset &records, const QString &character)
{
    records.open(CharacterLookup, MdlTariff::MainConn(), ado::adOpenKeyset, ado::adLockReadOnly,
                 ado::adOptionUnspecified, boundValues({character}));
}

} // namespace feestore
