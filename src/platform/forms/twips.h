#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace forms {

// Window and control geometry is given in twips, 1440 to the inch, converted
// with the screen's logical DPI.
int twipsToPixelsX(double twips);
int twipsToPixelsY(double twips);
double pixelsToTwipsX(double pixels);
double pixelsToTwipsY(double pixels);
QRect twipsRect(int left, int top, int width, int height);
QSize twipsSize(int width, int height);

} // namespace forms
