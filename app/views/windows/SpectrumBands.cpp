/*
 * Holds the arithmetic and state of the band panes: channel to bar and back, colours and max hold
 * of a bar, and the layout of the rows. Scan results reach a BandPane by bar index, so a channel
 * goes through BarOfChannel first; its -1 for "no bar" is then dropped by the pane's own exists()
 * checks. The free functions ApplyBcchResult and ApplyMaxHold carry the rules for a single bar,
 * and BandPane applies them to the bars it owns.
 */
#include "SpectrumBands.h"

#include "ClsChannelSets.h"
#include "cFreqSets.h"

#include <algorithm>
#include <cmath>

namespace Spectrum {

namespace {

// These numbers index kBands and are also the bit positions in a band bitmap, so the order of the
// table must follow them.
constexpr int kGsm850 = 0;
constexpr int kGsm900 = 1;
constexpr int kDcs = 2;
constexpr int kPcs = 3;
constexpr int kBandR = 4;
// The GSM 900 pane shows the 49 E-GSM channels 975..1023 before 0..124.
constexpr int kEGsmBars = 49;
constexpr int kEGsmFirst = 975;
constexpr int kFadeStep = 10;

// Bar counts follow from the channels: GSM 850 has 124 bars from 128, so it ends at 251; GSM 900
// has 49 + 125 = 174.
const BandInfo kBands[BandCount] = {
    {"GSM 850", "850", 124},
    {"GSM 900", "GSM", 174},
    {"DCS 1800", "DCS", 374},
    {"PCS 1900", "PCS", 299},
    {"R band", "R", 20},
};

// The first channel of the panes numbered straight on (all but GSM 900).
int firstChannel(int band)
{
    switch (band) {
    case kGsm850: return 128;
    case kDcs:
    case kPcs: return 512;
    case kBandR: return 955;
    default: return 0;
    }
}

} // namespace

bool IsBand(int band)
{
    return band >= 0 && band < BandCount;
}

const BandInfo& Band(int band)
{
    // An index out of range is clamped, not refused: -1 yields the GSM 850 entry and 7 the R band.
    // Code that must reject a band asks IsBand first.
    return kBands[std::clamp(band, 0, BandCount - 1)];
}

int ChannelOfBar(int band, int bar)
{
    // Bar 48 is channel 1023, bar 49 is channel 0 and bar 173 is channel 124.
    if (band == kGsm900)
        return bar < kEGsmBars ? kEGsmFirst + bar : bar - kEGsmBars;
    return firstChannel(band) + bar;
}

int BarOfChannel(int band, int channel)
{
    // Needed because Band() clamps: an unknown band would otherwise be measured against another
    // pane's bar count.
    if (!IsBand(band))
        return -1;
    int bar = 0;
    // Channel 975 gives bar 0 and channel 124 gives bar 173; channel 300 gives 349, past the 174
    // bars, and so ends as -1.
    if (band == kGsm900)
        bar = channel >= kEGsmFirst ? channel - kEGsmFirst : channel + kEGsmBars;
    else
        bar = channel - firstChannel(band);
    // A PCS record carries band 3 whatever its channel: only channels of the pane have a bar.
    return bar >= 0 && bar < Band(band).bars ? bar : -1;
}

int IndexOfX(int band, int x)
{
    if (x < 0)
        return 0;
    return std::min(x / BarPitch, Band(band).bars - 1);
}

int PaneWidth(int band)
{
    // The last bar ends at 30 n, which leaves 45 twips free on its right: 124 bars make 3765.
    return BarPitch * Band(band).bars + 45;
}

BarColours BcchColours(const QString& shownBsic, bool isBcch, const QString& resultBsic)
{
    if (!isBcch)
        return {QColor(192, 192, 192), QColor(176, 176, 176)};
    // Red marks a BSIC that changed, such as "12" shown and "34" received. A first result, or one
    // after "***", has nothing to differ from and is blue.
    if (shownBsic != NoBsic && !shownBsic.isEmpty() && shownBsic != resultBsic)
        return {QColor(255, 128, 128), QColor(255, 0, 0)};
    return {QColor(128, 128, 255), Colours::Blue};
}

void ApplyMaxHold(Bar& bar, bool maxHold)
{
    if (maxHold && bar.hold < bar.level)
        bar.hold = bar.level;
}

void ApplyBcchResult(Bar& bar, bool isBcch, const QString& bsic, int level, bool maxHold)
{
    // The colours must be worked out before bar.bsic is overwritten, since they compare the old
    // text with the new one.
    const BarColours colours = BcchColours(bar.bsic, isBcch, bsic);
    bar.fill = colours.fill;
    bar.border = colours.border;
    bar.bsic = isBcch ? bsic : NoBsic;
    bar.level = level;
    ApplyMaxHold(bar, maxHold);
}

BandPane::BandPane(int band) : band_(band), bars_(static_cast<std::size_t>(Band(band).bars)) {}

void BandPane::ResetUnreported()
{
    for (Bar& b : bars_) {
        // ApplyRF leaves the text empty, so bars with RF results alone are reset too; Clear writes
        // "***", which exempts its bars.
        if (b.bsic.isEmpty()) {
            b.level = EmptyLevel;
            b.hold = EmptyLevel;
        }
    }
}

void BandPane::ApplyRF(int i, int level, bool maxHold)
{
    if (!exists(i))
        return;
    Bar& b = bars_[static_cast<std::size_t>(i)];
    b.border = Colours::Blue;
    b.level = level;
    ApplyMaxHold(b, maxHold);
}

void BandPane::ApplyBCCH(int i, bool isBcch, const QString& bsic, int level, bool maxHold)
{
    if (!exists(i))
        return;
    ApplyBcchResult(bars_[static_cast<std::size_t>(i)], isBcch, bsic, level, maxHold);
}

void BandPane::MarkSweep(int i)
{
    // The sweep mark lies below the pane's bottom level, so the next bar vanishes until its own
    // result comes. Its hold bar is left alone.
    if (exists(i) && exists(i + 1) && !(band_ == kGsm900 && i == kEGsmBars - 1))
        bars_[static_cast<std::size_t>(i) + 1].level = SweepLevel;
}

void BandPane::Clear()
{
    for (Bar& b : bars_) {
        b.level = EmptyLevel;
        b.bsic = NoBsic;
        b.hold = EmptyLevel;
    }
}

bool BandPane::Fade()
{
    bool lowered = false;
    for (Bar& b : bars_) {
        // A bar at -95 goes to -105, -115 and -125 and then rests, so repeated calls end with
        // false. Hold bars do not fade.
        if (b.level >= EmptyLevel) {
            b.level -= kFadeStep;
            lowered = true;
        }
    }
    return lowered;
}

QString BandPane::LevelText(int i) const
{
    return exists(i) ? QString::number(bar(i).level) : NoBsic;
}

QString BandPane::BsicText(int i) const
{
    return exists(i) ? bar(i).bsic : NoBsic;
}

std::int32_t ShownBands(const ScanParameters& p)
{
    constexpr std::int32_t kAllBands = 31;
    if (p.scnType == 1)
        return p.traceFile ? kAllBands : (p.bands & kAllBands);
    std::int32_t shown = 0;
    // Without a set no band is shown; likewise an empty `supported` function hides every band
    // instead of being called.
    if (!p.set)
        return shown;
    for (int band = 0; band < BandCount; ++band)
        if (p.set->FreqSet(band).count() > 0 && p.supported && p.supported(band))
            shown |= 1 << band;
    return shown;
}

int RowOfBand(int band)
{
    return band == kDcs ? 1 : band == kPcs ? 2 : 0;
}

int RowCount(std::int32_t shownBands)
{
    // Rows are counted once however many of their bands are shown: bitmap 19 (bands 0, 1 and 4)
    // gives one row, bitmap 7 gives two.
    std::array<bool, 3> used{};
    for (int band = 0; band < BandCount; ++band)
        if (shownBands >> band & 1)
            used[static_cast<std::size_t>(RowOfBand(band))] = true;
    return static_cast<int>(std::count(used.begin(), used.end(), true));
}

int RowHeight(int innerHeight, int toolbarHeight, int rows)
{
    if (rows < 1)
        return 0;
    // 75 twips are kept above, between and below the rows. With 9000 inside, a toolbar of 600 and
    // 3 rows, each gets (9000 - 600 - 300) / 3 = 2700.
    return static_cast<int>(std::nearbyint(static_cast<double>(innerHeight - toolbarHeight - 75 * (rows + 1)) / rows));
}

int AxisLevel(int k)
{
    return TopLevel - 10 * k;
}

int AxisTickY(int k, int paneHeight)
{
    // The axis is inset by 15 twips at both ends. In a pane 2580 high, k = 8 (-110 dBm) lies at 15
    // + 80 * 2550 / 85 = 2415.
    return 15 + static_cast<int>(std::nearbyint(static_cast<double>(TopLevel - AxisLevel(k)) * (paneHeight - 30) / LevelSpan));
}

} // namespace Spectrum
