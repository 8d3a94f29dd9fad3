#pragma once
// One storage medium of the phone (StorageMediumId: 0 "USB (def.)", 1 "Zelo mem", 2 "SD card",
// 3 "JAVA", 4 "BT"): the trace subtypes it can store, its total and free memory and its
// stored sessions. Memory and authorisation come in media frames (type 4, subtype 12)
// that the media list hands to the medium they name.
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class ClsFrame;
class ClsMedias;
class ClsSessions;

class clsMedia : public QObject {
    Q_OBJECT
public:
    static constexpr int TypeCount = 11;   // frame types 0 to 10

    explicit clsMedia(ClsMedias* parent = nullptr, std::int32_t id = 0);
    ~clsMedia() override;

    // The owning list (hides QObject::setParent: media have no Qt parent); cleared when the
    // list drops the medium.
    ClsMedias* Parent() const { return parent_; }
    void setParent(ClsMedias* parent) { parent_ = parent; }
    ClsSessions* Sessions() const { return sessions_.get(); }
    std::int32_t ID() const { return id_; }
    void setID(std::int32_t id) { id_ = id; }
    // Bit n: subtype n of frame type lType (0 to 10, another is an index error) can be
    // stored on the medium; 0 until the trace-authorisation reply.
    std::uint32_t SupportedSubtype(std::int32_t lType) const;
    // Whole KiB rounded half up, then " Ko" (1536 bytes give "2 Ko").
    QString FormatedTotalMemory() const;
    QString FormatedFreeMemory() const;
    double TotalMemory() const { return totalMemory_; }
    double FreeMemory() const { return freeMemory_; }
    // The medium's name, empty for an id outside the table.
    QString Name() const;

    // A memory frame (item 1 = 3: items 4-7 total, 8-11 free, unsigned 32-bit) or a
    // trace-authorisation frame (item 1 = 2: item 4 the entry count, entries from item 5 on:
    // a length L, the frame type, its 32-bit bitmap; the next entry L + 1 bytes further).
    // Other values of item 1 are ignored. A frame too short for its layout, or an entry of a
    // type above 10, fails before anything changes and raises no event.
    void Decode(const ClsFrame& frame);
    // Requests (type 4, subtype 12): trace authorisation 2, 1, ID; memory 3, 1, ID; and
    // (type 6, subtype 0) the session list 1, ID. The command of type 6, subtype 0 that
    // deletes every session of the medium: 1, ID.
    void RequestTraceAuthorization() const;
    void RequestMemory() const;
    void RequestSessionsList() const;
    void DeleteAllSession() const;

signals:
    void MemoryChange();               // 1
    void TraceAuthorizationChange();   // 2

private:
    void DecodeTraceAuthorization(const ClsFrame& frame);

    ClsMedias* parent_;
    std::int32_t id_;
    std::array<std::uint32_t, TypeCount> supportedSubtypes_{};
    double totalMemory_ = 0;
    double freeMemory_ = 0;
    std::unique_ptr<ClsSessions> sessions_;
};
