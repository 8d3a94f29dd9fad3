#pragma once
// The scanning panel of the side toolbox: the scan type (RF, BCCH, WiFi), the parameters by
// band (one box per band and "Bands" for all) or by set (a frequency set from the user's
// files, listed as channel ranges in a grid), and "Send" and "Stop" through the connected
// phone's scanning service.
//
// The band boxes carry two marks: the green box (Activate) shows what the phone last reported
// in force, the tick (Checked) the user's choice for the next "Send"; "Bands" shows a grey
// tick while the choice is partial. The panel follows the phone's scan-parameter reports
// (tab and green boxes; not while the spectrum view is zoomed, whose rescan is not the
// panel's) and scan-state reports (only the running type's option stays usable,
// "Stop" enabled while a scan runs on a live phone, the progress window while a scan that no
// scan view follows runs). A disconnection ends what a scan showed.
//
// The main window calls SetupScanningPanel on the phone's capabilities, FillFreqSetList when
// the options have been saved, ClearGrdFreq at start-up, ShowScanByBandTab/ShowScanBySetTab
// from its menu, SnbScnStop_Click from its Stop command, and asks ScanSendPossible when it
// sets "Send" (also at every scan's end).
#include "FrmScanning.h"
#include "cFreqSets.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class ClsMobile;
class ClsMobileCapabilities;
class QLabel;
class QTableWidget;
class QToolButton;
class UctlCheckBox;
class UctlGridCombo;
class UctlOption;
class UctlTab;
class UserParamAccess;
class WindowHost;
class c2G5SCN;

class Uctl2G5SCN : public QWidget {
    Q_OBJECT
public:
    static constexpr int BandCount = 5;
    static constexpr int OptionCount = 3;

    Uctl2G5SCN(WindowHost& host, std::unique_ptr<UserParamAccess> settings, QWidget* parent = nullptr);
    ~Uctl2G5SCN() override;

    Q_INVOKABLE void SetupScanningPanel();
    Q_INVOKABLE void FillFreqSetList();
    Q_INVOKABLE void ShowScanByBandTab();
    Q_INVOKABLE void ShowScanBySetTab();
    Q_INVOKABLE void SnbScnStop_Click();
    // Empties the grid (the set itself is kept).
    Q_INVOKABLE void ClearGrdFreq();
    // Whether the panel's parameters allow a start: the band tab with "Bands" ticked, the set
    // tab with ranges in the grid, or WiFi.
    Q_INVOKABLE bool ScanSendPossible() const;

    // Rebuilds the grid from the set.
    void UpdateGrdFreq();
    // Refills the list, marks that set in force and loads it.
    void UpdateFromFile(const QString& sFileName);
    // The bitmap of the ticked supported bands.
    std::int32_t ScanningBandBitmap() const;
    // The set in the grid; the frequency-set editor and the spectrum view read and replace it.
    cFreqSets& ScanFreqParam() { return scanFreqParam_; }

    void UctlOptSCN_Click(int Index);
    void uChkAllBand_Click();
    void uChkBandScan_Click(int Index);
    void UctlCbUEPScanFreq_Click();
    // A click in the grid's cell (row, column): column 0 removes the row's range.
    void GrdFreq_Click(int row, int column);
    void SnbScnSend_Click();
    // Opens the frequency-set editor on the chosen set, or on the grid's set when none is chosen.
    void SNBEditFreqSet_Click();
    void oScanning2G5_ParamChange(std::int32_t ScanningType);
    void oScanning2G5_StatusChange(std::int32_t State);
    void Connector_Disconnected();

    UctlOption* UctlOptSCN(int index) const { return options_[static_cast<std::size_t>(index)]; }
    UctlCheckBox* uChkBandScan(int index) const { return bands_[static_cast<std::size_t>(index)]; }
    UctlCheckBox* uChkAllBand() const { return allBands_; }
    UctlTab* UctlTabSCNBand() const { return tabBand_; }
    UctlTab* UctlTabSCNFreq() const { return tabSet_; }
    UctlGridCombo* UctlCbUEPScanFreq() const { return setList_; }
    QTableWidget* GrdFreq() const { return grid_; }
    QToolButton* SnbScnSend() const { return send_; }
    QToolButton* SnbScnStop() const { return stop_; }
    QWidget* PicScanningParam() const { return params_; }
    // The frequency-set editor while it is open, null otherwise.
    FrmScanning* Editor() const { return editor_; }

    // The width of its controls as they are placed; the toolbox gives the panel at least this
    // width, so that none of them is cut at its right edge.
    QSize minimumSizeHint() const override;

private:
    ClsMobile* phone() const;
    c2G5SCN* scanning() const;
    const ClsMobileCapabilities* capabilities() const;
    bool bandSupported(int band) const;
    void bindPhone();
    void setSendEnabled(bool on);
    void enableDeclaredOptions();
    // What a scan's end clears: the progress window, the green bands, "Stop".
    void scanStopped();

    WindowHost& host_;
    std::unique_ptr<UserParamAccess> settings_;
    QToolButton* stop_;
    QToolButton* send_;
    std::array<UctlOption*, OptionCount> options_{};
    QLabel* none_;
    QWidget* params_;
    UctlTab* tabBand_;
    UctlTab* tabSet_;
    UctlCheckBox* allBands_;
    std::array<UctlCheckBox*, BandCount> bands_{};
    UctlGridCombo* setList_;
    QTableWidget* grid_;
    QToolButton* edit_;
    cFreqSets scanFreqParam_;
    // The file each listed set name stands for.
    QHash<QString, QString> listedFiles_;
    QPointer<ClsMobile> boundPhone_;
    std::vector<QMetaObject::Connection> phoneLinks_;
    QPointer<FrmScanning> editor_;
};
