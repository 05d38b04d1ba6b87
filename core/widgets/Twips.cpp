/*
 * Converts between twips and pixels by the logical DPI of a widget's screen, each axis by its own.
 * At 96 DPI a pixel is 15 twips, so 1000 twips give 67 pixels, and these give back 1005.
 */
#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace {
constexpr double kTwipsPerInch = 1440.0;

QScreen* ScreenOf(const QWidget* widget) {
    if (widget != nullptr && widget->screen() != nullptr) {
        return widget->screen();
    }
    return QGuiApplication::primaryScreen();
}

double DpiX(const QWidget* widget) {
    const QScreen* screen = ScreenOf(widget);
    // The fallback of 96 also keeps FromPixelsX from dividing by zero.
    return screen != nullptr && screen->logicalDotsPerInchX() > 0 ? screen->logicalDotsPerInchX() : 96.0;
}

double DpiY(const QWidget* widget) {
    const QScreen* screen = ScreenOf(widget);
    return screen != nullptr && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
}
} // namespace

namespace Twips {

int ToPixelsX(int twips, const QWidget* widget) {
    return static_cast<int>(std::lround(twips * DpiX(widget) / kTwipsPerInch));
}
int ToPixelsY(int twips, const QWidget* widget) {
    return static_cast<int>(std::lround(twips * DpiY(widget) / kTwipsPerInch));
}
int FromPixelsX(int pixels, const QWidget* widget) {
    return static_cast<int>(std::lround(pixels * kTwipsPerInch / DpiX(widget)));
}
int FromPixelsY(int pixels, const QWidget* widget) {
    return static_cast<int>(std::lround(pixels * kTwipsPerInch / DpiY(widget)));
}
// Position and size are rounded separately: at 96 DPI a left of 8 and a width of 8 give 1 each,
// though 16 twips alone make 1 pixel.
QRect ToPixels(int left, int top, int width, int height, const QWidget* widget) {
    return {ToPixelsX(left, widget), ToPixelsY(top, widget), ToPixelsX(width, widget),
            ToPixelsY(height, widget)};
}

} // namespace Twips
