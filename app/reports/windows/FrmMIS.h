#pragma once
// "Infos & settings": the identity of the connected phone and the settings of its information
// and settings service that the user can read and change. "Get" asks the phone for everything
// again, "Set" sends the settings the user changed, "Cancel" closes the dialog. It never waits
// for a reply: fields and in-force marks change only when the phone's reports arrive.
//
// It is no report window, but keeps its layout under its name as the report windows do.
#include "ImageList.h"
#include "ReportWindow.h"

#include <array>

class ClsMobileCapabilities;
class cDVBHIS;
class QTreeWidget;
class QTreeWidgetItem;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class SettingCombo;

class FrmMIS final : public ReportWindow {
    Q_OBJECT
public:
    static constexpr std::int32_t HeightTwips = 7095;

    explicit FrmMIS(WindowHost& host, QWidget* parent = nullptr);

    // The five identity fields read "***".
    Q_INVOKABLE void CLear();
    // True when a settings combo holds a pick that is not the value in force.
    bool HasPendingChanges() const;

    void CmdSet_Click();
    void CmdGet_Click();

    // The dialog's pictures: "Coche", "Refresh", "Coche2", "CheckBoxEnabled",
    // "CheckBoxDisabled", "CheckGrayed", "CheckBlack", "lt", and the composites "ChkEnFull"
    // (a ticked box) and "ChkEn" (a box with a grey tick).
    const ImageList& Iml() const { return iml_; }
    // The tree node of that key; null when there is none. Its image key is in ImageKeyRole.
    QTreeWidgetItem* node(const QString& key) const;
    static constexpr int KeyRole = Qt::UserRole;
    static constexpr int ImageKeyRole = Qt::UserRole + 1;

protected:
    void LayoutRestored() override;
    // Once the main window made it a window of its own: a fixed border without minimise and
    // maximise buttons.
    bool event(QEvent* event) override;

private:
    void buildGeneral(QWidget* tab);
    void buildSettings(QWidget* tab);
    void fillItems();
    void showIdentity();
    void capabilitiesChanged(const ClsMobileCapabilities& capabilities);
    // The capability displays: the 2G/2.5G refresh rebuilds the whole tree and every
    // indicator, the DVB-H refresh only its own part.
    void refreshCapabilities(const ClsMobileCapabilities& capabilities);
    void refreshDVBH();
    void buildImages();
    void setIndicator(const char* array, int index, bool on);
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& key, const QString& text, const QString& image);
    void setComboEnabled(SettingCombo* combo, bool on);
    QLineEdit* box(const char* name) const;

    ImageList iml_;
    QPointer<cDVBHIS> oDVBHIS_;
    QTreeWidget* tree_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QPushButton* set_ = nullptr;
    QPushButton* get_ = nullptr;
    SettingCombo* release_ = nullptr;
    SettingCombo* audio_ = nullptr;
    SettingCombo* gprsClass_ = nullptr;
    SettingCombo* edgeClass_ = nullptr;
    std::array<SettingCombo*, 5> extended_{};   // by setting id 1 to 4
    SettingCombo* traceRestore_ = nullptr;
    SettingCombo* forcingRestore_ = nullptr;
    SettingCombo* usb_ = nullptr;
    std::vector<std::pair<SettingCombo*, QLabel*>> labels_;
};
