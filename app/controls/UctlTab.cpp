/*
 * Paints a tab page and its header into one widget. The header's left edge is the only geometry
 * kept, in whole pixels; headerRect and paintEvent derive the rest from the constants and the
 * control's size. The page is painted first and the header over it, which joins the two.
 */
#include "UctlTab.h"

#include "OleColor.h"
#include "Twips.h"

#include <QPainter>


namespace {

// An outline one pixel wide on the edges of the rectangle, in the shapes' default colour.
void outline(QPainter& p, const QRect& r)
{
    const QColor c = OleColor::toQColor(SysColor::WindowText);
    p.fillRect(r.left(), r.top(), r.width(), 1, c);
    p.fillRect(r.left(), r.bottom(), r.width(), 1, c);
    p.fillRect(r.left(), r.top(), 1, r.height(), c);
    p.fillRect(r.right(), r.top(), 1, r.height(), c);
}

} // namespace

UctlTab::UctlTab(QWidget* parent) : UserControl(parent)
{
    setBackColorValue(SysColor::Window);
}

void UctlTab::setTabCaption(const QString& text)
{
    caption_ = text;
    update();
    emit PropertyChanged("TabCaption");
}

std::int32_t UctlTab::TabPosition() const
{
    // Converted back from whole pixels, so a position between two pixels reads back changed.
    return Twips::toTwipsX(headerLeft_);
}

void UctlTab::setTabPosition(std::int32_t twips)
{
    headerLeft_ = Twips::toPixelsX(twips);
    update();
    emit PropertyChanged("TabPosition");
}

QRect UctlTab::headerRect() const
{
    return QRect(headerLeft_, 0, Twips::toPixelsX(HeaderWidth), Twips::toPixelsY(HeaderHeight));
}

void UctlTab::ReadProperties(const PropertyBag& bag)
{
    headerLeft_ = Twips::toPixelsX(bag.readDouble("TabPosition", 0));
    caption_ = bag.readString("TabCaption", "caption");
    update();
}

void UctlTab::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty("TabPosition", static_cast<float>(TabPosition()));
    bag.WriteProperty("TabCaption", caption_);
}

void UctlTab::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    fillBackground(p);
    const QColor window = OleColor::toQColor(SysColor::Window);
    // The page: filled, outlined, from PageTop to the bottom edge.
    const QRect page(0, Twips::toPixelsY(PageTop), width(), height() - Twips::toPixelsY(PageTop));
    p.fillRect(page, window);
    outline(p, page);
    // The header over it, its outline cut off at the bottom.
    const QRect header = headerRect();
    // At 15 twips per pixel the header takes rows 0 to 18 and the page's top border is row 18, so
    // this fill opens the border under the header.
    p.fillRect(header, window);
    p.save();
    p.setClipRect(header);
    // One pixel taller than the clip: at that scale the bottom edge falls on row 19 and is not
    // drawn, while the sides run down to row 18.
    outline(p, header.adjusted(0, 0, 0, Twips::toPixelsY(15)));
    p.setPen(OleColor::toQColor(SysColor::ButtonText));
    p.drawText(QRect(header.topLeft() + QPoint(Twips::toPixelsX(105), Twips::toPixelsY(45)), header.bottomRight()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption_);
    p.restore();
}
