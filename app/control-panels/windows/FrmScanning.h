#pragma once
// "Scanning parameters": the editor of the frequency set of a by-set scan. One box per band
// holds channels and ranges ("12;3;25-45;56"), checked against the band; the set is saved and
// loaded as a named file of the user parameter folder "FreqSet". The editor works on a copy
// and hands it to the scanning panel on "OK".
//
// A box counts as changed when its text differs from the text last filled in from a set;
// "Save" is offered only while a band is filled and something changed (or the name was
// edited). Bands the phone lacks keep the ranges they were loaded with. A box shows as it is
// typed whether its text is valid for its band (a light red ground and a warning picture on its
// check button when not), and a refused text is told with the band and the value at fault.
#include "cFreqSets.h"

#include <QDialog>
#include <QHash>
#include <QPalette>
#include <QPointer>

#include <array>

class ClsMobile;
class ClsQuelmZeloConnector;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class Uctl2G5SCN;
class UserParamAccess;

class FrmScanning : public QDialog {
    Q_OBJECT
public:
    static constexpr int BandCount = 5;

    FrmScanning(Uctl2G5SCN& panel, ClsQuelmZeloConnector& connector, UserParamAccess& settings, QWidget* owner = nullptr);
    ~FrmScanning() override;

    // Opens on the named file, or with an empty name on the panel's set.
    void ShowMe(const QString& UEPFileName);
    void ShowFreqSet();
    void UpdateButtons();
    // Parses a band's text into the set; on an error says why, selects the failing number and
    // returns the parser's code.
    std::int32_t CheckBand(int band);
    void SaveFreqSet();

    void CboUEPFileName_Click(int index);
    void CboUEPFileName_Change();
    void TxtBand_Change(int band);
    void SNBcheck_Click(int band);
    void Clear_Click();
    void CmdOK_Click();
    void CmdCancel_Click();

    QComboBox* CboUEPFileName() const { return cboName_; }
    QLineEdit* TxtBand(int band) const { return txt_[static_cast<std::size_t>(band)]; }
    QToolButton* SNBcheck(int band) const { return check_[static_cast<std::size_t>(band)]; }
    QPushButton* CmdOK() const { return cmdOK_; }
    QPushButton* CmdSave() const { return cmdSave_; }
    QPushButton* CmdCancel() const { return cmdCancel_; }
    QAction* ToolbarSave() const { return tbrSave_; }
    QAction* ToolbarClear() const { return tbrClear_; }
    const cFreqSets& WorkingSet() const { return working_; }

private:
    bool supported(int band) const;
    // The box and its check button show whether the box's text, as typed, is a valid list of
    // channels of the band.
    void ShowBandState(int band);
    void setSaveEnabled(bool on);
    QString pathOf(const QString& folder, const QString& name) const;

    Uctl2G5SCN& panel_;
    UserParamAccess& settings_;
    QPointer<ClsMobile> phone_;
    cFreqSets working_;
    QComboBox* cboName_;
    std::array<QLabel*, BandCount> lbl_{};
    std::array<QLineEdit*, BandCount> txt_{};
    std::array<QToolButton*, BandCount> check_{};
    std::array<QString, BandCount> tag_{};
    std::array<QPalette, BandCount> ground_{};   // each box's palette for a valid text
    QPushButton* cmdCancel_;
    QPushButton* cmdSave_;
    QPushButton* cmdOK_;
    QAction* tbrClear_;
    QAction* tbrSave_;
    // The file each listed name stands for.
    QHash<QString, QString> listedFiles_;
};
