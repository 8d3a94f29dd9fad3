// The DVB-H windows against the simulated DVB-H phone: the coverage window's texts of the
// coverage reports it is sent, reports of other subtypes dropped, and the switch-off by the
// user's close.
#include "ReportWindowFixture.h"

#include "ClsMobile.h"
#include "RegisterViewWindows.h"
#include "cAIdDVBH.h"
#include "cDVBHTRC.h"

#include <gmock/gmock.h>

using namespace reportwindowtest;
using ::testing::ElementsAre;

namespace {

class DvbhWindows : public ReportWindowFixture {
protected:
    void RegisterWindows() override { RegisterViewWindows(windows); }
    void ConfigurePhone(vorn::PhoneConfig& config) override { config.technologies = 0x1B; }

    cAIdDVBH& dvbh() { return *connector->ConnectedZelo()->AIdDVBH(); }

    // Switches the coverage trace on as the trace panel would; the main window opens the
    // window from the bitmap the phone reports. The phone's own reports are then stopped.
    QWidget* openCoverage()
    {
        runFor(400);
        dvbh().Trace()->ChangeConfig(7, 0, true);
        runFor(100);
        phone->engine().setTraceConfiguration(3, 7, 0);
        runFor(10);
        phone->takeSent();
        return form("FrmDVBHL1");
    }

    void coverage(std::uint8_t subtype, const Bytes& items)
    {
        phone->engine().trace(3, 7, subtype, items);
        settle();
    }
};

TEST_F(DvbhWindows, CoverageWindowShowsEachReport)
{
    ASSERT_NE(openCoverage(), nullptr);
    expectTexts("FrmDVBHL1", {{"TxtFreq", ""}, {"TxtFEC", ""}}, "before the first report");
    const struct {
        std::uint8_t subtype;
        Bytes items;
        Texts texts;
    } cases[] = {
        {0,
         {0, 0, 0x01, 0x0A, 0xF0, 0x00, 0x4B, 0x04, 0xD2, 0x39, 1, 1, 0x27, 0x1F, 0xFF, 0xFF},
         {{"TxtFreq", "716800"}, {"TxtRx", "***"}, {"TxtSNR", "***"}, {"TxtGuardInterval", "1/4"},
          {"TxtFFTmode", "4K"}, {"TxtConstellation", "16-QAM"}, {"TxtHierarchical", "Hierarchical"},
          {"TxtAlpha", "uniform modulation"}, {"TxtCodeRateHP", "2/3"}, {"TxtCodeRateLP", "7/8"}, {"TxtFEC", "Max."}}},
        {1,
         {0, 0, 0x02, 0x0A, 0xF0, 0x00, 0x4B, 0x04, 0xD2, 0x0F, 0, 2, 0x61, 0x00, 0x00, 0x64},
         {{"TxtFreq", "***"}, {"TxtRx", "-75"}, {"TxtSNR", "12.34"}, {"TxtGuardInterval", "1/32"},
          {"TxtFFTmode", "***"}, {"TxtConstellation", "***"}, {"TxtHierarchical", "Non hierarchical"},
          {"TxtAlpha", "non uniform modulation"}, {"TxtCodeRateHP", "***"}, {"TxtCodeRateLP", "***"},
          {"TxtFEC", "0.000001"}}},
    };
    for (const auto& c : cases) {
        coverage(c.subtype, c.items);
        expectTexts("FrmDVBHL1", c.texts, "subtype " + std::to_string(c.subtype));
    }
    // Another subtype is no coverage report: the texts stay.
    coverage(2, {0, 0, 0x03, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0x11, 0, 0, 0});
    expectTexts("FrmDVBHL1", cases[1].texts, "after subtype 2");
}

TEST_F(DvbhWindows, CoverageWindowUserCloseSwitchesTheTraceOffAndAResetClosesIt)
{
    ASSERT_NE(openCoverage(), nullptr);
    frameOf("FrmDVBHL1")->close();
    EXPECT_THAT(phone->takeSent(), ElementsAre("70 1F 00 00 00 00"));
    runFor(100);
    EXPECT_EQ(form("FrmDVBHL1"), nullptr);

    ASSERT_NE(openCoverage(), nullptr);
    dvbh().Trace()->Reset();
    settle();
    EXPECT_EQ(form("FrmDVBHL1"), nullptr);
    EXPECT_THAT(phone->takeSent(), ::testing::IsEmpty()) << "the main window's unload sends nothing";
}

} // namespace
