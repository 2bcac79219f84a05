#include "sendkeys.h"

#include "wait/wait.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQueue>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <memory>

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

// What the user typed into a box while the thread waited.
struct HeldInput {
    QPointer<QWidget> box;
    std::unique_ptr<QEvent> event;
};

bool blockedByModal(const QWidget *box)
{
    const QWidget *modal = QApplication::activeModalWidget();
    return modal && modal != box->window();
}

void deliverHeld(const HeldInput &held)
{
    if (held.box && !blockedByModal(held.box))
        QApplication::sendEvent(held.box, held.event.get());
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
// handled has finished first. Input held back during a wait stands for input still
// waiting in the window system: it comes after the queued keys.
class KeystrokeQueue : public QObject {
public:
    explicit KeystrokeQueue(QObject *application) : QObject(application) { application->installEventFilter(this); }

    void append(Qt::Key key)
    {
        if (!pending()) // no input may follow: the event loop delivers then
            deliverSoon();
        m_keys.enqueue(key);
    }

    void holdBack(QWidget *box, const QEvent &input)
    {
        m_held.push_back({box, std::unique_ptr<QEvent>(input.clone())});
    }

    // After a wait, whose event loop ran the timers of earlier calls to no effect.
    void resume()
    {
        if (pending())
            deliverSoon();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (pending() && watched->isWindowType() && isInput(event->type()))
            deliverPending();
        return QObject::eventFilter(watched, event);
    }

private:
    void deliverSoon()
    {
        QTimer::singleShot(0, this, [this] { deliverPending(); });
    }

    bool pending() const { return !m_keys.isEmpty() || !m_held.empty(); }

    // A key delivered here may queue another one, which follows it at once; the
    // delivered keys themselves pass this filter without delivering anything. A key
    // whose handler waits leaves the rest for after the wait.
    void deliverPending()
    {
        if (m_delivering)
            return;
        const QScopedValueRollback delivering(m_delivering, true);
        while (!wait::active()) {
            if (!m_keys.isEmpty()) {
                deliver(m_keys.dequeue());
            } else if (!m_held.empty()) {
                const HeldInput held = std::move(m_held.front());
                m_held.pop_front();
                deliverHeld(held);
            } else {
                break;
            }
        }
    }

    QQueue<Qt::Key> m_keys;
    std::deque<HeldInput> m_held;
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

void holdBackInput(QWidget *box, const QEvent &input)
{
    keystrokeQueue().holdBack(box, input);
}

void deliverAfterWait()
{
    keystrokeQueue().resume();
}

void setKeystrokeObserver(KeystrokeObserver newObserver)
{
    observer = std::move(newObserver);
}

} // namespace forms
