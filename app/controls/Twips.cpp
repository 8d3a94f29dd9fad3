/*
 * Converts positions and sizes between twips and pixels, with a separate factor for each axis. The
 * factor is read from the primary screen on each call, so a change of its dpi counts from the next
 * conversion on, and a widget on a second screen is still measured by the primary one. The setters
 * convert their one value and hand the other back in pixels as Qt holds it, so a sideways move
 * adds no rounding to the top.
 */
#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace Twips {
namespace {

int fromScreen(bool horizontal)
{
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    if (!screen)
        return 15;
    const double dpi = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    // The factor is a whole number: 144 dpi gives 10, and 110 dpi gives 13 from 13.09. From 2880
    // dpi up it would round to 0, which the conversions cannot divide by, hence the fallback
    // below.
    const int perPixel = dpi > 0 ? static_cast<int>(std::nearbyint(1440.0 / dpi)) : 15;
    return perPixel > 0 ? perPixel : 15;
}

int round(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

} // namespace

int perPixelX()
{
    return fromScreen(true);
}

int perPixelY()
{
    return fromScreen(false);
}

int toPixelsX(double twips) { return round(twips / perPixelX()); }
int toPixelsY(double twips) { return round(twips / perPixelY()); }
int toTwipsX(int pixels) { return pixels * perPixelX(); }
int toTwipsY(int pixels) { return pixels * perPixelY(); }

int left(const QWidget* w) { return toTwipsX(w->x()); }
int top(const QWidget* w) { return toTwipsY(w->y()); }
int width(const QWidget* w) { return toTwipsX(w->width()); }
int height(const QWidget* w) { return toTwipsY(w->height()); }

void setLeft(QWidget* w, int twips) { w->move(toPixelsX(twips), w->y()); }
void setTop(QWidget* w, int twips) { w->move(w->x(), toPixelsY(twips)); }
void setWidth(QWidget* w, int twips) { w->resize(toPixelsX(twips), w->height()); }
void setHeight(QWidget* w, int twips) { w->resize(w->width(), toPixelsY(twips)); }

void setGeometry(QWidget* w, int leftTwips, int topTwips, int widthTwips, int heightTwips)
{
    w->setGeometry(toPixels(leftTwips, topTwips, widthTwips, heightTwips));
}

QRect toPixels(int leftTwips, int topTwips, int widthTwips, int heightTwips)
{
    return QRect(toPixelsX(leftTwips), toPixelsY(topTwips), toPixelsX(widthTwips), toPixelsY(heightTwips));
}

QRect outerScreenRect(const QWidget* w)
{
    if (w->isWindow())
        return w->frameGeometry();
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

} // namespace Twips
