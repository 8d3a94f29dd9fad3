/*
 * Builds frames from the callers' numbers and passes them to the one registered sink. The public
 * senders differ only in the category and the forced flag they settle on before they meet in
 * send().
 */
#include "ZeloprotService.h"

#include "FctStd.h"

namespace ZeloprotService {

namespace {

// Borrowed, never deleted here: a sink has to be withdrawn with SetConnector(nullptr) before it is
// destroyed.
FrameSink* g_connector = nullptr;

void send(std::int32_t aid, std::int32_t type, std::int32_t subtype, std::int32_t category,
          const Content& content, bool forced)
{
    auto frame = std::make_shared<ClsFrame>();
    // Runs before the sink is looked at, so content that does not fit fails even without a
    // connector.
    frame->Create(aid, type, subtype, category, content);
    if (g_connector)
        g_connector->SendTo(std::move(frame), forced);
}

} // namespace

void SetConnector(FrameSink* sink)
{
    g_connector = sink;
}

FrameSink* Connector()
{
    return g_connector;
}

void SendRequest(std::int32_t lAId, std::int32_t lType, std::int32_t SubType, const Content& content)
{
    send(lAId, lType, SubType, 1, content, false);
}

void SendCommand(std::int32_t lAId, std::int32_t lType, std::int32_t SubType, std::int32_t lCategory, const Content& content)
{
    send(lAId, lType, SubType, lCategory, content, false);
}

void SendForced(std::int32_t lAId, std::int32_t lType, std::int32_t SubType, std::int32_t lCategory, const Content& content)
{
    send(lAId, lType, SubType, lCategory, content, true);
}

void SendConfigBitmap(std::int32_t lAId, std::int32_t lType, std::int32_t value)
{
    using FctStd::ShiftRight;
    // The masks keep each element within 0 to 255 whatever bits a shift brings in: 0x12345678 goes
    // out as 0x12, 0x34, 0x56, 0x78.
    SendCommand(lAId, lType, 31, 0,
                {ShiftRight(value, 24) & 0xFF, ShiftRight(value, 16) & 0xFF, ShiftRight(value, 8) & 0xFF, value & 0xFF});
}

} // namespace ZeloprotService
