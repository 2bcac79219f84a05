#include "chartable.h"

#include "transaction.h"

#include "ado/error.h"
#include "codepage/codepage.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <mutex>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <utility>
#include <vector>

namespace demodb {

namespace {

// ICU's reader is slow to create (about 0.2 s) and not documented as safe for
// concurrent use: one instance, used under a lock.
class PinyinReader {
public:
    PinyinReader()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_transliterator.reset(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            m_transliterator.reset();
    }

    // The first syllable's letters, lower case; "" for anything but a Han
    // ideograph, or when ICU has no reading.
    QString read(QChar hanzi)
    {
        if (!m_transliterator || hanzi.script() != QChar::Script_Han)
            return QString();
        icu::UnicodeString text(char16_t(hanzi.unicode()));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_transliterator->transliterate(text);
        }
        const QString latin = QString::fromUtf16(text.getBuffer(), text.length()).trimmed();
        QString letters;
        for (QChar character : latin) {
            const char16_t lower = character.toLower().unicode();
            if (lower < u'a' || lower > u'z')
                break;
            letters += QChar(lower);
        }
        return letters;
    }

private:
    std::unique_ptr<icu::Transliterator> m_transliterator;
    std::mutex m_mutex;
};

struct CharacterRow {
    QChar hz;
    QString py;
};

// Every GBK double-byte code from the first GB2312 hanzi (0xB0A1) up (trail
// 0x40..0xFE but 0x7F) that decodes to a Han ideograph with a reading. Lower codes
// are never looked up: the input code drops them before any lookup.
std::vector<CharacterRow> gbkHanzi()
{
    std::vector<CharacterRow> rows;
    for (uint32_t code = 0xB0A1; code <= 0xFEFE; ++code) {
        const uint8_t trail = code & 0xFF;
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
            continue;
        const QChar hanzi = codepage::characterOfGbkCode(uint16_t(code));
        const QString reading = hanzi.isNull() ? QString() : pinyinOf(hanzi);
        if (!reading.isEmpty())
            rows.push_back({hanzi, reading});
    }
    return rows;
}

// Many rows per statement: a round trip per row would cost seconds on a server.
constexpr int RowsPerStatement = 500;

QString multiRowInsert(int rowCount)
{
    QStringList values;
    for (int row = 0; row < rowCount; ++row)
        values << QStringLiteral("(?,?)");
    return QStringLiteral("insert into GY_HZBM (hz, py) values ") + values.join(u',');
}

void insertRows(QSqlDatabase database, const std::vector<CharacterRow> &rows)
{
    QSqlQuery insert(database);
    int preparedFor = 0;
    for (size_t first = 0; first < rows.size(); first += RowsPerStatement) {
        const int count = int(std::min<size_t>(RowsPerStatement, rows.size() - first));
        if (count != preparedFor) {
            if (!insert.prepare(multiRowInsert(count)))
                throwSqlError(insert.lastError());
            preparedFor = count;
        }
        for (int row = 0; row < count; ++row) {
            insert.addBindValue(QString(rows[first + row].hz));
            insert.addBindValue(rows[first + row].py);
        }
        if (!insert.exec())
            throwSqlError(insert.lastError());
    }
}

} // namespace

QString pinyinOf(QChar hanzi)
{
    static PinyinReader reader;
    return reader.read(hanzi);
}

void fillCharacterTable(ado::_Connection *connection)
{
    if (!connection)
        throw ado::Error(QStringLiteral("no connection"));
    const std::vector<CharacterRow> rows = gbkHanzi();
    inTransaction(connection, [&] { insertRows(connection->database(), rows); });
}

} // namespace demodb
