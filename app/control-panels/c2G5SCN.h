#pragma once
// The scanning service of application 2 (frame type 5): the running scan as the phone last
// reported it, its stop command, the scan-state request, and one result object per result
// frame. Starting scans and the scan-parameter reports come with the scanning work, in this
// class.
//
// Created by cAId2G5, which hands it every application-2 frame of type 5.
#include <QObject>

#include <cstdint>
#include <memory>

class ClsFrame;
class Cls2G5SCNRFResult;
class Cls2G5ScannedBCCH;
class c2G5SCNWifi;
class cAId2G5;

class c2G5SCN : public QObject {
    Q_OBJECT
public:
    // ScanningType.
    enum : std::int32_t { NoScan = 0, RFScan = 1, BCCHScan = 2, WiFiScan = 3 };

    explicit c2G5SCN(cAId2G5* parent = nullptr) : parent_(parent) {}

    // The owning cAId2G5 (hides QObject::setParent: the services have no Qt parent).
    cAId2G5* Parent() const { return parent_; }
    void setParent(cAId2G5* parent) { parent_ = parent; }
    // The running scan as last reported by the phone (NoScan: none).
    std::int32_t Mode() const { return mode_; }
    // The stop command of the running scan: subtype Mode, content 0, 0.
    void Stop_();
    // The scan-state request (subtype 31, no content).
    void RequestState();
    // Frames of type 5: replies and information frames carry the scan state, result frames
    // (category 3) one result each.
    void Decode(const ClsFrame& frame);

signals:
    void RFChange(const std::shared_ptr<Cls2G5SCNRFResult>& SCNResult);   // 1
    void BCCHChange(const std::shared_ptr<Cls2G5ScannedBCCH>& ARFCN);     // 2
    void StatusChange(std::int32_t State);                                 // 3
    void ParamChange(std::int32_t ScanningType);                           // 4
    void WiFiChange(const std::shared_ptr<c2G5SCNWifi>& WiFiScanned);     // 5

private:
    void DecodeReply(const ClsFrame& frame);
    void DecodeResult(const ClsFrame& frame);
    // Decodes a new result, proves a scan runs, stamps it and hands it to `announce`.
    template <typename Result, typename Announce> void announceResult(const ClsFrame& frame, Announce announce);
    void setScanState(std::int32_t type, bool on);
    std::int32_t tsFormat() const;

    cAId2G5* parent_;
    std::int32_t mode_ = NoScan;
};
