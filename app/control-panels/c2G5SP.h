#pragma once
// The services-and-procedures service of application 2 (frame type 8): network procedures
// on demand, event notifications, voice record and play. Created by cAId2G5, which hands it
// every application-2 frame of type 8; its requests, commands, replies and events come
// with the services-and-procedures work, in this class.
#include <QObject>

class ClsFrame;
class cAId2G5;

class c2G5SP : public QObject {
    Q_OBJECT
public:
    explicit c2G5SP(cAId2G5* parent = nullptr) : parent_(parent) {}

    // The owning cAId2G5 (hides QObject::setParent: the services have no Qt parent).
    cAId2G5* Parent() const { return parent_; }
    void setParent(cAId2G5* parent) { parent_ = parent; }
    // Frames of type 8: replies (category 2) and information frames (category 4).
    void Decode(const ClsFrame& frame);

private:
    cAId2G5* parent_;
};
