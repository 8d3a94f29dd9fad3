#pragma once
// The connected phone's information and settings (application 2, frame type 4): its
// identity, software and protocol versions, capabilities and the settings the user can read
// and change. It sends the type-4 requests and setting commands, decodes the replies and
// information frames and announces every decoded item with its event. The capabilities
// reply, the first thing asked of a new phone, makes it ask for everything else.
//
// Created by cAId2G5, which keeps it for the phone object's life and hands it every
// application-2 frame of type 4 but the media list (subtype 12). Stored values change only
// when the phone reports them; a short or malformed reply raises the frame's error before
// anything is stored or announced.
#include "ClsMobileCapabilities.h"
#include "MobileInfo.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class ClsFrame;
class cAId2G5;

class c2G5IS : public QObject, public MobileInfo {
    Q_OBJECT
public:
    static constexpr int ExtendedSettingCount = 5;   // GPRS extended setting ids 0 to 4

    // The requests of requestAll that belong to the sibling services, which live in
    // libraries built on this one: the storage media list (ClsMedias.RequestList), the trace
    // configuration (c2G5TRC.RequestConfig without a type) and the forcing configuration
    // (c2G5FRC.RequestConfiguration without a subtype). The owning cAId2G5 binds them.
    struct SiblingRequests {
        std::function<void()> mediaList;
        std::function<void()> traceConfiguration;
        std::function<void()> forcingConfiguration;
    };

    explicit c2G5IS(cAId2G5* parent = nullptr) : parent_(parent) {}

    // The owning cAId2G5 (hides QObject::setParent: the services have no Qt parent).
    cAId2G5* Parent() const { return parent_; }
    void setParent(cAId2G5* parent) { parent_ = parent; }
    void setSiblingRequests(SiblingRequests requests) { siblings_ = std::move(requests); }
    ClsMobileCapabilities& Capabilities() { return capabilities_; }
    const ClsMobileCapabilities& Capabilities() const { return capabilities_; }
    QString Alias() const { return alias_; }
    void setAlias(const QString& alias) { alias_ = alias; }
    // True when product name, IMEI, software and protocol versions are all known.
    bool UpToDate() const;
    QString ProductName() const { return productName_; }
    // The IMEI digits as the phone reported them; empty until it answers.
    QString rawIMEI() const { return rawImei_; }
    // rawIMEI through FctStd.FormatIMEI.
    QString IMEI() const;
    QString ProtocolVersion() const { return protocolVersion_; }
    QString SoftwareVersion() const { return softwareVersion_; }
    // The IMSI digits, or "***" while the phone has not reported them.
    QString IMSI() const;
    // The last value reported for setting id 0 to 4; another id is an index error.
    std::uint8_t GPRSExtendedSetting(std::int32_t id) const;
    // Techno 0: the GPRS class, 1: the EDGE class; any other gives 0.
    std::uint8_t MultislotClass(std::int32_t Techno) const;
    // The classes ChangeMultislotClass sends; they share the storage of the reported classes.
    void setMultislotClassGPRS(std::uint8_t multislotClass) { multislotClassGPRS_ = multislotClass; }
    void setMultislotClassEDGE(std::uint8_t multislotClass) { multislotClassEDGE_ = multislotClass; }
    // 0 or 1: whether the phone restores its trace (forcing) configuration by itself.
    std::int32_t TraceRestoreMode() const { return traceRestoreMode_; }
    std::int32_t ForcingRestoreMode() const { return forcingRestoreMode_; }
    // The release (0 to 3) as decimal text.
    QString Release() const { return QString::number(release_); }
    std::int32_t AudioPathMode() const { return audioPathMode_; }
    std::int32_t USBChargingMode() const { return usbChargingMode_; }

    // Forgets the capabilities and announces it; identity and settings keep their values.
    void Reset();
    // The capabilities request (subtype 4), the one request that always passes the
    // connector's send filter.
    void RequestCapaBilities();
    // Identity, versions, IMSI, every setting, the storage media, the trace configuration
    // and the forcing configuration, in this order.
    void requestAll();
    // Replies (category 2) and information frames (category 4) of type 4; others are ignored.
    void Decode(const ClsFrame& frame);
    // One reply or information frame, by subtype; subtypes without an item are ignored.
    void DecodeReply(const ClsFrame& FrameToDecode);
    // True when the phone's protocol version is strictly later than sVersionRef.
    bool LaterProtocolVersion(const QString& sVersionRef) const override;

    // Setting commands (category 0); the stored values follow the phone's answer.
    void SetGPRSExtendedSetting(std::int32_t id, std::uint8_t ucValue);
    void ChangeMultislotClass();
    // A state counts as on only when it is exactly 1.
    void ChangeConfigRestoreState(std::int32_t NewStateTrace, std::int32_t NewStateForcing);
    void SetRelease(std::int32_t NewRelease);
    void SetAudioPath(std::int32_t NewAudioPath);
    void SetUSBchargingMode(std::int32_t USBChargingMode);

    void RequestMultislotClass();
    void RequestRelease();
    void RequestConfigRestoreState();
    // The requests of the setting ids 1, 2, 3, 4 in this order.
    void RequestGPRSExtendedSettings();
    void RequestGPRSExtendedSetting(std::int32_t id);
    void RequestAudioPathState();
    void RequestUSBChargingMode();

signals:
    void ProductNameChange(const QString& productName);                                   // 1
    void IMEIChange(const QString& rawIMEI);                                              // 2
    void SoftwareVersionChange(const QString& softwareVersion);                           // 3
    void ProtocolVersionChange(const QString& protocolVersion);                           // 4
    void CapabilitiesChange(ClsMobileCapabilities* capabilities);                         // 5
    void IMSIChange(const QString& imsi);                                                 // 6
    void GPRSExtendedSettingsChange(std::int32_t id, std::uint8_t value);                 // 7
    void MultislotClassGPRSUpdated(std::uint8_t multislotClass);                          // 8
    void MultislotClassEDGEUpdated(std::uint8_t multislotClass);                          // 9
    void USBCharginModeChange(std::int32_t mode);                                         // 10
    void ReleaseChange(std::int32_t release);                                             // 11
    void ConfigRestoreStateChange(std::int32_t traceRestore, std::int32_t forcingRestore);   // 12
    void AudioPathModeChange(std::int32_t mode);                                          // 13

private:
    void DecodeCapabilities(const ClsFrame& frame);
    void DecodeGPRSExtendedSetting(const ClsFrame& frame);
    void DecodeMultislotClass(const ClsFrame& frame);
    void DecodeConfigRestoreState(const ClsFrame& frame);
    void DecodeRelease(const ClsFrame& frame);
    void DecodeUSBChargingMode(const ClsFrame& frame);
    void DecodeAudioPathMode(const ClsFrame& frame);

    cAId2G5* parent_;
    SiblingRequests siblings_;
    ClsMobileCapabilities capabilities_;
    QString alias_;
    QString productName_;
    QString rawImei_;
    QString softwareVersion_;
    QString protocolVersion_;
    QString imsi_;
    std::array<std::uint8_t, ExtendedSettingCount> extendedSettings_{};
    std::uint8_t multislotClassGPRS_ = 0;
    std::uint8_t multislotClassEDGE_ = 0;
    std::int32_t release_ = 0;
    std::int32_t traceRestoreMode_ = 0;
    std::int32_t forcingRestoreMode_ = 0;
    std::int32_t audioPathMode_ = 0;
    std::int32_t usbChargingMode_ = 0;
};
