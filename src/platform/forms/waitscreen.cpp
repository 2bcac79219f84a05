#include "waitscreen.h"

#include "sendkeys.h"
#include "textbox.h"
#include "wait/wait.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QToolTip>

namespace forms {

namespace {

// Margin of the indicator from the window's edges, in pixels.
constexpr int IndicatorMargin = 6;

// Input that would act on a window: clicks, wheel turns, drags, touches.
bool isPointerInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

QLabel *makeIndicator(QWidget *window)
{
    auto *indicator = new QLabel(window);
    indicator->setObjectName(waitIndicatorName());
    indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    indicator->setFrameStyle(QFrame::Box | QFrame::Plain);
    indicator->setAlignment(Qt::AlignCenter);
    indicator->setWordWrap(true);
    indicator->setMargin(IndicatorMargin);
    indicator->setPalette(QToolTip::palette());
    indicator->setAutoFillBackground(true);
    return indicator;
}

// Across the bottom of its window, above every other child.
void placeAtBottom(QLabel *indicator)
{
    const QRect window = indicator->parentWidget()->rect();
    const int width = window.width() - 2 * IndicatorMargin;
    const int height = indicator->heightForWidth(width);
    indicator->setGeometry(IndicatorMargin, window.bottom() - IndicatorMargin - height + 1, width, height);
    indicator->raise();
    indicator->show();
}

class WaitScreen final : public QObject, public wait::Screen {
public:
    explicit WaitScreen(std::function<void()> stop) : m_stop(std::move(stop)), m_box(QApplication::focusWidget())
    {
        qApp->installEventFilter(this);
    }

    ~WaitScreen() override
    {
        qApp->removeEventFilter(this);
        if (m_busy)
            QGuiApplication::restoreOverrideCursor();
        delete m_indicator;
        deliverAfterWait();
    }

    WaitScreen(const WaitScreen &) = delete;
    WaitScreen &operator=(const WaitScreen &) = delete;

    void showBusy() override
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_busy = true;
    }

    void showReason(const QString &reason) override
    {
        if (!m_indicator) {
            QWidget *window = shownIn();
            if (!window)
                return;
            m_indicator = makeIndicator(window);
        }
        m_indicator->setText(reason + QLatin1Char('\n') + QStringLiteral("按 Esc 键停止等待"));
        placeAtBottom(m_indicator);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Taken as the focus widget's own key, so that no shortcut (an access
            // key's button) acts on it; the key itself comes next.
            event->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return takeKey(watched, static_cast<QKeyEvent *>(event));
        case QEvent::InputMethod:
            if (watched == m_box)
                holdBackInput(m_box, *event);
            return true;
        case QEvent::Close:
            // The title bar's close reaches the window first and is swallowed; Qt sends a
            // top-level widget's close() the same way, so it is refused too. A child's goes on.
            if (!watched->isWindowType())
                return false;
            event->ignore();
            return true;
        default:
            return isPointerInput(event->type());
        }
    }

private:
    // The window hands a key on to its focus widget, where it is taken.
    bool takeKey(QObject *watched, QKeyEvent *key)
    {
        if (!watched->isWidgetType())
            return false;
        key->accept();
        if (key->key() == Qt::Key_Escape) {
            if (key->type() == QEvent::KeyPress)
                m_stop();
        } else if (watched == m_box && !isAccessKeyChord(key)) {
            holdBackInput(m_box, *key);
        }
        return true;
    }

    QWidget *shownIn() const
    {
        if (QWidget *active = QApplication::activeWindow())
            return active;
        return m_box ? m_box->window() : QApplication::activeModalWidget();
    }

    std::function<void()> m_stop;
    QPointer<QWidget> m_box;
    QPointer<QLabel> m_indicator;
    bool m_busy = false;
};

std::unique_ptr<wait::Screen> makeScreen(std::function<void()> stop)
{
    const QCoreApplication *application = QCoreApplication::instance();
    if (!qobject_cast<const QApplication *>(application) || QThread::currentThread() != application->thread())
        return nullptr;
    return std::make_unique<WaitScreen>(std::move(stop));
}

void registerWaitScreen()
{
    if (qobject_cast<const QApplication *>(QCoreApplication::instance()))
        wait::setScreenMaker(&makeScreen);
}

Q_COREAPP_STARTUP_FUNCTION(registerWaitScreen)

} // namespace

QString waitIndicatorName()
{
    return QStringLiteral("waitIndicator");
}

} // namespace forms
