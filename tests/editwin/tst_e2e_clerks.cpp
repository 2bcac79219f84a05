// Two clerks at once: two real demo hosts on one database, each with its list
// window, driven with real keys and answering real message boxes. Adds that meet
// on one identifier, a save over values another clerk changed, writes to an item
// another clerk deleted, and a list refresh that fails once.

#include "desktop.h"
#include "testdb.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

using desktop::Host;
using desktop::pressKeys;

namespace {

const QString HostPath = QStringLiteral(FEELEDGER_HOST_PATH);
const QString ConfirmTitle = QStringLiteral("保存提示!");
const QString QuestionTitle = QStringLiteral("询问:");
const QString WarningTitle = QStringLiteral("警告!");
const QString NoticeTitle = QStringLiteral("提示信息!");
const QString AddCaption = QStringLiteral("添加费用");
const QString EditCaption = QStringLiteral("编辑费用");

// A refusal's message waits this long at most.
constexpr int PromptWaitMs = 10000;

// Codes in list order: the first data row shows id 11.
const QList<testdb::Fee> ThreeFees = {
    {12, QStringLiteral("BB"), QStringLiteral("挂号费")},
    {11, QStringLiteral("AA"), QStringLiteral("换药费")},
    {13, QStringLiteral("CC"), QStringLiteral("注射费")},
};

QString changedText(const QString &name)
{
    return QStringLiteral(
               "费用【%1】在列表读出后已被其他用户修改，数据未保存。列表已刷新，请关闭编辑窗口后重新打开此费用。")
        .arg(name);
}

QString deletedOnSaveText(const QString &name)
{
    return QStringLiteral("费用【%1】已被其他用户删除，数据未保存。列表已刷新。").arg(name);
}

QString changedOnActionText(const QString &name)
{
    return QStringLiteral("费用【%1】在列表读出后已被其他用户修改，操作未执行。列表已刷新。").arg(name);
}

QString deletedOnActionText(const QString &name)
{
    return QStringLiteral("费用【%1】已被其他用户删除。列表已刷新。").arg(name);
}

QVariant stored(const desktop::HostDatabase &database, const QString &sql, const QVariantList &values = {})
{
    return testdb::scalar(database.connection.get(), sql, values);
}

// A host with a registry and data folder of its own under `folder`.
std::unique_ptr<Host> startHost(const QString &folder, const QString &name, const QString &database)
{
    QDir(folder).mkpath(name);
    return std::make_unique<Host>(HostPath, QDir(folder).filePath(name), database);
}

// Clerks A and B on one database, each with a host of its own and its list filled.
// B starts once A's list is active, so that each list is activated in turn.
struct Clerks {
    std::unique_ptr<Host> a;
    QString listA;
    std::unique_ptr<Host> b;
    QString listB;
};

Clerks startClerks(const QString &folder, const QString &database)
{
    Clerks clerks;
    clerks.a = startHost(folder, QStringLiteral("a"), database);
    clerks.listA = clerks.a->listWindow();
    clerks.b = startHost(folder, QStringLiteral("b"), database);
    clerks.listB = clerks.b->listWindow();
    return clerks;
}

// The item menu on the list's first row: a left click makes it current, a right
// click opens the menu, and the keyboard chooses the `entry`th entry (1 = add).
void chooseOnFirstRow(const QString &list, int entry)
{
    QVERIFY(desktop::activate(list));
    const QPoint cell = desktop::listNameCell(1);
    QCOMPARE(desktop::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), list, QString::number(cell.x()),
                               QString::number(cell.y()), QStringLiteral("click"), QStringLiteral("1")}),
             0);
    QTest::qWait(200);
    QCOMPARE(desktop::xdotool({QStringLiteral("click"), QStringLiteral("3")}), 0);
    QTest::qWait(300); // the menu opens
    pressKeys(QStringList(entry, QStringLiteral("Down")) << QStringLiteral("Return"));
}

// The menu's delete (2) or hide (4) on the first row, confirmed with Alt+Y.
bool confirmedOnFirstRow(Host &host, const QString &list, int entry)
{
    chooseOnFirstRow(list, entry);
    return !QTest::currentTestFailed() && host.answerPrompt(QuestionTitle, QStringLiteral("alt+y"));
}

} // namespace

class TestE2eClerks : public desktop::Fixture {
    Q_OBJECT

private slots:
    void addsAtOnceBothLand();
    void saveOverAnotherClerksChangeIsRefused_data();
    void saveOverAnotherClerksChangeIsRefused();
    void writesToADeletedItemAreRefused_data();
    void writesToADeletedItemAreRefused();
    void failedRefreshKeepsTheListUsable();
    void reusedIdentifierNeverReachesTheNewItem_data();
    void reusedIdentifierNeverReachesTheNewItem();
};

// Each insert is held half a second, so that the second clerk takes the next
// identifier while the first one's insert is still open: both read the same one.
// The second insert is refused by the key and tried again under the next one.
void TestE2eClerks::addsAtOnceBothLand()
{
    if (qEnvironmentVariableIsEmpty("FEELEDGER_TEST_PG"))
        QFAIL("needs the PostgreSQL test server (FEELEDGER_TEST_PG)");
    const desktop::HostDatabase database =
        desktop::hostDatabase(testdb::Backend::Postgres, m_folder.path(),
                              {{11, QStringLiteral("GH"), QStringLiteral("挂号费")}});
    database.connection->Execute(QStringLiteral("create function hold_insert() returns trigger language plpgsql as "
                                                "$$ begin perform pg_sleep(0.5); return new; end $$"));
    database.connection->Execute(QStringLiteral("create trigger hold_insert before insert on ZK_FYXX "
                                                "for each row execute function hold_insert()"));
    const auto [a, listA, b, listB] = startClerks(m_folder.path(), database.argument);
    QVERIFY(!listA.isEmpty() && !listB.isEmpty());

    // Both entries up to the confirmation, then both confirmed one right after the other.
    const std::pair<Host *, QString> clerks[] = {{a.get(), listA}, {b.get(), listB}};
    const QString names[] = {QStringLiteral("Alpha"), QStringLiteral("Beta")};
    for (int i = 0; i < 2; ++i) {
        QVERIFY(desktop::activate(clerks[i].second));
        QVERIFY(!clerks[i].first->openEditor(clerks[i].second, true).isEmpty());
        desktop::typeText(names[i]);
        pressKeys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("3"),
                   QStringLiteral("Tab"), QStringLiteral("4"), QStringLiteral("alt+a")});
        QVERIFY(!clerks[i].first->window(ConfirmTitle).isEmpty());
    }
    for (const auto &[host, list] : clerks) {
        QVERIFY(desktop::activate(host->window(ConfirmTitle)));
        pressKeys({QStringLiteral("Return")});
    }
    // Both rows land, and then neither clerk is told anything.
    const QList<Host *> hosts{a.get(), b.get()};
    const QString landed = QStringLiteral("select count(distinct FYID) from ZK_FYXX where FYMC in ('Alpha', 'Beta')");
    const QDeadlineTimer saving(PromptWaitMs);
    while (stored(database, landed).toInt() < 2 && !saving.hasExpired()) {
        const QString said = desktop::promptWithin(hosts, 0);
        QVERIFY2(said.isNull() || said.startsWith(ConfirmTitle),
                 qPrintable(QStringLiteral("a clerk was told ") + said));
    }
    QCOMPARE(stored(database, landed).toInt(), 2);
    for (Host *host : hosts)
        QVERIFY(host->waitUntilGone(ConfirmTitle));
    const QString afterwards = desktop::promptWithin(hosts, 1500);
    QVERIFY2(afterwards.isNull(), qPrintable(QStringLiteral("a clerk was told ") + afterwards));
    QCOMPARE(testdb::countRows(database.connection.get(), QStringLiteral("ZK_FYXX")), 3);
}

void TestE2eClerks::saveOverAnotherClerksChangeIsRefused_data()
{
    testdb::addBackendColumn();
}

// Clerk A opens the item, clerk B changes its price and saves, A changes the
// description and saves: A is refused, twice, and keeps the editor; B's price stays.
void TestE2eClerks::saveOverAnotherClerksChangeIsRefused()
{
    const desktop::HostDatabase database =
        desktop::hostDatabase(testdb::currentBackend(), m_folder.path(),
                              {{11, QStringLiteral("GH"), QStringLiteral("挂号费"), QStringLiteral("次"), 5.0, 5.0}});
    const auto [a, listA, b, listB] = startClerks(m_folder.path(), database.argument);
    QVERIFY(!listA.isEmpty() && !listB.isEmpty());

    QVERIFY(desktop::activate(listA));
    const QString editorA = a->openEditor(listA, false);
    QVERIFY(!editorA.isEmpty());
    QVERIFY(desktop::activate(listB));
    QVERIFY(!b->openEditor(listB, false).isEmpty());
    pressKeys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab")});
    desktop::typeText(QStringLiteral("9"));
    pressKeys({QStringLiteral("alt+u")});
    QVERIFY(b->answerPrompt(ConfirmTitle, QStringLiteral("Return")));
    QVERIFY2(b->waitUntilGone(EditCaption), "clerk B's editor did not close after the save");
    QCOMPARE(stored(database, QStringLiteral("select DJ from ZK_FYXX where FYID=11")).toDouble(), 9.0);

    QVERIFY(desktop::activate(editorA));
    pressKeys(QStringList(5, QStringLiteral("Tab")));
    desktop::typeText(QStringLiteral("note"));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QVERIFY(desktop::activate(editorA));
        pressKeys({QStringLiteral("alt+u")});
        QVERIFY(a->answerPrompt(ConfirmTitle, QStringLiteral("Return")));
        const QString refusal = a->promptText(WarningTitle, PromptWaitMs);
        QVERIFY2(!refusal.isNull(),
                 qPrintable(QStringLiteral("save %1 was not refused; the description is now \"%2\"")
                                .arg(attempt)
                                .arg(stored(database, QStringLiteral("select SM from ZK_FYXX")).toString())));
        QCOMPARE(refusal, changedText(QStringLiteral("挂号费")));
        QVERIFY(a->answerPrompt(WarningTitle, QStringLiteral("Return")));
        QVERIFY2(!a->window(EditCaption, 2000).isEmpty(), "the editor closed after the refusal");
    }
    QCOMPARE(stored(database, QStringLiteral("select DJ from ZK_FYXX where FYID=11")).toDouble(), 9.0);
    QCOMPARE(stored(database, QStringLiteral("select coalesce(SM, '') from ZK_FYXX where FYID=11")).toString(),
             QString());
}

void TestE2eClerks::writesToADeletedItemAreRefused_data()
{
    testdb::addBackendColumn();
}

// Clerk B deletes what clerk A's list still shows: A's hide, then (after B deletes
// the next one) A's edit are refused as writes to a deleted item; nothing comes back.
void TestE2eClerks::writesToADeletedItemAreRefused()
{
    const desktop::HostDatabase database = desktop::hostDatabase(testdb::currentBackend(), m_folder.path(), ThreeFees);
    const auto [a, listA, b, listB] = startClerks(m_folder.path(), database.argument);
    QVERIFY(!listA.isEmpty() && !listB.isEmpty());

    QVERIFY(confirmedOnFirstRow(*b, listB, 2)); // deletes 11
    QVERIFY(confirmedOnFirstRow(*a, listA, 4)); // hides 11, which A still shows
    QCOMPARE(a->promptText(WarningTitle, PromptWaitMs), deletedOnActionText(QStringLiteral("换药费")));
    QVERIFY(a->answerPrompt(WarningTitle, QStringLiteral("Return")));
    QCOMPARE(stored(database, QStringLiteral("select count(*) from ZK_FYXX where FYID=11")).toInt(), 0);

    QVERIFY(b->waitUntilGone(QuestionTitle));
    QVERIFY(confirmedOnFirstRow(*b, listB, 2)); // deletes 12, which A's refreshed list shows first
    QVERIFY(desktop::activate(listA));
    QVERIFY(!a->openEditor(listA, false).isEmpty());
    pressKeys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab")});
    desktop::typeText(QStringLiteral("7"));
    pressKeys({QStringLiteral("alt+u")});
    QVERIFY(a->answerPrompt(ConfirmTitle, QStringLiteral("Return")));
    QCOMPARE(a->promptText(WarningTitle, PromptWaitMs), deletedOnSaveText(QStringLiteral("挂号费")));
    QVERIFY(a->answerPrompt(WarningTitle, QStringLiteral("Return")));
    QCOMPARE(testdb::countRows(database.connection.get(), QStringLiteral("ZK_FYXX")), 1);
    QCOMPARE(stored(database, QStringLiteral("select FYID from ZK_FYXX")).toInt(), 13);
}

// The clerk's right to read the fee table is taken away by the delete's own
// statement (a trigger) and given back once the clerk is told: the delete is done,
// the list could not be refreshed, and the list works on, F5 refreshing it.
void TestE2eClerks::failedRefreshKeepsTheListUsable()
{
    if (qEnvironmentVariableIsEmpty("FEELEDGER_TEST_PG"))
        QFAIL("needs the PostgreSQL test server (FEELEDGER_TEST_PG)");
    const desktop::HostDatabase database = desktop::hostDatabase(testdb::Backend::Postgres, m_folder.path(), ThreeFees);
    ado::_Connection *owner = database.connection.get();
    const QString clerk = QStringLiteral("feeledger_clerk_%1").arg(QCoreApplication::applicationPid());
    owner->Execute(QStringLiteral("create role %1 login").arg(clerk));
    const auto dropRole = qScopeGuard([&] {
        try {
            owner->Execute(QStringLiteral("drop trigger if exists revoke_read on ZK_FYXX"));
            owner->Execute(QStringLiteral("drop owned by %1").arg(clerk));
            owner->Execute(QStringLiteral("drop role %1").arg(clerk));
        } catch (const ado::Error &error) {
            qWarning("Could not drop the role %s: %s", qPrintable(clerk), qPrintable(error.message()));
        }
    });
    owner->Execute(QStringLiteral("grant select, insert, update, delete on ZK_FYXX to %1").arg(clerk));
    owner->Execute(QStringLiteral("grant select on GY_HZBM to %1").arg(clerk));
    owner->Execute(QStringLiteral("create function revoke_read() returns trigger language plpgsql security definer as "
                                  "$$ begin execute 'revoke select on ZK_FYXX from %1'; return null; end $$")
                       .arg(clerk));
    owner->Execute(QStringLiteral("create trigger revoke_read after delete on ZK_FYXX "
                                  "for each statement execute function revoke_read()"));
    QString address = database.argument;
    address.replace(QRegularExpression(QStringLiteral("//[^@]*@")), QStringLiteral("//%1@").arg(clerk));
    std::unique_ptr<Host> host = startHost(m_folder.path(), QStringLiteral("a"), address);
    const QString list = host->listWindow();
    QVERIFY(!list.isEmpty());

    QVERIFY(confirmedOnFirstRow(*host, list, 2)); // deletes 11; its refresh may not read
    const QString notice = host->promptText(NoticeTitle, PromptWaitMs);
    owner->Execute(QStringLiteral("drop trigger revoke_read on ZK_FYXX"));
    owner->Execute(QStringLiteral("grant select on ZK_FYXX to %1").arg(clerk));
    QCOMPARE(notice, QStringLiteral("操作已完成，但费用列表未能刷新。"));
    QVERIFY(host->answerPrompt(NoticeTitle, QStringLiteral("Return")));
    QCOMPARE(stored(database, QStringLiteral("select count(*) from ZK_FYXX where FYID=11")).toInt(), 0);
    const QString again = desktop::promptWithin({host.get()}, 2000);
    QVERIFY2(again.isNull(), qPrintable(QStringLiteral("after the failed refresh's notice: ") + again));

    // F5 reads the list again; 12 is first now, and its delete refreshes without a word.
    QVERIFY(desktop::activate(list));
    pressKeys({QStringLiteral("F5")});
    QTest::qWait(500);
    QVERIFY(confirmedOnFirstRow(*host, list, 2));
    const QString said = desktop::promptWithin({host.get()}, 2000);
    QVERIFY2(said.isNull(), qPrintable(QStringLiteral("the delete after the refresh said ") + said));
    QCOMPARE(stored(database, QStringLiteral("select FYID from ZK_FYXX")).toInt(), 13);
    QCOMPARE(testdb::countRows(owner, QStringLiteral("ZK_FYXX")), 1);
    QVERIFY(!host->openEditor(list, false).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(host->focusedText(), QStringLiteral("注射费"),
                              5000); // the name box, once it has the focus
}

void TestE2eClerks::reusedIdentifierNeverReachesTheNewItem_data()
{
    QTest::addColumn<testdb::Backend>("backend");
    QTest::addColumn<int>("entry"); // of the item menu: 2 delete, 4 hide, 5 unhide
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("delete") << 2;
        row("hide") << 4;
        row("unhide") << 5;
    }
}

// Clerk B deletes the highest item, which clerk A's list shows first, and adds one,
// which takes its identifier. A's delete, hide or unhide from the older list is
// refused as a write to a changed item, and B's new item stays as B left it.
void TestE2eClerks::reusedIdentifierNeverReachesTheNewItem()
{
    QFETCH(int, entry);
    const bool unhide = entry == 5;
    const desktop::HostDatabase database = desktop::hostDatabase(testdb::currentBackend(), m_folder.path(),
                                                                 {{11, QStringLiteral("BB"), QStringLiteral("挂号费")},
                                                                  {12, QStringLiteral("AA"), QStringLiteral("换药费"),
                                                                   QStringLiteral("次"), 1.0, 1.0, unhide ? 1 : 0}});
    const auto [a, listA, b, listB] = startClerks(m_folder.path(), database.argument);
    QVERIFY(!listA.isEmpty() && !listB.isEmpty());

    QVERIFY(confirmedOnFirstRow(*b, listB, 2)); // deletes 12
    QVERIFY(b->waitUntilGone(QuestionTitle));
    QVERIFY(desktop::activate(listB));
    QVERIFY(!b->openEditor(listB, true).isEmpty());
    desktop::typeText(QStringLiteral("Gamma"));
    pressKeys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("3"),
               QStringLiteral("Tab"), QStringLiteral("4"), QStringLiteral("alt+a")});
    QVERIFY(b->answerPrompt(ConfirmTitle, QStringLiteral("Return")));
    QVERIFY(b->waitUntilGone(ConfirmTitle));
    pressKeys({QStringLiteral("Escape")});
    QVERIFY(b->waitUntilGone(AddCaption));
    QCOMPARE(stored(database, QStringLiteral("select FYMC from ZK_FYXX where FYID=12")).toString(),
             QStringLiteral("Gamma"));
    // B's own mark on the new item, which A's unhide must not take off.
    database.connection->Execute(QStringLiteral("update ZK_FYXX set CKBZ=? where FYID=12"), {unhide ? 1 : 0});

    QVERIFY(confirmedOnFirstRow(*a, listA, entry)); // on 12 as A's list shows it: 换药费
    QCOMPARE(a->promptText(WarningTitle, PromptWaitMs), changedOnActionText(QStringLiteral("换药费")));
    QVERIFY(a->answerPrompt(WarningTitle, QStringLiteral("Return")));
    QCOMPARE(stored(database, QStringLiteral("select FYMC from ZK_FYXX where FYID=12")).toString(),
             QStringLiteral("Gamma"));
    QCOMPARE(stored(database, QStringLiteral("select CKBZ from ZK_FYXX where FYID=12")).toInt(), unhide ? 1 : 0);
    QCOMPARE(testdb::countRows(database.connection.get(), QStringLiteral("ZK_FYXX")), 2);
}

QTEST_MAIN(TestE2eClerks)
#include "tst_e2e_clerks.moc"
