/*
 * Paints the bar panes and the rectangles laid over them, and turns pointer and arrow-key input
 * into signals. A surface stores its grid lines as levels and twips and reads the bars through the
 * callbacks given to setBars, so each repaint works out the pixels anew for the current size.
 * Input takes the opposite way, from pixels back to twips and dBm. Changes to lines, bars or
 * colours only request a repaint; the drawing itself happens in the paintEvent methods.
 */
#include "SpectrumSurface.h"

#include "InputCodes.h"
#include "Twips.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

SpectrumShape::SpectrumShape(QWidget* parent, const QColor& border, std::optional<QColor> fill, bool maskNotPen)
    : QWidget(parent), border_(border), fill_(fill), maskNotPen_(maskNotPen)
{
    // Lets clicks and moves pass through the shape to the widget beneath, which would otherwise
    // get none where a shape covers it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SpectrumShape::setColours(const QColor& border, std::optional<QColor> fill)
{
    border_ = border;
    fill_ = fill;
    update();
}

namespace {

// The colour whose AND with what lies below keeps what the pen lacks: for the colours of the
// window (each channel 0 or 255, or close to it) multiplying by it gives the same result.
QColor inverted(const QColor& c)
{
    return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
}

} // namespace

void SpectrumShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor fill = fill_.value_or(QColor());
    QColor border = border_;
    if (maskNotPen_) {
        // Multiplying by 255 keeps a channel and by 0 blackens it. A red pen (255, 0, 0) is
        // inverted to (0, 255, 255), so white below turns cyan.
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        fill = inverted(fill);
        border = inverted(border);
    }
    // The fill lies inside the border, so no pixel is drawn twice: a shape one pixel wide is
    // all border.
    const QRect r = rect();
    if (fill_ && r.width() > 2 && r.height() > 2)
        painter.fillRect(r.adjusted(1, 1, -1, -1), fill);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    // Shrinking a side of one pixel for drawRect would leave it zero, so such a line is filled
    // directly. Otherwise the shrink by one keeps the right and bottom border inside the widget.
    if (r.width() == 1 || r.height() == 1)
        painter.fillRect(r, border);
    else
        painter.drawRect(r.adjusted(0, 0, -1, -1));
}

SpectrumSurface::SpectrumSurface(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    // Key events need the focus, which a click gives. Mouse tracking makes moves arrive even while
    // no button is held.
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
}

void SpectrumSurface::ClearDrawing()
{
    levelLines_.clear();
    channelLines_.clear();
    update();
}

void SpectrumSurface::DrawLevelLine(int level)
{
    levelLines_.push_back(level);
    update();
}

void SpectrumSurface::DrawChannelLine(int xTwips)
{
    channelLines_.push_back(xTwips);
    update();
}

int SpectrumSurface::yOfLevel(double level) const
{
    // At a height of 170 each dB takes 2 pixels: -30 is row 0, -45 row 30 and -115 row 170, just
    // below the last visible row. Levels above -30 give negative rows.
    return static_cast<int>(std::floor((Spectrum::TopLevel - level) * height() / Spectrum::LevelSpan));
}

int SpectrumSurface::xOfTwips(int twips)
{
    return Twips::toPixelsX(twips);
}

void SpectrumSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Spectrum::Colours::Grid);
    for (const int level : levelLines_)
        painter.drawLine(0, yOfLevel(level), width(), yOfLevel(level));
    for (const int x : channelLines_)
        painter.drawLine(xOfTwips(x), 0, xOfTwips(x), height());
    // Before setBars the callbacks are empty, and calling an empty std::function throws; the grid
    // is already drawn by then.
    if (!bars_.count)
        return;
    const int n = bars_.count();
    const int w = std::max(1, xOfTwips(bars_.width()));
    const int bottom = yOfLevel(Spectrum::BottomLevel) + 1;
    // A bar reaches 150 dB below its top, past the bottom edge; one at or below the bottom
    // edge is not seen.
    const auto drawBar = [&](int i, int level, const QColor& fill, const QColor& border) {
        const int top = yOfLevel(level);
        if (top >= bottom)
            return;
        // The rectangle runs one row past the widget, so its bottom border is clipped and the bar
        // seems to continue downwards.
        const QRect r(xOfTwips(bars_.left(i)), top, w, height() - top + 1);
        painter.fillRect(r, fill);
        painter.setPen(border);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    };
    for (int i = 0; i < n; ++i) {
        const Spectrum::Bar& b = bars_.bar(i);
        // The hold bar goes first, because both reach the bottom: the level bar then covers it and
        // only the part above the level stays in sight.
        drawBar(i, b.hold, bars_.holdFill, bars_.holdBorder);
        drawBar(i, b.level, bars_.solidFill.value_or(b.fill), b.border);
    }
}

void SpectrumSurface::emitMouse(void (SpectrumSurface::*signal)(int, int, int, int), QMouseEvent* event, int button)
{
    const QPointF at = event->position();
    const int x = static_cast<int>(std::nearbyint(at.x() * Twips::perPixelX()));
    // Reverses yOfLevel: at a height of 170, y = 30 gives -30 - 30 * 85 / 170 = -45. The lower
    // limit of 1 avoids dividing by a height of zero.
    const int y = static_cast<int>(std::nearbyint(Spectrum::TopLevel - at.y() * Spectrum::LevelSpan / std::max(1, height())));
    emit(this->*signal)(button, InputCodes::Shift(event->modifiers()), x, y);
}

void SpectrumSurface::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    emitMouse(&SpectrumSurface::MouseDown, event, InputCodes::Buttons(event->button()));
}

void SpectrumSurface::mouseMoveEvent(QMouseEvent* event)
{
    // A move event names no single button in Qt, so the set of held buttons is passed here,
    // whereas a press passes the button that caused it.
    emitMouse(&SpectrumSurface::MouseMove, event, InputCodes::Buttons(event->buttons()));
}

void SpectrumSurface::keyPressEvent(QKeyEvent* event)
{
    const int code = InputCodes::KeyCode(*event);
    if (code == SpectrumKeys::Left || code == SpectrumKeys::Right) {
        emit KeyDown(code);
        event->accept();
        return;
    }
    // Other keys go to the base class, which leaves them unaccepted so that a parent can handle
    // them.
    QWidget::keyPressEvent(event);
}
