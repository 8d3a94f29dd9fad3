/*
 * Keeps the bars of a selected channel range and places scan results in them. Start fixes the set
 * and the number of bars, and Build then sets their width and empties them, so results must come
 * after both. RF results find their bar by channel, while BCCH results fill the bars in turn
 * through position_, which Build leaves where it was.
 */
#include "SpectrumZoom.h"

#include "ClsChannelSet.h"
#include "ClsChannelSets.h"

#include <algorithm>
#include <cmath>

namespace Spectrum {

namespace {

constexpr int kSpectrumZoomGsm900 = 1;
constexpr int kChannels = 1024;

Bar emptyZoomBar()
{
    Bar b;
    b.level = EmptyLevel;
    b.hold = EmptyLevel;
    b.bsic.clear();
    b.fill = ZoomColours::RfFill;
    b.border = Colours::Blue;
    return b;
}

} // namespace

void Zoom::Start(int band, int inf, int sup)
{
    set_ = cFreqSets();
    band_ = band;
    position_ = 0;
    ClsChannelSets& ranges = set_.FreqSet(band);
    // Selecting 1000 to 10 gives 1000..1023 and 0..10, so 24 + 11 = 35 bars. The upper range is
    // added first because first_ is taken from the first range.
    if (band == kSpectrumZoomGsm900 && sup < inf) {
        ranges.Add(ClsChannelSet(inf, kChannels - 1));
        ranges.Add(ClsChannelSet(0, sup));
    } else {
        ranges.Add(ClsChannelSet(inf, sup));
    }
    int d = 0;
    for (const ClsChannelSet& range : ranges)
        d += std::max(0, range.EndChannel() - range.StartChannel() + 1);
    first_ = ranges.Item(1).StartChannel();
    bars_.assign(static_cast<std::size_t>(d), emptyZoomBar());
}

int Zoom::ChannelOfBar(int i) const
{
    return ((first_ + i) % kChannels + kChannels) % kChannels;
}

int Zoom::BarOfChannel(int arfcn) const
{
    if (set_.FindInfBound(arfcn) == cFreqSets::NotInSet)
        return -1;
    // With first_ = 1000, channel 5 gives -995 + 1024 = bar 29; ChannelOfBar wraps the same way
    // back.
    int i = arfcn - first_;
    if (i < 0)
        i += kChannels;
    return exists(i) ? i : -1;
}

void Zoom::Build(int paneWidth, int labelWidth)
{
    const int d = count();
    if (d > 0) {
        // Widths are whole multiples of 15. For 35 bars in 6000 twips, 5460 / 525 gives 10, so
        // 150; with the gaps they take 35 * 165 + 15 = 5790.
        const int w = BarWidth * ((paneWidth - (BarWidth * d + BarWidth)) / (BarWidth * d));
        barWidth_ = std::clamp(w, BarWidth, MaxBarWidth);
    } else {
        barWidth_ = MaxBarWidth;
    }
    labelStep_ = std::max(1, static_cast<int>(std::nearbyint(static_cast<double>(labelWidth) / barWidth_)));
    const int pitch = barWidth_ + 15;
    // Rounding to nearest can be too small: at width 195 it gives 1, but a 270 label needs two
    // pitches of 210.
    labelStep_ = std::max(labelStep_, (labelWidth + pitch - 1) / pitch);
    std::fill(bars_.begin(), bars_.end(), emptyZoomBar());
}

int Zoom::IndexOfX(int x) const
{
    const int i = std::max(0, x) / (barWidth_ + 15);
    return i < count() ? i : -1;
}

bool Zoom::ApplyRF(int arfcn, int level, bool maxHold, int* barOut)
{
    const int i = BarOfChannel(arfcn);
    if (i < 0)
        return false;
    Bar& b = bars_[static_cast<std::size_t>(i)];
    b.level = level;
    // Unlike in a band pane, an RF result wipes the BSIC, so the next BCCH result here cannot show
    // as a change.
    b.bsic = NoBsic;
    b.fill = ZoomColours::RfFill;
    b.border = Colours::Blue;
    ApplyMaxHold(b, maxHold);
    if (barOut)
        *barOut = i;
    return true;
}

bool Zoom::ApplyBCCH(int arfcn, bool isBcch, const QString& bsic, int level, bool maxHold, int* barOut)
{
    if (!set_.IsRFinSet(arfcn) || bars_.empty())
        return false;
    // Kept because position_ moves on before barOut is set, and the caller is told the bar that
    // was filled.
    const int p = position_;
    ApplyBcchResult(bars_[static_cast<std::size_t>(p)], isBcch, bsic, level, maxHold);
    position_ = (position_ + 1) % count();
    Bar& next = bars_[static_cast<std::size_t>(position_)];
    next.level = SweepLevel;
    next.hold = SweepLevel;
    if (barOut)
        *barOut = p;
    return true;
}

} // namespace Spectrum
