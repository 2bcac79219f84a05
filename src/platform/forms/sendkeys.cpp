#include "sendkeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQueue>
#include <QScopedValueRollback>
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

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::ShortcutOverride: // comes before the key press it belongs to
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

// The keystrokes queued and not yet delivered. Qt hands the window system's input
// over in batches, so a zero timer alone would run behind keys typed after the one
// being handled; watching every event of the application, the queue delivers its
// keys before the next input event reaches a window. The window passes it on to
// its widgets (and they to their parents) only after that, so the key being
// handled has finished first.
class KeystrokeQueue : public QObject {
public:
    explicit KeystrokeQueue(QObject *application) : QObject(application) { application->installEventFilter(this); }

    void append(Qt::Key key)
    {
        if (m_keys.isEmpty()) // no input may follow: the event loop delivers then
            QTimer::singleShot(0, this, [this] { deliverPending(); });
        m_keys.enqueue(key);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_keys.isEmpty() && watched->isWindowType() && isInput(event->type()))
            deliverPending();
        return QObject::eventFilter(watched, event);
    }

private:
    // A key delivered here may queue another one, which follows it at once; the
    // delivered keys themselves pass this filter without delivering anything.
    void deliverPending()
    {
        if (m_delivering)
            return;
        const QScopedValueRollback delivering(m_delivering, true);
        while (!m_keys.isEmpty())
            deliver(m_keys.dequeue());
    }

    QQueue<Qt::Key> m_keys;
    bool m_delivering = false;
};

KeystrokeQueue &keystrokeQueue()
{
    // One per application object of this thread: it goes with the application.
    thread_local QPointer<KeystrokeQueue> queue;
    if (!queue)
        queue = new KeystrokeQueue(qApp);
    return *queue;
}

} // namespace

void SendKeys(Qt::Key key)
{
    if (observer)
        observer(key);
    keystrokeQueue().append(key);
}

void setKeystrokeObserver(KeystrokeObserver newObserver)
{
    observer = std::move(newObserver);
}

} // namespace forms
