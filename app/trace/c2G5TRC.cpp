/*
 * Decodes the phone's trace frames into report objects and manages which traces the phone sends.
 * Decode filters by trace type, then by category: configuration replies update config_, while
 * trace frames go through DispatchTrace to one decoder per type, which picks the report class by
 * subtype. Most reports pass through announce, which decodes, stamps and emits them. The command
 * methods only send requests, so config_ changes when the phone answers or on Reset, not when a
 * command is sent. Frames with an unlisted type, category or subtype are dropped without an event.
 */
#include "c2G5TRC.h"

#include "AppError.h"
#include "ApplicationLink.h"
#include "ClsFrame.h"
#include "FctStd.h"
#include "ZeloprotService.h"
#include "c2G5IS.h"

#include "Cls2G5L1.h"
#include "Cls2G5LLC.h"
#include "Cls2G5MAC.h"
#include "Cls2G5QOSLLC.h"
#include "Cls2G5QOSRLC.h"
#include "Cls2G5RLC.h"
#include "Cls2G5RLSNR.h"
#include "Cls2G5RR.h"
#include "Cls2G5SNDCP.h"
#include "Cls2G5ServiceState.h"
#include "ClsBAList.h"
#include "ClsLM.h"
#include "ClsLM2G5RLCBlockHeaders.h"
#include "ClsNASGMM.h"
#include "ClsNASMM.h"
#include "ClsNASSM.h"
#include "ClsQoSGSM.h"
#include "c2G5LSGARC.h"
#include "c2G5QoSAMR.h"
#include "cLOCCoordinates.h"
#include "cLOCNmeaMessage.h"
#include "cLOCQos.h"
#include "cRLWifi.h"

namespace {

constexpr std::int32_t kAid = 2;
// Used both to ask for a configuration and to recognise the answer, so the two sides have to
// agree.
constexpr std::int32_t kConfigurationSubtype = 31;
// The trace types in the order they are switched on, off and announced.
constexpr std::array<std::int32_t, 5> kTraceTypes{0, 2, 1, 7, 9};
// The order of the configuration requests.
constexpr std::array<std::int32_t, 5> kRequestOrder{0, 1, 2, 7, 9};
constexpr std::int32_t kLocation = 9;

// Decode relies on this test to keep the type within config_, which DecodeConfigReply indexes
// without a check of its own. A type added here must stay below TraceTypeCount.
bool isTraceType(std::int32_t type)
{
    return type == 0 || type == 1 || type == 2 || type == 7 || type == 9;
}

// "$GPRMC," sentences carry a position.
constexpr std::int32_t kRmcSentence = 0;

} // namespace

c2G5TRC::~c2G5TRC()
{
    // Raised for all five types without asking what the phone declares, unlike Reset.
    for (const std::int32_t type : kTraceTypes)
        emit ConfigChange(type, 0);
}

std::int32_t c2G5TRC::supported(std::int32_t type) const
{
    return infos_ ? infos_->Capabilities().SupportedSubtype(type) : 0;
}

std::int32_t c2G5TRC::tsFormat() const
{
    return parent_ ? parent_->TSformat() : 0;
}

const MobileInfo* c2G5TRC::mobileInfo() const
{
    return infos_;
}

std::int32_t c2G5TRC::Config(std::int32_t TraceType) const
{
    // Activate and ChangeConfig read through this method, so a type outside 0 to 9 throws there
    // before anything is sent.
    if (TraceType < 0 || TraceType >= TraceTypeCount)
        throw AppError::indexOutOfRange(QStringLiteral("c2G5TRC"));
    return config_[static_cast<std::size_t>(TraceType)];
}

void c2G5TRC::DeactivateAll()
{
    for (const std::int32_t type : kTraceTypes) {
        if (type != kLocation || supported(kLocation) != 0)
            ZeloprotService::SendConfigBitmap(kAid, type, 0);
    }
}

void c2G5TRC::ActivateAll()
{
    for (const std::int32_t type : kTraceTypes) {
        // A type the phone does not declare gets bitmap 0, which leaves it switched off.
        if (type != kLocation)
            ZeloprotService::SendConfigBitmap(kAid, type, supported(type));
    }
}

void c2G5TRC::Activate(std::int32_t lType, std::int32_t Bitmap)
{
    // The comparison is with the bitmap the phone last reported, not the one last sent; until the
    // reply arrives, the same call sends again.
    if (Bitmap != Config(lType))
        ZeloprotService::SendConfigBitmap(kAid, lType, Bitmap);
}

void c2G5TRC::ChangeConfig(std::int32_t TraceType, std::int32_t SubType, bool TraceState)
{
    // With a reported bitmap of 5 (bits 0 and 2), setting SubType 1 sends 7 and clearing SubType 2
    // sends 1. The other bits come from the last report, so the phone's reply must arrive between
    // two changes for the second to include the first.
    const auto bit = static_cast<std::uint32_t>(FctStd::ShiftLeft(1, SubType));
    const auto config = static_cast<std::uint32_t>(Config(TraceType));
    const std::uint32_t bitmap = TraceState ? config | bit : config & ~bit;
    ZeloprotService::SendConfigBitmap(kAid, TraceType, static_cast<std::int32_t>(bitmap));
}

void c2G5TRC::RequestConfig(std::optional<std::int32_t> TraceType)
{
    if (TraceType) {
        ZeloprotService::SendRequest(kAid, *TraceType, kConfigurationSubtype);
        return;
    }
    for (const std::int32_t type : kRequestOrder) {
        if (type != kLocation || supported(kLocation) != 0)
            ZeloprotService::SendRequest(kAid, type, kConfigurationSubtype);
    }
}

void c2G5TRC::Decode(const ClsFrame& frame)
{
    if (!isTraceType(frame.lType()))
        return;
    switch (frame.Category()) {
    case 2:
    case 4: DecodeConfigReply(frame); break;
    case 3: DispatchTrace(frame); break;
    default: break;
    }
}

void c2G5TRC::DecodeConfigReply(const ClsFrame& frame)
{
    // Other subtypes in these categories are not configurations and must not overwrite the stored
    // bitmap.
    if (frame.SubType() != kConfigurationSubtype)
        return;
    const std::int32_t bitmap = frame.BitmapConfig();
    // Stored before the signal, so a handler that calls Config already reads the new value.
    config_[frame.lType()] = bitmap;
    emit ConfigChange(frame.lType(), bitmap);
}

void c2G5TRC::Reset()
{
    // Only the local copy is cleared and nothing is sent to the phone. All bitmaps are 0 before
    // the first signal, so a handler sees a consistent state whichever type it asks about.
    config_.fill(0);
    for (const std::int32_t type : kTraceTypes) {
        if (supported(type) != 0)
            emit ConfigChange(type, 0);
    }
}

// Report is deduced from the signal passed as `event`, so naming the signal also chooses the class
// to create. That class needs Decode(frame, info) and setTimeStamp. The stamp is set before the
// signal because handlers run inside the emit and may read it at once.
template <class Report>
void c2G5TRC::announce(const ClsFrame& frame, void (c2G5TRC::*event)(const std::shared_ptr<Report>&),
                       const MobileInfo* info)
{
    auto report = std::make_shared<Report>();
    report->Decode(frame, info);
    report->setTimeStamp(frame.FormatedTS(tsFormat()));
    emit (this->*event)(report);
}

void c2G5TRC::DispatchTrace(const ClsFrame& frame)
{
    switch (frame.lType()) {
    case 0: DecodeLayerMessage(frame); break;
    case 1: DecodeQoS(frame); break;
    case 2: DecodeLayerState(frame); break;
    case 7: DecodeRadioLink(frame); break;
    case 9: DecodeLocation(frame); break;
    default: break;
    }
}

void c2G5TRC::DecodeLayerMessage(const ClsFrame& frame)
{
    switch (frame.SubType()) {
    // These subtypes share one report class and one signal; subtype 4 has its own report and can
    // fail to decode, so it takes a separate path.
    case 0:
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
    case 7: announce(frame, &c2G5TRC::LayerMessageChange); break;
    case 4: DecodeBlockHeaders(frame); break;
    default: break;
    }
}

void c2G5TRC::DecodeBlockHeaders(const ClsFrame& frame)
{
    // The report builds its own time texts from the connection's first frame number.
    auto headers = std::make_shared<ClsLM2G5RLCBlockHeaders>();
    // The reference and the format are set before Decode so that they are in place when the texts
    // are built. Without a known start frame the report keeps its own default reference.
    if (const std::optional<double> start = parent_ ? parent_->StartFrameNumber() : std::nullopt)
        headers->setRefTS(*start);
    headers->setTSformat(tsFormat());
    // Zero means success. On any other result the half-decoded report is discarded and listeners
    // get the frame itself.
    if (headers->Decode(frame) == 0)
        emit RLCBlockHeaderChange(headers);
    else
        emit DecodingError(frame);
}

void c2G5TRC::DecodeQoS(const ClsFrame& frame)
{
    switch (frame.SubType()) {
    case 0: announce(frame, &c2G5TRC::QOSRLCChange, mobileInfo()); break;
    case 1: announce(frame, &c2G5TRC::QOSLLCChange); break;
    case 2: announce(frame, &c2G5TRC::QOSGSMChange, mobileInfo()); break;
    case 3: {
        // A report that carries a configuration replaces the one kept for the AMR window.
        auto report = std::make_shared<c2G5QoSAMR>();
        report->Decode(frame);
        // A report without a configuration leaves the earlier one in place. The update comes
        // before the signal, so a QOSAMRChange handler that calls AMRConfiguration gets the one
        // belonging to this report.
        if (report->Config())
            amrConfiguration_ = report->Config();
        report->setTimeStamp(frame.FormatedTS(tsFormat()));
        emit QOSAMRChange(report);
        break;
    }
    default: break;
    }
}

void c2G5TRC::DecodeLayerState(const ClsFrame& frame)
{
    switch (frame.SubType()) {
    case 0: announce(frame, &c2G5TRC::LS2G5ServiceStateChange); break;
    case 1: announce(frame, &c2G5TRC::LS2G5MACChange); break;
    case 2: announce(frame, &c2G5TRC::LS2G5RLCChange); break;
    case 3: announce(frame, &c2G5TRC::LS2G5RRChange); break;
    case 4: announce(frame, &c2G5TRC::LS2G5LLCChange); break;
    // The only layer-state report that is given the phone information; the others decode from the
    // frame alone.
    case 5: announce(frame, &c2G5TRC::LSMMChange, mobileInfo()); break;
    case 6: announce(frame, &c2G5TRC::LSGMMChange); break;
    case 7: announce(frame, &c2G5TRC::LSSMChange); break;
    case 8: announce(frame, &c2G5TRC::LS2G5SNDCPChange); break;
    case 9: announce(frame, &c2G5TRC::LS2G5GARCChange); break;
    default: break;
    }
}

void c2G5TRC::DecodeRadioLink(const ClsFrame& frame)
{
    switch (frame.SubType()) {
    case 0: announce(frame, &c2G5TRC::RL2G5Layer1ReportChange, mobileInfo()); break;
    case 1: announce(frame, &c2G5TRC::RL2G5CoverIChange); break;
    case 2: announce(frame, &c2G5TRC::RL2G5BAListChange); break;
    case 3: announce(frame, &c2G5TRC::RL2G5WifiChange); break;
    default: break;
    }
}

void c2G5TRC::DecodeLocation(const ClsFrame& frame)
{
    // Formatted once, so that a sentence and the coordinates taken from it carry the same time
    // stamp.
    const QString stamp = frame.FormatedTS(tsFormat());
    switch (frame.SubType()) {
    case 0: {
        auto message = std::make_shared<cLOCNmeaMessage>();
        message->Decode(frame);
        message->setTimeStamp(stamp);
        emit NMEAFrameReceived(message);
        // A position sentence raises two events, the raw message first and then its coordinates;
        // other sentences raise only the first.
        if (message->frameType() == kRmcSentence) {
            auto coordinates = std::make_shared<cLOCCoordinates>();
            coordinates->DecodeNMEA(message->Message());
            coordinates->setTimeStamp(stamp);
            emit CoordinatesChange(coordinates);
        }
        break;
    }
    // Positions reported directly use the same signal as those read from sentences, so one handler
    // receives both kinds.
    case 1: announce(frame, &c2G5TRC::CoordinatesChange); break;
    case 2: announce(frame, &c2G5TRC::LocationQOSChange); break;
    default: break;
    }
}
