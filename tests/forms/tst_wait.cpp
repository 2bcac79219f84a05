// The GUI thread's waits: the window paints and its timers run, Esc stops the wait,
// what is typed into the focused box comes afterwards in order, and nothing else the
// user does during the wait reaches a window.

#include "forms/sendkeys.h"
#include "forms/waitscreen.h"
#include "wait/wait.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using wait::Outcome;

Q_DECLARE_METATYPE(wait::Outcome)

namespace {

// Two connected sockets: a wait reads the one, the test writes the other.
class Pipe {
public:
    Pipe() { QVERIFY(socketpair(AF_UNIX, SOCK_STREAM, 0, m_ends) == 0); }
    ~Pipe()
    {
        close(m_ends[0]);
        close(m_ends[1]);
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    int readEnd() const { return m_ends[0]; }
    void write() const { QVERIFY(::write(m_ends[1], "x", 1) == 1); }

private:
    int m_ends[2] = {-1, -1};
};

// A window with a box that has the focus, another box, a button and a count of paints.
class Window : public QWidget {
public:
    Window()
    {
        auto *layout = new QVBoxLayout(this);
        box->setObjectName(QStringLiteral("box"));
        layout->addWidget(box);
        layout->addWidget(other);
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
        resize(300, 200);
        show();
        activateWindow();
        box->setFocus();
    }

    QLineEdit *box = new QLineEdit(this);
    QLineEdit *other = new QLineEdit(this);
    QPushButton *button = new QPushButton(QStringLiteral("&Button"), this);
    int clicks = 0;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        QWidget::paintEvent(event);
    }
};

Outcome waitOnSocket(const Pipe &pipe, std::chrono::milliseconds limit, const QString &reason = {})
{
    return wait::forSocket(pipe.readEnd(), wait::Direction::Read, wait::Clock::now() + limit, reason);
}

QLabel *indicator(const QWidget &window)
{
    return window.findChild<QLabel *>(forms::waitIndicatorName());
}

void commitText(QWidget *box, const QString &text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(box, &commit);
}

} // namespace

class TestWait : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void windowPaintsAndTimersRun();
    void endsWith_data();
    void endsWith();
    void typedInputComesAfterwardsInOrder_data();
    void typedInputComesAfterwardsInOrder();
    void heldInputForABlockedWindowIsDropped();
    void otherInputIsSwallowed_data();
    void otherInputIsSwallowed();
    void closeByCodeGoesOn();
    void showsItselfAndGoes_data();
    void showsItselfAndGoes();
    void waitsDoNotNest();
    void pollsWithoutEventLoop_data();
    void pollsWithoutEventLoop();

private:
    // Runs `action` `afterMs` into the wait that follows, unless the test ended first.
    void during(int afterMs, const std::function<void()> &action)
    {
        QTimer::singleShot(afterMs, m_window.get(), action);
    }

    std::unique_ptr<Window> m_window;
};

void TestWait::init()
{
    m_window = std::make_unique<Window>();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QCOMPARE(QApplication::focusWidget(), m_window->box);
}

void TestWait::cleanup()
{
    m_window.reset();
    wait::setShowTimes({});
}

void TestWait::windowPaintsAndTimersRun()
{
    const Pipe pipe;
    int ticks = 0;
    QTimer ticking;
    connect(&ticking, &QTimer::timeout, &ticking, [&] {
        ++ticks;
        m_window->update();
    });
    ticking.start(20);
    QTest::qWait(50);
    const int paintsBefore = m_window->paints;
    ticks = 0;
    QCOMPARE(waitOnSocket(pipe, 300ms), Outcome::TimedOut);
    QVERIFY2(ticks >= 5, qPrintable(QStringLiteral("%1 ticks").arg(ticks)));
    QVERIFY2(m_window->paints - paintsBefore >= 3,
             qPrintable(QStringLiteral("%1 paints").arg(m_window->paints - paintsBefore)));
}

void TestWait::endsWith_data()
{
    QTest::addColumn<bool>("onWork");
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("socket: written") << false << QStringLiteral("ready") << 5000 << Outcome::Ready;
    QTest::newRow("socket: Esc") << false << QStringLiteral("esc") << 5000 << Outcome::Stopped;
    QTest::newRow("socket: deadline") << false << QString() << 200 << Outcome::TimedOut;
    QTest::newRow("work: finished") << true << QStringLiteral("ready") << 5000 << Outcome::Ready;
    QTest::newRow("work: Esc") << true << QStringLiteral("esc") << 5000 << Outcome::Stopped;
    QTest::newRow("work: deadline") << true << QString() << 200 << Outcome::TimedOut;
}

// Each ends the wait at once: the socket written or the work done, Esc, the deadline.
void TestWait::endsWith()
{
    QFETCH(bool, onWork);
    QFETCH(QString, event);
    QFETCH(int, limitMs);
    QFETCH(Outcome, outcome);
    const Pipe pipe;
    bool done = false;
    during(100, [&] {
        if (event == QLatin1String("ready"))
            onWork ? void(done = true) : pipe.write();
        else if (event == QLatin1String("esc"))
            QTest::keyClick(m_window->box, Qt::Key_Escape);
    });
    QElapsedTimer waited;
    waited.start();
    const std::chrono::milliseconds limit(limitMs);
    const Outcome ended = onWork ? wait::forWork([&] { return done; }, wait::Clock::now() + limit, QString())
                                 : waitOnSocket(pipe, limit);
    QCOMPARE(ended, outcome);
    const qint64 expectedMs = event.isEmpty() ? limitMs : 100;
    QVERIFY2(waited.elapsed() >= expectedMs - 5 && waited.elapsed() < expectedMs + 1000,
             qPrintable(QStringLiteral("ended after %1 ms").arg(waited.elapsed())));
}

void TestWait::typedInputComesAfterwardsInOrder_data()
{
    QTest::addColumn<bool>("inputMethod");
    QTest::newRow("keys") << false;
    QTest::newRow("input method text") << true;
}

// The box holds "xy" with the caret at its end and a Left queued by SendKeys when the
// wait starts; "ab" typed during the wait comes after the Left, as if the wait had
// not been there, and not before the wait ends.
void TestWait::typedInputComesAfterwardsInOrder()
{
    QFETCH(bool, inputMethod);
    QLineEdit *box = m_window->box;
    box->setText(QStringLiteral("xy"));
    forms::SendKeys(Qt::Key_Left);
    const Pipe pipe;
    QString textInWait;
    during(50, [&] {
        if (inputMethod) {
            commitText(box, QStringLiteral("a"));
            commitText(box, QStringLiteral("b"));
        } else {
            QTest::keyClicks(box, QStringLiteral("ab"));
        }
        QTest::keyClicks(m_window->other, QStringLiteral("q")); // not the focused box: swallowed
    });
    during(150, [&] {
        textInWait = box->text();
        pipe.write();
    });
    QCOMPARE(waitOnSocket(pipe, 5000ms), Outcome::Ready);
    QCOMPARE(textInWait, QStringLiteral("xy"));
    QTRY_COMPARE(box->text(), QStringLiteral("xaby"));
    QCOMPARE(box->cursorPosition(), 3);
    QCOMPARE(m_window->other->text(), QString());
}

// A modal window that the waiting handler opens next blocks the box: what was typed
// into it is dropped, as input for a blocked window is, and reaches neither window.
void TestWait::heldInputForABlockedWindowIsDropped()
{
    const Pipe pipe;
    during(50, [&] { QTest::keyClicks(m_window->box, QStringLiteral("ab")); });
    during(100, [&] { pipe.write(); });
    QCOMPARE(waitOnSocket(pipe, 5000ms), Outcome::Ready);
    QDialog prompt(m_window.get());
    auto *answer = new QLineEdit(&prompt);
    answer->setFocus();
    QString textInPrompt;
    QTimer::singleShot(50, &prompt, [&] {
        textInPrompt = answer->text();
        prompt.reject();
    });
    prompt.exec();
    QTest::qWait(50);
    QCOMPARE(textInPrompt, QString());
    QCOMPARE(m_window->box->text(), QString());
}

void TestWait::otherInputIsSwallowed_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("click on the button") << QStringLiteral("click");
    QTest::newRow("the button's access key") << QStringLiteral("access key");
    QTest::newRow("the title bar's close") << QStringLiteral("close");
}

// Nothing the user did during the wait acts, during it or afterwards.
void TestWait::otherInputIsSwallowed()
{
    QFETCH(QString, input);
    const Pipe pipe;
    QWindow *window = m_window->windowHandle();
    during(50, [&] {
        if (input == QLatin1String("click")) {
            const QPoint centre = m_window->button->geometry().center();
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
        } else if (input == QLatin1String("access key")) {
            QTest::keyClick(m_window->box, Qt::Key_B, Qt::AltModifier);
        } else {
            QCloseEvent close;
            QApplication::sendEvent(window, &close);
        }
    });
    during(150, [&] { pipe.write(); });
    QCOMPARE(waitOnSocket(pipe, 5000ms), Outcome::Ready);
    QTest::qWait(100);
    QCOMPARE(m_window->clicks, 0);
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->box->text(), QString());
    QCOMPARE(QApplication::focusWidget(), m_window->box);
}

// Only the title bar's close is swallowed: a box the program closes during the wait goes.
void TestWait::closeByCodeGoesOn()
{
    const Pipe pipe;
    during(50, [&] { m_window->other->close(); });
    during(100, [&] { pipe.write(); });
    QCOMPARE(waitOnSocket(pipe, 5000ms), Outcome::Ready);
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->other->isVisible());
}

void TestWait::showsItselfAndGoes_data()
{
    QTest::addColumn<bool>("onWork");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("shownLater");
    QTest::newRow("socket, no reason given") << false << QString() << QStringLiteral("正在等待数据库服务器应答");
    QTest::newRow("socket, a reason") << false << QStringLiteral("正在读取费用列表")
                                      << QStringLiteral("正在读取费用列表");
    QTest::newRow("work with progress") << true << QStringLiteral("已读 1 行") << QStringLiteral("已读 2 行");
}

// Shortened times: the wait cursor from 100 ms, the reason from 200 ms, updated at
// once by the work's progress; both gone after the wait.
void TestWait::showsItselfAndGoes()
{
    QFETCH(bool, onWork);
    QFETCH(QString, reason);
    QFETCH(QString, shownLater);
    wait::setShowTimes({100ms, 200ms});
    QString progress = reason;
    const QCursor *cursorEarly = nullptr;
    bool indicatorEarly = true;
    Qt::CursorShape cursorLater = Qt::ArrowCursor;
    QString textLater;
    bool indicatorShown = false;
    during(50, [&] {
        cursorEarly = QGuiApplication::overrideCursor();
        indicatorEarly = indicator(*m_window);
    });
    during(150, [&] {
        if (const QCursor *cursor = QGuiApplication::overrideCursor())
            cursorLater = cursor->shape();
        indicatorEarly = indicatorEarly || indicator(*m_window);
    });
    during(250, [&] { progress = shownLater; }); // the reason shows by now
    during(350, [&] {
        if (const QLabel *label = indicator(*m_window)) {
            textLater = label->text();
            indicatorShown = label->isVisible() && m_window->rect().contains(label->geometry());
        }
    });
    const Pipe pipe;
    if (onWork)
        QCOMPARE(wait::forWork([] { return false; }, wait::Clock::now() + 500ms, QString(), [&] { return progress; }),
                 Outcome::TimedOut);
    else
        QCOMPARE(waitOnSocket(pipe, 500ms, reason), Outcome::TimedOut);
    QCOMPARE(cursorEarly, nullptr);
    QVERIFY(!indicatorEarly);
    QCOMPARE(cursorLater, Qt::WaitCursor);
    QVERIFY(indicatorShown);
    QCOMPARE(textLater, shownLater + QStringLiteral("\n按 Esc 键停止等待"));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(indicator(*m_window), nullptr);
}

// A wait started inside another (from a timer) is told by active(), before and after
// it, and runs no events: the outer wait's timers come only after it.
void TestWait::waitsDoNotNest()
{
    QVERIFY(!wait::active());
    const Pipe outer;
    const Pipe inner;
    bool activeInOuter = false;
    bool timerRanInInner = false;
    bool activeAfterInner = false;
    Outcome innerOutcome = Outcome::Ready;
    bool timerFired = false;
    during(20, [&] {
        activeInOuter = wait::active();
        during(10, [&] { timerFired = true; });
        innerOutcome = waitOnSocket(inner, 150ms);
        timerRanInInner = timerFired;
        activeAfterInner = wait::active();
        outer.write();
    });
    QCOMPARE(waitOnSocket(outer, 5000ms), Outcome::Ready);
    QVERIFY(activeInOuter);
    QCOMPARE(innerOutcome, Outcome::TimedOut);
    QVERIFY(!timerRanInInner);
    QVERIFY(activeAfterInner); // the outer wait still runs
    QVERIFY(!wait::active());
}

void TestWait::pollsWithoutEventLoop_data()
{
    QTest::addColumn<bool>("written");
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("written") << true << Outcome::Ready;
    QTest::newRow("deadline") << false << Outcome::TimedOut;
}

// A thread without an event dispatcher waits in poll(): written, or at the deadline.
void TestWait::pollsWithoutEventLoop()
{
    QFETCH(bool, written);
    QFETCH(Outcome, outcome);
    const Pipe pipe;
    bool hadDispatcher = true;
    bool activeInside = false;
    Outcome ended = Outcome::Stopped;
    qint64 elapsedMs = 0;
    std::thread waiting([&] {
        hadDispatcher = QAbstractEventDispatcher::instance() != nullptr;
        QElapsedTimer waited;
        waited.start();
        ended = wait::forWork(
            [&] {
                activeInside = wait::active();
                return false;
            },
            wait::Clock::now() + 20ms, QString());
        ended = waitOnSocket(pipe, 300ms);
        elapsedMs = waited.elapsed();
    });
    if (written) {
        QTest::qWait(100);
        pipe.write();
    }
    waiting.join();
    QVERIFY(!hadDispatcher);
    QVERIFY(activeInside);
    QCOMPARE(ended, outcome);
    const qint64 expectedMs = written ? 100 : 320;
    QVERIFY2(elapsedMs >= expectedMs - 10 && elapsedMs < expectedMs + 200,
             qPrintable(QStringLiteral("%1 ms").arg(elapsedMs)));
}

QTEST_MAIN(TestWait)
#include "tst_wait.moc"
