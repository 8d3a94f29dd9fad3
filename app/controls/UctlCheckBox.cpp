/*
 * Keeps the state of a tick box and derives its picture from it. The setters store a value, raise
 * PropertyChanged and then call UpdateImage, which picks the box and tick keys, has the image list
 * combine them and asks for a repaint; painting itself decides nothing. A slot connected directly
 * to PropertyChanged therefore reads the new value but still the former PictureKey.
 */
#include "UctlCheckBox.h"

#include "ControlPictures.h"
#include "Twips.h"

#include <QEvent>
#include <QPainter>

UctlCheckBox::UctlCheckBox(QWidget* parent)
    : UserControl(parent), labels_(QPoint(-15, -15), QPoint(270, 0), QPoint(915, 0))
{
    // The pictures have to be in the list before UpdateImage at the end of the constructor looks
    // them up by key.
    ControlPictures::AddTickBoxPictures(iml_);
    labels_.caption = "Caption";
    setBackColorValue(SysColor::Window);
    iml_.setBackColor(OleColor::toQColor(SysColor::Window));
    fitHeight();
    UpdateImage();
}

void UctlCheckBox::setBackcolor(std::uint32_t ole)
{
    setBackColorValue(ole);
    iml_.setBackColor(OleColor::toQColor(ole));
    emit PropertyChanged("Backcolor");
}

void UctlCheckBox::setCheckGrayed(bool on)
{
    checkGrayed_ = on;
    emit PropertyChanged("CheckGrayed");
    UpdateImage();
}

void UctlCheckBox::setChecked(bool on)
{
    checked_ = on;
    emit PropertyChanged("Checked");
    UpdateImage();
}

void UctlCheckBox::setActivate(bool on)
{
    activate_ = on;
    emit PropertyChanged("Activate");
    UpdateImage();
}

void UctlCheckBox::setCaption(const QString& text)
{
    labels_.caption = text;
    emit PropertyChanged("Caption");
    UpdateImage();
}

void UctlCheckBox::setComment(const QString& text)
{
    labels_.comment = text;
    emit PropertyChanged("Comment");
    UpdateImage();
}

void UctlCheckBox::setEnabled(bool on)
{
    enabled_ = on;
    emit PropertyChanged("Enabled");
    UpdateImage();
}

void UctlCheckBox::ReadProperties(const PropertyBag& bag)
{
    // The fields are set directly, so loading raises no PropertyChanged, and one UpdateImage at
    // the end covers them all.
    checked_ = bag.readBool("Checked", false);
    activate_ = bag.readBool("Activate", false);
    enabled_ = bag.readBool("Enabled", true);
    labels_.caption = bag.readString("Caption", "Caption");
    labels_.comment = bag.readString("Comment", "");
    checkGrayed_ = bag.readBool("CheckGrayed", false);
    const std::uint32_t back = bag.readColor("Backcolor", SysColor::Window);
    setBackColorValue(back);
    iml_.setBackColor(OleColor::toQColor(back));
    UpdateImage();
}

void UctlCheckBox::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty("Checked", checked_, false);
    bag.WriteProperty("Activate", activate_, false);
    bag.WriteProperty("Enabled", enabled_, true);
    bag.WriteProperty("Caption", labels_.caption, QString("Caption"));
    bag.WriteProperty("Comment", labels_.comment, QString());
    bag.WriteProperty("CheckGrayed", checkGrayed_, false);
    bag.WriteProperty("Backcolor", backColorValue(), SysColor::Window);
}

void UctlCheckBox::UpdateImage()
{
    labels_.captionEnabled = enabled_;
    labels_.fitWidth(*this);
    const QString tick = checkGrayed_ ? "CocheGrise" : "Coche";
    if (!enabled_) {
        box_ = "CaseDisabled";
        // A disabled box takes the grey tick whatever CheckGrayed says, so `tick` counts in the
        // enabled branch alone.
        tick_ = checked_ ? "CocheGrise" : QString();
    } else {
        box_ = activate_ ? "CaseVerte" : "CaseBlanche";
        tick_ = checked_ ? tick : QString();
    }
    labels_.picture = tick_.isEmpty() ? iml_.Picture(box_) : iml_.Overlay(box_, tick_);
    update();
}

QString UctlCheckBox::PictureKey() const
{
    return tick_.isEmpty() ? box_ : box_ + "+" + tick_;
}

void UctlCheckBox::fitHeight()
{
    // The height is fixed, so a layout cannot stretch the control; it has to be set again when the
    // font changes.
    setFixedHeight(Twips::toPixelsY(labels_.captionHeight(font()) + 15));
}

QRect UctlCheckBox::TextRect() const
{
    const QRect caption = labels_.captionRect(font());
    return labels_.comment.isEmpty() ? caption : caption | labels_.commentRect(font());
}

void UctlCheckBox::changeEvent(QEvent* event)
{
    // The font decides both sizes: fitHeight sets the height, and UpdateImage fits the width
    // through labels_.
    if (event->type() == QEvent::FontChange) {
        fitHeight();
        UpdateImage();
    }
    UserControl::changeEvent(event);
}

void UctlCheckBox::clickEvent(const QPoint& pressPos, const QPoint& releasePos)
{
    // Press and release must hit the same part: a press on the caption released over the picture
    // does nothing.
    const auto part = labels_.partAt(pressPos, font());
    if (part == PictureCaption::Part::Comment || part != labels_.partAt(releasePos, font()))
        return;
    if (enabled_) {
        checked_ = !checked_;
        UpdateImage();
    }
    // Raised after the toggle, so a handler reads the new Checked.
    emit Click();
}

void UctlCheckBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    fillBackground(p);
    labels_.paint(p, font());
}
