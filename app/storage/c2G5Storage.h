#pragma once
// The trace-storage service of application 2 (frame type 6) and owner of the phone's
// storage-media list. cAId2G5 creates it and hands it every application-2 frame of type 6:
// the session-list and session-information replies, the stored-trace blocks of a
// retrieval, the retrieval progress, deletion and cancel information, and the markers,
// live or replayed. It keeps no state of a running retrieval: the windows follow its events.
//
// Events are raised synchronously, in the order the frame gives them; a frame that is too
// short for its layout, names a medium or session not in the lists, or carries a failed
// result (replies only) raises nothing.
#include <QObject>

#include <cstdint>
#include <memory>

class ClsFrame;
class ClsMArker;
class ClsMedias;
class ApplicationLink;
class c2G5IS;

class c2G5Storage : public QObject {
    Q_OBJECT
public:
    // StorageObjectType.
    enum : std::int32_t { TraceObject = 0, VocalMarkerObject = 1 };

    explicit c2G5Storage(ApplicationLink* parent = nullptr, c2G5IS* infos = nullptr);
    ~c2G5Storage() override;

    // The owning application object, cAId2G5 (hides QObject::setParent: the services have
    // no Qt parent), and its phone information service.
    ApplicationLink* Parent() const { return parent_; }
    void setParent(ApplicationLink* parent) { parent_ = parent; }
    ClsMedias* Medias() const { return medias_.get(); }
    // By category: 2 DecodeReply, 3 SessionBlocReceived with the frame itself, 4 DecodeInfo.
    void Decode(const ClsFrame& frame);
    // Subtype 1 (item 1: 0 canceled, 1 deleted, 2 progress) and subtype 2 (a marker).
    void DecodeInfo(const ClsFrame& frame);
    // Subtype 0 (a medium's session list; the information of every listed session is
    // requested afterwards) and subtype 1 (one session's information); failed replies are
    // ignored.
    void DecodeReply(const ClsFrame& frame);
    // The command that stops the running retrieval: type 6, subtype 1, content 0, 0.
    void StopRetreiving() const;

    // True when the owning phone's port is a trace file: nothing is asked of it then.
    bool PortIsTraceFile() const;
    // True when the phone declares software feature 0 ("Limited Trace storage") or 4 ("Full
    // Trace storage"), read at the moment of the call.
    bool HasTraceStorage() const;

signals:
    void ObjectRetrieveStart(std::int32_t ObjectType, std::int32_t ObjectID);   // 1
    void ObjectRetrieveEnd(std::int32_t ObjectType, std::int32_t ObjectID);     // 2
    void ObjectRetrieveProgress(std::int32_t ObjectType, std::int32_t ObjectID, std::int32_t ObjectProgress,
                                std::int32_t TotalProgress);                    // 3
    void SessionBlocReceived(const ClsFrame& FrameBloc);                        // 4
    void SessionDeleted(std::int32_t MediaId, std::int32_t SessionId);          // 5
    void SessionRetrievingStarted(std::int32_t MediaId, std::int32_t SessionId);   // 6
    void SessionRetrievingCompleted();                                          // 7
    void SessionRetrievingCanceled();                                           // 8
    void MarkerReached(const std::shared_ptr<ClsMArker>& TheMarker);            // 9
    void SessionListChange(std::int32_t MediaId);                               // 10
    void SessionUpdated(std::int32_t MediaId, std::int32_t SessionId);          // 11

private:
    void DecodeProgress(const ClsFrame& frame);

    ApplicationLink* parent_;
    c2G5IS* infos_;
    std::unique_ptr<ClsMedias> medias_;
};
