#pragma once
// The trace service of a real phone object (ClsMobile with its application objects), without
// a connector: every frame the services send is caught by a sink in place of the connector,
// and the phone's capabilities are declared by the test.
#include "ClsFrame.h"
#include "ClsMobile.h"
#include "ClsMobileCapabilities.h"
#include "ZeloprotService.h"
#include "c2G5IS.h"
#include "c2G5TRC.h"
#include "cAId2G5.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tracetest {

using Bytes = std::vector<std::uint8_t>;

inline void ensureApp()
{
    static int argc = 1;
    static char name[] = "trace_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// A received frame of application `aid`: header, the 4-byte time stamp, then `items`.
inline ClsFrame received(std::uint8_t aid, std::uint8_t type, std::uint8_t subtype, std::uint8_t category,
                         const Bytes& items, std::uint32_t timeStamp = 0)
{
    const std::size_t length = 2 + 4 + items.size();
    Bytes bytes = {0x02, aid, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                   static_cast<std::uint8_t>(type << 4 | category), subtype,
                   static_cast<std::uint8_t>(timeStamp >> 24), static_cast<std::uint8_t>(timeStamp >> 16),
                   static_cast<std::uint8_t>(timeStamp >> 8), static_cast<std::uint8_t>(timeStamp)};
    bytes.insert(bytes.end(), items.begin(), items.end());
    bytes.push_back(0x00);   // checksum, not checked on reception
    bytes.push_back(0x03);
    ClsFrame frame;
    frame.setDataArray(bytes);
    return frame;
}

// A trace frame (category 3) of application 2.
inline ClsFrame traceFrame(std::uint8_t type, std::uint8_t subtype, const Bytes& items, std::uint32_t timeStamp = 0)
{
    return received(2, type, subtype, 3, items, timeStamp);
}

// A configuration reply (category 2) or information frame (category 4) of subtype 31: result
// byte, length 4, the bitmap.
inline ClsFrame configFrame(std::uint8_t aid, std::uint8_t type, std::uint8_t category, std::uint32_t bitmap)
{
    return received(aid, type, 31, category,
                    {0, 4, static_cast<std::uint8_t>(bitmap >> 24), static_cast<std::uint8_t>(bitmap >> 16),
                     static_cast<std::uint8_t>(bitmap >> 8), static_cast<std::uint8_t>(bitmap)});
}

// Catches what the services send: "aid type subtype category" and the content in hex.
class SinkRecorder final : public ZeloprotService::FrameSink {
public:
    void SendTo(std::shared_ptr<ClsFrame> frame, bool) override
    {
        static const char digits[] = "0123456789ABCDEF";
        const std::vector<std::uint8_t> body = frame->Content();
        std::string text = std::to_string(frame->AID()) + ' ' + std::to_string(frame->lType()) + ' '
            + std::to_string(frame->SubType()) + ' ' + std::to_string(frame->Category());
        if (body.size() > 2)
            text += ' ';
        for (std::size_t i = 2; i < body.size(); ++i) {
            text += digits[body[i] >> 4];
            text += digits[body[i] & 0x0F];
        }
        sent.push_back(text);
    }

    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(sent);
        return out;
    }

    std::vector<std::string> sent;
};

class TraceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        ZeloprotService::SetConnector(&sink);
    }
    void TearDown() override
    {
        mobile.reset();
        ZeloprotService::SetConnector(nullptr);
    }

    c2G5TRC& trace() { return *mobile->AId2G5()->Trace(); }

    // Declares the supported-subtype bitmaps of the trace types 0, 1, 2, 7 and 9.
    void declare(std::int32_t t0, std::int32_t t1, std::int32_t t2, std::int32_t t7, std::int32_t t9)
    {
        ClsMobileCapabilities::Declared declared;
        declared.supportedSubtypes[0] = t0;
        declared.supportedSubtypes[1] = t1;
        declared.supportedSubtypes[2] = t2;
        declared.supportedSubtypes[7] = t7;
        declared.supportedSubtypes[9] = t9;
        mobile->AId2G5()->InfosAndSettings()->Capabilities().Declare(declared);
    }

    SinkRecorder sink;
    std::unique_ptr<ClsMobile> mobile = std::make_unique<ClsMobile>();
};

} // namespace tracetest
