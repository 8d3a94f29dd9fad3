// The scanning panel against a simulated phone: the bands and options the capabilities
// enable, the commands "Send" and "Stop" leave, the marks of the phone's reports, and the
// frequency sets of the grid.
#include "PanelFixture.h"

#include "FormRegistry.h"
#include "FrmScanInfo.h"
#include "UctlCheckBox.h"
#include "ZeloprotService.h"
#include "UctlOption.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

using namespace paneltest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class ScanningPanel : public PanelFixture {
protected:
    // Phone 1 declaring the bands of `bands` (bit n: band n), then the panel set up.
    linktest::TestPhone& connectBands(std::uint8_t bands)
    {
        linktest::TestPhone& phone = connectPhone(1);
        ClsMobileCapabilities::Declared declared = phoneDeclares();
        declared.bands = bands;
        learnPhone(phone, declared);
        makeScanningPanel();
        scan->SetupScanningPanel();
        return phone;
    }
    // "enabled/ticked/green" of each band box, "-" for a disabled one.
    std::string bandMarks() const
    {
        std::string out;
        for (int i = 0; i < Uctl2G5SCN::BandCount; ++i) {
            const UctlCheckBox* box = scan->uChkBandScan(i);
            out += !box->Enabled() ? "-" : std::string(box->Checked() ? "T" : "t") + (box->Activate() ? "G" : "");
            out += ' ';
        }
        const UctlCheckBox* all = scan->uChkAllBand();
        return out + "| " + (all->Checked() ? "T" : "t") + (all->CheckGrayed() ? "g" : "") + (all->Activate() ? "G" : "");
    }
    void clickBand(int i)
    {
        UctlCheckBox* box = scan->uChkBandScan(i);
        box->setChecked(!box->Checked());   // the box toggles itself before its Click
        scan->uChkBandScan_Click(i);
    }
    void clickAllBands()
    {
        scan->uChkAllBand()->setChecked(!scan->uChkAllBand()->Checked());
        scan->uChkAllBand_Click();
    }
    void chooseOption(int i)
    {
        scan->UctlOptSCN(i)->setValue(true);
        scan->UctlOptSCN_Click(i);
    }
    std::vector<std::string> gridRows() const
    {
        std::vector<std::string> out;
        for (int r = 0; r < scan->GrdFreq()->rowCount(); ++r)
            out.push_back((scan->GrdFreq()->item(r, 1)->text() + QStringLiteral(" ") + scan->GrdFreq()->item(r, 2)->text()).toStdString());
        return out;
    }
    QString writeSet(const QString& name, const QByteArray& text)
    {
        QFile file(QDir(userFolder).filePath(QStringLiteral("FreqSet/") + name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    }
};

TEST_F(ScanningPanel, AnRfScanByBandRunsAndEndsOnThePhone)
{
    linktest::TestPhone& phone = connectBands(0b0110);   // GSM 900 and DCS 1800
    EXPECT_EQ(bandMarks(), "- T T - - | T");
    EXPECT_TRUE(scan->UctlOptSCN(0)->Enabled());
    EXPECT_TRUE(scan->UctlOptSCN(1)->Enabled());
    EXPECT_TRUE(scan->SnbScnSend()->isEnabled());

    clickBand(1);   // GSM 900 off
    EXPECT_EQ(bandMarks(), "- t T - - | Tg");
    EXPECT_EQ(scan->ScanningBandBitmap(), 4);
    scan->SnbScnSend()->click();
    settle();
    // An RF scan (type 5, subtype 1) by band (1) of one byte: DCS 1800 (bitmap 4).
    ASSERT_EQ(phone.received.size(), 1u);
    EXPECT_EQ(linktest::hex(phone.received[0]), "02 02 00 05 50 01 01 01 04 52 03");
    commands(phone);

    // The phone reports the parameters and the running scan.
    runFor(100);
    EXPECT_EQ(bandMarks(), "- t TG - - | Tg");
    EXPECT_TRUE(scan->SnbScnStop()->isEnabled());
    EXPECT_TRUE(scan->UctlOptSCN(0)->Value());
    EXPECT_FALSE(scan->UctlOptSCN(1)->Enabled());

    // The scan runs on until it is stopped: then green gone, ticks kept, the options usable again.
    runFor(3000);
    EXPECT_EQ(bandMarks(), "- t TG - - | Tg");
    scan->SnbScnStop()->click();
    runFor(100);
    EXPECT_EQ(bandMarks(), "- t T - - | Tg");
    EXPECT_FALSE(scan->SnbScnStop()->isEnabled());
    EXPECT_TRUE(scan->UctlOptSCN(1)->Enabled());
    EXPECT_TRUE(scan->SnbScnSend()->isEnabled());
}

TEST_F(ScanningPanel, TheBandBoxesGiveTheBitmapAndTheBandsMark)
{
    connectBands(0b11111);
    struct Step {
        int click;   // band, or -1 for "Bands"
        std::int32_t bitmap;
        const char* marks;
        bool send;
    };
    const Step steps[] = {
        {-1, 0, "t t t t t | t", false},        // "Bands" off unticks every band
        {-1, 31, "T T T T T | T", true},        // on again ticks them all
        {4, 15, "T T T T t | T", true},         // the four GSM bands are "all bands"
        {4, 31, "T T T T T | Tg", true},        // with the R band the tick turns grey
        {0, 30, "t T T T T | Tg", true},
    };
    for (const Step& step : steps) {
        if (step.click < 0)
            clickAllBands();
        else
            clickBand(step.click);
        EXPECT_EQ(scan->ScanningBandBitmap(), step.bitmap) << step.click;
        EXPECT_EQ(bandMarks(), step.marks) << step.click;
        EXPECT_EQ(scan->SnbScnSend()->isEnabled(), step.send) << step.click;
    }
}

TEST_F(ScanningPanel, WiFiHidesTheParametersAndStartsItsOwnScan)
{
    linktest::TestPhone& phone = connectBands(0b0110);
    clickAllBands();   // no band: only WiFi can still start
    EXPECT_FALSE(scan->SnbScnSend()->isEnabled());
    chooseOption(2);
    EXPECT_TRUE(scan->PicScanningParam()->isHidden());
    EXPECT_FALSE(scan->findChild<QLabel*>(QStringLiteral("Label4"))->isHidden());
    EXPECT_TRUE(scan->SnbScnSend()->isEnabled());
    EXPECT_FALSE(scan->UctlOptSCN(0)->Value());
    scan->SnbScnSend_Click();
    settle();
    EXPECT_THAT(commands(phone), ElementsAre("50 03 01 00"));

    // Back to RF with no band ticked: the parameters show again and "Send" stays off.
    chooseOption(0);
    EXPECT_FALSE(scan->PicScanningParam()->isHidden());
    EXPECT_FALSE(scan->SnbScnSend()->isEnabled());
}

TEST_F(ScanningPanel, ASetFromTheListFillsTheGridAndStartsByItsRanges)
{
    // Ranges of GSM 900, DCS 1800 and an unsupported GSM 850; a name with a dot keeps it.
    writeSet(QStringLiteral("city.north.xml"),
             "<UserParam><BAND BandID=\"0\"><SET StartRF=\"128\" EndRF=\"130\"/></BAND>"
             "<BAND BandID=\"1\"><SET StartRF=\"10\" EndRF=\"20\"/><SET StartRF=\"30\" EndRF=\"30\"/></BAND>"
             "<BAND BandID=\"2\"><SET StartRF=\"600\" EndRF=\"610\"/></BAND></UserParam>");
    writeSet(QStringLiteral("broken.xml"), "<UserParam>");
    linktest::TestPhone& phone = connectBands(0b0110);
    UctlGridCombo* list = scan->UctlCbUEPScanFreq();
    ASSERT_EQ(list->ListCount(), 2);
    EXPECT_EQ(list->List(2), QStringLiteral("city.north"));

    scan->ShowScanBySetTab();
    EXPECT_FALSE(scan->SnbScnSend()->isEnabled());
    list->setListIndex(2);
    scan->UctlCbUEPScanFreq_Click();
    EXPECT_EQ(list->MarkedIndex(), 2);
    EXPECT_THAT(gridRows(), ElementsAre("10-20 900", "30 900", "600-610 DCS"));
    EXPECT_TRUE(scan->SnbScnSend()->isEnabled());
    EXPECT_EQ(scan->ScanFreqParam().FreqSet(0).count(), 1);   // kept, not shown

    scan->SnbScnSend_Click();
    settle();
    // RF by set: 4n + 1 bytes, n = 3 ranges of the supported bands, start and end channels.
    EXPECT_THAT(commands(phone), ElementsAre("50 01 02 0D 03 00 0A 00 14 00 1E 00 1E 02 58 02 62"));

    // A file that cannot be read says so and leaves the grid as it is, unmarked.
    boxTexts();
    list->setListIndex(1);
    scan->UctlCbUEPScanFreq_Click();
    EXPECT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(list->MarkedIndex(), -1);
    EXPECT_EQ(gridRows().size(), 3u);

    // The cross of a row removes its range; the last one empties the grid and stops "Send".
    scan->GrdFreq_Click(0, 1);
    EXPECT_EQ(gridRows().size(), 3u);
    for (int i = 0; i < 3; ++i)
        scan->GrdFreq_Click(0, 0);
    EXPECT_THAT(gridRows(), IsEmpty());
    EXPECT_FALSE(scan->SnbScnSend()->isEnabled());
    EXPECT_EQ(scan->ScanFreqParam().FreqSet(1).count(), 0);
}

TEST_F(ScanningPanel, TheGridShowsEveryRangeAndBandWhole)
{
    writeSet(QStringLiteral("wide.xml"),
             "<UserParam><BAND BandID=\"1\"><SET StartRF=\"80\" EndRF=\"124\"/></BAND>"
             "<BAND BandID=\"2\"><SET StartRF=\"512\" EndRF=\"885\"/><SET StartRF=\"700\" EndRF=\"750\"/></BAND>"
             "</UserParam>");
    connectBands(0b0110);
    UctlGridCombo* list = scan->UctlCbUEPScanFreq();
    scan->ShowScanBySetTab();
    list->setListIndex(1);
    scan->UctlCbUEPScanFreq_Click();
    ASSERT_THAT(gridRows(), ElementsAre("80-124 900", "512-885 DCS", "700-750 DCS"));
    const QTableWidget* grid = scan->GrdFreq();
    for (int row = 0; row < grid->rowCount(); ++row)
        for (const int column : {1, 2}) {
            const QModelIndex index = grid->model()->index(row, column);
            // The cell less its grid line holds the text and its margins.
            EXPECT_GE(grid->columnWidth(column) - 1, grid->sizeHintForIndex(index).width())
                << index.data().toString().toStdString();
        }
}

TEST_F(ScanningPanel, StopStopsTheRunningScan)
{
    linktest::TestPhone& phone = connectBands(0b0110);
    chooseOption(1);
    scan->SnbScnSend_Click();
    settle();
    EXPECT_THAT(commands(phone), ElementsAre("50 02 01 01 06"));   // BCCH by band, GSM 900 and DCS 1800
    runFor(100);
    commands(phone);
    ASSERT_TRUE(scan->SnbScnStop()->isEnabled());
    scan->SnbScnStop()->click();
    settle();
    EXPECT_THAT(commands(phone), ElementsAre("50 02 00 00"));
    runFor(100);
    EXPECT_FALSE(scan->SnbScnStop()->isEnabled());
}

TEST_F(ScanningPanel, AScanNoViewFollowsShowsTheProgressWindowUntilItEnds)
{
    linktest::TestPhone& phone = connectBands(0b0110);
    FormRegistry& forms = FormRegistry::global();
    for (const bool disconnect : {false, true}) {
        // A start this program's scanning service did not send: no scan view follows it.
        ZeloprotService::SendCommand(2, 5, 1, 0, {1, 1, 4});
        runFor(100);
        commands(phone);
        auto* info = qobject_cast<FrmScanInfo*>(forms.find(QStringLiteral("FrmScanInfo")));
        ASSERT_NE(info, nullptr) << disconnect;
        EXPECT_EQ(info->windowTitle(), QStringLiteral("Scanning info"));
        EXPECT_EQ(info->LblMsg()->text(), QStringLiteral("RF scanning in progress..."));
        if (!disconnect) {
            info->CmdStop()->click();
            settle();
            EXPECT_THAT(commands(phone), ElementsAre("50 01 00 00"));
            runFor(100);   // the phone reports the scan ended
        } else {
            connector->Disconnect(imei(1), 2);
            runFor(100);
        }
        EXPECT_FALSE(forms.IsFormLoaded(QStringLiteral("FrmScanInfo"))) << disconnect;
        EXPECT_FALSE(scan->SnbScnStop()->isEnabled()) << disconnect;
        EXPECT_EQ(bandMarks(), "- T T - - | T") << disconnect;
    }
}

} // namespace
