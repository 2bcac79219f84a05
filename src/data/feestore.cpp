#include "feestore.h"

#include "causelog.h"
#include "mainconn.h"
#include "nextid.h"
#include "pricehistory.h"

#include "ado/error.h"

#include <functional>
#include <iterator>

namespace feestore {

const QString ListQuery =
    QStringLiteral("select FYID,FYDM,FYMC,DW,DJ,BZJG,(CASE WHEN CKBZ=0 THEN '' ELSE '禁看' END) AS CK,SM "
                   "from ZK_FYXX order by FYDM");

namespace {

// Writes that a unique key refuses for a cause that is gone by the duplicate check
// after it: tries in all before the write fails.
constexpr int MaxWriteTries = 5;

// Any number, the same in every process: the adds to one PostgreSQL database choose
// their identifiers one at a time on it.
constexpr qint64 IdentifierLockKey = 4711002;
const QString IdentifierLock = QStringLiteral("select pg_advisory_xact_lock(?)");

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
// Each is followed by the condition that the row still holds the listed values.
const QString DeleteStatement = QStringLiteral("delete from ZK_FYXX where FYID=?");
const QString HideStatement = QStringLiteral("update ZK_FYXX set CKBZ=1 where FYID=?");
const QString UnhideStatement = QStringLiteral("update ZK_FYXX set CKBZ=0 where FYID=?");
const QString CharacterTable = QStringLiteral("select hz,py from GY_HZBM");

const QString MissingFeeTable = QStringLiteral("数据库中没有费用表 ZK_FYXX");
const QString MissingCharacterTable = QStringLiteral("数据库中没有汉字编码表 GY_HZBM");

// A statement on a table the database does not hold: PostgreSQL's SQLSTATE, SQLite's
// own words (it gives no code of its own for it).
bool isMissingTable(const ado::Error &error)
{
    return error.code() == QLatin1String("42P01")
           || error.message().contains(QLatin1String("no such table"), Qt::CaseInsensitive);
}

// Runs `statement`; a missing table is told in the clerk's words, naming it.
template <class Statement>
auto namingMissingTable(const QString &missingText, Statement statement)
{
    try {
        return statement();
    } catch (const ado::Error &error) {
        if (!isMissingTable(error))
            throw;
        throw ado::Error(missingText, error.failure(), error.code());
    }
}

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
    return namingMissingTable(MissingFeeTable, [&] {
        ado::Recordset records;
        records.open(query, MdlTariff::MainConn(), ado::adOpenStatic, ado::adLockReadOnly, ado::adOptionUnspecified,
                     boundValues(values));
        return records.recordCount() > 0;
    });
}

int execute(const QString &statement, const QVariantList &values)
{
    return namingMissingTable(MissingFeeTable, [&] {
        return MdlTariff::MainConn()->Execute(statement, boundValues(values), ado::adOptionUnspecified);
    });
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

// No row written: another clerk changed the row or deleted it (an identifier given
// again to a new item counts as a change). A driver that cannot count the rows (-1)
// is taken at its word that the write ran.
WriteResult resultOfListedWrite(int affected, int32_t id)
{
    if (affected != 0)
        return WriteResult::Written;
    return anyRow(ItemLookup, {qint32(id)}) ? WriteResult::ChangedByOther : WriteResult::DeletedByOther;
}

// `statement` on the row of listed.id, only while it holds `listed`'s values. `values`
// are the statement's own (FYID last); the listed values are bound as read, nulls kept.
WriteResult writeListed(const QString &statement, const QVariantList &values, const StoredItem &listed)
{
    const StoredCondition unchanged = storedCondition(listed);
    QVariantList bound = boundValues(values);
    bound.append(unchanged.values);
    const int affected = namingMissingTable(MissingFeeTable, [&] {
        return MdlTariff::MainConn()->Execute(statement + unchanged.text, bound, ado::adOptionUnspecified);
    });
    return resultOfListedWrite(affected, listed.id);
}

// A connection that went while the write ran is Unknown; any other failure goes on.
WriteResult unlessOutcomeUnknown(const std::function<WriteResult()> &write)
{
    try {
        return write();
    } catch (const ado::Error &error) {
        if (error.failure() != ado::Failure::OutcomeUnknown)
            throw;
        causelog::logFailure(error);
        return WriteResult::Unknown;
    }
}

// A unique key's refusal is either another clerk's item of the same name and unit,
// which `duplicate` then finds, or a cause that is gone by then (another clerk's
// insert under the same identifier, an item renamed meanwhile): `write` is tried again.
WriteResult withDuplicateCheck(const std::function<bool()> &duplicate, const std::function<WriteResult()> &write,
                               const std::function<void()> &onWriting)
{
    for (int attempt = 1;; ++attempt) {
        if (duplicate())
            return WriteResult::Duplicate;
        if (attempt == 1 && onWriting)
            onWriting();
        try {
            return write();
        } catch (const ado::Error &error) {
            if (error.failure() != ado::Failure::UniqueViolation || attempt == MaxWriteTries)
                throw;
        }
    }
}

// Ends a step's own transaction after a failure, which the caller is told; a rollback
// that fails too (the connection gone) has nothing left to undo.
void rollBackQuietly(ado::_Connection *connection)
{
    try {
        connection->RollbackTrans();
    } catch (const ado::Error &) {
    }
}

// A commit that fails leaves SQLite's transaction open, and PostgreSQL's to be ended.
void endStep(ado::_Connection *connection, bool written)
{
    try {
        if (written)
            connection->CommitTrans();
        else
            connection->RollbackTrans();
    } catch (...) {
        rollBackQuietly(connection);
        throw;
    }
}

const QString StepSavepoint = QStringLiteral("feeledger_step");

// Undoes what a step wrote inside a host's transaction; a savepoint that cannot be
// rolled back went with the connection, and the host's transaction with it.
void undoSavepoint(ado::_Connection *connection)
{
    try {
        connection->Execute(QStringLiteral("rollback to savepoint ") + StepSavepoint);
        connection->Execute(QStringLiteral("release savepoint ") + StepSavepoint);
    } catch (const ado::Error &) {
    }
}

// Inside a host's transaction: the step's statements stand or fall together.
WriteResult inSavepoint(ado::_Connection *connection, const std::function<WriteResult()> &step)
{
    connection->Execute(QStringLiteral("savepoint ") + StepSavepoint);
    WriteResult result = WriteResult::Written;
    try {
        result = step();
    } catch (...) {
        undoSavepoint(connection);
        throw;
    }
    if (result == WriteResult::Written)
        connection->Execute(QStringLiteral("release savepoint ") + StepSavepoint);
    else
        undoSavepoint(connection);
    return result;
}

enum class Step { Write, Add };

// Runs a write and its history row as one step. An add also runs so that no other add
// chooses an identifier between this one's duplicate check, GetNextID and insert: its
// short transaction holds PostgreSQL's advisory lock to its end (no session state
// survives it, so this works behind a transaction pooler) or SQLite's write lock
// (begin immediate), which every step takes. Inside a host's own transaction each
// statement runs in a savepoint already, and a step with a history row in one more
// that holds both; an add there takes no lock, and a collision is tried again.
// Until the commit nothing is written, so a connection lost before it is no unknown
// outcome.
WriteResult asOneStep(Step kind, const std::function<WriteResult()> &step)
{
    ado::_Connection *connection = MdlTariff::MainConn();
    const ado::Dialect dialect = connection->dialect();
    const bool withHistory = pricehistory::kept();
    if ((kind == Step::Write && !withHistory) || dialect == ado::Dialect::Other)
        return step();
    if (connection->inTransaction())
        return withHistory ? inSavepoint(connection, step) : step();
    WriteResult result = WriteResult::Written;
    try {
        if (dialect == ado::Dialect::SQLite) {
            connection->Execute(QStringLiteral("begin immediate"));
        } else {
            connection->BeginTrans();
            if (kind == Step::Add)
                anyRow(IdentifierLock, {IdentifierLockKey});
        }
        result = step();
    } catch (const ado::Error &error) {
        rollBackQuietly(connection);
        if (error.failure() == ado::Failure::OutcomeUnknown)
            throw ado::Error(error.message(), ado::Failure::ConnectionLost, error.code());
        throw;
    } catch (...) {
        rollBackQuietly(connection);
        throw;
    }
    endStep(connection, result == WriteResult::Written);
    return result;
}

// A written change gets its history row, where the database keeps a history.
WriteResult recorded(WriteResult result, const pricehistory::Change &change)
{
    if (result == WriteResult::Written && pricehistory::kept())
        pricehistory::record(change);
    return result;
}

// What a delete, hide or unhide of the listed item changes: only its existence or
// its mark, so its prices stay as the list showed them, or go with a delete.
pricehistory::Change listedChange(pricehistory::Action action, const StoredItem &listed)
{
    const QVariant price = listed.values.at(3);
    const QVariant standard = listed.values.at(4);
    const bool deleted = action == pricehistory::Action::Delete;
    return {action,
            listed.id,
            listed.values.at(1).toString(),
            listed.values.at(2).toString(),
            price,
            deleted ? QVariant() : price,
            standard,
            deleted ? QVariant() : standard};
}

WriteResult writeListedStep(pricehistory::Action action, const QString &statement, const StoredItem &listed)
{
    return unlessOutcomeUnknown([&] {
        return asOneStep(Step::Write, [&] {
            return recorded(writeListed(statement, {qint32(listed.id)}, listed), listedChange(action, listed));
        });
    });
}

} // namespace

void openList(ado::Recordset &records)
{
    if (records.state() == ado::adStateOpen)
        records.close();
    namingMissingTable(MissingFeeTable, [&records] {
        records.open(ListQuery, MdlTariff::MainConn(), ado::adOpenStatic, ado::adLockReadOnly);
    });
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
    const int affected = execute(InsertStatement, {qint32(item.id), item.code, item.name, item.unit, item.price,
                                                   item.standard, item.description});
    if (affected == 0)
        throw ado::Error(QStringLiteral("数据库没有写入费用【%1】（插入了 0 行）").arg(item.name));
}

WriteResult addItem(FeeItem &item, const std::function<void()> &onWriting)
{
    return unlessOutcomeUnknown([&] {
        return asOneStep(Step::Add, [&] {
            return withDuplicateCheck([&item] { return nameAndUnitTaken(item.name, item.unit); },
                                      [&item] {
                                          item.id =
                                              MdlTariff::GetNextID(QStringLiteral("FYID"), QStringLiteral("ZK_FYXX"));
                                          insertItem(item);
                                          return recorded(WriteResult::Written,
                                                          {pricehistory::Action::Add, item.id, item.name, item.unit,
                                                           QVariant(), item.price, QVariant(), item.standard});
                                      },
                                      onWriting);
        });
    });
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

std::optional<StoredItem> listedItem(const ado::Recordset &records, int32_t id, int gridRow)
{
    if (records.state() != ado::adStateOpen)
        return std::nullopt;
    return storedItem(*records.rows(), id, gridRow - 1);
}

WriteResult updateItem(const FeeItem &item, const StoredItem &stored, const std::function<void()> &onWriting)
{
    const pricehistory::Change change{pricehistory::Action::Edit, item.id,    item.name,           item.unit,
                                      stored.values.at(3),        item.price, stored.values.at(4), item.standard};
    return unlessOutcomeUnknown([&] {
        return withDuplicateCheck([&item] { return nameAndUnitTakenByOther(item.id, item.name, item.unit); },
                                  [&] {
                                      return asOneStep(Step::Write, [&] {
                                          return recorded(writeListed(UpdateStatement,
                                                                      {item.name, item.code, item.unit, item.price,
                                                                       item.standard, item.description,
                                                                       qint32(item.id)},
                                                                      stored),
                                                          change);
                                      });
                                  },
                                  onWriting);
    });
}

WriteResult deleteItem(const StoredItem &listed)
{
    return writeListedStep(pricehistory::Action::Delete, DeleteStatement, listed);
}

WriteResult hideItem(const StoredItem &listed)
{
    return writeListedStep(pricehistory::Action::Hide, HideStatement, listed);
}

WriteResult unhideItem(const StoredItem &listed)
{
    return writeListedStep(pricehistory::Action::Unhide, UnhideStatement, listed);
}

QHash<QString, QString> readCharacterTable()
{
    ado::Recordset records;
    namingMissingTable(MissingCharacterTable, [&records] {
        records.open(CharacterTable, MdlTariff::MainConn(), ado::adOpenStatic, ado::adLockReadOnly);
    });
    QHash<QString, QString> readings;
    for (; !records.eof(); records.moveNext()) {
        const QString character = records.value(0).toString();
        if (!readings.contains(character))
            readings.insert(character, records.value(1).toString());
    }
    return readings;
}

} // namespace feestore
