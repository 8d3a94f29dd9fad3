/*
 * Builds a dialog that edits a highlight rule through working copies. The constructor copies the
 * rule's two colours into back_ and fore_ and shows its expression in an editable combo box; the
 * colour buttons then change the copies and repaint a sample. Nothing is written back to the rule
 * until Apply runs, from its own button or from OK, so Cancel drops the pending choices by
 * closing.
 */
#include "FrmLMFilter.h"

#include "ClsLayerMessageHighLight.h"
#include "DialogService.h"
#include "OleColor.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FrmLMFilter::FrmLMFilter(ClsLayerMessageHighLight& filter, QWidget* owner)
    : QDialog(owner), filter_(filter), back_(filter.Backcolor()), fore_(filter.ForeColor())
{
    setObjectName(QStringLiteral("FrmLMFilter"));
    setWindowTitle(QStringLiteral("LM - filter"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(QStringLiteral("Message to highlight :"), this));
    cboExpression_ = new QComboBox(this);
    cboExpression_->setObjectName(QStringLiteral("CboExpression"));
    cboExpression_->setEditable(true);
    cboExpression_->setInsertPolicy(QComboBox::NoInsert);
    // This fills the edit field without adding a list entry: the list starts empty and grows as
    // Apply runs.
    cboExpression_->setEditText(filter.Expression());
    column->addWidget(cboExpression_);

    auto* frame = new QGroupBox(QStringLiteral("HigLight"), this);
    auto* colours = new QHBoxLayout(frame);
    auto* fore = new QPushButton(QStringLiteral("Forecolor"), frame);
    fore->setObjectName(QStringLiteral("CmdForeColor"));
    auto* back = new QPushButton(QStringLiteral("BackColor"), frame);
    back->setObjectName(QStringLiteral("CmdBackColor"));
    picBackColor_ = new QWidget(frame);
    picBackColor_->setObjectName(QStringLiteral("PicBackColor"));
    // A child widget shows its parent's background unless it fills its own, so the colour set in
    // paintSample would not appear without this.
    picBackColor_->setAutoFillBackground(true);
    picBackColor_->setMinimumSize(90, 24);
    lblForeColor_ = new QLabel(QStringLiteral("HighLight"), picBackColor_);
    lblForeColor_->setObjectName(QStringLiteral("LblForeColor"));
    lblForeColor_->setAlignment(Qt::AlignCenter);
    (new QHBoxLayout(picBackColor_))->addWidget(lblForeColor_);
    colours->addWidget(fore);
    colours->addWidget(back);
    colours->addWidget(picBackColor_);
    column->addWidget(frame);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("CmdOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CmdCancel"));
    auto* apply = new QPushButton(QStringLiteral("Apply"), this);
    apply->setObjectName(QStringLiteral("CmdApply"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    column->addLayout(buttons);
    // Both sample widgets must exist by now, since paintSample reads and sets their palettes.
    paintSample();

    // The colour is taken by reference to the member, so one lambda serves both buttons. When the
    // colour dialog returns no value, the member and the sample stay as they were.
    const auto pick = [this](std::uint32_t& colour) {
        if (const std::optional<std::uint32_t> chosen = dialogs().colorDialog({colour, this})) {
            colour = *chosen;
            paintSample();
        }
    };
    connect(fore, &QPushButton::clicked, this, [this, pick] { pick(fore_); });
    connect(back, &QPushButton::clicked, this, [this, pick] { pick(back_); });
    connect(apply, &QPushButton::clicked, this, &FrmLMFilter::Apply);
    connect(ok, &QPushButton::clicked, this, [this] {
        Apply();
        close();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

void FrmLMFilter::paintSample()
{
    QPalette back = picBackColor_->palette();
    // The background is the container's Window role and the text is the label's WindowText role,
    // so the two colours go to two different widgets.
    back.setColor(QPalette::Window, OleColor::toQColor(back_));
    picBackColor_->setPalette(back);
    QPalette fore = lblForeColor_->palette();
    fore.setColor(QPalette::WindowText, OleColor::toQColor(fore_));
    lblForeColor_->setPalette(fore);
}

void FrmLMFilter::Apply()
{
    filter_.setBackcolor(back_);
    filter_.setForeColor(fore_);
    const QString text = cboExpression_->currentText();
    filter_.setExpression(text);
    // An expression already listed keeps its place. Case counts, so "abc" and "ABC" become two
    // entries. Applying A, then B, then C gives the list A, C, B.
    if (cboExpression_->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
        return;
    // The newest expression goes second in the list, after the first one applied.
    if (cboExpression_->count() == 0)
        cboExpression_->addItem(text);
    else
        cboExpression_->insertItem(1, text);
    // Changing the list may affect the current item and with it the edit field, so the applied
    // text is put back.
    cboExpression_->setEditText(text);
}
