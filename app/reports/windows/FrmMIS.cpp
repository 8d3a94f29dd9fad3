/*
 * Builds the phone information dialog, shows what the c2G5IS service reports and turns the user's
 * picks into commands to it. The constructor lays out the pages, fills the combos, shows the
 * values already held, connects the change signals and then requests fresh data. After that a
 * signal updates a field or a combo, and capabilitiesChanged decides from one bitmap which combos
 * can be used. A pick only enables Set; CmdSet_Click sends the pending ones, with extra checks for
 * the values that travel in pairs.
 */
#include "FrmMIS.h"

#include "ClsMobile.h"
#include "ClsMobileCapabilities.h"
#include "ClsQuelmZeloConnector.h"
#include "FctStd.h"
#include "FctStdLayout.h"
#include "ReportFields.h"
#include "SettingCombo.h"
#include "UctlLine.h"

#include <QGridLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

using namespace ReportFields;

namespace {

// One combo entry: the text shown and the value that goes with it, which need not be its position
// in the list.
struct Item {
    const char* text;
    std::int32_t value;
};

void AddItems(SettingCombo* combo, std::initializer_list<Item> items)
{
    for (const Item& i : items)
        combo->addSetting(QString::fromLatin1(i.text), i.value);
}

// Reads bit n, counted from 0; n must stay within 0 to 31, as a wider shift is undefined. The cast
// keeps a set bit 31 from being spread by the shift. With bitmap 0x2100, n = 8 leaves 0x21, whose
// lowest bit is 1, so true; n = 9 leaves 0x10, so false.
bool Bit(std::int32_t bitmap, int n)
{
    return (static_cast<std::uint32_t>(bitmap) >> n & 1u) != 0;
}

} // namespace

// Two separate tests steer the start: a connected phone that is not virtual gives the Settings tab
// and Get, while the service gives the values, the signals and the first request. Without a
// service the constructor ends once the combos have their items.
FrmMIS::FrmMIS(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmMIS", "Infos & settings", -1, -1, CloseRule::None, FrozenTest::None}, parent)
{
    // buildGeneral takes its tick picture from iml_, so the pictures must exist before the pages.
    buildImages();
    auto* column = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("SSTInfo"));
    auto* general = new QWidget;
    auto* features = new QWidget;
    auto* settings = new QWidget;
    // The pages scroll when the fonts of the desktop need more room than the dialog's height.
    const auto scrolled = [](QWidget* page) {
        auto* area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidget(page);
        return area;
    };
    tabs_->addTab(scrolled(general), QStringLiteral("General"));
    tabs_->addTab(features, QStringLiteral("Features"));
    tabs_->addTab(scrolled(settings), QStringLiteral("Settings"));
    column->addWidget(tabs_);
    buildGeneral(general);
    tree_ = new QTreeWidget(features);
    tree_->setObjectName(QStringLiteral("tvwFunction"));
    tree_->setHeaderHidden(true);
    (new QVBoxLayout(features))->addWidget(tree_);
    buildSettings(settings);

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    QPushButton* cancel = button("CmdCancel", "Cancel");
    get_ = button("CmdGet", "Get");
    set_ = button("CmdSet", "Set");
    set_->setDefault(true);
    set_->setEnabled(false);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(get_, &QPushButton::clicked, this, [this] { CmdGet_Click(); });
    connect(set_, &QPushButton::clicked, this, [this] { CmdSet_Click(); });

    // Load: the tab opens on "Settings"; a trace file hides it and has nothing to get.
    tabs_->setCurrentIndex(2);
    ClsMobile* phone = host.Connector().ConnectedZelo();
    const bool live = phone && !phone->Virtual();
    // Page indexes follow the addTab calls: 0 General, 1 Features, 2 Settings.
    tabs_->setTabVisible(2, live);
    if (!live)
        tabs_->setCurrentIndex(0);
    get_->setEnabled(live);

    c2G5IS* is = InfosAndSettings();
    fillItems();
    if (!is)
        return;
    usb_->showReported(is->USBChargingMode());
    showIdentity();
    // Enables or greys the combos before the multislot signals are connected, because their
    // handlers test isEnabled().
    capabilitiesChanged(is->Capabilities());

    // The dialog is the context object of these connections, so Qt drops them when it is destroyed
    // and no handler runs on a dead dialog.
    connect(is, &c2G5IS::ProductNameChange, this, [this](const QString& s) { box("TxtProductName")->setText(s); });
    connect(is, &c2G5IS::IMEIChange, this, [this](const QString& s) { box("TxtIMEI")->setText(FctStd::FormatIMEI(s)); });
    connect(is, &c2G5IS::IMSIChange, this, [this](const QString& s) { box("TxtIMSI")->setText(s); });
    connect(is, &c2G5IS::SoftwareVersionChange, this, [this](const QString& s) { box("TxtSoftwareVersion")->setText(s); });
    connect(is, &c2G5IS::ProtocolVersionChange, this, [this](const QString& s) { box("TxtProtocolVersion")->setText(s); });
    connect(is, &c2G5IS::CapabilitiesChange, this, [this](ClsMobileCapabilities* c) {
        if (c)
            capabilitiesChanged(*c);
    });
    connect(is, &c2G5IS::ReleaseChange, this, [this](std::int32_t v) { release_->showReported(v); });
    connect(is, &c2G5IS::AudioPathModeChange, this, [this](std::int32_t v) { audio_->showReported(v); });
    // A class reported for a technology the phone does not declare keeps the combo's "***".
    connect(is, &c2G5IS::MultislotClassGPRSUpdated, this, [this](std::uint8_t v) {
        if (gprsClass_->isEnabled())
            gprsClass_->showReported(v);
    });
    connect(is, &c2G5IS::MultislotClassEDGEUpdated, this, [this](std::uint8_t v) {
        if (edgeClass_->isEnabled())
            edgeClass_->showReported(v);
    });
    connect(is, &c2G5IS::GPRSExtendedSettingsChange, this, [this](std::int32_t id, std::uint8_t v) {
        // Only ids 1 to 4 have a combo: slot 0 of extended_ stays null and the array ends at 4, so
        // another id must be dropped before the lookup.
        if (id >= 1 && id <= 4)
            extended_[static_cast<std::size_t>(id)]->showReported(v);
    });
    connect(is, &c2G5IS::ConfigRestoreStateChange, this, [this](std::int32_t trace, std::int32_t forcing) {
        traceRestore_->showReported(trace);
        forcingRestore_->showReported(forcing);
    });
    connect(is, &c2G5IS::USBCharginModeChange, this, [this](std::int32_t v) { usb_->showReported(v); });
    // Comes last, so that the replies find their handlers connected.
    is->requestAll();
}

// Lays out the identity rows and the indicator groups, with row as the running grid row. Ticks
// start hidden and labels greyed; setIndicator later finds both by object name, so the names given
// here must keep the form it looks up.
void FrmMIS::buildGeneral(QWidget* tab)
{
    auto* grid = new QGridLayout(tab);
    int row = 0;
    for (const auto& [label, name] : {std::pair{"Product name . . . .", "TxtProductName"}, {"IMEI . . . . . . . . . . . .", "TxtIMEI"},
                                      {"IMSI . . . . . . . . . . . .", "TxtIMSI"}, {"Software version", "TxtSoftwareVersion"},
                                      {"Protocol version", "TxtProtocolVersion"}})
        AddRow(grid, row++, QString::fromLatin1(label), QString::fromLatin1(name));
    // The IMEI shows formatted, its groups apart.
    Widen(box("TxtIMEI"), QStringLiteral("999999 99 9999999-9"));
    // The indicators: a tick shown beside a label enabled when the capability is present.
    int line = 1;
    // The number of an entry is the index refreshCapabilities uses, not its place on the page:
    // band 4 is drawn second but still switched as band 4. row and line are captured by reference,
    // so the numbering runs on from group to group.
    const auto group = [&](const char* caption, const char* image, const char* label,
                           std::initializer_list<std::pair<int, const char*>> entries) {
        grid->addWidget(Line(tab, QStringLiteral("UctlLine%1").arg(line++)), row++, 0, 1, 2);
        grid->addWidget(Label(tab, QString::fromLatin1(caption)), row++, 0, 1, 2);
        for (const auto& [index, text] : entries) {
            auto* tick = new QLabel(tab);
            tick->setObjectName(ArrayName(image, index));
            tick->setPixmap(iml_.Picture(QStringLiteral("Coche")));
            tick->hide();
            auto* row_ = new QHBoxLayout;
            row_->addSpacing(12);
            row_->addWidget(tick);
            row_->addWidget(Label(tab, QString::fromLatin1(text), ArrayName(label, index)), 1);
            grid->addLayout(row_, row++, 0, 1, 2);
        }
    };
    group("Supported bands", "ImgBand", "LblBand",
          {{0, "GSM 850"}, {4, "Railway band"}, {1, "GSM 900"}, {2, "DCS 1800"}, {3, "PCS 1900"}});
    group("Technologies . . . . ", "ImgTechno", "LblTechno",
          {{0, "GPRS"}, {1, "EDGE"}, {2, "UMA/GAN"}, {3, "DVB-H"}, {4, "WiFi"}});
    group("Software features", "ImgSoftwareFeature", "LblSoftwareFeature",
          {{0, "Limited Trace storage"}, {4, "Full Trace storage"}, {2, "USB video output"}, {3, "JAVA"}, {1, "Location"}});
    // A row without its own separator and caption, so it stands directly under the software
    // features; refreshDVBH switches it on.
    auto* tvTick = new QLabel(tab);
    tvTick->setObjectName(ArrayName("ImgDVBHFeature", 0));
    tvTick->setPixmap(iml_.Picture(QStringLiteral("Coche")));
    tvTick->hide();
    auto* tvRow = new QHBoxLayout;
    tvRow->addSpacing(12);
    tvRow->addWidget(tvTick);
    tvRow->addWidget(Label(tab, QStringLiteral("TV remote control"), ArrayName("LblDVBHFeature", 0)), 1);
    grid->addLayout(tvRow, row++, 0, 1, 2);
    // Must follow the creation of the rows, as it walks the labels that exist now. The ticks are
    // left out because their names start with "Img".
    for (QLabel* l : tab->findChildren<QLabel*>())
        if (l->objectName().startsWith(QLatin1String("Lbl")))
            l->setEnabled(false);
    // row is now one past the last used row; that empty row takes the spare height and keeps the
    // others at the top.
    grid->setRowStretch(row, 1);
}

// Creates the combos without items, which fillItems adds later. Each one goes through add, which
// also records it with its label in labels_ so that setComboEnabled can switch both together.
void FrmMIS::buildSettings(QWidget* tab)
{
    auto* grid = new QGridLayout(tab);
    int row = 0;
    int line = 1;
    const auto separator = [&] { grid->addWidget(Line(tab, QStringLiteral("UctlLine%1").arg(line++)), row++, 0, 1, 2); };
    const auto add = [&](const QString& comboName, const QString& labelName, const char* caption) {
        QLabel* label = Label(tab, QString::fromLatin1(caption), labelName);
        auto* combo = new SettingCombo(comboName, tab);
        grid->addWidget(label, row, 0);
        grid->addWidget(combo, row++, 1);
        labels_.emplace_back(combo, label);
        // Qt emits activated for a user's choice and not for a change made by code, so showing a
        // report does not pass here. Since all combos are tested, undoing one pick leaves Set
        // enabled while another is still pending.
        connect(combo, &QComboBox::activated, this, [this] { set_->setEnabled(HasPendingChanges()); });
        return combo;
    };
    release_ = add(QStringLiteral("IcbRelease"), QStringLiteral("LblRelease"), "Release . . . . . . . . .");
    separator();
    audio_ = add(QStringLiteral("IcbAudioPath"), QStringLiteral("LblAudio"), "Audio path . . . . . . .");
    separator();
    grid->addWidget(Label(tab, QStringLiteral("Multislot class"), ArrayName("Lbl", 5)), row++, 0, 1, 2);
    gprsClass_ = add(QStringLiteral("IcbGPRSClass"), QStringLiteral("LblClassGPRS"), "GPRS . . . . . . . .");
    edgeClass_ = add(QStringLiteral("IcbEDGEClass"), QStringLiteral("LblClassEDGE"), "EDGE . . . . . . . .");
    separator();
    // Setting ids in display order. The id, not the position, selects the slot in extended_ and is
    // what CmdSet_Click sends.
    const std::pair<int, const char*> extended[] = {{3, "Simultaneous  PDP"}, {4, "Nerwork Control . . . ."},
                                                    {2, "SMS type . . . . . . . ."}, {1, "LLC ack supported"}};
    // Label number by setting id: id 1 gives 6 and id 3 gives 11. The leading 0 only fills the
    // place of the unused id 0.
    const int labelIndex[] = {0, 6, 9, 11, 10};
    for (const auto& [id, caption] : extended)
        extended_[static_cast<std::size_t>(id)] =
            add(ArrayName("IcbGRPSSettings", id), ArrayName("Lbl", labelIndex[id]), caption);
    separator();
    traceRestore_ = add(QStringLiteral("IcbTraceRestore"), QStringLiteral("LblTraceRestore"), "Trace restore . . . . .");
    forcingRestore_ = add(QStringLiteral("IcbForcingRestore"), QStringLiteral("LblForcingRestore"), "Forcing restore . . . .");
    separator();
    usb_ = add(QStringLiteral("IcbUSBCharging"), QStringLiteral("LblUSBCharging"), "USB charging . . . . .");
    grid->setRowStretch(row, 1);
    for (const auto& [combo, label] : labels_)
        label->setEnabled(combo == audio_);
}

// Pairs each text with its value, which can differ from the row: "External I/O mode" is the second
// entry but carries 99. Only the multislot lists depend on the service, so this also runs without
// one.
void FrmMIS::fillItems()
{
    AddItems(release_, {{"Release 97", 0}, {"Release 99", 1}, {"Release 4", 2}});
    AddItems(audio_, {{"Normal mode", 0}, {"External I/O mode", 99}});
    // The multislot classes up to the phone's own, those that have a text.
    const c2G5IS* is = InfosAndSettings();
    // The phone's own class comes as text. For "10", n runs from 1 to 10 and numbers without a
    // text are skipped; for a text that is no number, such as "***", number stays false and
    // nothing is added.
    const auto classes = [](SettingCombo* combo, const QString& own) {
        bool number = false;
        const int top = own.toInt(&number);
        for (int n = 1; number && n <= top; ++n)
            if (const QString text = FctStd::MultislotClassText(n); !text.isEmpty())
                combo->addSetting(text, n);
    };
    // The GPRS class decides for both lists: while it reads "***", the EDGE combo gets no items
    // either.
    if (is && is->Capabilities().MultislotClassGPRS() != QStringLiteral("***")) {
        classes(gprsClass_, is->Capabilities().MultislotClassGPRS());
        classes(edgeClass_, is->Capabilities().MultislotClassEDGE());
    }
    AddItems(extended_[3], {{"1", 0}, {"2", 1}});
    AddItems(extended_[4], {{"NC 0", 0}, {"NC1/NC2", 1}});
    AddItems(extended_[2], {{"GSM only", 0}, {"GPRS/GSM", 2}});
    AddItems(extended_[1], {{"No", 0}, {"Yes", 1}});
    AddItems(traceRestore_, {{"On", 1}, {"Off", 0}});
    AddItems(forcingRestore_, {{"On", 1}, {"Off", 0}});
    forcingRestore_->setEnabled(false);
    AddItems(usb_, {{"Activate", 1}, {"Deactivate", 0}});
}

// An unknown name gives null and the callers use the result untested, so a field renamed in
// buildGeneral must be renamed wherever box() is called.
QLineEdit* FrmMIS::box(const char* name) const
{
    return findChild<QLineEdit*>(QString::fromLatin1(name));
}

// Needs a service, so the constructor calls it after its null check. The IMEI is formatted as in
// the IMEIChange handler, so both paths show the same form.
void FrmMIS::showIdentity()
{
    const c2G5IS* is = InfosAndSettings();
    box("TxtProductName")->setText(is->ProductName());
    box("TxtProtocolVersion")->setText(is->ProtocolVersion());
    box("TxtIMEI")->setText(FctStd::FormatIMEI(is->rawIMEI()));
    box("TxtIMSI")->setText(is->IMSI());
    box("TxtSoftwareVersion")->setText(is->SoftwareVersion());
}

void FrmMIS::CLear()
{
    for (const char* name : {"TxtProductName", "TxtIMEI", "TxtIMSI", "TxtSoftwareVersion", "TxtProtocolVersion"})
        box(name)->setText(QStringLiteral("***"));
}

void FrmMIS::setComboEnabled(SettingCombo* combo, bool on)
{
    combo->setEnabled(on);
    for (const auto& [c, label] : labels_)
        if (c == combo)
            label->setEnabled(on);
}

// Applies new capabilities, switching combos on as well as off since it runs again at each change.
// A setting without its bit is greyed together with its label and, except for USB charging, its
// combo is emptied or given a text.
void FrmMIS::capabilitiesChanged(const ClsMobileCapabilities& c)
{
    refreshCapabilities(c);
    // Bit 5 covers the two restore settings, 8 the multislot classes, 9 the release, 10 the four
    // extended settings, 11 the audio path and 13 USB charging. With 0x0300 the release is
    // enabled, the class combos still depend on GPRS() and EDGE(), and the rest is greyed.
    const std::int32_t o = c.SupportedSubtype(4);
    const bool gprs = Bit(o, 8) && c.GPRS();
    setComboEnabled(gprsClass_, gprs);
    if (!gprs)
        gprsClass_->showText(c.MultislotClassGPRS());
    // A phone that declares EDGE but lacks GPRS or bit 8 keeps the EDGE combo greyed.
    const bool edge = gprs && c.EDGE();
    setComboEnabled(edgeClass_, edge);
    if (!edge)
        edgeClass_->showText(c.MultislotClassEDGE());
    setComboEnabled(release_, Bit(o, 9));
    if (!Bit(o, 9))
        release_->setCurrentIndex(-1);
    setComboEnabled(traceRestore_, Bit(o, 5));
    setComboEnabled(forcingRestore_, Bit(o, 5));
    if (!Bit(o, 5)) {
        traceRestore_->showText(QStringLiteral("not available"));
        forcingRestore_->showText(QStringLiteral("not available"));
    }
    setComboEnabled(audio_, Bit(o, 11));
    if (!Bit(o, 11))
        audio_->setCurrentIndex(-1);
    for (int id = 1; id <= 4; ++id) {
        setComboEnabled(extended_[static_cast<std::size_t>(id)], Bit(o, 10));
        if (!Bit(o, 10))
            extended_[static_cast<std::size_t>(id)]->setCurrentIndex(-1);
    }
    setComboEnabled(usb_, Bit(o, 13));
    // After this, only the next pick by the user tests for pending changes again.
    set_->setEnabled(false);
}

// The combos are listed by hand, so a new one must be added here or its pick will not enable Set.
// Slot 0 of extended_ is left out because it is null.
bool FrmMIS::HasPendingChanges() const
{
    for (const SettingCombo* combo : {release_, audio_, gprsClass_, edgeClass_, extended_[1], extended_[2], extended_[3],
                                      extended_[4], traceRestore_, forcingRestore_, usb_})
        if (combo->hasPendingChange())
            return true;
    return false;
}

// Dereferencing selectedValue() relies on hasPendingChange() being true only when there is a pick.
void FrmMIS::CmdSet_Click()
{
    c2G5IS* is = InfosAndSettings();
    if (!is)
        return;
    if (release_->hasPendingChange())
        is->SetRelease(*release_->selectedValue());
    if (audio_->hasPendingChange())
        is->SetAudioPath(*audio_->selectedValue());
    // One command carries both classes: it goes only when the other class is known, so that
    // no class the phone never reported is sent.
    const bool gprs = gprsClass_->hasPendingChange();
    const bool edge = edgeClass_->hasPendingChange();
    if (gprs || edge) {
        const auto g = gprsClass_->knownValue();
        const auto e = edgeClass_->knownValue();
        const bool edgeNeeded = edgeClass_->isEnabled();
        // With GPRS picked as 10 and EDGE enabled but unknown, e is empty and edgeNeeded is true,
        // so nothing is sent. With the EDGE combo greyed the same pick goes out, and only the GPRS
        // class is set before the command.
        if (g && (e || !edgeNeeded)) {
            is->setMultislotClassGPRS(static_cast<std::uint8_t>(*g));
            if (e)
                is->setMultislotClassEDGE(static_cast<std::uint8_t>(*e));
            is->ChangeMultislotClass();
        }
    }
    for (int id = 1; id <= 4; ++id)
        if (SettingCombo* combo = extended_[static_cast<std::size_t>(id)]; combo->hasPendingChange())
            is->SetGPRSExtendedSetting(id, static_cast<std::uint8_t>(*combo->selectedValue()));
    // Both restore values go in one command: only when both are known.
    if (traceRestore_->hasPendingChange() || forcingRestore_->hasPendingChange()) {
        // Both combos are asked, so a pick in one also needs a known value in the other.
        const auto trace = traceRestore_->knownValue();
        const auto forcing = forcingRestore_->knownValue();
        if (trace && forcing)
            is->ChangeConfigRestoreState(*trace, *forcing);
    }
    if (usb_->hasPendingChange())
        is->SetUSBchargingMode(*usb_->selectedValue());
    if (!is->LaterProtocolVersion(QStringLiteral("4.03.00")))
        is->requestAll();
}

// The fields are cleared before the request, so one that still reads "***" has had no change
// signal since.
void FrmMIS::CmdGet_Click()
{
    CLear();
    if (c2G5IS* is = InfosAndSettings())
        is->requestAll();
}

// Converts the fixed height from twips to pixels for the frame's screen: at 15 twips per pixel,
// 7095 gives 473.
void FrmMIS::LayoutRestored()
{
    // The width and place are the user's; the height is the dialog's own. The border is fixed.
    frame()->resize(frame()->width(), static_cast<int>(std::nearbyint(HeightTwips / FctStd::TwipsPerPixelY(frame()))));
    // Pins the size just set, so it must come after the resize.
    if (isNormalState())
        frame()->setFixedSize(frame()->size());
}

bool FrmMIS::event(QEvent* e)
{
    if (e->type() == QEvent::ParentChange && isWindow()) {
        const Qt::WindowFlags wanted = (windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowCloseButtonHint) &
                                       ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
        // setWindowFlags reparents the window and so raises ParentChange again; on that pass the
        // flags already match, and this test ends the recursion.
        if (wanted != windowFlags())
            setWindowFlags(wanted);
    }
    return ReportWindow::event(e);
}
