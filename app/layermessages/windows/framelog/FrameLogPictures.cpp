/*
 * Paints small icons with vector strokes and files them in an ImageList under text keys. Draw
 * supplies a transparent canvas and a smoothing painter, and the helpers for arrows, discs and
 * crosses hand it a lambda with the strokes, while Sheet paints inside such a lambda. The two Add
 * functions combine these into a toolbar set and a row set. Coordinates are written for a canvas
 * of 16 units, so a change of kSize means redrawing the shapes.
 */
#include "FrameLogPictures.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace FrameLogPictures {

namespace {

constexpr int kSize = 16;
const QColor kBlue(0, 90, 200);
const QColor kDarkBlue(0, 40, 120);
const QColor kGreen(0, 150, 40);
const QColor kRed(210, 30, 30);

QPixmap Draw(const std::function<void(QPainter&)>& paint)
{
    QPixmap picture(kSize, kSize);
    // A new pixmap holds undefined pixels, so it is filled before painting; otherwise the
    // background could show rubbish.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return picture;
}

// A horizontal arrow across the picture, its head at the right or at the left.
QPixmap Arrow(const QColor& colour, bool right)
{
    return Draw([&](QPainter& p) {
        p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
        const double tip = right ? 13.5 : 2.5;
        // The head is 4.5 units deep either way: from 9 to 13.5 pointing right, from 7 back to 2.5
        // pointing left.
        const double back = right ? 9.0 : 7.0;
        p.drawPolyline(QPolygonF({QPointF(back, 3.5), QPointF(tip, 8), QPointF(back, 12.5)}));
    });
}

QPixmap Disc(const QColor& colour, const QString& mark)
{
    return Draw([&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        QFont font = p.font();
        // A size in pixels keeps the mark in proportion to the 14-unit disc whatever the screen's
        // resolution.
        font.setPixelSize(11);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, mark);
    });
}

QPixmap Cross()
{
    return Draw([](QPainter& p) {
        p.setPen(QPen(kRed, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    });
}

void Sheet(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setPen(QPen(QColor(150, 150, 150), 1));
    // Lines start 3 below the top and stop short of the bottom edge: a sheet from 1.5 to 13.5 gets
    // them at 4.5, 7, 9.5 and 12.
    for (double y = r.top() + 3; y < r.bottom() - 1; y += 2.5)
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

} // namespace

void AddToolbarPictures(ImageList& list)
{
    list.Add(QStringLiteral("Clear"), Draw([](QPainter& p) {
        Sheet(p, QRectF(2.5, 1.5, 9, 12));
        p.setPen(QPen(kRed, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8.5, 8.5), QPointF(14, 14));
        p.drawLine(QPointF(14, 8.5), QPointF(8.5, 14));
    }));
    list.Add(QStringLiteral("Copy"), Draw([](QPainter& p) {
        Sheet(p, QRectF(1.5, 1.5, 8, 10));
        // Drawn second, its white fill hides the part of the first sheet it overlaps.
        Sheet(p, QRectF(6.5, 4.5, 8, 10));
    }));
    const QPixmap scroll = Draw([](QPainter& p) {
        p.setPen(QPen(QColor(120, 120, 120), 1));
        for (int y = 3; y <= 13; y += 3)
            p.drawLine(QPointF(1.5, y + 0.5), QPointF(7.5, y + 0.5));
        p.setPen(QPen(kBlue, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(11.5, 2), QPointF(11.5, 13));
        p.drawPolyline(QPolygonF({QPointF(8.5, 10), QPointF(11.5, 13.5), QPointF(14.5, 10)}));
    });
    list.Add(QStringLiteral("Scroll"), scroll);
    list.Add(QStringLiteral("ScrollOn"), scroll);
    list.Add(QStringLiteral("Deactivate"), Draw([](QPainter& p) {
        p.setPen(QPen(kRed, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
    }));
}

void AddRowPictures(ImageList& list)
{
    // Painting nothing still yields a full-sized transparent pixmap, so the key has a real picture
    // rather than a null one.
    list.Add(QStringLiteral("Empty"), Draw([](QPainter&) {}));
    list.Add(QStringLiteral("Request"), Arrow(kBlue, true));
    list.Add(QStringLiteral("Ack"), Draw([](QPainter& p) {
        p.setPen(QPen(kGreen, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6.5, 12.5), QPointF(13.5, 3.5)}));
    }));
    list.Add(QStringLiteral("Command"), Arrow(kDarkBlue, true));
    list.Add(QStringLiteral("Error"), Disc(kRed, QStringLiteral("!")));
    list.Add(QStringLiteral("Info"), Disc(kBlue, QStringLiteral("i")));
    list.Add(QStringLiteral("Nack"), Cross());
    list.Add(QStringLiteral("Reply"), Arrow(kGreen, false));
}

} // namespace FrameLogPictures
