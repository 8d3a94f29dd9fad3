#pragma once
// One trace session stored on a phone's medium: its id, its size and its start and end times,
// known once the phone answered the session's information request. Until then every text of
// the session reads "***".
#include <QString>

#include <cstdint>

class ClsFrame;
class ClsSessions;

class ClsSession {
public:
    explicit ClsSession(ClsSessions* parent = nullptr, std::int32_t id = 0) : parent_(parent), id_(id) {}

    // The list that holds the session; cleared when the list drops it.
    ClsSessions* Parent() const { return parent_; }
    void setParent(ClsSessions* parent) { parent_ = parent; }
    std::int32_t ID() const { return id_; }
    void setID(std::int32_t id) { id_ = id; }

    // Whole KiB, cut ("1536 bytes" give "1 kB"); sizes of 1 to 1023 bytes read "1 kB".
    QString FormatedSize() const;
    double Size() const { return size_; }
    // "dd/mm/yyyy hh:mm:ss" of the phone's clock, no time-zone conversion.
    QString StartTime() const;
    QString EndTime() const;
    // Whether an information reply has been decoded into the session.
    bool InformationValid() const { return valid_; }

    // A session-information reply: items 3-6 size, 7-10 start, 11-14 end, unsigned 32-bit.
    // A frame too short raises the frame's index error and leaves the session as it was.
    void Decode(const ClsFrame& frame);
    // Commands (type 6, subtype 1): retrieve 2, 2, M, S; delete 1, 2, M, S. The request of
    // the session's information: 2, M, S. M is the id of the medium holding the session.
    void Retreive() const;
    void Delete() const;
    void RequestInfo() const;
    // Whether the frame is the retrieve command of session `sessionId` of medium `mediumId`.
    static bool IsRetrieveCommand(const ClsFrame& frame, std::int32_t mediumId, std::int32_t sessionId);

private:
    std::int32_t MediumID() const;

    ClsSessions* parent_;
    std::int32_t id_;
    double size_ = 0;
    double startTime_ = 0;
    double endTime_ = 0;
    bool valid_ = false;
};
