#pragma once
// The "LM - filter" dialog: edits the layer-message window's highlight rule (its expression
// and its two colours) and keeps the expressions applied since it was loaded.
#include <QDialog>

#include <cstdint>

class ClsLayerMessageHighLight;
class QComboBox;
class QLabel;

class FrmLMFilter final : public QDialog {
    Q_OBJECT
public:
    explicit FrmLMFilter(ClsLayerMessageHighLight& filter, QWidget* owner = nullptr);

    QComboBox* CboExpression() const { return cboExpression_; }
    std::uint32_t SampleBackColor() const { return back_; }
    std::uint32_t SampleForeColor() const { return fore_; }
    // Writes the sample's colours and the expression into the rule.
    void Apply();

private:
    void paintSample();

    ClsLayerMessageHighLight& filter_;
    QComboBox* cboExpression_;
    QWidget* picBackColor_;
    QLabel* lblForeColor_;
    std::uint32_t back_;
    std::uint32_t fore_;
};
