#pragma once
// Where a splitter draws its drag line: "the screen", addressed in screen pixels, on which
// every transfer inverts the pixels under the brush's 1 bits, so that a second transfer at
// the same place erases the first and nothing under the line needs saving.
//
// WindowOverlaySurface, the one the program uses, inverts inside the dragged control's own
// window: each transfer toggles an overlay child of that window which XORs the pattern over
// whatever the window shows beneath it. Tests draw on a QImage instead.
#include "cDottedBrush.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

class DragLineSurface {
public:
    virtual ~DragLineSurface() = default;
    // Takes the screen context for a drag of `control`.
    virtual void Begin(QWidget* control) = 0;
    // One inverting pattern block transfer of a rectangle in screen pixels.
    virtual void PatInvert(const QRect& screenRect, const cDottedBrush& brush) = 0;
    // Releases the screen context.
    virtual void End() = 0;
};

class WindowOverlaySurface final : public DragLineSurface {
public:
    ~WindowOverlaySurface() override { End(); }
    void Begin(QWidget* control) override;
    void PatInvert(const QRect& screenRect, const cDottedBrush& brush) override;
    void End() override;

private:
    QPointer<QWidget> window_;
    std::vector<QPointer<QWidget>> overlays_;
};
