/*
 * Builds an 8 by 8 one-bit picture and paints it through a QPainter in the manner of pattern block
 * transfers. Create must run before any drawing, because a transfer without a brush does nothing.
 * DrawLine and the outline branch of Rectangle pass through withColours, which sets the painter's
 * colours for the duration of the call, and then transfer, which reads those colours back from the
 * painter to tint the picture.
 */
#include "cDottedBrush.h"

#include "OleColor.h"

#include <QPainter>

cDottedBrush::cDottedBrush()
{
    pattern_.fill(0xAAAA5555u);
}

void cDottedBrush::Create()
{
    Destroy();
    // The words as bytes in little-endian order: 16 bytes, 2 per row of 16 pixels.
    std::array<uchar, 16> bytes{};
    // Byte i comes from word i / 4, lowest byte first: i = 2 shifts 0xAAAA5555 right by 16 and
    // keeps 0xAA, the first byte of the second row.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uchar>(pattern_[i / 4] >> (8 * (i % 4)));
    // This image only borrows the local array, so the copy below is needed for brush_ to own
    // pixels that outlive the function.
    const QImage bitmap(bytes.data(), 16, 8, 2, QImage::Format_Mono);
    brush_ = bitmap.copy(0, 0, 8, 8);
}

void cDottedBrush::Destroy()
{
    brush_ = QImage();
}

void cDottedBrush::SetBrushOrigin(QPainter& hDc, int xPixels, int yPixels)
{
    // The mask keeps the origin in 0 to 7 for negative points too: x = 3 gives -3 AND 7 = 5.
    hDc.setBrushOrigin((-xPixels) & 7, (-yPixels) & 7);
}

void cDottedBrush::withColours(QPainter& hDc, std::uint32_t back, std::uint32_t fore,
                               const std::function<void()>& draw) const
{
    const QBrush oldBack = hDc.background();
    const QPen oldPen = hDc.pen();
    // A colour that cannot be translated (-1) leaves the context's colour as it is.
    if (const QColor c = OleColor::toQColor(back); back != KeepColor && c.isValid())
        hDc.setBackground(c);
    if (const QColor c = OleColor::toQColor(fore); fore != KeepColor && c.isValid())
        hDc.setPen(c);
    draw();
    hDc.setBackground(oldBack);
    hDc.setPen(oldPen);
}

void cDottedBrush::transfer(QPainter& hDc, const QRect& r, std::uint32_t eRop) const
{
    // The brush is required even for the operations that use no pattern, such as BLACKNESS.
    if (!hasBrush() || r.isEmpty())
        return;
    QPainter::CompositionMode mode = QPainter::CompositionMode_Source;
    QBrush fill;
    switch (eRop) {
    case PatRop::PATCOPY:
    case PatRop::PATINVERT: {
        // Colour the bits: 0 the text colour, 1 the background colour.
        QImage texture = brush_.convertToFormat(QImage::Format_RGB32);
        const QRgb zero = hDc.pen().color().rgb();
        const QRgb one = hDc.background().color().rgb();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                texture.setPixel(x, y, brush_.pixelIndex(x, y) ? one : zero);
        fill = QBrush(texture);
        if (eRop == PatRop::PATINVERT)
            mode = QPainter::RasterOp_SourceXorDestination;
        break;
    }
    // The result depends on the destination alone; the black brush merely makes the fill cover the
    // rectangle.
    case PatRop::DSTINVERT: mode = QPainter::RasterOp_NotDestination; fill = QBrush(Qt::black); break;
    case PatRop::BLACKNESS: fill = QBrush(Qt::black); break;
    case PatRop::WHITENESS: fill = QBrush(Qt::white); break;
    default: return;
    }
    const QPainter::CompositionMode oldMode = hDc.compositionMode();
    hDc.setCompositionMode(mode);
    hDc.fillRect(r, fill);
    hDc.setCompositionMode(oldMode);
}

void cDottedBrush::DrawLine(QPainter& hDc, int xPixels, int yPixels, int widthPixels, int heightPixels,
                            std::uint32_t eRop, std::uint32_t oBackColor, std::uint32_t oForeColor) const
{
    withColours(hDc, oBackColor, oForeColor,
                [&] { transfer(hDc, QRect(xPixels, yPixels, widthPixels, heightPixels), eRop); });
}

// The right and bottom strips start at the far edge, not inside it: with x = 10, width 20 and line
// size 2, the right strip covers columns 30 and 31.
void cDottedBrush::Rectangle(QPainter& hDc, int xPixels, int yPixels, int widthRectPixels, int heightRectPixels,
                             int lineSizePixels, std::uint32_t eRop, bool bFill, std::uint32_t oBackColor,
                             std::uint32_t oForeColor) const
{
    if (bFill) {
        transfer(hDc, QRect(xPixels, yPixels, widthRectPixels, heightRectPixels), PatRop::PATCOPY);
        return;
    }
    withColours(hDc, oBackColor, oForeColor, [&] {
        transfer(hDc, QRect(xPixels, yPixels, widthRectPixels, lineSizePixels), eRop);
        transfer(hDc, QRect(xPixels + widthRectPixels, yPixels, lineSizePixels, heightRectPixels), eRop);
        transfer(hDc, QRect(xPixels, yPixels + heightRectPixels, widthRectPixels, lineSizePixels), eRop);
        transfer(hDc, QRect(xPixels, yPixels, lineSizePixels, heightRectPixels), eRop);
    });
}
