#pragma once
// The forcing panel of the side toolbox: eleven check sections, one per forcing subtype,
// built from the phone's capabilities; each shows what the phone reports in force (green
// boxes, the in-force mark of the lists, bold captions) and holds the user's choice for the
// next Send, which applies the panel through the forcing service (ForcingApply.h).
//
// The panel follows the connected phone's forcing service itself: ConfigUpdated asks the
// state of every active subtype and clears the others, StateChange shows one subtype. The
// status image "ImgFRC" and the menu item "MnuForcingDeactivateAll" of the main window
// follow the number of active forcings. Sending changes nothing on the panel: only the
// phone's reports and the user's input do.
#include "ForcingApply.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>

class QLabel;
class QToolButton;
class QPushButton;
class QScrollBar;
class UctlCheckBox;
class UctlFRC;
class UctlGridCombo;
class WindowHost;
class c2G5FRC;
class c2G5IS;

class PnlForcing : public QWidget {
    Q_OBJECT
public:
    static constexpr int ContentWidth = 2730;   // twips

    explicit PnlForcing(WindowHost& host, QWidget* parent = nullptr);

    Q_INVOKABLE void SetupForcingPanel();
    Q_INVOKABLE void oForcing2G5_StateChange(int SubType, int State);
    void oForcing2G5_ConfigUpdated(std::int32_t ConfigBitmap);
    // What Send reads of the panel.
    ForcingChoices Choices() const;
    void SNBSendFrc_Click();
    // Edits layer-message slot Index (0 to 7) in the forcing editor, shown modally; the slot's
    // label then shows the edited forcing's kind as pending.
    void PicLMFRC_Click(int Index);

    UctlFRC* frc(int i) const { return frc_[static_cast<std::size_t>(i)]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The viewport fills the panel below the Send button.
    void resizeEvent(QResizeEvent* event) override;

private:
    void bindPhone();
    void clearSection(int i);
    void showActiveCount();
    void frc_resize(int index);
    // Puts a layer-message slot's edit button right of its check box's caption, and its
    // forcing type right of the button.
    void placeLmSlot(int i);
    void frc_ItemChecked(int index);
    void cbBCCH_KeyPress(short& KeyAscii);
    void cbBCCH_KeyUp();
    void PicBckFrc_Resize();
    void showCellForcing();
    void showPowerClass(bool on);
    int lmSlotCount() const;
    c2G5IS* information() const;

    WindowHost& host_;
    QPointer<c2G5FRC> forcing_;
    QPushButton* send_ = nullptr;
    QWidget* viewport_ = nullptr;   // PicBckFrc
    QWidget* content_ = nullptr;    // PicForcing
    QScrollBar* vbar_ = nullptr;
    QScrollBar* hbar_ = nullptr;
    QWidget* corner_ = nullptr;
    std::array<UctlFRC*, 11> frc_{};
    UctlGridCombo* cbBCCH_ = nullptr;
    UctlGridCombo* uCbBand_ = nullptr;
    UctlGridCombo* cbDlCs_ = nullptr;
    UctlGridCombo* cbCellBaring_ = nullptr;
    UctlGridCombo* cbCodec_ = nullptr;
    UctlGridCombo* cbAccessMode_ = nullptr;
    std::array<UctlCheckBox*, 4> pwrBand_{};
    std::array<UctlCheckBox*, 5> band_{};
    std::array<UctlCheckBox*, 8> lm_{};
    std::array<QToolButton*, 8> lmEdit_{};   // PicLMFRC
    std::array<QLabel*, 8> lmType_{};   // LblLMType
    std::array<UctlCheckBox*, 8> ncc_{};
};
