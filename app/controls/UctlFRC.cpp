/*
 * Ties a tick box to the height of a section and to the visibility of the widgets in it. A change
 * of Checked or Activate goes through UpdateState, which redraws the marks first and then, with
 * AutoExpand, calls setExpanded; that resizes the section, shows or hides the children and raises
 * Resize. ItemChecked comes last, so its handler finds the section already expanded.
 */
#include "UctlFRC.h"

#include "ControlPictures.h"
#include "Twips.h"

#include <QPainter>

UctlFRC::UctlFRC(QWidget* parent)
    : UserControl(parent), labels_(QPoint(15, 15), QPoint(285, 30), QPoint(0, 0))
{
    ControlPictures::AddTickBoxPictures(iml_);
    labels_.caption = "forcing subtype";
    setBackColorValue(SysColor::Window);
    iml_.setBackColor(OleColor::toQColor(SysColor::Window));
    // drawMarks rather than UpdateState: a new section gets its picture without being resized and
    // without raising signals.
    drawMarks();
}

void UctlFRC::setAutoExpand(bool on)
{
    autoExpand_ = on;
    emit PropertyChanged("AutoExpand");
}

void UctlFRC::setExpanded(bool on)
{
    expanded_ = on;
    emit PropertyChanged("Expanded");
    // Runs even when the value is unchanged, so each call sets the height again and raises Resize.
    if (on)
        Expand();
    else
        Collapse();
}

void UctlFRC::setCaption(const QString& text)
{
    labels_.caption = text;
    emit PropertyChanged("Caption");
    update();
}

void UctlFRC::setChecked(bool on)
{
    checked_ = on;
    emit PropertyChanged("Checked");
    UpdateState();
}

void UctlFRC::setActivate(bool on)
{
    activate_ = on;
    emit PropertyChanged("Activate");
    UpdateState();
}

void UctlFRC::setMaxHeight(std::int32_t twips)
{
    maxHeight_ = twips;
    // Just stored: an expanded section takes the new height at its next Expand.
    emit PropertyChanged("MaxHeight");
}

void UctlFRC::ReadProperties(const PropertyBag& bag)
{
    checked_ = bag.readBool("Checked", false);
    activate_ = bag.readBool("Activate", false);
    labels_.caption = bag.readString("Caption", "forcing subtype");
    expanded_ = bag.readBool("Expanded", true);
    autoExpand_ = bag.readBool("AutoExpand", true);
    maxHeight_ = bag.readInt("MaxHeight", 255);
    // Comes last because it uses the AutoExpand and MaxHeight just read. With AutoExpand the tick
    // overrules the stored Expanded: an unticked section collapses even if the bag says True.
    UpdateState();
}

void UctlFRC::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty("Checked", checked_, false);
    bag.WriteProperty("Activate", activate_, false);
    bag.WriteProperty("Caption", labels_.caption, QString("forcing subtype"));
    bag.WriteProperty("Expanded", expanded_, true);
    bag.WriteProperty("AutoExpand", autoExpand_, true);
    bag.WriteProperty("MaxHeight", maxHeight_, 255);
}

void UctlFRC::drawMarks()
{
    box_ = activate_ ? "CaseVerte" : "CaseBlanche";
    // A copy of the tick as drawn: while setChecked raises PropertyChanged, PictureKey still names
    // the picture on show.
    ticked_ = checked_;
    labels_.picture = checked_ ? iml_.Overlay(box_, "Coche") : iml_.Picture(box_);
    labels_.bold = checked_ || activate_;
    labels_.captionColor = checked_ || activate_ ? CaptionColor : SysColor::GrayText;
    update();
}

void UctlFRC::UpdateState()
{
    drawMarks();
    if (checked_) {
        if (autoExpand_)
            setExpanded(true);
        if (Visible())
            emit ItemChecked();
    } else if (autoExpand_) {
        setExpanded(false);
    }
}

void UctlFRC::showChildren(bool show, const QStringList& except)
{
    // Direct children are enough, since a widget deeper down is hidden and shown along with its
    // parent.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!except.contains(child->objectName()))
            child->setVisible(show);
}

void UctlFRC::Collapse()
{
    Twips::setHeight(this, CollapsedHeight);
    showChildren(false, {"Img", "lblSubTypeName"});
    emit Resize();
}

void UctlFRC::Expand()
{
    Twips::setHeight(this, maxHeight_);
    showChildren(true, {"Img", "lblSubTypeName", "PicLMFRC"});
    emit Resize();
}

QString UctlFRC::PictureKey() const
{
    return ticked_ ? box_ + "+Coche" : box_;
}

void UctlFRC::clickEvent(const QPoint& pressPos, const QPoint& releasePos)
{
    const auto part = labels_.partAt(pressPos, font());
    if ((part != PictureCaption::Part::Picture && part != PictureCaption::Part::Caption)
        || part != labels_.partAt(releasePos, font()))
        return;
    // No PropertyChanged for Checked here, but with AutoExpand UpdateState raises the one for
    // "Expanded".
    checked_ = !checked_;
    UpdateState();
}

void UctlFRC::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    fillBackground(p);
    labels_.paint(p, font());
}
