/*
 * Measures, places, hit-tests and draws a picture with a caption and a comment. Positions are
 * stored in twips and text is measured in pixels, so each rectangle is worked out afresh from the
 * font passed in. Painting and hit-testing share these rectangles and agree as long as both get
 * the same font.
 */
#include "PictureCaption.h"

#include "Twips.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace {

QSize textSize(const QFont& font, const QString& text)
{
    // Empty text has no width but keeps the font's height.
    const QFontMetrics fm(font);
    return QSize(text.isEmpty() ? 0 : fm.horizontalAdvance(text), fm.height());
}

QRect pixelRect(QPoint twips, QSize pixels)
{
    return QRect(QPoint(Twips::toPixelsX(twips.x()), Twips::toPixelsY(twips.y())), pixels);
}

} // namespace

QFont PictureCaption::captionFont(const QFont& font) const
{
    // Measuring and painting both go through this font, so a bold caption gets a rectangle wide
    // enough for its bold text.
    QFont f = font;
    f.setBold(bold);
    return f;
}

int PictureCaption::captionWidth(const QFont& font) const
{
    return Twips::toTwipsX(textSize(captionFont(font), caption).width());
}

int PictureCaption::captionHeight(const QFont& font) const
{
    return Twips::toTwipsY(textSize(captionFont(font), caption).height());
}

int PictureCaption::commentWidth(const QFont& font) const
{
    return Twips::toTwipsX(textSize(font, comment).width());
}

void PictureCaption::fitWidth(QWidget& control)
{
    const QFont& font = control.font();
    const int captionRight = captionAt_.x() + captionWidth(font);
    // With the caption at 300, 900 wide, and a comment 600 wide, the control becomes 1860 wide and
    // the comment starts at 1260, ending at the right edge. Without a caption the width stays as
    // it is, but the comment still moves to 60 past the caption's left.
    if (!caption.isEmpty())
        Twips::setWidth(&control, captionRight + commentWidth(font) + 60);
    commentAt_.setX(captionRight + 60);
}

QRect PictureCaption::pictureRect() const
{
    return pixelRect(pictureAt_, QSize(16, 16));
}

QRect PictureCaption::captionRect(const QFont& font) const
{
    return pixelRect(captionAt_, textSize(captionFont(font), caption));
}

QRect PictureCaption::commentRect(const QFont& font) const
{
    return pixelRect(commentAt_, textSize(font, comment));
}

// Tests in the reverse of the paint order, so the part drawn last wins where they overlap. An
// empty label has a rectangle of no width and is never hit.
PictureCaption::Part PictureCaption::partAt(const QPoint& pixel, const QFont& font) const
{
    // The comment lies over the other parts, the caption over the picture.
    if (commentRect(font).contains(pixel))
        return Part::Comment;
    if (captionRect(font).contains(pixel))
        return Part::Caption;
    if (pictureRect().contains(pixel))
        return Part::Picture;
    return Part::Surface;
}

void PictureCaption::paint(QPainter& painter, const QFont& font) const
{
    if (!picture.isNull())
        painter.drawPixmap(pictureRect().topLeft(), picture);
    const auto text = [&painter](const QRect& r, const QFont& f, const QColor& c, const QString& s) {
        if (s.isEmpty())
            return;
        painter.setFont(f);
        painter.setPen(c);
        painter.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
    };
    // A disabled caption ignores captionColor. Stored colours are translated at each paint, so
    // system colours follow the current palette.
    const QColor captionPen = captionEnabled ? OleColor::toQColor(captionColor)
                                             : QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
    text(captionRect(font), captionFont(font), captionPen, caption);
    text(commentRect(font), font, OleColor::toQColor(commentColor), comment);
}
