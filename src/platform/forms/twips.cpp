/*
 * Converts between twips and pixels, each axis by its own logical DPI, read from the primary
 * screen on each call, or 96 when there is no screen.
 */
#include "twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace forms {
namespace {

constexpr double TwipsPerInch = 1440.0;

double dpiX()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}

double dpiY()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

} // namespace

int twipsToPixelsX(double twips)
{
    // Rounds to the nearest pixel: at 96 DPI a pixel is 15 twips, so 100 twips make 6.67 and
    // become 7.
    return static_cast<int>(std::lround(twips * dpiX() / TwipsPerInch));
}
int twipsToPixelsY(double twips)
{
    return static_cast<int>(std::lround(twips * dpiY() / TwipsPerInch));
}
double pixelsToTwipsX(double pixels)
{
    return pixels * TwipsPerInch / dpiX();
}
double pixelsToTwipsY(double pixels)
{
    return pixels * TwipsPerInch / dpiY();
}

QRect twipsRect(int left, int top, int width, int height)
{
    // Edges and sizes are rounded separately: at 96 DPI, left 7 and width 7 both become 0, though
    // 14 twips become 1.
    return QRect(twipsToPixelsX(left), twipsToPixelsY(top), twipsToPixelsX(width), twipsToPixelsY(height));
}

QSize twipsSize(int width, int height)
{
    return QSize(twipsToPixelsX(width), twipsToPixelsY(height));
}

} // namespace forms
