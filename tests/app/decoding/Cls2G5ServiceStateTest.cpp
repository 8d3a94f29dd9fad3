/*
 * Tests a report that turns the two lowest bits of its first byte into one of four service texts.
 * An empty frame must raise an error and keep the earlier state and time, and random frames must
 * either do the same or give one of the four texts.
 */
#include "Cls2G5ServiceState.h"
#include "NasTestSupport.h"

namespace cls2G5ServiceStateTest {

using namespace nas_test;

TEST(Cls2G5ServiceState, ServiceCode)
{
    struct Case { std::uint8_t octet; const char* state; };
    const Case cases[] = {
        {0x00, "No service"},     {0x01, "Emergency service"}, {0x02, "Normal service"},
        {0x03, "undetermined service"}, {0xFE, "Normal service"}, {0xFC, "No service"}, // bits 7-2 are not used
    };
    for (const Case& c : cases) {
        Cls2G5ServiceState report;
        // The second byte is 0x03 in every case, so reading the wrong byte would show as
        // "undetermined service".
        report.Decode(TraceFrame(2, 0, {c.octet, 0x03}));
        EXPECT_EQ(report.State(), c.state) << int{c.octet};
    }
    // A new report reads the same as one decoded from code 0.
    EXPECT_EQ(Cls2G5ServiceState().State(), "No service");
}

TEST(Cls2G5ServiceState, EmptyFrameIsRefused)
{
    Cls2G5ServiceState report;
    report.Decode(TraceFrame(2, 0, {0x01}));
    report.setTimeStamp("01:02:03'045");
    ExpectFrameError([&] { report.Decode(TraceFrame(2, 0, {})); }, "no content");
    EXPECT_EQ(report.State(), "Emergency service");
    EXPECT_EQ(report.TimeStamp(), "01:02:03'045");
}

TEST(Cls2G5ServiceState, RandomFramesNeverFault)
{
    const QStringList texts = {"No service", "Emergency service", "Normal service", "undetermined service"};
    FuzzFrames(2, 0, {0x02}, 4, [&](const ClsFrame& frame) {
        Cls2G5ServiceState report;
        // A known state is decoded first so that a refused random frame can be checked for leaving
        // it unchanged.
        report.Decode(TraceFrame(2, 0, {0x01}));
        try {
            report.Decode(frame);
        } catch (const AppError&) {
            EXPECT_EQ(report.State(), "Emergency service");
            // The error is passed on after the check, so the frame still counts as refused for the
            // caller.
            throw;
        }
        EXPECT_TRUE(texts.contains(report.State()));
    });
}

} // namespace cls2G5ServiceStateTest
