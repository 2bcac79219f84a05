/*
 * Runs a query through the connection's prepared statement and moves a cursor over the rows it
 * brought into memory. open() and requery() both load through fetch(), which swaps in a new block
 * of rows and puts the cursor on the first; moves and reads then work on that block alone.
 * requireOpen() and requireCurrent() guard the public operations, because m_data is null while
 * closed.
 */
#include "recordset.h"

#include <algorithm>
#include <functional>

namespace ado {

namespace {

// A read changes nothing: a connection lost while it ran leaves no outcome unknown.
void fetchAsRead(const std::function<void()> &fetch)
{
    try {
        fetch();
    } catch (const Error &error) {
        if (error.failure() != Failure::OutcomeUnknown)
            throw;
        throw Error(error.message(), Failure::ConnectionLost);
    }
}

} // namespace

// The cursor type, lock type and options have no effect here.
void Recordset::open(const QString &source, _Connection *connection, CursorType, LockType, int,
                     const QVariantList &parameters)
{
    if (m_open)
        throw Error(QStringLiteral("记录集已经打开，须先关闭才能再次打开"));
    if (!connection)
        throw Error(QStringLiteral("记录集没有连接"));
    // Comes before the other members are set: if preparing throws, the record set is still closed
    // and empty.
    m_statement = connection->prepared(source);
    m_connection = ComPtr<_Connection>::share(connection);
    m_parameters = parameters;
    try {
        fetchAsRead([this] { fetch(); });
    } catch (const Error &) {
        release();
        throw;
    }
}

// The rows held are replaced only once the new ones have all arrived.
void Recordset::fetch()
{
    auto fetched = std::make_shared<const Rows>(m_statement->run(m_parameters, Use::Read));
    // Replaces the pointer, not the rows behind it, so a block handed out by rows() keeps its
    // values.
    m_data = std::move(fetched);
    m_rows = m_data->count;
    m_current = 0;
    m_open = true;
}

int Recordset::state() const
{
    return m_open ? adStateOpen : adStateClosed;
}

void Recordset::close()
{
    requireOpen();
    release();
}

void Recordset::release()
{
    m_open = false;
    m_data.reset();
    m_rows = 0;
    m_current = 0;
    m_parameters.clear();
    m_statement.reset();
    m_connection.reset();
}

int Recordset::recordCount() const
{
    requireOpen();
    return m_rows;
}

bool Recordset::eof() const
{
    requireOpen();
    return m_current >= m_rows;
}

void Recordset::moveFirst()
{
    requireOpen();
    m_current = 0;
}

void Recordset::moveLast()
{
    requireOpen();
    // With 5 rows this gives 4; with none, 0, which equals m_rows and so reads as eof().
    m_current = std::max(recordCount() - 1, 0);
}

void Recordset::moveNext()
{
    requireCurrent();
    ++m_current;
}

// The current record is tested too, so a loop over matches calls moveNext() between searches, and
// must check eof() after it, or the next search starts over at the first record.
void Recordset::find(const QString &field, const QString &beginning)
{
    requireOpen();
    const int column = fieldIndex(field);
    const size_t from = m_current < m_rows ? size_t(m_current) : 0;
    m_current = int(m_data->columns[size_t(column)].find(from, beginning));
}

int Recordset::absolutePosition() const
{
    requireOpen();
    return m_current < m_rows ? m_current + 1 : adPosEOF;
}

void Recordset::requery(int)
{
    requireOpen();
    fetchAsRead([this] { fetch(); });
}

int Recordset::fieldCount() const
{
    requireOpen();
    return int(m_data->fieldNames.size());
}

QString Recordset::fieldName(int index) const
{
    requireOpen();
    if (index < 0 || index >= m_data->fieldNames.size())
        throw Error(QStringLiteral("记录集没有第 %1 个字段").arg(index));
    return m_data->fieldNames.at(index);
}

QVariant Recordset::value(int index) const
{
    requireCurrent();
    if (index < 0 || index >= m_data->fieldNames.size())
        throw Error(QStringLiteral("记录集没有第 %1 个字段").arg(index));
    return m_data->value(m_current, index);
}

QVariant Recordset::value(const QString &name) const
{
    requireCurrent();
    return value(fieldIndex(name));
}

std::shared_ptr<const Rows> Recordset::rows() const
{
    requireOpen();
    return m_data;
}

void Recordset::requireOpen() const
{
    if (!m_open)
        throw Error(QStringLiteral("记录集已关闭，不能进行此操作"));
}

void Recordset::requireCurrent() const
{
    // Must come first: a closed record set has 0 for both counters and would otherwise be reported
    // as past its last record.
    requireOpen();
    if (m_current >= m_rows)
        throw Error(QStringLiteral("没有当前记录：记录集已在最后一条记录之后"));
}

// The caller has checked that the record set is open. Of fields with equal names the first wins; a
// later one is reached by index only.
int Recordset::fieldIndex(const QString &name) const
{
    const QStringList &names = m_data->fieldNames;
    for (int column = 0; column < names.size(); ++column) {
        if (names.at(column).compare(name, Qt::CaseInsensitive) == 0)
            return column;
    }
    throw Error(QStringLiteral("记录集没有名为“%1”的字段").arg(name));
}

} // namespace ado
