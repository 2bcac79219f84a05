/*
 * Prepares a main database for editor tests, holding the given fees and the readings of eight
 * characters.
 */
#include "editorwindow.h"

namespace editorwindow {

ComPtr<ado::Connection> openDatabase(testdb::Backend backend, const QList<testdb::Fee> &fees)
{
    ComPtr<ado::Connection> connection = testdb::freshMainConn(backend, fees);
    // Fee names built from these characters, such as 挂号费, have a reading for every character.
    const std::pair<const char16_t *, const char *> readings[] = {
        {u"挂", "gua"}, {u"号", "hao"},  {u"血", "xue"}, {u"常", "chang"},
        {u"规", "gui"}, {u"检", "jian"}, {u"查", "cha"}, {u"费", "fei"},
    };
    for (const auto &[hz, py] : readings)
        testdb::insertCharacter(connection.get(), QString::fromUtf16(hz), QString::fromLatin1(py));
    return connection;
}

} // namespace editorwindow
