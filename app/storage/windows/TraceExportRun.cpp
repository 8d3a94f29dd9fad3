/*
 * Exports a trace file by replaying it through a connector and feeding the decoded reports to a
 * TraceExport. Start asks for the connection, onConnected binds the exporter and starts the
 * replay, and the end of the replay, a cancel or a write failure leads to disconnectPort. The run
 * is over only when onDisconnected has cleared it, or when checkOpened finds that the file did not
 * open. The handlers share started_, state_ and zelo_: zelo_ is set from the opening of the port
 * until its disconnection, and each handler tests these fields to ignore events that do not belong
 * to its phase.
 */
#include "TraceExportRun.h"

#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "ClsReplay.h"
#include "Cls2G5SCNRFResult.h"
#include "Cls2G5ScannedBCCH.h"
#include "c2G5IS.h"
#include "c2G5SCN.h"
#include "c2G5SCNWifi.h"
#include "c2G5TRC.h"
#include "cAId2G5.h"

#include "VornReplay.h"

#include <algorithm>

namespace {
constexpr std::int32_t kApplication = 2;
}

TraceExportRun::TraceExportRun(ClsQuelmZeloConnector& connector, QObject* parent)
    : QObject(parent), connector_(connector)
{
    connect(&connector_, &ClsQuelmZeloConnector::Connected, this, [this] { onConnected(); });
    connect(&connector_, &ClsQuelmZeloConnector::Disconnected, this, [this] { onDisconnected(); });
    connect(&connector_, &ClsQuelmZeloConnector::NBFrameChange, this, [this](std::int32_t n) { onFrameCount(n); });
    connect(&connector_.Replay(), &ClsReplay::ReplayStop, this, [this] { onReplayStop(); });
    connect(&exporter_, &TraceExport::Failed, this, [this] { onExportFailed(); });
}

TraceExportRun::~TraceExportRun()
{
    // A run that ends with its owner drops its files and closes the port it opened.
    QObject::disconnect(&connector_, nullptr, this, nullptr);
    // With the handlers detached first, the stop and disconnection below cannot call back into a
    // run that is being destroyed.
    QObject::disconnect(&connector_.Replay(), nullptr, this, nullptr);
    unbind();
    exporter_.Abandon();
    if (started_ && zelo_ && connector_.State() == 1) {
        connector_.Replay().Stop_();
        disconnectPort();
    }
}

void TraceExportRun::Start(const QString& sourcePath, const QString& folder, std::int32_t timeFormat,
                           const QSet<QString>& ticked)
{
    if (started_ || state_ != Idle)
        return;
    started_ = true;
    cancelBeforeOpen_ = false;
    source_ = sourcePath;
    folder_ = folder;
    timeFormat_ = timeFormat;
    exporter_.setTicked(ticked);
    emit Started();
    connector_.Connect(kApplication, sourcePath, 0);
    // The server announces an opened file with a queued event, which therefore arrives before
    // this check; a file it could not open announces nothing.
    QMetaObject::invokeMethod(this, [this] { checkOpened(); }, Qt::QueuedConnection);
}

void TraceExportRun::checkOpened()
{
    // A set zelo_ means that onConnected has already taken the port, so the normal path through
    // onDisconnected ends the run.
    if (!started_ || zelo_)
        return;
    started_ = false;
    cancelBeforeOpen_ = false;
    emit Failed(QStringLiteral("The trace file \"%1\" cannot be opened.").arg(source_));
    emit Finished();
}

void TraceExportRun::Cancel()
{
    if (!started_)
        return;
    // Idle with started_ set is the time between Start and onConnected; there is no phone to
    // disconnect yet.
    if (state_ == Idle) {
        // The port has not opened yet: close it when it does.
        cancelBeforeOpen_ = true;
        return;
    }
    if (state_ != Playing)
        return;
    // The state changes before Stop_ because onReplayStop acts only while Playing; otherwise a
    // stop raised by this call would be taken for the end of the file and reported as Completed.
    state_ = Cancelling;
    connector_.Replay().Stop_();
    exporter_.Cancel();
    disconnectPort();
}

void TraceExportRun::onConnected()
{
    if (!started_ || state_ != Idle || zelo_)
        return;
    zelo_ = connector_.ConnectedZelo();
    if (!zelo_)
        return;
    // Nothing has been bound or begun here, so closing the port is enough; onDisconnected then
    // raises Finished.
    if (cancelBeforeOpen_) {
        state_ = Cancelling;
        disconnectPort();
        return;
    }
    cAId2G5* aid = zelo_->AId2G5();
    c2G5TRC* trace = aid->Trace();
    c2G5SCN* scanning = aid->Scanning();
    exporter_.BindTrace(*trace);
    TraceExport* exporter = &exporter_;
    // These connections are kept in bound_ so that unbind can remove them one by one without
    // touching other listeners of the scanning service.
    bound_.push_back(connect(scanning, &c2G5SCN::RFChange, exporter,
                             [exporter](const std::shared_ptr<Cls2G5SCNRFResult>& r) { if (r) exporter->ExportRF(*r); }));
    bound_.push_back(connect(scanning, &c2G5SCN::BCCHChange, exporter,
                             [exporter](const std::shared_ptr<Cls2G5ScannedBCCH>& r) { if (r) exporter->ExportBCCH(*r); }));
    bound_.push_back(connect(scanning, &c2G5SCN::WiFiChange, exporter,
                             [exporter](const std::shared_ptr<c2G5SCNWifi>& r) { if (r) exporter->ExportReport(*r); }));
    // The time format is set before the replay starts, so that the first rows already use it.
    zelo_->setTSformat(timeFormat_);
    ClsReplay& replay = connector_.Replay();
    frameTotal_ = replay.NbFrame();
    // Whole frames per percent: 2500 frames give a step of 25, 80 frames give 0, which
    // onFrameCount treats as "report every frame".
    step_ = frameTotal_ / 100;
    exporter_.Begin({folder_, replay.ZF2FileName(), replay.HeaderToExport()}, aid->InfosAndSettings());
    // Must precede PlayAsync: onFrameCount and onReplayStop ignore whatever arrives in another
    // state.
    state_ = Playing;
    emit PlayStarted();
    replay.setSpeed(vorn::ReplayControl::MaxSpeed);
    replay.PlayAsync();
}

void TraceExportRun::onReplayStop()
{
    if (!started_ || state_ != Playing)
        return;
    // Leaving Playing before Finish lets onExportFailed report a failure to close the files
    // without stopping the replay or disconnecting a second time; the port is closed once, below.
    state_ = Complete;
    emit Progress(100);
    if (exporter_.Finish())
        emit Completed(source_);
    disconnectPort();
}

void TraceExportRun::onExportFailed()
{
    if (!started_ || state_ == Idle)
        return;
    // A failure while the file plays stops it; one while the files are closed (at the end
    // or after a cancel) ends the run that is already stopping.
    const bool playing = state_ == Playing;
    if (playing) {
        state_ = Cancelling;
        connector_.Replay().Stop_();
    }
    emit Failed(exporter_.Error());
    if (playing)
        disconnectPort();
}

void TraceExportRun::onDisconnected()
{
    if (!started_ || !zelo_)
        return;
    state_ = Closing;
    // unbind reaches the trace service through zelo_, so it has to run before the pointer is
    // cleared.
    unbind();
    exporter_.Abandon();   // files not closed by now are dropped
    zelo_ = nullptr;
    started_ = false;
    cancelBeforeOpen_ = false;
    // The run is fully reset before Finished is raised, so a handler may call Start again at once.
    state_ = Idle;
    emit Finished();
}

void TraceExportRun::onFrameCount(std::int32_t count)
{
    if (!started_ || state_ != Playing || count <= 0)
        return;
    // A trace of fewer than 100 frames shows its progress at every frame.
    if (step_ > 0 && count % step_ != 0)
        return;
    // The product is taken in 64 bits because count * 100 passes the 32-bit range above about 21
    // million frames. With 2500 frames, count 1250 gives 50; a count beyond the total is capped at
    // 100.
    const std::int64_t percent = frameTotal_ > 0 ? static_cast<std::int64_t>(count) * 100 / frameTotal_ : 100;
    emit Progress(static_cast<std::int32_t>(std::min<std::int64_t>(percent, 100)));
}

void TraceExportRun::disconnectPort()
{
    if (!zelo_)
        return;
    // The port is identified by the phone's IMEI and the application number given to Connect.
    // zelo_ stays set afterwards, since onDisconnected needs it to recognise the end of this run.
    connector_.Disconnect(zelo_->AId2G5()->InfosAndSettings()->rawIMEI(), kApplication);
}

void TraceExportRun::unbind()
{
    for (const QMetaObject::Connection& c : bound_)
        disconnect(c);
    bound_.clear();
    // Removes whatever connects the trace service to the exporter; bound_ holds only the scanning
    // connections. zelo_ is null when the port never opened.
    if (zelo_ && zelo_->AId2G5() && zelo_->AId2G5()->Trace())
        QObject::disconnect(zelo_->AId2G5()->Trace(), nullptr, &exporter_, nullptr);
}
