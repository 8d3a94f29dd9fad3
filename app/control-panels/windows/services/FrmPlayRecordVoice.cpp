/*
 * Lets the user choose a wanted state for recording and for playing, and sends orders to the
 * phone's service only where that state differs from the reported one. Both sides share the Side
 * structure and its helpers: the option buttons enable or empty the media list, and CmdSend_Click
 * reads options and list together. Reports from the service come back as signals that update the
 * list, its selection and its mark. Without a connected service the dialog opens but Send does
 * nothing.
 */
#include "FrmPlayRecordVoice.h"

#include "ControlPictures.h"
#include "ServicesOfPhone.h"
#include "c2G5SP.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

struct Medium {
    const char* text;
    std::int32_t number;
};
// The number is stored with the list item, compared with the medium the phone reports and sent in
// the start orders. It must not be 0, which selectedMedium returns for no selection.
constexpr Medium kMedia[] = {{"Internal memory", 1}, {"SD memory card", 2}};

QRadioButton* option(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QRadioButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QLabel* label(QWidget* parent, const char* name, const char* caption)
{
    auto* l = new QLabel(QString::fromLatin1(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

} // namespace

// Each pair of options has its own group box as parent. Radio buttons exclude each other only
// within one parent, so recording and playing can be chosen independently.
FrmPlayRecordVoice::FrmPlayRecordVoice(WindowHost& host)
    : ServiceDialog(host, "FrmPlayRecordVoice", "Play/record voice", false), oSP_(ConnectedServices(host))
{
    ImageList ticks;
    ControlPictures::AddTickBoxPictures(ticks);
    iml_.Add(QStringLiteral("Coche"), ticks.Picture(QStringLiteral("Coche")));
    iml_.Add(QStringLiteral("Refresh"), ticks.Picture(QStringLiteral("CaseBlanche")));
    // The mark of the active medium is built from two pictures, "CaseVerte" and "Coche"; the
    // unmarked items use "Coche" alone.
    iml_.Add(QStringLiteral("Coche2"), ticks.Overlay(QStringLiteral("CaseVerte"), QStringLiteral("Coche")));

    auto* fraRecord = new QGroupBox(QStringLiteral("Record voice"), this);
    record_.off = option(fraRecord, "OptRecordOff", "Off");
    record_.on = option(fraRecord, "OptRecordOn", "On");
    record_.lblMedia = label(fraRecord, "LblMediaRecord", "Media . . .");
    record_.media = new QComboBox(fraRecord);
    record_.media->setObjectName(QStringLiteral("ICboRecord"));
    auto* recordGrid = new QGridLayout(fraRecord);
    recordGrid->addWidget(record_.off, 0, 0);
    recordGrid->addWidget(record_.on, 0, 1);
    recordGrid->addWidget(record_.lblMedia, 1, 0, 1, 2);
    recordGrid->addWidget(record_.media, 2, 0, 1, 2);
    recordGrid->setRowStretch(3, 1);

    auto* fraPlay = new QGroupBox(QStringLiteral("Play voice"), this);
    play_.off = option(fraPlay, "OptPlayOff", "Off");
    play_.on = option(fraPlay, "OptPlayOn", "On");
    play_.lblMedia = label(fraPlay, "LblMediaPlay", "Media . . .");
    play_.media = new QComboBox(fraPlay);
    play_.media->setObjectName(QStringLiteral("ICboPlay"));
    lblFilenamePlay_ = label(fraPlay, "LblFilenamePlay", "Filename");
    txtFilename_ = new QLineEdit(fraPlay);
    txtFilename_->setObjectName(QStringLiteral("TxtFilename"));
    // The start-play command always names no file: the phone then plays the medium's latest
    // recording. The browse button has nothing to browse and stays without action.
    snbDirPlay_ = new QToolButton(fraPlay);
    snbDirPlay_->setObjectName(QStringLiteral("SNBDirPlay"));
    snbDirPlay_->setText(QStringLiteral("..."));
    snbDirPlay_->setAutoRaise(true);
    auto* playGrid = new QGridLayout(fraPlay);
    playGrid->addWidget(play_.off, 0, 0);
    playGrid->addWidget(play_.on, 0, 1);
    playGrid->addWidget(play_.lblMedia, 1, 0, 1, 3);
    playGrid->addWidget(play_.media, 2, 0, 1, 3);
    playGrid->addWidget(lblFilenamePlay_, 3, 0, 1, 3);
    playGrid->addWidget(txtFilename_, 4, 0, 1, 2);
    playGrid->addWidget(snbDirPlay_, 4, 2);

    auto* cmdSend = new QPushButton(QStringLiteral("Send"), this);
    cmdSend->setObjectName(QStringLiteral("CmdSend"));
    auto* page = new QGridLayout(this);
    page->addWidget(fraRecord, 0, 0);
    page->addWidget(fraPlay, 0, 1);
    page->addWidget(cmdSend, 1, 1, Qt::AlignRight);
    // Keeps the dialog at the size its layout asks for, so the user cannot resize it.
    page->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdSend, &QPushButton::clicked, this, &FrmPlayRecordVoice::CmdSend_Click);
    // A change of choice makes both buttons of a pair emit toggled, one with false and one with
    // true. Testing the argument lets only the newly checked button act.
    connect(record_.off, &QRadioButton::toggled, this, [this](bool on) { if (on) ApplyRecord(false); });
    connect(record_.on, &QRadioButton::toggled, this, [this](bool on) { if (on) ApplyRecord(true); });
    connect(play_.off, &QRadioButton::toggled, this, [this](bool on) { if (on) ApplyPlay(false); });
    connect(play_.on, &QRadioButton::toggled, this, [this](bool on) { if (on) ApplyPlay(true); });

    // A combo box selects its first item when it is filled from empty, so the lists are filled
    // before the Off state is applied: that state sets the selection back to none.
    fillMedia(record_.media);
    fillMedia(play_.media);
    record_.off->setChecked(true);
    play_.off->setChecked(true);
    ApplyPlay(false);
    ApplyRecord(false);

    if (oSP_) {
        connect(oSP_, &c2G5SP::RecordVoiceActivated, this, [this](std::int32_t medium) {
            // The list is enabled first, then activated selects the reported medium in it and
            // moves the mark there.
            ApplyRecord(true);
            activated(record_, medium);
        });
        connect(oSP_, &c2G5SP::RecordVoiceDeactivated, this, [this] {
            deactivated(record_);
            // Checking Off inside deactivated runs this through toggled only if Off was not yet
            // checked. The direct call disables and empties the list in the other case too.
            ApplyRecord(false);
        });
        connect(oSP_, &c2G5SP::PlayVoiceActivated, this, [this](std::int32_t medium, const QString&) {
            ApplyPlay(true);
            activated(play_, medium);
        });
        connect(oSP_, &c2G5SP::PlayVoiceDeactivated, this, [this] {
            deactivated(play_);
            ApplyPlay(false);
        });
    }
}

void FrmPlayRecordVoice::fillMedia(QComboBox* list)
{
    for (const Medium& m : kMedia) {
        // The number goes into the default user role, where findData and itemData look for it. The
        // picture's key has a role of its own, ImageKeyRole, so the two do not overwrite each
        // other.
        list->addItem(iml_.Picture(QStringLiteral("Coche")), QString::fromLatin1(m.text), m.number);
        list->setItemData(list->count() - 1, QStringLiteral("Coche"), ImageKeyRole);
    }
}

void FrmPlayRecordVoice::ApplyRecord(bool on)
{
    record_.lblMedia->setEnabled(on);
    record_.media->setEnabled(on);
    // Emptying the selection means that switching On again requires a new choice of medium before
    // Send has anything to start.
    if (!on)
        record_.media->setCurrentIndex(-1);
}

void FrmPlayRecordVoice::ApplyPlay(bool on)
{
    // The casts give the braced list one element type, which the range loop needs because the
    // widgets are of different classes.
    for (QWidget* w : {static_cast<QWidget*>(lblFilenamePlay_), static_cast<QWidget*>(play_.media),
                       static_cast<QWidget*>(snbDirPlay_), static_cast<QWidget*>(play_.lblMedia)})
        w->setEnabled(on);
    if (!on)
        play_.media->setCurrentIndex(-1);
}

// Gives the last marked item its plain picture and key back. An index of -1 means that no item has
// been marked yet, so there is nothing to restore.
void FrmPlayRecordVoice::unmark(Side& side)
{
    if (side.marked < 0)
        return;
    side.media->setItemIcon(side.marked, iml_.Picture(QStringLiteral("Coche")));
    side.media->setItemData(side.marked, QStringLiteral("Coche"), ImageKeyRole);
}

// A medium the lists do not hold marks nothing: the list then shows no selection.
void FrmPlayRecordVoice::activated(Side& side, std::int32_t medium)
{
    // The old mark goes before the new one is set, so at most one item of a list carries "Coche2".
    unmark(side);
    // Medium 2 is found at index 1, which is selected and marked. A medium such as 3 gives -1,
    // which clears the selection and ends the method below.
    const int index = side.media->findData(medium);
    side.media->setCurrentIndex(index);
    if (index < 0)
        return;
    side.media->setItemIcon(index, iml_.Picture(QStringLiteral("Coche2")));
    side.media->setItemData(index, QStringLiteral("Coche2"), ImageKeyRole);
    side.marked = index;
}

void FrmPlayRecordVoice::deactivated(Side& side)
{
    unmark(side);
    side.off->setChecked(true);
}

// With the second item selected this gives 2. The 0 for no selection also counts as false in the
// conditions of CmdSend_Click, which is what holds the order back.
std::int32_t FrmPlayRecordVoice::selectedMedium(const Side& side)
{
    const int index = side.media->currentIndex();
    return index < 0 ? 0 : side.media->itemData(index).toInt();
}

// A side with "On" chosen but no medium selected sends nothing.
void FrmPlayRecordVoice::CmdSend_Click()
{
    if (!oSP_)
        return;
    // Off sends a stop only while the reported status is not 0, and On sends a start only while it
    // is 0. Choosing another medium during a recording therefore sends nothing: the recording has
    // to be stopped and reported as stopped before a start on the new medium goes out.
    if (record_.off->isChecked()) {
        if (oSP_->RecordVoiceStatus() != 0)
            oSP_->RecordVoice(0, 0);
    } else if (oSP_->RecordVoiceStatus() == 0) {
        if (const std::int32_t medium = selectedMedium(record_))
            oSP_->RecordVoice(1, medium);
    }
    // Playing is decided separately from recording, so one press of Send can give an order for
    // each side.
    if (play_.off->isChecked()) {
        if (oSP_->PlayVoiceStatus() != 0)
            oSP_->PlayVoice(0, 0, QString());
    } else if (oSP_->PlayVoiceStatus() == 0) {
        if (const std::int32_t medium = selectedMedium(play_))
            oSP_->PlayVoice(1, medium, QString());
    }
}
