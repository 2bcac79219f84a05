#include "data/mainconn.h"
#include "data/pycode.h"
#include "flakyconnection.h"
#include "sharedstate.h"
#include "testdb.h"

#include <QtTest>

using testdb::Backend;

// How the connection and the character table stand when the code is generated.
enum class Setting { CharacterTable, NoCharacterTable, ClosedConnection, UnopenedConnection };
Q_DECLARE_METATYPE(Setting)

class TestPyCode : public SharedStateFixture {
    Q_OBJECT

private slots:
    void code_data();
    void code();
    void typingReadsTheTableOnce_data();
    void typingReadsTheTableOnce();
    void failedReadIsNotKept_data() { testdb::addBackendColumn(); }
    void failedReadIsNotKept();
    void keptTableIsReadAgainWhenForgotten_data() { testdb::addBackendColumn(); }
    void keptTableIsReadAgainWhenForgotten();

private:
    void useDatabase(Backend backend, Setting setting);
    // MainConn made a counting connection over the database of useDatabase.
    ComPtr<FlakyConnection> countStatements();
};

namespace {

QString unit(char16_t value)
{
    return QString(QChar(value));
}

void addRows(const char *name, const QString &text, const QString &expected, Setting setting = Setting::CharacterTable)
{
    for (const testdb::BackendRow &row : testdb::backendRows())
        row(name) << setting << text << expected;
}

} // namespace

// 挂 gua, 号 hao, 查 Cha (upper case in the table), 费 null, 检 empty, 嗯 ńg, the
// user-defined U+E234 (code F8A1) zi; 血 and the user-defined U+E4C5 (FEFE) have no row.
void TestPyCode::useDatabase(Backend backend, Setting setting)
{
    m_connection = testdb::freshDatabase(backend);
    testdb::insertCharacter(m_connection.get(), QStringLiteral("挂"), QStringLiteral("gua"));
    testdb::insertCharacter(m_connection.get(), QStringLiteral("号"), QStringLiteral("hao"));
    testdb::insertCharacter(m_connection.get(), QStringLiteral("查"), QStringLiteral("Cha"));
    testdb::insertCharacter(m_connection.get(), QStringLiteral("费"), QVariant());
    testdb::insertCharacter(m_connection.get(), QStringLiteral("检"), QString(""));
    testdb::insertCharacter(m_connection.get(), QStringLiteral("嗯"), QStringLiteral("ńg"));
    testdb::insertCharacter(m_connection.get(), unit(0xE234), QStringLiteral("zi"));
    switch (setting) {
    case Setting::CharacterTable:
        testdb::makeMainConn(m_connection.get());
        break;
    case Setting::NoCharacterTable:
        m_connection->Execute(QStringLiteral("drop table GY_HZBM"));
        testdb::makeMainConn(m_connection.get());
        break;
    case Setting::ClosedConnection:
        testdb::makeMainConn(m_connection.get());
        m_connection->close();
        break;
    case Setting::UnopenedConnection:
        MdlTariff::SetMainConn(nullptr); // GetPyCode gets a new, unopened connection
        break;
    }
}

void TestPyCode::code_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<Setting>("setting");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    addRows("worked example", QStringLiteral("Ａｂ1-c ２"), QStringLiteral("AB1C"));
    addRows("empty", QString(), QString());
    addRows("blanks, punctuation, controls", QStringLiteral(" -,.()'\"%_\t\n"), QString());
    addRows("lower-case ASCII upper-cased, digits kept", QStringLiteral("abcxyz09ABCXYZ"),
            QStringLiteral("ABCXYZ09ABCXYZ"));
    addRows("full-width letters of both cases", QStringLiteral("ＡＺａｚｍＭ"), QStringLiteral("AZAZMM"));
    addRows("other double-byte codes below 0xB0A1 dropped",
            QStringLiteral("x０９！（）") + unit(0x3000) + QStringLiteral("αΩжあア─āé①丂y"), QStringLiteral("XY"));
    addRows("outside code page 936 dropped",
            QStringLiteral("aßÆ") + unit(0x0E01) + QStringLiteral("😀") + unit(0xD800) + QStringLiteral("b")
                + unit(0xDC00),
            QStringLiteral("AB"));
    addRows("hanzi with a row", QStringLiteral("挂号查"), QStringLiteral("GHC"));
    addRows("hanzi without a row stays as itself", QStringLiteral("挂血b"), QStringLiteral("G血B"));
    addRows("null reading adds nothing", QStringLiteral("1费2"), QStringLiteral("12"));
    addRows("empty reading adds nothing", QStringLiteral("1检2"), QStringLiteral("12"));
    addRows("only a to z upper-cased in a reading", QStringLiteral("a嗯b"), QStringLiteral("AńB"));
    addRows("user-defined code from F8A1 up looked up", QStringLiteral("1") + unit(0xE234), QStringLiteral("1Z"));
    addRows("user-defined code without a row stays as itself", unit(0xE4C5) + QStringLiteral("b"),
            unit(0xE4C5) + QStringLiteral("B"));
    addRows("user-defined codes below 0xB0A1 dropped",
            QStringLiteral("x") + unit(0xE000) + unit(0xE233) + unit(0xE4C6) + unit(0xE765) + QStringLiteral("y"),
            QStringLiteral("XY"));
    addRows("longer than 8 not cut", QStringLiteral("挂号abcdefgh1234"), QStringLiteral("GHABCDEFGH1234"));
    addRows("only the first 32767 code units are read", QString(32767, u'a') + QStringLiteral("b挂"),
            QString(32767, u'A'));
    for (const auto &[name, setting] : {std::pair{"no character table", Setting::NoCharacterTable},
                                        std::pair{"closed connection", Setting::ClosedConnection},
                                        std::pair{"unopened connection", Setting::UnopenedConnection}}) {
        addRows(name, QStringLiteral("挂号20"), QStringLiteral("20"), setting);
        const QByteArray between = QByteArray(name) + ", hanzi between letters";
        addRows(between.constData(), QStringLiteral("a挂血b"), QStringLiteral("AB"), setting);
    }
}

void TestPyCode::code()
{
    QFETCH(Backend, backend);
    QFETCH(Setting, setting);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    useDatabase(backend, setting);
    QCOMPARE(MdlTariff::GetPyCode(text), expected);
}

ComPtr<FlakyConnection> TestPyCode::countStatements()
{
    ComPtr<FlakyConnection> counting = FlakyConnection::over(m_connection.get());
    MdlTariff::SetMainConn(ComPtr<ado::_Connection>::share(counting.get()));
    return counting;
}

void TestPyCode::typingReadsTheTableOnce_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("statements");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("ten hanzi") << QStringLiteral("挂号查费检嗯挂号查血") << QStringLiteral("GHCńGHC血") << 1;
        row("hanzi among letters") << QStringLiteral("a挂b号") << QStringLiteral("AGBH") << 1;
        row("no hanzi: no read") << QStringLiteral("abcＤ") << QStringLiteral("ABCD") << 0;
    }
}

// The name typed one character at a time, each change generating the code of the
// whole name: the table is read once in all, and not again when the name is typed anew.
void TestPyCode::typingReadsTheTableOnce()
{
    QFETCH(Backend, backend);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QFETCH(int, statements);
    useDatabase(backend, Setting::CharacterTable);
    const ComPtr<FlakyConnection> counting = countStatements();
    for (int typing = 1; typing <= 2; ++typing) {
        QString code;
        for (qsizetype length = 1; length <= name.size(); ++length)
            code = MdlTariff::GetPyCode(name.left(length));
        QCOMPARE(code, expected);
        QCOMPARE(counting->statementsSent(), statements);
    }
}

// A read that fails gives the code without the hanzi, and is tried again on the next call.
void TestPyCode::failedReadIsNotKept()
{
    useDatabase(testdb::currentBackend(), Setting::CharacterTable);
    const ComPtr<FlakyConnection> counting = countStatements();
    counting->failNext(QStringLiteral("select hz"), ado::Failure::Refused);
    QCOMPARE(MdlTariff::GetPyCode(QStringLiteral("挂1")), QStringLiteral("1"));
    QCOMPARE(MdlTariff::GetPyCode(QStringLiteral("挂1")), QStringLiteral("G1"));
    QCOMPARE(counting->failuresRaised(), 1);
    QCOMPARE(counting->statementsSent(), 2);
}

// The code follows the table as it was read, until the table is forgotten (F5) or
// MainConn is replaced.
void TestPyCode::keptTableIsReadAgainWhenForgotten()
{
    useDatabase(testdb::currentBackend(), Setting::CharacterTable);
    QCOMPARE(MdlTariff::GetPyCode(QStringLiteral("血检查")), QStringLiteral("血C"));
    testdb::insertCharacter(m_connection.get(), QStringLiteral("血"), QStringLiteral("xue"));
    QCOMPARE(MdlTariff::GetPyCode(QStringLiteral("血检查")), QStringLiteral("血C"));
    MdlTariff::ForgetCharacterTable();
    QCOMPARE(MdlTariff::GetPyCode(QStringLiteral("血检查")), QStringLiteral("XC"));
    testdb::insertCharacter(m_connection.get(), QStringLiteral("号"), QStringLiteral("hao"));
    testdb::makeMainConn(m_connection.get()); // the same connection given again
    QCOMPARE(MdlTariff::GetPyCode(QStringLiteral("号")), QStringLiteral("H"));
}

QTEST_GUILESS_MAIN(TestPyCode)
#include "tst_pycode.moc"
