/*
 * Lists the sessions stored on the phone's media, deletes them on request and retrieves the
 * selected ones, one after another, into a folder for each. Two state machines share the
 * retrieval: RetrievalStep goes from session to session, and RetrievalFile opens and closes the
 * file of the object being received, to which oStorage2G5_SessionBlocReceived appends the data.
 * retrieval_ holds the folder of the session under way; while it is null, no file is opened and
 * the end signals are ignored. A finished session does not start the next one by itself: that
 * takes a ConfigChanged input, from the phone or from the code that skips a session.
 */
#include "FrmTraceStorage.h"

#include "AtomicFileWriter.h"
#include "ClsFrame.h"
#include "ClsMedias.h"
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "ClsSession.h"
#include "ClsSessions.h"
#include "DialogPlacement.h"
#include "DialogService.h"
#include "FormRegistry.h"
#include "FrmRetreiveInfo.h"
#include "RegisterStorageWindows.h"
#include "RetrievalFolder.h"
#include "RetrievalPaths.h"
#include "TextFit.h"
#include "Twips.h"
#include "c2G5Storage.h"
#include "cAId2G5.h"
#include "clsMedia.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>

#include <vector>

using namespace RetrievalPaths;

namespace {

constexpr int kWidth = 7320;
constexpr int kHeight = 6255;
// A click on this column turns the order round but does not sort by it, see
// lvwSession_ColumnClick.
constexpr int kSizeColumn = 1;

const QString kNoFolderPrompt = QStringLiteral("Select a directory before retrieving trace storage file !");
const QString kFolderTitle =
    QStringLiteral("Select directory in wich you want to import stored trace file and vocal markers");

// File inputs of the retrieval files.
enum FileInput : int { TraceStarts = 0, TraceEnds = 1, MarkerStarts = 2, MarkerEnds = 3, Completed = 4, Canceled = 5 };

QLabel* MakeLabel(QWidget* parent, const QString& text, const char* name, int left, int top, int width)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    Twips::setGeometry(label, left, top, width, 255);
    return label;
}

// The buttons start disabled; ShowMedium enables them once there are sessions to act on.
QPushButton* MakeButton(QWidget* parent, const QString& text, const char* name, int left)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setEnabled(false);
    Twips::setGeometry(button, left, 5520, 1695, 375);
    return button;
}

} // namespace

FrmTraceStorage::FrmTraceStorage(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmTraceStorage", "Trace storage", -1, -1, CloseRule::None, FrozenTest::None}, parent)
{
    setFixedSize(Twips::toPixelsX(kWidth), Twips::toPixelsY(kHeight));
    // It has no button of its own to close it.
    DialogPlacement::CloseOnEscape(this);

    MakeLabel(this, QStringLiteral("Destination directory"), "Label3", 120, 150, 1800);
    txtDir_ = new QLineEdit(this);
    txtDir_->setObjectName(QStringLiteral("TxtDir"));
    txtDir_->setReadOnly(true);
    TextFit::OpenEnded(txtDir_);
    Twips::setGeometry(txtDir_, 1980, 120, 4680, 315);
    snbChangeDir_ = new QToolButton(this);
    snbChangeDir_->setObjectName(QStringLiteral("SNBChangeDir"));
    snbChangeDir_->setAutoRaise(true);
    snbChangeDir_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    Twips::setGeometry(snbChangeDir_, 6720, 90, 375, 375);

    tbsMedia_ = new QTabBar(this);
    tbsMedia_->setObjectName(QStringLiteral("TbsMedia"));
    tbsMedia_->setExpanding(false);
    Twips::setGeometry(tbsMedia_, 120, 600, 7000, 360);

    MakeLabel(this, QStringLiteral("Free memory"), "Label2", 240, 1080, 1200);
    lblFreeMemory_ = MakeLabel(this, {}, "LblFreeMemory", 1500, 1080, 2000);
    MakeLabel(this, QStringLiteral("Used memory"), "Label1", 3720, 1080, 1200);
    lblMemory_ = MakeLabel(this, {}, "LblMemory", 4980, 1080, 2000);

    lvwSession_ = new QTreeWidget(this);
    lvwSession_->setObjectName(QStringLiteral("lvwSession"));
    lvwSession_->setRootIsDecorated(false);
    lvwSession_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvwSession_->setHeaderLabels({QStringLiteral("Session ID"), QStringLiteral("Size"), QStringLiteral("Start time"),
                                  QStringLiteral("End time")});
    lvwSession_->header()->setSectionsClickable(true);
    Twips::setGeometry(lvwSession_, 120, 1440, 7000, 3900);
    lvwSession_->setColumnWidth(0, Twips::toPixelsX(1300));
    lvwSession_->setColumnWidth(1, Twips::toPixelsX(1100));
    lvwSession_->setColumnWidth(2, Twips::toPixelsX(2200));

    cmdRetreive_ = MakeButton(this, QStringLiteral("Retrieve"), "CmdRetreive", 120);
    cmdDelete_ = MakeButton(this, QStringLiteral("Delete"), "CmdDelete", 2760);
    cmdDeleteAll_ = MakeButton(this, QStringLiteral("Delete all"), "CmdDeleteAll", 5400);

    connect(snbChangeDir_, &QToolButton::clicked, this, [this] { SNBChangeDir_Click(); });
    // This signal also comes for the tab already shown, which refills its list, and with -1 for a
    // click beside the tabs, which TbsMedia_Click filters out.
    connect(tbsMedia_, &QTabBar::tabBarClicked, this, [this](int index) { TbsMedia_Click(index); });
    // The list is disabled during a retrieval, so a selection change caused by refilling it cannot
    // switch the buttons back on.
    connect(lvwSession_, &QTreeWidget::itemSelectionChanged, this, [this] {
        const bool current = lvwSession_->currentItem() != nullptr && lvwSession_->isEnabled();
        cmdRetreive_->setEnabled(current);
        cmdDelete_->setEnabled(current);
    });
    connect(lvwSession_->header(), &QHeaderView::sectionClicked, this, [this](int c) { lvwSession_ColumnClick(c); });
    connect(cmdRetreive_, &QPushButton::clicked, this, [this] { CmdRetreive_Click(); });
    connect(cmdDelete_, &QPushButton::clicked, this, [this] { CmdDelete_Click(); });
    connect(cmdDeleteAll_, &QPushButton::clicked, this, [this] { CmdDeleteAll_Click(); });

    if (ClsMobile* phone = host.Connector().ConnectedZelo())
        if (cAId2G5* aid = phone->AId2G5())
            oStorage2G5_ = aid->Storage();
    if (oStorage2G5_) {
        c2G5Storage* s = oStorage2G5_;
        // Objects of other types open no file; the same test guards the end signal below.
        connect(s, &c2G5Storage::ObjectRetrieveStart, this, [this](std::int32_t type, std::int32_t id) {
            if (type == c2G5Storage::TraceObject || type == c2G5Storage::VocalMarkerObject)
                RetrievalFile(type == c2G5Storage::TraceObject ? TraceStarts : MarkerStarts, id);
        });
        connect(s, &c2G5Storage::ObjectRetrieveEnd, this, [this](std::int32_t type, std::int32_t id) {
            if (type == c2G5Storage::TraceObject || type == c2G5Storage::VocalMarkerObject)
                RetrievalFile(type == c2G5Storage::TraceObject ? TraceEnds : MarkerEnds, id);
        });
        connect(s, &c2G5Storage::SessionBlocReceived, this, &FrmTraceStorage::oStorage2G5_SessionBlocReceived);
        connect(s, &c2G5Storage::SessionDeleted, this, &FrmTraceStorage::oStorage2G5_SessionDeleted);
        connect(s, &c2G5Storage::SessionListChange, this, &FrmTraceStorage::oStorage2G5_SessionListChange);
        connect(s, &c2G5Storage::SessionUpdated, this, &FrmTraceStorage::oStorage2G5_SessionUpdated);
        connect(s, &c2G5Storage::SessionRetrievingStarted, this, &FrmTraceStorage::oStorage2G5_SessionRetrievingStarted);
        connect(s, &c2G5Storage::SessionRetrievingCompleted, this, &FrmTraceStorage::oStorage2G5_SessionRetrievingCompleted);
        connect(s, &c2G5Storage::SessionRetrievingCanceled, this, &FrmTraceStorage::oStorage2G5_SessionRetrievingCanceled);
        // The tab carries the medium's id because index and id differ: if only medium 2 is
        // supported, tab 0 stands for id 2.
        for (std::int32_t id : {1, 2})
            if (s->Medias()->IsMediaSupported(id)) {
                const int tab = tbsMedia_->addTab(s->Medias()->Media(id)->Name());
                tbsMedia_->setTabData(tab, id);
            }
    }
    // The phone's refusal of the retrieve command, or a phone that stopped answering, while the
    // window waits for the retrieval to start ends that session: nothing else would ever come
    // for it. Another command's refusal leaves the retrieval to come.
    connect(&host.Connector(), &ClsQuelmZeloConnector::CommandRefused, this, [this](const ClsFrame& command) {
        if (ClsSession::IsRetrieveCommand(command, retrievedMedium_, retrievedSession_))
            RetrievalRefused();
    });
    // A warning counts only while a command waits for its start; RetrievalRefused ignores it in
    // the other states.
    connect(&host.Connector(), &ClsQuelmZeloConnector::Warning, this, [this](const QString&) { RetrievalRefused(); });
    // The same signal serves two steps: it confirms a retrieve command, and after a session's end
    // it lets the next one begin. In the other states it is ignored.
    if (c2G5TRC* trace = oTrace2G5())
        connect(trace, &c2G5TRC::ConfigChange, this, [this](std::int32_t, std::int32_t) { RetrievalStep(ConfigChanged); });
    // Has to follow the tabs, since ShownMedium reads the current one; the first tab added to a
    // QTabBar becomes current by itself.
    ShowMedium(ShownMedium());

    // A remembered folder that no longer exists leaves the field empty, and CmdRetreive_Click then
    // asks for one.
    const QString initial = StorageWindowLinks::global().initialFolder;
    if (!initial.isEmpty() && QFileInfo(initial).isDir())
        txtDir_->setText(initial);
}

// The program's end (File > Exit) deletes the window without closing it: what was written
// for a session still being retrieved goes as it goes at a Disconnect, so that no part of a
// session is left under a whole session's names.
FrmTraceStorage::~FrmTraceStorage()
{
    AbandonRetrieval();
}

// Returns -1 when there is no tab; tabs carry only the ids 1 and 2, so it equals none of them.
std::int32_t FrmTraceStorage::ShownMedium() const
{
    const int tab = tbsMedia_->currentIndex();
    return tab < 0 ? -1 : tbsMedia_->tabData(tab).toInt();
}

// Rebuilds the list from the storage and selects its first row. An id that is negative or not
// supported leaves the list and the memory labels empty and the buttons off.
void FrmTraceStorage::ShowMedium(std::int32_t mediumId)
{
    lvwSession_->clear();
    lblMemory_->clear();
    lblFreeMemory_->clear();
    bool any = false;
    if (oStorage2G5_ && mediumId >= 0 && oStorage2G5_->Medias()->IsMediaSupported(mediumId)) {
        const std::shared_ptr<clsMedia> medium = oStorage2G5_->Medias()->Media(mediumId);
        ShowMemory(*medium);
        for (const std::shared_ptr<ClsSession>& session : medium->Sessions()->NewEnum()) {
            auto* item = new QTreeWidgetItem(lvwSession_, {SessionText(session->ID())});
            // The key identifies the row apart from its displayed text: ItemOf searches for it,
            // and the commands read the id back by dropping the first character, so "K12" gives
            // 12.
            item->setData(0, KeyRole, QStringLiteral("K%1").arg(session->ID()));
            UpdateItem(item, *session);
        }
        any = medium->Sessions()->count() > 0;
        if (any) {
            // The row has to be both current and selected: Delete works on the current row, a
            // retrieval on the selected ones.
            lvwSession_->setCurrentItem(lvwSession_->topLevelItem(0));
            lvwSession_->topLevelItem(0)->setSelected(true);
        }
    }
    // During a retrieval the commands stay off until the sequence ends.
    SetCommandsEnabled(any && state_ == Idle);
}

void FrmTraceStorage::ShowMemory(const clsMedia& medium)
{
    lblMemory_->setText(medium.FormatedTotalMemory());
    lblFreeMemory_->setText(medium.FormatedFreeMemory());
}

void FrmTraceStorage::SetCommandsEnabled(bool enabled)
{
    cmdRetreive_->setEnabled(enabled);
    cmdDelete_->setEnabled(enabled);
    cmdDeleteAll_->setEnabled(enabled);
}

// The start time in column 2 is more than display: RetrieveSelectedSession builds the session's
// folder name from it.
void FrmTraceStorage::UpdateItem(QTreeWidgetItem* item, const ClsSession& session) const
{
    item->setText(1, session.FormatedSize());
    item->setText(2, session.StartTime());
    item->setText(3, session.EndTime());
}

// Returns null when the session has no row, for instance because it lies on a medium that is not
// shown.
QTreeWidgetItem* FrmTraceStorage::ItemOf(std::int32_t sessionId) const
{
    const QString key = QStringLiteral("K%1").arg(sessionId);
    for (int i = 0; i < lvwSession_->topLevelItemCount(); ++i)
        if (lvwSession_->topLevelItem(i)->data(0, KeyRole).toString() == key)
            return lvwSession_->topLevelItem(i);
    return nullptr;
}

// Searches the storage's present list on each call instead of keeping sessions with the rows, so a
// session that has gone gives null.
std::shared_ptr<ClsSession> FrmTraceStorage::SessionOf(std::int32_t mediumId, std::int32_t sessionId) const
{
    if (!oStorage2G5_ || !oStorage2G5_->Medias()->IsMediaSupported(mediumId))
        return nullptr;
    for (const std::shared_ptr<ClsSession>& session : oStorage2G5_->Medias()->Media(mediumId)->Sessions()->NewEnum())
        if (session->ID() == sessionId)
            return session;
    return nullptr;
}

void FrmTraceStorage::TbsMedia_Click(int index)
{
    if (index < 0 || index >= tbsMedia_->count() || !oStorage2G5_)
        return;
    tbsMedia_->setCurrentIndex(index);
    const std::int32_t id = tbsMedia_->tabData(index).toInt();
    if (!oStorage2G5_->Medias()->IsMediaSupported(id))
        return;
    // Without this, the medium shown before would go on refreshing the memory labels as well.
    disconnect(mediaConnection_);
    // Set before the connection is made, because the lambda reads media_ each time the signal
    // comes.
    media_ = oStorage2G5_->Medias()->Media(id);
    mediaConnection_ = connect(media_.get(), &clsMedia::MemoryChange, this, [this] { ShowMemory(*media_); });
    ShowMedium(id);
}

// Every click flips the direction, also when the column changes: after an ascending sort by column
// 0, a click on column 2 sorts it descending. A click on the size column re-sorts by the column
// used before, since the formatted sizes would compare as text and not as numbers.
void FrmTraceStorage::lvwSession_ColumnClick(int column)
{
    if (column != kSizeColumn)
        sortColumn_ = column;
    sortOrder_ = sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    lvwSession_->sortItems(sortColumn_, sortOrder_);
}

void FrmTraceStorage::SNBChangeDir_Click()
{
    FolderDialogRequest request;
    request.title = kFolderTitle;
    request.initialFolder = txtDir_->text();
    request.owner = host().HostWindow();
    const std::optional<QString> folder = dialogs().folderDialog(request);
    // A cancelled dialog changes neither the field nor the remembered folder.
    if (folder && !folder->isEmpty()) {
        txtDir_->setText(*folder);
        // Shared by the whole program, so the next window of this kind starts with this folder.
        StorageWindowLinks::global().initialFolder = *folder;
    }
}

void FrmTraceStorage::CmdRetreive_Click()
{
    // Checked once for the whole sequence, as each session's folder is made under this one.
    if (txtDir_->text().isEmpty()) {
        MsgBox(kNoFolderPrompt, MsgBoxStyle::Information | MsgBoxStyle::OkOnly, {}, this);
        return;
    }
    RetrievalStep(RetrieveClicked);
}

// Works on the current row only, whatever else is selected. The row stays until the storage
// reports the deletion through oStorage2G5_SessionDeleted.
void FrmTraceStorage::CmdDelete_Click()
{
    QTreeWidgetItem* item = lvwSession_->currentItem();
    if (!item)
        return;
    if (const std::shared_ptr<ClsSession> session = SessionOf(ShownMedium(), item->data(0, KeyRole).toString().mid(1).toInt()))
        session->Delete();
}

void FrmTraceStorage::CmdDeleteAll_Click()
{
    const std::int32_t id = ShownMedium();
    if (oStorage2G5_ && oStorage2G5_->Medias()->IsMediaSupported(id))
        oStorage2G5_->Medias()->Media(id)->DeleteAllSession();
}

// Takes a 0-based row to start from and returns a 1-based position, so a result can be passed back
// in to search on from the following row. With rows 0 and 2 of three selected, the calls give 1,
// then 3, then -1.
int FrmTraceStorage::NextSelectedSession(int position) const
{
    for (int i = position; i < lvwSession_->topLevelItemCount(); ++i)
        if (lvwSession_->topLevelItem(i)->isSelected())
            return i + 1;
    return -1;
}

// Takes one input and moves the sequence on; an input that does not fit the state is dropped.
// RetrieveSelectedSession calls back into this method, so the state has to be set before that
// call, never after it.
void FrmTraceStorage::RetrievalStep(RetrievalInput input)
{
    switch (state_) {
    case Idle:
        if (input == RetrieveClicked) {
            const int first = NextSelectedSession(0);
            if (first < 0)
                return;
            // With the list disabled the user cannot change the selection while the sequence works
            // through it.
            SetCommandsEnabled(false);
            lvwSession_->setEnabled(false);
            // SessionSkipped and CommandSent are accepted only in this state, and the call below
            // may deliver either before it returns.
            state_ = SessionRequested;
            RetrieveSelectedSession(first);
        }
        break;
    case SessionRequested:
        // A sent command waits for the phone; a skipped session counts as finished at once.
        if (input == CommandSent)
            state_ = WaitingForConfigChange;
        else if (input == SessionSkipped)
            state_ = SessionFinished;
        break;
    // The start is accepted only after the configuration change, so these two inputs have to come
    // in that order.
    case WaitingForConfigChange:
    case WaitingForStart:
        // A cancel before the start ends the session too: nothing else would come for it.
        if (input == RetrievingEnded)
            state_ = SessionFinished;
        else if (state_ == WaitingForConfigChange && input == ConfigChanged)
            state_ = WaitingForStart;
        else if (state_ == WaitingForStart && input == RetrievingStarted)
            state_ = Retrieving;
        break;
    case Retrieving:
        if (input == RetrievingEnded)
            state_ = SessionFinished;
        break;
    case SessionFinished:
        if (input == ConfigChanged) {
            // currentIndex_ is the 1-based position of the session just handled, and so the
            // 0-based row after it.
            const int next = NextSelectedSession(currentIndex_);
            if (next > 0) {
                state_ = SessionRequested;
                RetrieveSelectedSession(next);
            } else {
                // No selected row is left: the window is released, and the buttons come back only
                // if there are still sessions.
                state_ = Idle;
                lvwSession_->setEnabled(true);
                SetCommandsEnabled(lvwSession_->topLevelItemCount() > 0);
            }
        }
        break;
    }
}

// Prepares the folder, asks before overwriting and sends the retrieve command. Every early exit
// goes through skip(), as a plain return would leave the sequence stuck in SessionRequested with
// the list disabled.
void FrmTraceStorage::RetrieveSelectedSession(int position)
{
    QTreeWidgetItem* item = lvwSession_->topLevelItem(position - 1);
    const QString folder = Child(txtDir_->text(), SessionFolderName(item->text(2), item->text(0)));
    // Reports the session as skipped and then supplies the ConfigChanged that the phone would
    // otherwise send, so the sequence goes on at once. currentIndex_ is set first because the
    // search continues from it. The next session may be started before skip() returns, so its
    // callers return straight after it.
    const auto skip = [this, position] {
        currentIndex_ = position;
        RetrievalStep(SessionSkipped);
        RetrievalStep(ConfigChanged);
    };
    if (folder.isEmpty()) {
        skip();
        return;
    }
    sessionFolder_ = folder;
    // The folders are walked and held before anything is asked or removed: what the user agrees
    // to overwrite is what is overwritten. An existing folder without its marker folder gets
    // one, as a new folder does.
    auto target = std::make_unique<RetrievalFolder>(folder);
    // ready carries the result through two stages: the examination, then either the overwriting or
    // the making of the folders. A failure in either ends at the message below.
    bool ready = target->Examine();
    if (ready && target->Existed()) {
        // Any answer but Yes skips this session only; the other selected ones still get their
        // turn.
        if (MsgBox(QStringLiteral("Trace storage file already exists.\r\nOverwrite ?"),
                   MsgBoxStyle::Question | MsgBoxStyle::YesNo, {}, this)
            != MsgBoxAnswer::Yes) {
            skip();
            return;
        }
        ready = target->Overwrite();
    } else if (ready) {
        ready = target->Make();
    }
    // A folder that cannot be prepared costs only this session: the user reads the reason and the
    // sequence goes on.
    if (!ready) {
        MsgBox(target->Problem(), MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, {}, this);
        target->RemoveSaved();
        skip();
        return;
    }
    currentIndex_ = position;
    // Cleared for each session, so a failure in the previous one does not condemn this one.
    sessionFailed_ = false;
    const std::shared_ptr<ClsSession> s = SessionOf(ShownMedium(), item->data(0, KeyRole).toString().mid(1).toInt());
    // The session is no longer in the storage's list, so nothing can be asked of the phone and the
    // prepared folder is cleaned up.
    if (!s) {
        target->RemoveSaved();
        skip();
        return;
    }
    // These are set before the command goes out: a refusal is recognised by medium and session,
    // and file and end signals are ignored while retrieval_ is null.
    retrieval_ = std::move(target);
    retrievedMedium_ = ShownMedium();
    retrievedSession_ = s->ID();
    s->Retreive();
    RetrievalStep(CommandSent);
}

// Keeps at most one file open. A start signal opens it, the matching end signal closes it, and
// Completed or Canceled closes whichever is open; a start that comes while a file is open is
// ignored. objectId matters only for a start.
void FrmTraceStorage::RetrievalFile(int input, std::int32_t objectId)
{
    if (!retrieval_)
        return;
    switch (fileState_) {
    case NoFile: {
        // An end with no file open has nothing to close.
        if (input != TraceStarts && input != MarkerStarts)
            return;
        // Remembered for CloseFile, which has to name the saved file to the folder after the start
        // signal is long past.
        markerFile_ = input == MarkerStarts;
        markerNumber_ = objectId;
        const QString path =
            retrieval_->PathOf(markerFile_ ? RetrievalFolder::File::Marker : RetrievalFolder::File::Trace, objectId);
        file_ = std::make_unique<AtomicFileWriter>(path, AtomicFileWriter::NewFile::Private, AtomicFileWriter::LastLink::Refused);
        if (!file_->open()) {
            // The reason is copied first, because reset() destroys the writer that holds it.
            // fileState_ is still NoFile, so the blocks that follow for this object are dropped.
            const QString reason = file_->errorString();
            file_.reset();
            FailSession(path, reason);
            return;
        }
        fileState_ = input == TraceStarts ? TraceFileOpen : MarkerFileOpen;
        break;
    }
    case TraceFileOpen:
        // The session's completion also keeps the file, even if the object's own end signal did
        // not come; only a cancel discards it.
        if (input == TraceEnds || input == Completed || input == Canceled)
            CloseFile(input != Canceled);
        break;
    case MarkerFileOpen:
        if (input == MarkerEnds || input == Completed || input == Canceled)
            CloseFile(input != Canceled);
        break;
    }
}

// Ends the open file, either by committing it or by letting the writer go uncommitted. A failed
// commit turns into a failed session.
void FrmTraceStorage::CloseFile(bool keep)
{
    if (fileState_ == NoFile)
        return;
    // State and writer are taken away before anything else, so a block that arrives while
    // FailSession shows its message finds no file to write to.
    fileState_ = NoFile;
    const std::unique_ptr<AtomicFileWriter> file = std::move(file_);
    if (!keep)
        return;
    // Saved() is told only after a successful commit, so the folder's record names files that were
    // really written.
    if (!file->commit())
        FailSession(file->path(), file->errorString());
    else if (retrieval_)
        retrieval_->Saved(markerFile_ ? RetrievalFolder::File::Marker : RetrievalFolder::File::Trace, markerNumber_);
}

// A file of the session could not be opened or written: the user is told once, the session
// is stopped, and its clean-up removes what was written. The phone keeps the session.
void FrmTraceStorage::FailSession(const QString& path, const QString& reason)
{
    if (sessionFailed_)
        return;
    // Set before the message box, since further signals can fail while it is open and would bring
    // up a second one.
    sessionFailed_ = true;
    MsgBox(QStringLiteral("The file \"%1\" cannot be written: %2.").arg(QDir::toNativeSeparators(path), reason),
           MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, {}, this);
    // Only a retrieval that has started is stopped here.
    if (oStorage2G5_ && state_ == Retrieving)
        oStorage2G5_->StopRetreiving();
}

// Appends one data block to the open file. The first two items give the length, high byte first,
// and the data follow them; blocks that come with no file open are dropped.
void FrmTraceStorage::oStorage2G5_SessionBlocReceived(const ClsFrame& frame)
{
    // Data blocks are trace frames: item 0 is frame byte 10.
    if (fileState_ == NoFile || frame.Category() != 3 || frame.ItemCount() < 2)
        return;
    // Items 0x01 and 0x20 give 0x120, a length of 288, so the frame needs at least 290 items to
    // pass the test below.
    const int length = frame.Item(0) << 8 | frame.Item(1);
    if (length == 0)
        return;
    // A length running past the frame writes nothing of the block.
    if (length + 2 > frame.ItemCount())
        return;
    const std::vector<std::uint8_t>& bytes = frame.bytes();
    // Skips the 10 bytes before item 0 and the 2 length bytes, so the data begin at byte 12.
    const char* data = reinterpret_cast<const char*>(bytes.data()) + 10 + 2;
    if (!file_->write(QByteArrayView(data, length))) {
        // Path and reason are copied before the writer goes. With the state back at NoFile, the
        // rest of this object's blocks are ignored.
        const QString path = file_->path(), reason = file_->errorString();
        file_.reset();
        fileState_ = NoFile;
        FailSession(path, reason);
    }
}

// Only the files this retrieval saved go, and the folders it made once they are empty: files
// the user put there stay.
void FrmTraceStorage::RemoveWrittenFiles()
{
    if (retrieval_)
        retrieval_->RemoveSaved();
}

void FrmTraceStorage::oStorage2G5_SessionDeleted(std::int32_t mediaId, std::int32_t sessionId)
{
    if (mediaId != ShownMedium())
        return;
    QTreeWidgetItem* item = ItemOf(sessionId);
    // The row the buttons act on is about to go, so Retrieve and Delete are switched off first.
    if (item && item == lvwSession_->currentItem()) {
        cmdRetreive_->setEnabled(false);
        cmdDelete_->setEnabled(false);
    }
    // Deleting a QTreeWidgetItem also takes it out of its tree; for a session without a row the
    // pointer is null and nothing happens.
    delete item;
    if (oStorage2G5_->Medias()->IsMediaSupported(mediaId))
        ShowMemory(*oStorage2G5_->Medias()->Media(mediaId));
}

void FrmTraceStorage::oStorage2G5_SessionListChange(std::int32_t mediaId)
{
    // Rebuilds the whole list, so the selection falls back to the first row.
    if (mediaId == ShownMedium())
        ShowMedium(mediaId);
}

void FrmTraceStorage::oStorage2G5_SessionUpdated(std::int32_t mediaId, std::int32_t sessionId)
{
    if (mediaId != ShownMedium())
        return;
    QTreeWidgetItem* item = ItemOf(sessionId);
    const std::shared_ptr<ClsSession> session = SessionOf(mediaId, sessionId);
    // Changes the texts in place, which keeps the selection and the order of the rows.
    if (item && session)
        UpdateItem(item, *session);
}

QString FrmTraceStorage::MediumName(std::int32_t mediumId) const
{
    if (oStorage2G5_ && oStorage2G5_->Medias()->IsMediaSupported(mediumId))
        return oStorage2G5_->Medias()->Media(mediumId)->Name();
    return {};
}

// Names the session for the message in closeEvent, for example "Session #7 from" and the medium's
// name, or just "Session #7" when the medium has no name to show.
QString FrmTraceStorage::RetrievalText() const
{
    const QString medium = MediumName(retrievedMedium_);
    const QString session = QStringLiteral("Session #%1").arg(retrievedSession_);
    return medium.isEmpty() ? session : session + QStringLiteral(" from ") + medium;
}

void FrmTraceStorage::oStorage2G5_SessionRetrievingStarted(std::int32_t mediaId, std::int32_t sessionId)
{
    // A dialog still open is used again for the next session; a closed one deletes itself.
    if (!progress_) {
        progress_ = new FrmRetreiveInfo(host(), this);
        progress_->setAttribute(Qt::WA_DeleteOnClose);
    }
    progress_->SetInfo(QStringLiteral("Retreiving Session #%1 From %2").arg(sessionId).arg(MediumName(mediaId)));
    progress_->show();
    RetrievalStep(RetrievingStarted);
}

void FrmTraceStorage::oStorage2G5_SessionRetrievingCompleted()
{
    // An end that belongs to no retrieval of this window is ignored.
    if (!retrieval_)
        return;
    // Closes a file that is still open before the result is judged, because a failing commit sets
    // sessionFailed_.
    RetrievalFile(Completed, 0);
    // A session with a failed file is removed whole, even though the phone reports it complete.
    // Otherwise the trace joins the recent files, provided one was saved and the program has set
    // the callback.
    if (sessionFailed_)
        RemoveWrittenFiles();
    else if (retrieval_->TraceSaved() && StorageWindowLinks::global().addRecentFile)
        StorageWindowLinks::global().addRecentFile(QDir(retrieval_->Path()).filePath(TraceFileName));
    // Cleared before the step, so that the sequence never stands at SessionFinished with the old
    // folder still held.
    retrieval_.reset();
    RetrievalStep(RetrievingEnded);
}

void FrmTraceStorage::oStorage2G5_SessionRetrievingCanceled()
{
    if (!retrieval_)
        return;
    // Drops the file still open; the files already saved are removed by the next call.
    RetrievalFile(Canceled, 0);
    RemoveWrittenFiles();
    retrieval_.reset();
    RetrievalStep(RetrievingEnded);
}

// Ends a session whose command will not be carried out and goes straight on to the next selected
// one.
void FrmTraceStorage::RetrievalRefused()
{
    // Once the data are coming, the end signals decide, and a warning no longer cuts the session
    // off.
    if (state_ != WaitingForConfigChange && state_ != WaitingForStart)
        return;
    RemoveWrittenFiles();
    retrieval_.reset();
    // The state is set directly and ConfigChanged supplied here, because no change is to be
    // expected from the phone for a refused command.
    state_ = SessionFinished;
    RetrievalStep(ConfigChanged);
}

// Cleans up like a cancel but sends no input to RetrievalStep, so no further session is started
// while the window is going away.
void FrmTraceStorage::AbandonRetrieval()
{
    if (!retrieval_)
        return;
    // Uncommitted, so the part received so far does not become a file of the session.
    CloseFile(false);
    RemoveWrittenFiles();
    retrieval_.reset();
}

void FrmTraceStorage::closeEvent(QCloseEvent* event)
{
    // A retrieval left running would fill no file: the phone is told to stop, and what was
    // written for the session goes, with its progress dialog. Unloaded by the program (the
    // connection ended), the window says that the session was not retrieved.
    const bool running = retrieval_ != nullptr;
    // The phone is told first, while the storage pointer is still set.
    if (running && oStorage2G5_)
        oStorage2G5_->StopRetreiving();
    // Built now because the medium's name comes from the storage, and oStorage2G5_ is cleared
    // further down.
    const QString cut = running ? RetrievalText() : QString();
    AbandonRetrieval();
    if (progress_)
        progress_->close();
    // Left out when the user closed the window, since the loss is then the user's own doing.
    if (running && FormRegistry::unloadMode(this) != UnloadMode::FormControlMenu)
        MsgBox(QStringLiteral("The retrieval of %1 was cut by the disconnection. The files written for it were removed.").arg(cut),
               MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, {}, this);
    // From here on no storage signal reaches the window, and the cleared pointer makes the methods
    // that test it do nothing.
    disconnect(mediaConnection_);
    if (oStorage2G5_)
        disconnect(oStorage2G5_, nullptr, this, nullptr);
    oStorage2G5_ = nullptr;
    ReportWindow::closeEvent(event);
}
