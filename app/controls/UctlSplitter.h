#pragma once
// A thin bar the user drags to move a border between two areas of a window. The bar never
// moves itself: while the left button is held on it a dotted line 4 pixels thick follows
// the mouse, kept between Min and Max, and on release the bar raises NewTop (Style 0,
// horizontal bar) or NewLeft (Style 1, vertical bar) with the position, in the container's
// twips, where the host should put it.
//
// Whenever the bar is resized and when its Style is set, its thickness is set to 4 pixels
// (its width for Style 1, its height for Style 0); the other dimension is the host's.
//
// Min and Max are kept in pixels counted from the top (Style 0) or left (Style 1) edge of
// the container's outer rectangle (its frame, for a window); the properties read and write
// them in twips. A Style 0 line also stays 4 pixels above the container's bottom edge.
//
// Bag keys, read and written in this order: "Style" (default 1), "Enabled" (default True),
// "Min" (default 0), "Max" (default the container's height or width in twips, taken as a
// pixel value); "Min" and "Max" are stored as the kept pixel values.
#include "DragLineSurface.h"
#include "UserControl.h"

#include <memory>

class UctlSplitter : public UserControl {
    Q_OBJECT
public:
    static constexpr int Thickness = 4;   // pixels: the bar's and the line's thickness

    explicit UctlSplitter(QWidget* parent = nullptr);
    ~UctlSplitter() override;

    std::int32_t Style() const { return style_; }
    void setStyle(std::int32_t style);
    // The bar's own enabled state: a disabled bar receives no mouse input.
    bool Enabled() const { return isEnabled(); }
    void setEnabled(bool enabled);
    // Twips.
    std::int32_t Min() const;
    void setMin(std::int32_t vNewValue);
    std::int32_t Max() const;
    void setMax(std::int32_t vNewValue);

    void ReadProperties(const PropertyBag& bag) override;
    void WriteProperties(PropertyBag& bag) const override;

    // Draws the drag line on another surface (tests); nullptr: the window overlay again.
    void setDragSurface(DragLineSurface* surface);
    const cDottedBrush& brush() const { return brush_; }
    bool dragging() const { return dragging_; }
    // The line now drawn, in screen pixels.
    QRect dragLine() const { return QRect(lineX_, lineY_, lineWidth_, lineHeight_); }

signals:
    void NewTop(int Top);    // 1
    void NewLeft(int Left);  // 2
    void DblClick();         // 3

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int twipsPerPixel() const;
    std::int32_t defaultMax() const;
    void layoutBar();
    void invertLine();

    std::int32_t style_ = 1;
    std::int32_t min_ = 0;   // pixels
    std::int32_t max_ = 0;   // pixels
    bool dragging_ = false;
    int lineX_ = 0, lineY_ = 0, lineWidth_ = 0, lineHeight_ = 0;
    cDottedBrush brush_;
    WindowOverlaySurface overlay_;
    DragLineSurface* surface_ = &overlay_;
};
