#include "Cls2G5RR.h"
#include "Cls2G5RRIdle.h"
#include "Cls2G5RRWhithoutHopping.h"
#include "Cls2G5RRWithHopping.h"
#include "RrMacTestFrames.h"

#include <gtest/gtest.h>

namespace cls2G5RRTest {

using namespace rrmac_test;

namespace {

const QString kPlaceholders = QStringLiteral("12;longitude;latitude;");

Cls2G5RR Decoded(const Bytes& content)
{
    Cls2G5RR report;
    report.Decode(LayerStateFrame(3, content));
    report.setTimeStamp(QStringLiteral("12"));
    return report;
}

// The idle content with every field set to a distinct value.
const Bytes kIdle = {0x80, 0x5D, 0x23, 0x2C, 0x65, 0x32, 0x9C, 0xB6, 0xE0};
// Dedicated on ARFCN 300 of GSM 900, EFR, TCH/F with SACCH/F, timeslot 3, TSC 5.
const Bytes kWithoutHopping = {0x81, 0x5D, 0x22, 0x0A, 0x01, 0x75, 0x2C, 0x04};
// Hopping over 1, 5, 9 with MAIO 5 and HSN 33; unused high bits set in bytes 6 to 8.
const Bytes kWithHopping = {0x83, 0x5D, 0x2C, 0x3C, 0x02, 0x5D, 0xC5, 0xE1, 0xC3, 0x10, 0x01, 0x00, 0x05, 0x00, 0x09};

} // namespace

TEST(Cls2G5RR, NamesAndHeader)
{
    const Cls2G5RR report;
    EXPECT_EQ(report.TraceName(), "SubType23");
    EXPECT_EQ(report.ExportFileName(), "LS_RR");
    EXPECT_EQ(report.TraceColumnHeader(),
              "Timestamp;longitude;latitude;Mode;NCC;BCC;BCCH;CCCH combined;CCCH count;BSPA_MFRMS;BS_AG_BLKS_RES;"
              "Paging group CCCH;Paging group - Multi-frames paging;Paging group - Block index paging;"
              "Retans. counter;MAX_RETRANS;CCCH_CONF;Time slot;Channel mode;Channel Type;Hopping mode;TSC;MAIO;HSN;"
              "ARFCN");
    EXPECT_EQ(report.TraceColumnHeader().split(';').size(), 25);
}

TEST(Cls2G5RR, ExportRowsOfEveryMode)
{
    const QString stars10 = Repeated(QStringLiteral("***"), 10);
    struct Case { Bytes content; int mode; const char* sMode; QString row; };
    const Case cases[] = {
        {kIdle, 0, "IDLE", "IDLE;3;5;812;YES;2;5;3;2;9;12;5;4;7;6"},
        // Every bit set: unused bits are masked, the band list holds all four bands.
        {{0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, "IDLE", "IDLE;7;7;1023;YES;3;15;7;3;15;15;7;7;7;7"},
        {{0x00}, 0, "IDLE", "IDLE;" + Repeated("***", 14)},
        {kWithoutHopping, 1, "DEDICATED without hopping",
         "DEDICATED without hopping;3;5;522;" + stars10 + ";3;EFR;TCH/F + FACCH/F and SACCH/F;***;5;***;***;300"},
        {{0x01}, 1, "DEDICATED without hopping", "DEDICATED without hopping;" + Repeated("***", 21)},
        {{0x82}, 2, "PCKT mode", "PCKT mode;"},
        {{0x02}, 2, "PCKT mode", "PCKT mode;"},
        {kWithHopping, 3, "DEDICATED with hopping",
         "DEDICATED with hopping;3;5;60;" + stars10 + ";2;AMR FR;TCH/H + ACCHs;Cyclic;7;5;33;1,5,9"},
        // No hopping channel: the list field is empty.
        {{0x83, 0x1D, 0x00, 0x01, 0x00, 0xE0, 0x00, 0x3F, 0x00, 0x08}, 3, "DEDICATED with hopping",
         "DEDICATED with hopping;***;***;1;" + stars10 + ";7;Sig. only;TCH/F + FACCH/F and SACCH/M;Random;0;0;63;"},
        {{0x03}, 3, "DEDICATED with hopping", "DEDICATED with hopping;" + Repeated("***", 20) + ";"},
    };
    for (const Case& c : cases) {
        const Cls2G5RR report = Decoded(c.content);
        EXPECT_EQ(report.Mode(), c.mode) << c.row.toStdString();
        EXPECT_EQ(report.sMode(), c.sMode);
        ASSERT_NE(report.TraceContent(), nullptr);
        EXPECT_EQ(report.FormatToExport(), kPlaceholders + c.row);
    }
    // Column counts: the idle row ends seven columns short of the header, a dedicated row fills it.
    EXPECT_EQ(Decoded(kIdle).FormatToExport().split(';').size(), 3 + 15);
    EXPECT_EQ(Decoded(kWithoutHopping).FormatToExport().split(';').size(), 3 + 22);
    EXPECT_EQ(Decoded(kWithHopping).FormatToExport().split(';').size(), 3 + 22);
}

TEST(Cls2G5RR, IdleMembers)
{
    const Cls2G5RR report = Decoded(kIdle);
    const auto* idle = dynamic_cast<const Cls2G5RRIdle*>(report.TraceContent());
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->BSIC(), "3.5");
    EXPECT_EQ(idle->CurrentBand(), "DCS 1800");
    EXPECT_EQ(idle->BCCH(), "812");
    const QStringList members = {idle->NCC(), idle->BCC(), idle->CCCHCombined(), idle->CCCHCount(),
                                 idle->BS_PA_MFRMS(), idle->BS_AG_BLKS_RES(), idle->PaggingGroup(),
                                 idle->MultiFramePaging(), idle->BlockIndexPagging(), idle->RetransCounter(),
                                 idle->MAX_RETRANS(), idle->TimeSlot(), idle->CCCH_CONF()};
    EXPECT_EQ(members.join(','), "3,5,YES,2,5,3,2,9,12,5,4,6,7");

    // BSIC-valid bit clear: only NCC, BCC and BSIC read "***"; a band bit set of 0 gives no band.
    const Cls2G5RR noBsic = Decoded({0x80, 0x1D, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    const Cls2G5RRRecord* record = noBsic.TraceContent();
    EXPECT_EQ(record->NCC(), "***");
    EXPECT_EQ(record->BCC(), "***");
    EXPECT_EQ(record->BSIC(), "***");
    EXPECT_EQ(record->BCCH(), "1");
    EXPECT_EQ(record->CurrentBand(), "");
    EXPECT_EQ(dynamic_cast<const Cls2G5RRIdle*>(record)->CCCHCombined(), "NO");

    // Report not valid: nothing decoded, every text "***" even though the bytes are there.
    const Cls2G5RR notValid = Decoded({0x00, 0x5D, 0x23, 0x2C, 0x65, 0x32, 0x9C, 0xB6, 0xE0});
    const auto* idleNotValid = dynamic_cast<const Cls2G5RRIdle*>(notValid.TraceContent());
    for (const QString& text : {idleNotValid->BSIC(), idleNotValid->BCCH(), idleNotValid->CurrentBand(),
                                idleNotValid->CCCHCombined(), idleNotValid->MAX_RETRANS(), idleNotValid->CCCH_CONF()})
        EXPECT_EQ(text, "***");
}

TEST(Cls2G5RR, MaxRetransCodes)
{
    const char* expected[] = {"1", "2", "4", "7"};
    for (std::uint8_t code = 0; code < 4; ++code) {
        const Cls2G5RR report = Decoded({0x80, 0x40, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(code << 3), 0});
        EXPECT_EQ(dynamic_cast<const Cls2G5RRIdle*>(report.TraceContent())->MAX_RETRANS(), expected[code]);
    }
}

TEST(Cls2G5RR, ChannelModeAndTypeTables)
{
    const char* modes[32] = {"Sig. only", "FR", "HR", "data 9.6 kb/s", "data 4.8 kb/s FR", "data 4.8 kb/s HR",
                             "data 2.4 kb/s FR", "data 2.4 kb/s HR", "EFR", "data 14.4 kb/s FR", "AMR HR", "AMR FR"};
    const QString tchF_M = "TCH/F + FACCH/F and SACCH/M", sdcch4 = "SDCCH/4 + SACCH/C4 or CBCH (SDCCH/4)",
                  sdcch8 = "SDCCH/8 + SACCH/C8 or CBCH (SDCCH/8)", tchH = "TCH/H + ACCHs", none = "***";
    const QString types[32] = {tchF_M, "TCH/F + FACCH/F and SACCH/F", tchH, tchH, sdcch4, sdcch4, sdcch4, sdcch4,
                               sdcch8, sdcch8, sdcch8, sdcch8, sdcch8, sdcch8, sdcch8, sdcch8,
                               tchF_M, tchF_M, tchF_M, tchF_M, tchF_M, tchF_M, tchF_M, tchF_M,
                               none, tchF_M, tchF_M, tchF_M, none, none, tchF_M, none};
    for (std::uint8_t code = 0; code < 32; ++code) {
        // The same code in both dedicated layouts; the high bits of byte 4 are not part of the type.
        const std::uint8_t modeByte = static_cast<std::uint8_t>(code << 2 | 0x80);
        const std::uint8_t typeByte = static_cast<std::uint8_t>(code | 0xE0);
        const QString mode = modes[code] ? QString(modes[code]) : none;
        const Cls2G5RR without = Decoded({0x81, 0x40, modeByte, 0, typeByte, 0, 0, 0});
        const Cls2G5RR with = Decoded({0x83, 0x40, modeByte, 0, typeByte, 0, 0, 0, 0, 0});
        for (const Cls2G5RR* report : {&without, &with}) {
            const auto* record = dynamic_cast<const Cls2G5RRDedicated*>(report->TraceContent());
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->ChannelMode(), mode) << int(code);
            EXPECT_EQ(record->ChannelType(), types[code]) << int(code);
        }
    }
}

TEST(Cls2G5RR, DedicatedMembersAndBandPositions)
{
    const Cls2G5RR without = Decoded(kWithoutHopping);
    const auto* w = dynamic_cast<const Cls2G5RRWhithoutHopping*>(without.TraceContent());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(QStringList({w->BSIC(), w->BCCH(), w->TCH(), w->TimeSlot(), w->TSC(), w->CurrentBand()}).join(','),
              "3.5,522,300,3,5,GSM 900");
    // Band bits 4-1 of byte 7: the bits around them are not part of it.
    EXPECT_EQ(Decoded({0x81, 0, 0, 0, 0, 0, 0, 0xE1}).TraceContent()->CurrentBand(), "");
    EXPECT_EQ(Decoded({0x81, 0, 0, 0, 0, 0, 0, 0x1E}).TraceContent()->CurrentBand(),
              "GSM 850GSM 900DCS 1800PCS 1900");

    const Cls2G5RR with = Decoded(kWithHopping);
    const auto* h = dynamic_cast<const Cls2G5RRWithHopping*>(with.TraceContent());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(QStringList({h->BSIC(), h->BCCH(), h->TimeSlot(), h->TSC(), h->HoppingType(), h->MAIO(), h->HSN(),
                           h->CurrentBand()})
                  .join(','),
              "3.5,60,2,7,Cyclic,5,33,GSM 900");
    EXPECT_EQ(h->HoppingList(), (std::vector<std::int32_t>{1, 5, 9}));

    // Byte 9 holds the band (bits 6-3) and the high bits of the first hopping channel (bits 1-0).
    const Cls2G5RR shared = Decoded({0x83, 0x40, 0, 0, 0, 0x00, 0, 0, 0x01, 0x23, 0x2C});
    const auto* s = dynamic_cast<const Cls2G5RRWithHopping*>(shared.TraceContent());
    EXPECT_EQ(s->CurrentBand(), "DCS 1800");
    EXPECT_EQ(s->HoppingType(), "Random");
    EXPECT_EQ(s->HoppingList(), (std::vector<std::int32_t>{812}));

    // Not valid: the list stays empty even when the frame carries channels.
    const Cls2G5RR notValid = Decoded(Concat({{0x03}, Bytes(kWithHopping.begin() + 1, kWithHopping.end())}));
    const auto* n = dynamic_cast<const Cls2G5RRWithHopping*>(notValid.TraceContent());
    EXPECT_TRUE(n->HoppingList().empty());
    EXPECT_EQ(n->HoppingType(), "***");
    EXPECT_EQ(n->MAIO(), "***");
}

TEST(Cls2G5RR, PacketRecordAnswersStarsForTheCell)
{
    const Cls2G5RR report = Decoded({0x82});
    const Cls2G5RRRecord* record = report.TraceContent();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->BSIC(), "***");
    EXPECT_EQ(record->BCCH(), "***");
    EXPECT_EQ(record->CurrentBand(), "***");
    EXPECT_EQ(record->FormatToExport(), "");
}

TEST(Cls2G5RR, ModesWithoutRecordFailAndTheNextFrameDecodes)
{
    for (std::uint8_t mode = 4; mode < 16; ++mode) {
        for (std::uint8_t validity : {std::uint8_t{0x00}, std::uint8_t{0x80}}) {
            Cls2G5RR report;
            try {
                report.Decode(LayerStateFrame(3, {static_cast<std::uint8_t>(validity | mode), 0x5D, 0, 0, 0, 0, 0, 0, 0}));
                ADD_FAILURE() << "mode " << int(mode) << " decoded";
            } catch (const AppError& e) {
                EXPECT_EQ(e.source(), "Cls2G5RR");
            }
            // The failed report is left as it was created: no record, nothing to read.
            EXPECT_EQ(report.TraceContent(), nullptr);
            EXPECT_EQ(report.Mode(), 0);
            EXPECT_EQ(report.FormatToExport(), ";longitude;latitude;IDLE;");
        }
    }
    // The next frame gets a new report and decodes as usual.
    EXPECT_EQ(Decoded(kIdle).FormatToExport(), kPlaceholders + "IDLE;3;5;812;YES;2;5;3;2;9;12;5;4;7;6");
}

TEST(Cls2G5RR, TruncatedFramesFailAndLeaveTheReportEmpty)
{
    // A valid frame of each mode, cut one byte at a time: every shorter frame raises the index
    // error (the empty one at byte 0), and the report keeps no record.
    for (const Bytes& full : {kIdle, kWithoutHopping, kWithHopping}) {
        for (std::size_t n = 0; n < full.size(); ++n) {
            Cls2G5RR report;
            ExpectIndexOutOfBound([&] { report.Decode(LayerStateFrame(3, Bytes(full.begin(), full.begin() + n))); },
                                  "mode " + std::to_string(full[0] & 0x0F) + " cut at " + std::to_string(n));
            EXPECT_EQ(report.TraceContent(), nullptr);
        }
        Cls2G5RR report;
        EXPECT_NO_THROW(report.Decode(LayerStateFrame(3, full)));
    }
    // The hopping count decides the length: N = 4 with three channels present is too short.
    Bytes longer = kWithHopping;
    longer[8] = 0x04;
    Cls2G5RR report;
    ExpectIndexOutOfBound([&] { report.Decode(LayerStateFrame(3, longer)); }, "N beyond the frame");
    EXPECT_EQ(report.TraceContent(), nullptr);
}

} // namespace cls2G5RRTest
