#pragma once

#include <QRect>

class QWidget;

// Window layouts are designed in twips (1/1440 inch); they become pixels at the dots per inch of
// the screen that shows the widget (the primary screen before it is shown).
namespace Twips {
int ToPixelsX(int twips, const QWidget* widget = nullptr);
int ToPixelsY(int twips, const QWidget* widget = nullptr);
int FromPixelsX(int pixels, const QWidget* widget = nullptr);
int FromPixelsY(int pixels, const QWidget* widget = nullptr);
// left, top, width, height in twips.
QRect ToPixels(int left, int top, int width, int height, const QWidget* widget = nullptr);
} // namespace Twips
