// The mapping window against a recorded walk on its private connection: the marker list, the
// dots of each segment with their legend colours, moving a marker, the legend's edits,
// saving and opening mapping files (and the files refused), the save prompt and the
// mapping file named on the command line.
#include "MappingWindowFixture.h"

#include "EnvironmentGuard.h"
#include "FctStdFiles.h"
#include "MappingFile.h"
#include "MarkerSound.h"
#include "RxLevelLegend.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>

#include <gmock/gmock.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace mappingwindowtest {

using namespace mappingtest;

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class MappingWindow : public MappingWindowFixture {
protected:
    // Markers 1 and 3 first (not neighbours: nothing is drawn), then marker 2 between them.
    void placeThree(FrmMapping& form)
    {
        place(form, 0, {1000, 1000});
        place(form, 2, {1000, 3000});
        EXPECT_EQ(form.dots().size(), 1u) << "markers 1 and 3 alone draw nothing";
        place(form, 1, {3000, 1000});
    }
    bool saveEnabled(FrmMapping& form) { return form.findChild<QAction*>(QStringLiteral("Save"))->isEnabled(); }
};

TEST_F(MappingWindow, ListsTheMarkersOfItsTraceOnItsOwnConnection)
{
    FrmMapping& form = showMapping();
    openWalk(form);
    QTreeWidget* markers = list(form);
    ASSERT_EQ(markers->topLevelItemCount(), 3);
    const char* const rows[][4] = {{"Marker 1", "22:13:30", "0", "001"}, {"Marker 2", "22:14:30", "1", "002"},
                                   {"Marker 3", "22:15:30", "0", "003"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(markers->topLevelItem(r)->text(c).toStdString(), rows[r][c]) << r << "," << c;
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("TxtQzfFilename"))->text(), "walk.zf2");
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("TxtMappFilename"))->text(), "plan.png");
    EXPECT_EQ(form.planSize(), QSizeF(6000, 4500));
    // The program's own connection stays untouched by it.
    EXPECT_EQ(connector->State(), 0);

    // Opening a trace while one is open closes that one first, so the box always names the
    // trace open; its placed markers go with it, the plan stays.
    place(form, 0, {1000, 1000});
    ASSERT_EQ(form.OpenQzfFile(writeWalk(QStringLiteral("second.zf2"))), 0);
    settle();
    EXPECT_EQ(form.MyZeloConnector().State(), 1);
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("TxtQzfFilename"))->text(), "second.zf2");
    EXPECT_EQ(markers->topLevelItemCount(), 3);
    EXPECT_FALSE(form.markerImages()[0].visible);
    EXPECT_TRUE(form.planVisible());
    EXPECT_EQ(form.OpenQzfFile(TempPath(QStringLiteral("none.zf2"))), -1000);
}

// A BMP header of 24-bit pixels claiming a size, without the pixels.
QByteArray BmpHeader(std::int32_t width, std::int32_t height)
{
    QByteArray header(54, '\0');
    const auto put = [&header](int at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
    };
    header[0] = 'B';
    header[1] = 'M';
    put(2, 54, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    return header;
}

// A scanned building plan: one bit a pixel, a wall every hundred pixels.
QString DrawScan(const QString& path, int side)
{
    QImage scan(side, side, QImage::Format_Mono);
    scan.fill(1);
    for (int line = 0; line < side; line += 100)
        for (int i = 0; i < side; ++i) {
            scan.setPixel(line, i, 0);
            scan.setPixel(i, line, 0);
        }
    EXPECT_TRUE(scan.save(path, "PNG"));
    return path;
}

// Each kind of plan picture loads at its natural size; a file that cannot be shown is told
// with its reason and leaves the plan shown before, and a missing one only gives -1000.
TEST_F(MappingWindow, LoadsPlansOfEachPictureKindAndTellsWhyOthersCannotBeShown)
{
    FrmMapping& form = showMapping();
    const QString plan = drawPlan();
    QByteArray noise(20000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((std::uint32_t(i) * 7919u + 13u) * 104729u >> 7);
    const struct {
        const char* name;
        std::function<QString(const QString& path)> make;
        std::int32_t result;
        QSizeF natural;         // result 0: the plan's size, twips
        const char* problem;    // result -1002: the reason told
    } cases[] = {
        {"plan.jpg", [&](const QString& p) { return drawPlan(QFileInfo(p).fileName(), "JPEG"); }, 0, {6000, 4500}, nullptr},
        {"plan.bmp", [&](const QString& p) { return drawPlan(QFileInfo(p).fileName(), "BMP"); }, 0, {6000, 4500}, nullptr},
        {"scan.png", [](const QString& p) { return DrawScan(p, 8000); }, 0, {120000, 120000}, nullptr},
        {"noise.bmp", [&](const QString& p) { return MakeFile(QFileInfo(p).fileName(), noise); }, -1002, {},
         "Unsupported image format"},
        {"plan.gif", [&](const QString& p) { return MakeFile(QFileInfo(p).fileName(), "GIF89a, or so it says"); }, -1002,
         {}, "its picture cannot be read"},
        {"claim.bmp", [&](const QString& p) { return MakeFile(QFileInfo(p).fileName(), BmpHeader(50000, 50000)); }, -1002,
         {}, "its picture cannot be read"},
        {"huge.bmp", [&](const QString& p) { return MakeFile(QFileInfo(p).fileName(), BmpHeader(10000, 10000)); }, -1002,
         {}, "its 10000 x 10000 pixels take more than 256 MB"},
        {"short.bmp", [&](const QString& p) { return MakeFile(QFileInfo(p).fileName(), BmpHeader(400, 300)); }, -1002,
         {}, "Unable to read image data"},
        {"missing.png", [](const QString& p) { return p; }, -1000, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(form.OpenMapp(plan), 0);
        const std::size_t before = dialogs.messageBoxes().size();
        const QString path = c.make(TempPath(QString::fromLatin1(c.name)));
        EXPECT_EQ(form.OpenMapp(path), c.result);
        EXPECT_TRUE(form.planVisible());
        const QString shown = form.findChild<QLineEdit*>(QStringLiteral("TxtMappFilename"))->text();
        if (c.result == 0) {
            EXPECT_EQ(shown, QString::fromLatin1(c.name));
            EXPECT_EQ(form.planSize(), c.natural);
            EXPECT_EQ(dialogs.messageBoxes().size(), before);
            continue;
        }
        // The plan shown before stays.
        EXPECT_EQ(shown, QStringLiteral("plan.png"));
        EXPECT_EQ(form.planSize(), QSizeF(6000, 4500));
        if (!c.problem) {
            EXPECT_EQ(dialogs.messageBoxes().size(), before);
            continue;
        }
        ASSERT_EQ(dialogs.messageBoxes().size(), before + 1);
        EXPECT_EQ(dialogs.messageBoxes().back().prompt.toStdString(),
                  QStringLiteral("The plan %1 cannot be shown: %2.").arg(path, QString::fromLatin1(c.problem)).toStdString());
    }
}

// A mapping file that is refused leaves the mapping open as it was: its plan, its trace and
// its placed markers.
TEST_F(MappingWindow, ARefusedMappingFileLeavesTheWindowAsItWas)
{
    FrmMapping& form = showMapping();
    openWalk(form);
    place(form, 0, {1000, 1000});
    const QString notXml = MakeFile(QStringLiteral("notes.qm2"), "these are my notes, not a mapping");
    EXPECT_EQ(form.OpenMapping(notXml), 0);
    ASSERT_FALSE(dialogs.messageBoxes().empty());
    EXPECT_THAT(dialogs.messageBoxes().back().prompt.toStdString(), ::testing::StartsWith("You have error "));
    EXPECT_TRUE(form.planVisible());
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("TxtMappFilename"))->text(), "plan.png");
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("TxtQzfFilename"))->text(), "walk.zf2");
    EXPECT_EQ(form.MyZeloConnector().State(), 1);
    EXPECT_EQ(list(form)->topLevelItemCount(), 3);
    EXPECT_TRUE(form.markerImages()[0].visible);
}

TEST_F(MappingWindow, PlacesEachLayer1ReportOnItsSegmentInTheLegendColour)
{
    FrmMapping& form = showMapping();
    openWalk(form);
    placeThree(form);
    const RxLevelLegend& legend = form.legendWindow()->Legend();
    auto colour = [&](const char* level) {
        QString text = QString::fromLatin1(level);
        return legend.RxColor(text);
    };
    // Dropping marker 2 draws segment 2-3 (2 reports, from (3000,1000) to (1000,3000)) and
    // then segment 1-2 (3 reports, from (1000,1000) to (3000,1000)), each taking its run of
    // the dot pool in that order. The report after marker 3 lies on no segment.
    const struct {
        double x, y;
        const char* level;
    } expected[] = {{3000 - 2000.0 / 3, 1000 + 2000.0 / 3, "-64"}, {3000 - 4000.0 / 3, 1000 + 4000.0 / 3, "***"},
                    {1500, 1000, "-50"}, {2000, 1000, "-68"}, {2500, 1000, "-95"}};
    ASSERT_EQ(form.dots().size(), 6u) << "five dots and the spare";
    for (std::size_t j = 0; j < 5; ++j) {
        const FrmMapping::Dot& dot = form.dots()[j];
        EXPECT_TRUE(dot.visible) << j;
        EXPECT_NEAR(dot.centre.x(), expected[j].x, 1e-9) << j;
        EXPECT_NEAR(dot.centre.y(), expected[j].y, 1e-9) << j;
        EXPECT_EQ(dot.tag.toStdString(), expected[j].level) << j;
        EXPECT_EQ(dot.colour, colour(expected[j].level)) << j;
    }
    EXPECT_EQ(form.dots()[1].colour, RxLevelLegend::kWhite) << "a cell not valid";
    EXPECT_FALSE(form.dots()[5].visible);
    EXPECT_EQ(list(form)->topLevelItem(1)->text(FrmMapping::ColFirstDot), "2");
    EXPECT_EQ(list(form)->topLevelItem(2)->text(FrmMapping::ColFirstDot), "0");
    EXPECT_TRUE(form.lines()[0].visible);
    EXPECT_TRUE(form.lines()[1].visible);
    EXPECT_EQ(form.selectedMarker(), 1);
    EXPECT_TRUE(saveEnabled(form));

    // Moving marker 2 redraws both its segments with the same dots: the pool does not grow.
    place(form, 1, {1000, 2000});
    ASSERT_EQ(form.dots().size(), 6u);
    EXPECT_DOUBLE_EQ(form.dots()[2].centre.x(), 1000);
    EXPECT_DOUBLE_EQ(form.dots()[2].centre.y(), 1250);
    EXPECT_DOUBLE_EQ(form.dots()[0].centre.y(), 2000 + 1000.0 / 3);
}

TEST_F(MappingWindow, ScrollingMovesThePlanAndEverythingOnIt)
{
    FrmMapping& form = showMapping();
    openWalk(form);
    placeThree(form);
    auto* hsc = form.findChild<QScrollBar*>(QStringLiteral("Hsc"));
    ASSERT_TRUE(hsc->isEnabled()) << "the plan is wider than the plan area";
    const QPointF marker = form.markerImages()[1].topLeft - form.planTopLeft();
    const QPointF dot = form.dots()[2].centre - form.planTopLeft();
    hsc->setValue(10);
    EXPECT_EQ(form.planTopLeft(), QPointF(-150, 15));
    hsc->setValue(0);
    // Back at 0 the plan sits at 0, not at its first 15-twip margin; what lies on it stays in place.
    EXPECT_EQ(form.planTopLeft(), QPointF(0, 15));
    EXPECT_EQ(form.markerImages()[1].topLeft - form.planTopLeft(), marker);
    EXPECT_EQ(form.dots()[2].centre - form.planTopLeft(), dot);
    EXPECT_EQ(form.lines()[0].p1, form.markerImages()[0].centre());
}

TEST_F(MappingWindow, TheSelectedMarkerBlinksAndAClickElsewhereEndsTheSelection)
{
    // The window the main window makes blinks on the program's clock (the test's).
    FrmMapping& form = showMapping();
    openWalk(form);
    place(form, 1, {2000, 1000});
    auto* play = form.findChild<QAction*>(QStringLiteral("Play"));
    EXPECT_EQ(form.selectedMarker(), 1);
    runFor(FrmMapping::BlinkMs);
    EXPECT_TRUE(form.markerImages()[1].blinkPicture);
    runFor(FrmMapping::BlinkMs);
    EXPECT_FALSE(form.markerImages()[1].blinkPicture);
    // The vocal marker enables Play; an unplaced one only ends the selection.
    form.LstMarker_ItemClick(1);
    EXPECT_TRUE(play->isEnabled());
    form.LstMarker_ItemClick(0);
    EXPECT_FALSE(play->isEnabled());
    EXPECT_EQ(form.selectedMarker(), -1);
    runFor(FrmMapping::BlinkMs);
    EXPECT_FALSE(form.markerImages()[1].blinkPicture);
    // A click on the plan area ends a selection too.
    form.LstMarker_ItemClick(1);
    EXPECT_EQ(form.selectedMarker(), 1);
    QTest::mouseClick(form.planArea(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(form.selectedMarker(), -1);
}

// The mapping window's file dialogs start where the program's last open command left the
// program's file dialogs, not in the settings' default trace folder.
TEST_F(MappingWindow, ItsDialogsStartInTheProgramsDialogFolder)
{
    start();
    const QString folder = TempPath(QStringLiteral("replays"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString replay = writeWalk(QStringLiteral("replays/walk.zf2"));
    dialogs.answerFileDialog(replay);
    window->MnuFileOpenReplay_Click();
    runFor(50);
    ASSERT_EQ(connector->State(), 1);
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);   // the replay may close
    window->MnuFileMapping_Click();
    settle();
    ASSERT_NE(mapping(), nullptr);
    dialogs.answerFileDialog(std::nullopt);
    EXPECT_EQ(mapping()->OpenDlgQzfFile(), -1001);
    ASSERT_EQ(dialogs.fileDialogs().size(), 2u);
    EXPECT_EQ(dialogs.fileDialogs()[1].initDir, folder);
    EXPECT_NE(folder, window->AppOptions()->DefaultTraceFilePath());
}

// Play sounds the chosen vocal marker's wave file, the one made for the trace's folder in the
// user's cache and named with at least three digits, through the marker-sound player; a marker
// without its file stays silent and the user is told it has no sound.
TEST_F(MappingWindow, PlaySoundsTheVocalMarkersWaveFile)
{
    const testsupport::EnvironmentGuard cache("XDG_CACHE_HOME", QFile::encodeName(TempPath(QStringLiteral("cache"))));
    struct SoundLog final : markersound::SoundSink {
        explicit SoundLog(QStringList& log) : log_(log) {}
        void play(const QString& path) override { log_ << path; }
        void stop() override {}
        QStringList& log_;
    };
    QStringList played;
    markersound::setSink(std::make_unique<SoundLog>(played));
    FrmMapping& form = showMapping();
    openWalk(form);
    form.LstMarker_ItemClick(1);
    const QString id = list(form)->topLevelItem(1)->text(FrmMapping::ColId);
    form.TbrMapping_ButtonClick(QStringLiteral("Play"));
    EXPECT_TRUE(played.isEmpty()) << "no wave file yet";
    ASSERT_FALSE(dialogs.messageBoxes().empty());
    EXPECT_THAT(dialogs.messageBoxes().back().prompt.toStdString(),
                ::testing::StartsWith("Vocal marker #" + std::to_string(id.toInt()) + " has no sound."));
    const std::size_t boxes = dialogs.messageBoxes().size();
    // The marker's recording, and a sound made from it.
    const QString trace = QFileInfo(TempPath(QStringLiteral("walk.zf2"))).path();
    ASSERT_TRUE(QDir().mkpath(trace + QStringLiteral("/VocalMarker")));
    QFile recording(FctStd::MarkerRecordingFile(trace, id.toInt()));
    ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
    recording.close();
    const QString wave = FctStd::MarkerSoundFile(trace, id.toInt());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(wave).path()));
    QFile file(wave);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    form.TbrMapping_ButtonClick(QStringLiteral("Play"));
    EXPECT_EQ(played, QStringList{wave});
    EXPECT_EQ(dialogs.messageBoxes().size(), boxes);
    markersound::setSink(nullptr);
}

TEST_F(MappingWindow, LegendEditsRecolourTheDotsAndPersist)
{
    FrmMapping& form = showMapping();
    openWalk(form);
    placeThree(form);
    FrmRxLevelLegend& legend = *form.legendWindow();
    const std::uint32_t before = form.dots()[3].colour;   // -68, between thresholds 2 and 4

    // Threshold 3 (-70) turns blue; the dots keep their colour until Apply.
    dialogs.answerColorDialog(0x00FF0000);
    legend.PicSeuil_DblClick(3);
    EXPECT_EQ(form.dots()[3].colour, before);
    // Bar 2 (-60) dragged 300 twips down, then a move onto bar 3 is refused as a whole.
    const int top = legend.BarTop(2);
    legend.PicSeuil_MouseDown(2, 90);
    legend.PicSeuil_MouseMove(2, Qt::LeftButton, 390);
    legend.PicSeuil_MouseMove(2, Qt::LeftButton, 990);
    legend.PicSeuil_MouseMove(2, Qt::RightButton, 390);
    EXPECT_EQ(legend.BarTop(2), top + 300);
    legend.PicSeuil_MouseUp(2);
    const std::int32_t level = FrmRxLevelLegend::LevelOfBarTop(top + 300);
    EXPECT_EQ(level, -66);
    EXPECT_EQ(legend.Legend().threshold(2).Rxlevel, level);
    // A plain click gives back the level the bar was placed on.
    legend.PicSeuil_MouseDown(4, 90);
    legend.PicSeuil_MouseUp(4);
    EXPECT_EQ(legend.Legend().threshold(4).Rxlevel, -80);

    legend.CmdApply_Click();
    EXPECT_NE(form.dots()[3].colour, before);
    EXPECT_EQ(form.dots()[3].colour, legend.Legend().ColorOfLevel(-68));
    EXPECT_EQ(form.dots()[2].colour, legend.Legend().ColorOfLevel(-50)) << "every dot recoloured";

    // "Load default" changes nothing stored; the next legend reads the applied thresholds.
    legend.CmdLoadDefault_Click();
    const FrmRxLevelLegend next;
    EXPECT_EQ(next.Legend().threshold(3), (ClsColorSeuil{0, 0, 255, -70}));
    EXPECT_EQ(next.Legend().threshold(2).Rxlevel, level);
    EXPECT_EQ(FrmRxLevelLegend::LevelOfBarTop(next.BarTop(2)), level) << "the bar sits on its stored level";
}

TEST_F(MappingWindow, SavesAMappingThatReopensByteForByte)
{
    FrmMapping& form = showMapping();
    openWalk(form);
    placeThree(form);
    place(form, 1, {3015.4, 1030.9});
    // Saved into a folder of its own: the trace and the plan are copied beside it, the trace's
    // copy for the user alone whatever the rights of the trace it copies.
    const QString first = MakeFolder(QStringLiteral("maps")) + QStringLiteral("/floor1.qm2");
    ASSERT_TRUE(QFile::setPermissions(TempPath(QStringLiteral("walk.zf2")), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
                                                                               | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther));
    dialogs.answerFileDialog(first);
    form.SaveMapping();
    ASSERT_EQ(dialogs.fileDialogs().back().title, "Save quelm mapping");
    EXPECT_FALSE(saveEnabled(form));
    EXPECT_EQ(contentOf(TempPath(QStringLiteral("maps/walk.zf2"))), contentOf(TempPath(QStringLiteral("walk.zf2"))));
    EXPECT_EQ(QFileInfo(TempPath(QStringLiteral("maps/walk.zf2"))).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(contentOf(TempPath(QStringLiteral("maps/plan.png"))), contentOf(TempPath(QStringLiteral("plan.png"))));
    // Positions: the marker's corner less the plan's (15, 15), rounded down.
    EXPECT_EQ(contentOf(first).toStdString(),
              "<?xml version='1.0'?>\r\n<!--xml file used to store QUELM mapping-->\r\n"
              "<MAPPING version=\"2.1.0\" QzfFile=\"walk.zf2\" MapFile=\"plan.png\">"
              "\r\n\t<MARKER ID=\"Marker 1\" MarkerType=\"Numeric\" X=\"865\" Y=\"865\"/>"
              "\r\n\t<MARKER ID=\"Marker 2\" MarkerType=\"Vocal\" X=\"2880\" Y=\"895\"/>"
              "\r\n\t<MARKER ID=\"Marker 3\" MarkerType=\"Numeric\" X=\"865\" Y=\"2865\"/>"
              "\r\n</MAPPING>\r\n");
    const std::vector<FrmMapping::Dot> dots = form.dots();

    ASSERT_EQ(form.OpenMapping(first), 0);
    EXPECT_THAT(prompts(), ::testing::IsEmpty());
    EXPECT_EQ(form.currentMappingFile(), first);
    EXPECT_FALSE(saveEnabled(form));
    EXPECT_EQ(form.markerImages()[1].topLeft, QPointF(2895, 910));
    // The same dots (the segments take the pool in another order when placed from the file),
    // each within the twip the positions were rounded down by.
    ASSERT_EQ(form.dots().size(), dots.size());
    for (const FrmMapping::Dot& dot : dots) {
        if (!dot.visible)
            continue;
        const bool found = std::any_of(form.dots().begin(), form.dots().end(), [&](const FrmMapping::Dot& again) {
            return again.visible && again.tag == dot.tag && again.colour == dot.colour
                   && std::abs(again.centre.x() - dot.centre.x()) <= 1 && std::abs(again.centre.y() - dot.centre.y()) <= 1;
        });
        EXPECT_TRUE(found) << dot.tag.toStdString() << " at " << dot.centre.x() << "," << dot.centre.y();
    }
    const QString second = TempPath(QStringLiteral("maps/floor1-again.qm2"));
    form.SaveMapping(second);
    EXPECT_EQ(contentOf(second), contentOf(first));
    EXPECT_EQ(form.currentMappingFile(), second);
}

TEST_F(MappingWindow, AFailedFirstSaveLeavesTheMappingUnnamedSoTheNextSaveAsks)
{
    FrmMapping& form = showMapping();
    openWalk(form);
    place(form, 0, {1000, 1000});
    // A folder that is not there: the trace cannot be copied beside the mapping.
    dialogs.answerFileDialog(TempPath(QStringLiteral("gone/floor1.qm2")));
    dialogs.answerMessageBox(MsgBoxAnswer::Ok);
    form.SaveMapping();
    ASSERT_FALSE(boxes().empty());
    EXPECT_THAT(boxes().back().prompt, ::testing::EndsWith(" : the mapping is not saved."));
    EXPECT_TRUE(form.currentMappingFile().isEmpty());
    EXPECT_TRUE(saveEnabled(form));

    const std::size_t asked = dialogs.fileDialogs().size();
    const QString elsewhere = MakeFolder(QStringLiteral("maps")) + QStringLiteral("/floor1.qm2");
    dialogs.answerFileDialog(elsewhere);
    form.SaveMapping();
    ASSERT_EQ(dialogs.fileDialogs().size(), asked + 1);
    EXPECT_EQ(dialogs.fileDialogs().back().title, "Save quelm mapping");
    EXPECT_EQ(form.currentMappingFile(), elsewhere);
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_FALSE(saveEnabled(form));
}

TEST_F(MappingWindow, RefusesBadMappingFilesWithTheirMessages)
{
    FrmMapping& form = showMapping();
    writeWalk();
    drawPlan();
    const QByteArray head = "<?xml version='1.0'?>\r\n";
    const struct {
        const char* name;
        QByteArray text;
        std::int32_t result;
        std::string prompt;
        std::string title;
        int markers;   // in the list afterwards
    } cases[] = {
        {"entity.qm2",
         head + "<!DOCTYPE MAPPING [<!ENTITY plan SYSTEM \"file:///etc/hostname\">]>\r\n"
                "<MAPPING version=\"2.1.0\" QzfFile=\"walk.zf2\" MapFile=\"&plan;\">\r\n</MAPPING>\r\n",
         0, "You have error the file declares a document type, which a mapping file never holds", ProgramTitle().toStdString(), 0},
        {"noplanname.qm2", head + "<MAPPING version=\"2.1.0\" QzfFile=\"walk.zf2\">\r\n</MAPPING>\r\n", 0,
         "You have error the MAPPING element has no MapFile attribute", ProgramTitle().toStdString(), 0},
        {"broken.qm2", head + "<MAPPING version=\"2.1.0\"", 0, "You have error ", ProgramTitle().toStdString(), 0},
        {"noplan.qm2",
         head + "<MAPPING version=\"2.1.0\" QzfFile=\"walk.zf2\" MapFile=\"gone.png\">\r\n\t<MARKER ID=\"Marker 2\" "
                "MarkerType=\"Vocal\" X=\"100\" Y=\"200\"/>\r\n</MAPPING>\r\n",
         0, "map file " + TempPath(QStringLiteral("gone.png")).toStdString() + " not found !", "Open mapping file", 3},
        {"notrace.qm2", head + "<MAPPING version=\"2.1.0\" QzfFile=\"gone.zf2\" MapFile=\"plan.png\">\r\n</MAPPING>\r\n",
         -1000, "Qzf file " + TempPath(QStringLiteral("gone.zf2")).toStdString() + " not found !", "Open mapping file", 0},
    };
    for (const auto& c : cases) {
        const QString path = MakeFile(QString::fromLatin1(c.name), c.text);
        dialogs.answerMessageBox(MsgBoxAnswer::Ok);
        EXPECT_EQ(form.OpenMapping(path), c.result) << c.name;
        const std::vector<mainwindowtest::Box> shown = boxes();
        ASSERT_FALSE(shown.empty()) << c.name;
        EXPECT_THAT(shown.back().prompt, ::testing::StartsWith(c.prompt)) << c.name;
        EXPECT_EQ(shown.back().title, c.title) << c.name;
        EXPECT_EQ(list(form)->topLevelItemCount(), c.markers) << c.name;
    }
    // The file without its plan still placed its marker, matched by its ID.
    // (The last case cleared the window again; open the plan-less one once more to look.)
    ASSERT_EQ(form.OpenMapping(TempPath(QStringLiteral("noplan.qm2"))), 0);
    EXPECT_TRUE(form.markerImages()[1].visible);
    EXPECT_FALSE(form.markerImages()[0].visible);
    EXPECT_FALSE(form.planVisible());
}

TEST_F(MappingWindow, AsksBeforeLosingChangesToASavedMapping)
{
    FrmMapping& form = showMapping();
    openWalk(form);
    place(form, 0, {1000, 1000});
    // Saved once, then changed.
    dialogs.answerFileDialog(TempPath(QStringLiteral("m.qm2")));
    form.SaveMapping();
    place(form, 1, {2000, 1000});
    dialogs.answerMessageBox(MsgBoxAnswer::Cancel);
    EXPECT_FALSE(FormRegistry::global().unload(QStringLiteral("FrmMapping"), UnloadMode::FormControlMenu));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].prompt, "Save mapping changes ?");
    EXPECT_EQ(boxes()[0].title, "Save mapping");
    EXPECT_EQ(boxes()[0].style, MsgBoxStyle::Question | MsgBoxStyle::YesNoCancel);
    ASSERT_NE(mapping(), nullptr);
    EXPECT_TRUE(mapping()->markerImages()[1].visible);
    // Yes saves, then the window closes.
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    EXPECT_TRUE(FormRegistry::global().unload(QStringLiteral("FrmMapping"), UnloadMode::FormControlMenu));
    settle();
    EXPECT_EQ(mapping(), nullptr);
    EXPECT_THAT(contentOf(TempPath(QStringLiteral("m.qm2"))).toStdString(), ::testing::HasSubstr("ID=\"Marker 2\""));
}

// The main window's end, by its close request (a window manager's close box sends it) or by
// File > Exit, asks first: Cancel keeps the program and its windows as they were, No ends it
// without saving, Yes saves and ends it.
TEST_F(MappingWindow, EndingTheProgramAsksBeforeLosingChangesToASavedMapping)
{
    const QString saved = TempPath(QStringLiteral("m.qm2"));
    for (const bool exit : {false, true})
        for (const int answer : {MsgBoxAnswer::Cancel, MsgBoxAnswer::No, MsgBoxAnswer::Yes}) {
            SCOPED_TRACE((exit ? "File > Exit, answer " : "close request, answer ") + std::to_string(answer));
            window.reset();
            FrmMapping& form = showMapping();
            openWalk(form);
            place(form, 0, {1000, 1000});
            dialogs.answerFileDialog(saved);
            form.SaveMapping();
            const QByteArray before = contentOf(saved);
            place(form, 1, {2000, 1000});
            const std::size_t asked = boxes().size();
            const int ends = programEnds;

            dialogs.answerMessageBox(answer);
            if (exit)
                window->item(QStringLiteral("MnuFileExit"))->trigger();
            else
                window->close();
            settle();
            ASSERT_EQ(boxes().size(), asked + 1);
            EXPECT_EQ(boxes().back().prompt, "Save mapping changes ?");
            EXPECT_EQ(boxes().back().style, MsgBoxStyle::Question | MsgBoxStyle::YesNoCancel);
            const bool kept = answer == MsgBoxAnswer::Cancel;
            EXPECT_EQ(window->isVisible(), kept);
            if (exit) {
                EXPECT_EQ(programEnds, kept ? ends : ends + 1);
            }
            EXPECT_EQ(contentOf(saved) == before, answer != MsgBoxAnswer::Yes);
            if (answer == MsgBoxAnswer::Yes) {
                EXPECT_THAT(contentOf(saved).toStdString(), ::testing::HasSubstr("ID=\"Marker 2\""));
            }
            if (!kept)
                continue;
            // Nothing of the end has run: the window, its trace and its change are all there.
            ASSERT_EQ(mapping(), &form);
            EXPECT_TRUE(form.isVisible());
            EXPECT_EQ(list(form)->topLevelItemCount(), 3);
            EXPECT_TRUE(form.markerImages()[1].visible);
            EXPECT_TRUE(saveEnabled(form));
            EXPECT_NE(window->AppOptions(), nullptr);
        }
}

// Markers placed on a mapping that was never saved are not lost at the program's end either:
// the same question, Yes opening the save dialog. Cancel, or a save dialog cancelled, keeps
// the program, the window and its markers; No ends it without saving.
TEST_F(MappingWindow, EndingTheProgramAsksBeforeLosingTheMarkersOfAMappingNeverSaved)
{
    const QString chosen = TempPath(QStringLiteral("walk.qm2"));
    const struct {
        const char* name;
        int answer;
        bool saveDialog;   // the save dialog opens
        bool saved;        // its file is chosen, and the mapping saved there
    } cases[] = {
        {"Cancel", MsgBoxAnswer::Cancel, false, false},
        {"No", MsgBoxAnswer::No, false, false},
        {"Yes, the save dialog cancelled", MsgBoxAnswer::Yes, true, false},
        {"Yes, a file chosen", MsgBoxAnswer::Yes, true, true},
    };
    for (const bool exit : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE((exit ? "File > Exit, " : "close request, ") + std::string(c.name));
            window.reset();
            QFile::remove(chosen);
            FrmMapping& form = showMapping();
            openWalk(form);
            place(form, 0, {1000, 1000});
            ASSERT_TRUE(form.currentMappingFile().isEmpty());
            const std::size_t asked = boxes().size();
            const std::size_t dialogsShown = dialogs.fileDialogs().size();
            const int ends = programEnds;

            dialogs.answerMessageBox(c.answer);
            if (c.saveDialog)
                dialogs.answerFileDialog(c.saved ? std::optional<QString>(chosen) : std::nullopt);
            if (exit)
                window->item(QStringLiteral("MnuFileExit"))->trigger();
            else
                window->close();
            settle();
            ASSERT_EQ(boxes().size(), asked + 1) << "no question";
            EXPECT_EQ(boxes().back().prompt, "Save mapping changes ?");
            EXPECT_EQ(boxes().back().title, "Save mapping");
            EXPECT_EQ(boxes().back().style, MsgBoxStyle::Question | MsgBoxStyle::YesNoCancel);
            ASSERT_EQ(dialogs.fileDialogs().size(), dialogsShown + (c.saveDialog ? 1 : 0));
            if (c.saveDialog) {
                EXPECT_EQ(dialogs.fileDialogs().back().title, "Save quelm mapping");
            }
            EXPECT_EQ(QFileInfo::exists(chosen), c.saved);
            if (c.saved) {
                EXPECT_THAT(contentOf(chosen).toStdString(), ::testing::HasSubstr("ID=\"Marker 1\""));
            }
            const bool kept = c.answer == MsgBoxAnswer::Cancel || (c.saveDialog && !c.saved);
            EXPECT_EQ(window->isVisible(), kept);
            if (exit) {
                EXPECT_EQ(programEnds, kept ? ends : ends + 1);
            }
            if (!kept)
                continue;
            ASSERT_EQ(mapping(), &form);
            EXPECT_TRUE(form.markerImages()[0].visible);
            EXPECT_TRUE(saveEnabled(form));
        }
}

TEST_F(MappingWindow, OpensTheMappingFileNamedOnTheCommandLine)
{
    writeWalk();
    drawPlan();
    const QString path = MakeFile(QStringLiteral("start.qm2"),
                                  "<?xml version='1.0'?>\r\n<MAPPING version=\"2.1.0\" QzfFile=\"walk.zf2\" "
                                  "MapFile=\"plan.png\">\r\n\t<MARKER ID=\"Marker 1\" MarkerType=\"Numeric\" X=\"15\" "
                                  "Y=\"30\"/>\r\n</MAPPING>\r\n");
    FrmMapping& form = showMapping({path});
    EXPECT_EQ(form.currentMappingFile(), path);
    ASSERT_EQ(list(form)->topLevelItemCount(), 3);
    EXPECT_EQ(form.markerImages()[0].topLeft, QPointF(30, 45));
    EXPECT_EQ(form.selectedMarker(), 0);
}

} // namespace

} // namespace mappingwindowtest
