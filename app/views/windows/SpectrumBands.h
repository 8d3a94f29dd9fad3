#pragma once
// The band panes of the spectrum window without their drawing: which channel each bar of a
// pane stands for, the level, BSIC text and colours of every bar and its max-hold bar, how an
// RF or BCCH scan result changes them, clearing and the fade-out, and the numbers of the
// pane layout. The zoom view (SpectrumZoom) shares the colour and max-hold rules.
//
// Levels are whole dBm; a pane shows -30 dBm at its top edge and -115 dBm at its bottom.
#include <QColor>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class cFreqSets;

namespace Spectrum {

constexpr int BandCount = 5;
// A pane's top and bottom edge, and the vertical span they cover.
constexpr int TopLevel = -30;
constexpr int BottomLevel = -115;
constexpr int LevelSpan = TopLevel - BottomLevel;
// Special levels: emptied (cleared, and the floor of the fade-out), a bar just created, the
// next channel of a BCCH sweep.
constexpr int EmptyLevel = -115;
constexpr int CreatedLevel = -120;
constexpr int SweepLevel = -125;
// Bars and their spacing (twips): bar i is 15 wide at 30 i + 15.
constexpr int BarWidth = 15;
constexpr int BarPitch = 30;
constexpr int BarHeightDb = 150;
// The BSIC text of a bar that never received a BCCH result, and of one without a BCCH.
inline const QString NoBsic = QStringLiteral("***");

// The fixed facts of one band pane.
struct BandInfo {
    const char* name;     // the header text
    const char* suffix;   // of the pane's control names: ShpFreq850, LblRxLevGSM, ...
    int bars;
};
const BandInfo& Band(int band);
bool IsBand(int band);

// The channel bar i of a pane stands for.
int ChannelOfBar(int band, int bar);
// The bar of channel c in a pane; -1 when the pane has no bar for it.
int BarOfChannel(int band, int channel);
// The bar under a horizontal position (twips): x / 30, at least 0, at most the last bar.
int IndexOfX(int band, int x);
// The pane width for its bars: 30 n + 45.
int PaneWidth(int band);

// Colours of the bars.
struct BarColours {
    QColor fill;
    QColor border;
};
namespace Colours {
inline const QColor Blue{0, 0, 255};
inline const QColor IdleFill{176, 176, 176};
inline const QColor HoldFill{255, 128, 128};
inline const QColor HoldBorder{255, 128, 255};
inline const QColor Grid{224, 224, 224};
inline const QColor CurrentChannel{255, 0, 0};
inline const QColor EGsmFill{255, 240, 208};
} // namespace Colours
// The colours a BCCH result gives a bar that shows `shownBsic`.
BarColours BcchColours(const QString& shownBsic, bool isBcch, const QString& resultBsic);

// One bar with its max-hold bar.
struct Bar {
    int level = CreatedLevel;
    QString bsic;   // empty: never received a BCCH result and never cleared
    QColor fill = Colours::IdleFill;
    QColor border = Colours::Blue;
    int hold = CreatedLevel;
};

// Max hold: while on, the hold bar rises to its level bar; it never falls by itself.
void ApplyMaxHold(Bar& bar, bool maxHold);
// A BCCH result on a bar: its colours, its BSIC (none for a carrier that is no BCCH), its level
// and max hold.
void ApplyBcchResult(Bar& bar, bool isBcch, const QString& bsic, int level, bool maxHold);

// The bars of one pane.
class BandPane {
public:
    explicit BandPane(int band);

    int band() const { return band_; }
    int count() const { return static_cast<int>(bars_.size()); }
    const Bar& bar(int i) const { return bars_.at(static_cast<std::size_t>(i)); }
    bool exists(int i) const { return i >= 0 && i < count(); }

    // A rebuild of the pane puts the bars that never received a BCCH result (and were never
    // cleared) back at the bottom edge, with their hold bars.
    void ResetUnreported();
    // An RF result for bar i: blue border, its level; fill and BSIC text stay.
    void ApplyRF(int i, int level, bool maxHold);
    // A BCCH result for bar i: colours, BSIC text and level, max hold.
    void ApplyBCCH(int i, bool isBcch, const QString& bsic, int level, bool maxHold);
    // After a BCCH result for bar i, the next channel of the sweep is emptied (not after the
    // last E-GSM channel, whose neighbour in the pane is channel 0).
    void MarkSweep(int i);
    // Every level bar empty with BSIC "***", every hold bar empty.
    void Clear();
    // One fade-out step: every level bar at -115 or higher falls by 10 dB. False when no bar fell.
    bool Fade();

    // "***" for a bar that does not exist.
    QString LevelText(int i) const;
    QString BsicText(int i) const;

private:
    int band_;
    std::vector<Bar> bars_;
};

// The bands shown for the scan parameters in force (bit b: pane b).
struct ScanParameters {
    std::int32_t scnType = 0;          // 1 by band, else by set
    bool traceFile = false;            // the connection replays a trace file
    std::int32_t bands = 0;            // by band: the band bitmap
    const cFreqSets* set = nullptr;    // by set: the ranges (none received: null)
    std::function<bool(int)> supported;  // the phone supports the band
};
std::int32_t ShownBands(const ScanParameters& p);
// The band panes are laid out in three rows: GSM 850, R band and GSM 900 share row 0.
int RowOfBand(int band);
int RowCount(std::int32_t shownBands);
// The height of each of r rows (twips), nearest whole number; 0 or less: no layout.
int RowHeight(int innerHeight, int toolbarHeight, int rows);

// The level axis of a pane: levels -30, -40, ... -110 with their labels.
constexpr int AxisLevels = 9;
int AxisLevel(int k);
// The vertical position (twips, from the pane's top) of the tick of axis level k in a pane of
// that height.
int AxisTickY(int k, int paneHeight);

} // namespace Spectrum
