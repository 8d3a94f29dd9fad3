#pragma once
// The phone's storage media (application 2, type 4, subtype 12), owned by c2G5Storage.
// What the connector's dispatch and the phone information need so far: the request of the
// list and the entry of its frames. The media themselves come with the storage work.
#include <cstdint>

class ClsFrame;
class c2G5Storage;

class ClsMedias {
public:
    explicit ClsMedias(c2G5Storage* parent = nullptr) : parent_(parent) {}

    c2G5Storage* Parent() const { return parent_; }
    void setParent(c2G5Storage* parent) { parent_ = parent; }
    // The request of the media list: type 4, subtype 12, content 0, 0.
    void RequestList();
    // Replies and information frames of type 4, subtype 12 (the result field is not looked
    // at); the media list they carry is decoded by the storage work.
    void Decode(const ClsFrame& frame);

private:
    c2G5Storage* parent_;
};
