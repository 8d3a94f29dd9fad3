/*
 * Maps an RX level in dBm to a colour along straight lines between the colours of neighbouring
 * thresholds. Changes to the thresholds end in BuildColorTable, which stores one colour per whole
 * level, so a lookup only clamps and indexes. Load and SaveLegend exchange the thresholds with the
 * registry through the same keys and component list. RxColor takes the level as text, which it may
 * rewrite, and settles the out-of-range colour before it turns to the table.
 */
#include "RxLevelLegend.h"

#include "MdlRegistry.h"

#include <algorithm>
#include <cmath>

namespace {

struct Component {
    std::int32_t ClsColorSeuil::*member;
    const char* valueName;
};
// The order in which a threshold's values are read and written.
constexpr Component kComponents[] = {
    {&ClsColorSeuil::R, "Red"}, {&ClsColorSeuil::V, "Green"}, {&ClsColorSeuil::B, "Blue"}, {&ClsColorSeuil::Rxlevel, "RXlev"}};

std::int32_t clampComponent(double value)
{
    return static_cast<std::int32_t>(std::clamp(value, 0.0, 255.0));
}

// The leading number of a text, as the level texts of the reports write it: blanks, a sign,
// digits and a fraction; 0 when the text does not begin with a number.
double leadingNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    const qsizetype digits = i;
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128)
        ++i;
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128)
            ++i;
    }
    // True when no digit was read, as in "-" or "-.". For "-85.5 dBm" digits is 1 and i is 5, so
    // "-85.5" is converted.
    if (i == digits || (i == digits + 1 && text[digits] == QLatin1Char('.')))
        return 0;
    bool ok = false;
    const double value = text.mid(start, i - start).toDouble(&ok);
    return ok ? value : 0;
}

} // namespace

RxLevelLegend::RxLevelLegend()
{
    LoadDefault();
}

RxLevelLegend::Thresholds RxLevelLegend::DefaultThresholds()
{
    return {{{255, 0, 0, -40},
             {255, 120, 0, -50},
             {255, 169, 0, -60},
             {255, 255, 0, -70},
             {181, 255, 0, -80},
             {0, 255, 0, -90},
             {0, 177, 0, -100},
             {0, 100, 0, -110}}};
}

// Levels must fall strictly from kTopLevel to kBottomLevel, so two thresholds at -50 are refused.
// BuildColorTable moves on by at most one segment per level and relies on this order.
bool RxLevelLegend::IsValid(const Thresholds& thresholds)
{
    if (thresholds.front().Rxlevel != kTopLevel || thresholds.back().Rxlevel != kBottomLevel)
        return false;
    for (std::size_t i = 0; i < thresholds.size(); ++i) {
        for (const Component& c : kComponents)
            if (c.member != &ClsColorSeuil::Rxlevel && (thresholds[i].*c.member < 0 || thresholds[i].*c.member > 255))
                return false;
        if (i > 0 && thresholds[i].Rxlevel >= thresholds[i - 1].Rxlevel)
            return false;
    }
    return true;
}

void RxLevelLegend::setThreshold(int i, const ClsColorSeuil& value)
{
    // at throws for an index out of range before the table is touched; a negative index becomes a
    // huge one in the cast.
    thresholds_.at(static_cast<std::size_t>(i)) = value;
    BuildColorTable();
}

void RxLevelLegend::setThresholdLevel(int i, std::int32_t level)
{
    ClsColorSeuil value = threshold(i);
    value.Rxlevel = level;
    setThreshold(i, value);
}

void RxLevelLegend::setThresholdColor(int i, std::uint32_t color)
{
    ClsColorSeuil value = threshold(i);
    // Red is in the lowest byte: 0x0078FF gives red 255, green 120 and blue 0. Bits above the
    // third byte are ignored.
    value.R = static_cast<std::int32_t>(color & 0xFF);
    value.V = static_cast<std::int32_t>((color >> 8) & 0xFF);
    value.B = static_cast<std::int32_t>((color >> 16) & 0xFF);
    setThreshold(i, value);
}

void RxLevelLegend::LoadDefault()
{
    thresholds_ = DefaultThresholds();
    outOfRange_ = kWhite;
    BuildColorTable();
}

QString RxLevelLegend::ThresholdKey(int i)
{
    return MdlRegistry::ProgramKey() + QStringLiteral("\\Mapping\\Threshold") + QString::number(i);
}

bool RxLevelLegend::Load()
{
    LoadDefault();
    // Read into a copy, so that a set refused by IsValid leaves the defaults and their table in
    // force. LoadDefault has also put outOfRange_ back to kWhite.
    Thresholds stored = thresholds_;
    for (int i = 0; i < kThresholds; ++i)
        for (const Component& c : kComponents) {
            std::int32_t& field = stored[static_cast<std::size_t>(i)].*c.member;
            field = MdlRegistry::RegReadNumber(MdlRegistry::HKEY_LOCAL_MACHINE, ThresholdKey(i),
                                               QString::fromLatin1(c.valueName), field);
        }
    if (!IsValid(stored))
        return false;
    thresholds_ = stored;
    BuildColorTable();
    return true;
}

void RxLevelLegend::SaveLegend() const
{
    MdlRegistry::WriteBatch batch;
    for (int i = 0; i < kThresholds; ++i)
        for (const Component& c : kComponents)
            MdlRegistry::RegWriteValue(MdlRegistry::HKEY_LOCAL_MACHINE, ThresholdKey(i), QString::fromLatin1(c.valueName),
                                       threshold(i).*c.member, MdlRegistry::KindNumber);
}

void RxLevelLegend::BuildColorTable()
{
    // Thresholds numbered from 0 here; the segment moves on only once a level is strictly
    // below the next threshold's, and never past the last threshold.
    std::size_t prev = 0, next = 1;
    for (std::int32_t level = kTopLevel; level >= kBottomLevel; --level) {
        if (level < thresholds_[next].Rxlevel && next + 1 < thresholds_.size()) {
            prev = next;
            ++next;
        }
        const ClsColorSeuil& p = thresholds_[prev];
        const ClsColorSeuil& n = thresholds_[next];
        const double span = static_cast<double>(p.Rxlevel) - n.Rxlevel;
        // Two thresholds can share a level after setThresholdLevel; the zero slope then yields the
        // colour of n instead of a division by zero.
        auto slopeOf = [&](std::int32_t ClsColorSeuil::*c) { return span == 0 ? 0.0 : (p.*c - n.*c) / span; };
        auto straight = [&](std::int32_t ClsColorSeuil::*c) {
            const double slope = slopeOf(c);
            // Between the defaults at -40 and -50, green has slope (0 - 120) / 10 = -12 and
            // intercept 120 - 600 = -480, so level -45 gives -480 + 540 = 60.
            const double intercept = n.*c - slope * n.Rxlevel;
            return clampComponent(std::nearbyint(intercept + level * slope));
        };
        const double blueSlope = slopeOf(&ClsColorSeuil::B);
        // Blue, unlike red and green, has its intercept rounded before use, which can shift a
        // result by one. With blue 10 at -40 and 0 at -47 the intercept 67.14 becomes 67, and
        // level -41 gives 8.43, so 8 instead of 9.
        const double blueIntercept = std::nearbyint(n.B - blueSlope * n.Rxlevel);
        const std::int32_t blue = clampComponent(std::nearbyint(blueIntercept + level * blueSlope));
        table_[static_cast<std::size_t>(level - kBottomLevel)] =
            Rgb(straight(&ClsColorSeuil::R), straight(&ClsColorSeuil::V), blue);
    }
}

std::uint32_t RxLevelLegend::ColorOfLevel(std::int32_t level) const
{
    // Entry 0 is kBottomLevel; without the clamp a level beyond either end would index outside the
    // table.
    level = std::clamp(level, kBottomLevel, kTopLevel);
    return table_[static_cast<std::size_t>(level - kBottomLevel)];
}

std::uint32_t RxLevelLegend::RxColor(QString& level) const
{
    const double value = leadingNumber(level);
    // Compares the value before rounding, so a level a fraction below kBottomLevel is out of range
    // although rounding would bring it back.
    if (value < kBottomLevel || value > kHighestInRange)
        return outOfRange_;
    if (value > kTopLevel) {
        level = QStringLiteral("-40");
        return ColorOfLevel(kTopLevel);
    }
    // In the default rounding mode halves go to the even number: -74.5 becomes -74 and -75.5
    // becomes -76.
    return ColorOfLevel(static_cast<std::int32_t>(std::nearbyint(value)));
}
