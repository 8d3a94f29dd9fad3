/*
 * Edits one text box per band and turns the texts into channel ranges in working_, a private copy
 * that reaches the panel only when OK is accepted. Each edit runs TxtBand_Change, which judges the
 * text in a scratch parser and refreshes the buttons, while CheckBand parses a box into working_
 * and so must precede saving or applying. tag_ keeps the text last filled in per band to tell
 * edits apart. The buttons' enabled state serves as data too: a check button marks a filled box,
 * the Save button marks unsaved changes.
 */
#include "FrmScanning.h"

#include "ClsMobile.h"
#include "ClsMobileCapabilities.h"
#include "ClsQuelmZeloConnector.h"
#include "DialogService.h"
#include "FctStdFiles.h"
#include "TextFit.h"
#include "Twips.h"
#include "Uctl2G5SCN.h"
#include "UctlGridCombo.h"
#include "UserParamAccess.h"
#include "c2G5IS.h"
#include "cAId2G5.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace {

const QString kTitle = QStringLiteral("Scanning parameters");
// The position in this array is the band number used throughout: by the parser, the capability
// query, the control arrays and the "Index" properties. Reordering the names would mislabel the
// bands; the order on screen is set by kRowOf alone.
const char* const kBandNames[FrmScanning::BandCount] = {"GSM 850", "GSM 900", "DCS 1800", "PCS 1900", "R band"};
// Rows top to bottom: GSM 850, R band, GSM 900, DCS 1800, PCS 1900.
constexpr int kRowOf[FrmScanning::BandCount] = {0, 2, 3, 4, 1};
// The bands a set file holds: the R band's channels go to the scanning panel's set with OK,
// never into a file.
constexpr int kFileBands = 4;
// The one band number at or above kFileBands, so loops that stop at kFileBands leave the R band
// out.
constexpr int kBandR = 4;

// A box whose text does not parse for its band shows it on a light red ground.
const QColor kInvalidGround(255, 220, 220);

QString channelError(std::int32_t code)
{
    switch (code) {
    case ClsChannelSets::NotAnArfcn: return QStringLiteral("It is not a valid ARFCN.");
    case ClsChannelSets::OtherBand: return QStringLiteral("This ARFCN does not correspond to the band.");
    case ClsChannelSets::UnexpectedChar: return QStringLiteral("Unexpected char in the scanning command string.");
    case ClsChannelSets::EndBelowStart: return QStringLiteral("The channel must be grater than the start channel.");
    default: return QStringLiteral("Error %1").arg(code);
    }
}

// The band and the value an error is about: "DCS 1800: 550 in "600-550"", or the box's whole
// text where the failing number is the text or no number is at fault.
QString errorPlace(int band, const QString& text, const ClsChannelSets& parsed, std::int32_t code)
{
    const QString where = QString::fromLatin1(kBandNames[band]) + QStringLiteral(": ");
    const QString quoted = QLatin1Char('"') + text + QLatin1Char('"');
    // Without a start position there is no number to cut out, so the whole text is quoted.
    if (code == ClsChannelSets::UnexpectedChar || parsed.StartDefaultIndex() <= 0)
        return where + quoted;
    // The start is counted from 1 and the end lies one past the last digit: in "600-550" the
    // number 550 has start 5 and end 8, which gives mid(4, 3).
    const QString number = text.mid(parsed.StartDefaultIndex() - 1, parsed.EndDefaultIndex() - parsed.StartDefaultIndex());
    return number == text ? where + quoted : where + number + QStringLiteral(" in ") + quoted;
}

} // namespace

// The panel and the settings are held by reference and must outlive the window. The phone is taken
// once, here, so the usable bands are those of the phone connected when the window is built.
FrmScanning::FrmScanning(Uctl2G5SCN& panel, ClsQuelmZeloConnector& connector, UserParamAccess& settings, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                         | Qt::CustomizeWindowHint),
      panel_(panel), settings_(settings), phone_(connector.ConnectedZelo())
{
    setObjectName(QStringLiteral("FrmScanning"));
    setWindowTitle(kTitle);
    setModal(false);

    // 1. The toolbar: "Clear", a separator, "Save".
    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("cTbr"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tbrClear_ = toolbar->addAction(style()->standardIcon(QStyle::SP_DialogResetButton), QStringLiteral("Clear"));
    tbrClear_->setObjectName(QStringLiteral("Clear"));
    toolbar->addSeparator();
    tbrSave_ = toolbar->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Save"));
    tbrSave_->setObjectName(QStringLiteral("Save"));
    Twips::setGeometry(toolbar, 0, 0, 4800, 390);
    connect(tbrClear_, &QAction::triggered, this, &FrmScanning::Clear_Click);
    connect(tbrSave_, &QAction::triggered, this, &FrmScanning::SaveFreqSet);

    auto* lblSet = new QLabel(QStringLiteral("Set of frequencies name"), this);
    lblSet->setObjectName(QStringLiteral("LblSet"));
    Twips::setGeometry(lblSet, 120, 510, 2100, 255);
    cboName_ = new QComboBox(this);
    cboName_->setObjectName(QStringLiteral("CboUEPFileName"));
    cboName_->setEditable(true);
    cboName_->setInsertPolicy(QComboBox::NoInsert);
    Twips::setGeometry(cboName_, 2280, 480, 2400, 315);
    connect(cboName_, &QComboBox::activated, this, &FrmScanning::CboUEPFileName_Click);
    connect(cboName_, &QComboBox::editTextChanged, this, &FrmScanning::CboUEPFileName_Change);

    // 3. The band rows: usable only for the bands the phone supports.
    const auto* validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9;-]*")), this);
    for (int band = 0; band < BandCount; ++band) {
        const auto at = static_cast<std::size_t>(band);
        // Positions are in twips, 420 per row: the R band, index 4, sits in row 1 at 1380, and GSM
        // 900, index 1, in row 2 at 1800.
        const int top = 960 + kRowOf[band] * 420;
        const bool on = supported(band);
        auto* label = new QLabel(QString::fromLatin1(kBandNames[band]), this);
        label->setObjectName(QStringLiteral("LblBand"));
        label->setProperty("Index", band);
        label->setEnabled(on);
        Twips::setGeometry(label, 120, top + 30, 1000, 255);
        auto* text = new QLineEdit(this);
        text->setObjectName(QStringLiteral("TxtBand"));
        text->setProperty("Index", band);
        // The validator only limits which characters can be typed; whether they form a list of
        // channels of the band is decided by FormatChannelList.
        text->setValidator(validator);
        text->setEnabled(on);
        QPalette palette = text->palette();
        // A band that cannot be used gets the button colour as its ground, so the box looks
        // inactive. The finished palette is also kept in ground_, from which ShowBandState starts.
        palette.setColor(QPalette::Base, on ? palette.color(QPalette::Base) : palette.color(QPalette::Button));
        text->setPalette(palette);
        Twips::setGeometry(text, 1200, top, 3000, 315);
        // The handler reads check_, txt_ and ground_ at this band, so the box must not be given a
        // text before those entries are filled at the end of the loop body.
        connect(text, &QLineEdit::textChanged, this, [this, band] { TxtBand_Change(band); });
        auto* check = new QToolButton(this);
        check->setObjectName(QStringLiteral("SNBcheck"));
        check->setProperty("Index", band);
        check->setAutoRaise(true);
        check->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
        check->setToolTip(QStringLiteral("Check the frequency set string validity"));
        // The box starts empty, and UpdateButtons reads a disabled check button as an empty box.
        check->setEnabled(false);
        check->setVisible(on);
        Twips::setGeometry(check, 4290, top, 390, 315);
        connect(check, &QToolButton::clicked, this, [this, band] { SNBcheck_Click(band); });
        lbl_[at] = label;
        txt_[at] = text;
        check_[at] = check;
        ground_[at] = palette;
    }
    auto* hint = new QLabel(
        QStringLiteral("Enter RF channel and/or set of RF channel separated by semicolon (12;3;25-45;56)"), this);
    hint->setObjectName(QStringLiteral("Label7"));
    hint->setWordWrap(true);
    Twips::setGeometry(hint, 120, 3090, 4560, 450);
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("UctlLine1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    Twips::setGeometry(line, 120, 3600, 4560, 30);

    cmdCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel_->setObjectName(QStringLiteral("CmdCancel"));
    cmdCancel_->setAutoDefault(false);
    Twips::setGeometry(cmdCancel_, 1200, 3720, 1095, 375);
    cmdSave_ = new QPushButton(QStringLiteral("Save"), this);
    cmdSave_->setObjectName(QStringLiteral("CmdSave"));
    cmdSave_->setAutoDefault(false);
    Twips::setGeometry(cmdSave_, 2400, 3720, 1095, 375);
    cmdOK_ = new QPushButton(QStringLiteral("OK"), this);
    cmdOK_->setObjectName(QStringLiteral("CmdOK"));
    cmdOK_->setDefault(true);
    Twips::setGeometry(cmdOK_, 3600, 3720, 1095, 375);
    connect(cmdCancel_, &QPushButton::clicked, this, &FrmScanning::CmdCancel_Click);
    connect(cmdSave_, &QPushButton::clicked, this, &FrmScanning::SaveFreqSet);
    connect(cmdOK_, &QPushButton::clicked, this, &FrmScanning::CmdOK_Click);
    setFixedSize(Twips::toPixelsX(4800), Twips::toPixelsY(4230));

    // 4. The names of the saved sets.
    QString folder;
    if (settings_.BuildUserParamPath(cOptionsMAnager::FreqSet, folder) == 0) {
        if (const auto files = FctStd::ListFiles(folder, QStringLiteral(".xml"))) {
            // The first item added to an empty combo box becomes current and changes the edit
            // text; blocking the signals keeps CboUEPFileName_Change from running for a name
            // nobody chose.
            const QSignalBlocker quiet(cboName_);
            for (const FctStd::ListedFile& file : *files) {
                cboName_->addItem(file.Name);
                listedFiles_.insert(file.Name, file.Path);
            }
            // Undoes that automatic choice, so the window opens without a set name.
            cboName_->setCurrentIndex(-1);
            cboName_->setEditText(QString());
        }
    }
    cmdOK_->setEnabled(false);
    setSaveEnabled(false);
    UpdateButtons();
}

FrmScanning::~FrmScanning() = default;

bool FrmScanning::supported(int band) const
{
    // With no phone, or once the phone object is gone, no band counts as supported.
    return phone_ && phone_->AId2G5()->InfosAndSettings()->Capabilities().IsBandSupported(band);
}

void FrmScanning::setSaveEnabled(bool on)
{
    // The button and the toolbar action must change together: CmdOK_Click reads the button's state
    // as the sign of unsaved changes, for either way of saving.
    cmdSave_->setEnabled(on);
    tbrSave_->setEnabled(on);
}

QString FrmScanning::pathOf(const QString& folder, const QString& name) const
{
    // A listed name gives the path found in the folder listing; a new name such as "abc" becomes
    // abc.xml in the folder.
    return listedFiles_.value(name, QDir(folder).filePath(name + QStringLiteral(".xml")));
}

void FrmScanning::ShowMe(const QString& UEPFileName)
{
    if (!UEPFileName.isEmpty()) {
        // The match is exact and case sensitive; a name that is not listed opens the window
        // without loading a set.
        const int index = cboName_->findText(UEPFileName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) {
            cboName_->setCurrentIndex(index);
            // Called directly because setCurrentIndex does not emit activated, which follows a
            // user's choice only. It must come second: the change of index alters the edit text,
            // whose handler clears the tags that loading then fills.
            CboUEPFileName_Click(index);
        }
    } else {
        // The set in the panel's grid, read back through its text form.
        for (int band = 0; band < kFileBands; ++band)
            working_.FreqSet(band).FormatChannelList(band, panel_.ScanFreqParam().FreqSet(band).ToAscii());
        ShowFreqSet();
    }
    show();
    // Not one of the program's registered windows: it fits its texts to the font in use here.
    TextFit::Fit(this);
}

void FrmScanning::ShowFreqSet()
{
    for (int band = 0; band < kFileBands; ++band) {
        if (!supported(band))
            continue;
        const auto at = static_cast<std::size_t>(band);
        // The tag is set before the box because setText runs TxtBand_Change at once, and
        // UpdateButtons then compares the two; in the other order the loaded text would count as
        // an edit.
        tag_[at] = working_.FreqSet(band).ToAscii();
        txt_[at]->setText(tag_[at]);
    }
    // Settles the buttons after the handlers that ran during the loop, while some boxes still held
    // the former set. OK is offered even for a set without channels.
    cmdOK_->setEnabled(true);
    setSaveEnabled(false);
}

void FrmScanning::CboUEPFileName_Click(int index)
{
    if (index < 0)
        return;
    QString folder;
    if (settings_.BuildUserParamPath(cOptionsMAnager::FreqSet, folder) != 0)
        return;
    // A file that cannot be read says so and leaves the boxes as they were.
    if (working_.load(pathOf(folder, cboName_->itemText(index))) == 0)
        ShowFreqSet();
}

void FrmScanning::CboUEPFileName_Change()
{
    // A new name makes the set worth saving as soon as there is something to accept, so Save
    // follows OK here.
    setSaveEnabled(cmdOK_->isEnabled());
    // With the tags empty, a filled box of these bands differs from its tag, and later calls of
    // UpdateButtons keep Save on. When a listed set is picked, ShowFreqSet fills the tags again
    // afterwards.
    for (int band = 0; band < kFileBands; ++band)
        tag_[static_cast<std::size_t>(band)].clear();
}

void FrmScanning::TxtBand_Change(int band)
{
    // Must come before UpdateButtons, which takes the check button's enabled state as the mark of
    // a filled box.
    check_[static_cast<std::size_t>(band)]->setEnabled(!TxtBand(band)->text().isEmpty());
    ShowBandState(band);
    UpdateButtons();
}

void FrmScanning::ShowBandState(int band)
{
    const auto at = static_cast<std::size_t>(band);
    const QString text = TxtBand(band)->text();
    // Parses into a local object, so half-typed text does not disturb the ranges in working_. An
    // empty box counts as valid without being parsed.
    ClsChannelSets parsed;
    const bool valid = text.isEmpty() || parsed.FormatChannelList(band, text) == ClsChannelSets::Success;
    // Starts from the stored palette rather than the current one, so the red ground disappears
    // once the text is valid again.
    QPalette palette = ground_[at];
    if (!valid)
        palette.setColor(QPalette::Base, kInvalidGround);
    txt_[at]->setPalette(palette);
    check_[at]->setIcon(style()->standardIcon(valid ? QStyle::SP_DialogApplyButton : QStyle::SP_MessageBoxWarning));
}

void FrmScanning::UpdateButtons()
{
    bool filled = false;
    bool changed = false;
    for (int band = 0; band < BandCount; ++band) {
        const auto at = static_cast<std::size_t>(band);
        if (!supported(band) || !check_[at]->isEnabled())
            continue;
        filled = true;
        // A box loaded with "12" and left alone enables OK but not Save; typing it on to "12;3"
        // enables both.
        changed = changed || txt_[at]->text() != tag_[at];
    }
    cmdOK_->setEnabled(filled);
    setSaveEnabled(filled && changed);
}

std::int32_t FrmScanning::CheckBand(int band)
{
    // The reference goes straight into working_, so a check is also the step that takes the box's
    // text into the set. The parser's positions are read from the same object after a failure.
    ClsChannelSets& ranges = working_.FreqSet(band);
    QLineEdit* text = TxtBand(band);
    const std::int32_t code = ranges.FormatChannelList(band, text->text());
    if (code == ClsChannelSets::Success)
        return code;
    MsgBox(channelError(code) + QStringLiteral("\r\n") + errorPlace(band, text->text(), ranges, code),
           MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, kTitle, this);
    text->setFocus();
    // The failing number; before any number was begun, the whole text.
    if (ranges.StartDefaultIndex() > 0)
        text->setSelection(ranges.StartDefaultIndex() - 1, ranges.EndDefaultIndex() - ranges.StartDefaultIndex());
    else
        text->selectAll();
    return code;
}

void FrmScanning::SNBcheck_Click(int band)
{
    // CheckBand has already reported a failure, so only success needs a message here.
    if (CheckBand(band) == ClsChannelSets::Success)
        MsgBox(QStringLiteral("The syntax is right."), MsgBoxStyle::Information | MsgBoxStyle::OkOnly, {}, this);
}

void FrmScanning::SaveFreqSet()
{
    // Blanks around the name are dropped, as CmdOK_Click does when it hands the name to the panel.
    const QString name = cboName_->currentText().trimmed();
    if (name.isEmpty()) {
        MsgBox(QStringLiteral("A configuration name must be entered before saving."), MsgBoxStyle::OkOnly, {}, this);
        cboName_->setFocus();
        return;
    }
    if (!FctStd::IsSafeFileName(name)) {
        MsgBox(QStringLiteral("A set name cannot hold \"\\\", \"/\", \":\", \"..\" or control characters."),
               MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, kTitle, this);
        cboName_->setFocus();
        return;
    }
    // A band the phone lacks has no box to read: it keeps the ranges it was loaded with.
    for (int band = 0; band < kFileBands; ++band)
        if (supported(band) && CheckBand(band) != ClsChannelSets::Success)
            return;
    // From here on working_ holds the checked texts of the supported bands, which is what gets
    // written.
    QString folder;
    if (settings_.BuildUserParamPath(cOptionsMAnager::FreqSet, folder) != 0) {
        settings_.SignalUserPathErreur();
        return;
    }
    const QString path = pathOf(folder, name);
    QString error = settings_.PrepareUserParamFolder(cOptionsMAnager::FreqSet);
    // The order matters: the file is written only if the folder could be prepared and the path
    // lies directly in it. A failed folder comparison leaves the error empty, and the message then
    // names the path alone.
    if (!error.isEmpty() || QFileInfo(path).absoluteDir().absolutePath() != QDir(folder).absolutePath()
        || !working_.Save(path, &error)) {
        MsgBox(QStringLiteral("The set could not be written to ") + path + (error.isEmpty() ? QString() : QStringLiteral(" : ") + error),
               MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, kTitle, this);
        return;
    }
    // Besides greying the buttons, this tells CmdOK_Click that the set exists as a file.
    setSaveEnabled(false);
    if (supported(kBandR) && !TxtBand(kBandR)->text().isEmpty())
        MsgBox(QStringLiteral("The set \"") + name + QStringLiteral("\" is saved without its R band channels: a set file keeps none."),
               MsgBoxStyle::Information | MsgBoxStyle::OkOnly, kTitle, this);
}

void FrmScanning::Clear_Click()
{
    cboName_->setCurrentIndex(-1);
    cboName_->setEditText(QString());
    // Clearing a filled box runs TxtBand_Change, which disables its check button. The ranges in
    // working_ stay until CheckBand parses the boxes again.
    for (int band = 0; band < kFileBands; ++band)
        TxtBand(band)->clear();
    cmdOK_->setEnabled(false);
}

void FrmScanning::CmdOK_Click()
{
    // Covers all five bands, unlike saving, and stops at the first refused text with the window
    // still open and the panel untouched.
    for (int band = 0; band < BandCount; ++band)
        if (supported(band) && CheckBand(band) != ClsChannelSets::Success)
            return;
    // Taken once, since the answer decides both whether to ask and how the panel is refreshed
    // below.
    const bool unsaved = cmdSave_->isEnabled();
    if (unsaved
        && MsgBox(QStringLiteral("Current scanning configuration was not saved.") + QStringLiteral("\r\n")
                      + QStringLiteral("Continue without saving ?"),
                  MsgBoxStyle::Question | MsgBoxStyle::YesNoCancel, QStringLiteral("Scanning configuration"), this)
               != MsgBoxAnswer::Yes)
        return;
    // Copies the whole set, including ranges of bands the phone lacks and the R band, which no
    // file could supply.
    panel_.ScanFreqParam() = working_;
    if (unsaved) {
        // An unsaved set matches no listed file, so the panel's choice is reset to -1 and its grid
        // is refreshed from the set just assigned.
        panel_.UctlCbUEPScanFreq()->setCurrentValue(-1);
        panel_.UpdateGrdFreq();
    } else {
        panel_.UpdateFromFile(cboName_->currentText().trimmed());
    }
    close();
}

void FrmScanning::CmdCancel_Click()
{
    // Nothing needs undoing, because the panel's set is written in CmdOK_Click alone; files
    // already saved remain.
    close();
}
