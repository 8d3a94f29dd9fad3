/*
 * Shows the GSM quality of service reports in one small grid that serves both idle and dedicated
 * mode. The constructor creates the fields once and registers a handler for QOSGSMChange. For each
 * report the handler picks the idle or the dedicated part by the mode, then rewrites the two
 * counter titles along with the values.
 */
#include "FrmQoSGSM.h"

#include "ClsQoSGSM.h"
#include "ClsQosGSMDedicated.h"
#include "ClsQosGSMIdle.h"
#include "ReportFields.h"
#include "UctlLine.h"
#include "UsableSize.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace ReportFields;

FrmQoSGSM::FrmQoSGSM(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmQoSGSM", "QoS - GSM", 1, 2}, parent)
{
    auto* grid = new QGridLayout(this);
    QLabel* maxTitle = Label(this, QStringLiteral("DSC Max . . . . ."), QStringLiteral("LblMaxCounter"));
    QLineEdit* maxCounter = TextBox(this, QStringLiteral("TxtMaxCounter"));
    QLabel* currentTitle = Label(this, QStringLiteral("DSC Current"), QStringLiteral("LblCurrentCounter"));
    QLineEdit* currentCounter = TextBox(this, QStringLiteral("TxtCurrentCounter"));
    grid->addWidget(maxTitle, 0, 0);
    grid->addWidget(maxCounter, 0, 1);
    grid->addWidget(currentTitle, 1, 0);
    grid->addWidget(currentCounter, 1, 1);
    grid->addWidget(Line(this, QStringLiteral("UctlLine1")), 2, 0, 1, 2);
    QLineEdit* fer = AddRow(grid, 3, QStringLiteral("FER . . . . ."), QStringLiteral("TxtFER"), Qt::AlignLeft, false, 0,
                            QStringLiteral("Label1"));
    QLineEdit* dtx = AddRow(grid, 4, QStringLiteral("DTX . . . . ."), QStringLiteral("TxtDTX"), Qt::AlignLeft, false, 0,
                            QStringLiteral("Label2"));
    grid->addWidget(Line(this, QStringLiteral("UctlLine2")), 5, 0, 1, 2);
    QLineEdit* handover = AddRow(grid, 6, QStringLiteral("Handover"), QStringLiteral("TxtHO"), Qt::AlignLeft, false, 0,
                                 QStringLiteral("Label3"));
    // The handover counts are the phone's own; the window has nothing to reset them with, so
    // the button stays as drawn and does nothing.
    auto* reset = new QPushButton(QStringLiteral("Reset"), this);
    reset->setObjectName(QStringLiteral("CmdResetHO"));
    grid->addWidget(reset, 7, 1);
    grid->setRowStretch(8, 1);

    // A report of another mode leaves the window as it was, so the newest report alone may
    // not be the one to show: every report is drawn.
    UsableSize::ScrollWhenSmaller(this);

    // The lambda copies the widget pointers, as the constructor's locals are gone when a report
    // arrives. The widgets themselves live on as children of the window.
    followEach<ClsQoSGSM>(&c2G5TRC::QOSGSMChange, [=](const ClsQoSGSM& r) {
        const QString none = QStringLiteral("***");
        // The mode alone is not enough: the matching part must be present before it is read. If
        // neither branch applies, titles and values stay as they were.
        if (r.Mode() == 0 && r.Idle()) {
            maxTitle->setText(QStringLiteral("DSC Max . . ."));
            currentTitle->setText(QStringLiteral("DSC current"));
            maxCounter->setText(r.Idle()->MaxDSCCounter());
            currentCounter->setText(r.Idle()->DSCCounter());
            // An idle report fills only the two counters, so the other three fields are reset;
            // otherwise they would keep the values of an earlier dedicated report.
            dtx->setText(none);
            fer->setText(none);
            handover->setText(none);
        } else if (r.Mode() == 1 && r.Dedicated()) {
            const ClsQosGSMDedicated& d = *r.Dedicated();
            maxTitle->setText(QStringLiteral("RLT MAX . . ."));
            currentTitle->setText(QStringLiteral("RLT Current"));
            maxCounter->setText(d.MaxRLTCounter());
            currentCounter->setText(d.RLTCounter());
            dtx->setText(d.DTX());
            fer->setText(d.FER());
            // Successful handovers stand before attempted ones: 3 out of 5 reads "3/ 5".
            handover->setText(d.SuccessfulHO() + QStringLiteral("/ ") + d.AttemptedHO());
        }
    });
}
