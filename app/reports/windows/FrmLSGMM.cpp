/*
 * Builds a four-column form of labels and read-only style fields, and copies each followed report
 * into it. The constructor keeps the fields in local pointers, which the report handler captures,
 * so no member refers to them. Paired values share a row, one in columns 0 and 1 and the other in
 * columns 2 and 3. Once the stored layout has been applied, LayoutRestored puts a normal window
 * back to its fixed size.
 */
#include "FrmLSGMM.h"

#include "ClsNASGMM.h"
#include "ReportFields.h"
#include "UctlLine.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

using namespace ReportFields;

FrmLSGMM::FrmLSGMM(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmLSGMM", "LS - GMM", 2, 6}, parent)
{
    const Qt::Alignment centre = Qt::AlignHCenter;
    auto* grid = new QGridLayout(this);
    int row = 0;
    grid->addWidget(Label(this, QStringLiteral("State . . . . . . . . . . . . . . . . . .")), row, 0);
    QLineEdit* state = TextBox(this, QStringLiteral("TxtState"));
    grid->addWidget(state, row++, 1, 1, 3);
    grid->addWidget(Line(this, QStringLiteral("UctlLine1")), row++, 0, 1, 4);
    // `row` is not advanced here: NMO and P-TMSI share the row, and the second call, with column 2
    // as its last argument, moves on. The Connect and T3312 lines work the same way, so the order
    // of each pair matters.
    QLineEdit* nmo = AddRow(grid, row, QStringLiteral("NMO . . ."), QStringLiteral("TxtNMO"), centre);
    QLineEdit* ptmsi = AddRow(grid, row++, QStringLiteral("P-TMSI"), QStringLiteral("TxtPTMSI"), centre, false, 2);
    QLineEdit* connect = AddRow(grid, row, QStringLiteral("Connect"), QStringLiteral("TxtConnect"), centre);
    QLineEdit* tlli = AddRow(grid, row++, QStringLiteral("TLLI . . ."), QStringLiteral("TxtTLLI"), centre, false, 2);
    grid->addWidget(Line(this, QStringLiteral("UctlLine2")), row++, 0, 1, 4);
    QLineEdit* plmn = AddRow(grid, row++, QStringLiteral("PLMN (MCC - MNC) . . . . . . . . . . . ."), QStringLiteral("TxtPlmn"), centre);
    QLineEdit* lac = AddRow(grid, row++, QStringLiteral("LAC . . . . . . . . . . . . . . . . . . . . . . . ."), QStringLiteral("TxtLac"), centre);
    QLineEdit* rac = AddRow(grid, row++, QStringLiteral("RAC . . . . . . . . . . . . . . . . . . . . . . . ."), QStringLiteral("TxtRac"), centre);
    grid->addWidget(Line(this, QStringLiteral("UctlLine3")), row++, 0, 1, 4);
    QLineEdit* t3312 = AddRow(grid, row, QStringLiteral("T3312 . ."), QStringLiteral("TxtT3312"), centre);
    QLineEdit* t3302 = AddRow(grid, row++, QStringLiteral("T3302 . ."), QStringLiteral("TxtT3302"), centre, false, 2);
    QLineEdit* t3314 = AddRow(grid, row++, QStringLiteral("T3314 . ."), QStringLiteral("TxtT3314"), centre);
    grid->addWidget(Line(this, QStringLiteral("UctlLine4")), row++, 0, 1, 4);
    grid->addWidget(Label(this, QStringLiteral("Equivalent PLMN . . . . . . . . . . .")), row++, 0, 1, 4);
    QListWidget* equivalents = List(this, QStringLiteral("LstEquivalentPlmn"));
    grid->addWidget(equivalents, row++, 0, 1, 4);

    // The short boxes of the left column stay narrow; the identities on the right take the room.
    grid->setColumnStretch(1, 0);
    grid->setColumnStretch(2, 0);
    grid->setColumnStretch(3, 1);
    // The limit follows the font: the width of YES plus 16 pixels for the frame and margins.
    // Longer text would be cut off from view.
    for (QLineEdit* box : {nmo, connect})
        box->setMaximumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("YES")) + 16);
    // The sample strings here and below are only measured, never shown; each has the form of the
    // longest value expected in its field.
    for (QLineEdit* box : {ptmsi, tlli})
        Widen(box, QStringLiteral("DD DD DD DD"));
    Widen(plmn, QStringLiteral("000 - 000"));
    for (QLineEdit* box : {lac, rac})
        Widen(box, QStringLiteral("00000"));
    for (QLineEdit* box : {t3312, t3302, t3314})
        Widen(box, QStringLiteral("00 mn"));

    // Captures by value, since the local pointers end with the constructor. The widgets they point
    // to belong to the form. Each report overwrites every field, so an empty value clears what was
    // there.
    follow<ClsNASGMM>(&c2G5TRC::LSGMMChange, [=](const ClsNASGMM& r) {
        state->setText(r.State());
        nmo->setText(r.NMO());
        connect->setText(r.Connect());
        ptmsi->setText(r.pTMSI());
        tlli->setText(r.TLLI());
        plmn->setText(PlmnText(r.PLMN()));
        lac->setText(r.LAC());
        rac->setText(r.RAC());
        t3314->setText(r.T3314());
        t3312->setText(r.T3312());
        t3302->setText(r.T3302());
        FillPlmnList(equivalents, r.EquivalentPLMN());
    });
}

void FrmLSGMM::LayoutRestored()
{
    // A fixed border: back to its own size whatever the registry held, then not resizable.
    if (isNormalState()) {
        // The size must be set before it is locked, because setFixedSize takes whatever size the
        // frame has at that moment. If a pixel is 15 twips this is 255 by 335 pixels. In another
        // window state neither step runs.
        setFrameSizeTwips(WidthTwips, HeightTwips);
        frame()->setFixedSize(frame()->size());
    }
}
