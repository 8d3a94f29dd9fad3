// Frames from outside may be anything: random and cut frames must decode or be refused
// cleanly, and every text of whatever was decoded must be computable.
#include "AppError.h"
#include "ClsLM.h"
#include "ClsLM2G5RLCBlockHeaders.h"
#include "MdlError.h"
#include "MdlLayerMessageSvc.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <random>

namespace {

Bytes RandomBytes(std::mt19937& rng, std::size_t maxSize)
{
    Bytes bytes(std::uniform_int_distribution<std::size_t>(0, maxSize)(rng));
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// A raw frame of random bytes, or a layer-message frame with a random header and a length
// field that may or may not match what follows.
ClsFrame RandomFrame(std::mt19937& rng, int subtype)
{
    if (rng() % 4 == 0) {
        ClsFrame raw;
        raw.setDataArray(RandomBytes(rng, 40));
        return raw;
    }
    Bytes items = RandomBytes(rng, 40);
    if (items.size() >= 3 && rng() % 2) {
        const std::size_t length = items.size() - 3 - std::min<std::size_t>(items.size() - 3, rng() % 3);
        items[1] = static_cast<std::uint8_t>(length >> 8);
        items[2] = static_cast<std::uint8_t>(length);
    }
    return TraceFrame(subtype, items, static_cast<std::uint32_t>(rng()));
}

void ReadEveryText(const ClsLM& lm)
{
    const QString row = lm.FormatToExport();
    EXPECT_FALSE(row.isEmpty());
    EXPECT_EQ(lm.MessageType(), lm.MessageType());
    (void)lm.TraceName();
}

} // namespace

TEST(RandomFrames, LayerMessagesDecodeOrRaiseTheIndexError)
{
    std::mt19937 rng(20240513);
    int decoded = 0;
    for (int i = 0; i < 20000; ++i) {
        const int subtype = static_cast<int>(rng() % 8);
        ClsLM lm;
        try {
            lm.Decode(RandomFrame(rng, subtype == 4 ? 3 : subtype));
            ++decoded;
        } catch (const AppError& e) {
            EXPECT_TRUE(e.code() == -1000 || e.code() == AppError::IndexOutOfRange) << e.code();
        }
        ReadEveryText(lm);
    }
    EXPECT_GT(decoded, 1000);
}

TEST(RandomFrames, BlockHeaderReportsDecodeOrFail)
{
    std::mt19937 rng(4);
    int decoded = 0;
    for (int i = 0; i < 20000; ++i) {
        Bytes items = RandomBytes(rng, 80);
        if (items.size() > 17) {
            items[1] = static_cast<std::uint8_t>(rng() % 6);     // a few records
            items[2] &= 0x7F;                                     // a base that fits
            for (std::size_t t = 6; t < 17; ++t)
                items[t] = static_cast<std::uint8_t>(rng() % 8); // short strides
            for (std::size_t p = 17; p < items.size(); ++p)
                if (rng() % 2)
                    items[p] = static_cast<std::uint8_t>(rng() % 12);
        }
        ClsLM2G5RLCBlockHeaders report;
        report.setTSformat(static_cast<std::int32_t>(rng() % 2));
        const std::int32_t result = report.Decode(TraceFrame(4, items));
        EXPECT_TRUE(result == 0 || result == 1);
        decoded += result == 0;
        for (const RlcMacBlockHeader& header : report) {
            std::visit(
                [](const auto& h) {
                    EXPECT_FALSE(h.FormatToExport().isEmpty());
                    EXPECT_FALSE(h.Direction().isEmpty());
                },
                header);
        }
    }
    EXPECT_GT(decoded, 1000);
}

TEST(RandomFrames, NamesOfAnyBytes)
{
    using namespace MdlLayerMessageSvc;
    std::mt19937 rng(7);
    LapdmSegmentation state;
    for (int i = 0; i < 50000; ++i) {
        const Bytes bytes = RandomBytes(rng, 8);
        (void)L3MessageName(bytes);
        (void)LapdmMessageName(state, static_cast<std::int32_t>(rng() % 16) - 1, bytes);
        (void)RlcMacUplinkName(bytes);
        (void)RlcMacDownlinkName(bytes);
        (void)GANMessageName(static_cast<std::int32_t>(rng() % 5) - 1, static_cast<std::uint8_t>(rng()), rng() % 2);
        (void)MdlError::ErrorCodeToText(static_cast<std::int32_t>(rng()));
    }
}
