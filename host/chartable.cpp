#include "chartable.h"

#include "transaction.h"

#include "ado/error.h"

#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <iterator>
#include <vector>

namespace demodb {

namespace {

// One row as make_chartable writes it: the hanzi and its reading's index.
struct EmbeddedRow {
    char16_t hz;
    uint16_t syllable;
};

#include "chartable_rows.h"

// Many rows per statement: a round trip per row would cost seconds on a server.
constexpr int RowsPerStatement = 500;

// Needs a rowCount of at least 1; 2 gives "... values (?,?),(?,?)".
QString multiRowInsert(int rowCount)
{
    QStringList values;
    for (int row = 0; row < rowCount; ++row)
        values << QStringLiteral("(?,?)");
    return QStringLiteral("insert into GY_HZBM (hz, py) values ") + values.join(u',');
}

void insertRows(ado::_Connection *connection, const std::vector<CharacterRow> &rows)
{
    for (size_t first = 0; first < rows.size(); first += RowsPerStatement) {
        const int count = int(std::min<size_t>(RowsPerStatement, rows.size() - first));
        QVariantList values;
        values.reserve(2 * count);
        for (int row = 0; row < count; ++row)
            values << QString(rows[first + row].hz) << rows[first + row].py;
        connection->Execute(multiRowInsert(count), values);
    }
}

} // namespace

std::vector<CharacterRow> embeddedCharacterRows()
{
    // One string per reading, shared by all its rows.
    std::vector<QString> syllables;
    syllables.reserve(std::size(EmbeddedSyllables));
    for (const char *syllable : EmbeddedSyllables)
        syllables.push_back(QString::fromLatin1(syllable));
    std::vector<CharacterRow> rows;
    rows.reserve(std::size(EmbeddedRows));
    // Each syllable index must lie within EmbeddedSyllables, so the two arrays have to be
    // generated together.
    for (const EmbeddedRow &row : EmbeddedRows)
        rows.push_back({QChar(row.hz), syllables[row.syllable]});
    return rows;
}

void fillCharacterTable(ado::_Connection *connection)
{
    if (!connection)
        throw ado::Error(QStringLiteral("no connection"));
    const std::vector<CharacterRow> rows = embeddedCharacterRows();
    inTransaction(connection, [&] { insertRows(connection, rows); });
}

} // namespace demodb
