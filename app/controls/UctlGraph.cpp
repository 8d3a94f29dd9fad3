/*
 * Draws a plot that scrolls sideways into an off-screen image and shows it in a frame with
 * graduations, a title and a movable tracker. The drawing methods paint on the image through one
 * shared painter and then ask for a repaint of the rectangle they touched; paintEvent copies the
 * image and lays the tracker over it. Between BeginBatch and EndBatch the painter stays open and
 * the repaints are gathered into one. Sizes run from layoutControl through layoutFrame to
 * resizeSurface, and a new height empties the plot, which the host then has to draw again.
 */
#include "UctlGraph.h"

#include "OleColor.h"
#include "Twips.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace uctl_graph {

constexpr int LabelGap = 60;    // twips between a label and the frame
constexpr int UnitGap = 45;
constexpr int DesignWidth = 1000;   // pixels of the surface at design

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The range test is negated so that
// NaN fails it too; NaN and values too low give the smallest int, values too high the largest,
// because casting them would be undefined.
int roundHalfEven(double v)
{
    const double r = std::nearbyint(v);
    if (!(r > -2147483648.0 && r < 2147483647.0))
        return r > 0 ? 2147483647 : -2147483647 - 1;
    return static_cast<int>(r);
}

// A value in the general number format: at most 15 significant digits, no trailing zeros,
// no thousands separator, the locale's decimal separator.
QString generalNumber(double v)
{
    QString s = QString::number(v, 'g', 15);
    const QChar point = QLocale().decimalPoint().at(0);
    if (point != '.')
        s.replace('.', point);
    return s;
}

QColor surfaceBack()
{
    return OleColor::toQColor(SysColor::Window);
}

} // namespace uctl_graph

// Guards the divisions below: row() divides by max - min and steps() by step. A negative step is
// valid, for a scale whose graduations run downwards.
bool UctlGraph::Scale::valid() const
{
    return std::isfinite(min) && std::isfinite(max) && std::isfinite(step) && std::isfinite(start) && max != min
        && step != 0;
}

// The index of the last graduation, counted from 0, or a negative number when there is none to
// draw. From 0 to 100 in steps of 10 it gives 10, so eleven graduations, unless nbStep or MaxSteps
// is lower. A start beyond max gives -1.
int UctlGraph::Scale::steps() const
{
    if (!valid())
        return -1;
    const double n = std::floor((static_cast<double>(max) - start) / step);
    if (!(n >= 0))
        return -1;
    return static_cast<int>(std::min({n, static_cast<double>(nbStep), static_cast<double>(MaxSteps)}));
}

// Rows count down from the top, so max falls on row 0 and min on row `height`, just below the last
// one. With a scale of 0 to 100 and a height of 200, the value 25 gives 200 - 50 = 150. An invalid
// scale also gives `height`, which the surface's clip cuts off.
int UctlGraph::Scale::row(double v, int height) const
{
    if (!valid())
        return height;
    return uctl_graph::roundHalfEven(height - (v - min) * height / (static_cast<double>(max) - min));
}

UctlGraph::UctlGraph(QWidget* parent) : UserControl(parent)
{
    setBackColorValue(SysColor::Window);
    setFocusPolicy(Qt::StrongFocus);
    // Every pixel is painted: lets the window move the picture on the screen by a copy.
    setAttribute(Qt::WA_OpaquePaintEvent);
    surfaceFont_ = QFont(QStringLiteral("Arial Unicode MS"));
    surfaceFont_.setStyleHint(QFont::SansSerif);
    surfaceFont_.setPointSizeF(6.75);
    // The height of 1 is a placeholder: layoutControl below sets the real one from the frame.
    resizeSurface(uctl_graph::DesignWidth, 1, false);
    trackerX_ = uctl_graph::DesignWidth - 1;
    resize(Twips::toPixelsX(6000), Twips::toPixelsY(3000));
    // Qt holds back the resize event of a hidden widget until it is shown, so the first layout is
    // done by hand.
    layoutControl();
}

void UctlGraph::setTrackerVisible(bool on)
{
    trackerVisible_ = on;
    updateSurface();
    emit PropertyChanged("TrackerVisible");
}

void UctlGraph::setTrackerPosition(std::int32_t x)
{
    SetTrackerPosition(x);
    emit PropertyChanged("TrackerPosition");
}

void UctlGraph::setYAxisLabel(const QStringList& labels)
{
    // Only stored: the texts reach the scale with the next DrawGraduations.
    yAxisLabel_ = labels;
}

void UctlGraph::setMaxWidth(std::int32_t pixels)
{
    // The picture keeps its columns from the left, as a resized picture box does.
    if (pixels > 0 && pixels != width_)
        resizeSurface(pixels, buffer_.height(), true);
    // The surface is placed from the right, so a new width moves its left edge.
    layoutFrame();
    emit PropertyChanged("MaxWidth");
}

void UctlGraph::setTitle(const QString& text)
{
    title_ = text;
    PlaceTitle();
    emit PropertyChanged("Title");
}

void UctlGraph::setLabelUnitY(const QString& text)
{
    unit_ = text;
    update();
    emit PropertyChanged("LabelUnitY");
}

// Each setter redraws the graduations at once, so a host that sets several fields passes through
// half-set scales. Going from 0..100 to 100..200 with the minimum first makes min equal max for a
// moment; steps() then gives -1 and no graduations show until the maximum follows. What is already
// on the surface keeps the rows of the scale it was drawn with.
#define HALVEX_GRAPH_SCALE_SETTER(Name, field, Type)                                                          \
    void UctlGraph::set##Name(Type v)                                                                          \
    {                                                                                                          \
        field = v;                                                                                             \
        DrawGraduations();                                                                                     \
        emit PropertyChanged(#Name);                                                                           \
    }
HALVEX_GRAPH_SCALE_SETTER(MinScaleY, left_.min, float)
HALVEX_GRAPH_SCALE_SETTER(MaxScaleY, left_.max, float)
HALVEX_GRAPH_SCALE_SETTER(NbStep, left_.nbStep, std::int32_t)
HALVEX_GRAPH_SCALE_SETTER(GraduationStepY, left_.step, float)
HALVEX_GRAPH_SCALE_SETTER(StartYGraduationFrom, left_.start, float)
HALVEX_GRAPH_SCALE_SETTER(MinScaleYRight, right_.min, float)
HALVEX_GRAPH_SCALE_SETTER(MaxScaleYRight, right_.max, float)
HALVEX_GRAPH_SCALE_SETTER(NbStepRight, right_.nbStep, std::int32_t)
HALVEX_GRAPH_SCALE_SETTER(GraduationStepYRight, right_.step, float)
HALVEX_GRAPH_SCALE_SETTER(StartYRightGraduationFrom, right_.start, float)
#undef HALVEX_GRAPH_SCALE_SETTER

void UctlGraph::setGuideLinesDisplayed(bool on)
{
    // Guide lines are pixels of the picture like the curves and cannot be taken out alone, so the
    // whole surface is emptied and the host has to draw its curves again.
    guideLines_ = on;
    clearSurface();
    DrawGraduations();
    emit PropertyChanged("GuideLinesDisplayed");
}

void UctlGraph::setShowRightScale(bool on)
{
    showRight_ = on;
    layoutControl();
    emit PropertyChanged("ShowRightScale");
}

int UctlGraph::ValueToPixelLeft(double v) const
{
    return left_.row(v, buffer_.height());
}

int UctlGraph::ValueToPixelRight(double v) const
{
    return right_.row(v, buffer_.height());
}

QImage UctlGraph::surface() const
{
    return buffer_.copy(start_, 0, width_, buffer_.height());
}

void UctlGraph::resizeSurface(int width, int height, bool keep)
{
    if (painter_.isActive())
        painter_.end();   // it paints on the buffer this replaces
    QImage buffer(2 * width, height, QImage::Format_RGB32);
    buffer.fill(uctl_graph::surfaceBack());
    // Copies with the old width_ and start_, which is why both are assigned after it. The kept
    // columns land at the buffer's start: going from 1000 to 600 keeps the left 600, going to 1400
    // leaves 400 columns of background on the right.
    if (keep)
        QPainter(&buffer).drawImage(QPoint(0, 0), buffer_, QRect(start_, 0, std::min(width, width_), buffer_.height()));
    buffer_ = buffer;
    width_ = width;
    start_ = 0;
}

// Gives the painter set up so that callers count columns from the surface's left edge, wherever
// the surface stands in the buffer. The shift and the clip are set again when start_ has moved
// since the last call; -1 equals no start_, so a newly opened painter gets them too. The clip
// keeps drawing out of the buffer's columns beside the surface.
QPainter& UctlGraph::surfacePainter()
{
    if (!painter_.isActive()) {
        painter_.begin(&buffer_);
        painterStart_ = -1;
    }
    if (painterStart_ != start_) {
        painter_.resetTransform();
        painter_.translate(start_, 0);
        painter_.setClipRect(QRect(0, 0, width_, buffer_.height()));
        painterStart_ = start_;
    }
    return painter_;
}

void UctlGraph::endSurfacePaint()
{
    if (batches_ == 0 && painter_.isActive())
        painter_.end();
}

void UctlGraph::BeginBatch()
{
    ++batches_;
}

// Batches nest, and the outermost EndBatch does the repaint; one without a BeginBatch does
// nothing. The counter has to be 0 before updateSurface is called, which would otherwise gather
// the rectangles again.
void UctlGraph::EndBatch()
{
    if (batches_ == 0 || --batches_ > 0)
        return;
    endSurfacePaint();
    const int shift = std::exchange(batchShift_, 0);
    const QRect changed = std::exchange(batchChanged_, QRect());
    // The exchange stands first so that the flag is reset whatever the shift is. After a scroll by
    // the full width or more nothing on the screen can be reused.
    if (std::exchange(batchWhole_, false) || shift >= width_) {
        updateSurface();
        return;
    }
    // The scroll goes first: the gathered rectangle is already in the positions that hold after
    // it.
    if (shift > 0)
        scrollScreen(shift);
    if (!changed.isEmpty())
        updateSurface(changed);
}

void UctlGraph::clearSurface()
{
    buffer_.fill(uctl_graph::surfaceBack());
    start_ = 0;
    printAt_ = QPoint(0, 0);
    updateSurface();
}

void UctlGraph::CLear()
{
    clearSurface();
    // The guide lines went with the picture, and DrawGraduations puts them back when they are on.
    DrawGraduations();
}

void UctlGraph::drawGuideLines(int fromX, int toX)
{
    const int n = left_.steps();
    if (n < 0)
        return;
    QPainter& p = surfacePainter();
    p.setPen(QColor(GuideLineColor));
    for (int i = 0; i <= n; ++i) {
        const int y = ValueToPixelLeft(static_cast<double>(left_.start) + static_cast<double>(left_.step) * i);
        p.drawLine(fromX, y, toX, y);
    }
    endSurfacePaint();
}

void UctlGraph::ScrollX(std::int32_t lWidth)
{
    const int w = width_;
    // A negative width counts as 0 and does nothing; one above the surface's width empties it.
    const int shift = std::clamp(lWidth, 0, w);
    if (shift == 0)
        return;
    // The surface is a window of the buffer, which is twice as wide: a scroll moves the
    // window right, and only when it reaches the buffer's end are the kept columns copied
    // back to its start, one block copy every few hundred scrolls.
    const int kept = w - shift;
    // With a width of 1000, a buffer of 2000 and scrolls of 3, start_ climbs to 999; the next
    // scroll would need 999 + 3 + 1000 = 2002 columns, so the 997 kept ones go back to the start.
    if (start_ + shift + w > buffer_.width()) {
        for (int y = 0; y < buffer_.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(buffer_.scanLine(y));
            std::memmove(line, line + start_ + shift, static_cast<std::size_t>(kept) * sizeof(QRgb));
        }
        start_ = 0;
    } else {
        start_ += shift;
    }
    // The freed columns may hold pixels from before the last copy back, so they are filled on both
    // paths.
    const QRgb back = uctl_graph::surfaceBack().rgb();
    for (int y = 0; y < buffer_.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(buffer_.scanLine(y)) + start_;
        std::fill(line + kept, line + w, back);
    }
    if (guideLines_)
        drawGuideLines(w - shift, w);
    if (batches_ > 0) {
        // Rectangles gathered earlier in the batch move left with the picture: a change at column
        // 990 stands at 986 after a scroll of 4. The freed strip is then added to them.
        batchShift_ += shift;
        batchChanged_.translate(-shift, 0);
        batchChanged_ |= QRect(kept, 0, shift, buffer_.height());
        return;
    }
    scrollScreen(shift);
}

void UctlGraph::scrollScreen(int shift)
{
    // On the screen too the picture moves by a copy: only the freed strip and the tracker's
    // column (which stays where it is) are painted again.
    const QRect visible = surfaceRect().intersected(frameInnerPixels());
    if (isVisible() && !visible.isEmpty()) {
        scroll(-shift, 0, visible);
        // The screen copy takes the tracker's line along. With the tracker at column 500 and a
        // shift of 3, column 497 holds the stray copy and column 500 lacks its line, so both are
        // painted again.
        if (trackerVisible_) {
            const int x = surfaceRect().left() + trackerX_;
            update(QRect(x - shift, visible.top(), 1, visible.height()));
            update(QRect(x, visible.top(), 1, visible.height()));
        }
    } else {
        updateSurface();
    }
}

// X counts pixels from the surface's left edge, while Y is a value on the left scale, or on the
// right one when ScaleToUse is not 0.
void UctlGraph::Draw(float X1, float Y1, float X2, float Y2, std::uint32_t Color, std::int32_t ScaleToUse)
{
    const Scale& scale = ScaleToUse != 0 ? right_ : left_;
    const int h = buffer_.height();
    QPainter& p = surfacePainter();
    p.setPen(OleColor::toQColor(Color));
    const QPointF from(X1, scale.row(Y1, h));
    const QPointF to(X2, scale.row(Y2, h));
    p.drawLine(from, to);
    endSurfacePaint();
    updateSurface(QRectF(from, to).normalized().toAlignedRect());
}

void UctlGraph::Text(const QString& sText, float X, float Y, std::uint32_t Color)
{
    printAt_ = QPoint(uctl_graph::roundHalfEven(X), ValueToPixelLeft(Y));
    QPainter& p = surfacePainter();
    p.setPen(OleColor::toQColor(Color));
    p.setFont(surfaceFont_);
    const QFontMetrics metrics(surfaceFont_);
    // Y gives the top of the text but drawText wants the baseline, hence the ascent. printAt_ ends
    // one line further down.
    p.drawText(printAt_ + QPoint(0, metrics.ascent()), sText);
    endSurfacePaint();
    updateSurface(QRect(printAt_, QSize(metrics.horizontalAdvance(sText), metrics.height())));
    printAt_.ry() += metrics.height();
}

std::int32_t UctlGraph::TextWidth(const QString& sText) const
{
    return QFontMetrics(surfaceFont_).horizontalAdvance(sText);
}

void UctlGraph::Box(float X1, float Y1, float X2, float Y2, std::uint32_t Color, bool Fill)
{
    // The corners may come in either order, and both belong to the box: from column 10 to column
    // 20 it is 11 wide.
    const QRect r = QRect(QPoint(uctl_graph::roundHalfEven(X1), ValueToPixelLeft(Y1)),
                          QPoint(uctl_graph::roundHalfEven(X2), ValueToPixelLeft(Y2)))
                        .normalized();
    QPainter& p = surfacePainter();
    const QColor c = OleColor::toQColor(Color);
    if (Fill) {
        p.fillRect(r, c);
    } else {
        p.setPen(c);
        // An outline drawn with a one-pixel pen reaches one pixel past the rectangle on the right
        // and at the bottom. Taking one off makes it cover the same pixels as the filled box.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    endSurfacePaint();
    updateSurface(r);
}

QSize UctlGraph::labelSize(const QString& text) const
{
    const QFontMetrics metrics(font());
    return {Twips::toTwipsX(metrics.horizontalAdvance(text)), Twips::toTwipsY(metrics.height())};
}

// Places one scale's labels in twips, going up from the start value, and draws the left scale's
// guide lines on the surface. The list must hold at least one label, since it grows by copying its
// first.
void UctlGraph::drawScale(const Scale& scale, std::vector<GradLabel>& labels, bool isLeft)
{
    const int n = scale.steps();
    if (n < 0)
        return;
    const int h = buffer_.height();
    const int t = Twips::perPixelY();
    // Twips per unit of value: a height of 200 pixels at 15 twips each over a range of 100 gives
    // 30.
    const double k = static_cast<double>(h) * t / (static_cast<double>(scale.max) - scale.min);
    double bottom = std::nearbyint(static_cast<double>(frame_.top()) + frame_.height());
    QPainter* p = nullptr;
    if (isLeft && guideLines_) {
        p = &surfacePainter();
        p->setPen(QColor(GuideLineColor));
    }
    for (int i = 0; i <= n; ++i) {
        const double v = static_cast<double>(scale.start) + static_cast<double>(scale.step) * i;
        if (labels.size() <= static_cast<std::size_t>(i))
            labels.push_back(labels.front());
        GradLabel& label = labels[static_cast<std::size_t>(i)];
        label.caption = uctl_graph::generalNumber(v);
        // The host's texts replace the numbers by position: with three texts, graduations 0 to 2
        // show them and those from 3 on keep their numbers.
        if (isLeft && !yAxisLabel_.isEmpty() && yAxisLabel_.size() > i)
            label.caption = yAxisLabel_.at(i);
        const QSize size = labelSize(label.caption);
        const int left = isLeft ? frame_.left() - size.width() - uctl_graph::LabelGap
                                : frame_.left() + frame_.width() + uctl_graph::LabelGap;
        const double top = frame_.top() + static_cast<double>(h) * t - (v - scale.min) * k - size.height() / 2.0;
        label.rect = QRect(left, uctl_graph::roundHalfEven(top), size.width(), size.height());
        // A label that ends above the limit is shown and makes its own top the limit for the next,
        // which keeps close graduations from printing over each other. The frame's bottom is the
        // first limit. Guide lines do not depend on this test.
        if (top + size.height() < bottom) {
            label.visible = true;
            bottom = std::nearbyint(top);
        }
        if (p) {
            const int y = scale.row(v, h);
            p->drawLine(0, y, width_, y);
        }
    }
    if (p)
        endSurfacePaint();
}

void UctlGraph::DrawGraduations()
{
    // The lists do not shrink, so labels left from a scale with more graduations have to be hidden
    // first.
    for (GradLabel& l : leftLabels_)
        l.visible = false;
    for (GradLabel& l : rightLabels_)
        l.visible = false;
    drawScale(left_, leftLabels_, true);
    if (showRight_)
        drawScale(right_, rightLabels_, false);
    update();
}

void UctlGraph::PlaceTitle()
{
    const int titleWidth = labelSize(title_).width();
    // Centres the title and starts the unit 45 twips after it: in a control of 6000 twips a title
    // of 1200 stands at 2400 and the unit at 3645. The unit's own length moves nothing.
    titleAt_.setX((ScaleWidth() - titleWidth) / 2);
    unitAt_.setX(titleAt_.x() + titleWidth + uctl_graph::UnitGap);
    update();
}

QSize UctlGraph::minimumSizeHint() const
{
    constexpr int kLeastPlot = 1500;   // twips
    // The same margins that layoutControl takes off the width, so at this minimum the frame is
    // about 1500 twips wide; change both together.
    const int scales = showRight_ ? 2 * FrameLeft - 90 : FrameLeft + 90;
    return {Twips::toPixelsX(scales + kLeastPlot), 0};
}

void UctlGraph::layoutControl()
{
    PlaceTitle();
    const int width = showRight_ ? ScaleWidth() - 2 * FrameLeft + 90 : ScaleWidth() - FrameLeft - 90;
    const int height = ScaleHeight() - FrameTop - 250;
    const QRect before = frame_;
    // A control too small for its margins keeps the frame's former size instead of a negative one.
    frame_ = QRect(FrameLeft, FrameTop, width > 0 ? width : std::max(frame_.width(), 0),
                   height > 0 ? height : std::max(frame_.height(), 0));
    if (frame_.size() != before.size())
        layoutFrame();
    DrawGraduations();
}

QRect UctlGraph::frameInnerPixels() const
{
    // The frame's single-line border takes a pixel on each side.
    const QRect outer = Twips::toPixels(frame_.left(), frame_.top(), frame_.width(), frame_.height());
    return outer.adjusted(1, 1, -1, -1);
}

void UctlGraph::layoutFrame()
{
    const QRect inner = frameInnerPixels();
    const int height = inner.height() - 2;
    // A new height changes the row of every value, so the old picture is dropped rather than
    // stretched. A change of the frame's width alone keeps it.
    if (height > 0 && height != buffer_.height()) {
        resizeSurface(width_, height, false);
        clearSurface();
    }
    // The surface ends just before the scroll bar strip. One wider than the frame gets a negative
    // left edge, so its right end, where ScrollX frees columns for new data, stays in view.
    surfaceLeft_ = inner.width() - width_ - ScrollBarWidth - 2;
    update();
}

QRect UctlGraph::surfaceRect() const
{
    const QRect inner = frameInnerPixels();
    return QRect(inner.left() + surfaceLeft_, inner.top(), width_, buffer_.height());
}

void UctlGraph::updateSurface()
{
    if (batches_ > 0) {
        batchWhole_ = true;
        return;
    }
    update(surfaceRect().intersected(frameInnerPixels()));
}

void UctlGraph::updateSurface(const QRect& surfacePixels)
{
    if (batches_ > 0) {
        batchChanged_ |= surfacePixels;
        return;
    }
    // The extra pixel on each side matters for straight lines: a level line from column 10 to 20
    // gives a rectangle of height 0, which grows to 2 rows and covers it.
    const QRect r = surfacePixels.adjusted(-1, -1, 1, 1).translated(surfaceRect().topLeft());
    update(r.intersected(surfaceRect()).intersected(frameInnerPixels()));
}

int UctlGraph::firstVisibleColumn() const
{
    // A surface narrower than the frame stands right of the frame's left edge: every column
    // is in view.
    return surfaceLeft_ < 0 ? -surfaceLeft_ : 0;
}

// Limits x to the columns in view, then repaints the old and the new column while trackerX_ still
// holds the old one. The signal carries the limited x and is raised even when the position is
// unchanged or the tracker hidden.
void UctlGraph::SetTrackerPosition(int x)
{
    const int lower = firstVisibleColumn();
    if (lower >= x)
        x = lower;
    if (x >= width_)
        x = width_ - 1;
    if (trackerVisible_) {
        updateSurface(QRect(trackerX_, 0, 1, buffer_.height()));
        updateSurface(QRect(x, 0, 1, buffer_.height()));
    }
    trackerX_ = x;
    emit TrackerPositionUpdated(x);
}

void UctlGraph::ReadProperties(const PropertyBag& bag)
{
    title_ = bag.readString("Title", "Graph title");
    PlaceTitle();
    // Read before the tracker, whose default is the last column of the new width.
    const int width = bag.readInt("MaxWidth", width_);
    if (width > 0 && width != width_)
        resizeSurface(width, buffer_.height(), false);
    left_.min = static_cast<float>(bag.readDouble("MinScaleY", 0));
    left_.max = static_cast<float>(bag.readDouble("MaxScaleY", 100));
    unit_ = bag.readString("LabelUnitY", "Unit");
    guideLines_ = bag.readBool("GuideLinesDisplayed", true);
    left_.nbStep = bag.readInt("NbStep", 10);
    left_.step = static_cast<float>(bag.readDouble("GraduationStepY", 10));
    right_.step = static_cast<float>(bag.readDouble("GraduationStepYRight", 10));
    left_.start = static_cast<float>(bag.readDouble("StartYGraduationFrom", 0));
    showRight_ = bag.readBool("ShowRightScale", false);
    right_.min = static_cast<float>(bag.readDouble("MinScaleYRight", 0));
    right_.max = static_cast<float>(bag.readDouble("MaxScaleYRight", 100));
    right_.nbStep = bag.readInt("NbStepRight", 10);
    right_.start = static_cast<float>(bag.readDouble("StartYRightGraduationFrom", 0));
    trackerVisible_ = bag.readBool("TrackerVisible", false);
    const int tracker = bag.readInt("TrackerPosition", width_ - 1);
    DrawGraduations();
    layoutControl();
    // layoutControl calls this only when the frame's size changes, but a new MaxWidth moves the
    // surface too. Both come before SetTrackerPosition, which needs the surface's left edge to
    // find the first visible column.
    layoutFrame();
    SetTrackerPosition(tracker);
}

void UctlGraph::WriteProperties(PropertyBag& bag) const
{
    // MaxWidth has no default here and is written without one. The texts given to setYAxisLabel
    // are not stored in the bag.
    bag.WriteProperty("MaxWidth", width_);
    bag.WriteProperty("Title", title_, QString("Graph title"));
    bag.WriteProperty("MaxScaleY", left_.max, 100.0f);
    bag.WriteProperty("MinScaleY", left_.min, 0.0f);
    bag.WriteProperty("LabelUnitY", unit_, QString("Unit"));
    bag.WriteProperty("GuideLinesDisplayed", guideLines_, true);
    bag.WriteProperty("GraduationStepY", left_.step, 10.0f);
    bag.WriteProperty("NbStep", left_.nbStep, 10);
    bag.WriteProperty("StartYGraduationFrom", left_.start, 0.0f);
    bag.WriteProperty("ShowRightScale", showRight_, false);
    bag.WriteProperty("MaxScaleYRight", right_.max, 100.0f);
    bag.WriteProperty("MinScaleYRight", right_.min, 0.0f);
    bag.WriteProperty("GraduationStepYRight", right_.step, 10.0f);
    bag.WriteProperty("NbStepRight", right_.nbStep, 10);
    bag.WriteProperty("StartYRightGraduationFrom", right_.start, 0.0f);
    bag.WriteProperty("TrackerVisible", trackerVisible_, false);
    // The default follows the width, as in ReadProperties: a tracker on the last column is found
    // there again.
    bag.WriteProperty("TrackerPosition", static_cast<float>(trackerX_), static_cast<float>(width_ - 1));
}

void UctlGraph::resizeEvent(QResizeEvent* event)
{
    UserControl::resizeEvent(event);
    layoutControl();
}

void UctlGraph::mousePressEvent(QMouseEvent* event)
{
    UserControl::mousePressEvent(event);
    const QPointF pos = event->position();
    // Presses on the labels, the border or the scroll bar strip leave the tracker where it is.
    const QRect visible = surfaceRect().intersected(frameInnerPixels());
    if (!visible.contains(pos.toPoint()))
        return;
    SetTrackerPosition(uctl_graph::roundHalfEven(pos.x() - surfaceRect().left()));
}

void UctlGraph::keyPressEvent(QKeyEvent* event)
{
    // With the tracker hidden the keys go on to the base class. While it is shown they stop here,
    // and a key other than the four below still raises TrackerPositionUpdated with the position
    // unchanged.
    if (!trackerVisible_) {
        UserControl::keyPressEvent(event);
        return;
    }
    int x = trackerX_;
    switch (event->key()) {
    case Qt::Key_Left: --x; break;
    case Qt::Key_Right: ++x; break;
    case Qt::Key_End: x = width_ - 1; break;
    case Qt::Key_Home: x = firstVisibleColumn(); break;
    default: break;
    }
    SetTrackerPosition(x);
}

void UctlGraph::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setClipRegion(event->region());
    fillBackground(p);
    p.setFont(font());
    p.setPen(OleColor::toQColor(SysColor::ButtonText));
    const QFontMetrics metrics(font());
    const auto text = [&](QPoint twips, const QString& s) {
        p.drawText(QPoint(Twips::toPixelsX(twips.x()), Twips::toPixelsY(twips.y()) + metrics.ascent()), s);
    };
    text(titleAt_, title_);
    text(unitAt_, unit_);
    for (const auto* labels : {&leftLabels_, &rightLabels_})
        for (const GradLabel& l : *labels)
            if (l.visible && (labels == &leftLabels_ || showRight_))
                text(l.rect.topLeft(), l.caption);

    const QRect inner = frameInnerPixels();
    p.setPen(OleColor::toQColor(SysColor::WindowText));
    // drawRect reaches one pixel past its rectangle on the right and at the bottom, so this puts
    // the border just around `inner`, on the pixel frameInnerPixels left for it.
    p.drawRect(inner.adjusted(-1, -1, 0, 0));
    p.fillRect(inner, uctl_graph::surfaceBack());
    // From here on drawing stays inside the frame; a surface wider than it would otherwise run
    // over the left labels.
    p.setClipRect(inner, Qt::IntersectClip);
    const QRect surface = surfaceRect();
    const QRect part = event->rect().intersected(surface).intersected(inner);
    // Widget positions become buffer columns by taking off the surface's left edge and adding
    // start_: x 100 with the surface at 40 and start_ 300 reads column 360.
    if (!part.isEmpty())
        p.drawImage(part, buffer_, part.translated(QPoint(start_, 0) - surface.topLeft()));
    // Drawn over the copied picture and not into the buffer, so moving the tracker leaves the
    // curves whole.
    if (trackerVisible_) {
        p.setPen(QColor(TrackerColor));
        const int x = surface.left() + trackerX_;
        p.drawLine(x, surface.top() + 2, x, surface.top() + buffer_.height());
    }
    // The strip of the vertical scroll bar, which has no function.
    p.fillRect(QRect(inner.right() - ScrollBarWidth + 1, inner.top(), ScrollBarWidth, inner.height()),
               OleColor::toQColor(SysColor::ButtonFace));
}
