/*
 * Builds a small borderless window from an outline frame and a centred label, and keeps both
 * fitted to its size. The constructor sets colours, font and a starting size; after that
 * resizeEvent places the two children, since no layout manages them.
 */
#include "FrmToolTip.h"

#include "OleColor.h"
#include "Twips.h"

#include <QFrame>
#include <QLabel>

namespace {

constexpr std::uint32_t kToolTipBackground = 0x80000018u;
constexpr int kMargin = 30;   // twips between the outline and the text

} // namespace

FrmToolTip::FrmToolTip(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("FrmToolTip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, OleColor::toQColor(kToolTipBackground));
    setPalette(palette);
    shape_ = new QFrame(this);
    shape_->setObjectName(QStringLiteral("Shape1"));
    shape_->setFrameShape(QFrame::Box);
    text_ = new QLabel(QStringLiteral("hh:mm:ss"), this);
    text_->setObjectName(QStringLiteral("tooltipText"));
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    text_->setAttribute(Qt::WA_TranslucentBackground);
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);
    resize(Twips::toPixelsX(825), Twips::toPixelsY(255));
}

void FrmToolTip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int margin = Twips::toPixelsX(kMargin), marginY = Twips::toPixelsY(kMargin);
    QRect outline = shape_->geometry(), label = text_->geometry();
    // An axis of size 0 leaves the children's last geometry as it was.
    if (width() > 0) {
        // setLeft keeps the right edge and so changes the width, which is why the width is set
        // after it. At 15 twips a pixel, 825 twips make 55 pixels and the margin 2, leaving the
        // label 51.
        outline.setLeft(0);
        outline.setWidth(width());
        label.setLeft(margin);
        label.setWidth(std::max(0, width() - 2 * margin));
    }
    if (height() > 0) {
        outline.setTop(0);
        outline.setHeight(height());
        label.setTop(marginY);
        label.setHeight(std::max(0, height() - 2 * marginY));
    }
    shape_->setGeometry(outline);
    text_->setGeometry(label);
}
