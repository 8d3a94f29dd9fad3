/*
 * Lets the user drag a line that shows where the bar would go, and tells the host the place on
 * release. A press opens the drawing surface and draws the line, an accepted move erases and
 * redraws it, and the release erases it and closes the surface. The line is drawn by inversion, so
 * a second invertLine with the same rectangle removes it: the calls must come in pairs, with the
 * line's fields unchanged between the two.
 */
#include "UctlSplitter.h"

#include "Twips.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

UctlSplitter::UctlSplitter(QWidget* parent) : UserControl(parent)
{
    brush_.Create();
    max_ = defaultMax();
    layoutBar();
}

UctlSplitter::~UctlSplitter()
{
    // A bar destroyed in mid-drag removes its line first; the surface must still exist then.
    if (dragging_) {
        invertLine();
        surface_->End();
    }
}

int UctlSplitter::twipsPerPixel() const
{
    return style_ == 0 ? Twips::perPixelY() : Twips::perPixelX();
}

std::int32_t UctlSplitter::defaultMax() const
{
    const QWidget* container = parentWidget();
    if (!container)
        return 0;
    return style_ == 0 ? Twips::height(container) : Twips::width(container);
}

void UctlSplitter::setStyle(std::int32_t style)
{
    style_ = style;
    emit PropertyChanged("Style");
    layoutBar();
}

void UctlSplitter::setEnabled(bool enabled)
{
    QWidget::setEnabled(enabled);
    emit PropertyChanged("Enabled");
}

std::int32_t UctlSplitter::Min() const { return min_ * twipsPerPixel(); }
std::int32_t UctlSplitter::Max() const { return max_ * twipsPerPixel(); }

void UctlSplitter::setMin(std::int32_t vNewValue)
{
    // Divided as double and rounded to the nearest pixel: at 15 twips per pixel 1000 is kept as 67
    // and reads back as 1005.
    min_ = static_cast<std::int32_t>(std::nearbyint(double(vNewValue) / twipsPerPixel()));
    emit PropertyChanged("Min");
}

void UctlSplitter::setMax(std::int32_t vNewValue)
{
    max_ = static_cast<std::int32_t>(std::nearbyint(double(vNewValue) / twipsPerPixel()));
    emit PropertyChanged("Max");
}

void UctlSplitter::ReadProperties(const PropertyBag& bag)
{
    // Style comes first because defaultMax measures the height or the width by it.
    style_ = bag.readInt("Style", 1);
    QWidget::setEnabled(bag.readBool("Enabled", true));
    min_ = bag.readInt("Min", 0);
    max_ = bag.readInt("Max", defaultMax());
    layoutBar();
}

void UctlSplitter::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty("Style", style_, 1);
    bag.WriteProperty("Enabled", isEnabled(), true);
    bag.WriteProperty("Min", min_, 0);
    bag.WriteProperty("Max", max_, defaultMax());
}

void UctlSplitter::setDragSurface(DragLineSurface* surface)
{
    surface_ = surface ? surface : &overlay_;
}

void UctlSplitter::layoutBar()
{
    // The thickness is forced; the other dimension is the container's business.
    if (style_ == 1) {
        setCursor(Qt::SizeHorCursor);
        resize(Twips::toPixelsX(Thickness * Twips::perPixelX()), height());
    } else if (style_ == 0) {
        setCursor(Qt::SizeVerCursor);
        resize(width(), Twips::toPixelsY(Thickness * Twips::perPixelY()));
    }
}

void UctlSplitter::resizeEvent(QResizeEvent*)
{
    // The resize in layoutBar raises this event again; that ends once the thickness is right, as
    // Qt sends none for an unchanged size.
    layoutBar();
}

void UctlSplitter::invertLine()
{
    surface_->PatInvert(dragLine(), brush_);
}

void UctlSplitter::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || dragging_)
        return;
    dragging_ = true;
    const QPoint p = mapToGlobal(QPoint(0, 0));
    lineX_ = p.x();
    lineY_ = p.y();
    if (style_ == 0) {
        lineWidth_ = width();
        lineHeight_ = Thickness;
    } else {
        lineWidth_ = Thickness;
        lineHeight_ = height();
    }
    surface_->Begin(this);
    invertLine();
}

void UctlSplitter::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_ || event->buttons() != Qt::LeftButton)
        return;
    const QWidget* container = parentWidget() ? parentWidget() : this;
    const QRect r = Twips::outerScreenRect(container);
    const QPoint mouse = mapToGlobal(event->position().toPoint());
    if (style_ == 0) {
        const int y = mouse.y();
        // Outside the limits the line stays where it was. With the top of a tall enough container
        // at 100, min_ 50 and max_ 400, y may run from 150 to 496, which puts the line's last row
        // at 499.
        if (y > r.top() + max_ - Thickness || y < r.top() + min_ || y > r.top() + r.height() - Thickness)
            return;
        invertLine();
        lineY_ = y;
        invertLine();
    } else {
        const int x = mouse.x();
        if (x > r.left() + max_ - Thickness || x < r.left() + min_)
            return;
        invertLine();
        lineX_ = x;
        invertLine();
    }
}

void UctlSplitter::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !dragging_)
        return;
    invertLine();
    surface_->End();
    const QPoint p = mapToGlobal(QPoint(0, 0));
    // At 15 twips per pixel, a bar at Top 1500 whose line was let go 40 pixels lower sends 2100.
    if (style_ == 0)
        emit NewTop(Twips::perPixelY() * (lineY_ - p.y()) + Top());
    else
        emit NewLeft(Twips::perPixelX() * (lineX_ - p.x()) + Left());
    dragging_ = false;
}

void UctlSplitter::mouseDoubleClickEvent(QMouseEvent*)
{
    // QWidget's own handler would treat the second press as a new press; without it, no drag
    // starts.
    emit DblClick();
}

void UctlSplitter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    fillBackground(p);
}
