#include "sendkeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

namespace forms {
namespace {

thread_local KeystrokeObserver observer;

void deliver(Qt::Key key)
{
    QWidget *target = QApplication::focusWidget();
    if (!target)
        return;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // The press may have moved the focus (Tab does); the release goes where the press went.
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

} // namespace

void SendKeys(Qt::Key key)
{
    if (observer)
        observer(key);
    QTimer::singleShot(0, qApp, [key] { deliver(key); });
}

void setKeystrokeObserver(KeystrokeObserver newObserver)
{
    observer = std::move(newObserver);
}

} // namespace forms
