#pragma once

#include <QByteArrayView>
#include <QMetaType>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ado {

// A text value from its UTF-8 bytes, as Qt Sql gives it: an empty text is an empty
// QString, not a null one; malformed bytes read as QString::fromUtf8 reads them, and
// a byte order mark stays.
QVariant textFromUtf8(QByteArrayView bytes);

// Values that stay in a database client's result and are read when asked for, so
// that a fetch converts only what is looked at. Texts are UTF-8.
class ResultValues {
public:
    virtual ~ResultValues() = default;
    virtual bool isNull(size_t row, int column) const = 0;
    // The value as Qt Sql gives it.
    virtual QVariant value(size_t row, int column) const = 0;
    // The bytes of a text that is not null.
    virtual std::string_view text(size_t row, int column) const = 0;
};

// One column of a statement's result. Its values are kept by kind, whole numbers or
// real numbers in one flat array, texts side by side as their UTF-8 bytes in one
// buffer (decoded only when a value is asked for), and a mark per null, instead of a
// QVariant each. A column whose values differ in kind
// (SQLite types each value) keeps QVariants from then on. value() gives back
// exactly the QVariant appended: the same type, null-ness and value.
class Column {
public:
    Column() = default;
    // Column `column` of `rows` rows that stay in `values`; `texts` when they are texts,
    // which are then searched as appended ones are.
    Column(std::shared_ptr<const ResultValues> values, int column, size_t rows, bool texts);

    // Room for `rows` values and `textBytes` bytes of text, so that appending moves nothing.
    void reserve(size_t rows, size_t textBytes = 0);
    // An SQL NULL, given back as QVariant(type).
    void appendNull(QMetaType type);
    // A value of type int, qlonglong or bool.
    void appendInteger(qint64 value, QMetaType type);
    void appendReal(double value);
    void appendText(QStringView text);
    void appendUtf8(QByteArrayView text);
    // Any value, as Qt Sql delivers it.
    void append(const QVariant &value);
    // Gives back the room left over once the last value is in.
    void finish();

    size_t size() const { return m_kind == Kind::Result ? m_resultRows : m_nulls.size(); }
    // The bytes that the texts take, for a later fetch of as many to reserve.
    size_t textBytes() const { return m_bytes.size(); }
    bool isNull(size_t row) const
    {
        return m_kind == Kind::Result ? m_result->isNull(row, m_resultColumn) : m_nulls[row] != 0;
    }
    QVariant value(size_t row) const;

    // The first row from `from` on whose value begins with `beginning`, literally;
    // size() when none does. A null begins with nothing. Texts appended in ascending
    // order of their bytes (nulls only before the first or after the last) are
    // searched by halving; any other column is scanned.
    size_t find(size_t from, const QString &beginning) const;
    // Whether find() halves: the column holds texts, ascending, nulls only before the
    // first or after the last.
    bool searchesInOrder() const { return holdsTexts() && m_firstText != NoRow && m_ascending; }

private:
    // Result: the values stay in m_result.
    enum class Kind : quint8 { OnlyNulls, Integer, Real, Text, Variant, Result };
    static constexpr size_t NoRow = SIZE_MAX;

    bool takes(Kind kind, QMetaType type);
    bool takesAnother(Kind kind, QMetaType type);
    bool takesText(size_t bytes);
    void becomeVariants();
    void endText();
    void noteTextOrder(size_t row);
    bool holdsTexts() const { return m_kind == Kind::Text || (m_kind == Kind::Result && m_resultTexts); }
    std::string_view bytesAt(size_t row) const;
    bool begins(size_t row, const QString &beginning) const;
    size_t findBytes(size_t from, std::string_view beginning) const;
    size_t findBytesInOrder(size_t from, std::string_view beginning) const;

    Kind m_kind = Kind::OnlyNulls;
    QMetaType m_valueType;               // of every value that is not null
    std::optional<QMetaType> m_nullType; // of every null, once there is one
    size_t m_reserved = 0;
    std::vector<quint8> m_nulls;                  // 1 for a null: a byte each, cheaper to append than a bit
    std::vector<qint64> m_integers;               // Kind::Integer, 0 for a null
    std::vector<double> m_reals;                  // Kind::Real, 0 for a null
    std::vector<char> m_bytes;                    // Kind::Text: every text's UTF-8, one after the other
    std::vector<quint32> m_textEnds;              // Kind::Text: where each row's text ends in m_bytes
    std::vector<QVariant> m_variants;             // Kind::Variant: every value, nulls included
    std::shared_ptr<const ResultValues> m_result; // Kind::Result
    int m_resultColumn = 0;
    size_t m_resultRows = 0;
    bool m_resultTexts = false;
    // Kind::Text: the rows of the first and the last text, and whether the texts are
    // ascending with no null between them.
    size_t m_firstText = NoRow;
    size_t m_lastText = NoRow;
    bool m_ascending = true;
};

} // namespace ado
