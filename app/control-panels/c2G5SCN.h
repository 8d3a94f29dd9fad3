#pragma once
// The scanning service of application 2 (frame type 5): starts and stops the phone's RF,
// BCCH and WiFi scans, and turns its replies, information and result frames into the
// running scan, the parameters of the last scan and one result object per result frame.
// Commands only send: Mode follows the phone's reports alone.
//
// Created by cAId2G5, which hands it every application-2 frame of type 5.
#include "cFreqSets.h"

#include <QObject>

#include <cstdint>
#include <memory>

class ClsFrame;
class Cls2G5SCNRFResult;
class Cls2G5ScannedBCCH;
class c2G5SCNWifi;
class ApplicationLink;
class c2G5IS;

class c2G5SCN : public QObject {
    Q_OBJECT
public:
    // ScanningType.
    enum : std::int32_t { NoScan = 0, RFScan = 1, BCCHScan = 2, WiFiScan = 3 };
    // The first content byte of a start command, and ScnType.
    enum : std::int32_t { ByBand = 1, BySet = 2 };
    // 4n + 1 bytes must fit the length byte of a by-set start.
    static constexpr std::int32_t MaxSetRanges = 63;

    explicit c2G5SCN(ApplicationLink* parent = nullptr, c2G5IS* infos = nullptr)
        : parent_(parent), infos_(infos)
    {
    }

    // The band bitmap of the last by-band parameter report (bit n = band n).
    std::int32_t ScanningParamBand = 0;
    // The ranges of the last by-set parameter report.
    cFreqSets ScanningParamFreq;

    // The kind of the last scan-parameter report: ByBand, anything else by set.
    std::int32_t ScnType() const { return scnType_; }
    // The owning application object, cAId2G5 (hides QObject::setParent: the services have
    // no Qt parent), and its phone information service.
    ApplicationLink* Parent() const { return parent_; }
    void setParent(ApplicationLink* parent) { parent_ = parent; }
    // True on a trace file, or while a scan started here has not been reported ended.
    bool ShowScanningWindow() const;
    // The running scan as last reported by the phone (NoScan: none).
    std::int32_t Mode() const { return mode_; }
    // The stop command of the running scan: subtype Mode, content 0, 0.
    void Stop_();
    // An RF or BCCH scan over the ranges of the bands 0 to 3 that the phone supports.
    // More than 63 ranges do not fit the command: a warning is shown, nothing is sent and
    // false returned.
    bool StartBySet(std::int32_t ScanningType, const cFreqSets& FreqSets);
    // An RF or BCCH scan of the bands of the bitmap ScanningMode (ARFCNSet is not used).
    void Start(std::int32_t ScanningType, std::int32_t ScanningMode, const cFreqSets* ARFCNSet = nullptr);
    void StartScanningWifi();
    // Frames of type 5: replies and information frames carry the scan parameters and the
    // scan state, result frames (category 3) one result each.
    void Decode(const ClsFrame& frame);
    // The scan-state request (subtype 31, no content).
    void RequestState();
    // The connection has ended, and with it whatever scan ran on it: the state becomes "no
    // scan" (StatusChange(0) when a scan was on), so that the next connection neither offers
    // nor sends its stop.
    void Reset();

signals:
    void RFChange(const std::shared_ptr<Cls2G5SCNRFResult>& SCNResult);   // 1
    void BCCHChange(const std::shared_ptr<Cls2G5ScannedBCCH>& ARFCN);     // 2
    void StatusChange(std::int32_t State);                                 // 3
    void ParamChange(std::int32_t ScanningType);                           // 4
    void WiFiChange(const std::shared_ptr<c2G5SCNWifi>& WiFiScanned);     // 5

private:
    void DecodeReply(const ClsFrame& frame);
    void DecodeParameters(const ClsFrame& frame);
    void DecodeResult(const ClsFrame& frame);
    // Decodes a new result, proves a scan runs, stamps it and hands it to `announce`.
    template <typename Result, typename Announce> void announceResult(const ClsFrame& frame, Announce announce);
    void setScanState(std::int32_t type, bool on);
    std::int32_t tsFormat() const;
    bool bandSupported(std::int32_t band) const;

    ApplicationLink* parent_;
    c2G5IS* infos_;
    std::int32_t mode_ = NoScan;
    std::int32_t scnType_ = 0;
    bool startedHere_ = false;
};
