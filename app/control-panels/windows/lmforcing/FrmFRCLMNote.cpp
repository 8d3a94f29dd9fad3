/*
 * Runs a small modal editor for one comment text and returns what was last in the box. ShowMe
 * fills the box and blocks in exec(); meanwhile TxtNote_Change runs on each edit, cuts the text to
 * the limit and copies it to result_, which ShowMe then returns. The button merely closes the
 * dialog.
 */
#include "FrmFRCLMNote.h"

#include "Twips.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>

namespace {

const QString kCaption = QStringLiteral("LM forcing comment");

} // namespace

FrmFRCLMNote::FrmFRCLMNote(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                         | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("FrmFRCLMNote"));
    setWindowTitle(kCaption);
    txtNote_ = new QPlainTextEdit(this);
    txtNote_->setObjectName(QStringLiteral("TxtNote"));
    Twips::setGeometry(txtNote_, 60, 60, 4575, 1935);
    cmdOk_ = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOk_->setObjectName(QStringLiteral("cmdOk"));
    Twips::setGeometry(cmdOk_, 3480, 2100, 1155, 345);
    setFixedSize(Twips::toPixelsX(4695), Twips::toPixelsY(2535));
    connect(txtNote_, &QPlainTextEdit::textChanged, this, &FrmFRCLMNote::TxtNote_Change);
    connect(cmdOk_, &QPushButton::clicked, this, &FrmFRCLMNote::cmdOk_Click);
}

QString FrmFRCLMNote::ShowMe(const QString& StrNote, const QString& sCaption)
{
    // Cleared first: an empty StrNote does not fill the box, so no change signal would reset the
    // result.
    result_.clear();
    if (!StrNote.isEmpty())
        txtNote_->setPlainText(StrNote);
    if (!sCaption.isEmpty())
        setWindowTitle(sCaption);
    exec();
    return result_;
}

void FrmFRCLMNote::TxtNote_Change()
{
    QString text = txtNote_->toPlainText();
    if (text.size() > MaxLength) {
        // Typing or pasting past the limit keeps only what fits, as a box with a maximum length does.
        QTextCursor cursor = txtNote_->textCursor();
        // With 520 characters and the cursor at 515 it goes to 512; a cursor at 100 stays there.
        const int at = std::min(cursor.position(), MaxLength);
        text.truncate(MaxLength);
        // setPlainText would otherwise emit textChanged and enter this slot again.
        const QSignalBlocker quiet(txtNote_);
        txtNote_->setPlainText(text);
        cursor = txtNote_->textCursor();
        cursor.setPosition(at);
        txtNote_->setTextCursor(cursor);
    }
    result_ = text;
}

void FrmFRCLMNote::cmdOk_Click()
{
    accept();
}
