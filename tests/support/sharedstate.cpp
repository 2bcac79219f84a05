#include "sharedstate.h"

#include "data/mainconn.h"
#include "forms/msgbox.h"
#include "forms/sendkeys.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QtTest>

namespace {

// Far longer than a test takes to answer the box it waits for, also on a loaded machine.
constexpr qint64 UnansweredBoxMs = 10000;
constexpr int BoxWatchIntervalMs = 200;
const char *const FirstSeenProperty = "sharedStateFirstSeenMs";

QList<QWidget *> visibleModalWindows()
{
    QList<QWidget *> windows;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return windows;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isModal())
            windows.append(window);
    }
    return windows;
}

// Fails the running test with `reason` and the window's text, then closes the
// window without asking (a dialog's own close may ask first).
void failAndClose(QWidget *window, const char *reason)
{
    const auto *box = qobject_cast<QMessageBox *>(window);
    const QString shown = box ? box->text() : window->windowTitle();
    QTest::qFail(qPrintable(QStringLiteral("%1: “%2”").arg(QString::fromLatin1(reason), shown)), __FILE__, __LINE__);
    if (auto *dialog = qobject_cast<QDialog *>(window))
        dialog->done(QDialog::Rejected);
    else
        window->close();
}

} // namespace

SharedStateFixture::SharedStateFixture()
{
    m_clock.start();
    // The timer runs in every event loop, a box's own included.
    connect(&m_boxWatch, &QTimer::timeout, this, &SharedStateFixture::closeUnansweredBoxes);
    m_boxWatch.start(BoxWatchIntervalMs);
}

void SharedStateFixture::closeUnansweredBoxes()
{
    for (QWidget *window : visibleModalWindows()) {
        auto *box = qobject_cast<QMessageBox *>(window);
        if (!box)
            continue;
        const QVariant firstSeen = box->property(FirstSeenProperty);
        if (!firstSeen.isValid())
            box->setProperty(FirstSeenProperty, m_clock.elapsed());
        else if (m_clock.elapsed() - firstSeen.toLongLong() > UnansweredBoxMs)
            failAndClose(box, "a message box nobody answered");
    }
}

void SharedStateFixture::cleanup()
{
    for (QWidget *window : visibleModalWindows())
        failAndClose(window, "a modal window left open");
    forms::setMsgResponder(nullptr);
    forms::setKeystrokeObserver(nullptr);
    MdlTariff::SetMainConn(nullptr);
    m_connection.reset();
}
