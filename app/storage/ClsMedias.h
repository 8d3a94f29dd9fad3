#pragma once
// The phone's storage media, in the order of the last media-list reply (application 2,
// type 4, subtype 12), keyed "K" and the medium id; owned by c2G5Storage. A media-list reply
// replaces the list and asks each medium, in list order, for its trace authorisation and,
// for media 1 and 2 of a phone with trace storage, its memory and session list; nothing is
// asked on a trace-file port.
#include <cstdint>
#include <memory>
#include <vector>

class ClsFrame;
class c2G5Storage;
class clsMedia;

class ClsMedias {
public:
    explicit ClsMedias(c2G5Storage* parent = nullptr) : parent_(parent) {}
    ~ClsMedias();
    ClsMedias(const ClsMedias&) = delete;
    ClsMedias& operator=(const ClsMedias&) = delete;

    c2G5Storage* Parent() const { return parent_; }
    void setParent(c2G5Storage* parent) { parent_ = parent; }
    // The medium with that StorageMediumId; an id not in the list is an error.
    std::shared_ptr<clsMedia> Media(std::int32_t id) const;
    std::int32_t count() const { return static_cast<std::int32_t>(media_.size()); }
    void CLear();
    // The request of the media list: type 4, subtype 12, content 0, 0.
    void RequestList() const;
    bool IsMediaSupported(std::int32_t id) const;
    // The media in list order.
    const std::vector<std::shared_ptr<clsMedia>>& NewEnum() const { return media_; }
    // Replies and information frames of type 4, subtype 12 (the result field is not looked
    // at); other categories are ignored.
    void Decode(const ClsFrame& frame);
    // Item 1 AND 0x0F: 0 the media list (item 2 the count n, items 3 to n + 2 the ids),
    // 2 and 3 a frame of the medium named by item 3; other kinds are ignored. A media list
    // too short for its n ids, or one that repeats an id, fails before anything changes or
    // is sent; a frame naming a medium not in the list fails.
    void DecodeReply(const ClsFrame& frame);
    // The media-connection request: type 4, subtype 12, content 1, 0 (its reply is ignored).
    void RequestMediaConnection() const;

private:
    // What the medium requests after a media list, by the rules above.
    void RequestMediumDetails(const clsMedia& medium) const;

    c2G5Storage* parent_;
    std::vector<std::shared_ptr<clsMedia>> media_;
};
