#pragma once
// The sessions stored on one medium, in the order of the medium's last session-list reply,
// keyed "K" and the session id. A window that shows a session keeps its own reference, which
// keeps the session alive after the list has dropped it (its Parent is then cleared).
#include <cstdint>
#include <memory>
#include <vector>

class ClsFrame;
class ClsSession;
class clsMedia;

class ClsSessions {
public:
    explicit ClsSessions(clsMedia* parent = nullptr) : parent_(parent) {}
    ~ClsSessions();
    ClsSessions(const ClsSessions&) = delete;
    ClsSessions& operator=(const ClsSessions&) = delete;

    clsMedia* Parent() const { return parent_; }
    void setParent(clsMedia* parent) { parent_ = parent; }
    std::int32_t count() const { return static_cast<std::int32_t>(sessions_.size()); }
    // The session whose id is `index`; an id not in the list is an error.
    std::shared_ptr<ClsSession> Item(std::int32_t index) const;
    // The sessions in list order.
    const std::vector<std::shared_ptr<ClsSession>>& NewEnum() const { return sessions_; }
    // Removes the session with that id; an id not in the list is an error.
    void Remove(std::int32_t id);
    void CLear();
    // A session-list reply: item 2 the number of sessions n, items 3 to n + 2 their ids. The
    // list is replaced by new sessions without information. A frame too short for its n
    // ids, or one that repeats an id, fails before anything changes.
    void Decode(const ClsFrame& frame);

private:
    clsMedia* parent_;
    std::vector<std::shared_ptr<ClsSession>> sessions_;
};
