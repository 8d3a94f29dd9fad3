#pragma once
// The trace service of application 2. It keeps the trace configuration the phone last
// reported per trace type (0 layer message, 1 QoS, 2 layer state, 7 radio link, 9 location),
// changes it only through commands to the phone, and turns every trace frame of those types
// into a new report object: created by type and subtype, decoded, stamped with the frame's
// time and announced by the one event of its kind.
//
// Created by cAId2G5, which hands it every application-2 frame of types 0, 1, 2, 7 and 9.
// Report events carry a new object that the service does not keep: it lives as long as a
// handler holds it. Events are raised synchronously inside Decode.
#include <QObject>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class ClsFrame;
class MobileInfo;
class ApplicationLink;
class c2G5IS;
class cAMRConfiguration;
class ClsLM;
class ClsLM2G5RLCBlockHeaders;
class Cls2G5ServiceState;
class Cls2G5MAC;
class Cls2G5RLC;
class Cls2G5RR;
class Cls2G5LLC;
class ClsNASGMM;
class ClsNASMM;
class ClsNASSM;
class Cls2G5SNDCP;
class c2G5LSGARC;
class ClsQoSGSM;
class Cls2G5QOSRLC;
class Cls2G5QOSLLC;
class c2G5QoSAMR;
class Cls2G5L1;
class Cls2G5RLSNR;
class ClsBAList;
class cRLWifi;
class cLOCCoordinates;
class cLOCNmeaMessage;
class cLOCQos;

class c2G5TRC : public QObject {
    Q_OBJECT
public:
    static constexpr int TraceTypeCount = 10;   // trace types 0 to 9

    explicit c2G5TRC(ApplicationLink* parent = nullptr, c2G5IS* infos = nullptr)
        : parent_(parent), infos_(infos)
    {
    }
    // Announces every trace type as switched off.
    ~c2G5TRC() override;

    // The owning application object, cAId2G5 (hides QObject::setParent: the services have
    // no Qt parent), and its phone information service.
    ApplicationLink* Parent() const { return parent_; }
    void setParent(ApplicationLink* parent) { parent_ = parent; }
    // The configuration of the last AMR QoS report that carried one (null before).
    std::shared_ptr<const cAMRConfiguration> AMRConfiguration() const { return amrConfiguration_; }
    // The bitmap last reported for trace type 0 to 9; another type is an index error.
    std::int32_t Config(std::int32_t TraceType) const;
    // Sends bitmap 0 for the types 0, 2, 1, 7, then 9 when the phone declares type 9.
    void DeactivateAll();
    // Sends the phone's supported-subtype bitmap of the types 0, 2, 1, 7 (never 9).
    void ActivateAll();
    // Sends Bitmap as the configuration of lType unless it equals Config(lType).
    void Activate(std::int32_t lType, std::int32_t Bitmap);
    // Sends Config(TraceType) with bit SubType (0 to 30) set or cleared, even when unchanged.
    void ChangeConfig(std::int32_t TraceType, std::int32_t SubType, bool TraceState);
    // Asks for the configuration of one type; without a type, of 0, 1, 2, 7, then 9 when the
    // phone declares type 9.
    void RequestConfig(std::optional<std::int32_t> TraceType = std::nullopt);
    // Replies and information frames of subtype 31 store the reported bitmap; trace frames
    // (category 3) become reports. Other types and categories are ignored.
    void Decode(const ClsFrame& frame);
    // Every bitmap to 0, then ConfigChange(type, 0) for each type 0, 2, 1, 7, 9 the phone declares.
    void Reset();

signals:
    void ConfigChange(std::int32_t TraceType, std::int32_t ConfigurationBitmap);     // 1
    void LayerMessageChange(const std::shared_ptr<ClsLM>& LM);                        // 2
    void RLCBlockHeaderChange(const std::shared_ptr<ClsLM2G5RLCBlockHeaders>& Headers);   // 3
    void LS2G5ServiceStateChange(const std::shared_ptr<Cls2G5ServiceState>& LS);      // 4
    void LS2G5MACChange(const std::shared_ptr<Cls2G5MAC>& LS);                        // 5
    void LS2G5RLCChange(const std::shared_ptr<Cls2G5RLC>& LS);                        // 6
    void LS2G5RRChange(const std::shared_ptr<Cls2G5RR>& LS);                          // 7
    void LS2G5LLCChange(const std::shared_ptr<Cls2G5LLC>& LS);                        // 8
    void LSGMMChange(const std::shared_ptr<ClsNASGMM>& LS);                           // 9
    void LSMMChange(const std::shared_ptr<ClsNASMM>& LS);                             // 10
    void LSSMChange(const std::shared_ptr<ClsNASSM>& LS);                             // 11
    void LS2G5SNDCPChange(const std::shared_ptr<Cls2G5SNDCP>& LS);                    // 12
    void LS2G5GARCChange(const std::shared_ptr<c2G5LSGARC>& LS);                      // 13
    void QOSGSMChange(const std::shared_ptr<ClsQoSGSM>& QoS);                         // 14
    void QOSRLCChange(const std::shared_ptr<Cls2G5QOSRLC>& QoS);                      // 15
    void QOSLLCChange(const std::shared_ptr<Cls2G5QOSLLC>& QoS);                      // 16
    void QOSAMRChange(const std::shared_ptr<c2G5QoSAMR>& QoS);                        // 17
    void RL2G5Layer1ReportChange(const std::shared_ptr<Cls2G5L1>& RL);                // 18
    void RL2G5CoverIChange(const std::shared_ptr<Cls2G5RLSNR>& RL);                   // 19
    void RL2G5BAListChange(const std::shared_ptr<ClsBAList>& RL);                     // 20
    void RL2G5WifiChange(const std::shared_ptr<cRLWifi>& RL);                         // 21
    void CoordinatesChange(const std::shared_ptr<cLOCCoordinates>& Coordinates);      // 22
    void NMEAFrameReceived(const std::shared_ptr<cLOCNmeaMessage>& Message);          // 23
    void LocationQOSChange(const std::shared_ptr<cLOCQos>& QoS);                      // 24
    void DecodingError(const ClsFrame& Frame);                                        // 25

private:
    // The phone's supported-subtype bitmap of a type (0 without a phone object).
    std::int32_t supported(std::int32_t type) const;
    // The phone's time-stamp form (0 without a phone object).
    std::int32_t tsFormat() const;
    // The phone information object, for the reports with protocol-version gates.
    const MobileInfo* mobileInfo() const;

    void DecodeConfigReply(const ClsFrame& frame);
    void DispatchTrace(const ClsFrame& frame);
    void DecodeLayerMessage(const ClsFrame& frame);
    void DecodeQoS(const ClsFrame& frame);
    void DecodeLayerState(const ClsFrame& frame);
    void DecodeRadioLink(const ClsFrame& frame);
    void DecodeLocation(const ClsFrame& frame);
    void DecodeBlockHeaders(const ClsFrame& frame);

    // Creates a Report, decodes the frame into it, stamps it and raises `event` with it.
    template <class Report>
    void announce(const ClsFrame& frame, void (c2G5TRC::*event)(const std::shared_ptr<Report>&),
                  const MobileInfo* info = nullptr);

    ApplicationLink* parent_;
    c2G5IS* infos_;
    std::array<std::int32_t, TraceTypeCount> config_{};
    std::shared_ptr<const cAMRConfiguration> amrConfiguration_;
};
