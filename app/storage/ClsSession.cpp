/*
 * Holds one stored session's size and times and sends the messages that concern it. RequestInfo
 * asks the phone, Decode takes the reply, and until then the text getters give kNotReported.
 * Retreive, Delete and RequestInfo address the session by medium id and session id; the medium id
 * is reached through the parent list, so they throw once the list has dropped the session.
 */
#include "ClsSession.h"

#include "BigEndian.h"
#include "ClsFrame.h"
#include "ClsSessions.h"
#include "FrameItems.h"
#include "LocationTexts.h"
#include "CommonTexts.h"
#include "StorageKeys.h"
#include "ZeloprotService.h"
#include "clsMedia.h"

#include <cmath>

namespace {

constexpr std::int32_t kStorageType = 6;
constexpr std::int32_t kSessionSubtype = 1;
constexpr std::int32_t kCommand = 0;

} // namespace

QString ClsSession::FormatedSize() const
{
    if (!valid_)
        return kNotReported;
    // Without this branch 1 to 1023 bytes would be cut to "0 kB"; a size of 0 skips it and does
    // read "0 kB".
    if (size_ > 0 && size_ < 1024)
        return QStringLiteral("1 kB");
    return QString::number(static_cast<qint64>(std::floor(size_ / 1024))) + QStringLiteral(" kB");
}

QString ClsSession::StartTime() const
{
    return valid_ ? LocationTexts::DateTimeText(startTime_) : kNotReported;
}

QString ClsSession::EndTime() const
{
    return valid_ ? LocationTexts::DateTimeText(endTime_) : kNotReported;
}

void ClsSession::Decode(const ClsFrame& frame)
{
    // All 12 octets are fetched before the first assignment; offsets 0, 4 and 8 are items 3, 7 and
    // 11.
    const std::span<const std::uint8_t> b = FrameItems::Range(frame, 3, 12);
    size_ = BigEndian::U32(b, 0);
    startTime_ = BigEndian::U32(b, 4);
    endTime_ = BigEndian::U32(b, 8);
    valid_ = true;
}

std::int32_t ClsSession::MediumID() const
{
    if (!parent_ || !parent_->Parent())
        throw StorageKeys::NoParent(QStringLiteral("ClsSession"));
    return parent_->Parent()->ID();
}

void ClsSession::Retreive() const
{
    ZeloprotService::SendCommand(2, kStorageType, kSessionSubtype, kCommand, {2, 2, MediumID(), id_});
}

bool ClsSession::IsRetrieveCommand(const ClsFrame& frame, std::int32_t mediumId, std::int32_t sessionId)
{
    // The frame's content begins with its type and subtype bytes.
    const std::vector<std::uint8_t> retrieve{kStorageType << 4 | kCommand, kSessionSubtype, 2, 2,
                                             static_cast<std::uint8_t>(mediumId), static_cast<std::uint8_t>(sessionId)};
    // For medium 1 and session 5 the content must be 60 01 02 02 01 05 in hexadecimal, 60 being
    // type 6 in the high half and command 0 in the low half.
    return frame.AID() == 2 && frame.bytes().size() >= 8 && frame.Content() == retrieve;
}

void ClsSession::Delete() const
{
    ZeloprotService::SendCommand(2, kStorageType, kSessionSubtype, kCommand, {1, 2, MediumID(), id_});
}

void ClsSession::RequestInfo() const
{
    ZeloprotService::SendRequest(2, kStorageType, kSessionSubtype, {2, MediumID(), id_});
}
