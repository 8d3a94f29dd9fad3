/*
 * Turns a left press and release into one clickEvent for subclasses, passes placement through
 * Twips, and keeps the back colour as stored, translating it only when filling.
 */
#include "UserControl.h"

#include "OleColor.h"
#include "Twips.h"

#include <QMouseEvent>
#include <QPainter>

UserControl::UserControl(QWidget* parent) : QWidget(parent), backColor_(SysColor::ButtonFace) {}

int UserControl::Left() const { return Twips::left(this); }
int UserControl::Top() const { return Twips::top(this); }
int UserControl::Width() const { return Twips::width(this); }
int UserControl::Height() const { return Twips::height(this); }
void UserControl::setLeft(int twips) { Twips::setLeft(this, twips); }
void UserControl::setTop(int twips) { Twips::setTop(this, twips); }
void UserControl::setWidth(int twips) { Twips::setWidth(this, twips); }
void UserControl::setHeight(int twips) { Twips::setHeight(this, twips); }

void UserControl::clickEvent(const QPoint&, const QPoint&) {}

void UserControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressPos_ = event->position().toPoint();
    }
}

void UserControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    // Cleared before the position test, so a release outside the control also ends the press,
    // without a click.
    pressed_ = false;
    const QPoint releasePos = event->position().toPoint();
    if (rect().contains(releasePos))
        clickEvent(pressPos_, releasePos);
}

void UserControl::mouseDoubleClickEvent(QMouseEvent*)
{
    // QWidget's own handler would call mousePressEvent; leaving the flag down makes the release
    // that follows return early.
    pressed_ = false;
}

void UserControl::setBackColorValue(std::uint32_t ole)
{
    backColor_ = ole;
    update();
}

void UserControl::fillBackground(QPainter& painter) const
{
    // A stored value that translates to no valid colour falls back to the palette's window colour.
    const QColor c = OleColor::toQColor(backColor_);
    painter.fillRect(rect(), c.isValid() ? c : palette().color(QPalette::Window));
}
