/*
 * Finds the next row whose message-type cell contains a text, and selects it in the window the
 * dialog works for. Opening the dialog, or changing the text or direction, stores the current row
 * in lStart as the mark where a cycle ends. FindNext then walks row by row from the window's
 * current cell, wraps at the ends of the list, and stops at a match or at that mark. The walking
 * position is not kept here: it is read from the window on each call.
 */
#include "FrmLMSearch.h"

#include "DialogService.h"
#include "FrmLM.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {

// The values are the positions of the entries in the direction box, because FindNext compares them
// with its currentIndex; both must keep the same order. All walks downwards like Down, but wraps
// without asking.
enum Direction { All = 0, Down = 1, Up = 2 };

// Enters a-z as A-Z.
class UpperCaseValidator final : public QValidator {
public:
    using QValidator::QValidator;
    // The text is changed in place and then accepted, so no typing is refused. Letters outside a-z
    // stay as entered; FindNext upper-cases both sides of its comparison, which covers them.
    State validate(QString& input, int&) const override
    {
        for (QChar& c : input)
            if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                c = c.toUpper();
        return Acceptable;
    }
};

} // namespace

FrmLMSearch::FrmLMSearch(FrmLM& lm, QWidget* owner) : QDialog(owner), lm_(lm)
{
    setObjectName(QStringLiteral("FrmLMSearch"));
    setWindowTitle(QStringLiteral("Find message type"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The close box unloads the dialog, so that the next search starts afresh.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Find what :"), this), 0, 0);
    txtToSearch_ = new QLineEdit(this);
    txtToSearch_->setObjectName(QStringLiteral("TxtToSearch"));
    txtToSearch_->setValidator(new UpperCaseValidator(txtToSearch_));
    grid->addWidget(txtToSearch_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Direction"), this), 1, 0);
    cboDirection_ = new QComboBox(this);
    cboDirection_->setObjectName(QStringLiteral("CboDirection"));
    cboDirection_->addItems({QStringLiteral("All"), QStringLiteral("Down"), QStringLiteral("Up")});
    grid->addWidget(cboDirection_, 1, 1);
    auto* next = new QPushButton(QStringLiteral("Find next"), this);
    next->setObjectName(QStringLiteral("CmdNext"));
    next->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CmdCancel"));
    grid->addWidget(next, 0, 2);
    grid->addWidget(cancel, 1, 2);
    connect(next, &QPushButton::clicked, this, &FrmLMSearch::FindNext);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The cell's x is its row counted from 0, while lStart and FindNext count rows from 1.
    const auto current = [this] { return lm_.CurrentCell().x() + 1; };
    connect(txtToSearch_, &QLineEdit::textChanged, this, [this, current] { MajInfo(current()); });
    connect(cboDirection_, &QComboBox::activated, this, [this, current] { MajInfo(current()); });
    // The activated signal comes from a user's choice, not from setting the index in code, so the
    // start row has to be stored explicitly afterwards.
    cboDirection_->setCurrentIndex(All);
    MajInfo(current());
}

void FrmLMSearch::reject()
{
    // Cancel and Escape hide the dialog, which keeps its text, direction and start row: a
    // dialog's reject would close it, and so unload it.
    hide();
}

void FrmLMSearch::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F3) {
        FindNext();
        return;
    }
    // The base class still has to see the other keys: it handles Enter for the default button and
    // Escape for reject.
    QDialog::keyPressEvent(event);
}

void FrmLMSearch::FindNext()
{
    LayerMessageModel& rows = lm_.Rows();
    const int last = rows.rowCount();   // rows counted from 1
    if (last == 0)
        return;
    const int direction = cboDirection_->currentIndex();
    const int step = direction == Up ? -1 : 1;
    const QString wanted = txtToSearch_->text().toUpper();
    // The walk steps before it looks, so the current row itself is examined last, after a full
    // wrap.
    int row = lm_.CurrentCell().x() + 1;
    // Every entry is examined at most once per search, so a start row that designates no
    // entry still ends the cycle.
    for (int examined = 1;; ++examined) {
        row += step;
        if (direction == Up && row < 1) {
            if (MsgBox(QStringLiteral("Beginning of search scope has been reached\r\ndo you want to continue from the end ?"),
                       MsgBoxStyle::YesNo | MsgBoxStyle::Question, {}, this) != MsgBoxAnswer::Yes)
                return;
            row = last;
        } else if (direction == Down && row > last) {
            if (MsgBox(QStringLiteral("End of search scope has been reached\r\ndo you want to continue from the Begining ?"),
                       MsgBoxStyle::YesNo | MsgBoxStyle::Question, {}, this) != MsgBoxAnswer::Yes)
                return;
            row = 1;
        } else if (direction == All && row > last) {
            row = 1;
        }
        // An empty search text is contained in any cell, so the search then stops at the next row.
        const bool found = rows.cell(row - 1, 2).toUpper().contains(wanted);
        if (found) {
            lm_.setSelection({row - 1, 0}, {row - 1, LayerMessageModel::ColumnCount - 1});
            QTableView* grid = lm_.GrdMess();
            const QModelIndex index = rows.index(row - 1, 0);
            // The view scrolls only when the match lies outside the visible part; otherwise the
            // rows stay where they are.
            if (!grid->viewport()->rect().intersects(grid->visualRect(index)))
                grid->scrollTo(index, QAbstractItemView::PositionAtTop);
        }
        // With 5 rows, lStart and the current row at 2 and direction All, the rows examined are 3,
        // 4, 5, 1, 2, and the message comes at 2. If row 2 matches, it has already been selected
        // above and the message still appears. The second condition ends a fruitless search whose
        // walk does not meet lStart.
        if (row == lStart || (!found && examined >= last)) {
            MsgBox(QStringLiteral("The specified region has been search."), MsgBoxStyle::Exclamation, {}, this);
            if (row == lStart)
                lStart -= step;
            return;
        }
        if (found)
            return;
    }
}
