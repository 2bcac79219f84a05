/*
 * Sets up fixed-size dialogs, places their controls and supplies their font, icon and pointer.
 * Sizes given in twips become pixels before they reach Qt, and a dialog is sized before it is
 * centred. The pointer state is kept nowhere but in the widget's own cursor, from which it is read
 * back. Focus on an access key needs a filter object, which lives as long as its button.
 */
#include "window.h"

#include "twips.h"

#include <QAbstractButton>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>

namespace forms {

void setupFixedWindow(QDialog *window, const QString &caption, int clientWidthTwips, int clientHeightTwips)
{
    window->setWindowTitle(caption);
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint);
    // The size must be fixed before centring, which works from the window's current frame size.
    window->setFixedSize(twipsSize(clientWidthTwips, clientHeightTwips));
    centreOnScreen(window);
}

void centreOnScreen(QWidget *window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->frameGeometry().size(),
                                         screen->availableGeometry())
                         .topLeft());
}

void placeTwips(QWidget *control, int left, int top, int width, int height)
{
    control->setGeometry(twipsRect(left, top, width, height));
}

QFont songTi(double pointSize)
{
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(pointSize);
    return font;
}

QIcon feeIcon()
{
    // A ledger sheet with a yuan sign, drawn rather than shipped as a file.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xF5, 0xF0, 0xE1));
    painter.setPen(QColor(0x6B, 0x4F, 0x1D));
    // The half coordinates put the one-pixel outline on pixel centres, from 4.5 to 27.5 across, so
    // antialiasing does not spread it over two pixels.
    painter.drawRoundedRect(QRectF(4.5, 2.5, 23, 27), 3, 3);
    painter.setPen(QPen(QColor(0xB0, 0x30, 0x20), 2.5));
    painter.drawLine(QPointF(11, 9), QPointF(16, 16));
    painter.drawLine(QPointF(21, 9), QPointF(16, 16));
    painter.drawLine(QPointF(16, 16), QPointF(16, 25));
    painter.drawLine(QPointF(11.5, 18), QPointF(20.5, 18));
    painter.drawLine(QPointF(11.5, 22), QPointF(20.5, 22));
    return QIcon(pixmap);
}

namespace {

class AccessKeyFocus : public QObject {
public:
    explicit AccessKeyFocus(QAbstractButton *button) : QObject(button), m_button(button) {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        // An event filter runs before the button's own handling, so the focus has moved by the
        // time the button clicks. A disabled button leaves the focus where it is.
        if (event->type() == QEvent::Shortcut && m_button->isEnabled())
            m_button->setFocus(Qt::ShortcutFocusReason);
        // Passing the event on lets the button still act on its access key.
        return false;
    }

private:
    QAbstractButton *m_button;
};

} // namespace

void focusOnAccessKey(QAbstractButton *button)
{
    // The button is the filter's parent and deletes it.
    button->installEventFilter(new AccessKeyFocus(button));
}

void setMousePointer(QWidget *widget, MousePointer pointer)
{
    if (pointer == MousePointer::Hourglass)
        widget->setCursor(Qt::WaitCursor);
    else
        widget->unsetCursor();
}

MousePointer mousePointer(const QWidget *widget)
{
    // cursor() also returns a cursor inherited from a parent; the attribute limits the answer to
    // one set on this widget, so a child of an hourglass window reports Default.
    return widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::WaitCursor
               ? MousePointer::Hourglass
               : MousePointer::Default;
}

} // namespace forms
