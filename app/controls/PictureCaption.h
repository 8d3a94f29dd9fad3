#pragma once
// The constituents shared by the controls made of a picture and labels (the image check
// box, the check section, the option button): a 16 by 16 pixel picture, a caption label and
// an optional comment label, placed in twips inside the control, each label sized to its
// text and drawn on the control's background.
#include "OleColor.h"

#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;
class QWidget;

class PictureCaption {
public:
    enum class Part { Picture, Caption, Comment, Surface };

    PictureCaption(QPoint pictureTwips, QPoint captionTwips, QPoint commentTwips)
        : pictureAt_(pictureTwips), captionAt_(captionTwips), commentAt_(commentTwips) {}

    QString caption;
    QString comment;
    bool captionEnabled = true;          // a disabled caption is drawn in grey text
    bool bold = false;
    std::uint32_t captionColor = SysColor::ButtonText;
    std::uint32_t commentColor = SysColor::GrayText;
    QPixmap picture;

    // Label sizes in twips, from the font of the control.
    int captionWidth(const QFont& font) const;
    int captionHeight(const QFont& font) const;
    int commentWidth(const QFont& font) const;
    int captionLeft() const { return captionAt_.x(); }
    QPoint commentAt() const { return commentAt_; }

    // After a change of the caption or comment: with a caption, the control's width becomes
    // caption left + caption width + comment width + 60; the comment goes to caption left +
    // caption width + 60 in every case.
    void fitWidth(QWidget& control);

    // Rectangles in pixels.
    QRect pictureRect() const;
    QRect captionRect(const QFont& font) const;
    QRect commentRect(const QFont& font) const;
    Part partAt(const QPoint& pixel, const QFont& font) const;

    void paint(QPainter& painter, const QFont& font) const;

private:
    QFont captionFont(const QFont& font) const;

    QPoint pictureAt_;
    QPoint captionAt_;
    QPoint commentAt_;
};
