#pragma once
// A brush of single-pixel checks and the pattern block transfers drawn with it, on a
// QPainter standing for the device context (its background colour, its pen colour as the
// text colour, its brush origin).
//
// The pattern is four 32-bit words 0xAAAA5555, read as a one-plane bitmap 16 pixels wide
// and 8 rows high, 2 bytes a row, the words in little-endian byte order: rows alternate
// 0x55 0x55 and 0xAA 0xAA. The brush uses its upper-left 8 by 8 pixels; 0 bits take the
// context's text colour and 1 bits its background colour, so with the default colours
// (black text, white background) an inverting transfer inverts every other pixel and a
// second one at the same place restores what was there.
#include <QImage>

#include <array>
#include <functional>
#include <cstdint>

class QPainter;

// Raster operations of a pattern block transfer.
namespace PatRop {
constexpr std::uint32_t PATCOPY = 0x00F00021;
constexpr std::uint32_t PATINVERT = 0x005A0049;   // pattern XOR destination
constexpr std::uint32_t DSTINVERT = 0x00550009;
constexpr std::uint32_t BLACKNESS = 0x00000042;
constexpr std::uint32_t WHITENESS = 0x00FF0062;
} // namespace PatRop

class cDottedBrush {
public:
    // Colour argument that leaves the context's colour as it is.
    static constexpr std::uint32_t KeepColor = 0xFFFFFFFFu;

    cDottedBrush();
    ~cDottedBrush() { Destroy(); }

    // Makes the brush from the pattern (replacing one made before).
    void Create();
    void Destroy();
    bool hasBrush() const { return !brush_.isNull(); }

    const std::array<std::uint32_t, 4>& pattern() const { return pattern_; }
    // The brush's 8 by 8 one-bit picture (null while there is no brush).
    const QImage& brushBits() const { return brush_; }

    // One pattern block transfer of the rectangle with `eRop`; colours are stored colour values
    // or KeepColor (as is a colour that cannot be translated). Nothing is drawn while there is no brush or for another raster operation.
    void DrawLine(QPainter& hDc, int xPixels, int yPixels, int widthPixels, int heightPixels, std::uint32_t eRop,
                  std::uint32_t oBackColor, std::uint32_t oForeColor) const;
    // Filled (the context's colours, copied; eRop and colours unused) or an outline
    // `lineSizePixels` thick of four transfers: top, right, bottom, left.
    void Rectangle(QPainter& hDc, int xPixels, int yPixels, int widthRectPixels, int heightRectPixels,
                   int lineSizePixels, std::uint32_t eRop, bool bFill, std::uint32_t oBackColor,
                   std::uint32_t oForeColor) const;
    // Aligns the pattern to the given point: origin ((-x) AND 7, (-y) AND 7).
    static void SetBrushOrigin(QPainter& hDc, int xPixels, int yPixels);

private:
    void transfer(QPainter& hDc, const QRect& r, std::uint32_t eRop) const;
    void withColours(QPainter& hDc, std::uint32_t back, std::uint32_t fore, const std::function<void()>& draw) const;

    std::array<std::uint32_t, 4> pattern_;
    QImage brush_;
};
