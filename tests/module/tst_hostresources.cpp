// A host's own resources cannot stand in for the component's: a host that embeds
// another library's type library and version record, and only then loads the
// component, still gets the component's own ProgID and CLSID registered, and reads
// the component's own type library and version record.

#include "com/registry.h"
#include "feeledger_guids.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString ComponentPath = QStringLiteral(FEELEDGER_COMPONENT_PATH);
const CLSID ComponentClass = CLSID_ClsDll;
const GUID ComponentLibrary = LIBID_Feeledger;
const CLSID ForeignClass = *com::guidFromString(u"{0A1B2C3D-0000-4000-8000-0000000000A3}");
const GUID ForeignLibrary = *com::guidFromString(u"{0A1B2C3D-0000-4000-8000-0000000000A1}");

} // namespace

class TestHostResources : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void componentRegistersItself_data();
    void componentRegistersItself();

private:
    // Runs the host with `mode`; returns its exit code, its output in *output.
    int runHost(const QString &mode, QString *output);

    QTemporaryDir m_folder;
};

void TestHostResources::initTestCase()
{
    QVERIFY(m_folder.isValid());
    qputenv("FEELEDGER_REGISTRY", m_folder.filePath(QStringLiteral("registry.ini")).toLocal8Bit());
}

void TestHostResources::init()
{
    QFile::remove(com::registry::filePath());
}

int TestHostResources::runHost(const QString &mode, QString *output)
{
    QProcess host;
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QCoreApplication::applicationDirPath() + QStringLiteral("/module_resourcehost"), {mode, ComponentPath});
    if (!host.waitForFinished(30000))
        return -1;
    *output = QString::fromLocal8Bit(host.readAll());
    return host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
}

void TestHostResources::componentRegistersItself_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("registered");

    QTest::newRow("foreign resources at the old and the obvious paths") << QStringLiteral("obvious-paths") << true;
    // Even at the component's own path a foreign type library is refused, not registered.
    QTest::newRow("foreign type library at the component's own path") << QStringLiteral("own-path") << false;
}

void TestHostResources::componentRegistersItself()
{
    QFETCH(QString, mode);
    QFETCH(bool, registered);
    QString output;
    QCOMPARE(runHost(mode, &output), registered ? 0 : 1);

    QVERIFY(!com::registry::findProgId(QStringLiteral("Other.ClsDll")));
    QVERIFY(!com::registry::findClass(ForeignClass));
    QVERIFY(!com::registry::findTypeLib(ForeignLibrary, QStringLiteral("1.0")));
    QCOMPARE(com::registry::findProgId(QStringLiteral("Feeledger.ClsDll")),
             registered ? std::optional<CLSID>(ComponentClass) : std::nullopt);
    const std::optional<com::registry::ClassEntry> entry = com::registry::findClass(ComponentClass);
    QCOMPARE(bool(entry), registered);
    if (registered) {
        QCOMPARE(entry->serverPath, QFileInfo(ComponentPath).canonicalFilePath());
        QCOMPARE(entry->typeLib, ComponentLibrary);
        QVERIFY2(output.contains(QStringLiteral("type library Feeledger\n")), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("version record Feeledger\n")), qPrintable(output));
    } else {
        QVERIFY2(output.contains(QStringLiteral("0x80040201 无法读取组件的类型库")),
                 qPrintable(output)); // SELFREG_E_CLASS
    }
}

QTEST_GUILESS_MAIN(TestHostResources)
#include "tst_hostresources.moc"
