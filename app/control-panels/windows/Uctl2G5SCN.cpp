/*
 * Builds the scanning panel and turns its state into commands for the connected phone's scanning
 * service. Clicks change the option, band and set controls and decide whether "Send" is usable;
 * SnbScnSend_Click then reads those controls and starts a scan by band bitmap or by channel set.
 * In the other direction, two signals of the service bring back the parameters and the running
 * state, shown in the same controls. The phone is looked up anew at each use, but its signals
 * arrive only once SetupScanningPanel has linked them, so that call is needed for a new phone.
 */
#include "Uctl2G5SCN.h"

#include "ClsMobile.h"
#include "ClsMobileCapabilities.h"
#include "ClsQuelmZeloConnector.h"
#include "FctStdFiles.h"
#include "FormRegistry.h"
#include "FrmScanInfo.h"
#include "PanelButton.h"
#include "Twips.h"
#include "UctlCheckBox.h"
#include "UctlGridCombo.h"
#include "UctlOption.h"
#include "UctlTab.h"
#include "UserParamAccess.h"
#include "WindowFactories.h"
#include "c2G5IS.h"
#include "c2G5SCN.h"
#include "cAId2G5.h"

#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr std::uint32_t kWindowColour = 0x80000005u;
// All four GSM bands; the R band is not part of "all bands".
constexpr std::int32_t kAllBands = 15;
const QString kScanInfo = QStringLiteral("FrmScanInfo");

struct BandRow {
    const char* caption;
    const char* gridLabel;
    int top;
};
// The array index is the band number, used as the bit position in the bitmaps and as the argument
// of FreqSet, while the last field is the position on screen. The two orders differ: the R band is
// index 4, bit value 16, but its top of 900 puts it right under GSM 850.
constexpr BandRow kBands[Uctl2G5SCN::BandCount] = {
    {"GSM 850", "850", 660}, {"GSM 900", "900", 1140}, {"DCS 1800", "DCS", 1395}, {"PCS 1900", "PCS", 1635}, {"R band", "R", 900},
};

struct OptionRow {
    const char* caption;
    int top;
    int width;
};
// The phone's scan mode and the declared subtype bit of an option are both its index here plus
// one, so the order of the rows matters.
constexpr OptionRow kOptions[Uctl2G5SCN::OptionCount] = {
    {"RF scanning", 450, 1290}, {"BCCH scanning", 675, 1515}, {"WiFi scanning", 900, 1395}};

// The picture of the grid's first column: a red cross that removes the row's range.
QIcon suppressPicture()
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(200, 40, 40), 2));
    painter.drawLine(QPointF(2.5, 2.5), QPointF(9.5, 9.5));
    painter.drawLine(QPointF(9.5, 2.5), QPointF(2.5, 9.5));
    painter.end();
    return QIcon(pixmap);
}

bool bit(std::int32_t bitmap, int i)
{
    // The unsigned cast makes this a plain logical shift even when the top bit is set. For bitmap
    // 5, bits 0 and 2 give true and bit 1 gives false.
    return (static_cast<std::uint32_t>(bitmap) >> i & 1u) != 0;
}

} // namespace

// The panel starts without a phone, with its options, band boxes, "Send" and "Stop" disabled. The
// connector's disconnection is linked here; the phone's own signals are linked in bindPhone.
Uctl2G5SCN::Uctl2G5SCN(WindowHost& host, std::unique_ptr<UserParamAccess> settings, QWidget* parent)
    : QWidget(parent), host_(host), settings_(std::move(settings))
{
    setObjectName(WindowFactories::ScanningPanel);
    // Positions in twips under the panel's header (285 twips high, drawn by the main window).
    stop_ = PanelButton(this, QStringLiteral("SnbScnStop"), QStringLiteral("Stop"), PanelPicture::Stop);
    Twips::setGeometry(stop_, 60, 30, 840, 330);
    connect(stop_, &QToolButton::clicked, this, &Uctl2G5SCN::SnbScnStop_Click);
    send_ = PanelButton(this, QStringLiteral("SnbScnSend"), QStringLiteral("Send"), PanelPicture::Send);
    Twips::setGeometry(send_, 945, 30, 840, 330);
    connect(send_, &QToolButton::clicked, this, &Uctl2G5SCN::SnbScnSend_Click);

    for (int i = 0; i < OptionCount; ++i) {
        auto* option = new UctlOption(this);
        option->setObjectName(QStringLiteral("UctlOptSCN"));
        option->setProperty("Index", i);
        option->setCaption(QString::fromLatin1(kOptions[i].caption));
        option->setBackcolor(kWindowColour);
        option->setValue(i == 0);
        option->setEnabled(false);
        Twips::setGeometry(option, 150, kOptions[i].top, kOptions[i].width, 210);
        connect(option, &UctlOption::Click, this, [this, i] { UctlOptSCN_Click(i); });
        options_[static_cast<std::size_t>(i)] = option;
    }

    auto* label2 = new QLabel(QStringLiteral("Parameters"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    QFont bold = label2->font();
    bold.setBold(true);
    label2->setFont(bold);
    label2->adjustSize();
    Twips::setLeft(label2, 45);
    Twips::setTop(label2, 1305);
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("lnParam"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: #808080"));
    Twips::setGeometry(line, 45, 1515, 2355, 15);
    none_ = new QLabel(QStringLiteral("None."), this);
    none_->setObjectName(QStringLiteral("Label4"));
    none_->adjustSize();
    Twips::setLeft(none_, 210);
    Twips::setTop(none_, 1620);

    // This filled area lies over the "None." label, whose top of 1620 falls between 1560 and 1560
    // + 3765 = 5325. Hiding the area for WiFi is what makes the label appear.
    params_ = new QWidget(this);
    params_->setObjectName(QStringLiteral("PicScanningParam"));
    params_->setAutoFillBackground(true);
    QPalette white = params_->palette();
    white.setColor(QPalette::Window, Qt::white);
    params_->setPalette(white);
    Twips::setGeometry(params_, 0, 1560, 2370, 3765);

    tabBand_ = new UctlTab(params_);
    tabBand_->setObjectName(QStringLiteral("UctlTabSCNBand"));
    tabBand_->setTabPosition(0);
    tabBand_->setTabCaption(QStringLiteral("By band"));
    Twips::setGeometry(tabBand_, 195, 90, 1830, 2730);
    allBands_ = new UctlCheckBox(tabBand_);
    allBands_->setObjectName(QStringLiteral("uChkAllBand"));
    allBands_->setCaption(QStringLiteral("Bands"));
    allBands_->setChecked(true);
    Twips::setLeft(allBands_, 90);
    Twips::setTop(allBands_, 405);
    connect(allBands_, &UctlCheckBox::Click, this, &Uctl2G5SCN::uChkAllBand_Click);
    for (int i = 0; i < BandCount; ++i) {
        auto* box = new UctlCheckBox(tabBand_);
        box->setObjectName(QStringLiteral("uChkBandScan"));
        box->setProperty("Index", i);
        box->setCaption(QString::fromLatin1(kBands[i].caption));
        box->setEnabled(false);
        Twips::setLeft(box, 270);
        Twips::setTop(box, kBands[i].top);
        connect(box, &UctlCheckBox::Click, this, [this, i] { uChkBandScan_Click(i); });
        bands_[static_cast<std::size_t>(i)] = box;
    }
    QToolButton* bySet = PanelButton(tabBand_, QStringLiteral("SnbTabBySet"), QStringLiteral("By set"), PanelPicture::None);
    Twips::setGeometry(bySet, 915, 15, 915, 255);
    connect(bySet, &QToolButton::clicked, this, &Uctl2G5SCN::ShowScanBySetTab);

    tabSet_ = new UctlTab(params_);
    tabSet_->setObjectName(QStringLiteral("UctlTabSCNFreq"));
    tabSet_->setTabPosition(915);
    tabSet_->setTabCaption(QStringLiteral("By set"));
    Twips::setGeometry(tabSet_, 195, 90, 1830, 2730);
    tabSet_->hide();
    setList_ = new UctlGridCombo(tabSet_);
    setList_->setObjectName(QStringLiteral("UctlCbUEPScanFreq"));
    setList_->setLocked(true);
    setList_->setText(QString());
    setList_->setDefaultIndex(-1);
    setList_->setAlwaysOn(true);
    Twips::setGeometry(setList_, 60, 345, 1680, UctlGridCombo::ControlHeight);
    connect(setList_, &UctlGridCombo::Click, this, &Uctl2G5SCN::UctlCbUEPScanFreq_Click);
    grid_ = new QTableWidget(tabSet_);
    grid_->setObjectName(QStringLiteral("GrdFreq"));
    grid_->setColumnCount(3);
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid_->verticalHeader()->setDefaultSectionSize(Twips::toPixelsY(255));
    grid_->setIconSize(QSize(12, 12));
    Twips::setGeometry(grid_, 90, 645, 1635, 1635);
    connect(grid_, &QTableWidget::cellClicked, this, &Uctl2G5SCN::GrdFreq_Click);
    edit_ = PanelButton(tabSet_, QStringLiteral("SNBEditFreqSet"), QStringLiteral("Edit..."), PanelPicture::None);
    Twips::setGeometry(edit_, 960, 2325, 780, 330);
    connect(edit_, &QToolButton::clicked, this, &Uctl2G5SCN::SNBEditFreqSet_Click);
    QToolButton* byBand = PanelButton(tabSet_, QStringLiteral("SnbTabByBand"), QStringLiteral("By band"), PanelPicture::None);
    Twips::setGeometry(byBand, 15, 15, 900, 255);
    connect(byBand, &QToolButton::clicked, this, &Uctl2G5SCN::ShowScanByBandTab);

    ClearGrdFreq();
    setSendEnabled(false);
    stop_->setEnabled(false);
    connect(&host_.Connector(), &ClsQuelmZeloConnector::Disconnected, this, &Uctl2G5SCN::Connector_Disconnected);
}

QSize Uctl2G5SCN::minimumSizeHint() const
{
    // QRect::right() is one less than the real edge, hence the + 1. Hidden children do not count,
    // yet hiding the parameter area does not narrow the panel: the line under "Parameters" reaches
    // 45 + 2355 = 2400 twips, the area 2370.
    return {childrenRect().right() + 1, 0};
}

Uctl2G5SCN::~Uctl2G5SCN()
{
    // QObject would cut these links only after this class's members are destroyed, and a signal in
    // between could reach a half-destroyed panel.
    for (const QMetaObject::Connection& link : phoneLinks_)
        disconnect(link);
}

// ---- the connected phone

ClsMobile* Uctl2G5SCN::phone() const
{
    return host_.Connector().ConnectedZelo();
}

c2G5SCN* Uctl2G5SCN::scanning() const
{
    ClsMobile* mobile = phone();
    return mobile ? mobile->AId2G5()->Scanning() : nullptr;
}

const ClsMobileCapabilities* Uctl2G5SCN::capabilities() const
{
    ClsMobile* mobile = phone();
    return mobile ? &mobile->AId2G5()->InfosAndSettings()->Capabilities() : nullptr;
}

bool Uctl2G5SCN::bandSupported(int band) const
{
    const ClsMobileCapabilities* caps = capabilities();
    return caps && caps->IsBandSupported(band);
}

void Uctl2G5SCN::bindPhone()
{
    ClsMobile* mobile = phone();
    // Linking the same phone twice would run the handlers twice per signal, so existing links are
    // kept. boundPhone_ is a QPointer and turns null when the phone is destroyed, so a new phone
    // at the same address is still seen as new.
    if (mobile == boundPhone_ && !phoneLinks_.empty())
        return;
    for (const QMetaObject::Connection& link : phoneLinks_)
        disconnect(link);
    phoneLinks_.clear();
    boundPhone_ = mobile;
    if (!mobile)
        return;
    c2G5SCN* scan = mobile->AId2G5()->Scanning();
    phoneLinks_.push_back(connect(scan, &c2G5SCN::ParamChange, this, &Uctl2G5SCN::oScanning2G5_ParamChange));
    phoneLinks_.push_back(connect(scan, &c2G5SCN::StatusChange, this, &Uctl2G5SCN::oScanning2G5_StatusChange));
}

void Uctl2G5SCN::setSendEnabled(bool on)
{
    send_->setEnabled(on);
}

// Only switches options on; an option the phone does not declare keeps its present state. Option i
// is declared by bit i + 1, so a value of 6 (bits 1 and 2) enables RF and BCCH but not WiFi.
void Uctl2G5SCN::enableDeclaredOptions()
{
    const ClsMobileCapabilities* caps = capabilities();
    const std::int32_t subtypes = caps ? caps->SupportedSubtype(5) : 0;
    for (int i = 0; i < OptionCount; ++i)
        if (bit(subtypes, i + 1))
            UctlOptSCN(i)->setEnabled(true);
}

// ---- set-up

void Uctl2G5SCN::SetupScanningPanel()
{
    bindPhone();
    for (int i = 0; i < BandCount; ++i)
        uChkBandScan(i)->setEnabled(bandSupported(i));
    allBands_->setChecked(true);
    uChkAllBand_Click();
    setList_->CLear();
    ClearGrdFreq();
    FillFreqSetList();
    enableDeclaredOptions();
}

bool Uctl2G5SCN::ScanSendPossible() const
{
    if (UctlOptSCN(2)->Value())
        return true;
    // isHidden() tells whether the tab itself was hidden; isVisible() would also be false whenever
    // a parent, such as the parameter area, is not on screen.
    if (!tabBand_->isHidden())
        return allBands_->Checked();
    return grid_->rowCount() > 0;
}

// ---- scan type, bands and tabs

void Uctl2G5SCN::UctlOptSCN_Click(int Index)
{
    // Nothing else ties the options together here, so the others are cleared by hand to keep a
    // single choice.
    for (int i = 0; i < OptionCount; ++i)
        if (i != Index)
            UctlOptSCN(i)->setValue(false);
    if (Index == 2) {
        params_->hide();
        setSendEnabled(true);
        return;
    }
    params_->show();
    setSendEnabled(tabBand_->isHidden() ? grid_->rowCount() > 0 : allBands_->Checked());
}

void Uctl2G5SCN::uChkAllBand_Click()
{
    for (int i = 0; i < BandCount; ++i)
        if (bandSupported(i))
            uChkBandScan(i)->setChecked(allBands_->Checked());
    setSendEnabled(allBands_->Checked());
}

void Uctl2G5SCN::uChkBandScan_Click(int Index)
{
    Q_UNUSED(Index);
    // A partial choice leaves "Bands" ticked but grey. With GSM 850 and DCS 1800 ticked and
    // supported, the bitmap is 1 + 4 = 5, neither 0 nor 15, so "Send" is enabled.
    const std::int32_t s = ScanningBandBitmap();
    allBands_->setChecked(s != 0);
    allBands_->setCheckGrayed(s != kAllBands);
    setSendEnabled(allBands_->Checked());
}

// A box of an unsupported band can still be ticked, since uChkAllBand_Click and the phone's
// reports leave such boxes as they were. Testing the support here keeps that band out of the scan.
std::int32_t Uctl2G5SCN::ScanningBandBitmap() const
{
    std::int32_t bitmap = 0;
    for (int i = 0; i < BandCount; ++i)
        if (uChkBandScan(i)->Checked() && bandSupported(i))
            bitmap |= 1 << i;
    return bitmap;
}

// Switching tabs changes which parameters "Send" would use, so its state is worked out again: here
// from "Bands", on the other tab from the grid's rows.
void Uctl2G5SCN::ShowScanByBandTab()
{
    tabBand_->show();
    tabSet_->hide();
    setSendEnabled(allBands_->Checked());
}

void Uctl2G5SCN::ShowScanBySetTab()
{
    tabSet_->show();
    tabBand_->hide();
    setSendEnabled(grid_->rowCount() > 0);
}

// ---- frequency sets

void Uctl2G5SCN::FillFreqSetList()
{
    setList_->CLear();
    listedFiles_.clear();
    QString folder;
    // A result other than 0 means there is no folder to list: the list stays empty without a
    // message, while UctlCbUEPScanFreq_Click reports the same failure to the user.
    if (settings_->BuildUserParamPath(cOptionsMAnager::FreqSet, folder) != 0)
        return;
    const std::optional<QList<FctStd::ListedFile>> files = FctStd::ListFiles(folder, QStringLiteral(".xml"));
    if (!files)
        return;
    for (const FctStd::ListedFile& file : *files) {
        // Two files may show the same name: the first listed stands for it.
        if (listedFiles_.contains(file.Name))
            continue;
        listedFiles_.insert(file.Name, file.Path);
        setList_->addItem(file.Name, -1, file.Name);
    }
}

void Uctl2G5SCN::UctlCbUEPScanFreq_Click()
{
    const std::int32_t chosen = setList_->ListIndex();
    if (chosen < 0)
        return;
    setList_->setCurrentValue(chosen);
    QString folder;
    if (settings_->BuildUserParamPath(cOptionsMAnager::FreqSet, folder) != 0) {
        settings_->SignalUserPathErreur();
        return;
    }
    const QString name = setList_->List(chosen);
    // The listed path comes first because an entry shows a file's name only up to its first ".":
    // "x.old.xml" is listed as "x", and adding ".xml" to that would name another file.
    const QString path = listedFiles_.value(name, QDir(folder).filePath(name + QStringLiteral(".xml")));
    if (scanFreqParam_.load(path) == 0)
        UpdateGrdFreq();
    else
        setList_->setCurrentValue(-1);   // the set in the grid is not that file's
}

void Uctl2G5SCN::UpdateFromFile(const QString& sFileName)
{
    // The list is refilled first so that a file just written is in it before its name is looked
    // up; the click handler then loads the set as if the user had picked it.
    FillFreqSetList();
    setList_->setCurrentValue(setList_->GetIndex(sFileName));
    UctlCbUEPScanFreq_Click();
}

void Uctl2G5SCN::ClearGrdFreq()
{
    grid_->setRowCount(0);
}

void Uctl2G5SCN::UpdateGrdFreq()
{
    grid_->setUpdatesEnabled(false);
    grid_->setRowCount(0);
    grid_->setColumnWidth(0, Twips::toPixelsX(150));
    grid_->setColumnWidth(1, Twips::toPixelsX(840));
    grid_->setColumnWidth(2, Twips::toPixelsX(760));
    // Made at the first fill and then reused. A pixmap needs the GUI application to exist, which
    // rules out a namespace-level constant.
    static const QIcon suppress = suppressPicture();
    for (int band = 0; band < BandCount; ++band) {
        if (!bandSupported(band))
            continue;   // kept in the set, not shown
        for (const ClsChannelSet& range : scanFreqParam_.FreqSet(band)) {
            const int row = grid_->rowCount();
            grid_->insertRow(row);
            auto* remove = new QTableWidgetItem(suppress, QString());
            // The row number does not give the band, since a band may have several ranges or be
            // left out, so GrdFreq_Click reads it from here.
            remove->setData(Qt::UserRole, band);   // the row's band
            grid_->setItem(row, 0, remove);
            // GrdFreq_Click hands this text back to Remove to name the range, so it has to stay
            // exactly what ToAscii gives.
            grid_->setItem(row, 1, new QTableWidgetItem(range.ToAscii()));
            grid_->setItem(row, 2, new QTableWidgetItem(QString::fromLatin1(kBands[band].gridLabel)));
        }
    }
    // A range or band wider than its designed column widens it; the grid scrolls sideways.
    for (const int c : {1, 2}) {
        int width = grid_->columnWidth(c);
        for (int row = 0; row < grid_->rowCount(); ++row)
            width = std::max(width, grid_->sizeHintForIndex(grid_->model()->index(row, c)).width() + 1);
        grid_->setColumnWidth(c, width);
    }
    grid_->setUpdatesEnabled(true);
    setSendEnabled(grid_->rowCount() > 0);
}

void Uctl2G5SCN::GrdFreq_Click(int row, int column)
{
    if (column == 0 && row >= 0 && row < grid_->rowCount()) {
        const int band = grid_->item(row, 0)->data(Qt::UserRole).toInt();
        // The range leaves the set before its row goes, because removeRow deletes the items that
        // hold the band and the text.
        scanFreqParam_.FreqSet(band).Remove(grid_->item(row, 1)->text());
        grid_->removeRow(row);
        // With a range gone the grid no longer matches the chosen file, so the list stops naming
        // one.
        setList_->setCurrentValue(-1);
    }
    setSendEnabled(grid_->rowCount() > 0);
}

// ---- commands

void Uctl2G5SCN::SnbScnSend_Click()
{
    c2G5SCN* scan = scanning();
    if (!scan)
        return;
    std::int32_t type = c2G5SCN::NoScan;
    if (UctlOptSCN(0)->Value())
        type = c2G5SCN::RFScan;
    else if (UctlOptSCN(1)->Value())
        type = c2G5SCN::BCCHScan;
    else if (UctlOptSCN(2)->Value()) {
        // WiFi has its own start call and takes no parameters, so it leaves before the tabs are
        // read.
        scan->StartScanningWifi();
        return;
    }
    if (type == c2G5SCN::NoScan)
        return;
    if (!tabBand_->isHidden()) {
        const std::int32_t bitmap = ScanningBandBitmap();
        // With no supported band ticked there is nothing to start, and "Send" asks the service to
        // stop instead.
        if (bitmap <= 0)
            scan->Stop_();
        else
            scan->Start(type, bitmap);
        return;
    }
    // The whole set is passed, including ranges of unsupported bands that the grid does not show.
    scan->StartBySet(type, scanFreqParam_);
}

void Uctl2G5SCN::SNBEditFreqSet_Click()
{
    // The editor deletes itself on closing and editor_ is a QPointer, so it is null again
    // afterwards and the next click opens a new window.
    if (editor_) {
        editor_->raise();
        return;
    }
    // The set the list shows, when it shows one of its items.
    const QString shown = setList_->Text();
    editor_ = new FrmScanning(*this, host_.Connector(), *settings_, host_.HostWindow());
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->ShowMe(setList_->GetIndex(shown) >= 1 ? shown : QString());
}

void Uctl2G5SCN::SnbScnStop_Click()
{
    if (c2G5SCN* scan = scanning())
        scan->Stop_();
}

// ---- the phone's reports

void Uctl2G5SCN::oScanning2G5_ParamChange(std::int32_t ScanningType)
{
    Q_UNUSED(ScanningType);
    c2G5SCN* scan = scanning();
    // The zoomed spectrum view's rescan is none of the panel's parameters.
    if (!scan || !scan->ShowScanningWindow() || FormRegistry::global().flag(QStringLiteral("FrmSpectrum"), "Zoomed"))
        return;
    // A report by band overwrites the user's ticks. For 9 (bits 0 and 3), GSM 850 and PCS 1900, if
    // supported, turn green and ticked, and "Bands" turns ticked and grey without green.
    if (scan->ScnType() == c2G5SCN::ByBand) {
        ShowScanByBandTab();
        const std::int32_t p = scan->ScanningParamBand;
        for (int i = 0; i < BandCount; ++i) {
            if (!bandSupported(i))
                continue;
            uChkBandScan(i)->setActivate(bit(p, i));
            uChkBandScan(i)->setChecked(bit(p, i));
        }
        allBands_->setActivate(p == kAllBands);
        allBands_->setChecked(p != 0);
        allBands_->setCheckGrayed(p != kAllBands);
    } else if (scan->ScnType() == c2G5SCN::BySet) {
        // A scan by set uses no band boxes, so their green marks go out, but the ticks stay as the
        // choice for the next scan by band.
        ShowScanBySetTab();
        for (int i = 0; i < BandCount; ++i)
            if (bandSupported(i))
                uChkBandScan(i)->setActivate(false);
        allBands_->setActivate(false);
    }
}

void Uctl2G5SCN::oScanning2G5_StatusChange(std::int32_t State)
{
    c2G5SCN* scan = scanning();
    ClsMobile* mobile = phone();
    if (State == 1) {
        stop_->setEnabled(mobile && !mobile->Virtual());
        const std::int32_t mode = scan ? scan->Mode() : c2G5SCN::NoScan;
        for (int i = 0; i < OptionCount; ++i) {
            // Modes count from 1: mode 2 is option 1, BCCH, which is chosen while the other two
            // are cleared and disabled. enableDeclaredOptions turns the declared ones on again
            // when the scan ends.
            if (i + 1 == mode) {
                UctlOptSCN(i)->setValue(true);
            } else {
                UctlOptSCN(i)->setValue(false);
                UctlOptSCN(i)->setEnabled(false);
            }
        }
        // A scan no scan view follows (one this program did not start) gets the progress window.
        FormRegistry& forms = FormRegistry::global();
        if (scan && !scan->ShowScanningWindow() && !forms.IsFormLoaded(kScanInfo)) {
            auto* info = new FrmScanInfo(scan, host_.HostWindow());
            info->setAttribute(Qt::WA_DeleteOnClose);
            // Registering the window under its key lets the test above find it, so a repeated
            // report opens no second one, and lets scanStopped close it.
            forms.adopt(kScanInfo, info);
            info->show();
        }
        return;
    }
    // "Send" follows the capabilities again: the main window sets it.
    scanStopped();
    enableDeclaredOptions();
}

// Runs at a scan's end and also at a disconnection, so it must not rely on a phone; it touches the
// panel's controls and the form registry alone.
void Uctl2G5SCN::scanStopped()
{
    FormRegistry& forms = FormRegistry::global();
    if (forms.IsFormLoaded(kScanInfo))
        forms.unload(kScanInfo);
    for (int i = 0; i < BandCount; ++i)
        uChkBandScan(i)->setActivate(false);
    allBands_->setActivate(false);
    stop_->setEnabled(false);
}

void Uctl2G5SCN::Connector_Disconnected()
{
    // Nothing runs on a phone that is gone: no progress window, no green band, no command.
    scanStopped();
    // The options and band boxes are left as they are here; SetupScanningPanel goes through them
    // for the next phone.
    setSendEnabled(false);
}
