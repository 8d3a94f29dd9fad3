#pragma once
// The DVB-H services-and-procedures service (application 3, frame type 8): the TV state
// and the DVB-H services. Created by cAIdDVBH, which hands it every application-3 frame of
// type 8; its requests, commands, replies and events come with the DVB-H work, in this class.
#include <QObject>

class ClsFrame;
class cAIdDVBH;

class cDVBHSP : public QObject {
    Q_OBJECT
public:
    explicit cDVBHSP(cAIdDVBH* parent = nullptr) : parent_(parent) {}

    // The owning cAIdDVBH (hides QObject::setParent: the services have no Qt parent).
    cAIdDVBH* Parent() const { return parent_; }
    void setParent(cAIdDVBH* parent) { parent_ = parent; }
    // Frames of type 8: replies (category 2) and information frames (category 4).
    void Decode(const ClsFrame& frame);

private:
    cAIdDVBH* parent_;
};
