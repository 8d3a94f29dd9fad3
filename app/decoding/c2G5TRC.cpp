/*
 * Keeps the last reported configuration bitmap of each trace type and announces changes through
 * ConfigChange. Decode filters the frames and leaves storing to DecodeConfigReply. DeactivateAll
 * only sends requests: the stored bitmaps change when a reply is decoded or on Reset.
 */
#include "c2G5TRC.h"

#include "AppError.h"
#include "ClsFrame.h"
#include "ZeloprotService.h"
#include "c2G5IS.h"
#include "cAId2G5.h"

namespace {

constexpr std::int32_t kAid = 2;
// The trace types in the order they are switched off and announced.
constexpr std::array<std::int32_t, 5> kTraceTypes{0, 2, 1, 7, 9};

bool isTraceType(std::int32_t type)
{
    return type == 0 || type == 1 || type == 2 || type == 7 || type == 9;
}

} // namespace

c2G5TRC::~c2G5TRC()
{
    // The signal can still be delivered here, since the QObject part is destroyed after this body.
    for (const std::int32_t type : kTraceTypes)
        emit ConfigChange(type, 0);
}

std::int32_t c2G5TRC::supported(std::int32_t type) const
{
    // With no parent every type counts as unsupported, so Reset emits nothing and DeactivateAll
    // leaves out type 9.
    return parent_ ? parent_->InfosAndSettings()->Capabilities().SupportedSubtype(type) : 0;
}

std::int32_t c2G5TRC::Config(std::int32_t TraceType) const
{
    if (TraceType < 0 || TraceType >= TraceTypeCount)
        throw AppError::indexOutOfRange(QStringLiteral("c2G5TRC"));
    return config_[static_cast<std::size_t>(TraceType)];
}

void c2G5TRC::DeactivateAll()
{
    for (const std::int32_t type : kTraceTypes) {
        if (type != 9 || supported(9) != 0)
            ZeloprotService::SendConfigBitmap(kAid, type, 0);
    }
}

void c2G5TRC::Decode(const ClsFrame& frame)
{
    // This check also keeps the type within config_, which DecodeConfigReply indexes without a
    // test of its own.
    if (!isTraceType(frame.lType()))
        return;
    if (frame.Category() == 2 || frame.Category() == 4)
        DecodeConfigReply(frame);
}

void c2G5TRC::DecodeConfigReply(const ClsFrame& frame)
{
    if (frame.SubType() != 31)
        return;
    const std::int32_t bitmap = frame.BitmapConfig();
    // Stored before the signal, so a directly connected slot that calls Config sees the new
    // bitmap.
    config_[frame.lType()] = bitmap;
    emit ConfigChange(frame.lType(), bitmap);
}

void c2G5TRC::Reset()
{
    config_.fill(0);
    for (const std::int32_t type : kTraceTypes) {
        if (supported(type) != 0)
            emit ConfigChange(type, 0);
    }
}
