#pragma once
// The program's link to the connector server: the plugged phones and their aliases, the
// connection to a live phone or a trace file and its recording, the receive path (every
// frame logged, acknowledgements matched, the rest dispatched to the phone's application
// objects), the single way out to the phone (SendTo, with the capability filter, the
// pending commands and the command time-out), and the events the windows follow.
//
// One connector is the program's global one (it registers itself with ZeloprotService
// through SetConnector); the mapping window and the export window open private ones.
#include "ClsCommandList.h"
#include "ClsLog.h"
#include "ReplayLink.h"
#include "ZeloprotService.h"

#include "VornClient.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <span>

class ClsMobile;
class ClsReplay;
class cOptionsMAnager;

namespace hclock {
class Timer;
}

class ClsQuelmZeloConnector : public QObject, public ZeloprotService::FrameSink, public ReplayLink {
    Q_OBJECT
public:
    static constexpr std::int32_t CommandTimeoutMs = 1500;
    // Further application ids opened with application 2 (bit n = id n): 3 and 5, and 4 when
    // the settings offer it.
    static constexpr std::uint32_t FurtherApplications = 40;
    static constexpr std::uint32_t FurtherApplicationsWithAID4 = 56;
    // TDMA frames of one hyperframe, after which the live frame number wraps.
    static constexpr std::int64_t Hyperframe = 2715648;

    // Reads the aliases from the registry and the plugged phones from the server; without a
    // server, the program's default one.
    explicit ClsQuelmZeloConnector(std::shared_ptr<vorn::VornServer> server = {}, QObject* parent = nullptr);
    ~ClsQuelmZeloConnector() override;

    // The settings object the connector reads (AID4Supported); none reads as the defaults.
    void setAppOptions(const cOptionsMAnager* options) { options_ = options; }
    const cOptionsMAnager* AppOptions() const { return options_; }

    vorn::VornClient& MyVorn() { return *myVorn_; }
    // The phone object; null until the first connection, then kept.
    ClsMobile* ConnectedZelo() const { return connectedZelo_.get(); }
    ClsReplay& Replay() { return *replay_; }
    // ReplayLink, for the replay control.
    QObject* ConnectedPhone() const override;
    vorn::VornReplay& ReplayOfConnectedPhone() override;
    QString ConnectedIMEI() const override;
    QMetaObject::Connection OnTraceFileEnded(QObject* context, std::function<void()> handler) override;
    // The frame log, created at first use.
    ClsLog& logger();

    std::int32_t NbFrame() const { return nbFrame_; }
    double StartFrameNumber() const { return startFrameNumber_; }
    ClsCommandList& CommandList() { return commandList_; }
    // The file the server's recorder of the application-2 port reports now ("" without one).
    QString DumpFileName();
    std::int32_t ExtractTramellPossible();
    bool ReplayEnabled() const { return replayEnabled_; }
    std::int32_t State() const { return state_; }
    // The server's major version; "" (after TryToAccessToServer) when it cannot be read.
    QString GetVornVersion();
    // The alias of a raw IMEI, or its formatted IMEI when it has none.
    QString Label(const QString& sIMEI) const;
    void setLabel(const QString& sIMEI, const QString& NewAlias);
    // Takes the form's timer of the command time-out and sets its period (null: none).
    void setTimerTimeoutCommand(hclock::Timer* NewTmr);

    // The plugged phones, in order of arrival, numbered from 1.
    std::int32_t count() const { return static_cast<std::int32_t>(plugged_.size()); }
    QString IMEI(std::int32_t Index) const;
    QString rawIMEI(std::int32_t Index) const;
    QString rawIMEI(const QString& key) const;
    const QStringList& NewEnum() const { return plugged_; }
    void CLear() { plugged_.clear(); }
    void ResetNbFrame() override;
    // Adds the IMEIs of a character-code list: "|" ends an IMEI, codes 0 are skipped, and a
    // last IMEI without "|" counts from 15 characters on.
    void DecodeIMEIList(std::span<const std::int32_t> tChar, std::int32_t lNbChar);
    // False when the server could not extract the file's Tramell frames; `reason` then names
    // the file that failed and why.
    bool ExtractTramell(const QString& ZF2FileName, const QString& tramellFilename, QString* reason = nullptr);

    // Asks the server to open a port (`IMEI` "0": the first free phone; or a trace file's
    // path). The connection exists only once Connected has been raised. False when nothing
    // was opened: a connection is open already, or the server refused (a trace file it cannot
    // open raises Warning with the reason).
    bool Connect(std::int32_t AID, const QString& IMEI = QStringLiteral("0"), std::int32_t bParse = 1);
    // Turns a lost server into Disconnected (when connected) and ServerClosed.
    void TryToAccessToServer();
    void SaveAliasList();
    // Ends a live phone's recording, stops a running scan, switches the traces off unless the
    // phone restores them itself, lets pending events run and closes the port (a trace
    // file's at once); Disconnected follows from the server.
    void Disconnect(const QString& sIMEI, std::int32_t AID);
    // ZeloprotService::FrameSink: sends, logs and keeps a frame unless it is refused.
    void SendTo(std::shared_ptr<ClsFrame> Frame, bool bForcedSend) override;
    // Starts the server's recorder of the live port and requests the capabilities; raises
    // Recording(0) once the recorder runs. A recorder that cannot start (its folder missing
    // or read-only) raises Warning with the reason instead.
    void StartRecord();
    // Stops the recording and keeps it under sFileName or deletes it. False when a keep or a
    // delete failed (a failed keep gives the system's reason in `reason`): the recording then
    // stays where it was (RecordingFile) and a later call may try again. A recording kept or
    // deleted is forgotten: a second call touches no file.
    bool EndRecord(bool bKeepFile, const QString& sFileName, QString* reason = nullptr);
    // The recording of the last live connection not yet kept or deleted ("" when none).
    QString RecordingFile() const { return dumpFileName_; }

signals:
    void ZeloPlugged(const QString& sIMEI);              // 1
    void ConnectedZeloUnplugged(const QString& sIMEI);   // 2
    void ZeloUnplugged(const QString& sIMEI);            // 3
    void ServerClosed();                                 // 4
    void Connected(const QString& sIMEI, std::int32_t AID);      // 5
    void Disconnected(const QString& sIMEI, std::int32_t AID);   // 6
    void LogNotSaved();                                  // 7, declared for the main window
    void SystemError(std::int32_t lError);               // 8
    void MarkerListUpdated();                            // 9
    // 10: "No mobile response !", and the server's word that a recording stopped (full disk),
    // that the trace file being replayed is damaged or that a trace file cannot be opened,
    // with the reason.
    void Warning(const QString& sCause);
    void ErrorReceive(const ClsFrame& Frame);            // 11, declared only
    void NBFrameChange(std::int32_t NbFrame);            // 12
    void FrameTime(std::int32_t lElapsedTime);           // 13
    void AcknoledgeDefault();                            // 14
    // Raised just before AcknoledgeDefault for an acknowledgement with an error code: the
    // pending command it matched, so that a window can tell its own command's refusal.
    void CommandRefused(const ClsFrame& command);
    void Recording(std::int32_t State);                  // 15

private:
    // Handlers of MyVorn's events.
    void MyVorn_Connected(std::int32_t zeloAid, const vorn::PortParam& pPortParam);
    void MyVorn_Disconnected(std::int32_t Cause, const QString& IMEI, std::int32_t hSourcePort);
    void MyVorn_FramesReceived(std::int32_t hSourcePort);
    void MyVorn_MarquersReceived(std::int32_t hSourcePort);
    void MyVorn_MobilePlugged(const QString& IMEI, std::int32_t sType);
    void MyVorn_MobileUnplugged(const QString& IMEI, std::int32_t sType);
    void MyVorn_ServerEvent(std::int32_t lEventType, std::int32_t lEventCode, std::int32_t hSourcePort, const QString& strMessage);
    void MyVorn_SystemError(std::int32_t lErrorType, const QString& strMessage);

    void DispatchFrame(const std::shared_ptr<ClsFrame>& frame);
    void AcknowledgeFrame(const ClsFrame& frame);
    // Whether the phone declared the frame (the capability filter of SendTo).
    bool IsSupported(const ClsFrame& frame) const;
    // Stops the server's recorder of the open application-2 port (the file stays for
    // EndRecord to keep or delete).
    void StopRecorder();
    void TmrTimeout_Timer();
    void setTimerEnabled(bool on);
    // Forgets the pending commands, the expiry flags and the armed time-out of a connection
    // that has ended, so that the next one starts clean.
    void ClearPendingCommands();
    void raiseConnectedZeloUnplugged(const QString& imei);
    void readAliases();
    QString aliasKey() const;
    std::size_t pluggedIndex(std::int32_t index) const;

    std::unique_ptr<vorn::VornClient> myVorn_;
    std::unique_ptr<ClsMobile> connectedZelo_;
    std::unique_ptr<ClsReplay> replay_;
    std::unique_ptr<ClsLog> logger_;
    ClsCommandList commandList_;
    const cOptionsMAnager* options_ = nullptr;
    std::int32_t state_ = 0;
    std::int32_t nbFrame_ = 0;
    double startFrameNumber_ = -1;
    bool replayEnabled_ = true;
    QStringList plugged_;                  // raw IMEIs, in order of arrival
    std::map<QString, QString> aliases_;   // alias by raw IMEI
    QString dumpFileName_;
    hclock::Timer* timeoutTimer_ = nullptr;
    bool firstExpiry_ = false;    // set when a command is sent
    bool secondExpiry_ = false;   // set when the probe has been sent
    // ConnectedZeloUnplugged has been raised for the current connection.
    bool unpluggedRaised_ = false;
    // The IMEI the server gave with the current connection: the phone's, or the one a trace
    // file was recorded with.
    QString portIMEI_;
};

// The elapsed milliseconds of a live frame: its TDMA frame-number difference from the
// connection's first frame times 4.615 ms, ties to even; a difference that went negative
// because the frame number wrapped counts from the hyperframe on.
std::int32_t LiveElapsedMs(std::uint32_t frameNumber, double startFrameNumber);
