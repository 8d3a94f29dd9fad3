#pragma once
// The "Mapping" window: the indoor RX-level map. The user opens a recorded trace and a floor
// plan, drags the trace's markers from the list onto the plan where they were set, and sees
// every layer-1 report recorded between two consecutive placed markers as a dot on the line
// between them, coloured by its serving RX level through the legend. Mappings are saved to
// and opened from mapping files (".qm2").
//
// The trace is read through a private connector of the window's own on the program's
// connector server, so the main window and the report windows hear nothing of it; frames are
// found and read through the trace file's replay object without playing it.
//
// Positions on the plan area are in twips (15 to a pixel at 96 dpi), as the mapping file
// keeps them. The plan area paints the plan, the lines, the dots and the marker images itself.
#include "Clock.h"
#include "FrmRxLevelLegend.h"
#include "Timer.h"

#include <QImage>
#include <QPointer>
#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class ClsMobile;
class ClsQuelmZeloConnector;
class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QStatusBar;
class QToolBar;
class QTreeWidget;
class WindowHost;

class FrmMapping final : public QWidget {
    Q_OBJECT
public:
    static constexpr int MarkerSize = 240;            // marker images, twips
    static constexpr int DotWidth = 135, DotHeight = 165;
    static constexpr std::uint32_t LineColour = 0x808000;   // RGB (0, 128, 128)
    static constexpr std::int64_t BlinkMs = 500;
    // How long the window waits for its private connector to open or close a trace.
    static constexpr std::int64_t ConnectorWaitMs = 5000;

    // Columns of the marker list.
    enum Column { ColMarker, ColTime, ColType, ColId, ColFirstDot, ColumnCount };

    struct MarkerImage {
        QPointF topLeft;              // plan-area twips
        bool visible = false;         // placed
        bool blinkPicture = false;    // showing the inverted picture
        QString toolTip;              // the marker's time
        std::int32_t frameIndex = -1; // of the marker's frame in the trace file
        QPointF centre() const { return topLeft + QPointF(MarkerSize / 2.0, MarkerSize / 2.0); }
    };
    struct Line {
        QPointF p1, p2;
        bool visible = false;
    };
    struct Dot {
        QPointF centre;
        QString tag;                  // the RX level text
        std::uint32_t colour = 0;     // RGB value
        bool visible = false;
    };

    // The blink timer and the waits run on the host's clock; the file dialogs start in the
    // program's dialog folder.
    explicit FrmMapping(WindowHost& host, QWidget* parent = nullptr);
    ~FrmMapping() override;
    QSize sizeHint() const override;

    // Mapping files. OpenMapping gives 0 (done, cancelled or not a mapping file) or -1000
    // (the trace file is missing or never opened); a file it refuses leaves the window as it was.
    Q_INVOKABLE std::int32_t OpenMapping(const QString& path = {});
    void SaveMapping(const QString& path = {});

    // Trace and plan. The dialogs give 0 when a file was chosen, -1001 when cancelled; the
    // openers give -1000 when the file does not exist. The plan opener gives -1002 for a
    // picture it cannot show, after telling the user why; the plan shown before stays.
    std::int32_t OpenDlgQzfFile();
    std::int32_t OpenQzfFile(const QString& path);
    std::int32_t OpenCdlgMapp();
    std::int32_t OpenMapp(const QString& path);

    void NewMapping();
    void ClearMApp();
    // Closes the private connection and empties the window.
    Q_INVOKABLE void CLear();
    void DeselectMarker();
    void ShowHideMarker();
    // Drops every placed marker again on its own centre: every line and segment is redrawn.
    void refreshGraph();
    void SetRedraw(bool on);

    // The plan area's drag-over and drop of marker `index` (0-based) at a point in its twips.
    void PicMapping_DragOver(int index, QPointF point);
    void PicMapping_DragDrop(int index, QPointF point);
    // A click on list row `row` (0-based).
    void LstMarker_ItemClick(int row);
    void TbrMapping_ButtonClick(const QString& key);
    void TmrBlink_Timer();
    // The zoom list's choice (index into 25 % ... 200 %).
    void CboZoom_Click();

    // What tests and the picture read.
    const std::vector<MarkerImage>& markerImages() const { return markers_; }
    const std::vector<Line>& lines() const { return lines_; }
    const std::vector<Dot>& dots() const { return dots_; }
    QPointF planTopLeft() const { return planPos_; }
    QSizeF planSize() const { return planSize_; }
    bool planVisible() const { return planVisible_; }
    std::int32_t zoom() const { return zoom_; }
    std::int32_t selectedMarker() const { return selected_; }
    bool unsavedChanges() const;
    QString currentMappingFile() const { return mappingFile_; }
    FrmRxLevelLegend* legendWindow() const { return frmColor_; }
    ClsQuelmZeloConnector& MyZeloConnector() { return *myZeloConnector_; }
    QWidget* planArea() const { return picMapping_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class MappingPlanArea;

    void InitTbr();
    // The save prompt; `evenUnnamed` asks for a mapping that has no file yet as well.
    std::int32_t AskSaveMapping(bool withCancel, bool evenUnnamed = false);
    void AdjustScrollBars();
    void ScaleMapItems(double ratio);
    void LoadMarkerList();
    void DrawRxLevelPath(int segment);
    void recolour();
    void setSaveEnabled(bool on);
    void MyZeloConnector_Connected();
    void MyZeloConnector_Disconnected();
    bool connected() const;
    void closeTrace();
    void waitForState(std::int32_t state);
    void scrolled(Qt::Orientation orientation, int value);
    void layoutPlanArea();
    void giveRestPicture(int index);
    // The marker under a plan-area point, the topmost first; -1 for none.
    int markerAt(QPointF point) const;
    void startListDrag();
    void paintPlan(class QPainter& painter) const;
    QString markerKey(int row) const;

    WindowHost& host_;
    hclock::Clock& clock_;
    std::unique_ptr<ClsQuelmZeloConnector> myZeloConnector_;
    ClsMobile* connectedPhone_ = nullptr;
    // Owned by the main window, which may delete it first when the program ends.
    QPointer<FrmRxLevelLegend> frmColor_;

    QWidget* rbr_;
    QToolBar* tbrMapping_;
    QLineEdit* txtQzfFilename_;
    QPushButton* snbOpenZF2_;
    QLineEdit* txtMappFilename_;
    QPushButton* snbOpenMap_;
    QTreeWidget* lstMarker_;
    QWidget* picMapping_;
    QScrollBar* hsc_;
    QScrollBar* vsc_;
    QPushButton* cmdCoin_;
    QStatusBar* sbr_;
    QWidget* uctlToolBar1_;
    QComboBox* cboZoom_;
    hclock::Timer tmrBlink_;

    QImage plan_;
    QPointF planPos_{15, 15};
    QSizeF planSize_;          // shown size, twips
    QSizeF planNatural_;       // natural size, twips
    bool planVisible_ = false;
    std::vector<MarkerImage> markers_;
    std::vector<Line> lines_;
    std::vector<Dot> dots_;

    std::int32_t zoom_ = 100;
    std::int32_t selected_ = -1;
    int blinkPhase_ = 0;
    bool loading_ = false;
    bool clearing_ = false;          // CLear is closing the private connection
    bool keepOnDisconnect_ = false;  // a trace closed on purpose: the window keeps its contents
    QString mappingFile_;
    QString traceName_, tracePath_;
    QString planName_, planPath_;
    QString dialogFolder_;
    int draggedOnPlan_ = -1;   // the placed marker being moved with the mouse
    QPoint listPress_;
};
