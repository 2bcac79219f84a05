// The database fails under open windows: two real demo hosts on a PostgreSQL
// server of the test's own, which is restarted, and one host whose backend is
// stopped (SIGSTOP). The hosts are never restarted; each window answers again.

#include "desktop.h"
#include "pgserver.h"
#include "testdb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <memory>

using desktop::Host;
using desktop::pressKeys;

namespace {

const QString HostPath = QStringLiteral(FEELEDGER_HOST_PATH);
const QString Database = QStringLiteral("outage");
const QString ConfirmTitle = QStringLiteral("保存提示!");
const QString QuestionTitle = QStringLiteral("询问:");
const QString ErrorTitle = QStringLiteral("错误提示");
const QString EditCaption = QStringLiteral("编辑费用");

const QString SaveNotDoneText = QStringLiteral("与数据库的连接已断开，数据未保存，请稍后再试。");
const QString SaveUnknownText = QStringLiteral("与数据库的连接中断，无法确定数据是否已保存，请在列表中查看。");
const QString ActionUnknownText = QStringLiteral("与数据库的连接中断，无法确定操作是否已完成，请在列表中查看。");

// The statement time-out the host is given, in seconds; the window must answer
// again within it and 10 s more.
constexpr int StatementTimeoutSeconds = 2;
constexpr int CancelGraceMs = 500;

// Codes in list order: the first data row shows id 11.
const QList<testdb::Fee> Fees = {
    {12, QStringLiteral("BB"), QStringLiteral("挂号费")},
    {11, QStringLiteral("AA"), QStringLiteral("换药费"), QStringLiteral("次"), 5.0, 5.0},
    {13, QStringLiteral("CC"), QStringLiteral("注射费")},
};

QVariant stored(ado::_Connection *connection, const QString &sql)
{
    return testdb::scalar(connection, sql);
}

// The item menu's delete on the list's first row, confirmed with Alt+Y.
bool deleteFirstRow(Host &host, const QString &list)
{
    if (!desktop::activate(list))
        return false;
    const QPoint cell = desktop::listNameCell(1);
    desktop::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), list, QString::number(cell.x()),
                      QString::number(cell.y()), QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(200);
    desktop::xdotool({QStringLiteral("click"), QStringLiteral("3")});
    QTest::qWait(300); // the menu opens
    pressKeys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    return host.answerPrompt(QuestionTitle, QStringLiteral("alt+y"));
}

// Fails the test when `host` shows an error within `timeoutMs`.
void expectNoError(Host &host, const QString &after, int timeoutMs = 2000)
{
    const QString error = host.promptText(ErrorTitle, timeoutMs);
    QVERIFY2(error.isNull(), qPrintable(after + QStringLiteral(" said: ") + error));
}

// The fees and the one character 挂 in a fresh database on `server`.
ComPtr<ado::Connection> fillDatabase(const pgserver::Server &server)
{
    ComPtr<ado::Connection> connection = server.freshDatabase(Database);
    for (const testdb::Fee &fee : Fees)
        testdb::insertFee(connection.get(), fee);
    testdb::insertCharacter(connection.get(), QStringLiteral("挂"), QStringLiteral("gua"));
    return connection;
}

} // namespace

class TestE2eOutage : public desktop::Fixture {
    Q_OBJECT

private slots:
    void serverRestartUnderOpenLists();
    void frozenBackendLetsTheWindowGo();

private:
    // A host with a registry and data folder of its own, on the database of `server`.
    std::unique_ptr<Host> startHost(const pgserver::Server &server, const QString &name,
                                    const QProcessEnvironment &extra = QProcessEnvironment());
};

std::unique_ptr<Host> TestE2eOutage::startHost(const pgserver::Server &server, const QString &name,
                                               const QProcessEnvironment &extra)
{
    QDir(m_folder.path()).mkpath(name);
    // Without a price history a delete is one statement, whose answer a frozen backend withholds.
    QProcessEnvironment environment = extra;
    environment.insert(QStringLiteral("FEELEDGER_PRICE_HISTORY"), QStringLiteral("0"));
    return std::make_unique<Host>(HostPath, m_folder.filePath(name), server.address(Database), environment);
}

// The server restarts while both lists are open. Clerk B's first action is a save,
// which the restart meets: it is done, or refused as not done, or its outcome is
// said to be unknown. Clerk A's first action is F5, a read: it reconnects without
// a word, and A's delete after it is done.
void TestE2eOutage::serverRestartUnderOpenLists()
{
    const pgserver::Server server;
    QVERIFY2(!server.failed(), "the test's PostgreSQL server did not start");
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = fillDatabase(server));
    std::unique_ptr<Host> a = startHost(server, QStringLiteral("a"));
    const QString listA = a->listWindow();
    QVERIFY(!listA.isEmpty());
    std::unique_ptr<Host> b = startHost(server, QStringLiteral("b"));
    const QString listB = b->listWindow();
    QVERIFY(!listB.isEmpty());
    QVERIFY(server.restart());
    QVERIFY_NO_ADO_ERROR(connection = server.connect(Database));

    QVERIFY(desktop::activate(listB));
    const QString editorB = b->openEditor(listB, false);
    QVERIFY(!editorB.isEmpty());
    pressKeys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab")});
    desktop::typeText(QStringLiteral("9"));
    pressKeys({QStringLiteral("alt+u")});
    QVERIFY(b->answerPrompt(ConfirmTitle, QStringLiteral("Return")));
    const QString said = b->promptText(ErrorTitle, 5000);
    if (!said.isNull()) {
        QVERIFY2(said == SaveNotDoneText || said == SaveUnknownText,
                 qPrintable(QStringLiteral("the save said: ") + said));
        QVERIFY(b->answerPrompt(ErrorTitle, QStringLiteral("Return")));
        if (said == SaveNotDoneText) {
            QCOMPARE(stored(connection.get(), QStringLiteral("select DJ from ZK_FYXX where FYID=11")).toDouble(), 5.0);
            QVERIFY(desktop::activate(editorB)); // the entries are kept: saved again
            pressKeys({QStringLiteral("alt+u")});
            QVERIFY(b->answerPrompt(ConfirmTitle, QStringLiteral("Return")));
            expectNoError(*b, QStringLiteral("the second save"));
        }
    }
    if (said != SaveUnknownText) {
        QVERIFY2(b->waitUntilGone(EditCaption, 5000), "clerk B's editor stayed open");
        QCOMPARE(stored(connection.get(), QStringLiteral("select DJ from ZK_FYXX where FYID=11")).toDouble(), 9.0);
    }

    QVERIFY(desktop::activate(listA));
    pressKeys({QStringLiteral("F5")});
    expectNoError(*a, QStringLiteral("F5 after the restart"));
    QVERIFY(deleteFirstRow(*a, listA));
    expectNoError(*a, QStringLiteral("the delete after F5"));
    QCOMPARE(stored(connection.get(), QStringLiteral("select count(*) from ZK_FYXX where FYID=11")).toInt(), 0);
    QVERIFY(a->running() && b->running());
}

// The host's backend is stopped under an open list, after a first delete: the next
// delete is sent and never answered. After the statement time-out and the cancel's
// grace, not before, the window answers again and says that the outcome is unknown;
// once the server goes on, the list works.
void TestE2eOutage::frozenBackendLetsTheWindowGo()
{
    const pgserver::Server server;
    QVERIFY2(!server.failed(), "the test's PostgreSQL server did not start");
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = fillDatabase(server));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("FEELEDGER_STATEMENT_TIMEOUT"), QString::number(StatementTimeoutSeconds));
    extra.insert(QStringLiteral("FEELEDGER_PG_CANCEL_GRACE_MS"), QString::number(CancelGraceMs));
    std::unique_ptr<Host> host = startHost(server, QStringLiteral("a"), extra);
    const QString list = host->listWindow();
    QVERIFY(!list.isEmpty());
    QVERIFY(deleteFirstRow(*host, list)); // 11
    expectNoError(*host, QStringLiteral("the first delete"));
    QList<qint64> backends;
    QVERIFY_NO_ADO_ERROR(backends = pgserver::backendsOf(connection.get(), QStringLiteral("feeledger")));
    QVERIFY2(backends.size() == 1,
             qPrintable(QStringLiteral("%1 backends with application_name 'feeledger', not 1").arg(backends.size())));
    {
        const pgserver::StoppedProcess frozen(backends.front());
        QVERIFY(frozen.stopped());
        QElapsedTimer waiting;
        waiting.start();
        QVERIFY(deleteFirstRow(*host, list)); // 12
        // The server has no time-out of its own: the host's is the client's limit.
        const int limitMs = StatementTimeoutSeconds * 1000 + CancelGraceMs;
        const QString said = host->promptText(ErrorTitle, limitMs + 8000);
        QVERIFY2(!said.isNull(), "the window did not answer while the backend was stopped");
        QVERIFY2(waiting.elapsed() >= limitMs,
                 qPrintable(QStringLiteral("the window answered after %1 ms").arg(waiting.elapsed())));
        QVERIFY2(waiting.elapsed() < limitMs + 5000,
                 qPrintable(QStringLiteral("the window answered after %1 ms").arg(waiting.elapsed())));
        QCOMPARE(said, ActionUnknownText);
        QVERIFY(host->answerPrompt(ErrorTitle, QStringLiteral("Return")));
    }
    // The backend, going on, may still run the delete it was sent: 12 is there or not.
    QVERIFY(desktop::activate(list));
    pressKeys({QStringLiteral("F5")});
    expectNoError(*host, QStringLiteral("F5 once the server went on"));
    const int itemsNow = testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX"));
    QVERIFY2(itemsNow == 1 || itemsNow == 2, qPrintable(QStringLiteral("%1 items").arg(itemsNow)));
    QVERIFY(deleteFirstRow(*host, list));
    expectNoError(*host, QStringLiteral("the delete once the server went on"));
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), itemsNow - 1);
}

QTEST_MAIN(TestE2eOutage)
#include "tst_e2e_outage.moc"
