/*
 * Lays out a two-column form of labelled text boxes once and then overwrites them from the GA-RC
 * reports. The constructor does both: it adds the rows from top to bottom, keeping the box
 * pointers in locals, and then hands follow a handler that copies those pointers. None of the
 * boxes is a class member, so a new field needs both a row here and a line in the handler.
 */
#include "FrmLS2G5GARC.h"

#include "ReportFields.h"
#include "UctlLine.h"
#include "c2G5LSGARC.h"
#include "UsableSize.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

using namespace ReportFields;

FrmLS2G5GARC::FrmLS2G5GARC(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmLS2G5GARC", "LS - GA-RC", 2, 9, CloseRule::UserClose, FrozenTest::None}, parent)
{
    auto* grid = new QGridLayout(this);
    int row = 0;
    QLineEdit* state = AddRow(grid, row++, QStringLiteral("State"), QStringLiteral("TxtState"));
    grid->addWidget(Line(this, QStringLiteral("UctlLine1")), row++, 0, 1, 2);
    // The two cell boxes accept typing; nothing reads it.
    QLineEdit* bsic = AddRow(grid, row++, QStringLiteral("BSIC (NCC.BCC) . . . . . . ."), QStringLiteral("TxtBSIC"),
                             Qt::AlignLeft, true, 0, ArrayName("Lbl", 0));
    QLineEdit* bcch = AddRow(grid, row++, QStringLiteral("BCCH (band) . . . . . . . . . . . ."), QStringLiteral("TxtBCCH"),
                             Qt::AlignLeft, true, 0, ArrayName("Lbl", 1));
    QLineEdit* cell = AddRow(grid, row++, QStringLiteral("Cell ID. . . . . . . . . . . . ."), QStringLiteral("TxtCellID"));
    grid->addWidget(Line(this, QStringLiteral("UctlLine2")), row++, 0, 1, 2);
    QLineEdit* plmn = AddRow(grid, row++, QStringLiteral("PLMN (MCC - MNC) . . . . . . . ."), QStringLiteral("TxtPlmn"));
    QLineEdit* lac = AddRow(grid, row++, QStringLiteral("LAC . . . . . . . . . . . . . . . . . . . ."), QStringLiteral("TxtLac"));
    grid->addWidget(Line(this, QStringLiteral("UctlLine3")), row++, 0, 1, 2);
    QLineEdit* port = AddRow(grid, row++, QStringLiteral("TCP port . . . . . . . . . . . . . . . . . ."), QStringLiteral("TxtTCPPort"));
    grid->addWidget(Line(this, QStringLiteral("UctlLine4")), row++, 0, 1, 2);
    grid->addWidget(Label(this, QStringLiteral("GANC address")), row++, 0, 1, 2);
    // The address boxes span both columns below their caption, which leaves a long address the
    // full width of the form.
    QLineEdit* ganc = TextBox(this, QStringLiteral("TxtGANCAdd"));
    grid->addWidget(ganc, row++, 0, 1, 2);
    grid->addWidget(Label(this, QStringLiteral("Secure gateway address")), row++, 0, 1, 2);
    QLineEdit* gateway = TextBox(this, QStringLiteral("TxtSecureGatewayAdd"));
    grid->addWidget(gateway, row++, 0, 1, 2);
    // By now row is 15, one past the gateway box in row 14; the stretch on this empty row takes up
    // spare height and keeps the form packed at the top.
    grid->setRowStretch(row, 1);

    UsableSize::ScrollWhenSmaller(this);

    // The box pointers are captured by value because the constructor's locals are gone when a
    // report arrives.
    follow<c2G5LSGARC>(&c2G5TRC::LS2G5GARCChange, [=](const c2G5LSGARC& r) {
        state->setText(r.State());
        bsic->setText(r.BSIC());
        bcch->setText(r.BCCH());
        plmn->setText(PlmnText(r.PLMN()));
        lac->setText(r.LAC());
        cell->setText(r.CellID());
        port->setText(r.TCPport());
        ganc->setText(r.GANCAddress());
        gateway->setText(r.SecureGatewayAddress());
    });
}
