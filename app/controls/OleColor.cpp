#include "OleColor.h"

#include <QGuiApplication>
#include <QPalette>

#include <array>
#include <optional>

namespace OleColor {
namespace {

struct SystemRole {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// System colour index -> palette colour. Index 25 has no colour on the desktop either.
std::optional<SystemRole> roleOf(std::uint32_t index)
{
    using P = QPalette;
    static const std::array<std::optional<SystemRole>, 31> table = {{
        SystemRole{P::Active, P::Button},            // 0 scroll bar
        SystemRole{P::Active, P::Dark},              // 1 desktop
        SystemRole{P::Active, P::Highlight},         // 2 active caption
        SystemRole{P::Active, P::Mid},               // 3 inactive caption
        SystemRole{P::Active, P::Window},            // 4 menu
        SystemRole{P::Active, P::Base},              // 5 window background
        SystemRole{P::Active, P::Shadow},            // 6 window frame
        SystemRole{P::Active, P::WindowText},        // 7 menu text
        SystemRole{P::Active, P::Text},              // 8 window text
        SystemRole{P::Active, P::HighlightedText},   // 9 caption text
        SystemRole{P::Active, P::Button},            // 10 active border
        SystemRole{P::Active, P::Button},            // 11 inactive border
        SystemRole{P::Active, P::Dark},              // 12 application workspace
        SystemRole{P::Active, P::Highlight},         // 13 highlight
        SystemRole{P::Active, P::HighlightedText},   // 14 highlighted text
        SystemRole{P::Active, P::Button},            // 15 button face
        SystemRole{P::Active, P::Dark},              // 16 button shadow
        SystemRole{P::Disabled, P::Text},            // 17 grey text
        SystemRole{P::Active, P::ButtonText},        // 18 button text
        SystemRole{P::Inactive, P::WindowText},      // 19 inactive caption text
        SystemRole{P::Active, P::Light},             // 20 3-D highlight
        SystemRole{P::Active, P::Shadow},            // 21 3-D dark shadow
        SystemRole{P::Active, P::Midlight},          // 22 3-D light
        SystemRole{P::Active, P::ToolTipText},       // 23 tool tip text
        SystemRole{P::Active, P::ToolTipBase},       // 24 tool tip background
        std::nullopt,                                // 25
        SystemRole{P::Active, P::Link},              // 26 hot-tracked item
        SystemRole{P::Active, P::Highlight},         // 27 active caption gradient
        SystemRole{P::Active, P::Mid},               // 28 inactive caption gradient
        SystemRole{P::Active, P::Highlight},         // 29 menu highlight
        SystemRole{P::Active, P::Window},            // 30 menu bar
    }};
    return index < table.size() ? table[index] : std::nullopt;
}

} // namespace

QColor toQColor(std::uint32_t ole)
{
    const std::uint32_t high = ole >> 24;
    if (high == 0x00)
        return QColor(ole & 0xFF, (ole >> 8) & 0xFF, (ole >> 16) & 0xFF);
    if (high != 0x80)
        return QColor();
    const auto role = roleOf(ole & 0x00FFFFFFu);
    if (!role)
        return QColor();
    const QColor c = QGuiApplication::palette().color(role->group, role->role);
    return QColor(c.red(), c.green(), c.blue());
}

std::int32_t TranslateColor(std::uint32_t ole)
{
    const QColor c = toQColor(ole);
    return c.isValid() ? static_cast<std::int32_t>(fromQColor(c)) : -1;
}

std::uint32_t fromQColor(const QColor& c)
{
    return Rgb(c.red(), c.green(), c.blue());
}

} // namespace OleColor
