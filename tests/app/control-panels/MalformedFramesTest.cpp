// Truncated and random frames of the forcing, scanning and services types: each either
// decodes or fails with the program's error, and a failure leaves the services as they were.
#include "ServiceTestSupport.h"

#include "AppError.h"
#include "c2G5FRC.h"
#include "c2G5SCN.h"
#include "c2G5SP.h"

#include <random>

namespace controltest {
namespace {

// What a service shows of its state, to see that a failed frame changed nothing.
std::string stateOf(cAId2G5& aid)
{
    // The text is compared before and after a frame, so a change in a field left out here goes
    // unnoticed. State added to these services belongs in it too.
    c2G5FRC& f = *aid.Forcing();
    c2G5SCN& s = *aid.Scanning();
    c2G5SP& p = *aid.ServicesAndProcedures();
    std::string out = std::to_string(f.NbActive());
    for (int i = 0; i < c2G5FRC::SubtypeCount; ++i)
        out += "," + std::to_string(f.State(i));
    out += f.FRCCellForcingBCCH().toStdString() + std::to_string(f.FRCNCCBitmap());
    // Inactive slots are written out as well, since a failed list may not leave data in them
    // either.
    for (int i = 0; i < cLmForcings::SlotCount; ++i) {
        const cLmForcing& slot = *f.LMforcing().Forcing(i);
        out += "|" + std::to_string(slot.State()) + slot.Data().toStdString() + slot.Mask().toStdString()
               + slot.TriggerData().toStdString();
    }
    out += ";" + std::to_string(s.Mode()) + std::to_string(s.ScnType()) + std::to_string(s.ScanningParamBand);
    // The slash after each band shows a range that has moved from one band to another.
    for (int b = 0; b < cFreqSets::BandCount; ++b)
        out += s.ScanningParamFreq.FreqSet(b).ToAscii().toStdString() + "/";
    out += ";" + std::to_string(p.GSMAttachState()) + std::to_string(p.GPRSAttachState()) + std::to_string(p.PlayVoiceStatus())
           + std::to_string(p.RecordVoiceStatus()) + p.PlayVoiceFilename().toStdString();
    return out;
}

TEST_F(Services, TruncatedAndRandomFramesFailCleanlyAndChangeNothing)
{
    int events = 0;
    // Takes any arguments, so one handler counts signals of different signatures.
    const auto count = [&](auto&&...) { ++events; };
    QObject::connect(aid2G5.Forcing(), &c2G5FRC::StateChange, count);
    QObject::connect(aid2G5.Scanning(), &c2G5SCN::ParamChange, count);
    QObject::connect(aid2G5.Scanning(), &c2G5SCN::StatusChange, count);
    QObject::connect(aid2G5.ServicesAndProcedures(), &c2G5SP::PlayVoiceActivated, count);
    QObject::connect(aid2G5.ServicesAndProcedures(), &c2G5SP::NewEvent, count);

    // Valid reports of each kind, cut at every length, then random contents of every kind.
    const std::vector<std::pair<std::array<std::uint8_t, 3>, Bytes>> valid = {
        {{3, 7, 2}, {0, 0, 0, 1, 0, 20, 0x81, 18, 3, 4, 0x82, 2, 0x33, 0x0F, 4, 0x11, 0x22, 0xFF, 0xFF, 0, 3, 0x82, 6, 0x1C, 3, 1, 0xAA, 0xBB}},
        {{3, 0, 4}, {0, 0, 0, 1, 0, 4, 1, 2, 6, 0}},
        {{5, 2, 2}, {0, 0, 0, 1, 0, 11, 2, 9, 2, 0x06, 0x00, 0x06, 0x10, 0x03, 0xCF, 0x03, 0xFF}},
        {{5, 1, 3}, {0, 0, 0, 1, 3, 0, 1, 0x00, 0x20, 0x30}},
        {{5, 3, 3}, {0, 0, 0, 1, 1, 6, 15, 5, 2, 0xAA, 0xBB, 2, 0x41, 0x42, 3}},
        {{8, 6, 2}, {0, 0, 0, 1, 0, 7, 1, 5, 2, 3, 0x61, 0x62, 0x63}},
        {{8, 4, 4}, {0, 0, 0, 1, 0, 2, 3, 2}},
    };
    // The fixed seed repeats the same frames on every run of a build, so a failure can be
    // reproduced.
    std::mt19937 random(16);
    std::uniform_int_distribution<int> octet(0, 255);
    const auto feed = [&](std::uint8_t type, std::uint8_t subtype, std::uint8_t category, const Bytes& content) {
        // Taken anew for each frame: the services are not reset in between, and a frame that
        // decodes may change them for the next.
        const std::string before = stateOf(aid2G5);
        const int eventsBefore = events;
        try {
            // Only AppError is an accepted failure; another exception leaves the lambda and fails
            // the test.
            aid2G5.Decode(received(type, subtype, category, content));
        } catch (const AppError&) {
            EXPECT_EQ(stateOf(aid2G5), before);
            // A signal sent before the rest of the frame is checked would be counted here, so
            // decoding has to finish before anything is announced.
            EXPECT_EQ(events, eventsBefore);
        }
    };
    for (const auto& [key, content] : valid) {
        // Runs from empty content to the whole report: the last entry has 8 bytes and gives 9
        // frames.
        for (std::size_t n = 0; n <= content.size(); ++n)
            feed(key[0], key[1], key[2], Bytes(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(n)));
        // Up to three bytes change per round, as a position may be drawn twice or a byte may get
        // its old value. Most of the report stays intact, so the damage can reach the deeper
        // length fields.
        for (int round = 0; round < 400; ++round) {
            Bytes mutated = content;
            for (int k = 0; k < 3; ++k)
                mutated[static_cast<std::size_t>(octet(random)) % mutated.size()] = static_cast<std::uint8_t>(octet(random));
            feed(key[0], key[1], key[2], mutated);
        }
    }
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 39. As 40 and 3 share no factor, each of the three types meets
        // each length once in 120 rounds, 25 times in all.
        Bytes content(static_cast<std::size_t>(round % 40));
        for (auto& b : content)
            b = static_cast<std::uint8_t>(octet(random));
        const std::uint8_t types[] = {3, 5, 8};
        feed(types[round % 3], static_cast<std::uint8_t>(octet(random) % 32), static_cast<std::uint8_t>(octet(random) % 8), content);
    }
    // The checks above run only when a frame fails. This one shows that some frames were decoded
    // and announced, so the test cannot pass by refusing everything.
    EXPECT_GT(events, 0);
}

TEST_F(Services, AForcingStateShorterThanItsDeclaredValueIsDroppedWhole)
{
    int events = 0;
    QObject::connect(aid2G5.Forcing(), &c2G5FRC::StateChange, [&](auto&&...) { ++events; });
    const std::string before = stateOf(aid2G5);
    // Coding scheme on, 5 value bytes declared, 1 carried.
    ClsFrame frame;
    // The frame's own length, 0x000B, is right: 11 bytes from 0x32 to the value 0x03. Only the
    // 0x05 before that value is too large, so the refusal must come from reading the forcing
    // state.
    frame.setDataArray(Bytes{0x02, 0x02, 0x00, 0x0B, 0x32, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x05, 0x03, 0x00, 0x03});
    EXPECT_THROW(aid2G5.Decode(frame), AppError);
    EXPECT_EQ(stateOf(aid2G5), before);
    // Checked by itself because stateOf does not contain the coding scheme; -1 is its reading
    // while the forcing is not on.
    EXPECT_EQ(aid2G5.Forcing()->FRCCodingScheme(), -1);
    EXPECT_EQ(aid2G5.Forcing()->NbActive(), 0);
    EXPECT_EQ(events, 0);
    // Declaring the one byte it carries, the same report is taken.
    frame.setDataArray(Bytes{0x02, 0x02, 0x00, 0x0B, 0x32, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x03, 0x00, 0x03});
    // Only the value length differs from the refused frame, and the same service takes it, so the
    // failure left nothing behind that blocks the next report.
    aid2G5.Decode(frame);
    EXPECT_EQ(aid2G5.Forcing()->FRCCodingScheme(), 3);
    EXPECT_EQ(aid2G5.Forcing()->NbActive(), 1);
    EXPECT_EQ(events, 1);
}

} // namespace
} // namespace controltest
