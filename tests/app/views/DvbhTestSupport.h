#pragma once
// What the DVB-H service tests share: received application-3 frames built from their items,
// a sink that records every frame the services send, and a log of the services' events.
#include "ClsFrame.h"
#include "ZeloprotService.h"

#include <gtest/gtest.h>

#include <QObject>

#include <cstdint>
#include <string>
#include <vector>

namespace dvbh_test {

using Bytes = std::vector<std::uint8_t>;

inline std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

inline ClsFrame Received(std::uint8_t type, std::uint8_t subtype, std::uint8_t category, const Bytes& afterStamp,
                         std::uint32_t timeStamp = 0x00012345)
{
    Bytes bytes = {0x02, 0x03, 0, 0, static_cast<std::uint8_t>(type << 4 | category), subtype,
                   static_cast<std::uint8_t>(timeStamp >> 24), static_cast<std::uint8_t>(timeStamp >> 16),
                   static_cast<std::uint8_t>(timeStamp >> 8), static_cast<std::uint8_t>(timeStamp)};
    bytes.insert(bytes.end(), afterStamp.begin(), afterStamp.end());
    bytes.push_back(0x00); // checksum
    bytes.push_back(0x03);
    bytes[2] = static_cast<std::uint8_t>((bytes.size() - 6) >> 8);
    bytes[3] = static_cast<std::uint8_t>(bytes.size() - 6);
    ClsFrame frame;
    frame.setDataArray(bytes);
    return frame;
}

// A successful reply (category 2) or an information frame (4): result byte 0, then the items.
inline ClsFrame Reply(std::uint8_t type, std::uint8_t subtype, const Bytes& items, std::uint8_t category = 2)
{
    Bytes content{0x00};
    content.insert(content.end(), items.begin(), items.end());
    return Received(type, subtype, category, content);
}

// A failed reply: the result bytes (family, detail flag, detail), then `items` anyway.
inline ClsFrame FailedReply(std::uint8_t type, std::uint8_t subtype, std::uint16_t code, const Bytes& items)
{
    Bytes content{static_cast<std::uint8_t>(code >> 8), 0x01, static_cast<std::uint8_t>(code)};
    content.insert(content.end(), items.begin(), items.end());
    return Received(type, subtype, 2, content);
}

// A trace frame (category 3): the items right after the time stamp.
inline ClsFrame Trace(std::uint8_t type, std::uint8_t subtype, const Bytes& items, std::uint32_t timeStamp = 0x00012345)
{
    return Received(type, subtype, 3, items, timeStamp);
}

// Every frame sent while it is the connector, as its application id, then type byte,
// subtype byte and content ("03 41 04"), with "forced" appended when sent forced.
class SentFrames final : public ZeloprotService::FrameSink {
public:
    SentFrames() { ZeloprotService::SetConnector(this); }
    ~SentFrames() override { ZeloprotService::SetConnector(nullptr); }
    SentFrames(const SentFrames&) = delete;
    SentFrames& operator=(const SentFrames&) = delete;

    void SendTo(std::shared_ptr<ClsFrame> frame, bool forced) override
    {
        Bytes text{frame->AID()};
        const Bytes content = frame->Content();
        text.insert(text.end(), content.begin(), content.end());
        frames_.push_back(Hex(text) + (forced ? " forced" : ""));
    }

    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(frames_);
        return out;
    }

private:
    std::vector<std::string> frames_;
};

// Events as "Name(arguments)", in the order they were raised.
class EventLog {
public:
    template <typename Sender, typename Signal, typename Format>
    void listen(Sender* sender, Signal signal, Format format)
    {
        QObject::connect(sender, signal, &context_, [this, format](auto&&... args) { events_.push_back(format(args...)); });
    }

    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(events_);
        return out;
    }

private:
    QObject context_;
    std::vector<std::string> events_;
};

using Events = std::vector<std::string>;

} // namespace dvbh_test
