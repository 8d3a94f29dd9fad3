#pragma once
// Colours as the program stores them: &H00BBGGRR for a red-green-blue value, and
// &H80000000 plus an index for a colour of the desktop scheme (a system colour), which is
// taken from the application palette each time it is translated, so that controls follow
// the scheme.
#include <QColor>

#include <cstdint>

namespace SysColor {
constexpr std::uint32_t Flag = 0x80000000u;
constexpr std::uint32_t AppWorkspace = 0x8000000Cu;
constexpr std::uint32_t Highlight = 0x8000000Du;
constexpr std::uint32_t Window = 0x80000005u;       // window background
constexpr std::uint32_t WindowText = 0x80000008u;
constexpr std::uint32_t ButtonFace = 0x8000000Fu;
constexpr std::uint32_t ButtonShadow = 0x80000010u;
constexpr std::uint32_t GrayText = 0x80000011u;
constexpr std::uint32_t ButtonText = 0x80000012u;
constexpr std::uint32_t Highlight3D = 0x80000014u;  // 3-D highlight
constexpr std::uint32_t Light3D = 0x80000016u;
} // namespace SysColor

namespace OleColor {

// The stored value of a red-green-blue colour: &H00BBGGRR.
constexpr std::uint32_t Rgb(int r, int g, int b)
{
    return (static_cast<std::uint32_t>(b & 0xFF) << 16) | (static_cast<std::uint32_t>(g & 0xFF) << 8)
        | static_cast<std::uint32_t>(r & 0xFF);
}

// The device colour of a stored colour as &H00BBGGRR, or -1 when it cannot be translated
// (a high byte other than 0x00 or 0x80, or an unknown system colour index).
std::int32_t TranslateColor(std::uint32_t ole);

// The same as a QColor; invalid when the translation fails.
QColor toQColor(std::uint32_t ole);

// The stored value of a QColor (its red, green and blue).
std::uint32_t fromQColor(const QColor& c);

} // namespace OleColor
