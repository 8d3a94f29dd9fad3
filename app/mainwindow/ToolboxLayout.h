#pragma once
// The stacking of the side toolbox's three panels, in twips: panels stacked from the top in
// index order, each under its splitter; the first visible panel's splitter at 0 and disabled;
// a hidden panel's splitter parked at the bottom; every visible panel at least MinHeight
// (its header) high. Opening a panel shares the height equally again; closing one shares its
// height among the others; a dropped splitter, a resized toolbox and a panel's restore button
// fit the stack as the main window's toolbox does. The widgets follow this model, so that no
// position drifts through pixel rounding.
#include <array>
#include <cstdint>

class ToolboxLayout {
public:
    static constexpr int Panels = 3;
    static constexpr std::int32_t MinHeight = 285;   // a panel this high shows its header only

    struct Panel {
        bool visible = false;
        std::int32_t splitterTop = 0;
        bool splitterEnabled = false;
        std::int32_t splitterMin = 0;
        std::int32_t splitterMax = 0;
        std::int32_t top = 0;
        std::int32_t height = 0;
    };

    explicit ToolboxLayout(std::int32_t splitterHeight = 60) : hs_(splitterHeight) {}

    // The toolbox's inner height H.
    std::int32_t Height() const { return h_; }
    void setHeight(std::int32_t H) { h_ = H; }
    std::int32_t SplitterHeight() const { return hs_; }
    int VisibleCount() const { return n_; }
    const Panel& panel(int i) const { return panels_[static_cast<std::size_t>(i)]; }

    // Opens a hidden panel; true when it is the first one (the toolbox is to be shown).
    bool ShowPanel(int i);
    // Closes a visible panel; true when it was the last one (the toolbox is to be hidden).
    bool HidePanel(int i);
    // The end of a drag of splitter k at Top.
    void SplitterDropped(int k, std::int32_t Top);
    // The toolbox changed height (to Height()).
    void Resized();
    // The restore button of panel i: that panel takes all the free height.
    void Restore(int i);
    // Enabled exactly when panel i is visible and another visible panel is taller than MinHeight.
    bool RestorePossible(int i) const;

private:
    Panel& p(int i) { return panels_[static_cast<std::size_t>(i)]; }
    void adjust(int i, std::int32_t top, std::int32_t height);
    void updateLimits();

    std::int32_t hs_;
    std::int32_t h_ = 0;
    int n_ = 0;
    std::array<Panel, Panels> panels_{};
};
