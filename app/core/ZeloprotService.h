#pragma once
// The only way a frame leaves for the phone: each sender builds a new frame and hands it to
// the program's one global connector, which filters, sends, logs and keeps the commands.
// Services only need this module to send; the connector registers itself as the sink.
//
// Content elements are numbers 0 to 255; a value that does not fit its byte fails with an
// overflow error and nothing is sent. Without a connector nothing is sent.
#include "ClsFrame.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ZeloprotService {

using Content = std::vector<std::int32_t>;

// What the senders hand their frames to: ClsQuelmZeloConnector.SendTo.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void SendTo(std::shared_ptr<ClsFrame> Frame, bool bForcedSend) = 0;
};

// The global connector (nullptr: none).
void SetConnector(FrameSink* sink);
FrameSink* Connector();

// A request (category 1).
void SendRequest(std::int32_t lAId, std::int32_t lType, std::int32_t SubType, const Content& content = {});
// A frame of the given category; a command (category 0) waits for its acknowledgement.
void SendCommand(std::int32_t lAId, std::int32_t lType, std::int32_t SubType, std::int32_t lCategory,
                 const Content& content = {});
// As SendCommand, without the check against the phone's declared capabilities.
void SendForced(std::int32_t lAId, std::int32_t lType, std::int32_t SubType, std::int32_t lCategory,
                const Content& content = {});
// The command of subtype 31 carrying a configuration bitmap, most significant byte first;
// a negative value goes out in two's complement (-1 as FF FF FF FF).
void SendConfigBitmap(std::int32_t lAId, std::int32_t lType, std::int32_t value);

} // namespace ZeloprotService
