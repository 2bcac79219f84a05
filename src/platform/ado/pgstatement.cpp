#include "pgstatement.h"

#include "error.h"

#include <QByteArrayView>
#include <QSqlDriver>
#include <atomic>
#include <charconv>
#include <libpq-fe.h>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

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
    const char *state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    const bool unique = state && qstrcmp(state, "23505") == 0; // unique_violation
    throw Error(QString::fromUtf8(message).trimmed(), unique ? Failure::UniqueViolation : Failure::Refused);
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

// One value of a type columnType() gives, from its text; not null.
QVariant valueOf(QByteArrayView text, QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Bool:
        return QVariant(text == "t");
    case QMetaType::LongLong:
        return QVariant(qlonglong(numberIn<qint64>(text).value_or(0)));
    case QMetaType::Int:
        return QVariant(numberIn<int>(text).value_or(0));
    case QMetaType::Double:
        return QVariant(doubleValue(text));
    default:
        return textFromUtf8(text);
    }
}

// The rows stay in libpq's result, which holds them as texts, and each value is
// converted when it is asked for: a list shows a few rows of many.
class ResultOfLibpq final : public ResultValues {
public:
    explicit ResultOfLibpq(Result result) : m_result(std::move(result))
    {
        for (int column = 0, columns = PQnfields(m_result.get()); column < columns; ++column)
            m_types.push_back(columnType(PQftype(m_result.get(), column)));
    }

    QMetaType type(int column) const { return m_types[size_t(column)]; }

    bool isNull(size_t row, int column) const override { return PQgetisnull(m_result.get(), int(row), column) != 0; }

    QVariant value(size_t row, int column) const override
    {
        if (isNull(row, column))
            return QVariant(type(column));
        return valueOf(bytesOf(row, column), type(column));
    }

    std::string_view text(size_t row, int column) const override
    {
        const QByteArrayView bytes = bytesOf(row, column);
        return std::string_view(bytes.data(), size_t(bytes.size()));
    }

private:
    QByteArrayView bytesOf(size_t row, int column) const
    {
        return QByteArrayView(PQgetvalue(m_result.get(), int(row), column), PQgetlength(m_result.get(), int(row), column));
    }

    Result m_result;
    std::vector<QMetaType> m_types;
};

Rows rowsOf(Result result)
{
    Rows rows;
    const int columns = PQnfields(result.get());
    rows.count = PQntuples(result.get());
    if (PQresultStatus(result.get()) == PGRES_COMMAND_OK)
        rows.affected = numberIn<int>(QByteArrayView(PQcmdTuples(result.get()))).value_or(-1);
    for (int index = 0; index < columns; ++index)
        rows.fieldNames.append(QString::fromUtf8(PQfname(result.get(), index)));
    const auto values = std::make_shared<const ResultOfLibpq>(std::move(result));
    for (int index = 0; index < columns; ++index) {
        const bool texts = values->type(index) == QMetaType::fromType<QString>();
        rows.columns.emplace_back(values, index, size_t(rows.count), texts);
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
        Result result(PQexecPrepared(connection, m_name.constData(), int(values.size()), values.data(), nullptr,
                                     nullptr, 0));
        requireSuccess(result, connection);
        return rowsOf(std::move(result));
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
