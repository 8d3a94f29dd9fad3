/*
 * Shows one PDP context at a time, chosen by a tab strip, with its QoS profiles in a grid. Each
 * followed report replaces contexts_, adjusts the number of tabs and then calls ShowPdpContext; a
 * tab change calls the same method on the stored contexts. The grid's rows come from the
 * kProfileRows table, which pairs a title with a function that reads one value from a profile.
 * SizeProfileColumns runs after each fill to divide the width.
 */
#include "FrmLSSM.h"

#include "ClsNASSM.h"
#include "ReportFields.h"
#include "ReportGrid.h"
#include "Twips.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

using namespace ReportFields;

namespace {

constexpr int kTitleColumnTwips = 1980;

// The rows of the QoS grid: title and the profile member it shows.
struct ProfileRow {
    const char* title;
    // Takes any of the three profiles, so one table row serves the required, minimal and
    // negotiated columns.
    QString (*value)(const ClsQosProfile&);
};

// Turns a member function into a plain function that fits ProfileRow::value. The member is a
// template argument, so each row gets its own instance; it must be const and return int.
template <int (ClsQosProfile::*Member)() const>
QString Code(const ClsQosProfile& profile)
{
    return QString::number((profile.*Member)());
}

// Needs its own function because the class may be absent: a null value gives an empty cell, where
// a plain toInt() would show 0 as if it had been reported.
QString TrafficClassText(const ClsQosProfile& profile)
{
    const QVariant code = profile.TrafficClass();
    return code.isNull() ? QString() : QString::number(code.toInt());
}

// The order here is the order of the grid's rows. A new value needs only a new line, using Code if
// its member returns int.
const ProfileRow kProfileRows[] = {
    {"Delay class", Code<&ClsQosProfile::DelayClass>},
    {"Reliability class", Code<&ClsQosProfile::ReliabilityClass>},
    {"Precedence class", Code<&ClsQosProfile::PrecedenceClass>},
    {"traffic class", TrafficClassText},
    {"Mean throughput", Code<&ClsQosProfile::MeanThroughput>},
    {"Peak throughtput", Code<&ClsQosProfile::PeakThroughput>},
    {"Delivery order", Code<&ClsQosProfile::DeliveryOrder>},
    {"Delivery of erroneous SDU", Code<&ClsQosProfile::DeliveryOfErroneousSDU>},
    {"Maximum SDU size", Code<&ClsQosProfile::MaxSDUSize>},
    {"SDU error radio", Code<&ClsQosProfile::SDUErrorRadio>},
    {"UL Maximum bit rate", Code<&ClsQosProfile::ULMaximumBitRate>},
    {"UL Guaranteed bit rate", Code<&ClsQosProfile::ULGuaranteedBitRate>},
    {"DL Maximum bit rate", Code<&ClsQosProfile::DLMAximumBitRate>},
    {"DL Guaranteed bit rate", Code<&ClsQosProfile::DLGuaranteedBitRate>},
    {"Residual BER", Code<&ClsQosProfile::ResidualBER>},
    {"Transfer delay", Code<&ClsQosProfile::TransferDelay>},
    {"Traffic handling priority", Code<&ClsQosProfile::TrafficHandlingPriority>},
};

// Captions count from 1 while tab indexes count from 0, so the tab at index 2 reads PDP 3. The
// number is the position in the report, not the NSAPI.
QString PdpCaption(int number)
{
    return QStringLiteral("PDP ") + QString::number(number);
}

} // namespace

FrmLSSM::FrmLSSM(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmLSSM", "LS - SM", 2, 7}, parent)
{
    auto* outer = new QVBoxLayout(this);
    tbs_ = new QTabBar(this);
    tbs_->setObjectName(QStringLiteral("Tbs"));
    tbs_->addTab(PdpCaption(1));
    outer->addWidget(tbs_);

    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("PicPdp(1)"));
    outer->addWidget(page, 1);
    auto* grid = new QGridLayout(page);
    txtState_ = AddRow(grid, 0, QStringLiteral("State . . . . ."), QStringLiteral("TxtState"), Qt::AlignLeft, false, 0,
                       QStringLiteral("lblState(1)"));
    // Adding the box a second time moves it from its single cell to a span of columns 1 to 3. The
    // PDP type number then takes columns 4 and 5, which gives the six columns the QoS grid spans
    // below.
    grid->addWidget(txtState_, 0, 1, 1, 3);
    txtPdpTypeNumber_ = AddRow(grid, 0, QStringLiteral("PDP type number . . . ."), QStringLiteral("TxtPdpTypeNumber"),
                               Qt::AlignLeft, false, 4, QStringLiteral("lbl(3)"));
    txtIPAddress_ = AddRow(grid, 1, QStringLiteral("IP Address"), QStringLiteral("TxtIPAddress"), Qt::AlignLeft, false, 0,
                           QStringLiteral("lbl(0)"));
    txtNSAPI_ = AddRow(grid, 1, QStringLiteral("NSAPI . . . ."), QStringLiteral("TxtNSAPI"), Qt::AlignLeft, false, 2,
                       QStringLiteral("lbl(6)"));
    txtAPN_ = AddRow(grid, 2, QStringLiteral("APN . . . . ."), QStringLiteral("TxtAPN"), Qt::AlignLeft, false, 0,
                     QStringLiteral("lbl(2)"));
    txtRadioPriority_ = AddRow(grid, 2, QStringLiteral("Radio prior."), QStringLiteral("TxtRadioPriority"), Qt::AlignLeft,
                               false, 2, QStringLiteral("lbl(5)"));
    Widen(txtNSAPI_, QStringLiteral("000"));
    Widen(txtRadioPriority_, QStringLiteral("000"));

    grdQOS_ = ReportGrid::Make(page, QStringLiteral("GrdQOS"), 4, {kTitleColumnTwips});
    grdQOS_->setUpdatesEnabled(false);
    // The headings are an ordinary first row of the grid, so ShowPdpContext has to keep row 0 when
    // it clears the profile rows.
    ReportGrid::AddRow(grdQOS_, {QStringLiteral("QOS"), QStringLiteral("Required"), QStringLiteral("Minimal"),
                                 QStringLiteral("Negotiated")},
                       0, true);
    QFont bold = grdQOS_->font();
    bold.setBold(true);
    grdQOS_->item(0, 0)->setFont(bold);
    grdQOS_->setUpdatesEnabled(true);
    grid->addWidget(grdQOS_, 3, 0, 1, 6);
    grid->setRowStretch(3, 1);

    setFixedSize(Twips::toPixelsX(7020), Twips::toPixelsY(6495));
    SizeProfileColumns();

    // Connected only after the fields and the grid exist, since ShowPdpContext writes to them. The
    // first tab, added earlier, therefore triggers nothing.
    connect(tbs_, &QTabBar::currentChanged, this, [this](int index) { ShowPdpContext(index); });

    follow<ClsNASSM>(&c2G5TRC::LSSMChange, [this](const ClsNASSM& report) {
        // Stored before the tabs change, because ShowPdpContext reads from this member both here
        // and on later tab clicks.
        contexts_ = report.PDPContext();
        const int n = static_cast<int>(contexts_.size());
        // Tabs are added and removed without showing anything; the page is filled once below.
        const QSignalBlocker quiet(tbs_);
        // Tabs are added and removed at the end, so a selected tab that still exists stays
        // selected. Going from three contexts to one with the third selected removes two tabs, and
        // index 0 becomes current.
        for (int i = tbs_->count(); i < n; ++i)
            tbs_->addTab(PdpCaption(i + 1));
        // The strip keeps its first tab even for a report without contexts; its page is then empty.
        while (tbs_->count() > std::max(n, 1))
            tbs_->removeTab(tbs_->count() - 1);
        // Called directly because the current index may be unchanged while the data behind it is
        // new.
        ShowPdpContext(tbs_->currentIndex());
    });
}

void FrmLSSM::ShowPdpContext(int index)
{
    // An index of -1 or one past the stored contexts gives null. That includes index 0 of an empty
    // report, and every field is then cleared.
    const ClsPdpContext* context =
        index >= 0 && index < static_cast<int>(contexts_.size()) ? &contexts_[static_cast<std::size_t>(index)] : nullptr;
    txtState_->setText(context ? context->SMState() : QString());
    txtIPAddress_->setText(context ? context->IPAddress() : QString());
    txtAPN_->setText(context ? context->APN() : QString());
    txtNSAPI_->setText(context ? QString::number(context->Nsapi()) : QString());
    txtRadioPriority_->setText(context ? QString::number(context->RadioPriority()) : QString());
    txtPdpTypeNumber_->setText(context ? context->PDPTypeNumber() : QString());

    grdQOS_->setUpdatesEnabled(false);
    // Keeps the heading row and drops the profile rows. Without a context none are added, so the
    // headings stand alone.
    ReportGrid::Truncate(grdQOS_, 1);
    if (context)
        for (const ProfileRow& row : kProfileRows) {
            // The three profiles must follow the order of the headings in row 0: required,
            // minimal, negotiated.
            ReportGrid::AddRow(grdQOS_, {QString::fromLatin1(row.title), row.value(context->RequiredQOS()),
                                         row.value(context->MinimalQOS()), row.value(context->NegotiatedQOS())});
            // The row just appended is the last one; its title is aligned left.
            grdQOS_->item(grdQOS_->rowCount() - 1, 0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
    SizeProfileColumns();
    grdQOS_->setUpdatesEnabled(true);
}

// Uses the grid's width at the time of the call. For a 440-pixel grid with a 132-pixel title
// column and a 6-pixel allowance, each column gets 302 / 3 = 100 pixels, and the remainder of 2
// stays unused. A grid narrower than its title column would give a negative width, which is raised
// to 0.
void FrmLSSM::SizeProfileColumns()
{
    // The three profile columns share the width the title column leaves, less 90 twips.
    const int width = std::max(0, (grdQOS_->width() - grdQOS_->columnWidth(0) - Twips::toPixelsX(90)) / 3);
    for (int column = 1; column <= 3; ++column)
        grdQOS_->setColumnWidth(column, width);
}
