// The location window against the simulated phone's GPS reports: the texts of a fix, of no fix
// and of sentences whatever they hold, the sentence list, the areas the subtype bits show and
// where they go, and the switch-off by the user's close.
#include "ReportWindowFixture.h"

#include "ClsReplay.h"
#include "FrmLocation.h"
#include "RegisterMappingWindows.h"
#include "Twips.h"

#include <QEvent>
#include <QGroupBox>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>
#include <map>

#include <gmock/gmock.h>

using namespace reportwindowtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// 48°7.038' N, 11°31' E, 35 m, 58 km/h, 01/01/2009 00:00:00.
const Bytes kFix = {0xB0, 0x07, 0x01, 0x7C, 0x0B, 0x1F, 0x00, 0x00, 0x80, 0x23, 0x80, 0x3A, 0x49, 0x5C, 0x07, 0x80};
const Bytes kNoFix = {0x30, 0x07, 0x01, 0x7C, 0x0B, 0x1F, 0x00, 0x00, 0x80, 0x23, 0x80, 0x3A, 0x49, 0x5C, 0x07, 0x80};
// 3D fix, best SNR 42, 8 satellites in use of 12 in view, PDOP 1.2, HDOP 2, VDOP 0.
const Bytes kQuality = {0x03, 0xAA, 0x88, 0x8C, 0x80, 0x0C, 0x80, 0x14, 0x80, 0x00};

const Texts kFixTexts = {{"TxtDateTime", "01/01/2009 00:00:00"}, {"TxtLatitude", "48°7.038' N"},
                         {"TxtLongitude", "11°31' E"},           {"TxtSpeed", "58"},
                         {"TxtAltitude", "35"}};
const Texts kNoFixTexts = {{"TxtDateTime", "***"}, {"TxtLatitude", "***"}, {"TxtLongitude", "***"},
                           {"TxtSpeed", "***"},    {"TxtAltitude", "***"}};

// The NMEA report: one byte not read, the 16-bit length, then the characters.
Bytes Sentence(const std::string& text)
{
    Bytes items(3 + text.size());
    items[1] = static_cast<std::uint8_t>(text.size() >> 8);
    items[2] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), items.begin() + 3);
    return items;
}

// Counts the paints of a window and of every widget in it.
class PaintCount final : public QObject {
public:
    explicit PaintCount(QWidget* window)
    {
        window->installEventFilter(this);
        for (QWidget* w : window->findChildren<QWidget*>())
            w->installEventFilter(this);
    }
    std::map<const QObject*, int> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        return false;
    }
};

class LocationWindow : public ReportWindowFixture {
protected:
    void RegisterWindows() override { RegisterMappingWindows(windows); }
    QWidget* part(const char* name) const { return form("FrmLocation")->findChild<QWidget*>(QString::fromLatin1(name)); }
};

TEST_F(LocationWindow, ShowsTheLastFixAndQualityAndNoFixAsStars)
{
    open("FrmLocation", 9, 1);
    trace().ChangeConfig(9, 2, true);
    runFor(100);
    EXPECT_EQ(boxText("FrmLocation", "TxtFixMode"), "not available");
    report(9, 1, kFix);
    report(9, 2, kQuality);
    expectTexts("FrmLocation", kFixTexts, "a fix");
    expectTexts("FrmLocation",
                {{"TxtFixMode", "3D"}, {"TxtSNR", "42"}, {"TxtSatsInUse", "8"}, {"TxtSatsInView", "12"},
                 {"TxtPDOP", "1.2"}, {"TxtHDOP", "2"}, {"TxtVDOP", "0"}},
                "its quality");
    report(9, 1, kNoFix);
    expectTexts("FrmLocation", kNoFixTexts, "no fix after a fix");
    // Frozen views do not stop it.
    window->Freeze();
    report(9, 1, kFix);
    expectTexts("FrmLocation", kFixTexts, "frozen");
}

TEST_F(LocationWindow, ListsTheNewestSentencesFirstWhateverTheyHold)
{
    open("FrmLocation", 9, 0);
    // A valid RMC sentence also gives the position; one with a wrong checksum or overlong
    // fields is listed as it came and gives no position.
    const std::string rmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
    const std::string badSum = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*00";
    const std::string overlong = "$GPGGA," + std::string(200, '9') + "*47";
    report(9, 0, Sentence(rmc + "\r\n"));
    EXPECT_EQ(boxText("FrmLocation", "TxtLatitude"), "48°7.038' N");
    report(9, 1, kNoFix);
    report(9, 0, Sentence(badSum + "\r\n"));
    report(9, 0, Sentence(overlong + "\r\n"));
    expectTexts("FrmLocation", kNoFixTexts, "bad sentences");
    std::vector<std::string> shown = rows("FrmLocation", "GrdNmea");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_THAT(shown[0], ::testing::EndsWith("|" + overlong));
    EXPECT_THAT(shown[1], ::testing::EndsWith("|" + badSum));
    EXPECT_THAT(shown[2], ::testing::EndsWith("|" + rmc));
    EXPECT_NE(shown[0].substr(0, shown[0].find('|')), "") << "each row starts with its frame's time stamp";

    for (int i = 0; i < 150; ++i)
        report(9, 0, Sentence("$GPGSV," + std::to_string(i) + "*00\r\n"));
    shown = rows("FrmLocation", "GrdNmea");
    ASSERT_EQ(shown.size(), 98u) << "the header and the 98 newest";
    EXPECT_THAT(shown.front(), ::testing::EndsWith("|$GPGSV,149*00"));
    EXPECT_THAT(shown.back(), ::testing::EndsWith("|$GPGSV,52*00"));
}

TEST_F(LocationWindow, TheDrivesFixKeepsItsTimeSpeedAndAltitudeWhileSentencesComeAndALoneRmcBlanksThem)
{
    // Every location subtype on at once, the phone's own GPS reports, the drive's valid fix.
    trace().Activate(9, 7);
    constexpr int kSampleMs = 10;
    std::vector<std::string> blanked;
    for (int t = 0; t < 6000; t += kSampleMs) {
        runFor(kSampleMs);
        if (boxText("FrmLocation", "TxtLatitude") == QLatin1String("***"))
            continue;   // no position yet
        for (const char* box : {"TxtDateTime", "TxtSpeed", "TxtAltitude"})
            if (boxText("FrmLocation", box) == QLatin1String("***"))
                blanked.push_back(std::to_string(t) + " ms " + box);
    }
    const std::vector<std::string> sentences = rows("FrmLocation", "GrdNmea");
    ASSERT_TRUE(std::any_of(sentences.begin(), sentences.end(),
                            [](const std::string& row) { return row.find("|$GPRMC,") != std::string::npos; }))
        << "the drive's sentences include RMC";
    EXPECT_NE(boxText("FrmLocation", "TxtLatitude"), QLatin1String("***"));
    EXPECT_THAT(blanked, IsEmpty());

    // A position made from a sentence alone has no time, speed or altitude.
    phone->engine().setTraceConfiguration(2, 9, 0);
    runFor(10);
    report(9, 0, Sentence("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"));
    expectTexts("FrmLocation",
                {{"TxtDateTime", "***"}, {"TxtLatitude", "48°7.038' N"}, {"TxtSpeed", "***"}, {"TxtAltitude", "***"}},
                "a lone RMC sentence");
}

TEST_F(LocationWindow, ARecordedDriveReplayedAtMaxShowsWholeFixesAsItGoes)
{
    // A drive of 400 fixes, each as one receiver gives it: the fix's RMC sentence and its
    // coordinates at once, then another sentence a millisecond later. With three frames a fix,
    // the ends of the replay's slices fall on every place in a fix within three slices (for any
    // slice size but a multiple of three).
    open("FrmLocation", 9, 1);
    const Bytes rmc = Sentence("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n");
    const Bytes gga = Sentence("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
    for (int fix = 0; fix < 400; ++fix) {
        phone->engine().trace(2, 9, 0, rmc);
        phone->engine().trace(2, 9, 1, kFix);
        runFor(1);
        phone->engine().trace(2, 9, 0, gga);
        runFor(1);
    }
    expectTexts("FrmLocation", kFixTexts, "live");
    const QString kept = TempPath(QStringLiteral("fixes.zf2"));
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    dialogs.answerFileDialog(kept);
    window->MnuFileDisconnect_Click();
    runFor(200);
    dialogs.answerFileDialog(kept);
    window->MnuFileOpenReplay_Click();
    settle();
    window->MnuFileReplaySpeedValue_Click(6);   // "Max"
    connector->Replay().Play();

    // The window after each pass of the event loop, as it is painted.
    std::vector<std::string> halfFixes;
    int shownFixes = 0;
    for (int pass = 0; pass < 1000 && connector->Replay().State() == ClsReplay::Playing; ++pass) {
        clock.runDue();
        QCoreApplication::processEvents();
        if (boxText("FrmLocation", "TxtLatitude") == QLatin1String("***"))
            continue;
        ++shownFixes;
        if (boxText("FrmLocation", "TxtDateTime") == QLatin1String("***"))
            halfFixes.push_back("pass " + std::to_string(pass) + ": " + boxText("FrmLocation", "TxtLatitude").toStdString());
    }
    EXPECT_EQ(connector->Replay().State(), ClsReplay::Stopped) << "the replay reached the end of the file";
    EXPECT_GT(shownFixes, 3);
    EXPECT_THAT(halfFixes, IsEmpty());
}

TEST_F(LocationWindow, ArrivingSentencesRedrawTheListAloneAndUnchangedBoxesNotAtAll)
{
    QWidget* location = open("FrmLocation", 9, 0);
    trace().ChangeConfig(9, 1, true);
    trace().ChangeConfig(9, 2, true);
    runFor(100);
    location->show();
    report(9, 1, kFix);
    report(9, 2, kQuality);
    // Enough sentences for the list to scroll, not yet the 98 it keeps.
    for (int i = 0; i < 40; ++i)
        report(9, 0, Sentence("$GPGSV," + std::to_string(i) + "*00\r\n"));
    auto* grid = static_cast<QTableWidget*>(part("GrdNmea"));
    ASSERT_TRUE(grid->verticalScrollBar()->isVisible());

    PaintCount count(location);
    for (int i = 40; i < 60; ++i) {
        report(9, 0, Sentence("$GPGSV," + std::to_string(i) + "*00\r\n"));
        report(9, 1, kFix);       // the same position again
        report(9, 2, kQuality);   // and the same quality
    }
    EXPECT_GT(count.paints[grid->viewport()], 0) << "the list shows the new sentences";
    std::vector<std::string> others;
    for (const auto& [widget, paints] : count.paints)
        if (widget != grid->viewport() && widget != grid->verticalScrollBar())
            others.push_back(widget->metaObject()->className() + (" " + widget->objectName().toStdString()) + " x"
                             + std::to_string(paints));
    EXPECT_THAT(others, IsEmpty()) << "nothing else changed";
}

TEST_F(LocationWindow, TheSubtypeBitsShowTheAreasAndPlaceTheQualityFrame)
{
    open("FrmLocation", 9, 2);   // quality alone
    QWidget* coordinates = part("FraCoordinates");
    QWidget* quality = part("FraQos");
    const int left = Twips::left(coordinates);
    const auto shown = [&] {
        return std::vector<bool>{!coordinates->isHidden(), !quality->isHidden(), !part("GrdNmea")->isHidden(),
                                 !part("LblNmea")->isHidden()};
    };
    EXPECT_EQ(shown(), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(Twips::left(quality), left) << "in the coordinates frame's place";

    trace().ChangeConfig(9, 1, true);   // bitmap 6
    runFor(100);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(Twips::left(quality), 2 * left + Twips::width(coordinates));

    // Another trace type's configuration changes nothing.
    trace().ChangeConfig(2, 0, true);
    runFor(100);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, false, false}));

    trace().ChangeConfig(9, 0, true);   // bitmap 7
    runFor(100);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, true}));
}

TEST_F(LocationWindow, OnlyTheUsersCloseSwitchesEveryLocationSubtypeOff)
{
    open("FrmLocation", 9, 1);
    trace().ChangeConfig(9, 2, true);
    runFor(100);
    phone->takeSent();
    ASSERT_TRUE(FormRegistry::global().unload(QStringLiteral("FrmLocation"), UnloadMode::MDIForm));
    EXPECT_THAT(phone->takeSent(), IsEmpty()) << "the main window's close sends nothing";

    open("FrmLocation", 9, 1);
    frameOf("FrmLocation")->close();   // from its title bar
    EXPECT_THAT(phone->takeSent(), ElementsAre("90 1F 00 00 00 00"));
    runFor(100);
    EXPECT_EQ(trace().Config(9), 0);
    EXPECT_EQ(form("FrmLocation"), nullptr) << "the reported bitmap 0 unloads it";
}

} // namespace
