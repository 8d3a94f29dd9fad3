// The connector's life cycle: creation, plugged phones and aliases, connection and
// disconnection, recording, and the server's events about ports, phones and itself.
#include "ClsQuelmZeloConnector.h"

#include "AppError.h"
#include "ApplicationIds.h"
#include "ClsMobile.h"
#include "ClsReplay.h"
#include "DialogService.h"
#include "FctStd.h"
#include "MdlRegistry.h"
#include "RecordingKeeper.h"
#include "c2G5FRC.h"
#include "c2G5IS.h"
#include "c2G5SCN.h"
#include "c2G5TRC.h"
#include "cAId2G5.h"
#include "cAIdDVBH.h"
#include "cDVBHIS.h"
#include "cDVBHTRC.h"
#include "cOptionsMAnager.h"

#include "Timer.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>

namespace {

// How often Disconnect lets pending events run before it closes the port, so that the
// commands just sent leave and their answers are handled.
constexpr int kDisconnectPumps = 10000;

std::unique_ptr<vorn::VornClient> makeClient(std::shared_ptr<vorn::VornServer> server)
{
    return server ? std::make_unique<vorn::VornClient>(std::move(server)) : std::make_unique<vorn::VornClient>();
}

} // namespace

// The phones already plugged are put straight into the list, so they raise no ZeloPlugged. The
// client's events are connected last, when the client, the list and the replay object their
// handlers may use all exist.
ClsQuelmZeloConnector::ClsQuelmZeloConnector(std::shared_ptr<vorn::VornServer> server, QObject* parent)
    : QObject(parent)
{
    readAliases();
    myVorn_ = makeClient(std::move(server));
    const vorn::VornDeviceList devices = myVorn_->PluggedDevices();
    // The server's device list is numbered from 1, so with three devices i runs over 1, 2 and 3.
    for (std::int32_t i = 1; i <= devices.Count(); ++i) {
        const vorn::PluggedDevice& device = devices.Item(i);
        if (device.Kind == vorn::DevicePhone && !plugged_.contains(device.IMEI))
            plugged_.append(device.IMEI);
    }
    replay_ = std::make_unique<ClsReplay>();
    replay_->setParent(this);

    using C = vorn::VornClient;
    connect(myVorn_.get(), &C::Connected, this, &ClsQuelmZeloConnector::MyVorn_Connected);
    connect(myVorn_.get(), &C::Disconnected, this, &ClsQuelmZeloConnector::MyVorn_Disconnected);
    connect(myVorn_.get(), &C::FramesReceived, this, &ClsQuelmZeloConnector::MyVorn_FramesReceived);
    connect(myVorn_.get(), &C::MarquersReceived, this, &ClsQuelmZeloConnector::MyVorn_MarquersReceived);
    connect(myVorn_.get(), &C::MobilePlugged, this, &ClsQuelmZeloConnector::MyVorn_MobilePlugged);
    connect(myVorn_.get(), &C::MobileUnplugged, this, &ClsQuelmZeloConnector::MyVorn_MobileUnplugged);
    connect(myVorn_.get(), &C::ServerEvent, this, &ClsQuelmZeloConnector::MyVorn_ServerEvent);
    connect(myVorn_.get(), &C::SystemError, this, &ClsQuelmZeloConnector::MyVorn_SystemError);
}

ClsQuelmZeloConnector::~ClsQuelmZeloConnector()
{
    // Only the global connector clears the registration; a private one that closes must leave the
    // global one in place.
    if (ZeloprotService::Connector() == this)
        ZeloprotService::SetConnector(nullptr);
    setTimerTimeoutCommand(nullptr);
    replay_->setParent(nullptr);
    replay_.reset();
    // The phone object goes before the client whose events it follows.
    connectedZelo_.reset();
    myVorn_.reset();
}

QString ClsQuelmZeloConnector::aliasKey() const
{
    return MdlRegistry::ProgramKey() + QStringLiteral("\\IMEI");
}

void ClsQuelmZeloConnector::readAliases()
{
    QList<MdlRegistry::RegValueRow> rows;
    // Aliases that cannot be read are no error: the map stays empty and Label falls back on
    // formatted IMEIs.
    if (MdlRegistry::RegEnumValues(MdlRegistry::HKEY_LOCAL_MACHINE, aliasKey(), rows) != MdlRegistry::RegOk)
        return;
    for (const MdlRegistry::RegValueRow& row : rows)
        aliases_[row.Name] = row.Data;
}

// Writes the aliases of the phones plugged at this moment. An alias given to a phone that has
// since been unplugged stays in memory and is not written by this call.
void ClsQuelmZeloConnector::SaveAliasList()
{
    MdlRegistry::WriteBatch batch;
    for (const QString& imei : plugged_) {
        const auto alias = aliases_.find(imei);
        if (alias != aliases_.end())
            MdlRegistry::RegWriteValue(MdlRegistry::HKEY_LOCAL_MACHINE, aliasKey(), imei, alias->second, MdlRegistry::KindText);
    }
}

QString ClsQuelmZeloConnector::Label(const QString& sIMEI) const
{
    const auto alias = aliases_.find(sIMEI);
    // An alias stored as empty text counts as an alias and is returned empty; MyVorn_Connected
    // tests for that case itself.
    return alias != aliases_.end() ? alias->second : FctStd::FormatIMEI(sIMEI);
}

void ClsQuelmZeloConnector::setLabel(const QString& sIMEI, const QString& NewAlias)
{
    aliases_[sIMEI] = NewAlias;
}

std::size_t ClsQuelmZeloConnector::pluggedIndex(std::int32_t index) const
{
    // Index is 1-based while the list is 0-based: with two phones, 1 and 2 give positions 0 and 1,
    // and 0 or 3 is an index error.
    if (index < 1 || index > count())
        throw AppError::indexOutOfRange(QStringLiteral("ClsQuelmZeloConnector"));
    return static_cast<std::size_t>(index - 1);
}

QString ClsQuelmZeloConnector::IMEI(std::int32_t Index) const
{
    return FctStd::FormatIMEI(rawIMEI(Index));
}

QString ClsQuelmZeloConnector::rawIMEI(std::int32_t Index) const
{
    return plugged_[static_cast<qsizetype>(pluggedIndex(Index))];
}

QString ClsQuelmZeloConnector::rawIMEI(const QString& key) const
{
    if (!plugged_.contains(key))
        throw AppError::invalidArgument(QStringLiteral("ClsQuelmZeloConnector"));
    return key;
}

// Collects characters until a "|" closes the IMEI. The 15-character minimum applies to the
// unterminated tail alone, so a list cut off in the middle of its last IMEI does not add a partial
// one: a tail of 14 characters is dropped. An IMEI already in the list is not added twice.
void ClsQuelmZeloConnector::DecodeIMEIList(std::span<const std::int32_t> tChar, std::int32_t lNbChar)
{
    // The count is held between 0 and the size of the list: -1 reads nothing, and 20 announced
    // with 16 codes present reads 16.
    const std::size_t n = std::min(tChar.size(), static_cast<std::size_t>(std::max(lNbChar, 0)));
    QString current;
    const auto add = [this](const QString& imei) {
        if (!plugged_.contains(imei))
            plugged_.append(imei);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t code = tChar[i];
        if (code == 0)
            continue;
        if (code == '|') {
            add(current);
            current.clear();
        } else {
            current += QChar(static_cast<char16_t>(code & 0xFFFF));
        }
    }
    if (current.size() >= 15)
        add(current);
}

ClsLog& ClsQuelmZeloConnector::logger()
{
    if (!logger_)
        logger_ = std::make_unique<ClsLog>();
    return *logger_;
}

void ClsQuelmZeloConnector::ResetNbFrame()
{
    nbFrame_ = 0;
    emit NBFrameChange(0);
}

QObject* ClsQuelmZeloConnector::ConnectedPhone() const
{
    return connectedZelo_.get();
}

vorn::VornReplay& ClsQuelmZeloConnector::ReplayOfConnectedPhone()
{
    // Needs a phone object, so a connection must have been made before; ConnectedIMEI and
    // OnTraceFileEnded have the same precondition.
    return myVorn_->ReplayOf(connectedZelo_->portHandle(kAid2G5));
}

QString ClsQuelmZeloConnector::ConnectedIMEI() const
{
    // A trace file's phone tells its IMEI only as the file plays (an export's header is
    // written before): until then it is the IMEI the file was recorded with.
    const QString reported = connectedZelo_->AId2G5()->InfosAndSettings()->rawIMEI();
    return FctStd::FormatIMEI(reported.isEmpty() ? portIMEI_ : reported);
}

QMetaObject::Connection ClsQuelmZeloConnector::OnTraceFileEnded(QObject* context, std::function<void()> handler)
{
    // The phone object is reused by later connections, so a handler stays attached across them
    // until its context is destroyed or the returned connection is cut.
    return connect(connectedZelo_.get(), &ClsMobile::TraceFileEnded, context, std::move(handler));
}

QString ClsQuelmZeloConnector::DumpFileName()
{
    if (!connectedZelo_)
        return {};
    try {
        // This asks the server for the recorder's current file, whereas RecordingFile returns the
        // name noted by StartRecord, which is still there after the port has closed.
        return myVorn_->RecorderOf(connectedZelo_->portHandle(kAid2G5)).FileName();
    } catch (const vorn::VornError&) {
        return {};
    }
}

std::int32_t ClsQuelmZeloConnector::ExtractTramellPossible()
{
    try {
        return myVorn_->TramellExtractionAvailable();
    } catch (const vorn::VornError&) {
        return 0;
    }
}

bool ClsQuelmZeloConnector::ExtractTramell(const QString& ZF2FileName, const QString& tramellFilename, QString* reason)
{
    try {
        myVorn_->ExtractTramell(ZF2FileName, tramellFilename);
        return true;
    } catch (const vorn::VornError& error) {
        if (reason)
            *reason = error.message();
        return false;
    }
}

QString ClsQuelmZeloConnector::GetVornVersion()
{
    try {
        return QString::number(myVorn_->Version().Server.Major);
    } catch (const vorn::VornError&) {
        TryToAccessToServer();
        return {};
    }
}

// Reading the version serves as a probe: if the server answers, nothing is raised, so a caller may
// use this after any failed call to tell a refusal from a lost server.
void ClsQuelmZeloConnector::TryToAccessToServer()
{
    try {
        myVorn_->Version();
        return;
    } catch (const vorn::VornError&) {
    }
    if (state_ == 1) {
        // The handle is closed before the signals go out, so that their handlers, and StartRecord
        // after its own probe, see that the port is gone.
        connectedZelo_->setportHandle(kAid2G5, ClsMobile::ClosedPort);
        ClearPendingCommands();
        emit Disconnected(connectedZelo_->AId2G5()->InfosAndSettings()->rawIMEI(), kAid2G5);
    }
    emit ServerClosed();
}

bool ClsQuelmZeloConnector::Connect(std::int32_t AID, const QString& IMEI, std::int32_t bParse)
{
    if (state_ != 0)
        return false;
    try {
        myVorn_->OpenPort(AID, IMEI, bParse);
        return true;
    } catch (const vorn::VornError& error) {
        TryToAccessToServer();
        // Only a trace file that cannot be opened gets a warning here; other refusals, such as no
        // free phone, are told by the false result alone.
        if (error.code() == vorn::VornError::BadTraceFile || error.code() == vorn::VornError::FileError)
            emit Warning(QStringLiteral("The trace file %1 cannot be opened: %2").arg(IMEI, error.reason()));
        return false;
    }
}

void ClsQuelmZeloConnector::MyVorn_Connected(std::int32_t zeloAid, const vorn::PortParam& pPortParam)
{
    // The connection is carried by the application-2 port; the opening of another application's
    // port must not restart the recording or raise Connected again.
    if (zeloAid != kAid2G5)
        return;
    if (!connectedZelo_) {
        connectedZelo_ = std::make_unique<ClsMobile>(this);
        // Connected once, together with the creation of the phone object. Outside this branch,
        // every new connection would add another call of the probe for the same signal.
        connect(connectedZelo_.get(), &ClsMobile::CommunicationDefault, this, &ClsQuelmZeloConnector::TryToAccessToServer);
    }
    state_ = 1;
    unpluggedRaised_ = false;
    portIMEI_ = pPortParam.IMEI;
    // The handle has to be stored before StartRecord below, which reads it to find the recorder.
    connectedZelo_->setportHandle(kAid2G5, pPortParam.PortHandle);
    const bool aid4 = options_ && options_->AID4Supported();
    try {
        // The masks add up one bit per id: 40 is 8 + 32 for ids 3 and 5, and 56 is 8 + 16 + 32 for
        // ids 3, 4 and 5.
        myVorn_->OpenApplications(pPortParam.PortHandle, aid4 ? FurtherApplicationsWithAID4 : FurtherApplications);
    } catch (const vorn::VornError&) {
        TryToAccessToServer();
    }
    // Must come before the Virtual test below: a trace file is neither recorded nor asked for its
    // capabilities.
    connectedZelo_->setVirtual(pPortParam.SourceKind == vorn::SourceTraceFile);
    connectedZelo_->setzeloc(myVorn_.get());
    const QString label = Label(pPortParam.IMEI);
    connectedZelo_->AId2G5()->InfosAndSettings()->setAlias(label.isEmpty() ? FctStd::FormatIMEI(pPortParam.IMEI) : label);
    if (!connectedZelo_->Virtual())
        StartRecord();
    // Raised last, so that the windows find the port, the alias and the recording already set up.
    emit Connected(pPortParam.IMEI, kAid2G5);
}

// Only asks for the end of the connection: the state, the pending commands and the application
// objects are reset in MyVorn_Disconnected, once the server reports the port's end.
void ClsQuelmZeloConnector::Disconnect(const QString& sIMEI, std::int32_t AID)
{
    if (!connectedZelo_)
        return;
    cAId2G5& aid2G5 = *connectedZelo_->AId2G5();
    c2G5IS& infos = *aid2G5.InfosAndSettings();
    // Another phone's disconnection leaves this connection, and its time-out, alone.
    if (sIMEI != infos.rawIMEI())
        return;
    setTimerEnabled(false);
    if (connectedZelo_->portHandle(AID) == ClsMobile::ClosedPort) {
        MsgBox(QStringLiteral("Halvex 4 is not connected to IMEI : ") + FctStd::FormatIMEI(sIMEI)
                   + QStringLiteral(" on port ID : ") + QString::number(AID) + QStringLiteral("!"),
               MsgBoxStyle::Exclamation);
        return;
    }
    // The drive's recording ends with the drive: what the disconnection exchanges with the
    // phone (the scan's stop, the traces switched off) is no part of it, so that a replay of
    // the recording ends on the drive's last state.
    if (!connectedZelo_->Virtual())
        StopRecorder();
    if (aid2G5.Scanning()->Mode() != 0)
        aid2G5.Scanning()->Stop_();
    // Nothing is switched off on a trace file, nor on a phone whose restore mode is other than 0.
    // The DVB-H traces are addressed only if the phone declared DVB-H.
    if (infos.TraceRestoreMode() == 0 && !connectedZelo_->Virtual()) {
        if (infos.Capabilities().DVBH())
            connectedZelo_->AIdDVBH()->Trace()->DeactivateAll();
        aid2G5.Trace()->DeactivateAll();
    }
    try {
        // Nothing is sent to a trace file, so nothing is waited for: pumping would only play
        // the file on (at "Max" to its end) before its port closes.
        if (!connectedZelo_->Virtual())
            for (int i = 0; i < kDisconnectPumps; ++i)
                QCoreApplication::processEvents();
        // The pumping may have seen the connection end already.
        const std::int32_t port = connectedZelo_->portHandle(kAid2G5);
        if (port != ClsMobile::ClosedPort)
            myVorn_->ClosePort(port);
    } catch (const vorn::VornError&) {
        TryToAccessToServer();
    }
}

// Brings the phone object back to its unconnected state without deleting it. The capabilities
// decide which application objects are reset, so they are consulted before infos.Reset().
void ClsQuelmZeloConnector::MyVorn_Disconnected(std::int32_t Cause, const QString& IMEI, std::int32_t)
{
    if (!connectedZelo_)
        return;
    cAId2G5& aid2G5 = *connectedZelo_->AId2G5();
    c2G5IS& infos = *aid2G5.InfosAndSettings();
    const ClsMobileCapabilities& capabilities = infos.Capabilities();
    if (capabilities.Trace2G5Authorized())
        aid2G5.Trace()->Reset();
    if (capabilities.SupportedSubtype(3) != 0)
        aid2G5.Forcing()->Reset();
    connectedZelo_->AIdDVBH()->Trace()->Reset();
    if (capabilities.DVBH())
        connectedZelo_->AIdDVBH()->InfosAndSettings()->Reset();
    infos.Reset();
    state_ = 0;
    ClearPendingCommands();
    // The phone's report that the scan stopped may not have come before the port closed.
    aid2G5.Scanning()->Reset();
    // Only a requested close counts as Disconnected; any other cause is treated as the phone
    // having been unplugged, which may have been reported already.
    if (Cause == vorn::CauseClosed)
        emit Disconnected(IMEI, kAid2G5);
    else
        raiseConnectedZeloUnplugged(IMEI);
    // Cleared after the signals, so their handlers still see the old handle and frame count
    // although State() is already 0.
    connectedZelo_->setportHandle(kAid2G5, ClsMobile::ClosedPort);
    startFrameNumber_ = -1;
    nbFrame_ = 0;
}

void ClsQuelmZeloConnector::raiseConnectedZeloUnplugged(const QString& imei)
{
    // The server reports an unplugged phone twice (MobileUnplugged, then the port's end);
    // the windows hear it once per connection.
    if (unpluggedRaised_)
        return;
    // Set before the signal, so that a second report arriving while the handlers run is ignored
    // too.
    unpluggedRaised_ = true;
    emit ConnectedZeloUnplugged(imei);
}

void ClsQuelmZeloConnector::MyVorn_MobilePlugged(const QString& IMEI, std::int32_t sType)
{
    // A phone already listed, for instance by the constructor, raises no second ZeloPlugged.
    if (sType != vorn::DevicePhone || plugged_.contains(IMEI))
        return;
    plugged_.append(IMEI);
    emit ZeloPlugged(IMEI);
}

void ClsQuelmZeloConnector::MyVorn_MobileUnplugged(const QString& IMEI, std::int32_t sType)
{
    if (sType != vorn::DevicePhone)
        return;
    plugged_.removeAll(IMEI);
    // During the replay of a trace file the phone it was recorded from may itself be plugged in
    // and then removed. Its IMEI matches, but the replay is not affected, so this is an ordinary
    // ZeloUnplugged.
    if (connectedZelo_ && connectedZelo_->AId2G5()->InfosAndSettings()->rawIMEI() == IMEI && state_ == 1
        && !connectedZelo_->Virtual())
        raiseConnectedZeloUnplugged(IMEI);
    else
        emit ZeloUnplugged(IMEI);
}

void ClsQuelmZeloConnector::MyVorn_MarquersReceived(std::int32_t)
{
    emit MarkerListUpdated();
}

void ClsQuelmZeloConnector::MyVorn_ServerEvent(std::int32_t lEventType, std::int32_t, std::int32_t hSourcePort,
                                               const QString& strMessage)
{
    // Handled before the port filter below, because the server's closing concerns the connector
    // whatever port the event names, and even without a phone object.
    if (lEventType == vorn::EventServerClosing) {
        emit ServerClosed();
        return;
    }
    // The ClosedPort test is needed because a closed phone's handle is -1: an event that carries
    // -1 would otherwise match it.
    if (!connectedZelo_ || hSourcePort == ClsMobile::ClosedPort || hSourcePort != connectedZelo_->portHandle(kAid2G5))
        return;
    if (lEventType == vorn::EventRecordingStopped) {
        // The file keeps what was recorded up to there; keeping it is still offered at the end.
        emit Recording(1);
        emit Warning(QStringLiteral("The recording stopped: ") + strMessage);
    } else if (lEventType == vorn::EventReplayDamaged) {
        emit Warning(QStringLiteral("The trace file is damaged: ") + strMessage);
    }
}

void ClsQuelmZeloConnector::MyVorn_SystemError(std::int32_t lErrorType, const QString&)
{
    if (lErrorType == vorn::ErrorServerClosing) {
        // The phone object is null until the first connection; the state test keeps this from
        // being reached without one.
        if (state_ == 1) {
            connectedZelo_->AId2G5()->InfosAndSettings()->Reset();
            connectedZelo_->AId2G5()->Trace()->Reset();
        }
        emit ServerClosed();
    } else if (lErrorType == vorn::ErrorReplayUnavailable) {
        replayEnabled_ = false;
        emit SystemError(vorn::ErrorReplayUnavailable);
    }
}

void ClsQuelmZeloConnector::StartRecord()
{
    const std::int32_t port = connectedZelo_ ? connectedZelo_->portHandle(kAid2G5) : ClsMobile::ClosedPort;
    QString notStarted;
    if (port != ClsMobile::ClosedPort) {
        try {
            vorn::VornRecorder& recorder = myVorn_->RecorderOf(port);
            recorder.Start();
            // Noted only once the recorder has started, and kept here because EndRecord usually
            // needs it after the port, and the recorder with it, has gone.
            dumpFileName_ = recorder.FileName();
        } catch (const vorn::VornError& error) {
            notStarted = error.message();
            TryToAccessToServer();
        }
    }
    // Asked for even when the recorder failed, since the connection goes on without a recording
    // and the capabilities decide what Disconnect and MyVorn_Disconnected do.
    if (connectedZelo_)
        connectedZelo_->AId2G5()->InfosAndSettings()->RequestCapaBilities();
    // A lost server has been reported by now (ServerClosed); any other failure is the recorder's.
    if (notStarted.isEmpty())
        emit Recording(0);
    else if (connectedZelo_ && connectedZelo_->portHandle(kAid2G5) != ClsMobile::ClosedPort)
        emit Warning(QStringLiteral("The recording cannot be started: ") + notStarted);
}

// Leaves dumpFileName_ alone, so EndRecord can still keep or delete the file. Calling it again, or
// with the port closed, does no harm: Disconnect stops the recorder first and EndRecord calls this
// once more.
void ClsQuelmZeloConnector::StopRecorder()
{
    const std::int32_t port = connectedZelo_ ? connectedZelo_->portHandle(kAid2G5) : ClsMobile::ClosedPort;
    if (port == ClsMobile::ClosedPort)
        return;
    try {
        myVorn_->RecorderOf(port).Stop();
    } catch (const vorn::VornError&) {
        // The recorder also ends with its port.
    }
}

bool ClsQuelmZeloConnector::EndRecord(bool bKeepFile, const QString& sFileName, QString* reason)
{
    // Stopped first, so that the file is not moved or deleted while the recorder is still writing
    // to it.
    StopRecorder();
    bool done = true;
    if (!dumpFileName_.isEmpty()) {
        // A file that has vanished makes a delete succeed, as there is nothing left to remove, but
        // makes a keep fail with the system's "no such file" text. Its name is forgotten in both
        // cases, since another try could not find it either.
        if (!QFile::exists(dumpFileName_)) {
            // Nothing left to keep or delete; the chosen file is not touched.
            done = !bKeepFile;
            if (reason && bKeepFile)
                *reason = QString::fromLocal8Bit(std::strerror(ENOENT));
            dumpFileName_.clear();
        } else if (bKeepFile) {
            QCoreApplication::processEvents();
            done = RecordingKeeper::MoveReplacing(dumpFileName_, sFileName, reason);
        } else {
            done = RecordingKeeper::Remove(dumpFileName_);
        }
        // After a failed move or delete the name is kept, so RecordingFile still gives it and the
        // caller can try again, for instance with another target.
        if (done)
            dumpFileName_.clear();
    }
    // Raised on every path, including a failed keep and a call with nothing recorded, because the
    // recorder has been stopped in any case; the result alone tells whether the file was dealt
    // with.
    emit Recording(1);
    return done;
}
