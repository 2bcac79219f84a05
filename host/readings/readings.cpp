/*
 * Produces rows that pair a hanzi with its toneless pinyin. characterRows drives the work: it
 * walks the list gbkHanziFromB0A1 decodes, looks each hanzi up in the hash that
 * readCustomaryReadings filled, and asks pinyinOf for ICU's reading. Both kinds of reading pass
 * through leadingLetters, so they can be compared as plain a-z strings. The two ICU rule sets are
 * function-local statics, created on first use and then shared by all callers.
 */
#include "readings.h"

#include "codepage/codepage.h"

#include <QFile>
#include <QStringConverter>
#include <QTextStream>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace demodb {

namespace {

// ICU's transliterators are slow to create (about 0.2 s) and not documented as
// safe for concurrent use: one instance per rule set, used under a lock.
class Transliteration {
public:
    explicit Transliteration(const char *rules)
    {
        // ICU calls do nothing when handed a status that already holds a failure, so it must start
        // as U_ZERO_ERROR.
        UErrorCode status = U_ZERO_ERROR;
        m_transliterator.reset(
            icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(rules), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            m_transliterator.reset();
    }

    // "" when ICU could not create the transliterator.
    QString apply(const QString &text)
    {
        if (!m_transliterator)
            return QString();
        // The UnicodeString holds its own copy of the text, which transliterate then rewrites in
        // place; its length may change.
        icu::UnicodeString converted(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_transliterator->transliterate(converted);
        }
        return QString::fromUtf16(converted.getBuffer(), converted.length());
    }

private:
    std::unique_ptr<icu::Transliterator> m_transliterator;
    std::mutex m_mutex;
};

// The first syllable's letters, lower case.
QString leadingLetters(const QString &ascii)
{
    QString letters;
    // Stops at the first character outside a-z, so "Xi'an" gives "xi", and text that starts with a
    // digit gives "".
    for (QChar character : ascii.trimmed()) {
        const char16_t lower = character.toLower().unicode();
        if (lower < u'a' || lower > u'z')
            break;
        letters += QChar(lower);
    }
    return letters;
}

} // namespace

std::vector<GbkHanzi> gbkHanziFromB0A1()
{
    std::vector<GbkHanzi> hanzi;
    for (uint32_t code = 0xB0A1; code <= 0xFEFE; ++code) {
        const uint8_t trail = code & 0xFF;
        // The loop counts through every 16-bit value, so after 0xB0FE it skips 0xB0FF to 0xB13F
        // and resumes at 0xB140.
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
            continue;
        const QChar character = codepage::characterOfGbkCode(uint16_t(code));
        if (!character.isNull() && character.script() == QChar::Script_Han)
            hanzi.push_back({uint16_t(code), character});
    }
    return hanzi;
}

QString pinyinOf(QChar hanzi)
{
    static Transliteration toAscii("Han-Latin; Latin-ASCII");
    if (hanzi.script() != QChar::Script_Han)
        return QString();
    return leadingLetters(toAscii.apply(QString(hanzi)));
}

QString asciiReading(const QString &latin)
{
    static Transliteration toAscii("Latin-ASCII");
    return leadingLetters(toAscii.apply(latin));
}

QHash<QChar, QString> readCustomaryReadings(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("cannot read " + path.toStdString());
    QTextStream lines(&file);
    lines.setEncoding(QStringConverter::Utf8);
    QHash<QChar, QString> readings;
    for (QString line; lines.readLineInto(&line);) {
        const QStringList fields = line.split(u'\t');
        // The size counts UTF-16 units, so a hanzi stored as a surrogate pair is rejected, as is a
        // blank line, which splits into one field.
        if (fields.size() != 2 || fields[0].size() != 1)
            throw std::runtime_error("not a hanzi and its reading: " + line.toStdString());
        // A hanzi listed twice keeps the reading of its later line.
        readings.insert(fields[0].at(0), asciiReading(fields[1]));
    }
    return readings;
}

std::vector<CharacterRow> characterRows(const QHash<QChar, QString> &customary)
{
    std::vector<CharacterRow> rows;
    for (const GbkHanzi &gbk : gbkHanziFromB0A1()) {
        const QString first = customary.value(gbk.hanzi);
        const QString icu = pinyinOf(gbk.hanzi);
        // An unlisted hanzi yields an empty first. Readings "a" and "b" give two rows, "a" and "a"
        // one, and two empty ones none.
        if (!first.isEmpty())
            rows.push_back({gbk.hanzi, first});
        if (!icu.isEmpty() && icu != first)
            rows.push_back({gbk.hanzi, icu});
    }
    return rows;
}

} // namespace demodb
