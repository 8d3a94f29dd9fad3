/*
 * Builds a two-column form and refreshes it from each followed report, with a ciphering part that
 * depends on the phone's protocol version. later() makes that decision twice: once in the
 * constructor, to enable or grey the ciphering fields, and again for each report, to decide
 * whether they are filled. The fields are local pointers captured by the report handler, while the
 * three ciphering labels are found again by name.
 */
#include "FrmLSMM.h"

#include "ClsNASMM.h"
#include "ReportFields.h"
#include "UctlLine.h"
#include "UsableSize.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

using namespace ReportFields;

// With no settings object the answer is false, so the ciphering part stays closed when the version
// is not known.
bool FrmLSMM::later() const
{
    return InfosAndSettings() && InfosAndSettings()->LaterProtocolVersion(QStringLiteral("4.04.00"));
}

FrmLSMM::FrmLSMM(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmLSMM", "LS - MM", 2, 5}, parent)
{
    auto* grid = new QGridLayout(this);
    int row = 0;
    grid->addWidget(Label(this, QStringLiteral("State")), row, 0);
    QLineEdit* state = TextBox(this, QStringLiteral("TxtState"));
    grid->addWidget(state, row++, 1);
    grid->addWidget(Line(this, QStringLiteral("UctlLine1")), row++, 0, 1, 2);
    QLineEdit* tmsi = AddRow(grid, row++, QStringLiteral("TMSI . . . . . . . . . . . . . . . . . . ."), QStringLiteral("TxtTMSI"));
    grid->addWidget(Line(this, QStringLiteral("UctlLine2")), row++, 0, 1, 2);
    QLineEdit* plmn = AddRow(grid, row++, QStringLiteral("PLMN (MCC - MNC) . . . . . . . ."), QStringLiteral("TxtPlmn"));
    QLineEdit* lac = AddRow(grid, row++, QStringLiteral("LAC . . . . . . . . . . . . . . . . . . . ."), QStringLiteral("TxtLac"));
    grid->addWidget(Line(this, QStringLiteral("UctlLine3")), row++, 0, 1, 2);
    QLineEdit* t3212 = AddRow(grid, row++, QStringLiteral("T3212 . . . . . . . . . . . . . . . . . ."), QStringLiteral("TxtT3212"));
    grid->addWidget(Line(this, QStringLiteral("UctlLine4")), row++, 0, 1, 2);
    grid->addWidget(Label(this, QStringLiteral("Equivalent PLMN . . . . . . . . . .")), row, 0, Qt::AlignTop);
    QListWidget* equivalents = List(this, QStringLiteral("LstPlmnEquivalent"));
    grid->addWidget(equivalents, row++, 1);
    grid->addWidget(Line(this, QStringLiteral("UctlLine5")), row++, 0, 1, 2);
    // The last argument names the row's label. The three labels are numbered 0 to 2 so the loop
    // below can find them; a new ciphering row needs the next number and a higher loop limit.
    QLineEdit* algo = AddRow(grid, row++, QStringLiteral("Ciphering Algo . ."), QStringLiteral("TxtAlgo"), Qt::AlignLeft,
                             false, 0, ArrayName("Lbl", 0));
    QLineEdit* number = AddRow(grid, row++, QStringLiteral("Kc seq. number"), QStringLiteral("TxtKcNumber"), Qt::AlignLeft,
                               false, 0, ArrayName("Lbl", 1));
    QLineEdit* key = AddRow(grid, row++, QStringLiteral("Ciphering key KC"), QStringLiteral("TxtCipheringKey"),
                            Qt::AlignLeft, false, 0, ArrayName("Lbl", 2));

    // Kc has 64 bits, which makes eight octets of two hexadecimal digits each.
    Widen(key, QStringLiteral("DD DD DD DD DD DD DD DD"));
    // The ciphering part is the later protocol's: enabled, on the window background, only then.
    const bool open = later();
    // The lookup result is used without a test, so these names must match those given to AddRow
    // above.
    for (int i = 0; i < 3; ++i)
        findChild<QLabel*>(ArrayName("Lbl", i))->setEnabled(open);
    for (QLineEdit* box : {algo, number, key}) {
        box->setEnabled(open);
        QPalette p = box->palette();
        // A closed field takes the button colour as its background and so blends into the form.
        // Only Base is replaced; the rest of the palette stays.
        p.setColor(QPalette::Base, palette().color(open ? QPalette::Base : QPalette::Button));
        box->setPalette(p);
    }

    UsableSize::ScrollWhenSmaller(this);

    // Needs `this` besides the copied pointers, because later() is a member and is asked again for
    // each report.
    follow<ClsNASMM>(&c2G5TRC::LSMMChange, [=, this](const ClsNASMM& r) {
        state->setText(r.State());
        tmsi->setText(r.TMSI());
        t3212->setText(r.T3212());
        plmn->setText(PlmnText(r.PLMN()));
        lac->setText(r.LAC());
        FillPlmnList(equivalents, r.EquivalentPLMN());
        // For an earlier protocol the ciphering values are not read from the report at all, and
        // the three fields keep the text they have.
        if (later()) {
            key->setText(r.CipheringKey());
            number->setText(r.KCSequenceNumber().toString());
            algo->setText(r.CipheringAlgo());
        }
    });
}
