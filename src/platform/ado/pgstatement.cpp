#include "pgstatement.h"

#include "error.h"
#include "pgsession.h"

#include <QByteArrayView>
#include <charconv>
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
    explicit ResultOfLibpq(PgResult result) : m_result(std::move(result))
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
        return QByteArrayView(PQgetvalue(m_result.get(), int(row), column),
                              PQgetlength(m_result.get(), int(row), column));
    }

    PgResult m_result;
    std::vector<QMetaType> m_types;
};

Rows rowsOf(PgResult result)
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

class PgStatement final : public PreparedStatement {
public:
    PgStatement(std::shared_ptr<PgSession> session, const QString &statement)
        : m_session(std::move(session)), m_statement{numberedPlaceholders(statement), true}
    {
    }

    Rows run(const QVariantList &parameters, Use use) override
    {
        std::vector<QByteArray> texts(size_t(parameters.size()));
        std::vector<const char *> values(size_t(parameters.size()), nullptr);
        for (size_t i = 0; i < values.size(); ++i) {
            const QVariant &value = parameters.at(qsizetype(i));
            if (isSqlNull(value))
                continue;
            texts[i] = parameterText(value);
            values[i] = texts[i].constData();
        }
        return rowsOf(m_session->run(use, m_statement, values));
    }

private:
    std::shared_ptr<PgSession> m_session;
    PgStatementText m_statement;
};

} // namespace

std::shared_ptr<PreparedStatement> prepareOnPostgres(std::shared_ptr<PgSession> session, const QString &statement)
{
    return std::make_shared<PgStatement>(std::move(session), statement);
}

int executeOnPostgres(PgSession &session, const QString &statement)
{
    return rowsOf(session.run(Use::Write, {statement.toUtf8(), false}, {})).affected;
}

} // namespace ado
