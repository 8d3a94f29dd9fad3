#include "DragLineSurface.h"

#include <QPainter>

namespace {

// A transparent child of a window that inverts what lies under it with the pattern, aligned
// to the screen so that neighbouring transfers keep one checkerboard.
class InvertOverlay final : public QWidget {
public:
    InvertOverlay(QWidget* window, const QRect& screenRect, const cDottedBrush& brush)
        : QWidget(window), screenRect_(screenRect), brush_(brush)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(QRect(window->mapFromGlobal(screenRect.topLeft()), screenRect.size()));
        raise();
        show();
    }

    QRect screenRect() const { return screenRect_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The colours of a fresh screen context, not the widget's palette.
        p.setBackground(Qt::white);
        p.setPen(Qt::black);
        cDottedBrush::SetBrushOrigin(p, screenRect_.x(), screenRect_.y());
        brush_.DrawLine(p, 0, 0, width(), height(), PatRop::PATINVERT, cDottedBrush::KeepColor,
                        cDottedBrush::KeepColor);
    }

private:
    QRect screenRect_;
    const cDottedBrush& brush_;
};

} // namespace

void WindowOverlaySurface::Begin(QWidget* control)
{
    window_ = control->window();
}

void WindowOverlaySurface::PatInvert(const QRect& screenRect, const cDottedBrush& brush)
{
    if (!window_ || screenRect.isEmpty())
        return;
    std::erase_if(overlays_, [](const QPointer<QWidget>& o) { return o.isNull(); });
    for (auto it = overlays_.begin(); it != overlays_.end(); ++it) {
        if (static_cast<InvertOverlay*>(it->data())->screenRect() == screenRect) {
            delete it->data();   // inverting twice at the same place restores it
            overlays_.erase(it);
            return;
        }
    }
    overlays_.emplace_back(new InvertOverlay(window_, screenRect, brush));
}

void WindowOverlaySurface::End()
{
    for (const auto& o : overlays_)
        delete o.data();
    overlays_.clear();
    window_ = nullptr;
}
