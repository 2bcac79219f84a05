#include "pgstatement.h"

#include "error.h"

#include <QByteArrayView>
#include <QSqlDriver>
#include <atomic>
#include <charconv>
#include <libpq-fe.h>
#include <limits>
#include <optional>

namespace ado {

namespace {

// Identifiers of PostgreSQL's built-in types (pg_type.oid), fixed by the server.
constexpr Oid BoolType = 16;
constexpr Oid Int8Type = 20;
constexpr Oid Int2Type = 21;
constexpr Oid Int4Type = 23;
constexpr Oid Float4Type = 700;
constexpr Oid Float8Type = 701;
constexpr Oid NumericType = 1700;

struct ResultDeleter {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// The driver's libpq connection; null once it has been closed.
PGconn *libpqConnection(const QSqlDatabase &database)
{
    // Qt names the handle's type after libpq's struct.
    const QVariant handle = database.driver()->handle();
    const bool libpq = qstrcmp(handle.typeName(), "pg_conn*") == 0 || qstrcmp(handle.typeName(), "PGconn*") == 0;
    return libpq ? *static_cast<PGconn *const *>(handle.constData()) : nullptr;
}

PGconn *openConnectionOf(const QSqlDatabase &database)
{
    PGconn *connection = libpqConnection(database);
    if (!connection)
        throw Error(QStringLiteral("数据库连接未打开"));
    if (PQstatus(connection) != CONNECTION_OK)
        throw Error(QStringLiteral("与数据库服务器的连接已断开"));
    return connection;
}

// Statements and values are sent as UTF-8 and results read as UTF-8. libpq keeps the
// session's encoding as the server reports it (any alias of UTF8 included).
void requireUtf8Session(PGconn *connection)
{
    static const int utf8 = pg_char_to_encoding("UTF8");
    const int encoding = PQclientEncoding(connection);
    if (encoding != utf8)
        throw Error(QStringLiteral("PostgreSQL 会话的 client_encoding 已改为“%1”，而本连接只以 UTF8 收发文本；"
                                   "请勿在此连接上更改 client_encoding")
                        .arg(QString::fromUtf8(pg_encoding_to_char(encoding))));
}

void requireSuccess(const Result &result, PGconn *connection)
{
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return;
    const char *message = result ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection);
    throw Error(QString::fromUtf8(message).trimmed());
}

// Qt Sql's positional marks "?" become $1, $2 ... outside quoted texts and names.
QByteArray numberedPlaceholders(const QString &statement)
{
    QString text;
    text.reserve(statement.size() + 8);
    QChar quote;
    int placeholders = 0;
    for (const QChar c : statement) {
        if (quote.isNull() && c == u'?') {
            text += u'$';
            text += QString::number(++placeholders);
            continue;
        }
        if (c == quote)
            quote = QChar();
        else if (quote.isNull() && (c == u'\'' || c == u'"'))
            quote = c;
        text += c;
    }
    return text.toUtf8();
}

// Null as Qt Sql binds it: a null variant or a null text.
bool isSqlNull(const QVariant &value)
{
    return value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isNull());
}

QByteArray parameterText(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    const QString text = value.toString();
    // libpq ends a text parameter at its first NUL, which would cut the value silently.
    if (text.contains(QChar(u'\0')))
        throw Error(QStringLiteral("PostgreSQL 的文本值不能含有 U+0000 字符"));
    return text.toUtf8();
}

// Numbers and truth values as Qt Sql gives them with QSql::LowPrecisionDouble;
// every other type as its text.
QMetaType columnType(Oid type)
{
    switch (type) {
    case BoolType:
        return QMetaType::fromType<bool>();
    case Int8Type:
        return QMetaType::fromType<qlonglong>();
    case Int2Type:
    case Int4Type:
        return QMetaType::fromType<int>();
    case Float4Type:
    case Float8Type:
    case NumericType:
        return QMetaType::fromType<double>();
    default:
        return QMetaType::fromType<QString>();
    }
}

// A number in PostgreSQL's text form, read without locale as the C library reads
// it; anything else reads as 0, as QByteArrayView::toLongLong reads it.
template <typename Number>
std::optional<Number> numberIn(QByteArrayView text)
{
    Number value = 0;
    const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
    if (error != std::errc() || end != text.end())
        return std::nullopt;
    return value;
}

double doubleValue(QByteArrayView text)
{
    if (const std::optional<double> value = numberIn<double>(text))
        return *value;
    if (text == "Infinity")
        return std::numeric_limits<double>::infinity();
    if (text == "-Infinity")
        return -std::numeric_limits<double>::infinity();
    return std::numeric_limits<double>::quiet_NaN();
}

// Every row's value of one column: a null as such, any other value by `append`.
template <typename Append>
void appendEachValue(Column &column, const PGresult *result, int index, QMetaType type, Append append)
{
    for (int row = 0, rows = PQntuples(result); row < rows; ++row) {
        if (PQgetisnull(result, row, index))
            column.appendNull(type);
        else
            append(QByteArrayView(PQgetvalue(result, row, index), PQgetlength(result, row, index)));
    }
}

// The column's values, read as its type says; the type is the column's, so it is
// looked at once, not for every value.
void appendValues(Column &column, const PGresult *result, int index, QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Bool:
        appendEachValue(column, result, index, type, [&](QByteArrayView text) { column.appendInteger(text == "t", type); });
        break;
    case QMetaType::LongLong:
        appendEachValue(column, result, index, type,
                        [&](QByteArrayView text) { column.appendInteger(numberIn<qint64>(text).value_or(0), type); });
        break;
    case QMetaType::Int:
        appendEachValue(column, result, index, type,
                        [&](QByteArrayView text) { column.appendInteger(numberIn<int>(text).value_or(0), type); });
        break;
    case QMetaType::Double:
        appendEachValue(column, result, index, type, [&](QByteArrayView text) { column.appendReal(doubleValue(text)); });
        break;
    default:
        appendEachValue(column, result, index, type, [&](QByteArrayView text) { column.appendUtf8(text); });
        break;
    }
}

// What the texts of a column take, so that they are stored without moving.
size_t textBytesOf(const PGresult *result, int index, QMetaType type)
{
    if (type != QMetaType::fromType<QString>())
        return 0;
    size_t bytes = 0;
    for (int row = 0, rows = PQntuples(result); row < rows; ++row)
        bytes += size_t(PQgetlength(result, row, index));
    return bytes;
}

Rows rowsOf(const PGresult *result)
{
    Rows rows;
    const int columns = PQnfields(result);
    rows.count = PQntuples(result);
    rows.columns.resize(size_t(columns));
    for (int index = 0; index < columns; ++index) {
        rows.fieldNames.append(QString::fromUtf8(PQfname(result, index)));
        Column &column = rows.columns[size_t(index)];
        const QMetaType type = columnType(PQftype(result, index));
        column.reserve(size_t(rows.count), textBytesOf(result, index, type));
        appendValues(column, result, index, type);
        column.finish();
    }
    return rows;
}

// Unique in the process, so that a statement kept from an earlier session can never
// run another statement of the same name.
QByteArray uniqueStatementName()
{
    static std::atomic<quint64> counter{0};
    return "feeledger_" + QByteArray::number(++counter);
}

class PgStatement final : public PreparedStatement {
public:
    PgStatement(const QSqlDatabase &database, const QString &statement)
        : m_database(database), m_name(uniqueStatementName())
    {
        m_preparedOn = openConnectionOf(m_database);
        requireUtf8Session(m_preparedOn);
        const Result prepared(
            PQprepare(m_preparedOn, m_name.constData(), numberedPlaceholders(statement).constData(), 0, nullptr));
        requireSuccess(prepared, m_preparedOn);
    }

    ~PgStatement() override
    {
        // Only outside a transaction: a failed deallocate must not abort the host's work.
        if (libpqConnection(m_database) != m_preparedOn || PQstatus(m_preparedOn) != CONNECTION_OK
            || PQtransactionStatus(m_preparedOn) != PQTRANS_IDLE)
            return;
        PQclear(PQexec(m_preparedOn, ("deallocate " + m_name).constData()));
    }

    Rows run(const QVariantList &parameters) override
    {
        PGconn *connection = openConnectionOf(m_database);
        requireUtf8Session(connection);
        std::vector<QByteArray> texts(size_t(parameters.size()));
        std::vector<const char *> values(size_t(parameters.size()), nullptr);
        for (size_t i = 0; i < values.size(); ++i) {
            const QVariant &value = parameters.at(qsizetype(i));
            if (isSqlNull(value))
                continue;
            texts[i] = parameterText(value);
            values[i] = texts[i].constData();
        }
        const Result result(PQexecPrepared(connection, m_name.constData(), int(values.size()), values.data(),
                                           nullptr, nullptr, 0));
        requireSuccess(result, connection);
        return rowsOf(result.get());
    }

private:
    QSqlDatabase m_database;
    QByteArray m_name;
    PGconn *m_preparedOn = nullptr;
};

} // namespace

std::shared_ptr<PreparedStatement> prepareOnPostgres(const QSqlDatabase &database, const QString &statement)
{
    return std::make_shared<PgStatement>(database, statement);
}

} // namespace ado
