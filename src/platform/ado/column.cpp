#include "column.h"

#include <algorithm>
#include <limits>

namespace ado {

Column::Column(std::shared_ptr<const ResultValues> values, int column, size_t rows, bool texts)
    : m_kind(Kind::Result), m_result(std::move(values)), m_resultColumn(column), m_resultRows(rows),
      m_resultTexts(texts)
{
    if (!texts)
        return;
    // Once out of order, the texts are scanned and where the first and last are
    // matters no longer.
    for (size_t row = 0; row < rows && m_ascending; ++row) {
        if (!isNull(row))
            noteTextOrder(row);
    }
}

QVariant textFromUtf8(QByteArrayView bytes)
{
    return QVariant(bytes.isEmpty() ? QString(QLatin1String("")) : QString::fromUtf8(bytes));
}

void Column::reserve(size_t rows, size_t textBytes)
{
    m_reserved = rows;
    m_nulls.reserve(rows);
    m_bytes.reserve(textBytes);
}

namespace {

QVariant integerVariant(qint64 value, QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Bool:
        return QVariant(value != 0);
    case QMetaType::Int:
        return QVariant(int(value));
    default:
        return QVariant(qlonglong(value));
    }
}

} // namespace

// Whether a value of this kind and type goes into the typed arrays; if not, the
// column keeps QVariants from now on. Inline, as it runs for every value fetched.
inline bool Column::takes(Kind kind, QMetaType type)
{
    // A text is always a QString and a real number a double: only whole numbers
    // come in several types.
    return (m_kind == kind && (kind != Kind::Integer || m_valueType == type)) || takesAnother(kind, type);
}

bool Column::takesAnother(Kind kind, QMetaType type)
{
    if (m_kind == Kind::Variant)
        return false;
    if (m_kind != Kind::OnlyNulls) {
        becomeVariants();
        return false;
    }
    // The rows so far are nulls: they get their place in the array of the new kind.
    const size_t rows = std::max(m_reserved, size());
    m_kind = kind;
    m_valueType = type;
    switch (kind) {
    case Kind::Integer:
        m_integers.reserve(rows);
        m_integers.resize(size());
        break;
    case Kind::Real:
        m_reals.reserve(rows);
        m_reals.resize(size());
        break;
    case Kind::Text:
        m_textEnds.reserve(rows);
        m_textEnds.resize(size());
        break;
    default:
        break;
    }
    return true;
}

void Column::becomeVariants()
{
    std::vector<QVariant> variants;
    variants.reserve(std::max(m_reserved, size()));
    for (size_t row = 0; row < size(); ++row)
        variants.push_back(value(row));
    std::vector<quint8> nulls = std::move(m_nulls);
    const size_t reserved = m_reserved;
    *this = Column();
    m_kind = Kind::Variant;
    m_reserved = reserved;
    m_variants = std::move(variants);
    m_nulls = std::move(nulls);
}

inline bool Column::takesText(size_t bytes)
{
    if (!takes(Kind::Text, QMetaType::fromType<QString>()))
        return false;
    // Past 4 GiB the ends would no longer fit; such a column keeps QVariants.
    if (m_bytes.size() + bytes <= std::numeric_limits<quint32>::max())
        return true;
    becomeVariants();
    return false;
}

void Column::appendNull(QMetaType type)
{
    if (m_kind != Kind::Variant && m_nullType && *m_nullType != type)
        becomeVariants();
    if (m_kind == Kind::Variant) {
        m_variants.push_back(QVariant(type));
        m_nulls.push_back(1);
        return;
    }
    m_nullType = type;
    m_nulls.push_back(1);
    switch (m_kind) {
    case Kind::Integer:
        m_integers.push_back(0);
        break;
    case Kind::Real:
        m_reals.push_back(0);
        break;
    case Kind::Text:
        m_textEnds.push_back(m_textEnds.empty() ? 0 : m_textEnds.back());
        break;
    default:
        break;
    }
}

void Column::appendInteger(qint64 value, QMetaType type)
{
    if (!takes(Kind::Integer, type)) {
        append(integerVariant(value, type));
        return;
    }
    m_integers.push_back(value);
    m_nulls.push_back(0);
}

void Column::appendReal(double value)
{
    if (!takes(Kind::Real, QMetaType::fromType<double>())) {
        append(QVariant(value));
        return;
    }
    m_reals.push_back(value);
    m_nulls.push_back(0);
}

void Column::appendText(QStringView text)
{
    // A text that is not well-formed UTF-16 would not come back from UTF-8 as it was.
    if (!text.isValidUtf16()) {
        if (m_kind != Kind::Variant)
            becomeVariants();
        append(QVariant(text.toString()));
        return;
    }
    appendUtf8(text.toUtf8());
}

// The bytes are kept as they come and decoded when the value is asked for, so
// that fetching costs a copy and only the texts shown are ever decoded.
void Column::appendUtf8(QByteArrayView text)
{
    if (!takesText(size_t(text.size()))) {
        append(QVariant(QString::fromUtf8(text)));
        return;
    }
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    endText();
}

void Column::append(const QVariant &value)
{
    if (value.isNull()) {
        appendNull(value.metaType());
        return;
    }
    if (m_kind != Kind::Variant) {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Bool:
            appendInteger(value.toLongLong(), value.metaType());
            return;
        case QMetaType::Double:
            appendReal(value.toDouble());
            return;
        case QMetaType::QString:
            // A null text inside a value that is not null is kept as it is.
            if (const QString &text = *static_cast<const QString *>(value.constData()); !text.isNull()) {
                appendText(text);
                return;
            }
            break;
        default:
            break;
        }
        becomeVariants();
    }
    m_variants.push_back(value);
    m_nulls.push_back(0);
}

inline void Column::endText()
{
    const size_t row = size();
    m_textEnds.push_back(quint32(m_bytes.size()));
    m_nulls.push_back(0);
    noteTextOrder(row);
}

// Row `row` holds a text: the texts are still in order if it follows the last one
// directly and is not less.
inline void Column::noteTextOrder(size_t row)
{
    if (m_firstText == NoRow)
        m_firstText = row;
    else if (m_ascending)
        m_ascending = m_lastText + 1 == row && bytesAt(m_lastText) <= bytesAt(row);
    m_lastText = row;
}

void Column::finish()
{
    const auto fit = [](auto &values) {
        if (values.capacity() - values.size() > values.size() / 4)
            values.shrink_to_fit();
    };
    fit(m_nulls);
    fit(m_integers);
    fit(m_reals);
    fit(m_bytes);
    fit(m_textEnds);
    fit(m_variants);
}

inline std::string_view Column::bytesAt(size_t row) const
{
    if (m_kind == Kind::Result)
        return m_result->text(row, m_resultColumn);
    const size_t begin = row == 0 ? 0 : m_textEnds[row - 1];
    return std::string_view(m_bytes.data() + begin, m_textEnds[row] - begin);
}

QVariant Column::value(size_t row) const
{
    switch (m_kind) {
    case Kind::Variant:
        return m_variants[row];
    case Kind::OnlyNulls:
        return QVariant(*m_nullType);
    case Kind::Result:
        return m_result->value(row, m_resultColumn);
    default:
        break;
    }
    if (isNull(row))
        return QVariant(*m_nullType);
    switch (m_kind) {
    case Kind::Integer:
        return integerVariant(m_integers[row], m_valueType);
    case Kind::Real:
        return QVariant(m_reals[row]);
    default: {
        const std::string_view bytes = bytesAt(row);
        return textFromUtf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    }
    }
}

namespace {

// Whether a text begins with `beginning` exactly when its bytes begin with those of
// `beginning`. So they do, malformed bytes included, unless `beginning` is not
// well-formed itself or holds U+FFFD, which decoding puts in place of malformed bytes.
bool beginsLikeItsBytes(const QString &beginning)
{
    return beginning.isValidUtf16() && !beginning.contains(QChar::ReplacementCharacter);
}

bool bytesBegin(std::string_view text, std::string_view beginning)
{
    return text.substr(0, beginning.size()) == beginning;
}

} // namespace

bool Column::begins(size_t row, const QString &beginning) const
{
    if (isNull(row))
        return false;
    return beginning.isEmpty() || value(row).toString().startsWith(beginning);
}

size_t Column::find(size_t from, const QString &beginning) const
{
    if (holdsTexts() && beginsLikeItsBytes(beginning)) {
        const QByteArray bytes = beginning.toUtf8();
        const std::string_view key(bytes.constData(), size_t(bytes.size()));
        return m_ascending ? findBytesInOrder(from, key) : findBytes(from, key);
    }
    for (size_t row = from; row < size(); ++row) {
        if (begins(row, beginning))
            return row;
    }
    return size();
}

size_t Column::findBytes(size_t from, std::string_view beginning) const
{
    for (size_t row = from; row < size(); ++row) {
        if (!isNull(row) && bytesBegin(bytesAt(row), beginning))
            return row;
    }
    return size();
}

// The texts from `from` on that begin with `beginning` follow one another, the first
// of them being the first text not less than `beginning`.
size_t Column::findBytesInOrder(size_t from, std::string_view beginning) const
{
    if (m_firstText == NoRow)
        return size();
    size_t first = std::max(from, m_firstText);
    size_t count = first <= m_lastText ? m_lastText + 1 - first : 0;
    while (count > 0) {
        const size_t half = count / 2;
        if (bytesAt(first + half) < beginning) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first <= m_lastText && bytesBegin(bytesAt(first), beginning) ? first : size();
}

} // namespace ado
