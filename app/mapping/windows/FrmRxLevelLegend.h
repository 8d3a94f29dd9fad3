#pragma once
// The "Mapping legend" window: the colour scale of the indoor RX-level map. Eight threshold
// bars beside a colour bar; bars 1 to 6 are dragged up and down to move their threshold's
// level, a double-click on any bar picks its colour. Changes reach the colour table at
// once; "Apply" stores them and raises ChangeColor, "Load default" only goes back to the
// default thresholds. The mapping window loads the legend with itself, shows it modeless
// from its "Legend" command and unloads it with itself; closing it only hides it.
#include "RxLevelLegend.h"

#include <QWidget>

#include <array>

class QLabel;
class QPushButton;
class QTabWidget;

class FrmRxLevelLegend final : public QWidget {
    Q_OBJECT
public:
    // Design sizes in twips.
    static constexpr int ColorBarTop = 360, ColorBarHeight = 3780, ColorBarWidth = 180;
    static constexpr int BarWidth = 105, BarHeight = 195;

    // Loads the thresholds: the defaults, then the stored ones over them.
    explicit FrmRxLevelLegend(QWidget* owner = nullptr);

    const RxLevelLegend& Legend() const { return legend_; }
    // The colour of an RX level text; may rewrite the text (see RxLevelLegend::RxColor).
    std::uint32_t RxColor(QString& level) const { return legend_.RxColor(level); }

    // The vertical place of a level on the scale, and the level of a threshold bar whose
    // top is at `barTop`: the one inverts the other, so a click without a move keeps the level.
    static double LevelY(double level);
    static std::int32_t LevelOfBarTop(int barTop);
    // The top of threshold bar i, in twips from the top of the scale area.
    int BarTop(int i) const { return barTops_[static_cast<std::size_t>(i)]; }

    // Threshold bar handlers (bar index, button state and pointer place inside the bar in twips).
    void PicSeuil_MouseDown(int index, int y);
    void PicSeuil_MouseMove(int index, Qt::MouseButtons buttons, int y);
    void PicSeuil_MouseUp(int index);
    void PicSeuil_DblClick(int index);
    void CmdLoadDefault_Click();
    void CmdApply_Click();

    // Closes for good (the mapping window's unload): the layout is saved.
    void Unload();

signals:
    void ChangeColor();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeBar(int i, int top);
    void placeBarOnLevel(int i);
    void BuildColorTable();

    RxLevelLegend legend_;
    QTabWidget* tab_;
    QWidget* scale_;
    QWidget* colorBar_;
    std::array<QLabel*, RxLevelLegend::kThresholds> bars_{};
    std::array<int, RxLevelLegend::kThresholds> barTops_{};
    QPushButton* cmdLoadDefault_;
    QPushButton* cmdApply_;
    int grabOffset_ = 0;
    std::uint32_t lastColor_ = 0;   // the colour dialog starts on the colour last chosen
    bool unloading_ = false;
};
