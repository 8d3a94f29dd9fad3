#pragma once
// A strip chart: a titled frame whose drawing surface is wider than the frame, a left value
// scale and an optional right one with numbered graduation labels, optional light-grey guide
// lines at the left graduations, and a green vertical tracker line moved with the mouse or
// the arrow keys. Callers plot at the right end of the surface and call ScrollX before each
// new step: the picture moves left by a block copy and only the freed strip is drawn again,
// so the history (MaxWidth columns) scrolls without being replotted. The surface keeps its
// picture between repaints; its right end is always in view, and a wider control reveals
// older columns.
//
// Layout in twips from the control's corner: the title and the unit at top 75 (the title
// centred, the unit 45 twips right of it); the frame at left 510, top 390, as wide as the
// control less 600 twips (930 with the right scale) and as high as the control less 640;
// left labels 60 twips left of the frame, right labels 60 twips right of it, each centred on
// its value's row and shown only when it clears the frame's bottom edge or the label shown
// below it. Inside the frame (in pixels) the surface stands 2 pixels left of the strip kept
// for a scroll bar, and is as high as the frame's inside less 2 pixels; changing that height
// clears the surface.
//
// The tracker stays between the first column in view and the last column of the surface.
//
// A batch (BeginBatch to EndBatch, or a Batch object's life) draws a run of scrolls and
// drawings with one painter, and the screen follows once at its end: one scroll by their sum
// and one repaint of what they changed. The picture is the one they would have drawn one by
// one.
//
// Values map to rows as H - (v - Min) * H / (Max - Min), rounded halves to even. A scale
// whose bounds are equal or whose step is 0 (or not finite) has no graduations or guide
// lines, and its values map to the bottom row.
//
// Bag keys (written only when not the default, "MaxWidth" always): "MaxWidth" (the
// surface's width), "Title" ("Graph title"), "MinScaleY" (0), "MaxScaleY" (100),
// "LabelUnitY" ("Unit"), "GuideLinesDisplayed" (True), "NbStep" (10), "GraduationStepY"
// (10), "GraduationStepYRight" (10), "StartYGraduationFrom" (0), "ShowRightScale" (False),
// "MinScaleYRight" (0), "MaxScaleYRight" (100), "NbStepRight" (10),
// "StartYRightGraduationFrom" (0), "TrackerVisible" (False), "TrackerPosition" (the
// surface's width - 1).
#include "UserControl.h"

#include <QImage>
#include <QPainter>
#include <QStringList>

#include <vector>

class UctlGraph : public UserControl {
    Q_OBJECT
public:
    static constexpr int FrameLeft = 510;       // twips
    static constexpr int FrameTop = 390;
    static constexpr int ScrollBarWidth = 17;   // pixels
    static constexpr QRgb GuideLineColor = 0xFFE0E0E0;
    static constexpr QRgb TrackerColor = 0xFF00C000;
    // Graduation steps drawn at most on one scale (a tiny step with a large NbStep).
    static constexpr int MaxSteps = 10000;

    explicit UctlGraph(QWidget* parent = nullptr);

    WId hWnd() const { return effectiveWinId(); }
    bool TrackerVisible() const { return trackerVisible_; }
    void setTrackerVisible(bool on);
    std::int32_t TrackerPosition() const { return trackerX_; }
    void setTrackerPosition(std::int32_t x);
    void setYAxisLabel(const QStringList& labels);
    std::int32_t MaxWidth() const { return width_; }
    void setMaxWidth(std::int32_t pixels);
    QString Title() const { return title_; }
    void setTitle(const QString& text);
    QString LabelUnitY() const { return unit_; }
    void setLabelUnitY(const QString& text);

    float MinScaleY() const { return left_.min; }
    void setMinScaleY(float v);
    float MaxScaleY() const { return left_.max; }
    void setMaxScaleY(float v);
    std::int32_t NbStep() const { return left_.nbStep; }
    void setNbStep(std::int32_t n);
    float GraduationStepY() const { return left_.step; }
    void setGraduationStepY(float v);
    float StartYGraduationFrom() const { return left_.start; }
    void setStartYGraduationFrom(float v);
    float MinScaleYRight() const { return right_.min; }
    void setMinScaleYRight(float v);
    float MaxScaleYRight() const { return right_.max; }
    void setMaxScaleYRight(float v);
    std::int32_t NbStepRight() const { return right_.nbStep; }
    void setNbStepRight(std::int32_t n);
    float GraduationStepYRight() const { return right_.step; }
    void setGraduationStepYRight(float v);
    float StartYRightGraduationFrom() const { return right_.start; }
    void setStartYRightGraduationFrom(float v);
    bool GuideLinesDisplayed() const { return guideLines_; }
    void setGuideLinesDisplayed(bool on);
    bool ShowRightScale() const { return showRight_; }
    void setShowRightScale(bool on);

    void CLear();
    void ScrollX(std::int32_t lWidth);
    // Batches nest: the screen follows at the end of the outermost.
    void BeginBatch();
    void EndBatch();
    class Batch {
    public:
        explicit Batch(UctlGraph& graph) : graph_(graph) { graph_.BeginBatch(); }
        ~Batch() { graph_.EndBatch(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        UctlGraph& graph_;
    };
    // A line from (X1, row of Y1) to (X2, row of Y2) on the left scale, or the right scale
    // when ScaleToUse is not 0.
    void Draw(float X1, float Y1, float X2, float Y2, std::uint32_t Color, std::int32_t ScaleToUse = 0);
    // Text with its top-left corner at (X, left-scale row of Y), in the surface font.
    void Text(const QString& sText, float X, float Y, std::uint32_t Color);
    std::int32_t TextWidth(const QString& sText) const;
    void Box(float X1, float Y1, float X2, float Y2, std::uint32_t Color, bool Fill);

    void ReadProperties(const PropertyBag& bag) override;
    void WriteProperties(PropertyBag& bag) const override;

    // The row of a value on either scale.
    int ValueToPixelLeft(double v) const;
    int ValueToPixelRight(double v) const;

    // The surface's picture, its left offset in the frame (pixels, negative when wider than
    // the frame) and the frame in twips, for the windows and their tests.
    QImage surface() const;
    int SurfaceLeft() const { return surfaceLeft_; }
    QRect FrameRect() const { return frame_; }
    // A graduation label: its caption, placement in twips and whether it is shown.
    struct GradLabel {
        QString caption;
        QRect rect;
        bool visible = false;
    };
    const std::vector<GradLabel>& LeftLabels() const { return leftLabels_; }
    const std::vector<GradLabel>& RightLabels() const { return rightLabels_; }

    // Its scales and a short stretch of the plot: what is usable of the chart, as wide as that
    // and as high as its holder makes it.
    QSize minimumSizeHint() const override;

signals:
    void TrackerPositionUpdated(std::int32_t position);   // 1

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Scale {
        float min = 0;
        float max = 100;
        float step = 10;
        float start = 0;
        std::int32_t nbStep = 0;
        bool valid() const;
        // Graduation steps to draw (n of 0..n), -1 for none.
        int steps() const;
        int row(double v, int height) const;
    };

    void DrawGraduations();
    void drawScale(const Scale& scale, std::vector<GradLabel>& labels, bool isLeft);
    void PlaceTitle();
    void layoutControl();
    void layoutFrame();
    void SetTrackerPosition(int x);
    int firstVisibleColumn() const;
    void clearSurface();
    void resizeSurface(int width, int height, bool keep);
    // The painter on the surface (in its own pixels, clipped to it), begun when needed.
    QPainter& surfacePainter();
    // Ends the painter, unless a batch keeps it.
    void endSurfacePaint();
    // The screen's part of a scroll by `shift` pixels.
    void scrollScreen(int shift);
    void drawGuideLines(int fromX, int toX);
    // The surface's rectangle in the control's pixels.
    QRect surfaceRect() const;
    QRect frameInnerPixels() const;
    QSize labelSize(const QString& text) const;
    void updateSurface();
    // Repaints a part of the surface given in its own pixels.
    void updateSurface(const QRect& surfacePixels);

    QString title_ = "Graph Title";
    QString unit_ = "unit";
    QPoint titleAt_{0, 75};
    QPoint unitAt_{0, 75};
    Scale left_;
    Scale right_{0, 0, 0, 0, 0};
    bool guideLines_ = false;
    bool showRight_ = false;
    QStringList yAxisLabel_{"0"};
    std::vector<GradLabel> leftLabels_{GradLabel{"0", {}, false}};
    std::vector<GradLabel> rightLabels_{GradLabel{"0", {}, false}};
    QRect frame_;       // twips
    // The surface's picture: columns start_ to start_ + width_ of a buffer twice as wide.
    QImage buffer_;
    int width_ = 0;
    int start_ = 0;
    int surfaceLeft_ = 0;   // pixels in the frame's inside
    bool trackerVisible_ = true;
    int trackerX_ = 0;
    QFont surfaceFont_;
    QPoint printAt_;
    QPainter painter_;
    int painterStart_ = -1;   // the start_ the painter's origin stands at
    // The open batches, and what the screen is still owed: the sum of their scrolls and the
    // part of the surface they changed (where it stands now), or all of it.
    int batches_ = 0;
    int batchShift_ = 0;
    QRect batchChanged_;
    bool batchWhole_ = false;
};
