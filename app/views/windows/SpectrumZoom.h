#pragma once
// The zoom view of the spectrum window without its drawing: the channel range selected in one
// band pane as a frequency set of one or two ranges, one wider bar per channel of it, where RF
// and BCCH results land, and the bar width and label step for the width of the zoom pane.
//
// The bar width never falls below 15 twips: a zoom pane too narrow for its channels clips the
// bars on its right instead of dividing by zero or by a negative width.
#include "SpectrumBands.h"
#include "cFreqSets.h"

#include <vector>

namespace Spectrum {

namespace ZoomColours {
inline const QColor RfFill{128, 128, 255};
inline const QColor HoldFill{255, 192, 255};
inline const QColor HoldBorder{255, 128, 255};
} // namespace ZoomColours

class Zoom {
public:
    // The widest bar, and the width of the first channel label (twips).
    static constexpr int MaxBarWidth = 300;
    static constexpr int LabelWidth = 270;

    // A new zoom on the channels Inf..Sup of a band pane; a GSM 900 selection that starts
    // among the E-GSM channels and ends among 0..124 becomes the two ranges Inf..1023, 0..Sup.
    // The BCCH position starts again at bar 0.
    void Start(int band, int inf, int sup);
    const cFreqSets& set() const { return set_; }
    int band() const { return band_; }

    // d, the number of channels of the set, and s, the first channel of its first range.
    int count() const { return static_cast<int>(bars_.size()); }
    int first() const { return first_; }
    // The channel of bar i: (s + i) mod 1024.
    int ChannelOfBar(int i) const;
    // The bar of a channel of the set; -1 for a channel outside it.
    int BarOfChannel(int arfcn) const;

    // Lays the bars out for a zoom pane of that inner width (twips) and empties them; the
    // channel labels are `labelWidth` wide.
    void Build(int paneWidth, int labelWidth = LabelWidth);
    int barWidth() const { return barWidth_; }
    // Every how many bars a channel label is shown: the label's width over the bar's, and at
    // least so many that the labels stand apart.
    int labelStep() const { return labelStep_; }
    int BarLeft(int i) const { return i * (barWidth_ + 15) + 15; }
    // The bar under a horizontal position (twips); -1 right of the last bar.
    int IndexOfX(int x) const;

    bool exists(int i) const { return i >= 0 && i < count(); }
    const Bar& bar(int i) const { return bars_.at(static_cast<std::size_t>(i)); }
    // An RF result: the bar of its channel; false when the channel lies outside the set.
    bool ApplyRF(int arfcn, int level, bool maxHold, int* bar = nullptr);
    // A BCCH result of a channel of the set fills the BCCH position, whatever its channel, and
    // the next position gets the sweep mark. False (nothing done) outside the set.
    bool ApplyBCCH(int arfcn, bool isBcch, const QString& bsic, int level, bool maxHold, int* bar = nullptr);
    int bcchPosition() const { return position_; }

private:
    cFreqSets set_;
    int band_ = 0;
    int first_ = 0;
    int barWidth_ = BarWidth;
    int labelStep_ = 1;
    int position_ = 0;
    std::vector<Bar> bars_;
};

} // namespace Spectrum
