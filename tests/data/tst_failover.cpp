// A standby that takes over: the list is opened through libpq's two-host address
// (the primary first, then its synchronous streaming standby, read-write sessions
// only); an item is saved; the primary crashes and the standby is promoted; another
// item is saved from the same open list. That save works after at most one message,
// which tells the truth, and every save the clerk was told of is on the new primary.

#include "../editwin/editorwindows.h"
#include "pgserver.h"
#include "savenotices.h"

using namespace editorwindows;

namespace {

const QString Database = QStringLiteral("feeledger_failover");

// Types a new item's name, unit and prices into the editor and presses save.
void saveItem(const QString &name)
{
    for (const auto &[boxName, text] :
         {std::pair{"txtName", name}, std::pair{"txtUnit", QStringLiteral("次")},
          std::pair{"txtPrice", QStringLiteral("2")}, std::pair{"TxtBZPrice", QStringLiteral("3")}}) {
        box(boxName)->setFocus(); // selects the whole text
        typing::typeText(box(boxName), text);
    }
    QTest::mouseClick(button("cmdOK"), Qt::LeftButton);
}

// The prompts seen since the first `from`, but the save confirmations.
QStringList messagesSince(const Prompts &prompts, qsizetype from)
{
    QStringList messages = prompts.texts().mid(from);
    messages.removeAll(ConfirmText);
    return messages;
}

// How many items named `name` the database holds.
int itemsNamed(ado::_Connection *connection, const QString &name)
{
    return testdb::scalar(connection, QStringLiteral("select count(*) from ZK_FYXX where FYMC = ?"), {name}).toInt();
}

} // namespace

class TestFailover : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void saveWorksOnTheStandbyThatTookOver();

private:
    // The list and editor's connection, through both servers' address.
    ComPtr<ado::Connection> openThroughBothServers();

    pgserver::Server m_primary;
    pgserver::Server m_standby{pgserver::StandbyOf{m_primary}};
};

void TestFailover::initTestCase()
{
    QVERIFY2(!m_primary.failed(), "the primary did not start");
    QVERIFY2(!m_standby.failed(), "the standby did not start");
    ComPtr<ado::Connection> setUp = m_primary.freshDatabase(Database);
    for (const auto &[hz, py] :
         {std::pair{u"挂", "gua"}, {u"号", "hao"}, {u"检", "jian"}, {u"查", "cha"}, {u"费", "fei"}})
        testdb::insertCharacter(setUp.get(), QString::fromUtf16(hz), QString::fromLatin1(py));
    testdb::insertFee(setUp.get(), standardFees().first());
}

ComPtr<ado::Connection> TestFailover::openThroughBothServers()
{
    const QString address =
        QStringLiteral("postgresql://postgres@127.0.0.1:%1,127.0.0.1:%2/%3?target_session_attrs=read-write")
            .arg(m_primary.port())
            .arg(m_standby.port())
            .arg(Database);
    ComPtr<ado::Connection> connection = ado::Connection::create();
    try {
        connection->open(ado::ConnectionTarget::parse(address));
    } catch (const ado::Error &error) {
        qWarning("the two-host address was refused: %s", qPrintable(error.message()));
        return {};
    }
    testdb::makeMainConn(connection.get());
    return connection;
}

void TestFailover::saveWorksOnTheStandbyThatTookOver()
{
    ComPtr<ado::Connection> connection = openThroughBothServers();
    QVERIFY(connection);
    const QString before = QStringLiteral("挂号费");
    const QString after = QStringLiteral("检查费");
    Prompts prompts;
    withAddEditor([&] {
        saveItem(before);
        QVERIFY2(messagesSince(prompts, 0).isEmpty(), qPrintable(messagesSince(prompts, 0).join(u'|')));
        QVERIFY2(box("txtName")->text().isEmpty(), "the first save was not acknowledged");

        QVERIFY(m_primary.crash());
        QVERIFY(m_standby.promote());
        ComPtr<ado::Connection> newPrimary = m_standby.connect(Database);

        const qsizetype seen = prompts.texts().size();
        saveItem(after);
        const QStringList messages = messagesSince(prompts, seen);
        QVERIFY2(messages.size() <= 1, qPrintable(messages.join(u'|')));
        if (messages.isEmpty()) {
            QVERIFY2(box("txtName")->text().isEmpty(), "a save told nothing and did not finish");
            return;
        }
        // One message: a save told it was not written wrote nothing; one whose outcome is
        // unknown may have.
        const bool toldNotSaved = savenotices::toldNotSaved(messages.first());
        QVERIFY2(toldNotSaved || savenotices::toldOutcomeUnknown(messages.first()), qPrintable(messages.first()));
        if (toldNotSaved)
            QCOMPARE(itemsNamed(newPrimary.get(), after), 0);
        if (itemsNamed(newPrimary.get(), after) == 0) {
            // Saved again until it lands: a save before the connection tries the new
            // primary is told, truly, that nothing was saved.
            QVERIFY(savenotices::saveUntilStored(
                prompts, ConfirmText, [&] { return itemsNamed(newPrimary.get(), after); }, 15000));
            QVERIFY2(box("txtName")->text().isEmpty(), "the save that landed was not acknowledged");
        }
    });
    // Every save the clerk was told of is on the new primary, once.
    ComPtr<ado::Connection> newPrimary = m_standby.connect(Database);
    QCOMPARE(itemsNamed(newPrimary.get(), before), 1);
    QCOMPARE(itemsNamed(newPrimary.get(), after), 1);
}

QTEST_MAIN(TestFailover)
#include "tst_failover.moc"
