#pragma once
// The "Options" dialog: the time format, the user parameter and trace folders, what happens
// when a phone connects, and the colours and visible columns of the layer-message list and
// of the layer-1 report. Every change stays on the dialog's controls until Apply or OK copy
// them into the settings and save them; the user parameter folder alone takes effect at once.
#include <QDialog>

#include <array>
#include <cstdint>

class MDI;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class cOptionsMAnager;

class ColourSwatch;

class FrmOptions : public QDialog {
    Q_OBJECT
public:
    static constexpr int LMColorCount = 10;
    static constexpr int LMMessageTypes = 8;
    static constexpr int SwatchCount = 9;   // serving, neighbours 1 to 6, RxQualSub, RxLevSub
    enum Swatch : int { RxQualSub = 7, RxLevSub = 8 };

    explicit FrmOptions(MDI& mdi);

    // Shows the main window's options dialog, then tells the user that the user parameter
    // folder is missing; returns when the message is closed.
    static void SignalUserPathErreur(MDI& mdi);

    QTabWidget* SSTab1() const { return tabs_; }
    QRadioButton* OptTSFormatTDMA() const { return optTDMA_; }
    QRadioButton* OptTSformatTime() const { return optTime_; }
    QLineEdit* TxtUserParamPath() const { return txtUserParamPath_; }
    QLineEdit* TxtDefaultDirectory() const { return txtDefaultDirectory_; }
    QCheckBox* ChkAutoconnect() const { return chkAutoconnect_; }
    QCheckBox* ChkTrace() const { return chkTrace_; }
    QCheckBox* ChkForcing() const { return chkForcing_; }
    QCheckBox* ChkScanning() const { return chkScanning_; }
    QComboBox* CboDefaultPanel() const { return cboDefaultPanel_; }
    QListWidget* LstTraceConfig() const { return lstTraceConfig_; }
    QComboBox* CboMessageType() const { return cboMessageType_; }
    QTableWidget* GrdEx() const { return grdEx_; }
    QListWidget* LstLMCol() const { return lstLMCol_; }
    QListWidget* LstL1IdleCol() const { return lstL1IdleCol_; }
    // The colour of a swatch (0 to 6 the PicL1color swatches, then RxQualSub and RxLevSub).
    std::uint32_t SwatchColour(int swatch) const;
    std::uint32_t WorkingLMColor(int slot) const { return lmColors_[static_cast<std::size_t>(slot)]; }

    // ---- control events
    void CboDefaultPanel_Click();
    void DisplayBox_Click(int toolbox);
    void CboMessageType_Click();
    void CmdChange_Click();
    void CmdDefault_Click();
    void PicL1color_DblClick(int index);
    void PicL1RxQualSubcolor_Click();
    void PicL1RxLevSubcolor_Click();
    void CmdDefaultL1Color_Click();
    void CmdL1AllCol_Click();
    void CmdL1NoneCol_Click();
    void SNBUserParamPath_Click();
    void SNBDefaultDir_Click();
    void TxtUserParamPath_Change();
    void CmdApply_Click();
    void CmdOK_Click();
    void CmdCancel_Click();

private:
    QWidget* buildGeneralTab();
    QWidget* buildStartupTab();
    QWidget* buildLayerMessageTab();
    QWidget* buildLayer1Tab();
    void Form_Load();
    void fillTraceConfigList();
    void chooseSwatchColour(int swatch);
    void browse(QLineEdit* field, const QString& title);

    MDI& mdi_;
    cOptionsMAnager& options_;
    std::array<std::uint32_t, LMColorCount> lmColors_{};
    QTabWidget* tabs_ = nullptr;
    QRadioButton* optTDMA_ = nullptr;
    QRadioButton* optTime_ = nullptr;
    QLineEdit* txtUserParamPath_ = nullptr;
    QLineEdit* txtDefaultDirectory_ = nullptr;
    QCheckBox* chkAutoconnect_ = nullptr;
    QCheckBox* chkTrace_ = nullptr;
    QCheckBox* chkForcing_ = nullptr;
    QCheckBox* chkScanning_ = nullptr;
    QComboBox* cboDefaultPanel_ = nullptr;
    QListWidget* lstTraceConfig_ = nullptr;
    QComboBox* cboMessageType_ = nullptr;
    QTableWidget* grdEx_ = nullptr;
    QListWidget* lstLMCol_ = nullptr;
    QListWidget* lstL1IdleCol_ = nullptr;
    std::array<ColourSwatch*, SwatchCount> swatches_{};
};
