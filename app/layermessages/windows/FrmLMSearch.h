#pragma once
// The "Find message type" dialog: selects the next row of the layer-message window whose
// message-type cell contains the search text (case ignored), in the chosen direction, and
// says so once a whole cycle back to the start row is done.
#include <QDialog>

#include <cstdint>

class FrmLM;
class QComboBox;
class QLineEdit;

class FrmLMSearch final : public QDialog {
    Q_OBJECT
public:
    explicit FrmLMSearch(FrmLM& lm, QWidget* owner = nullptr);

    // The row (counted from 1, the newest) at which a full search cycle ends.
    std::int32_t lStart = 0;
    void MajInfo(std::int32_t CurrentRow) { lStart = CurrentRow; }
    // Selects the next matching row, as the Find next button does.
    void FindNext();
    // Cancel: hides the dialog.
    void reject() override;

    QLineEdit* TxtToSearch() const { return txtToSearch_; }
    QComboBox* CboDirection() const { return cboDirection_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    FrmLM& lm_;
    QLineEdit* txtToSearch_;
    QComboBox* cboDirection_;
};
