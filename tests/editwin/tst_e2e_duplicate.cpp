// A duplicate refused in the real demo host on a desktop: the warning is a real
// message box, and the database shows that nothing was added.

#include "desktop.h"
#include "testdb.h"

#include <QTemporaryDir>
#include <QtTest>

using desktop::Host;
using desktop::pressKeys;

namespace {

const QString HostPath = QStringLiteral(FEELEDGER_HOST_PATH);
const QString ConfirmTitle = QStringLiteral("保存提示!");

} // namespace

class TestE2eDuplicate : public desktop::Fixture {
    Q_OBJECT

private slots:
    void emptyUnitDuplicatesANullUnit_data();
    void emptyUnitDuplicatesANullUnit();
};

void TestE2eDuplicate::emptyUnitDuplicatesANullUnit_data()
{
    testdb::addBackendColumn();
}

// An item whose unit is NULL and a new one with the same name and an empty unit look
// alike in the list: the second is refused as a duplicate.
void TestE2eDuplicate::emptyUnitDuplicatesANullUnit()
{
    const desktop::HostDatabase database =
        desktop::hostDatabase(testdb::currentBackend(), m_folder.path(),
                              {{11, QStringLiteral("XRAY"), QStringLiteral("Xray")}});
    database.connection->Execute(QStringLiteral("update ZK_FYXX set DW=NULL where FYID=11"));
    Host host(HostPath, m_folder.path(), database.argument);
    const QString list = host.listWindow();
    QVERIFY(!list.isEmpty());
    const QString editor = host.openEditor(list, true);
    QVERIFY(!editor.isEmpty());
    desktop::typeText(QStringLiteral("Xray"));
    pressKeys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("1"),
               QStringLiteral("Tab"), QStringLiteral("1"), QStringLiteral("alt+a")});
    QVERIFY(host.answerPrompt(ConfirmTitle, QStringLiteral("Return")));
    const bool warned = !host.window(QStringLiteral("警告!"), 5000).isEmpty();
    const int items =
        testdb::scalar(database.connection.get(), QStringLiteral("select count(*) from ZK_FYXX where FYMC='Xray'"))
            .toInt();
    QVERIFY2(warned, qPrintable(QStringLiteral("no duplicate warning; items named Xray now: %1").arg(items)));
    QVERIFY(host.answerPrompt(QStringLiteral("警告!"), QStringLiteral("Return")));
    QCOMPARE(items, 1);
}

QTEST_MAIN(TestE2eDuplicate)
#include "tst_e2e_duplicate.moc"
