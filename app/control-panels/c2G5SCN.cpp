/*
 * Starts and stops the phone's scans and turns its frames into signals. The start methods send a
 * command and note that the scan was started here; the running type changes later, when Decode
 * meets a state report or a first result. State changes pass through setScanState, which keeps the
 * type, the started-here mark and StatusChange in step. Result frames share announceResult, which
 * differs only in the result class and the signal raised.
 */
#include "c2G5SCN.h"

#include "ApplicationLink.h"
#include "Cls2G5SCNRFResult.h"
#include "Cls2G5ScannedBCCH.h"
#include "ClsFrame.h"
#include "ClsMobileCapabilities.h"
#include "DialogService.h"
#include "ZeloprotService.h"
#include "c2G5IS.h"
#include "c2G5SCNWifi.h"

namespace {

constexpr std::int32_t kC2G5SCNAid = 2;
constexpr std::int32_t kC2G5SCNType = 5;
constexpr std::int32_t kC2G5SCNCommand = 0;
constexpr std::int32_t kStateSubtype = 31;
constexpr std::int32_t kPcs1900 = 3;
constexpr std::int32_t kSetBands = 4;   // a by-set scan carries bands 0 to 3

// A channel as 3 + 8 bits. PCS 1900 channels are entered as 512-810 and travel with 1024
// added; one that already carries it (a set decoded from the phone) travels unchanged.
void appendChannel(ZeloprotService::Content& content, std::int32_t band, std::int32_t channel)
{
    // Channel 600 of band 3 becomes 1624 and is sent as 6, 88; a channel already given as 1624
    // yields the same two bytes.
    if (band == kPcs1900 && channel < 1024)
        channel += 1024;
    content.push_back((channel >> 8) & 7);
    content.push_back(channel & 0xFF);
}

} // namespace

bool c2G5SCN::ShowScanningWindow() const
{
    return (parent_ && parent_->Virtual()) || startedHere_;
}

void c2G5SCN::Stop_()
{
    // The scan type goes into the subtype, so this relies on the type last reported by the phone.
    // The type itself stays until the phone reports the end.
    ZeloprotService::SendCommand(kC2G5SCNAid, kC2G5SCNType, mode_, kC2G5SCNCommand, {0, 0});
}

bool c2G5SCN::bandSupported(std::int32_t band) const
{
    // Without an information service no band counts as supported.
    return infos_ && infos_->Capabilities().IsBandSupported(band);
}

bool c2G5SCN::StartBySet(std::int32_t ScanningType, const cFreqSets& FreqSets)
{
    ZeloprotService::Content ranges;
    std::int32_t n = 0;
    for (std::int32_t band = 0; band < kSetBands; ++band) {
        // Ranges of an unsupported band are skipped before counting, so they do not use up the
        // limit of 63.
        if (!bandSupported(band))
            continue;
        for (const ClsChannelSet& range : FreqSets.FreqSet(band)) {
            appendChannel(ranges, band, range.StartChannel());
            appendChannel(ranges, band, range.EndChannel());
            ++n;
        }
    }
    if (n > MaxSetRanges) {
        MsgBox(QStringLiteral("The frequency set holds %1 ranges: at most %2 can be scanned at once.").arg(n).arg(MaxSetRanges),
               MsgBoxStyle::Exclamation);
        return false;
    }
    // Two channels of two bytes per range plus the count byte make 4n + 1: 63 ranges give 253,
    // while 64 would give 257 and no longer fit one byte. The count itself fits the six bits of
    // the mask.
    ZeloprotService::Content content{BySet, 4 * n + 1, n & 0x3F};
    content.insert(content.end(), ranges.begin(), ranges.end());
    ZeloprotService::SendCommand(kC2G5SCNAid, kC2G5SCNType, ScanningType, kC2G5SCNCommand, content);
    startedHere_ = true;
    return true;
}

void c2G5SCN::Start(std::int32_t ScanningType, std::int32_t ScanningMode, const cFreqSets*)
{
    ZeloprotService::SendCommand(kC2G5SCNAid, kC2G5SCNType, ScanningType, kC2G5SCNCommand, {ByBand, 1, ScanningMode});
    // Set at sending, before any report, so ShowScanningWindow is true from now on; setScanState
    // or Reset clears it.
    startedHere_ = true;
}

void c2G5SCN::StartScanningWifi()
{
    ZeloprotService::SendCommand(kC2G5SCNAid, kC2G5SCNType, WiFiScan, kC2G5SCNCommand, {1, 0});
    startedHere_ = true;
}

void c2G5SCN::RequestState()
{
    ZeloprotService::SendRequest(kC2G5SCNAid, kC2G5SCNType, kStateSubtype);
}

void c2G5SCN::Decode(const ClsFrame& frame)
{
    if (frame.lType() != kC2G5SCNType)
        return;
    switch (frame.Category()) {
    case 2:
    case 4: DecodeReply(frame); break;
    case 3: DecodeResult(frame); break;
    default: break;
    }
}

// Subtypes 1 and 2 report the scan parameters, subtype 31 the running scan type (0: none).
void c2G5SCN::DecodeReply(const ClsFrame& frame)
{
    // A reply with an error code is dropped before its items are read, so the stored parameters
    // and scan state stay.
    if (frame.ErrorCode() != 0)
        return;
    switch (frame.SubType()) {
    case RFScan:
    case BCCHScan: DecodeParameters(frame); break;
    case kStateSubtype: {
        const std::int32_t type = frame.Item(1);
        // Raises StatusChange for every such report, even when the type is unchanged.
        setScanState(type, type != NoScan);
        break;
    }
    default: break;
    }
}

// Item 1 holds the kind in its low nibble, item 3 on the bands or the ranges; everything is
// read before anything changes.
void c2G5SCN::DecodeParameters(const ClsFrame& frame)
{
    const std::int32_t kind = frame.Item(1) & 0x0F;
    if (kind == ByBand) {
        // Five band bits are kept: 0x25 would be stored as 0x05.
        const std::int32_t bands = frame.Item(3) & 0x1F;
        scnType_ = kind;
        ScanningParamBand = bands;
        emit ParamChange(1);
        return;
    }
    // Decoded into a copy, so an exception on the way leaves the public ranges and the kind as
    // they were. Starting from the stored ranges also hands Decode the earlier content.
    cFreqSets ranges = ScanningParamFreq;
    ranges.Decode(3, frame);
    scnType_ = kind;
    ScanningParamFreq = std::move(ranges);
    emit ParamChange(2);
}

void c2G5SCN::Reset()
{
    // The signal is raised only if a scan was on, so repeated resets stay silent.
    if (mode_ != NoScan)
        setScanState(NoScan, false);
    // Needed apart from setScanState: a scan may have been started here without the phone having
    // reported it yet.
    startedHere_ = false;
}

void c2G5SCN::setScanState(std::int32_t type, bool on)
{
    mode_ = type;
    // Cleared before the signal, so that a receiver asking ShowScanningWindow gets the new answer.
    if (!on)
        startedHere_ = false;
    emit StatusChange(on ? 1 : 0);
}

std::int32_t c2G5SCN::tsFormat() const
{
    return parent_ ? parent_->TSformat() : 0;
}

template <typename Result, typename Announce> void c2G5SCN::announceResult(const ClsFrame& frame, Announce announce)
{
    auto result = std::make_shared<Result>();
    // Decoding comes first: if it throws, no scan is declared running and nothing is announced.
    result->Decode(frame);
    // A result can arrive before any state report, for instance when the scan was already running.
    // Its subtype is the scan type, and StatusChange(1) then precedes the result. A type already
    // known is not replaced.
    if (mode_ == NoScan)
        setScanState(frame.SubType(), true);
    result->setTimeStamp(frame.FormatedTS(tsFormat()));
    announce(result);
}

void c2G5SCN::DecodeResult(const ClsFrame& frame)
{
    switch (frame.SubType()) {
    case RFScan:
        announceResult<Cls2G5SCNRFResult>(frame, [this](const auto& r) { emit RFChange(r); });
        break;
    case BCCHScan:
        announceResult<Cls2G5ScannedBCCH>(frame, [this](const auto& r) { emit BCCHChange(r); });
        break;
    case WiFiScan:
        announceResult<c2G5SCNWifi>(frame, [this](const auto& r) { emit WiFiChange(r); });
        break;
    default: break;
    }
}
