/*
 * Keeps the state of an option button and turns it into a picture and a caption. The setters
 * below, the focus handlers and a click change a field and then call UpdateImage, which picks the
 * picture from the selected, enabled and focus flags and asks for a repaint; paintEvent only draws
 * what is stored.
 */
#include "UctlOption.h"

#include "ControlPictures.h"
#include "InputCodes.h"

#include <QKeyEvent>
#include <QPainter>

UctlOption::UctlOption(QWidget* parent)
    : UserControl(parent), labels_(QPoint(0, 0), QPoint(285, 15), QPoint(930, 15))
{
    ControlPictures::AddOptionPictures(iml_);
    labels_.caption = "Caption";
    setBackColorValue(SysColor::Window);
    setFocusPolicy(Qt::StrongFocus);
    UpdateImage();
}

void UctlOption::setValue(bool on)
{
    value_ = on;
    emit PropertyChanged("Value");
    UpdateImage();
}

void UctlOption::setCaption(const QString& text)
{
    labels_.caption = text;
    emit PropertyChanged("Caption");
    UpdateImage();
}

void UctlOption::setEnabled(bool on)
{
    enabled_ = on;
    emit PropertyChanged("Enabled");
    UpdateImage();
}

void UctlOption::ReadProperties(const PropertyBag& bag)
{
    value_ = bag.readBool("Value", false);
    enabled_ = bag.readBool("Enabled", true);
    labels_.caption = bag.readString("Caption", "Caption");
    setBackColorValue(bag.readColor("BackColor", backColorValue()));
    UpdateImage();
}

void UctlOption::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty("Value", value_, false);
    bag.WriteProperty("Enabled", enabled_, true);
    bag.WriteProperty("Caption", labels_.caption, QString("Caption"));
    bag.WriteProperty("BackColor", backColorValue());
}

void UctlOption::UpdateImage()
{
    // The focus suffix goes to enabled pictures alone: selected, enabled and focused gives
    // "OnWithFocus", the same without Enabled gives "OnDisabled".
    const QString s = focus_ ? "WithFocus" : "";
    labels_.captionEnabled = enabled_;
    labels_.fitWidth(*this);
    if (value_)
        picture_ = enabled_ ? "On" + s : "OnDisabled";
    else
        picture_ = enabled_ ? "Off" + s : "OffDisabled";
    labels_.picture = iml_.Picture(picture_);
    update();
}

void UctlOption::clickEvent(const QPoint& pressPos, const QPoint& releasePos)
{
    // Press and release must hit the same part: pressed on the picture and let go on the caption,
    // the mouse selects nothing.
    const auto part = labels_.partAt(pressPos, font());
    if (part == PictureCaption::Part::Comment || part != labels_.partAt(releasePos, font()))
        return;
    if (!enabled_ || value_)
        return;
    // Set directly, not through setValue, so no PropertyChanged goes out; Click comes last, when
    // Value already reads True.
    value_ = true;
    UpdateImage();
    emit Click();
}

void UctlOption::focusInEvent(QFocusEvent* event)
{
    focus_ = true;
    UpdateImage();
    UserControl::focusInEvent(event);
}

void UctlOption::focusOutEvent(QFocusEvent* event)
{
    focus_ = false;
    UpdateImage();
    UserControl::focusOutEvent(event);
}

void UctlOption::keyPressEvent(QKeyEvent* event)
{
    // The base handler is not called, so the event stays accepted and the parent widget does not
    // get it.
    emit KeyDown(InputCodes::KeyCode(*event), InputCodes::Shift(event->modifiers()));
}

void UctlOption::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    fillBackground(p);
    labels_.paint(p, font());
}
