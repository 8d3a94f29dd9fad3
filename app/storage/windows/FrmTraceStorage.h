#pragma once
// "Trace storage": the sessions the connected phone keeps on its media 1 ("Zelo mem") and
// 2 ("SD card"), one tab per medium present. The user retrieves the selected sessions into
// a destination folder (one folder per session holding "Traces.zf2" and the vocal markers
// under "VocalMarker"), or deletes sessions; the list changes only when the phone reports.
//
// A retrieval runs session after session: the retrieve command, the phone's trace
// configuration change, the retrieval's start (which opens "Retreiving in progress"), its
// objects' data blocks into their files, its end, and one more configuration change before
// the next selected session. A cancel, a write that fails, closing the window (at a
// Disconnect too, which the user is told) or the program's end removes the files saved for the
// session and the folders made for it; the clean-up never leaves the session folder held.
//
// The session folder and its "VocalMarker" folder are walked and held before the overwrite
// question (RetrievalFolder): a link of another user in a folder open to all is refused with
// the walk's reason, another user's session folder is not overwritten, and every removal goes
// by name in a folder held. The files carry the session's trace: each is saved whole through the
// checked writer, created anew with mode 0600 and never through a link at its name, in a session
// folder made with mode 0700.
#include "FrmRetreiveInfo.h"
#include "ReportWindow.h"

#include <QPointer>

#include <cstdint>
#include <memory>

class AtomicFileWriter;
class ClsFrame;
class ClsSession;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class RetrievalFolder;
class c2G5Storage;
class clsMedia;

class FrmTraceStorage final : public ReportWindow {
    Q_OBJECT
public:
    enum RetrievalInput : int {
        RetrieveClicked = 0,
        CommandSent = 1,
        ConfigChanged = 2,
        RetrievingStarted = 3,
        RetrievingEnded = 4,
        SessionSkipped = 5,
    };
    enum RetrievalState : int {
        Idle = 0,
        SessionRequested = 1,
        WaitingForConfigChange = 2,
        WaitingForStart = 3,
        Retrieving = 4,
        SessionFinished = 5,
    };
    enum RetrievalFileState : int { NoFile = 0, TraceFileOpen = 1, MarkerFileOpen = 2 };

    static constexpr int KeyRole = Qt::UserRole;

    explicit FrmTraceStorage(WindowHost& host, QWidget* parent = nullptr);
    ~FrmTraceStorage() override;

    RetrievalState State() const { return state_; }
    RetrievalFileState FileState() const { return fileState_; }
    QString SessionFolder() const { return sessionFolder_; }
    // The medium of the selected tab; -1 when there is no tab.
    std::int32_t ShownMedium() const;
    // The progress dialog while a session is being retrieved.
    FrmRetreiveInfo* ProgressDialog() const { return progress_; }

    void CmdRetreive_Click();
    void CmdDelete_Click();
    void CmdDeleteAll_Click();
    void SNBChangeDir_Click();
    void TbsMedia_Click(int index);
    void lvwSession_ColumnClick(int column);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowMedium(std::int32_t mediumId);
    void ShowMemory(const clsMedia& medium);
    void SetCommandsEnabled(bool enabled);
    void UpdateItem(QTreeWidgetItem* item, const ClsSession& session) const;
    QTreeWidgetItem* ItemOf(std::int32_t sessionId) const;
    std::shared_ptr<ClsSession> SessionOf(std::int32_t mediumId, std::int32_t sessionId) const;
    // 1-based list positions, as the sequence counts them.
    int NextSelectedSession(int position) const;
    void RetrievalStep(RetrievalInput input);
    void RetrieveSelectedSession(int position);
    void RetrievalFile(int input, std::int32_t objectId);
    // Saves the open file whole (`keep`), or drops it.
    void CloseFile(bool keep);
    void RemoveWrittenFiles();
    // Closes the file of a session being retrieved and removes what was written for it.
    void AbandonRetrieval();
    QString MediumName(std::int32_t mediumId) const;
    // "Session #2 from Zelo mem": the session of the last retrieve command.
    QString RetrievalText() const;
    void FailSession(const QString& path, const QString& reason);
    void RetrievalRefused();

    void oStorage2G5_SessionBlocReceived(const ClsFrame& frame);
    void oStorage2G5_SessionDeleted(std::int32_t mediaId, std::int32_t sessionId);
    void oStorage2G5_SessionListChange(std::int32_t mediaId);
    void oStorage2G5_SessionUpdated(std::int32_t mediaId, std::int32_t sessionId);
    void oStorage2G5_SessionRetrievingStarted(std::int32_t mediaId, std::int32_t sessionId);
    void oStorage2G5_SessionRetrievingCompleted();
    void oStorage2G5_SessionRetrievingCanceled();

    QPointer<c2G5Storage> oStorage2G5_;
    std::shared_ptr<clsMedia> media_;
    QMetaObject::Connection mediaConnection_;

    QLineEdit* txtDir_;
    QToolButton* snbChangeDir_;
    QTabBar* tbsMedia_;
    QLabel* lblFreeMemory_;
    QLabel* lblMemory_;
    QTreeWidget* lvwSession_;
    QPushButton* cmdRetreive_;
    QPushButton* cmdDelete_;
    QPushButton* cmdDeleteAll_;
    QPointer<FrmRetreiveInfo> progress_;

    int sortColumn_ = 0;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;

    QString sessionFolder_;
    // The folders of the running retrieval, held: the only place its clean-up touches.
    std::unique_ptr<RetrievalFolder> retrieval_;
    // The medium and session of the last retrieve command sent.
    std::int32_t retrievedMedium_ = -1;
    std::int32_t retrievedSession_ = -1;
    int currentIndex_ = 0;
    RetrievalState state_ = Idle;
    RetrievalFileState fileState_ = NoFile;
    std::unique_ptr<AtomicFileWriter> file_;
    // What the open file is: the trace, or the marker of that number.
    bool markerFile_ = false;
    std::int32_t markerNumber_ = 0;
    // A file of the running session could not be opened or written.
    bool sessionFailed_ = false;
};
