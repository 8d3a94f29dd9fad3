/*
 * Keeps what the phone reports about one storage medium and sends the requests that ask for it.
 * The request methods hand back no reply: memory sizes and subtype bitmaps change only in Decode,
 * which stores the new values first and then raises the signal, so a slot already reads them.
 */
#include "clsMedia.h"

#include "AppError.h"
#include "BigEndian.h"
#include "ClsFrame.h"
#include "ClsSessions.h"
#include "FrameItems.h"
#include "ZeloprotService.h"

#include <cmath>

namespace {

constexpr std::int32_t kClsMediaInfoType = 4;
constexpr std::int32_t kClsMediaMediaSubtype = 12;
constexpr std::int32_t kClsMediaStorageType = 6;
constexpr std::int32_t kSessionListSubtype = 0;

QString KiloText(double bytes)
{
    // Adding 0.5 before the floor rounds halves up: 512 bytes give "1 Ko", 511 bytes "0 Ko".
    return QString::number(static_cast<qint64>(std::floor(bytes / 1024 + 0.5))) + QStringLiteral(" Ko");
}

} // namespace

clsMedia::clsMedia(ClsMedias* parent, std::int32_t id)
    : parent_(parent), id_(id), sessions_(std::make_unique<ClsSessions>(this))
{
}

clsMedia::~clsMedia() = default;

std::uint32_t clsMedia::SupportedSubtype(std::int32_t lType) const
{
    if (lType < 0 || lType >= TypeCount)
        throw AppError::indexOutOfRange(QStringLiteral("clsMedia"));
    return supportedSubtypes_[static_cast<std::size_t>(lType)];
}

QString clsMedia::FormatedTotalMemory() const
{
    return KiloText(totalMemory_);
}

QString clsMedia::FormatedFreeMemory() const
{
    return KiloText(freeMemory_);
}

QString clsMedia::Name() const
{
    static const char* const kNames[] = {"USB (def.)", "Zelo mem", "SD card", "JAVA", "BT"};
    return id_ >= 0 && id_ < 5 ? QString::fromLatin1(kNames[id_]) : QString();
}

void clsMedia::Decode(const ClsFrame& frame)
{
    switch (frame.Item(1)) {
    case 3: {
        // One range covers both numbers, so neither is stored without the other.
        const std::span<const std::uint8_t> b = FrameItems::Range(frame, 4, 8);
        totalMemory_ = BigEndian::U32(b, 0);
        freeMemory_ = BigEndian::U32(b, 4);
        emit MemoryChange();
        break;
    }
    case 2: DecodeTraceAuthorization(frame); break;
    default: break;
    }
}

void clsMedia::DecodeTraceAuthorization(const ClsFrame& frame)
{
    // Every entry is read before any is stored, so a bad frame changes nothing.
    std::array<std::uint32_t, TypeCount> table = supportedSubtypes_;
    const int n = frame.Item(4);
    std::int64_t p = 5;
    for (int k = 0; k < n; ++k) {
        // Six bytes are read whatever length the entry gives; the length only moves p. The entry
        // 05 01 00 00 00 03 at item 5 sets the bitmap of type 1 to 3, subtypes 0 and 1, and p
        // becomes 11.
        const std::span<const std::uint8_t> entry = FrameItems::Range(frame, static_cast<std::int32_t>(p), 6);
        const int type = entry[1] & 0x0F;
        if (type >= TypeCount)
            throw AppError::indexOutOfRange(QStringLiteral("clsMedia"));
        // A type listed twice keeps its last bitmap; a type not listed keeps its earlier one, as
        // the table began as a copy.
        table[static_cast<std::size_t>(type)] = BigEndian::U32(entry, 2);
        p += 1 + entry[0];
    }
    supportedSubtypes_ = table;
    emit TraceAuthorizationChange();
}

void clsMedia::RequestTraceAuthorization() const
{
    ZeloprotService::SendRequest(2, kClsMediaInfoType, kClsMediaMediaSubtype, {2, 1, id_});
}

void clsMedia::RequestMemory() const
{
    ZeloprotService::SendRequest(2, kClsMediaInfoType, kClsMediaMediaSubtype, {3, 1, id_});
}

void clsMedia::RequestSessionsList() const
{
    ZeloprotService::SendRequest(2, kClsMediaStorageType, kSessionListSubtype, {1, id_});
}

void clsMedia::DeleteAllSession() const
{
    ZeloprotService::SendCommand(2, kClsMediaStorageType, kSessionListSubtype, 0, {1, id_});
}
