#pragma once
// The "Connected Zelo" dialog: the plugged phones with their aliases and IMEIs, in which the
// user edits and stores aliases and picks the phone to connect. Shown modally by the main
// window; it follows phones plugged and unplugged while open and closes itself as soon as
// a connection is made.
#include <QDialog>

class ClsQuelmZeloConnector;
class MDI;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class FrmConnectTo : public QDialog {
    Q_OBJECT
public:
    explicit FrmConnectTo(MDI& mdi);

    QTreeWidget* LvwAlias() const { return lvwAlias_; }
    QPushButton* CmdAlias() const { return cmdAlias_; }
    QPushButton* CmdSave() const { return cmdSave_; }
    QPushButton* CmdConnect() const { return cmdConnect_; }
    QPushButton* CmdCancel() const { return cmdCancel_; }
    // The row of an IMEI, or null.
    QTreeWidgetItem* row(const QString& imei) const;
    // Whether a row carries the "Connected" mark.
    static bool isConnectedRow(const QTreeWidgetItem* row);

    void CmdAlias_Click();
    void CmdSave_Click();
    void CmdConnect_Click();
    void LvwAlias_ItemClick(QTreeWidgetItem* row);
    void LvwAlias_DblClick();

private:
    void addRow(const QString& imei);
    void MyVorn_Connected();
    void MyVorn_ZeloPlugged(const QString& IMEI);
    void MyVorn_ZeloUnplugged(const QString& IMEI);

    MDI& mdi_;
    ClsQuelmZeloConnector* myVorn_;
    QTreeWidget* lvwAlias_;
    QPushButton* cmdAlias_;
    QPushButton* cmdSave_;
    QPushButton* cmdConnect_;
    QPushButton* cmdCancel_;
};
