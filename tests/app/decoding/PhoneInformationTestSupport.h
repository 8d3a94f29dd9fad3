#pragma once
// Frames and a sender stand-in for the tests of the phone information and capabilities.
#include "ClsFrame.h"
#include "ZeloprotService.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace phoneinfo_test {

using Bytes = std::vector<std::uint8_t>;

// A received frame of application 2, type 4 (category 2 reply or 4 information): time stamp,
// the success result byte, then the content items.
inline ClsFrame InfoFrame(int subtype, const Bytes& items, int category = 2)
{
    const std::size_t length = 2 + 4 + 1 + items.size();
    Bytes bytes = {0x02, 0x02, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                   static_cast<std::uint8_t>(4 << 4 | category), static_cast<std::uint8_t>(subtype), 0, 0, 0x12, 0x34, 0};
    bytes.insert(bytes.end(), items.begin(), items.end());
    bytes.push_back(0x00);   // checksum
    bytes.push_back(0x03);
    ClsFrame frame;
    frame.setDataArray(bytes);
    return frame;
}

// The worked capabilities layout: every band, GPRS and EDGE with classes 10 and 10, the
// layer-state subtypes 0 to 9 of type 2, software features 0 and 4 (overall length first).
inline const Bytes kWorkedCapabilities = {16, 1, 0x1F, 1, 0x03, 2, 0x0A, 0x0A, 1, 5, 0x02, 0x00, 0x00, 0x03, 0xFF, 1, 0x11};

// Two upper-case hexadecimal digits per byte, separated by blanks.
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

// Takes the place of the connector: writes down every frame handed over, as its type byte,
// subtype byte and content in hexadecimal, "forced" appended to a forced send. Installed for
// its own lifetime.
class RecordingSink final : public ZeloprotService::FrameSink {
public:
    explicit RecordingSink(std::vector<std::string>& log) : log_(log) { ZeloprotService::SetConnector(this); }
    ~RecordingSink() override { ZeloprotService::SetConnector(nullptr); }
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;

    void SendTo(std::shared_ptr<ClsFrame> Frame, bool bForcedSend) override
    {
        log_.push_back(Hex(Frame->Content()) + (bForcedSend ? " forced" : ""));
    }

private:
    std::vector<std::string>& log_;
};

} // namespace phoneinfo_test
