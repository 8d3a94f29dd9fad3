/*
 * Builds a scrolling stack of forcing sections and keeps it in step with the connected phone's
 * forcing service. The capabilities decide which sections show and which boxes can be ticked. A
 * configuration report makes the panel request the parameters of active subtypes and clear the
 * others; a state report then fills one section's inputs from the service. Send goes the other
 * way: the inputs and the service's current state are copied into plain structures, planned, and
 * run as steps. bindPhone sets the shared service pointer, which is null without a phone, so
 * handlers that can run without one test it first.
 */
#include "PnlForcing.h"

#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "FctStdLayout.h"
#include "FrmFrcLM.h"
#include "Twips.h"
#include "UctlCheckBox.h"
#include "UctlFRC.h"
#include "UctlGridCombo.h"
#include "UserParamAccess.h"
#include "WindowFactories.h"
#include "c2G5FRC.h"
#include "c2G5IS.h"
#include "cAId2G5.h"
#include "cLmForcing.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// Works on a copy of the label's current palette, so the other colour roles stay as they are and
// just the text colour changes.
void setLabelColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

constexpr int kGap = 15;           // twips between stacked sections
constexpr int kBarSize = 255;      // twips: scroll-bar thickness and corner
constexpr int kStepDown = 270;     // twips per vertical scroll step
constexpr int kStepAcross = 255;   // twips per horizontal scroll step
// A layer-message slot's row: its check box, its edit button and its forcing type, in twips.
constexpr int kLmEditLeft = 1230;
// Like kLmEditLeft, a leftmost position and not a fixed one: placeLmSlot moves the button and the
// type label further right when the caption needs the room.
constexpr int kLmTypeLeft = 1545;
constexpr int kLmRowGap = 60;

// The height is in twips and covers the section opened out. Power class, for example, has four
// boxes from 285 down at 240 each, so 285 + 4 * 240 = 1245.
struct SectionDesign {
    const char* caption;
    int maxHeight;
};
// Indexed by subtype number, the same number that selects the bit in the phone's bitmaps and the
// entry in frc_, so the order of the rows must not change.
const SectionDesign kSections[c2G5FRC::SubtypeCount] = {
    {"Cell forcing", 615}, {"Cell lock", 255},     {"DL CS", 255},        {"Cell baring", 255},
    {"Path loss", 255},    {"Power class", 1245},  {"Freq. band", 1440},  {"Layer message", 2445},
    {"Voice codec", 255},  {"NCC", 2205},          {"Access Mode", 255},
};

// The index is the band number used for IsBandSupported and for the bits of the power-class and
// frequency-band bitmaps. Display order is separate: kBandRow puts band 4 on row 1, so its box has
// top 285 + 240 * 1 = 525.
const char* const kBandCaptions[] = {"GSM 850", "GSM 900", "DCS 1800", "PCS 1900", "R band"};
// Top to bottom the band boxes read 850, R, 900, 1800, 1900.
const int kBandRow[] = {0, 2, 3, 4, 1};
// Power-class comments: full power, then reduced.
const char* const kFullPower[] = {"(2W)", "(2W)", "(1W)", "(1W)"};
const char* const kReducedPower[] = {"(0.8W)", "(0.8W)", "(0.25W)", "(0.25W)"};

// Gives object names in the form "frc(3)", one per element of a control array.
QString arrayName(const char* name, int i) { return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i); }

// Half-to-even rounding of a scroll maximum.
int stepsOf(double twips, int step) { return static_cast<int>(std::nearbyint(twips / step)); }

// A "not in the list" value gives -1: the default item unmarked, or an empty text.
void markValue(UctlGridCombo* list, std::int32_t value) { list->setCurrentValue(list->GetIndex(value)); }

// Replaces the whole list. Items count from 1 in the order given, so the position of an item and
// its associated value are different numbers: "CS1" is item 1 with value 0.
void fill(UctlGridCombo* list, std::initializer_list<std::pair<const char*, int>> items)
{
    list->CLear();
    for (const auto& [text, value] : items)
        list->addItem(QString::fromUtf8(text), -1, value);
}

// The text is taken even when no item is selected, so typed text still reaches the planning. The
// value is set just for a real item, because index 0 or below means no selection.
ForcingChoices::List listChoice(const UctlGridCombo* list)
{
    ForcingChoices::List out{list->Text(), std::nullopt};
    if (list->ListIndex() > 0)
        out.value = list->AssociatedValue(list->ListIndex()).toInt();
    return out;
}

} // namespace

// Creates every control once, with the sections hidden; SetupForcingPanel later shows those the
// phone supports. The phone is bound last, since its reports write to controls that must exist by
// then.
PnlForcing::PnlForcing(WindowHost& host, QWidget* parent) : QWidget(parent), host_(host)
{
    setObjectName(WindowFactories::ForcingPanel);
    auto* picture2 = new QWidget(this);
    picture2->setObjectName(QStringLiteral("Picture2"));
    Twips::setGeometry(picture2, 75, 315, 840, 330);
    send_ = new QPushButton(QStringLiteral("Send"), picture2);
    send_->setObjectName(QStringLiteral("SNBSendFrc"));
    Twips::setGeometry(send_, 0, 0, 810, 300);
    send_->setEnabled(false);
    connect(send_, &QPushButton::clicked, this, &PnlForcing::SNBSendFrc_Click);

    viewport_ = new QWidget(this);
    viewport_->setObjectName(QStringLiteral("PicBckFrc"));
    viewport_->setBackgroundRole(QPalette::Base);
    viewport_->setAutoFillBackground(true);
    Twips::setGeometry(viewport_, 75, 690, 2985, 3000);
    viewport_->installEventFilter(this);
    content_ = new QWidget(viewport_);
    content_->setObjectName(QStringLiteral("PicForcing"));
    content_->setBackgroundRole(QPalette::Base);
    content_->setAutoFillBackground(true);
    Twips::setGeometry(content_, 0, 0, ContentWidth, 0);
    vbar_ = new QScrollBar(Qt::Vertical, viewport_);
    vbar_->setObjectName(QStringLiteral("FsbFrc"));
    hbar_ = new QScrollBar(Qt::Horizontal, viewport_);
    hbar_->setObjectName(QStringLiteral("FsbHFrc"));
    corner_ = new QWidget(viewport_);
    corner_->setObjectName(QStringLiteral("PicScrollCorner"));
    Twips::setGeometry(corner_, 0, 0, kBarSize, kBarSize);
    for (QWidget* w : {static_cast<QWidget*>(vbar_), static_cast<QWidget*>(hbar_), corner_})
        w->hide();
    // Scrolling moves the content inside the fixed viewport: a bar value of 2 puts its top at -540
    // twips.
    connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) { Twips::setTop(content_, -kStepDown * v); });
    connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) { Twips::setLeft(content_, -kStepAcross * v); });

    for (int i = 0; i < c2G5FRC::SubtypeCount; ++i) {
        auto* section = new UctlFRC(content_);
        section->setObjectName(arrayName("frc", i));
        section->setIndex(i);
        section->setCaption(QString::fromUtf8(kSections[i].caption));
        section->setMaxHeight(kSections[i].maxHeight);
        section->setWidth(ContentWidth);
        section->hide();
        frc_[static_cast<std::size_t>(i)] = section;
    }
    auto combo = [](UctlFRC* section, const char* name, int left, int top, int width) {
        auto* c = new UctlGridCombo(section);
        c->setObjectName(QString::fromUtf8(name));
        Twips::setGeometry(c, left, top, width, UctlGridCombo::ControlHeight);
        return c;
    };
    auto box = [](UctlFRC* section, const QString& name, const QString& caption, int top) {
        auto* b = new UctlCheckBox(section);
        b->setObjectName(name);
        b->setCaption(caption);
        Twips::setGeometry(b, 240, top, 2250, 240);
        return b;
    };
    auto* bcchLabel = new QLabel(QStringLiteral("BCCH"), frc(0));
    bcchLabel->setObjectName(QStringLiteral("Label5"));
    Twips::setGeometry(bcchLabel, 210, 345, 480, 240);
    cbBCCH_ = combo(frc(0), "cbBCCH", 705, 330, 975);
    uCbBand_ = combo(frc(0), "uCbBand", 1695, 330, 975);
    cbDlCs_ = combo(frc(2), "CbDlCs", 1485, 0, 1245);
    cbCellBaring_ = combo(frc(3), "CbCellBaring", 1485, 0, 1245);
    cbCodec_ = combo(frc(8), "CbCodec", 1485, 0, 1245);
    cbCodec_->setLocked(true);
    cbAccessMode_ = combo(frc(10), "cbAccessMode", 1485, 0, 1245);
    connect(cbBCCH_, &UctlGridCombo::KeyPress, this, [this](short& key) { cbBCCH_KeyPress(key); });
    connect(cbBCCH_, &UctlGridCombo::KeyUp, this, [this](short&, short&) { cbBCCH_KeyUp(); });

    for (int i = 0; i < 4; ++i) {
        pwrBand_[i] = box(frc(5), arrayName("uChkPwrBand", i), QString::fromUtf8(kBandCaptions[i]), 285 + 240 * i);
        pwrBand_[i]->setComment(QString::fromUtf8(kFullPower[i]));
    }
    for (int i = 0; i < 5; ++i) {
        band_[i] = box(frc(6), arrayName("uchkBand", i), QString::fromUtf8(kBandCaptions[i]), 285 + 240 * kBandRow[i]);
        // A ticked band box means the band stays in use, so ticked is the neutral state here; the
        // NCC boxes below follow the same rule.
        band_[i]->setChecked(true);
    }
    for (int i = 0; i < 8; ++i) {
        lm_[i] = box(frc(7), arrayName("uChkLm", i), QStringLiteral("Forcing %1").arg(i + 1), 285 + 270 * i);
        lm_[i]->setWidth(960);
        lm_[i]->setEnabled(false);
        // A framed button of its own: as a bare "..." it read as the caption's full stop.
        lmEdit_[i] = new QToolButton(frc(7));
        lmEdit_[i]->setObjectName(arrayName("PicLMFRC", i));
        lmEdit_[i]->setText(QStringLiteral("..."));
        lmEdit_[i]->setAutoRaise(false);
        Twips::setGeometry(lmEdit_[i], kLmEditLeft, 255 + 270 * i, 240, 255);
        // 240 twips is the least width; a style or font that needs more for the dots gets its size
        // hint. placeLmSlot reads the resulting width, so this must come before it.
        lmEdit_[i]->setFixedWidth(std::max(Twips::toPixelsX(240), lmEdit_[i]->sizeHint().width()));
        lmEdit_[i]->hide();
        connect(lmEdit_[i], &QToolButton::clicked, this, [this, i] { PicLMFRC_Click(i); });
        lmType_[i] = new QLabel(frc(7));
        lmType_[i]->setObjectName(arrayName("LblLMType", i));
        Twips::setGeometry(lmType_[i], kLmTypeLeft, 285 + 270 * i, 1100, 240);
        // The check box takes the width its caption needs in the font in use.
        lm_[i]->installEventFilter(this);
        placeLmSlot(i);
        ncc_[i] = box(frc(9), arrayName("uChkNcc", i), QStringLiteral("NCC = %1").arg(i), 285 + 240 * i);
        ncc_[i]->setChecked(true);
    }
    // Connected after the inputs are built: the handlers use the combos and the layer-message
    // controls, which would still be unset during the size changes above.
    for (int i = 0; i < c2G5FRC::SubtypeCount; ++i) {
        connect(frc(i), &UctlFRC::Resize, this, [this, i] { frc_resize(i); });
        connect(frc(i), &UctlFRC::ItemChecked, this, [this, i] { frc_ItemChecked(i); });
    }

    ClsQuelmZeloConnector& connector = host_.Connector();
    connect(&connector, &ClsQuelmZeloConnector::Connected, this, [this] { bindPhone(); });
    connect(&connector, &ClsQuelmZeloConnector::Disconnected, this, [this] {
        // The service resets itself and reports it; a panel that lost its phone clears anyway.
        oForcing2G5_ConfigUpdated(0);
    });
    // Covers a phone that was connected before the panel was created, for which no further
    // Connected signal need come.
    bindPhone();
}

// Points the panel at the current phone's forcing service, or at none. The old connections are
// dropped first; otherwise a second Connected signal for the same service would make each report
// run its handler twice.
void PnlForcing::bindPhone()
{
    if (forcing_)
        disconnect(forcing_, nullptr, this, nullptr);
    const ClsMobile* phone = host_.Connector().ConnectedZelo();
    forcing_ = phone && phone->AId2G5() ? phone->AId2G5()->Forcing() : nullptr;
    if (!forcing_)
        return;
    connect(forcing_, &c2G5FRC::ConfigUpdated, this, &PnlForcing::oForcing2G5_ConfigUpdated);
    connect(forcing_, &c2G5FRC::StateChange, this, [this](std::int32_t s, std::int32_t v) { oForcing2G5_StateChange(s, v); });
}

// Looked up on each call and not stored, so the answer follows the phone connected at that moment.
// Callers must expect null.
c2G5IS* PnlForcing::information() const
{
    const ClsMobile* phone = host_.Connector().ConnectedZelo();
    return phone && phone->AId2G5() ? phone->AId2G5()->InfosAndSettings() : nullptr;
}

// Four slots is the fallback, used for an earlier protocol and also when no phone information is
// available.
int PnlForcing::lmSlotCount() const
{
    const c2G5IS* info = information();
    return info && info->LaterProtocolVersion(QStringLiteral("4.07.00")) ? 8 : 4;
}

// Lays out the sections whose bit is set in the phone's bitmap and refills their lists. With
// bitmap 5, sections 0 and 2 show, and section 2 starts at the height of section 0 plus the gap.
// Without phone information, or with an empty bitmap, all sections stay hidden and the content
// height is 0.
void PnlForcing::SetupForcingPanel()
{
    for (UctlFRC* section : frc_)
        section->hide();
    const c2G5IS* info = information();
    int h = 0;
    if (info) {
        const ClsMobileCapabilities& caps = info->Capabilities();
        // A bitmap with bit 31 set is a bitmap like any other.
        const std::int32_t supported = caps.SupportedSubtype(3);
        if (supported != 0) {
            for (int i = 0; i < c2G5FRC::SubtypeCount; ++i) {
                if (!(supported >> i & 1))
                    continue;
                frc(i)->setTop(h);
                frc(i)->show();
                frc(i)->setChecked(false);
                h += Twips::height(frc(i)) + kGap;
            }
            // isHidden tells whether the section itself was hidden. isVisible would also be false
            // while the panel's window is not on screen yet, and the lists would then stay
            // unfilled.
            auto shown = [this](int i) { return !frc(i)->isHidden(); };
            if (shown(0)) {
                uCbBand_->CLear();
                uCbBand_->addItem(QStringLiteral("DCS"), -1, 0);
                // Takes a position, not an associated value: item 1 is "DCS", whose value is 0.
                uCbBand_->setCurrentValue(1);
                uCbBand_->setListIndex(1);
                uCbBand_->addItem(QStringLiteral("PCS"), -1, 1);
            }
            if (shown(2))
                fill(cbDlCs_, {{"CS1", 0}, {"CS2", 1}, {"CS3", 2}, {"CS4", 3}});
            if (shown(3)) {
                fill(cbCellBaring_, {{"Any cell", 1}, {"Barred", 2}});
                // Leaves the list with no selection, so Choices gives no barring value until the
                // user picks one.
                cbCellBaring_->setListIndex(-1);
            }
            if (shown(5))
                for (int i = 0; i < 4; ++i)
                    pwrBand_[i]->setEnabled(caps.IsBandSupported(i));
            // The band boxes stay ticked where enabled: an unticked box asks to switch the band off.
            if (shown(6))
                for (int i = 0; i < 5; ++i) {
                    band_[i]->setEnabled(caps.IsBandSupported(i));
                    // A band the phone lacks ends up disabled and unticked, so its tick alone does
                    // not tell a band switched off from one that is not there.
                    band_[i]->setChecked(band_[i]->Enabled());
                }
            if (shown(8)) {
                fill(cbCodec_, {{"FR", 0}, {"HR", 1}, {"EFR", 2}, {"AMR FR", 4}, {"AMR HR*", -1}});
                // Item 5 is "AMR HR*". It is both default and selection, and Choices turns it into
                // "no codec", so its value of -1 does not leave the panel.
                cbCodec_->setDefaultIndex(5);
                cbCodec_->setListIndex(5);
            }
            if (shown(10))
                fill(cbAccessMode_, {{"GERAN", 0}, {"UMA/GAN", 1}});
        }
    }
    Twips::setHeight(content_, h);
    PicBckFrc_Resize();
}

// Resets the section's own header state and folds it. The inputs inside keep their contents; those
// are reset by a state report of 0.
void PnlForcing::clearSection(int i)
{
    frc(i)->setChecked(false);
    frc(i)->setActivate(false);
    frc(i)->setExpanded(false);
}

// Bit i stands for subtype i. With bitmap 0x81, the parameters of subtypes 0 and 7 are requested
// and the other sections are cleared. A section whose bit is set is not touched here; it changes
// when its state report arrives.
void PnlForcing::oForcing2G5_ConfigUpdated(std::int32_t ConfigBitmap)
{
    showActiveCount();
    for (int i = 0; i < c2G5FRC::SubtypeCount; ++i) {
        if (ConfigBitmap >> i & 1) {
            if (forcing_)
                forcing_->RequestParam(i);
        } else {
            clearSection(i);
        }
    }
}

// The indicator and the menu entry belong to the host window and are found by object name, so
// renaming them there would silently stop the update. Either may be absent. No service counts as
// no active forcing.
void PnlForcing::showActiveCount()
{
    const std::int32_t n = forcing_ ? forcing_->NbActive() : 0;
    QWidget* main = host_.HostWindow();
    if (!main)
        return;
    const bool on = n > 0;
    if (auto* image = main->findChild<QWidget*>(QStringLiteral("ImgFRC"))) {
        image->setVisible(on);
        image->setToolTip(QString::number(n) + QStringLiteral(" forcing activated"));
    }
    if (auto* item = main->findChild<QAction*>(QStringLiteral("MnuForcingDeactivateAll")))
        item->setEnabled(on);
}

// Puts the forced channel at the top of the list, which serves as a history of recent channels.
// The caller must have checked that forcing_ is set.
void PnlForcing::showCellForcing()
{
    // While the cell forcing is in another state the service offers no channel ("***"):
    // the list and the band choice keep what they show.
    bool isNumber = false;
    std::int32_t v = forcing_->FRCCellForcingBCCH().toInt(&isNumber);
    if (!isNumber)
        return;
    // The service adds 1024 to mark a PCS channel: "1536" is shown as channel 512 with PCS, while
    // "600" is channel 600 with DCS.
    const bool pcs = v > 1024;
    if (pcs)
        v -= 1024;
    // The band list has its two items only after SetupForcingPanel has filled it for a phone with
    // cell forcing; before that there is no position 2 to mark.
    if (uCbBand_->ListCount() >= 2)
        uCbBand_->setCurrentValue(pcs ? 2 : 1);
    // Keeps the list to ten entries: the tenth, the oldest, goes before a new one is added.
    if (cbBCCH_->ListCount() >= 10)
        cbBCCH_->RemoveItem(10);
    // A channel already listed is taken out first, so that it moves to the top and does not appear
    // twice. GetIndex gives a position above 0 when it finds the value.
    if (const std::int32_t at = cbBCCH_->GetIndex(v); at > 0)
        cbBCCH_->RemoveItem(at);
    cbBCCH_->addItem(QString::number(v), 1, v);
    cbBCCH_->setListIndex(1);
    cbBCCH_->setCurrentValue(1);
}

// Bit i set means band i runs at reduced power. A bitmap of 5 ticks boxes 0 and 2 with "(0.8W)"
// and "(0.25W)"; the others show full power. When the forcing is off the bitmap counts as 0, which
// brings all enabled boxes back to full power.
void PnlForcing::showPowerClass(bool on)
{
    const std::uint8_t m = on && forcing_ ? forcing_->FRCPowerClassBitmap() : 0;
    for (int i = 0; i < 4; ++i) {
        UctlCheckBox* b = pwrBand_[i];
        if (!b->Enabled()) {
            b->setComment(QString());
            continue;
        }
        const bool reduced = m >> i & 1;
        b->setActivate(reduced);
        b->setChecked(reduced);
        b->setComment(QString::fromUtf8(reduced ? kReducedPower[i] : kFullPower[i]));
    }
}

// Brings one section in line with a report. Any state other than 0 means active, and the details
// are then read from the service, not from the report; layer messages are the exception, where the
// state carries the slots. A subtype outside the known range changes no section but still
// refreshes the active count.
void PnlForcing::oForcing2G5_StateChange(int SubType, int State)
{
    if (SubType >= 0 && SubType < c2G5FRC::SubtypeCount) {
        UctlFRC* section = frc(SubType);
        const bool on = State != 0;
        section->setActivate(on);
        section->setChecked(on);
        if (on && forcing_) {
            switch (SubType) {
            case c2G5FRC::CellForcing: showCellForcing(); break;
            case c2G5FRC::CodingScheme: markValue(cbDlCs_, forcing_->FRCCodingScheme()); break;
            case c2G5FRC::CellBarring: markValue(cbCellBaring_, forcing_->FRCCampingMode()); break;
            case c2G5FRC::PowerClass: showPowerClass(true); break;
            case c2G5FRC::FrequencyBand: {
                const std::uint8_t m = forcing_->FRCFrequencyBandBitmap();
                for (int i = 0; i < 4; ++i)
                    if (band_[i]->Enabled()) {
                        // The bitmap names the bands switched off, the reverse of the tick: a
                        // bitmap of 2 unticks box 1 and marks it "(inactive)".
                        const bool off = m >> i & 1;
                        band_[i]->setActivate(!off);
                        band_[i]->setChecked(!off);
                        band_[i]->setComment(off ? QStringLiteral("(inactive)") : QString());
                    }
                break;
            }
            // The state is itself a bitmap of slots: state 5 ticks slots 0 and 2, captioned
            // "Forcing 1" and "Forcing 3".
            case c2G5FRC::LayerMessage:
                for (int i = 0; i < 8; ++i) {
                    const bool active = State >> i & 1;
                    lm_[i]->setActivate(active);
                    lm_[i]->setChecked(active);
                    // Undoes the bold blue that PicLMFRC_Click sets, now that the phone has
                    // reported. The colour comes from the parent because the label's own palette
                    // still holds the blue.
                    QFont font = lmType_[i]->font();
                    font.setBold(false);
                    lmType_[i]->setFont(font);
                    setLabelColour(lmType_[i], lmType_[i]->parentWidget()->palette().color(QPalette::ButtonText));
                    const cLmForcing* slot = forcing_->LMforcing().Forcing(i);
                    lmType_[i]->setText(active && slot ? slot->sForcingType() : QString());
                }
                break;
            case c2G5FRC::VoiceCodec: markValue(cbCodec_, forcing_->FRCCodec()); break;
            case c2G5FRC::Ncc: {
                const std::int32_t m = forcing_->FRCNCCBitmap();
                for (int i = 0; i < 8; ++i) {
                    // As with the bands, a set bit means forbidden and so an unticked box.
                    const bool forbidden = m >> i & 1;
                    ncc_[i]->setActivate(!forbidden);
                    ncc_[i]->setChecked(!forbidden);
                    ncc_[i]->setComment(forbidden ? QStringLiteral("(forbidden)") : QString());
                }
                break;
            }
            case c2G5FRC::AccessMode: markValue(cbAccessMode_, forcing_->FRCAccessMode()); break;
            default: break;
            }
        } else if (!on) {
            switch (SubType) {
            case c2G5FRC::CellForcing: cbBCCH_->setListIndex(-1); break;
            case c2G5FRC::CodingScheme: cbDlCs_->setListIndex(-1); break;
            case c2G5FRC::CellBarring: cbCellBaring_->setListIndex(-1); break;
            // No selection, and not the default item; Choices treats both as no codec forcing.
            case c2G5FRC::VoiceCodec: cbCodec_->setListIndex(-1); break;
            case c2G5FRC::AccessMode: cbAccessMode_->setListIndex(-1); break;
            case c2G5FRC::PowerClass: showPowerClass(false); break;
            case c2G5FRC::FrequencyBand:
                for (int i = 0; i < 4; ++i)
                    if (band_[i]->Enabled()) {
                        band_[i]->setActivate(false);
                        // Back to the neutral state: ticked but not marked active. Unticking here
                        // would make the next Send ask for the band to be switched off.
                        band_[i]->setChecked(true);
                        band_[i]->setComment(QString());
                    }
                break;
            case c2G5FRC::LayerMessage:
                for (int i = 0; i < 8; ++i) {
                    lmType_[i]->setText(QString());
                    lm_[i]->setActivate(false);
                    lm_[i]->setChecked(false);
                }
                break;
            case c2G5FRC::Ncc:
                // All eight return to allowed, which is ticked, with the "(forbidden)" remarks
                // removed.
                for (UctlCheckBox* b : ncc_) {
                    b->setActivate(false);
                    b->setChecked(true);
                    b->setComment(QString());
                }
                break;
            default: break;
            }
        }
    }
    showActiveCount();
}

// Follows a section opening or folding: those below it move, those above keep their place. The
// content height changes with them, so the scroll bars have to be worked out again afterwards.
void PnlForcing::frc_resize(int index)
{
    // The band choice shares section 0 with the channel, and whether it shows depends on the
    // channel text, so that is decided again here.
    if (index == 0)
        cbBCCH_KeyUp();
    int h = frc(index)->Top() + Twips::height(frc(index)) + kGap;
    for (int i = index + 1; i < c2G5FRC::SubtypeCount; ++i) {
        frc(i)->setTop(h);
        h += Twips::height(frc(i)) + kGap;
    }
    Twips::setHeight(content_, h);
    PicBckFrc_Resize();
}

// Puts the cursor in the section's main input, if it has one. For layer messages it opens up just
// the slots the phone's protocol has: with four slots, "Forcing 5" to "Forcing 8" are disabled and
// lose their edit button.
void PnlForcing::frc_ItemChecked(int index)
{
    UctlGridCombo* input = nullptr;
    switch (index) {
    case 0: input = cbBCCH_; break;
    case 2: input = cbDlCs_; break;
    case 3: input = cbCellBaring_; break;
    case 8: input = cbCodec_; break;
    case 10: input = cbAccessMode_; break;
    case 7: {
        const int n = lmSlotCount();
        for (int i = 0; i < 8; ++i) {
            lm_[i]->setEnabled(i < n);
            lmEdit_[i]->setVisible(i < n);
        }
        break;
    }
    default: break;
    }
    // A folded or hidden section must not take the keyboard focus to a field the user cannot see.
    if (input && input->isVisible() && input->isEnabled())
        input->SetFocus();
}

// The key is passed by reference, so the filtered value written back is what the combo goes on
// with.
void PnlForcing::cbBCCH_KeyPress(short& KeyAscii)
{
    KeyAscii = FctStd::FilterHexKey(KeyAscii, 0);
}

// Shows the band choice only where the channel number needs it: 512 to 810 are used by both DCS
// 1800 and PCS 1900. It stays hidden when the phone lacks band 3, PCS 1900, as there is then
// nothing to choose.
void PnlForcing::cbBCCH_KeyUp()
{
    const QString text = cbBCCH_->Text();
    int digits = 0;
    // Reads the leading digits and stops at the first other character: "600x" gives 600 and an
    // empty text gives 0. Nine digits at most keep the number within an int.
    while (digits < text.size() && digits < 9 && text[digits].isDigit())
        ++digits;
    const int v = text.left(digits).toInt();
    const c2G5IS* info = information();
    if (v >= 512 && v <= 810 && info && info->Capabilities().IsBandSupported(3)) {
        uCbBand_->show();
        uCbBand_->setDefaultIndex(1);
    } else {
        uCbBand_->hide();
    }
}

// Only observes: the event is passed on, so the watched widgets still handle their own resizing.
bool PnlForcing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport_ && event->type() == QEvent::Resize)
        PicBckFrc_Resize();
    if (event->type() == QEvent::Resize)
        for (int i = 0; i < 8; ++i)
            if (watched == lm_[i])
                placeLmSlot(i);
    return QWidget::eventFilter(watched, event);
}

// Keeps button and type label clear of a wide caption. A box at 240 that is 960 wide ends at 1200;
// with the gap the button goes to 1260 rather than 1230, and behind a 240 wide button the label
// goes to 1560.
void PnlForcing::placeLmSlot(int i)
{
    const int edit = std::max(kLmEditLeft, Twips::left(lm_[i]) + Twips::width(lm_[i]) + kLmRowGap);
    Twips::setLeft(lmEdit_[i], edit);
    Twips::setLeft(lmType_[i], std::max(kLmTypeLeft, edit + Twips::width(lmEdit_[i]) + kLmRowGap));
}

// The editor counts slots from 1, the panel and the service from 0. The inner block destroys the
// editor before the slot is read back.
void PnlForcing::PicLMFRC_Click(int Index)
{
    {
        FrmFrcLM editor(host_.Connector(), std::make_unique<StoredUserParamAccess>(host_.HostWindow()), host_.HostWindow(),
                        host_.Clock());
        editor.setForcingIndex(Index + 1);
        editor.exec();
    }
    // Read after the dialog closes, since its event loop can deliver a connection change that
    // gives forcing_ another value.
    const cLmForcing* slot = forcing_ ? forcing_->LMforcing().Forcing(Index) : nullptr;
    QLabel* label = lmType_[static_cast<std::size_t>(Index)];
    label->setText(slot && slot->Valide() ? slot->sForcingType() : QString());
    // Blue and bold: edited, not yet confirmed by the phone (its next report clears it).
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    setLabelColour(label, QColor(0, 0, 255));
}

// The viewport takes all the room right of and below its fixed corner, and not less than 0 in a
// very small panel. Its own resize event then updates the scroll bars through eventFilter.
void PnlForcing::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int left = 75;
    const int top = 690;
    Twips::setGeometry(viewport_, left, top, std::max(0, Twips::toTwipsX(width()) - left),
                       std::max(0, Twips::toTwipsY(height()) - top));
}

// Decides which bars are needed, knowing that one bar takes room and may call for the other. With
// a viewport of 2985 by 3000 and content of 2900 by 4000, the vertical bar leaves 2730 across, so
// the horizontal one is needed too and 2745 remain in height. The vertical maximum is then 1255 /
// 270, rounded to 5.
void PnlForcing::PicBckFrc_Resize()
{
    int w = Twips::toTwipsX(viewport_->width());
    int h = Twips::toTwipsY(viewport_->height());
    const int contentW = Twips::width(content_);
    const int contentH = Twips::height(content_);
    Twips::setGeometry(corner_, w - kBarSize, h - kBarSize, kBarSize, kBarSize);
    corner_->hide();
    bool vertical = false;
    bool horizontal = false;
    if (contentW <= w && contentH <= h) {
    } else if (contentH > h) {
        vertical = true;
        w -= kBarSize;
        if (contentW > w) {
            h -= kBarSize;
            horizontal = true;
        }
    } else {
        horizontal = true;
        h -= kBarSize;
        if (contentH > h) {
            vertical = true;
            w -= kBarSize;
        }
    }
    vbar_->setVisible(vertical);
    hbar_->setVisible(horizontal);
    corner_->setVisible(vertical && horizontal);
    Twips::setGeometry(vbar_, w, 0, kBarSize, std::max(h, 1));
    Twips::setGeometry(hbar_, 0, h, std::max(w, 1), kBarSize);
    if (vertical) {
        // Lowering the maximum below the current value makes Qt lower the value as well, and the
        // valueChanged handler then moves the content back into range.
        vbar_->setMaximum(std::max(0, stepsOf(contentH - h, kStepDown)));
    } else {
        vbar_->setValue(0);
        // Set directly as well, because setValue(0) gives no signal when the value is already 0.
        Twips::setTop(content_, 0);
    }
    if (horizontal) {
        hbar_->setMaximum(std::max(0, stepsOf(contentW - w, kStepAcross)));
    } else {
        hbar_->setValue(0);
        Twips::setLeft(content_, 0);
    }
}

// Copies the controls as they stand and judges nothing; whether a section is ticked or its input
// usable is left to the planning.
ForcingChoices PnlForcing::Choices() const
{
    ForcingChoices c;
    for (int i = 0; i < c2G5FRC::SubtypeCount; ++i)
        c.checked[static_cast<std::size_t>(i)] = frc(i)->Checked();
    c.bcch = cbBCCH_->Text();
    if (uCbBand_->ListIndex() > 0)
        c.band = uCbBand_->AssociatedValue(uCbBand_->ListIndex()).toInt();
    c.codingScheme = listChoice(cbDlCs_);
    c.cellBarring = listChoice(cbCellBaring_);
    c.accessMode = listChoice(cbAccessMode_);
    // No selected item counts as the default: no codec forcing.
    const std::int32_t codec = cbCodec_->ListIndex();
    if (codec > 0 && codec != cbCodec_->DefaultIndex())
        c.codec = cbCodec_->AssociatedValue(codec).toInt();
    for (std::size_t i = 0; i < 4; ++i) {
        c.powerClass[i] = pwrBand_[i]->Checked();
        c.bands[i] = band_[i]->Checked();
    }
    for (std::size_t i = 0; i < 8; ++i) {
        c.lmSlots[i] = lm_[i]->Checked();
        c.ncc[i] = ncc_[i]->Checked();
    }
    return c;
}

// Takes a snapshot of the phone's state, plans from it together with the choices, and runs the
// plan. Planning is complete before the first step runs, so reports that arrive while a question
// box is open do not alter the remaining steps.
void PnlForcing::SNBSendFrc_Click()
{
    if (!forcing_)
        return;
    ForcingPhoneView phone;
    for (int i = 0; i < c2G5FRC::SubtypeCount; ++i)
        phone.state[static_cast<std::size_t>(i)] = forcing_->State(i);
    phone.frequencyBandBitmap = forcing_->FRCFrequencyBandBitmap();
    for (int j = 0; j < 8; ++j) {
        const cLmForcing* slot = forcing_->LMforcing().Forcing(j);
        // A slot the service does not have is passed on as not valid, with length 0.
        phone.lmValid[static_cast<std::size_t>(j)] = slot && slot->Valide();
        phone.lmLength[static_cast<std::size_t>(j)] = slot ? slot->CommandLength() : 0;
    }
    // Without phone information the support flags keep their initial false, so the planning sees
    // no band and no access mode as supported.
    if (const c2G5IS* info = information()) {
        const ClsMobileCapabilities& caps = info->Capabilities();
        for (int b = 0; b < 5; ++b)
            phone.bandSupported[static_cast<std::size_t>(b)] = caps.IsBandSupported(b);
        phone.accessModeSupported = caps.IsSubtypeSupported(3, 10);
    }
    RunForcingPlan(PlanForcings(Choices(), phone), *forcing_, this);
}
