/*
 * Draws a bordered container and reports the mouse over it to the host. paintEvent works from
 * stored values alone and paints the background, then the box, then the border. The press, release
 * and move handlers send their signals through raiseMouse, which converts pixels to twips.
 */
#include "UctlPanel.h"

#include "InputCodes.h"
#include "OleColor.h"
#include "Twips.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

UctlPanel::UctlPanel(QWidget* parent) : UserControl(parent), borderColor_(SysColor::Window)
{
    setBackColorValue(SysColor::ButtonFace);
    setMouseTracking(true);   // MouseMove also while no button is held
}

QList<QWidget*> UctlPanel::Controls() const
{
    // Direct children only: a widget inside a child container is not listed.
    return findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

void UctlPanel::setTagData(const QVariant& value)
{
    // A Boolean becomes "True" or "False", as every conversion of the program to text writes it.
    tag_ = value.typeId() == QMetaType::Bool ? (value.toBool() ? "True" : "False") : value.toString();
    emit PropertyChanged("Tag");
}

void UctlPanel::setStyle(std::int32_t style)
{
    style_ = style;
    emit PropertyChanged("Style");
    update();
}

void UctlPanel::setBackcolor(std::uint32_t ole)
{
    setBackColorValue(ole);
    emit PropertyChanged("BackColor");
}

void UctlPanel::setBorderColor(std::uint32_t ole)
{
    borderColor_ = ole;
    update();
    emit PropertyChanged("BorderColor");
}

void UctlPanel::Box(float x1, float y1, float x2, float y2, std::uint32_t color)
{
    // nearbyint follows the current rounding mode, by default halves to the even number: 2.5
    // becomes 2 and 3.5 becomes 4. The corners stay in twips until they are painted.
    x1_ = static_cast<std::int32_t>(std::nearbyint(x1));
    y1_ = static_cast<std::int32_t>(std::nearbyint(y1));
    x2_ = static_cast<std::int32_t>(std::nearbyint(x2));
    y2_ = static_cast<std::int32_t>(std::nearbyint(y2));
    boxColor_ = color;
    boxShown_ = true;
    update();
}

void UctlPanel::CLear()
{
    // The corners and colour stay stored but are not drawn until Box sets the flag again.
    boxShown_ = false;
    update();
}

void UctlPanel::ReadProperties(const PropertyBag& bag)
{
    style_ = bag.readInt("Style", 0);
    setBackColorValue(bag.readColor("BackColor", SysColor::ButtonFace));
    borderColor_ = bag.readColor("BorderColor", SysColor::Window);
    tag_ = bag.readString("Tag", "");
    update();
}

void UctlPanel::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty("Style", style_, 0);
    bag.WriteProperty("BackColor", backColorValue());
    bag.WriteProperty("BorderColor", borderColor_);
    bag.WriteProperty("Tag", tag_, QString());
}

void UctlPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    fillBackground(p);
    // A QRect built from two points includes both, hence the last row and column taken off: at 15
    // twips per pixel, a box from 0 to 150 fills pixels 0 to 9.
    if (boxShown_) {
        // The box covers the pixels from its first corner up to, not including, its second.
        const QRect box = QRect(QPoint(Twips::toPixelsX(x1_), Twips::toPixelsY(y1_)),
                                QPoint(Twips::toPixelsX(x2_), Twips::toPixelsY(y2_)))
                              .normalized()
                              .adjusted(0, 0, -1, -1);
        p.fillRect(box, OleColor::toQColor(boxColor_));
    }
    std::uint32_t topLeft = 0;
    std::uint32_t bottomRight = 0;
    switch (style_) {
    case 0: topLeft = SysColor::ButtonShadow; bottomRight = SysColor::Highlight3D; break;
    case 1: topLeft = SysColor::Highlight3D; bottomRight = SysColor::ButtonShadow; break;
    case 3: topLeft = bottomRight = borderColor_; break;
    default: return;
    }
    const QColor first = OleColor::toQColor(topLeft);
    const QColor second = OleColor::toQColor(bottomRight);
    const int w = width();
    const int h = height();
    // In the order top, left, right, bottom: later edges cover the corners they share.
    p.fillRect(0, 0, w, 1, first);
    p.fillRect(0, 0, 1, h, first);
    // In style 0 the top right and bottom left pixels thus end in the highlight colour.
    p.fillRect(w - 1, 0, 1, h, second);
    p.fillRect(0, h - 1, w, 1, second);
}

void UctlPanel::resizeEvent(QResizeEvent*)
{
    emit Resize();
    update();
}

void UctlPanel::raiseMouse(void (UctlPanel::*event)(short, short, float, float), short button, QMouseEvent* e)
{
    const QPointF pos = e->position();
    // Calls the signal given as a member pointer. At 15 twips per pixel, a position of 10, 4 is
    // sent as 150, 60.
    emit(this->*event)(button, InputCodes::Shift(e->modifiers()), float(pos.x() * Twips::perPixelX()),
                       float(pos.y() * Twips::perPixelY()));
}

void UctlPanel::mousePressEvent(QMouseEvent* event)
{
    UserControl::mousePressEvent(event);
    raiseMouse(&UctlPanel::MouseDown, InputCodes::Buttons(event->button()), event);
}

void UctlPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // MouseUp goes out before the base class handles the release, so whatever that sets off comes
    // after it.
    raiseMouse(&UctlPanel::MouseUp, InputCodes::Buttons(event->button()), event);
    UserControl::mouseReleaseEvent(event);
}

void UctlPanel::mouseMoveEvent(QMouseEvent* event)
{
    // A move event has no button of its own, so the set of held buttons is sent, empty when the
    // mouse merely passes over.
    raiseMouse(&UctlPanel::MouseMove, InputCodes::Buttons(event->buttons()), event);
}

void UctlPanel::clickEvent(const QPoint&, const QPoint&)
{
    emit Click();
}
