#pragma once
// "Layer message forcing n": the modal editor of one of the eight layer-message forcing slots
// of the connected phone's forcing service. Each forcing type has its tab (Creation, Deletion,
// Modification, Enhanced modification) and the tab shown when OK or "Save" is pressed decides
// the type. OK replaces the slot's forcing by the one built from the fields; sending it is the
// forcing panel's business. The toolbar clears the tabs, opens and saves forcing files and
// edits the comment.
//
// OK and "Save" are enabled only when the tab shown can make a forcing the command can carry:
// its required fields filled, data and mask (and trigger data and trigger mask) of the same
// even number of digits, and no field longer than its length byte can count. The check runs on
// every change of a field and whenever another tab is shown.
#include "cLmForcing.h"

#include "Clock.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <cstdint>
#include <memory>

class c2G5FRC;
class ClsMobile;
class ClsQuelmZeloConnector;
class FrmFRCLMNote;
class FrmManageLMForcing;
class HexValueBox;
class QAction;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolBar;
class UserParamAccess;

class FrmFrcLM : public QDialog {
    Q_OBJECT
public:
    static constexpr int TabCount = 4;   // tab index = forcing type

    // The hex boxes' carets blink on `clock`: the program's, from the window host.
    FrmFrcLM(ClsQuelmZeloConnector& connector, std::unique_ptr<UserParamAccess> settings, QWidget* owner = nullptr,
             hclock::Clock& clock = hclock::realClock());
    ~FrmFrcLM() override;

    // The slot number plus one (1 to 8). Writing it sets the caption and shows the slot's forcing.
    std::int32_t ForcingIndex() const { return forcingIndex_; }
    void setForcingIndex(std::int32_t index);

    void ShowForcing(const cLmForcing& forcing);
    void ClearTab(int tab);
    void ClearAllTabs();
    // The forcing of the fields of the tab shown (State 0).
    std::unique_ptr<cLmForcing> BuildForcing() const;
    void CheckFields();

    void CmdOK_Click();
    void CmdCancel_Click();
    void CboChannel_Click();
    void tbrFrcLM_Click(const QString& key);
    void HVBPdTrigger_Change(int index);
    void HVBmtTrigger_Change(int index);
    void HVBMaskTrigger_Change();
    void HVBDataTrigger_Change();
    void HVBData_Change(int index);
    void HVBMask_Change(int index);

    QTabWidget* SstLM() const { return sstLM_; }
    HexValueBox* HVBPdTrigger(int tab) const { return tabs_.at(static_cast<std::size_t>(tab)).pd; }
    HexValueBox* HVBmtTrigger(int tab) const { return tabs_.at(static_cast<std::size_t>(tab)).mt; }
    HexValueBox* HVBMaskTrigger() const { return hvbMaskTrigger_; }
    HexValueBox* HVBDataTrigger() const { return hvbDataTrigger_; }
    HexValueBox* HVBData(int tab) const { return tabs_.at(static_cast<std::size_t>(tab)).data; }
    HexValueBox* HVBMask(int tab) const { return tabs_.at(static_cast<std::size_t>(tab)).mask; }
    QLineEdit* TxtMessage(int tab) const { return tabs_.at(static_cast<std::size_t>(tab)).message; }
    QLineEdit* TxtCounter(int tab) const { return tabs_.at(static_cast<std::size_t>(tab)).counter; }
    QSpinBox* UpdRepeatCounter(int tab) const { return tabs_.at(static_cast<std::size_t>(tab)).updown; }
    QRadioButton* OptUplink(int tab) const { return tabs_.at(static_cast<std::size_t>(tab)).uplink; }
    QRadioButton* OptDownlink(int tab) const { return tabs_.at(static_cast<std::size_t>(tab)).downlink; }
    QComboBox* CboChannel() const { return cboChannel_; }
    QPushButton* CmdOK() const { return cmdOK_; }
    QPushButton* CmdCancel() const { return cmdCancel_; }
    QAction* ToolbarButton(const QString& key) const;
    QLineEdit* TxtNote() const { return txtNote_; }
    // "CaseVerte" while the forcing shown is active, else "CaseBlanche".
    const QString& IconKey() const { return iconKey_; }

private:
    struct Tab {
        QWidget* page = nullptr;
        HexValueBox* pd = nullptr;
        HexValueBox* mt = nullptr;
        QLineEdit* message = nullptr;
        QLineEdit* counter = nullptr;
        QSpinBox* updown = nullptr;
        QRadioButton* uplink = nullptr;
        QRadioButton* downlink = nullptr;
        HexValueBox* data = nullptr;
        HexValueBox* mask = nullptr;
    };

    void InitToolbar();
    void buildTab(int tab);
    HexValueBox* hexBox(QWidget* page, const char* name, int index, int left, int top, int width);
    void setIcon(bool active);
    void setCounter(int tab, int value);
    void setDirection(int tab, std::int32_t dir);
    bool featureFive() const;
    // Empty when the fields of the tab shown make a forcing the command can carry; else why not.
    QString fieldsError() const;
    void OpenFromFile();
    void SaveToFile();

    std::unique_ptr<UserParamAccess> settings_;
    hclock::Clock& clock_;
    QPointer<ClsMobile> phone_;
    QPointer<c2G5FRC> oForcing_;
    std::int32_t forcingIndex_ = 0;
    QToolBar* tbrFrcLM_ = nullptr;
    QTabWidget* sstLM_ = nullptr;
    std::array<Tab, TabCount> tabs_{};
    HexValueBox* hvbMaskTrigger_ = nullptr;
    HexValueBox* hvbDataTrigger_ = nullptr;
    QComboBox* cboChannel_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
    QLineEdit* txtNote_ = nullptr;
    QString iconKey_;
    std::unique_ptr<FrmManageLMForcing> manage_;
    std::unique_ptr<FrmFRCLMNote> note_;
};
