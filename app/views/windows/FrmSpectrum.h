#pragma once
// The "Scannning" window: the RF and BCCH scans of the connected phone as one bar per channel
// in up to five band panes (GSM 850, R band and GSM 900 side by side, DCS 1800, PCS 1900),
// with max hold, a cursor that reads one bar out in the info line, a channel range selected
// by dragging in a pane, and the zoom view that has the phone rescan that range and shows it
// with wider bars.
//
// The main window opens it when a scan this program started (or a replayed one) runs. The
// window follows the phone's scanning service: the bands shown come from the scan parameters,
// the bars from the results, and after a scan stops they fade out. Closing it stops a running
// RF or BCCH scan.
//
// The scan-status handlers run in the order they were connected: the main window's and the
// scanning panel's (bound when the phone connects) before this window's (bound when it
// loads), so they read Zoomed still set at a scan's end, and the main window enables the
// panel's "Send" after a zoom's rescan as after every scan's end.
#include "SpectrumBands.h"
#include "SpectrumZoom.h"
#include "Timer.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class Cls2G5SCNRFResult;
class Cls2G5ScannedBCCH;
class QAction;
class QLabel;
class QScrollArea;
class QToolBar;
class SpectrumShape;
class SpectrumSurface;
class UctlPanel;
class WindowHost;
class c2G5IS;
class c2G5SCN;

class FrmSpectrum final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool Zoomed READ Zoomed)
public:
    // The fade-out runs on the host's clock.
    explicit FrmSpectrum(WindowHost& host, QWidget* parent = nullptr);
    ~FrmSpectrum() override;

    // True while the results go to the zoom view.
    bool Zoomed() const { return zoomed_; }
    // Leaves the zoom view (the toolbar toggle off); its bars keep their contents.
    Q_INVOKABLE void ZoomOut();
    // Empties the band panes (not the zoom view).
    Q_INVOKABLE void CLear();

    // The bars of a band pane and of the zoom view, the toolbar buttons by key.
    const Spectrum::BandPane& Pane(int b) const { return bands_[static_cast<std::size_t>(b)].model; }
    const Spectrum::Zoom& ZoomView() const { return zoom_; }
    QAction* Button(const QString& key) const;
    bool MaxHold() const;
    bool FadeRunning() const { return tmr_.enabled(); }
    bool ZoomPictureShown() const;

    // Band panes.
    void BuildBandPane(int b);
    void FitBandPane(int b);
    void DrawLevelAxis(int b);
    void LayoutBandPanes();
    void ClearBand(int b);
    int IndexOfX(int b, int x) const { return Spectrum::IndexOfX(b, x); }
    QString ChannelOfIndex(int b, int i) const;
    QString BarLevelText(int b, int i) const { return Pane(b).LevelText(i); }
    QString BarBsicText(int b, int i) const { return Pane(b).BsicText(i); }
    void Tmr_Timer();

    // Cursor and selection (positions in twips inside pane b).
    void PicSpectre_MouseDown(int b, int Button, int Shift, int x, int y);
    void PicSpectre_MouseMove(int b, int Button, int Shift, int x, int y);
    void PicSpectre_KeyDown(int b, int KeyCode);
    void PicSel_Resize(int b);

    // Zoom view.
    void BuildZoomPane();
    void DrawZoomLevelAxis();
    void PicZoom_Resize();
    void PicSpectreZoom_MouseMove(int Button, int Shift, int x, int y);
    void ShowZoomBarInfo(int i);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The controls and bars of one band pane.
    struct BandControls {
        explicit BandControls(int band) : model(band) {}
        Spectrum::BandPane model;
        QWidget* panel = nullptr;           // the sub-panel (row containers for DCS and PCS)
        SpectrumShape* header = nullptr;    // ShpBand
        QLabel* name = nullptr;
        SpectrumShape* egsm = nullptr;      // ShpBandEGSM (GSM 900)
        QWidget* selSupport = nullptr;      // PicSelSupport
        QWidget* sel = nullptr;             // PicSel
        SpectrumShape* selector = nullptr;  // ShpSelector
        QLabel* gripLeft = nullptr;
        QLabel* gripRight = nullptr;
        SpectrumShape* currentFreq = nullptr;
        SpectrumSurface* pane = nullptr;    // PicSpectre
        SpectrumShape* ind = nullptr;       // ShpInd
        SpectrumShape* rfInd = nullptr;     // ShpRFInd
        SpectrumShape* selRect = nullptr;   // ShpSel
        QLabel* lblInf = nullptr;
        QLabel* lblSup = nullptr;
        std::vector<QLabel*> levelLabels;
        std::vector<SpectrumShape*> levelTicks;
        std::vector<QLabel*> channelLabels;
        std::vector<SpectrumShape*> channelTicks;
        int paneLeft = 0;
        int paneHeight = 0;   // twips
        int cursorLeft = 0;
        int selLeft = 0;
        int selWidth = 0;
    };

    void buildWindow();
    void buildInfoLine();
    void buildBand(int b);
    void Form_Resize();
    // Places the info line beside the toolbar, or below it when the window is too narrow for
    // both on one line; returns the height the band rows and the zoom picture start below.
    int placeTopStrip(int innerWidth);
    int toolbarHeight() const;
    int stripTop() const;
    int paneTop() const;
    int zoomPaneLeft() const;
    BandControls& band(int b) { return bands_[static_cast<std::size_t>(b)]; }
    const BandControls& band(int b) const { return bands_[static_cast<std::size_t>(b)]; }
    QWidget* rowOf(int b) const;
    // Width of band b's caption box (twips): its pane's, or wider when the band name needs it.
    int HeaderWidth(int b) const;
    // Sets a row container's height and fits the panes it holds.
    void setRowHeight(QWidget* row, int height);
    void PicSpectre_Resize(int b);
    void showCursor(int b, int i);
    bool cursorShown(int b) const;

    void oScan2G5_RFChange(const Cls2G5SCNRFResult& SCNResult);
    void oScan2G5_BCCHChange(const Cls2G5ScannedBCCH& ARFCN);
    void oScan2G5_StatusChange(std::int32_t State);
    void oScan2G5_ParamChange(std::int32_t ScanningType);
    void Tbr_ButtonClick(const QString& key);
    void ZoomIn();
    void ZoomOutAndRestart();
    bool bandSupported(int b) const;
    void repaintBands();

    WindowHost& host_;
    QPointer<c2G5SCN> oScan2G5_;
    QPointer<c2G5IS> infos_;
    std::vector<BandControls> bands_;
    bool zoomed_ = false;
    bool sized_ = false;
    bool rightEdge_ = true;   // the drag moves the selection's right edge
    hclock::Timer tmr_;

    QWidget* rebar_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    UctlPanel* info_ = nullptr;
    int infoWidth_ = 0;   // twips
    QLabel* lblBand_ = nullptr;
    QLabel* lblARFCN_ = nullptr;
    QLabel* lblRxLev_ = nullptr;
    QLabel* lblBSIC_ = nullptr;
    QWidget* picGSM850_ = nullptr;
    // The band rows scroll when the window is smaller than they are.
    QScrollArea* bandArea_ = nullptr;
    QWidget* bandRows_ = nullptr;
    // The height the rows are laid out below (twips): the toolbar's, or down to the info line
    // when it stands below the toolbar.
    int topStrip_ = 0;
    // Room the texts of this screen's fonts need beyond the design (twips): the panes stand
    // further right when their level labels are wider than the room left of them, and the
    // selection strips and panes lower when the band name and a selection's end labels above
    // the strip would meet.
    int axisRoom_ = 0;
    int zoomAxisRoom_ = 0;
    int captionRoom_ = 0;
    int readablePane_ = 0;   // the least height of a pane that reads its levels, in twips
    // The width of a zoom channel label (twips): the design's, or its widest number's.
    int zoomLabelWidth_ = 0;

    // Zoom view.
    Spectrum::Zoom zoom_;
    std::int32_t savedScanType_ = 0;
    QWidget* picZoom_ = nullptr;
    SpectrumSurface* zoomPane_ = nullptr;
    SpectrumShape* selZoom_ = nullptr;
    SpectrumShape* rfIndZoom_ = nullptr;
    int zoomSelIndex_ = -1;
    int zoomPaneHeight_ = 0;
    std::vector<QLabel*> zoomLevelLabels_;
    std::vector<SpectrumShape*> zoomLevelTicks_;
    std::vector<QLabel*> zoomChannelLabels_;
    std::vector<SpectrumShape*> zoomChannelTicks_;
};
