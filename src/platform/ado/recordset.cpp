#include "recordset.h"


namespace ado {

void Recordset::open(const QString &source, _Connection *connection, CursorType, LockType, int,
                     const QVariantList &parameters)
{
    if (m_open)
        throw Error(QStringLiteral("记录集已经打开，须先关闭才能再次打开"));
    if (!connection)
        throw Error(QStringLiteral("记录集没有连接"));
    m_statement = connection->prepared(source);
    m_connection = ComPtr<_Connection>::share(connection);
    m_parameters = parameters;
    try {
        fetch();
    } catch (const Error &) {
        release();
        throw;
    }
}

void Recordset::fetch()
{
    m_open = false;
    Rows rows = m_statement->run(m_parameters);
    m_fieldNames = std::move(rows.fieldNames);
    m_values = std::move(rows.values);
    m_searchTexts.clear();
    m_searchColumn = -1;
    m_rows = rows.count;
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
    m_values.clear();
    m_searchTexts.clear();
    m_searchColumn = -1;
    m_fieldNames.clear();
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

void Recordset::moveNext()
{
    requireCurrent();
    ++m_current;
}

void Recordset::find(const QString &field, const QString &beginning)
{
    requireOpen();
    const int column = fieldIndex(field);
    int row = m_current < m_rows ? m_current : 0;
    if (beginning.isEmpty()) {
        // Every value begins with the empty text; only a null matches nothing.
        const size_t columns = m_fieldNames.size();
        while (row < m_rows && m_values[size_t(row) * columns + size_t(column)].isNull())
            ++row;
    } else {
        // A null value is held as a null text, which begins with no non-empty text.
        const std::vector<QString> &texts = searchColumn(column);
        while (row < m_rows && !texts[size_t(row)].startsWith(beginning))
            ++row;
    }
    m_current = row;
}

const std::vector<QString> &Recordset::searchColumn(int column)
{
    if (m_searchColumn != column) {
        const size_t columns = m_fieldNames.size();
        m_searchTexts.clear();
        m_searchTexts.reserve(size_t(m_rows));
        for (size_t row = 0; row < size_t(m_rows); ++row) {
            const QVariant &value = m_values[row * columns + size_t(column)];
            m_searchTexts.push_back(value.isNull() ? QString() : value.toString());
        }
        m_searchColumn = column;
    }
    return m_searchTexts;
}

int Recordset::absolutePosition() const
{
    requireOpen();
    return m_current < m_rows ? m_current + 1 : adPosEOF;
}

void Recordset::requery(int)
{
    requireOpen();
    try {
        fetch();
    } catch (const Error &) {
        release();
        throw;
    }
}

int Recordset::fieldCount() const
{
    requireOpen();
    return int(m_fieldNames.size());
}

QString Recordset::fieldName(int index) const
{
    requireOpen();
    if (index < 0 || index >= m_fieldNames.size())
        throw Error(QStringLiteral("记录集没有第 %1 个字段").arg(index));
    return m_fieldNames.at(index);
}

QVariant Recordset::value(int index) const
{
    requireCurrent();
    if (index < 0 || index >= m_fieldNames.size())
        throw Error(QStringLiteral("记录集没有第 %1 个字段").arg(index));
    return m_values[size_t(m_current) * m_fieldNames.size() + index];
}

QVariant Recordset::value(const QString &name) const
{
    requireCurrent();
    return value(fieldIndex(name));
}

void Recordset::requireOpen() const
{
    if (!m_open)
        throw Error(QStringLiteral("记录集已关闭，不能进行此操作"));
}

void Recordset::requireCurrent() const
{
    requireOpen();
    if (m_current >= m_rows)
        throw Error(QStringLiteral("没有当前记录：记录集已在最后一条记录之后"));
}

int Recordset::fieldIndex(const QString &name) const
{
    for (int column = 0; column < m_fieldNames.size(); ++column) {
        if (m_fieldNames.at(column).compare(name, Qt::CaseInsensitive) == 0)
            return column;
    }
    throw Error(QStringLiteral("记录集没有名为“%1”的字段").arg(name));
}

} // namespace ado
