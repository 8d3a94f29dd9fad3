/*
 * Builds two groups of labelled boxes from constant tables and fills them from the coverage
 * reports that the phone's DVB-H trace signals. The tables give each box an object name, by which
 * the constructor finds it again before it connects the signal. The trace object is looked up
 * once, in the constructor, and is used again by SwitchOff.
 */
#include "FrmDVBHL1.h"

#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "ReportFields.h"
#include "cAIdDVBH.h"
#include "cDVBHTRC.h"
#include "UsableSize.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace ReportFields;

namespace {

// One table row makes one box. The name must match the one the constructor searches for.
struct Box {
    const char* label;
    const char* name;
    const char* unit;   // nullptr: none
    bool right;         // right-aligned, else centred
    const char* widest = nullptr;   // the longest of the values the box shows, when they are words
};

const Box kRadio[] = {
    {"Frequency . . . . . .", "TxtFreq", "kHz", true},
    {"Rx Level . . . . . . .", "TxtRx", "dBm", true},
    {"C/(I+N) . . . . . . . .", "TxtSNR", "dB", true},
};
const Box kModulation[] = {
    {"Constellation . . . .", "TxtConstellation", nullptr, false},
    {"Guard interval . . .", "TxtGuardInterval", nullptr, false},
    {"FFT mode . . . . . .", "TxtFFTmode", nullptr, false},
    {"Alpha . . . . . . . .", "TxtAlpha", nullptr, false, "non uniform modulation"},
    {"Mode. . . . . . . .", "TxtHierarchical", nullptr, false, "Non hierarchical"},
    {"Code rate HP . . . .", "TxtCodeRateHP", nullptr, false},
    {"Code rate LP . . . .", "TxtCodeRateLP", nullptr, false},
    {"FEC BER RS . . . .", "TxtFEC", nullptr, true},
};

// N is deduced from the table, so a row added there gets its box without a change here. The array
// index is also the grid row.
template <std::size_t N>
QGroupBox* Boxes(QWidget* parent, const char* caption, const Box (&boxes)[N])
{
    QGroupBox* group = Group(parent, QString::fromLatin1(caption));
    auto* grid = new QGridLayout(group);
    for (std::size_t i = 0; i < N; ++i) {
        const Box& b = boxes[i];
        QLineEdit* box = AddRow(grid, static_cast<int>(i), QString::fromLatin1(b.label), QString::fromLatin1(b.name),
                                b.right ? Qt::AlignRight : Qt::AlignHCenter);
        if (b.widest)
            Widen(box, QString::fromLatin1(b.widest));
        if (b.unit)
            grid->addWidget(Label(group, QString::fromLatin1(b.unit)), static_cast<int>(i), 2);
    }
    return group;
}

} // namespace

FrmDVBHL1::FrmDVBHL1(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmDVBHL1", "DVB-H RL - Radio/modulation", 7, 0, CloseRule::UserClose, FrozenTest::None},
                   parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Boxes(this, "Radio", kRadio));
    layout->addWidget(Boxes(this, "Modulation", kModulation));
    layout->addStretch();

    UsableSize::ScrollWhenSmaller(this);

    // Without a phone or its DVB-H part the pointer stays null, and the window keeps its boxes as
    // they were built.
    if (ClsMobile* phone = host.Connector().ConnectedZelo())
        if (cAIdDVBH* aid = phone->AIdDVBH())
            oTraceDVBH_ = aid->Trace();
    if (!oTraceDVBH_)
        return;
    // The search goes down into the group boxes too. It gives null for an unknown name, and the
    // report handler uses the pointers untested, so a name changed in a table must be changed here
    // as well.
    const auto box = [this](const char* name) { return findChild<QLineEdit*>(QString::fromLatin1(name)); };
    QLineEdit* freq = box("TxtFreq");
    QLineEdit* snr = box("TxtSNR");
    QLineEdit* rx = box("TxtRx");
    QLineEdit* guard = box("TxtGuardInterval");
    QLineEdit* fft = box("TxtFFTmode");
    QLineEdit* constellation = box("TxtConstellation");
    QLineEdit* hierarchy = box("TxtHierarchical");
    QLineEdit* alpha = box("TxtAlpha");
    QLineEdit* hp = box("TxtCodeRateHP");
    QLineEdit* lp = box("TxtCodeRateLP");
    QLineEdit* fec = box("TxtFEC");
    // The box pointers are copied into the handler. With this window as the context object, the
    // connection ends when the window is destroyed, together with its boxes.
    connect(oTraceDVBH_, &cDVBHTRC::RLCoverageReportChange, this,
            [=](const std::shared_ptr<cDVBHRLCoverageReport>& report) {
                // An empty report leaves the last values on show.
                if (!report)
                    return;
                const cDVBHRLCoverageReport& r = *report;
                freq->setText(r.Frequency());
                snr->setText(r.SNR());
                rx->setText(r.RxLev());
                guard->setText(r.GuardInterval());
                fft->setText(r.FFTmode());
                constellation->setText(r.Constellation());
                hierarchy->setText(r.Hierarchicalmode());
                alpha->setText(r.Alpha());
                hp->setText(r.CodeRateHP());
                lp->setText(r.CodeRateLP());
                fec->setText(r.FEC_BER_RS());
            });
}

void FrmDVBHL1::SwitchOff()
{
    // The pointer turns null by itself if the trace object is destroyed before the window. The
    // numbers 7 and 0 are those given to ReportWindow in the constructor.
    if (oTraceDVBH_)
        oTraceDVBH_->ChangeConfig(7, 0, false);
}
