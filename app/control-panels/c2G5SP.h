#pragma once
// The services-and-procedures service of application 2 (frame type 8): attach and detach,
// routing and location area update requests, event notifications, voice record and play,
// and the attach and voice states as the phone last reported them. Commands only send: the
// states change with the phone's replies and information frames.
//
// Created by cAId2G5, which hands it every application-2 frame of type 8.
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class ClsFrame;
class ApplicationLink;
class c2G5IS;
class cEvent;

class c2G5SP : public QObject {
    Q_OBJECT
public:
    // The subtypes of type 8.
    enum : std::int32_t {
        RoutingAreaUpdate = 0, LocationAreaUpdate = 1, GSMAttach = 2, GPRSAttach = 3, EventNotification = 4,
        VoiceRecord = 5, VoicePlay = 6,
    };

    explicit c2G5SP(ApplicationLink* parent = nullptr, c2G5IS* infos = nullptr)
        : parent_(parent), infos_(infos)
    {
    }

    // The medium recorded on or played from (1 internal memory, 2 SD memory card), 0 when none.
    std::int32_t RecordVoiceStatus() const { return recordVoiceStatus_; }
    std::int32_t PlayVoiceStatus() const { return playVoiceStatus_; }
    // The file the phone last reported playing; kept when playback stops.
    const QString& PlayVoiceFilename() const { return playVoiceFilename_; }
    // 1 attached, 0 detached (0 until reported).
    std::int32_t GSMAttachState() const { return gsmAttachState_; }
    std::int32_t GPRSAttachState() const { return gprsAttachState_; }
    // The owning application object, cAId2G5 (hides QObject::setParent: the services have
    // no Qt parent), and its phone information service.
    ApplicationLink* Parent() const { return parent_; }
    void setParent(ApplicationLink* parent) { parent_ = parent; }
    // Requests the play state, then the record state.
    void RequestPlayVoiceStatus();
    // ActionId 1 starts on MediumID, 0 stops; a medium outside a byte fails with an
    // overflow error and sends nothing.
    void RecordVoice(std::uint8_t ActionId, std::int32_t MediumID);
    // As RecordVoice, with the file to play (its Windows-1252 bytes); a name of more than
    // 253 characters fails with an overflow error and sends nothing.
    void PlayVoice(std::uint8_t ActionId, std::int32_t MediumID, const QString& sFileName);
    // SubType GSMAttach or GPRSAttach.
    void Detach(std::int32_t SubType);
    void Attach(std::int32_t SubType);
    void RAURequest();
    void LAURequest();
    // Requests the GPRS, then the GSM attach state, each only when the phone declares it.
    void RequestAttachState();
    // Frames of type 8: replies (category 2) and information frames (category 4). A frame
    // shorter than it declares fails with an index error and changes nothing.
    void Decode(const ClsFrame& frame);
    void DecodeInfo(const ClsFrame& frame);
    void DecodeReply(const ClsFrame& frame);
    void StartStopEventNotification(bool bstart);

signals:
    void AttachStateGSMChange(std::int32_t AttachState);                          // 1
    void AttachStateGPRSChange(std::int32_t AttachState);                         // 2
    void NewEvent(const std::shared_ptr<cEvent>& NewEvent);                      // 3
    void PlayVoiceActivated(std::int32_t MediumID, const QString& FileName);     // 4
    void PlayVoiceDeactivated();                                                  // 5
    void RecordVoiceActivated(std::int32_t MediumID);                            // 6
    void RecordVoiceDeactivated();                                                // 7

private:
    void command(std::int32_t subtype, const std::vector<std::int32_t>& content);
    void DecodeRecord(const ClsFrame& frame);
    void DecodePlay(const ClsFrame& frame);
    std::int32_t tsFormat() const;

    ApplicationLink* parent_;
    c2G5IS* infos_;
    std::int32_t recordVoiceStatus_ = 0;
    std::int32_t playVoiceStatus_ = 0;
    QString playVoiceFilename_;
    std::int32_t gsmAttachState_ = 0;
    std::int32_t gprsAttachState_ = 0;
};
