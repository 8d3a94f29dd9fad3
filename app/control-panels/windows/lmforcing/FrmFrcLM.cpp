/*
 * Edits one layer-message forcing in a dialog with four tabs, one per forcing type.
 * setForcingIndex fetches the slot's forcing from the phone's forcing service and ShowForcing
 * spreads it over the controls, which then hold the working copy. Edits of the hex boxes, a
 * channel choice and a tab change rerun CheckFields, which enables OK and Save only when the
 * current tab makes a complete record. BuildForcing turns that tab into a new record, which OK
 * stores in the slot and Save writes to a file. Loading a file refills the controls and leaves the
 * slot alone until OK.
 */
#include "FrmFrcLM.h"

#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "ControlPictures.h"
#include "FrmFRCLMNote.h"
#include "FrmManageLMForcing.h"
#include "HexText.h"
#include "HexValueBox.h"
#include "ImageList.h"
#include "MdlLayerMessageSvc.h"
#include "Twips.h"
#include "UctlLine.h"
#include "UserParamAccess.h"
#include "c2G5FRC.h"
#include "c2G5IS.h"
#include "cAId2G5.h"
#include "DialogService.h"

#include <QAction>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>

namespace {

// The tab order is the forcing type: ShowForcing picks the tab by ForcingType() and BuildForcing
// writes the tab index back as the type. The per-tab tables here are indexed the same way, so a
// tab cannot be moved in one of them alone.
const char* const kTabCaptions[FrmFrcLM::TabCount] = {"Creation", "Deletion", "Modification", "Enhanced modification"};
const char* const kParameterHeadings[FrmFrcLM::TabCount] = {"Creation parameters", "Deletion parameter",
                                                            "Modification parameters", "Enhanced modification parameters"};
// The highest counter of each tab's up-down control.
constexpr int kCounterMax[FrmFrcLM::TabCount] = {63, 64, 64, 63};
// The direction chosen at design on each tab: Uplink on the first two.
constexpr bool kDesignUplink[FrmFrcLM::TabCount] = {true, true, false, false};
// The position in this list is the channel number stored in the forcing: SDCCH is 0, FACCH_H is 3.
// Reordering would change the meaning of stored forcings.
const char* const kChannels[] = {"SDCCH", "SACCH", "FACCH_F", "FACCH_H"};
// The software feature the phone must report before the enhanced tab can be used.
constexpr int kEnhancedFeature = 5;
// Both a tab index and a forcing type.
constexpr int kEnhanced = 3;

QFont courier()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSizeF(8.25);
    return font;
}

QLabel* label(QWidget* page, const QString& text, int left, int top, int width, bool bold = false, int height = 255)
{
    auto* l = new QLabel(text, page);
    l->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont font = l->font();
        font.setBold(true);
        l->setFont(font);
    }
    Twips::setGeometry(l, left, top, width, height);
    return l;
}

// Draws a bold title with a rule under it. For the trigger heading top is 450 - 360 = 90, which
// puts the text at 30 and the rule at 270.
void heading(QWidget* page, const char* text, int top)
{
    label(page, QString::fromLatin1(text), 135, top - 60, 4000, true);
    Twips::setGeometry(new UctlLine(page), 135, top + 180, 7500, UctlLine::HeightTwips);
}

// The column headings over the first, second and following bytes of a hex box at `left`.
void columnHeadings(QWidget* page, int left, int top)
{
    // The offsets follow the digit pairs of a box in the same fixed-width font: first byte, second
    // byte, then the rest.
    const char* const texts[] = {"PD", "MT", "...... IE ......"};
    const int lefts[] = {left + 30, left + 330, left + 690};
    for (int i = 0; i < 3; ++i) {
        // As tall as their text: the boxes under them start 165 twips lower.
        QLabel* l = label(page, QString::fromLatin1(texts[i]), lefts[i], top, i == 2 ? 2000 : 300, false, 165);
        l->setFont(courier());
    }
}

// The fixed "--" standing in the PD column before a mask or data box.
void pdFiller(QWidget* page, int top)
{
    // Only decoration: it takes no focus and BuildForcing never reads it. The box beside it
    // therefore starts with the MT byte.
    auto* filler = new QLineEdit(QStringLiteral("--"), page);
    filler->setReadOnly(true);
    filler->setFrame(false);
    filler->setFont(courier());
    filler->setFocusPolicy(Qt::NoFocus);
    QPalette palette = filler->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    filler->setPalette(palette);
    Twips::setGeometry(filler, 750, top + 30, 240, 255);
}

// The value of the hex digits of a box, an empty box counting as 0.
std::int32_t valueOf(const HexValueBox* box)
{
    return HexText::LeadingNumber(box->Text());
}

// Pair `n` of the digits: missing counts 0, a lone digit by its own value.
std::int32_t pairValue(const QString& digits, int n)
{
    // For "0645" pair 1 is the two digits from position 2, "45", or 0x45; in "06" it lies past the
    // end and mid() gives an empty string.
    return HexText::LeadingNumber(digits.mid(n * 2, 2));
}

bool evenDigits(const HexValueBox* box)
{
    // An empty box passes here, so fieldsError tests for emptiness first.
    return box->Text().size() % 2 == 0;
}

} // namespace

// Builds the controls in an order CheckFields depends on: toolbar, tabs, then the buttons. The
// dialog takes over the settings object and asks the connector for its phone once, here.
FrmFrcLM::FrmFrcLM(ClsQuelmZeloConnector& connector, std::unique_ptr<UserParamAccess> settings, QWidget* owner,
                   hclock::Clock& clock)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                         | Qt::CustomizeWindowHint),
      settings_(std::move(settings)), clock_(clock), phone_(connector.ConnectedZelo())
{
    setObjectName(QStringLiteral("FrmFrcLM"));
    // Closing only hides the dialog, so the object and its fields outlive exec().
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Layer message forcing "));
    // The inside of a 7770 by 4635 twips window under its caption bar, down to the buttons' feet.
    setFixedSize(Twips::toPixelsX(7740), Twips::toPixelsY(4710));
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);

    // Must come before cmdOK_ is created: from then on CheckFields uses the Save action without
    // testing it for null.
    InitToolbar();

    sstLM_ = new QTabWidget(this);
    sstLM_->setObjectName(QStringLiteral("SstLM"));
    Twips::setGeometry(sstLM_, 15, 405, 7710, 3825);
    for (int tab = 0; tab < TabCount; ++tab)
        buildTab(tab);
    // Each tab has its own fields, so a change of tab can turn a complete entry into an incomplete
    // one. Connected after the tabs are added, since adding the first one already changes the
    // current tab.
    connect(sstLM_, &QTabWidget::currentChanged, this, [this] { CheckFields(); });

    // The comment: kept out of sight, edited through "Note".
    txtNote_ = new QLineEdit(this);
    txtNote_->setObjectName(QStringLiteral("TxtNote"));
    txtNote_->setVisible(false);

    cmdOK_ = new QPushButton(QStringLiteral("OK"), this);
    cmdOK_->setObjectName(QStringLiteral("CmdOK"));
    // Enter presses OK. Cancel gives up autoDefault below, so that it does not become the default
    // button by taking the focus.
    cmdOK_->setDefault(true);
    cmdOK_->setEnabled(false);
    Twips::setGeometry(cmdOK_, 5400, 4275, 1125, 345);
    cmdCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel_->setObjectName(QStringLiteral("CmdCancel"));
    cmdCancel_->setAutoDefault(false);
    Twips::setGeometry(cmdCancel_, 6585, 4275, 1125, 345);
    connect(cmdOK_, &QPushButton::clicked, this, &FrmFrcLM::CmdOK_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &FrmFrcLM::CmdCancel_Click);

    // With no phone connected there is no forcing service: setForcingIndex then only changes the
    // title, and OK closes the dialog without storing.
    if (phone_ && phone_->AId2G5())
        oForcing_ = phone_->AId2G5()->Forcing();
    // Also takes the channel list back to no choice, as a combo box selects its first item when it
    // is filled; the user has to pick a channel deliberately.
    ClearAllTabs();
    sstLM_->setTabEnabled(kEnhanced, featureFive());
    setIcon(false);
}

FrmFrcLM::~FrmFrcLM() = default;

void FrmFrcLM::InitToolbar()
{
    tbrFrcLM_ = new QToolBar(this);
    tbrFrcLM_->setObjectName(QStringLiteral("tbrFrcLM"));
    tbrFrcLM_->setProperty("Band", QStringLiteral("TbrFrcLM"));
    // A null key stands for a separator, and its picture is not used.
    const std::pair<const char*, QStyle::StandardPixmap> buttons[] = {
        {"Clear", QStyle::SP_DialogResetButton}, {nullptr, QStyle::SP_CustomBase}, {"Open", QStyle::SP_DialogOpenButton},
        {"Save", QStyle::SP_DialogSaveButton}, {"Note", QStyle::SP_FileDialogDetailedView}};
    for (const auto& [key, picture] : buttons) {
        if (!key) {
            tbrFrcLM_->addSeparator();
            continue;
        }
        QAction* button = tbrFrcLM_->addAction(style()->standardIcon(picture), QString::fromLatin1(key));
        // ToolbarButton finds the action by this name, and tbrFrcLM_Click receives the same key.
        button->setObjectName(QString::fromLatin1(key));
        const QString k = QString::fromLatin1(key);
        connect(button, &QAction::triggered, this, [this, k] { tbrFrcLM_Click(k); });
    }
    ToolbarButton(QStringLiteral("Save"))->setEnabled(false);
    Twips::setGeometry(tbrFrcLM_, 0, 0, 7680, 390);
}

// Searches the toolbar by object name and gives null for an unknown key. CheckFields and
// SaveToFile use the result for "Save" directly, so that key must stay in the toolbar.
QAction* FrmFrcLM::ToolbarButton(const QString& key) const
{
    for (QAction* action : tbrFrcLM_->actions())
        if (action->objectName() == key)
            return action;
    return nullptr;
}

// Makes a hex box of the standard height at a position in twips. A negative index means the box
// belongs to no numbered group and gets no "Index" property.
HexValueBox* FrmFrcLM::hexBox(QWidget* page, const char* name, int index, int left, int top, int width)
{
    auto* box = new HexValueBox(page, clock_);
    box->setObjectName(QString::fromLatin1(name));
    if (index >= 0)
        box->setProperty("Index", index);
    Twips::setGeometry(box, left, top, width, 285);
    return box;
}

// Builds one page and records its controls in tabs_. A control the tab lacks stays null there: pd
// and mt on the enhanced tab, mask on the first two, data on Deletion. The other methods test
// these pointers instead of the tab number, so a new field needs the same treatment.
void FrmFrcLM::buildTab(int tab)
{
    Tab& t = tabs_[static_cast<std::size_t>(tab)];
    t.page = new QWidget;
    t.page->setObjectName(QStringLiteral("Tab%1").arg(tab));
    sstLM_->addTab(t.page, QString::fromLatin1(kTabCaptions[tab]));
    QWidget* page = t.page;
    // Tops are given from the tab control's top; the page starts under the tab headers.
    const int y = -360;
    const bool enhanced = tab == kEnhanced;

    heading(page, "Trigger", 450 + y);
    if (enhanced)
        columnHeadings(page, 750, 675 + y);
    // Radio buttons exclude each other within one parent, so a group box per page keeps the four
    // direction choices independent.
    auto* direction = new QGroupBox(QStringLiteral("Direction"), page);
    direction->setObjectName(QStringLiteral("FraDirection"));
    direction->setProperty("Index", tab);
    Twips::setGeometry(direction, enhanced ? 6210 : 4200, 675 + y, 1335, 900);
    t.uplink = new QRadioButton(QStringLiteral("Uplink"), direction);
    t.uplink->setObjectName(QStringLiteral("OptUplink"));
    t.uplink->setProperty("Index", tab);
    Twips::setGeometry(t.uplink, 120, 270, 1100, 255);
    t.downlink = new QRadioButton(QStringLiteral("Downlink"), direction);
    t.downlink->setObjectName(QStringLiteral("OptDownlink"));
    t.downlink->setProperty("Index", tab);
    Twips::setGeometry(t.downlink, 120, 570, 1100, 255);
    (kDesignUplink[tab] ? t.uplink : t.downlink)->setChecked(true);

    if (enhanced) {
        label(page, QStringLiteral("Mask . ."), 135, 870 + y, 600);
        hvbMaskTrigger_ = hexBox(page, "HVBMaskTrigger", -1, 750, 870 + y - 30, 5400);
        label(page, QStringLiteral("Data . . ."), 135, 1185 + y, 600);
        hvbDataTrigger_ = hexBox(page, "HVBDataTrigger", -1, 750, 1185 + y - 30, 5400);
        // Connected once both boxes exist, because the handler reads the mask and the data
        // together.
        connect(hvbMaskTrigger_, &HexValueBox::Change, this, &FrmFrcLM::HVBMaskTrigger_Change);
        connect(hvbDataTrigger_, &HexValueBox::Change, this, &FrmFrcLM::HVBDataTrigger_Change);
    } else {
        label(page, QStringLiteral("PD . . . ."), 135, 870 + y, 600);
        t.pd = hexBox(page, "HVBPdTrigger", tab, 750, 870 + y - 30, 540);
        // Two digits make one byte, which lets HVBPdTrigger_Change narrow the MT value to eight
        // bits without loss.
        t.pd->setMaxLength(2);
        label(page, QStringLiteral("MT . . . ."), 135, 1185 + y, 600);
        t.mt = hexBox(page, "HVBmtTrigger", tab, 750, 1185 + y - 30, 540);
        t.mt->setMaxLength(2);
        connect(t.pd, &HexValueBox::Change, this, [this, tab] { HVBPdTrigger_Change(tab); });
        connect(t.mt, &HexValueBox::Change, this, [this, tab] { HVBmtTrigger_Change(tab); });
    }
    label(page, QStringLiteral("Identity"), 135, 1515 + y, 600);
    // Filled by the trigger handlers with the name that fits the bytes entered; the user cannot
    // type here.
    t.message = new QLineEdit(page);
    t.message->setObjectName(QStringLiteral("TxtMessage"));
    t.message->setProperty("Index", tab);
    t.message->setReadOnly(true);
    QPalette palette = t.message->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Light));
    t.message->setPalette(palette);
    Twips::setGeometry(t.message, 750, 1515 + y - 30, enhanced ? 5400 : 3375, 285);

    heading(page, kParameterHeadings[tab], 2055 + y);
    label(page, QStringLiteral("Counter"), 135, 2370 + y, 600);
    // Read-only: the user changes it through the arrows beside it, whose valueChanged writes the
    // number here. BuildForcing reads this text, not the spin box.
    t.counter = new QLineEdit(QStringLiteral("0"), page);
    t.counter->setObjectName(QStringLiteral("TxtCounter"));
    t.counter->setProperty("Index", tab);
    t.counter->setReadOnly(true);
    t.counter->setAlignment(Qt::AlignRight);
    Twips::setGeometry(t.counter, 750, 2370 + y - 30, 495, 285);
    t.updown = new QSpinBox(page);
    t.updown->setObjectName(QStringLiteral("UpdRepeatCounter"));
    t.updown->setProperty("Index", tab);
    t.updown->setRange(0, kCounterMax[tab]);
    t.updown->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    Twips::setGeometry(t.updown, 1260, 2370 + y - 30, 255, 285);
    connect(t.updown, &QSpinBox::valueChanged, this, [this, tab](int value) {
        tabs_[static_cast<std::size_t>(tab)].counter->setText(QString::number(value));
    });

    switch (tab) {
    case 0:
        label(page, QStringLiteral("Channel"), 1800, 2370 + y, 700);
        cboChannel_ = new QComboBox(page);
        cboChannel_->setObjectName(QStringLiteral("CboChannel"));
        cboChannel_->setProperty("Index", 0);
        for (const char* channel : kChannels)
            cboChannel_->addItem(QString::fromLatin1(channel));
        Twips::setGeometry(cboChannel_, 2500, 2370 + y - 30, 1500, 315);
        // activated comes only from a user's choice. ShowForcing and ClearTab set the index in
        // code and so call CheckFields themselves.
        connect(cboChannel_, &QComboBox::activated, this, &FrmFrcLM::CboChannel_Click);
        columnHeadings(page, 750, 2835 + y);
        label(page, QStringLiteral("Data . . ."), 135, 3030 + y, 600);
        t.data = hexBox(page, "HVBData", tab, 750, 3030 + y - 30, 6810);
        break;
    // Both modification tabs have a mask and data without the PD byte. The filler takes the first
    // 255 twips, so the boxes start at 1005 instead of 750 and are 6555 wide instead of 6810; the
    // right edge stays at 7560.
    case 2:
    case 3:
        columnHeadings(page, 750, 2835 + y);
        label(page, QStringLiteral("Mask . . ."), 135, 3030 + y, 600);
        pdFiller(page, 3030 + y - 30);
        t.mask = hexBox(page, "HVBMask", tab, 1005, 3030 + y - 30, 6555);
        label(page, QStringLiteral("Data . . ."), 135, 3375 + y, 600);
        pdFiller(page, 3375 + y - 30);
        t.data = hexBox(page, "HVBData", tab, 1005, 3375 + y - 30, 6555);
        break;
    default:
        break;
    }
    if (t.data)
        connect(t.data, &HexValueBox::Change, this, [this, tab] { HVBData_Change(tab); });
    if (t.mask)
        connect(t.mask, &HexValueBox::Change, this, [this, tab] { HVBMask_Change(tab); });
}

// Tells whether the enhanced tab may be offered. Each link to the capabilities can be absent, and
// then the answer is no.
bool FrmFrcLM::featureFive() const
{
    if (!phone_ || !phone_->AId2G5() || !phone_->AId2G5()->InfosAndSettings())
        return false;
    return phone_->AId2G5()->InfosAndSettings()->Capabilities().SoftwareFeature(kEnhancedFeature);
}

void FrmFrcLM::setIcon(bool active)
{
    // Built at the first call and shared by later dialogs.
    static const ImageList pictures = [] {
        ImageList list;
        ControlPictures::AddTickBoxPictures(list);
        return list;
    }();
    iconKey_ = active ? QStringLiteral("CaseVerte") : QStringLiteral("CaseBlanche");
    setWindowIcon(QIcon(pictures.Picture(iconKey_)));
}

// Takes the slot number counted from 1, as shown in the title, while the service counts from 0:
// index 3 reads slot 2. If the service gives no forcing for the slot, the fields stay as they are.
void FrmFrcLM::setForcingIndex(std::int32_t index)
{
    forcingIndex_ = index;
    setWindowTitle(QStringLiteral("Layer message forcing ") + QString::number(index));
    if (!oForcing_)
        return;
    if (const cLmForcing* forcing = oForcing_->LMforcing().Forcing(index - 1))
        ShowForcing(*forcing);
}

// Sets the arrows and the visible number together. The spin box is silenced and the text written
// explicitly, because setValue emits nothing when the value does not change, and the text still
// has to be right then.
void FrmFrcLM::setCounter(int tab, int value)
{
    Tab& t = tabs_[static_cast<std::size_t>(tab)];
    {
        const QSignalBlocker quiet(t.updown);
        t.updown->setValue(value);
    }
    t.counter->setText(QString::number(value));
}

// 1 is uplink and any other value downlink, matching the 1 or 0 that BuildForcing writes. Checking
// one button releases the other.
void FrmFrcLM::setDirection(int tab, std::int32_t dir)
{
    const Tab& t = tabs_[static_cast<std::size_t>(tab)];
    (dir == 1 ? t.uplink : t.downlink)->setChecked(true);
}

// Loads a forcing, from the slot or a file, into the tab of its type. The other tabs keep their
// contents. Nothing is kept of the record itself, so the caller may drop it afterwards.
void FrmFrcLM::ShowForcing(const cLmForcing& forcing)
{
    const bool active = forcing.State() == 1;
    const std::int32_t type = forcing.ForcingType();
    setIcon(active);
    // An active forcing is tied to its type: with type 2 in force only tab 2 stays open. An
    // inactive one leaves the first three tabs free, so the user can switch type.
    for (int tab = 0; tab < kEnhanced; ++tab)
        sstLM_->setTabEnabled(tab, !active || type == tab);
    // The enhanced tab follows the same rule but needs the phone's feature as well, even for an
    // inactive forcing.
    sstLM_->setTabEnabled(kEnhanced, !(active && type != kEnhanced) && featureFive());
    txtNote_->setText(forcing.Comment());
    // The type indexes tabs_ below, so a type without a tab must stop here; the icon and the
    // comment are already updated by then.
    if (type < 0 || type >= TabCount)
        return;
    sstLM_->setCurrentIndex(type);
    Tab& t = tabs_[static_cast<std::size_t>(type)];
    if (type == kEnhanced) {
        hvbMaskTrigger_->setText(forcing.TriggerMask());
        hvbDataTrigger_->setText(forcing.TriggerData());
    } else {
        t.pd->setText(forcing.Pd());
        t.mt->setText(forcing.mt());
    }
    setDirection(type, forcing.Dir());
    setCounter(type, forcing.Counter());
    // Channel numbers run from 0 to 3. A 4, or a negative number, selects nothing, and fieldsError
    // then asks for a channel before OK is enabled.
    if (type == cLmForcing::Creation)
        cboChannel_->setCurrentIndex(forcing.Channel() >= 0 && forcing.Channel() < cboChannel_->count() ? forcing.Channel() : -1);
    if (t.data)
        t.data->setText(forcing.Data());
    if (t.mask)
        t.mask->setText(forcing.Mask());
    CheckFields();
}

// Empties the hex boxes, message name, counter and channel of one tab. The direction and the
// comment are not touched. The closing check judges the tab on show, which need not be the one
// cleared.
void FrmFrcLM::ClearTab(int tab)
{
    Tab& t = tabs_[static_cast<std::size_t>(tab)];
    if (t.mt)
        t.mt->setText(QString());
    if (t.pd)
        t.pd->setText(QString());
    if (tab == kEnhanced) {
        hvbDataTrigger_->setText(QString());
        hvbMaskTrigger_->setText(QString());
    }
    t.message->clear();
    setCounter(tab, 0);
    if (tab == cLmForcing::Creation)
        cboChannel_->setCurrentIndex(-1);
    if (t.data)
        t.data->setText(QString());
    if (t.mask)
        t.mask->setText(QString());
    CheckFields();
}

void FrmFrcLM::ClearAllTabs()
{
    for (int tab = 0; tab < TabCount; ++tab)
        ClearTab(tab);
}

// Makes a new record from the current tab alone; what stands in the other tabs is ignored. A tab
// must be current, since its index is used unchecked; fieldsError makes sure of that before
// calling. The caller owns the result, so a trial build for checking changes nothing in the slot.
std::unique_ptr<cLmForcing> FrmFrcLM::BuildForcing() const
{
    auto forcing = std::make_unique<cLmForcing>();
    forcing->setComment(txtNote_->text());
    const int tab = sstLM_->currentIndex();
    const Tab& t = tabs_[static_cast<std::size_t>(tab)];
    forcing->setForcingType(tab);
    if (tab != kEnhanced) {
        forcing->setPd(t.pd->Text());
        forcing->setMt(t.mt->Text());
    } else {
        forcing->setTriggerData(hvbDataTrigger_->Text());
        forcing->setTriggerMask(hvbMaskTrigger_->Text());
    }
    forcing->setDir(t.uplink->isChecked() ? 1 : 0);
    forcing->setCounter(static_cast<std::uint8_t>(t.counter->text().toInt()));
    // Only a Creation forcing has a channel; for the other types the record keeps its own default.
    if (tab == cLmForcing::Creation)
        forcing->setChannel(static_cast<std::int16_t>(cboChannel_->currentIndex()));
    if (t.data)
        forcing->setData(t.data->Text());
    if (t.mask)
        forcing->setMask(t.mask->Text());
    return forcing;
}

// Gives the first reason why the current tab makes no valid record, or an empty string when it
// does. The order matters: a tab must exist, then its fields be filled, then the bytes be whole,
// and only then is a record built to check its length.
QString FrmFrcLM::fieldsError() const
{
    const int tab = sstLM_->currentIndex();
    if (tab < 0)
        return QStringLiteral("No tab is shown.");
    const Tab& t = tabs_[static_cast<std::size_t>(tab)];
    // A box the tab does not have counts as filled, so one test serves the four tabs.
    const auto empty = [](const HexValueBox* box) { return box && box->Text().isEmpty(); };
    // The enhanced trigger boxes are members of the dialog and exist whichever tab is shown, hence
    // the explicit test of the tab.
    if (empty(t.pd) || empty(t.mt) || empty(t.data) || empty(t.mask) || (tab == kEnhanced && (empty(hvbDataTrigger_) || empty(hvbMaskTrigger_)))
        || (tab == cLmForcing::Creation && cboChannel_->currentIndex() < 0))
        return QStringLiteral("Fill in every field of the tab.");
    // "0A1" has three digits and is refused. PD and MT are not in this list: a lone digit there is
    // accepted and counts by its own value.
    for (const HexValueBox* box : {t.data, t.mask, tab == kEnhanced ? hvbDataTrigger_ : nullptr, tab == kEnhanced ? hvbMaskTrigger_ : nullptr})
        if (box && !evenDigits(box))
            return QStringLiteral("Give the data and masks as whole bytes (two digits each).");
    return BuildForcing()->LengthError();
}

// Single place where OK and Save are switched, both on the same condition. The reason for a
// refusal becomes the tooltip of OK.
void FrmFrcLM::CheckFields()
{
    // Runs while the tabs are being built too, before the buttons exist.
    if (!cmdOK_)
        return;
    const QString error = fieldsError();
    cmdOK_->setEnabled(error.isEmpty());
    cmdOK_->setToolTip(error);
    ToolbarButton(QStringLiteral("Save"))->setEnabled(error.isEmpty());
}

void FrmFrcLM::CmdOK_Click()
{
    // OK is never enabled for fields the record could not hold; a forcing is built only from such.
    CheckFields();
    if (!cmdOK_->isEnabled())
        return;
    // Slot numbers count from 1 here and from 0 in the service, so index 1 replaces slot 0. The
    // service takes over the new record. With an index outside the range the dialog closes without
    // storing.
    if (oForcing_ && forcingIndex_ >= 1 && forcingIndex_ <= cLmForcings::SlotCount)
        oForcing_->LMforcing().setForcing(forcingIndex_ - 1, BuildForcing());
    accept();
}

void FrmFrcLM::CmdCancel_Click()
{
    // The slot is written only by OK, so there is nothing to restore.
    reject();
}

void FrmFrcLM::CboChannel_Click()
{
    CheckFields();
}

// Runs the action whose object name is the key; an unknown key does nothing.
void FrmFrcLM::tbrFrcLM_Click(const QString& key)
{
    if (key == QLatin1String("Clear"))
        ClearAllTabs();
    else if (key == QLatin1String("Open"))
        OpenFromFile();
    else if (key == QLatin1String("Save"))
        SaveToFile();
    else if (key == QLatin1String("Note")) {
        // A fresh dialog each time, so that an empty comment does not show the last one edited.
        note_ = std::make_unique<FrmFRCLMNote>(this);
        // The note dialog returns its text however it is closed, so the comment is replaced in
        // either case. It reaches the slot or a file only through BuildForcing.
        txtNote_->setText(note_->ShowMe(txtNote_->text(), QString()));
    }
}

void FrmFrcLM::OpenFromFile()
{
    // Created at first use and then shared by Open and Save.
    if (!manage_)
        manage_ = std::make_unique<FrmManageLMForcing>(*settings_, this);
    const QString path = manage_->OpenLoad();
    if (path.isEmpty())
        return;
    // A file refused by the reader shows its reason and leaves the fields as they were.
    cLmForcing forcing;
    // The record is only a carrier: ShowForcing copies it into the controls.
    if (forcing.load(path))
        ShowForcing(forcing);
}

// Checks the fields, asks for a path, prepares the folder, then writes. An empty path means no
// file was chosen and ends it quietly. The dialog stays open whether or not the file was written.
void FrmFrcLM::SaveToFile()
{
    CheckFields();
    if (!ToolbarButton(QStringLiteral("Save"))->isEnabled())
        return;
    if (!manage_)
        manage_ = std::make_unique<FrmManageLMForcing>(*settings_, this);
    const QString path = manage_->OpenSave();
    if (path.isEmpty())
        return;
    // An empty answer means the folder is ready; otherwise the text is the reason shown to the
    // user.
    if (const QString problem = settings_->PrepareUserParamFolder(cOptionsMAnager::LMForcing); !problem.isEmpty()) {
        MsgBox(QStringLiteral("Path/File access error: ") + problem, MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly,
               windowTitle(), this);
        return;
    }
    // Save reports a failure by an exception. It is caught here because an exception must not pass
    // through Qt's event handling.
    try {
        BuildForcing()->Save(path);
    } catch (const std::exception& error) {
        MsgBox(QString::fromUtf8(error.what()), MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, windowTitle(), this);
    }
}

// Looks up the message name from both trigger bytes of a tab, an empty box counting as 0. The
// enhanced tab has no such boxes and is skipped by the null test.
void FrmFrcLM::HVBPdTrigger_Change(int index)
{
    const Tab& t = tabs_[static_cast<std::size_t>(index)];
    if (t.pd && t.mt)
        t.message->setText(MdlLayerMessageSvc::MessageNameByPD(valueOf(t.pd), static_cast<std::uint8_t>(valueOf(t.mt))));
    CheckFields();
}

void FrmFrcLM::HVBmtTrigger_Change(int index)
{
    // The name depends on PD and MT together, so a change of either needs the same lookup.
    HVBPdTrigger_Change(index);
}

// Names the message an enhanced trigger selects, as far as the mask fixes it. Mask FFFF with data
// 0508 looks up PD 05 and MT 08. Mask FF00 leaves MT open, so the lookup uses PD 05 with MT 0.
// With F0FF the PD itself is not fully fixed and "***" is shown.
void FrmFrcLM::HVBMaskTrigger_Change()
{
    if (!hvbMaskTrigger_ || !hvbDataTrigger_)
        return;
    const QString mask = hvbMaskTrigger_->Text();
    const QString data = hvbDataTrigger_->Text();
    const std::int32_t m1 = pairValue(mask, 0);
    const std::int32_t m2 = pairValue(mask, 1);
    QLineEdit* message = tabs_[kEnhanced].message;
    if (m1 == 0xFF)
        message->setText(MdlLayerMessageSvc::MessageNameByPD(pairValue(data, 0),
                                                             static_cast<std::uint8_t>(m2 == 0xFF ? pairValue(data, 1) : 0)));
    else
        message->setText(QStringLiteral("***"));
    CheckFields();
}

void FrmFrcLM::HVBDataTrigger_Change()
{
    HVBMaskTrigger_Change();
}

// The tab number is not needed, since CheckFields reads the current tab.
void FrmFrcLM::HVBData_Change(int)
{
    CheckFields();
}

void FrmFrcLM::HVBMask_Change(int)
{
    CheckFields();
}
