#pragma once
// "Message composer": builds one frame from an application id, a type, a category, a
// subtype and free hexadecimal content, and sends it to the connected phone forced, past the
// check against the phone's declared capabilities. Modeless, owned by the main window; it
// stays open after sending so that several frames go out in a row.
#include <QDialog>

class HexValueBox;
class QComboBox;
class QPushButton;
class WindowHost;

class FrmMessageComposer final : public QDialog {
    Q_OBJECT
public:
    explicit FrmMessageComposer(WindowHost& host, QWidget* parent = nullptr);

    // The controls, for the program's tests and pictures.
    QComboBox* CboAID() const { return cboAID_; }
    QComboBox* CboType() const { return cboType_; }
    QComboBox* CboCategory() const { return cboCategory_; }
    QComboBox* CboSubType() const { return cboSubType_; }
    HexValueBox* HvbMessageContent() const { return hvbMessageContent_; }
    QPushButton* CmdSend() const { return cmdSend_; }

    void CboAID_Click();
    void CboType_Click();
    void CmdSend_Click();

private:
    void Form_Load();
    std::int32_t SelectedAID() const;

    WindowHost& host_;
    QComboBox* cboAID_ = nullptr;
    QComboBox* cboType_ = nullptr;
    QComboBox* cboCategory_ = nullptr;
    QComboBox* cboSubType_ = nullptr;
    HexValueBox* hvbMessageContent_ = nullptr;
    QPushButton* cmdSend_ = nullptr;
};
