/*
 * Turns method calls into request and command frames, and stores and announces what the phone
 * answers. Decode filters frames by type and category, DecodeReply picks the branch by subtype,
 * and each branch updates its member before it emits the signal. The setting commands leave the
 * members alone, so a new value shows only once the phone reports it. A capabilities reply sets
 * off requestAll, which reaches the sibling services through the bound callbacks.
 */
#include "c2G5IS.h"

#include "AppError.h"
#include "ClsFrame.h"
#include "FctStd.h"
#include "FctStdText.h"
#include "FrameItems.h"
#include "ProtocolVersion.h"
#include "ZeloprotService.h"

namespace {

const QString kC2G5ISSource = QStringLiteral("c2G5IS");

constexpr std::int32_t kAid = 2;
constexpr std::int32_t kType = 4;
constexpr std::int32_t kCommand = 0;
constexpr std::int32_t kRequest = 1;

// The same numbers go out in requests and commands and come back as the frame's subtype, so each
// value serves both directions.
enum Subtype : std::uint8_t {
    SubProductName = 0,
    SubImei = 1,
    SubSoftwareVersion = 2,
    SubProtocolVersion = 3,
    SubCapabilities = 4,
    SubRestoreState = 5,
    SubImsi = 7,
    SubMultislotClass = 8,
    SubRelease = 9,
    SubExtendedSetting = 10,
    SubAudioPath = 11,
    SubUsbCharging = 13,
};

constexpr std::uint8_t kC2G5ISClassMask = 0x1F;
// Applied both when sending and when reading, which keeps the release within 0 to 3.
constexpr std::int32_t kReleaseMask = 3;
// A class byte of ChangeMultislotClass carries the class plus this flag.
constexpr std::int32_t kClassGiven = 128;

// Item 0 is the length n, the value items 1 to n: the span, after checking the frame holds it.
std::span<const std::uint8_t> value(const ClsFrame& frame)
{
    // The span views the frame's bytes without copying them, so it must not outlive the frame. A
    // length of 0 gives an empty span, hence an empty text.
    return FrameItems::Range(frame, 1, frame.Item(0));
}

QString digit(std::uint8_t nibble)
{
    return QString::number(nibble);
}

// Bytes 1 to n - 1 give their low then high nibble, byte n only its low nibble.
QString imeiDigits(std::span<const std::uint8_t> bcd)
{
    // Bytes 0x21 0x43 0x05 give "12345"; eight bytes give 15 digits.
    QString digits;
    for (std::size_t i = 0; i < bcd.size(); ++i) {
        digits += digit(bcd[i] & 0x0F);
        if (i + 1 < bcd.size())
            digits += digit(bcd[i] >> 4);
    }
    return digits;
}

// Every byte gives its low nibble, then its high nibble unless it is the last byte or 0xF.
QString imsiDigits(std::span<const std::uint8_t> bcd)
{
    QString digits;
    for (std::size_t i = 0; i < bcd.size(); ++i) {
        digits += digit(bcd[i] & 0x0F);
        // The shift binds tighter than the comparison, so the high nibble is what is tested. Bytes
        // 0x21 0xF3 0x04 give "1234": the filler 0xF and the last high nibble are skipped.
        if (i + 1 < bcd.size() && bcd[i] >> 4 != 0x0F)
            digits += digit(bcd[i] >> 4);
    }
    return digits;
}

void request(std::int32_t subtype)
{
    ZeloprotService::SendRequest(kAid, kType, subtype);
}

void command(std::int32_t subtype, const ZeloprotService::Content& content)
{
    ZeloprotService::SendCommand(kAid, kType, subtype, kCommand, content);
}

void run(const std::function<void()>& sibling)
{
    // Calling an empty std::function would throw, so a callback that was not bound is skipped and
    // the remaining requests still go out.
    if (sibling)
        sibling();
}

} // namespace

bool c2G5IS::UpToDate() const
{
    // An empty text counts as not known. Reset does not clear these four, so the result stays true
    // after it.
    return !productName_.isEmpty() && !rawImei_.isEmpty() && !softwareVersion_.isEmpty() && !protocolVersion_.isEmpty();
}

QString c2G5IS::IMEI() const
{
    return FctStd::FormatIMEI(rawImei_);
}

QString c2G5IS::IMSI() const
{
    return imsi_.isEmpty() ? QStringLiteral("***") : imsi_;
}

std::uint8_t c2G5IS::GPRSExtendedSetting(std::int32_t id) const
{
    if (id < 0 || id >= ExtendedSettingCount)
        throw AppError::indexOutOfRange(kC2G5ISSource);
    return extendedSettings_[static_cast<std::size_t>(id)];
}

std::uint8_t c2G5IS::MultislotClass(std::int32_t Techno) const
{
    switch (Techno) {
    case 0: return multislotClassGPRS_;
    case 1: return multislotClassEDGE_;
    default: return 0;
    }
}

bool c2G5IS::LaterProtocolVersion(const QString& sVersionRef) const
{
    // False while the phone has not reported its version, because an empty version is never later.
    return IsLaterProtocolVersion(protocolVersion_, sVersionRef);
}

void c2G5IS::Reset()
{
    capabilities_.Reset();
    // The signal carries the address of the member itself, so a receiver that keeps the pointer
    // sees later changes too.
    emit CapabilitiesChange(&capabilities_);
}

void c2G5IS::RequestCapaBilities()
{
    request(SubCapabilities);
}

void c2G5IS::requestAll()
{
    // The capabilities are left out on purpose: their reply calls requestAll, so asking for them
    // here would start an endless round of requests.
    for (const std::int32_t subtype : {SubProductName, SubImei, SubSoftwareVersion, SubProtocolVersion, SubImsi})
        request(subtype);
    RequestConfigRestoreState();
    RequestMultislotClass();
    RequestRelease();
    RequestGPRSExtendedSettings();
    run(siblings_.mediaList);
    RequestAudioPathState();
    RequestUSBChargingMode();
    run(siblings_.traceConfiguration);
    run(siblings_.forcingConfiguration);
}

void c2G5IS::RequestConfigRestoreState() { request(SubRestoreState); }
void c2G5IS::RequestMultislotClass() { request(SubMultislotClass); }
void c2G5IS::RequestRelease() { request(SubRelease); }
void c2G5IS::RequestAudioPathState() { request(SubAudioPath); }
void c2G5IS::RequestUSBChargingMode() { request(SubUsbCharging); }

void c2G5IS::RequestGPRSExtendedSettings()
{
    // Starts at 1, so setting 0 is read only through a single request or when the phone reports it
    // unasked.
    for (std::int32_t id = 1; id < ExtendedSettingCount; ++id)
        RequestGPRSExtendedSetting(id);
}

void c2G5IS::RequestGPRSExtendedSetting(std::int32_t id)
{
    // A request with content goes out as a frame of the request category.
    ZeloprotService::SendCommand(kAid, kType, SubExtendedSetting, kRequest, {id});
}

void c2G5IS::SetGPRSExtendedSetting(std::int32_t id, std::uint8_t ucValue)
{
    // The leading 2 counts the bytes that follow it, here the id and the value.
    command(SubExtendedSetting, {2, id, ucValue});
}

void c2G5IS::ChangeMultislotClass()
{
    // Both classes go out together, so a class not set beforehand is sent with its last stored
    // value. Class 10 is sent as 138.
    command(SubMultislotClass, {2, kClassGiven + multislotClassGPRS_, kClassGiven + multislotClassEDGE_});
}

void c2G5IS::ChangeConfigRestoreState(std::int32_t NewStateTrace, std::int32_t NewStateForcing)
{
    // Bit 0 is the trace and bit 1 the forcing, as DecodeConfigRestoreState reads them; both on
    // gives 3.
    const std::int32_t flags = (NewStateTrace == 1 ? 1 : 0) | (NewStateForcing == 1 ? 2 : 0);
    command(SubRestoreState, {1, flags});
}

void c2G5IS::SetRelease(std::int32_t NewRelease)
{
    command(SubRelease, {1, NewRelease & kReleaseMask});
}

void c2G5IS::SetAudioPath(std::int32_t NewAudioPath)
{
    command(SubAudioPath, {1, NewAudioPath});
}

void c2G5IS::SetUSBchargingMode(std::int32_t USBChargingMode)
{
    // The mode is the whole content, without the leading count of the other setting commands.
    command(SubUsbCharging, {USBChargingMode});
}

void c2G5IS::Decode(const ClsFrame& frame)
{
    if (frame.lType() == kType && (frame.Category() == 2 || frame.Category() == 4))
        DecodeReply(frame);
}

void c2G5IS::DecodeReply(const ClsFrame& FrameToDecode)
{
    const ClsFrame& f = FrameToDecode;
    switch (f.SubType()) {
    case SubProductName:
        productName_ = FctStd::Windows1252Text(value(f));
        emit ProductNameChange(productName_);
        break;
    case SubImei:
        rawImei_ = imeiDigits(value(f));
        // Listeners get the raw digits; the formatted form comes from IMEI().
        emit IMEIChange(rawImei_);
        break;
    case SubSoftwareVersion:
        softwareVersion_ = FctStd::Windows1252Text(value(f));
        emit SoftwareVersionChange(softwareVersion_);
        break;
    case SubProtocolVersion:
        protocolVersion_ = FctStd::Windows1252Text(value(f));
        emit ProtocolVersionChange(protocolVersion_);
        break;
    case SubCapabilities: DecodeCapabilities(f); break;
    case SubRestoreState: DecodeConfigRestoreState(f); break;
    case SubImsi:
        imsi_ = imsiDigits(value(f));
        emit IMSIChange(imsi_);
        break;
    case SubMultislotClass: DecodeMultislotClass(f); break;
    case SubRelease: DecodeRelease(f); break;
    case SubExtendedSetting: DecodeGPRSExtendedSetting(f); break;
    case SubAudioPath: DecodeAudioPathMode(f); break;
    case SubUsbCharging: DecodeUSBChargingMode(f); break;
    default: break;
    }
}

// A new phone is asked for everything once its capabilities are known; a GPRS phone with
// extended settings is asked for those a second time.
void c2G5IS::DecodeCapabilities(const ClsFrame& frame)
{
    // Must come first, since the support test below reads the new capabilities. Every capabilities
    // reply sets off the full round of requests, not just the first.
    capabilities_.Decode(frame);
    emit CapabilitiesChange(&capabilities_);
    requestAll();
    if (capabilities_.GPRS() && capabilities_.IsSubtypeSupported(kType, SubExtendedSetting))
        RequestGPRSExtendedSettings();
}

// The layouts below are fixed: their length byte is not used.

void c2G5IS::DecodeConfigRestoreState(const ClsFrame& frame)
{
    const std::uint8_t flags = frame.Item(1);
    traceRestoreMode_ = flags & 1;
    // Flags 2 give trace 0 and forcing 1.
    forcingRestoreMode_ = flags >> 1 & 1;
    emit ConfigRestoreStateChange(traceRestoreMode_, forcingRestoreMode_);
}

void c2G5IS::DecodeMultislotClass(const ClsFrame& frame)
{
    // Both bytes are read before either is stored, so a frame that ends after the first leaves
    // both classes unchanged. The mask drops the flag bit: 138 gives class 10. The signals come
    // after both stores, so a slot for the first already sees the new EDGE class.
    const std::uint8_t gprs = frame.Item(1) & kC2G5ISClassMask;
    const std::uint8_t edge = frame.Item(2) & kC2G5ISClassMask;
    multislotClassGPRS_ = gprs;
    multislotClassEDGE_ = edge;
    emit MultislotClassGPRSUpdated(gprs);
    emit MultislotClassEDGEUpdated(edge);
}

void c2G5IS::DecodeRelease(const ClsFrame& frame)
{
    release_ = frame.Item(1) & kReleaseMask;
    emit ReleaseChange(release_);
}

void c2G5IS::DecodeGPRSExtendedSetting(const ClsFrame& frame)
{
    const std::uint8_t id = frame.Item(1);
    const std::uint8_t setting = frame.Item(2);
    // The id comes from the frame and indexes the array, so it is checked before the store; an
    // unknown id throws and nothing is announced.
    if (id >= ExtendedSettingCount)
        throw AppError::indexOutOfRange(kC2G5ISSource);
    extendedSettings_[id] = setting;
    emit GPRSExtendedSettingsChange(id, setting);
}

void c2G5IS::DecodeAudioPathMode(const ClsFrame& frame)
{
    // The byte is stored as received, with no mask or range check.
    audioPathMode_ = frame.Item(1);
    emit AudioPathModeChange(audioPathMode_);
}

void c2G5IS::DecodeUSBChargingMode(const ClsFrame& frame)
{
    usbChargingMode_ = frame.Item(1);
    emit USBCharginModeChange(usbChargingMode_);
}
