// The C/I window against the simulated phone: one row per channel in first-seen order, rows
// that grey and leave by the trace time of the report shown, whatever the frozen state.
#include "ReportWindowFixture.h"

#include "Cls2G5RLSNR.h"
#include "ClsFrame.h"
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "FrmSnr.h"
#include "MDI.h"
#include "phone/PhoneContext.h"
#include "frame/ZeloFrame.h"

#include <QTableWidget>

#include <array>
#include <optional>

using namespace reportwindowtest;

namespace {

// A C/I report content: header length 2, the count, entry size 4, then per channel its
// number, its level byte (dBm + 110) and its C/I code.
Bytes CoverI(std::initializer_list<std::array<std::uint8_t, 2>> channels)
{
    Bytes content = {0x02, static_cast<std::uint8_t>(channels.size()), 0x04};
    for (const auto& [arfcn, level] : channels)
        content.insert(content.end(), {0x00, arfcn, level, 0x10});
    return content;
}

class CoverIWindow : public ReportWindowFixture {
protected:
    void SetUp() override
    {
        ReportWindowFixture::SetUp();
        ASSERT_NE(open("FrmSnr", 7, 1), nullptr);
    }
    std::vector<std::string> shown() { return rows("FrmSnr", "GrdSnr"); }
    // The channel and whether the row is drawn grey, for every data row.
    std::vector<std::pair<std::string, bool>> greyRows()
    {
        auto* grid = form("FrmSnr")->findChild<QTableWidget*>(QStringLiteral("GrdSnr"));
        const QColor grey = grid->palette().color(QPalette::Disabled, QPalette::WindowText);
        std::vector<std::pair<std::string, bool>> out;
        for (int r = 1; r < grid->rowCount(); ++r)
            out.emplace_back(grid->item(r, 0)->text().toStdString(), grid->item(r, 2)->foreground().color() == grey);
        return out;
    }
};

TEST_F(CoverIWindow, RowsFollowTheFirstReportOfEachChannelAndTakeTheNewestValues)
{
    EXPECT_EQ(shown().size(), 1u);   // the header row only
    report(7, 1, CoverI({{10, 35}, {20, 40}}));
    report(7, 1, CoverI({{20, 50}, {30, 60}}));
    const std::vector<std::string> got = shown();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].substr(0, 15), " ARFCN | RxLev|");
    EXPECT_EQ(got[1].substr(0, 7), "10|-75|");
    EXPECT_EQ(got[2].substr(0, 7), "20|-60|");
    EXPECT_EQ(got[3].substr(0, 7), "30|-50|");
    EXPECT_EQ(greyRows(), (std::vector<std::pair<std::string, bool>>{{"10", false}, {"20", false}, {"30", false}}));
}

TEST_F(CoverIWindow, RowsGreyFromFourSecondsAndLeaveAboveTenEvenWhileFrozen)
{
    report(7, 1, CoverI({{10, 35}, {11, 35}}));
    runFor(2000);
    report(7, 1, CoverI({{20, 40}}));
    window->Freeze();
    runFor(3000);   // 10 and 11 are 5 s old, 20 is 3 s old
    report(7, 1, CoverI({{30, 40}}));
    EXPECT_EQ(greyRows(), (std::vector<std::pair<std::string, bool>>{{"10", true}, {"11", true}, {"20", false}, {"30", false}}));
    runFor(6500);   // 10 and 11 together pass 10 s and leave in one pass; 20 is 9.5 s old
    report(7, 1, CoverI({}));
    EXPECT_EQ(greyRows(), (std::vector<std::pair<std::string, bool>>{{"20", true}, {"30", true}}));
    runFor(5000);
    report(7, 1, CoverI({}));
    EXPECT_EQ(shown().size(), 1u);
}

TEST_F(CoverIWindow, ClockTimeStampsAgeByWholeSecondsAcrossTheFirstDay)
{
    window->MyZeloConnector()->ConnectedZelo()->setTSformat(1);
    const auto entry = std::make_shared<Cls2G5RLSNR>();
    Bytes items = vorn::phonevalue::u32(0);
    const Bytes content = CoverI({{10, 35}});
    items.insert(items.end(), content.begin(), content.end());
    ClsFrame frame;
    frame.setDataArray(linktest::frame(2, 7, 1, vorn::zelo::Trace, items));
    entry->Decode(frame);
    entry->setTimeStamp(QStringLiteral("100:01:02'500"));
    emit trace().RL2G5CoverIChange(entry);
    const auto empty = std::make_shared<Cls2G5RLSNR>();
    empty->setTimeStamp(QStringLiteral("100:01:05'900"));
    emit trace().RL2G5CoverIChange(empty);
    EXPECT_EQ(greyRows(), (std::vector<std::pair<std::string, bool>>{{"10", false}}));
    empty->setTimeStamp(QStringLiteral("100:01:13'000"));
    emit trace().RL2G5CoverIChange(empty);
    EXPECT_EQ(shown().size(), 1u);
}

// The phone's TDMA frame number wraps 4.6 s after the phone is plugged in, after the window
// has opened.
class CoverIWindowAtTheWrap : public CoverIWindow {
protected:
    void ConfigurePhone(vorn::PhoneConfig& config) override
    {
        config.firstFrameNumber = static_cast<std::uint32_t>(ClsQuelmZeloConnector::Hyperframe - kFramesBeforeWrap);
    }
    static constexpr std::int64_t kFramesBeforeWrap = 1000;
};

TEST_F(CoverIWindowAtTheWrap, RowsRefreshedBeforeTheWrapAgeAfterIt)
{
    report(7, 1, CoverI({{10, 35}}));
    runFor(5000);   // the frame number wraps
    report(7, 1, CoverI({{20, 40}}));
    auto* grid = form("FrmSnr")->findChild<QTableWidget*>(QStringLiteral("GrdSnr"));
    ASSERT_LT(grid->item(2, 3)->text().toLongLong(), grid->item(1, 3)->text().toLongLong()) << "wrapped between them";
    EXPECT_EQ(greyRows(), (std::vector<std::pair<std::string, bool>>{{"10", true}, {"20", false}}));
    runFor(6500);
    report(7, 1, CoverI({}));
    EXPECT_EQ(greyRows(), (std::vector<std::pair<std::string, bool>>{{"20", true}}));
}

TEST(CoverIAge, FrameNumbersAndClockTextsGiveWholeSeconds)
{
    struct Case {
        const char* row;
        const char* now;
        std::int32_t format;
        std::optional<long long> age;
    };
    const Case cases[] = {
        {"1000", "1866", 0, 3},    // 3.997 s
        {"1000", "1867", 0, 4},    // 4.001 s
        {"1000", "3383", 0, 10},   // 10.998 s
        {"1000", "3384", 0, 11},   // 11.002 s
        {"2000", "1000", 0, -5},   // stamped after the report: never old
        {"2715000", "218", 0, 3},  // 866 frames across the frame number's wrap
        {"2715000", "219", 0, 4},
        {"1357824", "0", 0, -6267},     // half a hyperframe back: a cursor moved, no wrap
        {"1357825", "0", 0, 6266},      // more than half: the wrap
        {"00:01:02'500", "00:01:05'900", 1, 3},
        {"00:01:02'500", "00:01:13'000", 1, 11},
        {"23:59:59'000", "124:00:01'000", 1, 100 * 3600 + 2},
        {"garbage", "00:01:13'000", 1, std::nullopt},
        {"", "12", 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrmSnr::AgeSeconds(QString::fromLatin1(c.row), QString::fromLatin1(c.now), c.format), c.age)
            << c.row << " -> " << c.now;
}

} // namespace
