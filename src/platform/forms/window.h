#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

class QAbstractButton;
class QDialog;
class QWidget;

namespace forms {

enum class MousePointer { Default = 0, Hourglass = 11 };

// A fixed-border modal window: not resizable, no minimise or maximise button,
// a title-bar close button, the given client size in twips, centred on the
// screen for its first showing.
void setupFixedWindow(QDialog *window, const QString &caption, int clientWidthTwips, int clientHeightTwips);
// Moves a window so that it shows at the centre of the screen, its frame included
// once the window has been shown and its frame is known; a window shown again
// calls it before each showing.
void centreOnScreen(QWidget *window);
// Places a child at a twips rectangle of its container.
void placeTwips(QWidget *control, int left, int top, int width, int height);
// "宋体" at a point size; fontconfig substitutes a CJK face on Linux.
QFont songTi(double pointSize);
// The window icon both windows share.
QIcon feeIcon();

// A button pressed by its access key (Alt and the underlined letter) takes the
// focus first, as a click on it does: the control left gets its lost-focus event
// before the button's click, and a handler that gives that control the focus back
// raises its got-focus event again.
void focusOnAccessKey(QAbstractButton *button);

void setMousePointer(QWidget *widget, MousePointer pointer);
MousePointer mousePointer(const QWidget *widget);

} // namespace forms
