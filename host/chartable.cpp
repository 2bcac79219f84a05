#include "chartable.h"

#include "ado/error.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

#include <iconv.h>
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

// Decodes single GBK codes; host set-up only, so one descriptor per call of the filler.
class GbkDecoder {
public:
    GbkDecoder() : m_descriptor(iconv_open("UTF-16LE", "CP936"))
    {
        if (m_descriptor == iconv_t(-1))
            throw ado::Error(QStringLiteral("iconv cannot convert from CP936"));
    }
    ~GbkDecoder() { iconv_close(m_descriptor); }
    GbkDecoder(const GbkDecoder &) = delete;
    GbkDecoder &operator=(const GbkDecoder &) = delete;

    // The one UTF-16 code unit of a double-byte code; a null QChar when it has none.
    QChar decode(uint16_t code)
    {
        char input[2] = {char(code >> 8), char(code & 0xFF)};
        unsigned char output[8];
        char *in = input;
        char *out = reinterpret_cast<char *>(output);
        size_t inLeft = sizeof input;
        size_t outLeft = sizeof output;
        const size_t converted = iconv(m_descriptor, &in, &inLeft, &out, &outLeft);
        iconv(m_descriptor, nullptr, nullptr, nullptr, nullptr);
        if (converted == size_t(-1) || inLeft != 0 || sizeof output - outLeft != 2)
            return QChar();
        return QChar(char16_t(output[0] | output[1] << 8));
    }

private:
    iconv_t m_descriptor;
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
    GbkDecoder decoder;
    std::vector<CharacterRow> rows;
    for (uint32_t code = 0xB0A1; code <= 0xFEFE; ++code) {
        const uint8_t trail = code & 0xFF;
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
            continue;
        const QChar hanzi = decoder.decode(uint16_t(code));
        const QString reading = hanzi.isNull() ? QString() : pinyinOf(hanzi);
        if (!reading.isEmpty())
            rows.push_back({hanzi, reading});
    }
    return rows;
}

[[noreturn]] void fail(const QSqlError &error)
{
    throw ado::Error(error.text());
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
                fail(insert.lastError());
            preparedFor = count;
        }
        for (int row = 0; row < count; ++row) {
            insert.addBindValue(QString(rows[first + row].hz));
            insert.addBindValue(rows[first + row].py);
        }
        if (!insert.exec())
            fail(insert.lastError());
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
    QSqlDatabase database = connection->database();
    if (!database.transaction())
        fail(database.lastError());
    try {
        insertRows(database, rows);
    } catch (...) {
        database.rollback();
        throw;
    }
    if (!database.commit())
        fail(database.lastError());
}

} // namespace demodb
