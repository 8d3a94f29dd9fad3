// Frames from outside may be anything: random and cut frames must decode or be refused
// cleanly, and every text of whatever was decoded must be computable.
#include "AppError.h"
#include "ClsLM.h"
#include "ClsLM2G5RLCBlockHeaders.h"
#include "MdlError.h"
#include "MdlLayerMessageSvc.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cstring>
#include <random>

namespace {

// The size runs from 0 to maxSize inclusive, so empty input occurs too. The algorithm of the
// distribution is left to the standard library, so one seed can give different frames on different
// platforms.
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
        // Items 1 and 2 take a big-endian count of the octets after the first three, lowered by 0
        // to 2. The std::min keeps the unsigned subtraction from wrapping: 10 items and a draw of
        // 2 give 7 - 2 = 5, while 3 items give 0.
        const std::size_t length = items.size() - 3 - std::min<std::size_t>(items.size() - 3, rng() % 3);
        items[1] = static_cast<std::uint8_t>(length >> 8);
        items[2] = static_cast<std::uint8_t>(length);
    }
    return TraceFrame(subtype, items, static_cast<std::uint32_t>(rng()));
}

// Runs on whatever state Decode left, also after it threw, so an export row must have content even
// for a half-decoded message.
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
            // Subtype 4 is turned into 3, which is thus drawn twice as often; frames of subtype 4
            // go through ClsLM2G5RLCBlockHeaders in the next test.
            lm.Decode(RandomFrame(rng, subtype == 4 ? 3 : subtype));
            ++decoded;
        } catch (const AppError& e) {
            // Just these two codes count as a refusal. An exception of another type is not caught
            // here and fails the test.
            EXPECT_TRUE(e.code() == -1000 || e.code() == AppError::IndexOutOfRange) << e.code();
        }
        ReadEveryText(lm);
    }
    // Without a floor the test would also pass if nearly every frame were refused.
    EXPECT_GT(decoded, 1000);
}

TEST(RandomFrames, BlockHeaderReportsDecodeOrFail)
{
    std::mt19937 rng(4);
    int decoded = 0;
    for (int i = 0; i < 20000; ++i) {
        Bytes items = RandomBytes(rng, 80);
        // Frames of 18 to 80 items are steered towards small values so that enough of them decode
        // for the count at the end. Shorter ones stay fully random.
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
        // The loop runs after a failed decode too, so headers the report already holds must still
        // give their texts.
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

// Every text a naming function can give, gathered over the whole domain of its codes: the
// names of random bytes must be among them, never a text from outside the tables.
struct NameTexts {
    QSet<QString> l3, lapdmFrames, cbch, gan, rlcUplink, rlcDownlink, errors;

    NameTexts()
    {
        using namespace MdlLayerMessageSvc;
        l3.insert(L3MessageName({}));
        for (int pd = 0; pd < 256; ++pd)
            for (int mt = 0; mt < 256; ++mt)
                l3.insert(L3MessageName(Bytes{static_cast<std::uint8_t>(pd), static_cast<std::uint8_t>(mt)}));
        // With 0x09, 0x01 in front, the name can depend on the fourth octet, which the two-octet
        // loop above does not reach.
        for (int rp = 0; rp < 256; ++rp)
            l3.insert(L3MessageName(Bytes{0x09, 0x01, 0, static_cast<std::uint8_t>(rp)}));
        for (int c = 0; c < 256; ++c) {
            const auto b = static_cast<std::uint8_t>(c);
            lapdmFrames.insert(LapdmFrameName(b));
            // A fresh state for each value, so that a segment begun by one octet cannot affect the
            // name of the next.
            LapdmSegmentation state;
            cbch.insert(LapdmMessageName(state, 5, Bytes{b}));
            for (const int pd : {-1, 0, 1, 2, 3})
                for (const bool combined : {false, true})
                    gan.insert(GANMessageName(pd, b, combined));
            // Three octets are needed here: RlcMacUplinkName gives an empty name for a shorter
            // block, and that name is added separately below.
            rlcUplink.insert(RlcMacUplinkName(Bytes{0, b, 0}));
        }
        rlcUplink.insert(RlcMacUplinkName({}));
        for (const QString& name : RlcMacDownlinkNames())
            rlcDownlink.insert(name);
        // The list of names lacks the "***" of an empty block and the text for payload type 0xC0,
        // so both are added through the function itself.
        rlcDownlink.insert(RlcMacDownlinkName({}));
        rlcDownlink.insert(RlcMacDownlinkName(Bytes{0xC0}));
        for (std::int32_t code = -1; code < 0x700; ++code)
            errors.insert(MdlError::ErrorCodeToText(code));
    }

    // "(" + a layer-3 name + ")", or "(***)" for a message cut before its type.
    bool isBracketedL3(const QString& text) const
    {
        return text == QStringLiteral("(***)")
            || (text.startsWith(QLatin1Char('(')) && text.endsWith(QLatin1Char(')')) && l3.contains(text.mid(1, text.size() - 2)));
    }

    // A LAPDm name: a frame name with its layer-3 part on the dedicated channels, a common
    // channel's message, a cell-broadcast block, or nothing on a channel of no such kind.
    bool isLapdmName(std::int32_t channel, const QString& name) const
    {
        switch (channel) {
        case 1: return name == QStringLiteral("RR CHANNEL REQUEST");
        case 3: case 4: case 6: case 11: case 12: return name == QStringLiteral("FILL FRAME") || isBracketedL3(name);
        case 5: return cbch.contains(name) || isBracketedL3(name);
        case 7: case 8: case 9: case 10: return name == QStringLiteral("***") || isFrameWithL3(name);
        default: return name.isEmpty();
        }
    }

    bool isFrameWithL3(const QString& name) const
    {
        // One frame name may be the start of another, so a prefix whose rest does not fit moves on
        // to the next candidate instead of failing. This also makes the set's lack of order
        // harmless.
        for (const QString& frame : lapdmFrames) {
            if (!name.startsWith(frame))
                continue;
            QString rest = name.mid(frame.size());
            if (rest == QStringLiteral("FILL FRAME") || rest == QStringLiteral("(no L3 info)"))
                return true;
            for (const char* segment : {"L3 SEG BEGIN", "L3 SEG NEXT", "L3 SEG END"}) {
                if (rest.endsWith(QLatin1String(segment))) {
                    // At most one segment mark is cut. "(***)L3 SEG END" leaves "(***)", which
                    // passes; a mark with no bracketed name before it leaves an empty rest, which
                    // does not.
                    rest.chop(static_cast<qsizetype>(std::strlen(segment)));
                    break;
                }
            }
            if (isBracketedL3(rest))
                return true;
        }
        return false;
    }
};

TEST(RandomFrames, NamesOfAnyBytesStayWithinTheirTablesTexts)
{
    using namespace MdlLayerMessageSvc;
    const NameTexts texts;
    std::mt19937 rng(7);
    // One state lives through all the messages and channels, unlike the fresh ones in NameTexts,
    // so names must stay within the tables whatever earlier messages left in it.
    LapdmSegmentation state;
    for (int i = 0; i < 50000; ++i) {
        const Bytes bytes = RandomBytes(rng, 8);
        const std::string hex = ::testing::PrintToString(bytes);
        EXPECT_TRUE(texts.l3.contains(L3MessageName(bytes))) << hex;
        const auto channel = static_cast<std::int32_t>(rng() % 16) - 1;
        const QString lapdm = LapdmMessageName(state, channel, bytes);
        EXPECT_TRUE(texts.isLapdmName(channel, lapdm)) << channel << " " << hex << ": " << lapdm.toStdString();
        EXPECT_TRUE(texts.rlcUplink.contains(RlcMacUplinkName(bytes))) << hex;
        EXPECT_TRUE(texts.rlcDownlink.contains(RlcMacDownlinkName(bytes))) << hex;
        const auto pd = static_cast<std::int32_t>(rng() % 5) - 1;
        EXPECT_TRUE(texts.gan.contains(GANMessageName(pd, static_cast<std::uint8_t>(rng()), rng() % 2))) << pd;
        // About half the codes span the full 32-bit range, negatives included. Outside -1 to 0x6FF
        // the text must be one already gathered inside that range.
        const auto code = static_cast<std::int32_t>(rng() % 2 ? rng() : rng() % 0x700);
        EXPECT_TRUE(texts.errors.contains(MdlError::ErrorCodeToText(code))) << code;
    }
}
