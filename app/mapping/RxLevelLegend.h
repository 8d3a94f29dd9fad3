#pragma once
// The colour scale of the indoor RX-level map: eight thresholds from -40 dBm (threshold 0) to
// -110 dBm (threshold 7), a table of 71 colours (one per whole dBm from -110 to -40) made by
// linear interpolation between neighbouring thresholds, and the colour of an RX level text.
// Colours are RGB values: red + 256 x green + 65536 x blue.
//
// The thresholds persist in the registry under the program key's "Mapping\Threshold0" to
// "Mapping\Threshold7", each with the DWORD values "Red", "Green", "Blue" and "RXlev".
#include "ClsColorSeuil.h"

#include <QString>

#include <array>
#include <cstdint>

class RxLevelLegend {
public:
    static constexpr int kThresholds = 8;
    static constexpr std::int32_t kTopLevel = -40;
    static constexpr std::int32_t kBottomLevel = -110;
    // Levels above this one (and below the bottom level) get the out-of-range colour.
    static constexpr std::int32_t kHighestInRange = -20;
    static constexpr std::uint32_t kWhite = 0xFFFFFF;

    using Thresholds = std::array<ClsColorSeuil, kThresholds>;

    // Starts on the default thresholds, the table built.
    RxLevelLegend();

    static Thresholds DefaultThresholds();
    static std::uint32_t Rgb(std::int32_t r, std::int32_t g, std::int32_t b)
    {
        return static_cast<std::uint32_t>(r) + 256u * static_cast<std::uint32_t>(g) + 65536u * static_cast<std::uint32_t>(b);
    }
    // A set the table can be built from: levels falling strictly from -40 (threshold 0) to
    // -110 (threshold 7), every component 0 to 255.
    static bool IsValid(const Thresholds& thresholds);

    const Thresholds& thresholdList() const { return thresholds_; }
    const ClsColorSeuil& threshold(int i) const { return thresholds_.at(static_cast<std::size_t>(i)); }
    // Changes one threshold's colour or level and rebuilds the table.
    void setThreshold(int i, const ClsColorSeuil& value);
    void setThresholdLevel(int i, std::int32_t level);
    // Takes a colour &H00BBGGRR as the colour dialog gives it.
    void setThresholdColor(int i, std::uint32_t color);

    // Back to the default thresholds, the table rebuilt; the registry is not touched.
    void LoadDefault();
    // Reads the stored thresholds over the defaults; a stored set that cannot give a table
    // (levels not falling, ends not at -40 and -110, a component out of 0..255) is left
    // for the defaults. True when the stored set was taken.
    bool Load();
    // Writes the eight thresholds, each "Red", "Green", "Blue", "RXlev" in this order.
    void SaveLegend() const;

    // The colour of a level text in dBm: the leading number of the text ("***" and other
    // texts without one read 0); below -110 or above -20 the out-of-range colour; a level
    // above -40 counts as -40 and the text becomes "-40".
    std::uint32_t RxColor(QString& level) const;
    // The table's colour of a whole level from -110 to -40.
    std::uint32_t ColorOfLevel(std::int32_t level) const;
    std::uint32_t OutOfRangeColor() const { return outOfRange_; }

    // The registry key of threshold i.
    static QString ThresholdKey(int i);

private:
    void BuildColorTable();

    Thresholds thresholds_{};
    std::array<std::uint32_t, kTopLevel - kBottomLevel + 1> table_{};
    std::uint32_t outOfRange_ = kWhite;
};
