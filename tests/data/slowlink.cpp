// The list and the editor over a slow link: run by tests/support/slow-link in the
// client's network namespace, with a server behind a delayed link. Every action's
// statements are counted in the server's log (log_statement = all) and its seconds
// measured; the figures are printed for the testing guide. Searching costs no
// statement and typing a name of ten hanzi at most one. A save during which the link
// is cut keeps the window painting, tells the truth, and the next save works once the
// link heals.

#include "../editwin/editorwindows.h"
#include "savenotices.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>

using namespace editorwindows;

namespace {

const QString LongName = QStringLiteral("门诊挂号检查血常规费");

// The statements the server logs (its log named by FEELEDGER_SLOW_LINK_LOG).
class StatementLog {
public:
    StatementLog() : m_file(qEnvironmentVariable("FEELEDGER_SLOW_LINK_LOG")) { m_offset = m_file.size(); }

    int countSinceLastCall()
    {
        if (!m_file.open(QIODevice::ReadOnly))
            return -1;
        m_file.seek(m_offset);
        const QString text = QString::fromUtf8(m_file.readAll());
        m_offset = m_file.pos();
        m_file.close();
        static const QRegularExpression statement(QStringLiteral("LOG:  (statement|execute [^:]*): "));
        return int(text.count(statement));
    }

private:
    QFile m_file;
    qint64 m_offset = 0;
};

// One action's cost, as the testing guide gives it.
struct Cost {
    int statements;
    double seconds;
};

// Runs `action`; its statements and seconds.
Cost measure(StatementLog &log, const std::function<void()> &action)
{
    log.countSinceLastCall();
    QElapsedTimer clock;
    clock.start();
    action();
    const double seconds = clock.elapsed() / 1000.0;
    return {log.countSinceLastCall(), seconds};
}

void report(const char *action, const Cost &cost)
{
    std::printf("slow-link: round trip %s ms: %-22s %3d statements %7.2f s\n",
                qPrintable(qEnvironmentVariable("FEELEDGER_LINK_RTT_MS", QStringLiteral("?"))), action, cost.statements,
                cost.seconds);
    std::fflush(stdout);
}

void typeOver(const char *name, const QString &text)
{
    box(name)->setFocus(); // selects the whole text
    typing::typeText(box(name), text);
}

// Types everything but the name of a new item.
void fillAllButName()
{
    typeOver("txtUnit", QStringLiteral("次"));
    typeOver("txtPrice", QStringLiteral("2"));
    typeOver("TxtBZPrice", QStringLiteral("3"));
}

// Runs tests/support/slow-link `command` on this run's link.
bool link(const QString &command)
{
    const QStringList control = qEnvironmentVariable("FEELEDGER_SLOW_LINK").split(u' ');
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("bash"), {control.value(0), command, control.value(1)});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Counted on a connection of the test's own, since the component's may be the one cut.
int itemsNamed(const QString &name)
{
    ComPtr<ado::Connection> connection = testdb::sameDatabase(testdb::Backend::Postgres);
    return testdb::scalar(connection.get(), QStringLiteral("select count(*) from ZK_FYXX where FYMC = ?"), {name})
        .toInt();
}

// The longest the event loop went without running a timer, while it lives.
class PaintWatch {
public:
    PaintWatch()
    {
        m_sinceTick.start();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer,
                         [this] { m_longestGapMs = std::max(m_longestGapMs, m_sinceTick.restart()); });
        m_timer.start(20);
    }
    qint64 longestGapMs() const { return std::max(m_longestGapMs, m_sinceTick.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longestGapMs = 0;
};

} // namespace

class TestSlowLink : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void measureActions();
    void cutDuringASave();

private:
    ComPtr<ado::Connection> m_connection;
};

void TestSlowLink::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("FEELEDGER_SLOW_LINK"))
        QSKIP("runs behind a delayed link: start it with tests/support/slow-link test STATE PROGRAM");
    m_connection = editorwindow::openDatabase(testdb::Backend::Postgres, standardFees());
    const std::pair<const char16_t *, const char *> readings[] = {{u"门", "men"}, {u"诊", "zhen"}};
    for (const auto &[hz, py] : readings)
        testdb::insertCharacter(m_connection.get(), QString::fromUtf16(hz), QString::fromLatin1(py));
}

// Opening the list, searching, typing a long name, saving: what each costs.
void TestSlowLink::measureActions()
{
    StatementLog log;
    QElapsedTimer opening;
    Cost open{};
    Cost search{};
    Cost typing{};
    Cost save{};
    Prompts prompts;
    log.countSinceLastCall();
    opening.start();
    withEditor(
        QString(),
        [&] {
            typing = measure(log, [&] { typeOver("txtName", LongName); });
            fillAllButName();
            save = measure(log, [&] { QTest::mouseClick(button("cmdOK"), Qt::LeftButton); });
            QCOMPARE(prompts.texts(), QStringList{ConfirmText});
        },
        [&] {
            open = {log.countSinceLastCall(), opening.elapsed() / 1000.0};
            search = measure(log, [&] {
                auto *searchBox = frmTariff::instance().findChild<forms::TextBox *>(QStringLiteral("txtPinyin"));
                searchBox->setFocus();
                typing::typeText(searchBox, QStringLiteral("gh"));
            });
        });
    report("open the list", open);
    report("search (2 keys)", search);
    report("type a 10-hanzi name", typing);
    report("save a new item", save);
    QCOMPARE(itemsNamed(LongName), 1);
    QCOMPARE(search.statements, 0);
    QVERIFY2(typing.statements <= 1, qPrintable(QString::number(typing.statements)));
}

// The link is cut while a save runs and heals after its message.
void TestSlowLink::cutDuringASave()
{
    const QString name = QStringLiteral("挂号费");
    Prompts prompts;
    withAddEditor([&] {
        typeOver("txtName", name);
        fillAllButName();
        QVERIFY(link(QStringLiteral("cut")));
        const auto heal = qScopeGuard([] { link(QStringLiteral("heal")); });
        qint64 longestGapMs = 0;
        StatementLog log;
        const Cost cut = measure(log, [&] {
            PaintWatch watch;
            QTest::mouseClick(button("cmdOK"), Qt::LeftButton);
            longestGapMs = watch.longestGapMs();
        });
        report("save, link cut", cut);
        QVERIFY(link(QStringLiteral("heal")));
        QStringList messages = prompts.texts();
        messages.removeAll(ConfirmText);
        QVERIFY2(messages.size() == 1, qPrintable(messages.join(u'|')));
        const QString message = messages.first();
        const bool saved = box("txtName")->text().isEmpty();
        QVERIFY2(!saved, "a save over a cut link was reported as done");
        QVERIFY2(savenotices::toldNotSaved(message) || savenotices::toldOutcomeUnknown(message), qPrintable(message));
        if (savenotices::toldNotSaved(message))
            QCOMPARE(itemsNamed(name), 0);

        // Once the link heals a save works (or the unknown write turns out stored). The
        // connection tries the server again only some seconds after its last failed
        // try: until then a save is told, truly, that nothing was written.
        QVERIFY(savenotices::saveUntilStored(
            prompts, ConfirmText, [&] { return itemsNamed(name); }, 15000));
        QCOMPARE(itemsNamed(name), 1);
        QVERIFY2(longestGapMs < 1000,
                 qPrintable(QStringLiteral("the window stopped painting for %1 ms").arg(longestGapMs)));
    });
}

QTEST_MAIN(TestSlowLink)
#include "slowlink.moc"
