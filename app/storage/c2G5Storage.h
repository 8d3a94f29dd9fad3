#pragma once
// The trace-storage service of application 2 (frame type 6) and owner of the phone's
// storage-media list. cAId2G5 creates it and hands it every application-2 frame of type 6.
// What the connector's dispatch needs so far: the entry by category, the stored-trace blocks
// and the media list. The session replies, retrieval progress and markers (categories 2 and
// 4) are decoded by this class's own session work.
#include <QObject>

#include <memory>

class ClsFrame;
class ClsMedias;
class cAId2G5;

class c2G5Storage : public QObject {
    Q_OBJECT
public:
    explicit c2G5Storage(cAId2G5* parent = nullptr);
    ~c2G5Storage() override;

    // The owning cAId2G5 (hides QObject::setParent: the services have no Qt parent).
    cAId2G5* Parent() const { return parent_; }
    void setParent(cAId2G5* parent) { parent_ = parent; }
    ClsMedias* Medias() const { return medias_.get(); }
    // Frames of type 6: a stored-trace block (category 3) is announced with
    // SessionBlocReceived; other categories wait for the session decoding.
    void Decode(const ClsFrame& frame);

signals:
    void SessionBlocReceived(const ClsFrame& FrameBloc);   // 4

private:
    cAId2G5* parent_;
    std::unique_ptr<ClsMedias> medias_;
};
