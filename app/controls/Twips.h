#pragma once
// Twips, the unit in which windows and controls of the program give positions and sizes:
// 1440 twips to the logical inch, so 15 twips per pixel at 96 dpi. Twips to pixels divides
// and rounds to the nearest pixel, halves to the even neighbour (100 twips -> 7 px, which
// reads back as 105); pixels to twips multiplies.
//
// The helpers taking a QWidget read and write its placement in its parent in twips, as
// a host reads and writes the Left, Top, Width and Height of a control it holds.
#include <QRect>

class QWidget;

namespace Twips {

// Twips per pixel of the screen: 1440 / logical dpi of the primary screen (15 when there is
// no screen).
int perPixelX();
int perPixelY();

int toPixelsX(double twips);
int toPixelsY(double twips);
int toTwipsX(int pixels);
int toTwipsY(int pixels);

int left(const QWidget* w);
int top(const QWidget* w);
int width(const QWidget* w);
int height(const QWidget* w);
void setLeft(QWidget* w, int twips);
void setTop(QWidget* w, int twips);
void setWidth(QWidget* w, int twips);
void setHeight(QWidget* w, int twips);
void setGeometry(QWidget* w, int leftTwips, int topTwips, int widthTwips, int heightTwips);

// A rectangle given in twips, in pixels (each edge converted on its own).
QRect toPixels(int leftTwips, int topTwips, int widthTwips, int heightTwips);

// The widget's outer rectangle in screen pixels: a window's frame (borders and caption
// included), a child widget's whole rectangle.
QRect outerScreenRect(const QWidget* w);

} // namespace Twips
