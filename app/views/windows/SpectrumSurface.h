#pragma once
// The drawing pieces of the spectrum window.
//
// SpectrumShape: a rectangle with a fill (or none) and a border; a "mask-not-pen" shape
// keeps of what lies below only the colour its own pen lacks (below AND NOT pen), so that it
// tints the bars it covers instead of hiding them.
//
// SpectrumSurface: a pane of bars. Horizontally its unit is the twip, vertically the dBm
// (-30 at the top edge, -115 at the bottom). What is drawn on it (grid lines) stays until it
// is cleared, as on a persistent drawing surface; the bars are drawn over it from the bar
// model the pane shows, hold bars behind their level bars. Pointer and arrow-key events are
// passed on in the pane's units.
#include "SpectrumBands.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class SpectrumShape : public QWidget {
    Q_OBJECT
public:
    explicit SpectrumShape(QWidget* parent, const QColor& border, std::optional<QColor> fill = std::nullopt,
                           bool maskNotPen = false);
    void setColours(const QColor& border, std::optional<QColor> fill);
    QColor BorderColor() const { return border_; }
    std::optional<QColor> FillColor() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor border_;
    std::optional<QColor> fill_;
    bool maskNotPen_;
};

// The key codes of the arrow keys that move a pane's cursor.
namespace SpectrumKeys {
constexpr int Left = 37;
constexpr int Right = 39;
} // namespace SpectrumKeys

class SpectrumSurface : public QWidget {
    Q_OBJECT
public:
    // What the surface shows of a bar model.
    struct Bars {
        std::function<int()> count;
        std::function<const Spectrum::Bar&(int)> bar;
        std::function<int(int)> left;   // twips
        std::function<int()> width;     // twips
        std::optional<QColor> solidFill;   // drawn instead of each bar's fill
        QColor holdFill;
        QColor holdBorder;
    };

    explicit SpectrumSurface(QWidget* parent = nullptr);
    void setBars(Bars bars) { bars_ = std::move(bars); update(); }

    // The persistent drawing: grid lines stay until ClearDrawing.
    void ClearDrawing();
    void DrawLevelLine(int level);
    void DrawChannelLine(int xTwips);
    int drawnLines() const { return static_cast<int>(levelLines_.size() + channelLines_.size()); }

    // Pixel row of a level, and pixel column of a position in twips.
    int yOfLevel(double level) const;
    static int xOfTwips(int twips);

signals:
    void MouseDown(int Button, int Shift, int X, int Y);
    void MouseMove(int Button, int Shift, int X, int Y);
    void KeyDown(int KeyCode);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void emitMouse(void (SpectrumSurface::*signal)(int, int, int, int), QMouseEvent* event, int button);

    Bars bars_;
    std::vector<int> levelLines_;
    std::vector<int> channelLines_;
};
