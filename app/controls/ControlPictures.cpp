/*
 * Draws the controls' pictures in code and files them in image lists under their names. The shape
 * functions start from the transparent canvas of blank() and return a pixmap, while Tile() paints
 * straight onto a pixmap of its own. The Add functions pair those shapes with colours and keys, so
 * a picture's look is changed there or in the header's constants. QPixmap needs a running GUI
 * application, so none of this may be called before one exists.
 */
#include "ControlPictures.h"

#include <QImage>
#include <QPainter>

namespace ControlPictures {
namespace {

constexpr int Size = 16;
// The box: 13 by 13 pixels from (1, 1).
constexpr int BoxLeft = 1;
// Covers pixels 1 to 13, which leaves one clear pixel at the left and top and two at the right and
// bottom.
constexpr int BoxSize = 13;

QImage blank()
{
    QImage img(Size, Size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; this fill is what makes the area around a shape
    // transparent.
    img.fill(Qt::transparent);
    return img;
}

// Blends each channel linearly: t = 0 gives a, t = 1 gives b. The caller keeps t within 0 to 1.
QColor mix(QColor a, QColor b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// A box with a one-pixel border and a fill shading diagonally from `from` to `to`.
QPixmap box(QRgb border, QColor from, QColor to)
{
    QImage img = blank();
    const int last = BoxLeft + BoxSize - 1;
    for (int y = BoxLeft; y <= last; ++y) {
        for (int x = BoxLeft; x <= last; ++x) {
            const bool edge = x == BoxLeft || y == BoxLeft || x == last || y == last;
            // Runs from 0 at the first inner pixel (2, 2) to (10 + 10) / 20 = 1 at the last, (12,
            // 12); the centre (7, 7) gets 0.5. It falls outside that range on parts of the border,
            // where mix() is not called.
            const double t = double((x - BoxLeft - 1) + (y - BoxLeft - 1)) / (2 * (BoxSize - 3));
            img.setPixel(x, y, edge ? border : mix(from, to, t).rgb());
        }
    }
    return QPixmap::fromImage(img);
}

// A tick of seven columns, each three pixels high, dipping to the lowest point at column 6.
QPixmap tick(QRgb colour)
{
    QImage img = blank();
    // Top rows of the columns x = 4 to 10. The third entry, 8, fills rows 8 to 10 at x = 6. The
    // colour needs its alpha byte set, or the tick stays transparent.
    static const int tops[] = {6, 7, 8, 7, 6, 5, 4};
    for (int i = 0; i < 7; ++i)
        for (int dy = 0; dy < 3; ++dy)
            img.setPixel(4 + i, tops[i] + dy, colour);
    return QPixmap::fromImage(img);
}

// An invalid dot colour, such as QColor(), gives a mark without a dot.
QPixmap optionMark(QColor ring, QColor fill, QColor dot)
{
    QImage img = blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ring, 1));
    p.setBrush(fill);
    // The one-pixel pen straddles this outline, so the ring reaches from 2 to 13. The dot shares
    // its centre, 7.5.
    p.drawEllipse(QRectF(2.5, 2.5, 10, 10));
    if (dot.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        p.drawEllipse(QRectF(5, 5, 5, 5));
    }
    p.end();
    return QPixmap::fromImage(img);
}

// A flat drop button: a light face with a one-pixel border and a small downward arrow.
QPixmap dropButton(QRgb arrow)
{
    QImage img = blank();
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x) {
            // The border follows the outermost pixels, so unlike box() this picture has no
            // transparent margin.
            const bool edge = x == 0 || y == 0 || x == Size - 1 || y == Size - 1;
            img.setPixel(x, y, edge ? DropButtonBorder : DropButtonFace);
        }
    // Rows 6 to 9: 7, 5, 3 and 1 pixels wide, centred on column 7.
    for (int row = 0; row < 4; ++row)
        for (int x = 4 + row; x <= 10 - row; ++x)
            img.setPixel(x, 6 + row, arrow);
    return QPixmap::fromImage(img);
}

} // namespace

QPixmap Tile(QRgb colour, const char* mark)
{
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(colour));
    painter.drawRoundedRect(QRectF(0.5, 0.5, Size - 1, Size - 1), 3, 3);
    QFont font = painter.font();
    // A mark of two characters, such as "TV", gets the smaller font; a single character gets 11
    // pixels.
    font.setPixelSize(qstrlen(mark) > 1 ? 8 : 11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, Size, Size), Qt::AlignCenter, QString::fromLatin1(mark));
    return pixmap;
}

void AddTvPictures(ImageList& list)
{
    list.Add("TvOff", Tile(0xFF696969, "TV"));
    list.Add("TvOn", Tile(0xFF228B22, "TV"));
}

void AddDropButtonPictures(ImageList& list)
{
    list.Add("Enabled", dropButton(0xFF000000));
    list.Add("Disabled", dropButton(DisabledBorder));
}

void AddTickBoxPictures(ImageList& list)
{
    list.Add("Coche", tick(0xFF000000));
    list.Add("CocheGrise", tick(GreyTick));
    list.Add("CaseBlanche", box(BoxBorder, QColor(218, 218, 218), QColor(255, 255, 255)));
    // The same colour at both ends turns the shading into a flat fill.
    list.Add("CaseDisabled", box(DisabledBorder, QColor(DisabledFill), QColor(DisabledFill)));
    list.Add("CaseVerte", box(BoxBorder, QColor(37, 255, 87), QColor(142, 255, 171)));
}

void AddToolboxPictures(ImageList& list)
{
    // The order differs from AddTickBoxPictures, so a position in one list does not match the
    // other.
    list.Add("CocheGrise", tick(GreyTick));
    list.Add("Coche", tick(0xFF000000));
    list.Add("CaseBlanche", box(BoxBorder, QColor(218, 218, 218), QColor(255, 255, 255)));
    list.Add("CaseGrise", box(BoxBorder, QColor(160, 160, 160), QColor(226, 226, 226)));
    list.Add("CaseVerte", box(BoxBorder, QColor(37, 255, 87), QColor(142, 255, 171)));
    list.Add("CaseDisabled", box(DisabledBorder, QColor(DisabledFill), QColor(DisabledFill)));
    list.Add("CocheVerte", tick(0xFF008000));
}

void AddOptionPictures(ImageList& list)
{
    const QColor grey(134, 134, 134);
    const QColor white(255, 255, 255);
    const QColor offWhite(255, 251, 240);
    const QColor disabled(206, 206, 206);
    const QColor black(0, 0, 0);
    // Focus turns the ring black; disabling greys the fill, and the dot takes the ring's grey.
    list.Add("On", optionMark(grey, offWhite, black));
    list.Add("Off", optionMark(grey, white, QColor()));
    list.Add("OffDisabled", optionMark(grey, disabled, QColor()));
    list.Add("OnDisabled", optionMark(grey, disabled, grey));
    list.Add("OffWithFocus", optionMark(black, white, QColor()));
    list.Add("OnWithFocus", optionMark(black, offWhite, black));
}

} // namespace ControlPictures
