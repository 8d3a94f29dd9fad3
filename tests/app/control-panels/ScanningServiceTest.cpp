// The scanning service: start and stop commands, the parameter and state reports, and the
// results announced after the running scan.
#include "ServiceTestSupport.h"

#include "AppError.h"
#include "Cls2G5ScannedBCCH.h"
#include "c2G5SCN.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace controltest {
namespace {

class Scanning : public Services {
protected:
    void SetUp() override
    {
        Services::SetUp();
        QObject::connect(&scanning, &c2G5SCN::StatusChange, [this](std::int32_t s) { seen.push_back("status " + std::to_string(s)); });
        QObject::connect(&scanning, &c2G5SCN::ParamChange, [this](std::int32_t s) { seen.push_back("param " + std::to_string(s)); });
        QObject::connect(&scanning, &c2G5SCN::BCCHChange, [this](const std::shared_ptr<Cls2G5ScannedBCCH>& r) {
            seen.push_back("BCCH " + std::to_string(r->ARFCN()) + " mode " + std::to_string(scanning.Mode()));
        });
    }

    c2G5SCN& scanning = *aid2G5.Scanning();
};

TEST_F(Scanning, StartCommandsCarryTheirKindAndSetTheStartedFlag)
{
    EXPECT_FALSE(scanning.ShowScanningWindow());
    scanning.Start(c2G5SCN::RFScan, 0x05);
    EXPECT_THAT(takeWholeFrames(), ElementsAre("02 02 00 05 50 01 01 01 05 00 03"));
    EXPECT_TRUE(scanning.ShowScanningWindow());
    scanning.StartScanningWifi();
    EXPECT_THAT(takeWholeFrames(), ElementsAre("02 02 00 04 50 03 01 00 00 03"));

    // The phone reports no scan: the flag goes down.
    scanning.Decode(report(5, 31, 4, {1, 0}));
    EXPECT_FALSE(scanning.ShowScanningWindow());
    mobile.setVirtual(true);
    EXPECT_TRUE(scanning.ShowScanningWindow());
    EXPECT_THROW(scanning.Start(c2G5SCN::BCCHScan, 0x100), AppError);
    EXPECT_THAT(takeSent(), IsEmpty());
}

TEST_F(Scanning, ByASetOnlyTheSupportedBandsZeroToThreeGoOut)
{
    cFreqSets set;
    set.FreqSet(1).Add({1, 10});
    set.FreqSet(1).Add({20, 20});
    set.FreqSet(3).Add({512, 520});
    set.FreqSet(4).Add({960, 965});
    declare(0x1F);
    scanning.StartBySet(c2G5SCN::BCCHScan, set);
    EXPECT_THAT(takeSent(), ElementsAre("2: 02 0D 03 00 01 00 0A 00 14 00 14 06 00 06 08"));
    declare(0x1D);   // no GSM 900
    scanning.StartBySet(c2G5SCN::RFScan, set);
    EXPECT_THAT(takeSent(), ElementsAre("1: 02 05 01 06 00 06 08"));

    // A set decoded from the phone carries its 1024 already: re-sent, it goes out unchanged.
    scanning.Decode(report(5, 1, 4, {11, 2, 9, 2, 0x06, 0x00, 0x06, 0x10, 0x03, 0xCF, 0x03, 0xFF}));
    EXPECT_EQ(scanning.ScnType(), c2G5SCN::BySet);
    EXPECT_EQ(scanning.ScanningParamFreq.FreqSet(3).ToAscii(), QStringLiteral("1536-1552"));
    declare(0x1F);
    scanning.StartBySet(c2G5SCN::RFScan, scanning.ScanningParamFreq);
    EXPECT_THAT(takeSent(), ElementsAre("1: 02 09 02 03 CF 03 FF 06 00 06 10"));

    // 63 ranges fit the length byte; 64 are refused with a warning.
    cFreqSets many;
    for (int c = 0; c < 63; ++c)
        many.FreqSet(2).Add({512 + c, 512 + c});
    EXPECT_TRUE(scanning.StartBySet(c2G5SCN::RFScan, many));
    EXPECT_EQ(takeSent().front().substr(0, 11), "1: 02 FD 3F");
    EXPECT_TRUE(dialogs.messageBoxes().empty());
    scanning.Decode(report(5, 31, 4, {1, 0}));
    many.FreqSet(0).Add({128, 251});
    EXPECT_FALSE(scanning.StartBySet(c2G5SCN::RFScan, many));
    EXPECT_THAT(takeSent(), IsEmpty());
    ASSERT_EQ(dialogs.messageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.messageBoxes()[0].style & MsgBoxStyle::IconMask, MsgBoxStyle::Exclamation);
    EXPECT_FALSE(scanning.ShowScanningWindow());
}

TEST_F(Scanning, ReportsSetTheParametersAndTheRunningScan)
{
    scanning.Decode(report(5, 1, 2, {3, 0x11, 1, 0xFF}));
    EXPECT_EQ(scanning.ScnType(), 1);
    EXPECT_EQ(scanning.ScanningParamBand, 0x1F);
    scanning.Decode(report(5, 2, 4, {3, 0x03, 1, 0}));   // kind 3: a set, here with no range
    EXPECT_EQ(scanning.ScnType(), 3);
    scanning.Decode(received(5, 1, 2, {0, 0, 0, 1, 2, 1, 6, 1, 1, 0x04}));   // a failed reply
    scanning.Decode(report(5, 3, 4, {3, 1, 1, 4}));   // WiFi parameters: no layout
    EXPECT_EQ(scanning.ScanningParamBand, 0x1F);
    // A set reply cut short changes nothing.
    EXPECT_THROW(scanning.Decode(report(5, 2, 4, {7, 2, 5, 1, 0x00, 0x0A})), AppError);
    EXPECT_EQ(scanning.ScnType(), 3);

    // The first result proves a scan runs; the state report of no scan ends it.
    scanning.Decode(report(5, 31, 4, {1, 2}));
    scanning.Decode(report(5, 31, 4, {1, 0}));
    const ClsFrame result = received(5, 2, 3, {0, 0, 0, 1, 0, 0x00, 0x20, 0x2B, 0x35});
    scanning.Decode(result);
    scanning.Decode(result);
    EXPECT_THAT(seen, ElementsAre("param 1", "param 2", "status 1", "status 0", "status 1", "BCCH 32 mode 2", "BCCH 32 mode 2"));

    scanning.Stop_();
    EXPECT_THAT(takeSent(), ElementsAre("2: 00 00"));
}

} // namespace
} // namespace controltest
