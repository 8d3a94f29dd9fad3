#pragma once
// "LM forcing comment": edits the free comment of a layer-message forcing, at most 512
// characters. Whatever the box holds when the dialog closes (by "&Ok" or the close box) is
// returned: there is no way to discard an edit.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class FrmFRCLMNote : public QDialog {
    Q_OBJECT
public:
    static constexpr int MaxLength = 512;

    explicit FrmFRCLMNote(QWidget* owner = nullptr);

    // Shows `StrNote` modally, under `sCaption` when it is not empty; the comment as last edited.
    QString ShowMe(const QString& StrNote, const QString& sCaption);

    void TxtNote_Change();
    void cmdOk_Click();

    QPlainTextEdit* TxtNote() const { return txtNote_; }
    QPushButton* cmdOk() const { return cmdOk_; }

private:
    QPlainTextEdit* txtNote_;
    QPushButton* cmdOk_;
    QString result_;
};
