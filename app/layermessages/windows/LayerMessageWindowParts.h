#pragma once
// The set-up that the layer-message windows share: their fixed-pitch font, the band at the
// top holding their toolbar ("cReBarLM" with "cTbrLM"), the row pictures with the uplink and
// downlink arrows, the look of their message grid ("GrdMess") and the placing of band and grid.
#include <QFont>

class ImageList;
class QTableView;
class QToolBar;
class QWidget;

namespace LayerMessageWindowParts {

// Row height of the message grids, in pixels.
constexpr int kRowHeight = 15;

// Gives `window` the grids' font and returns it, for measuring column samples.
QFont SetFont(QWidget& window);
// Makes the band at the top of `window` and the toolbar in it; `band` gets the band.
QToolBar* AddToolbarBand(QWidget& window, QWidget*& band);
// The frame-log row pictures, with "Uplink" and "Downlink" as the request and reply arrows.
void AddDirectionPictures(ImageList& pictures);
// The grid's look: read-only, unwrapped, fixed rows without a row header, titles on the left.
void SetGridLook(QTableView& grid);
// Width a column of `grid` needs to show `text` whole, after the grid's row picture when
// `picture` is set: the style's cell margins, the picture and its spacing, and the grid line.
int CellWidth(const QTableView& grid, const QString& text, bool picture);
// Stretches the band over the top of `window`; unless the window is minimised, fills the rest
// under it (at least `minTop` from the top) with `grid`, inside a small margin.
void Place(QWidget& window, QWidget& band, QWidget& grid, int minTop = 0);
// The smallest size of `window` that Place still fills: the whole toolbar of the band, and the
// grid's heading and one row under it. A stored layout smaller than that is not used.
void SetMinimumSize(QWidget& window, QWidget& band, QTableView& grid, int minTop = 0);

} // namespace LayerMessageWindowParts
