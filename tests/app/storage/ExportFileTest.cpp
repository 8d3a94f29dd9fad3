// Export files and their collection, and the routing of reports into them, on real files.
#include "AppError.h"
#include "TraceExport.h"
#include "cExport.h"
#include "cExportFile.h"
#include "Cls2G5SCNRFResult.h"
#include "Cls2G5ScannedBCCH.h"
#include "c2G5QoSAMR.h"
#include "cLOCCoordinates.h"
#include "cRLWifi.h"

#include "ClsFrame.h"
#include "LinkTestSupport.h"
#include "SmallDisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

// A file that cannot be opened gives the text "<missing>" instead of an empty array, so a
// comparison tells an absent file from an empty one.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The framework builds a new fixture for each test, so each one starts with an empty folder of its
// own, and the folder goes when the fixture does.
class ExportFileTest : public ::testing::Test {
protected:
    // Gives the path without an extension: Create adds ".csv" itself, so base("run_LM") ends up as
    // run_LM.csv.
    QString base(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Hidden entries are listed too, so a working file with a dot name would be noticed. The sort
    // by name gives a fixed order to compare with.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QTemporaryDir dir;
};

TEST_F(ExportFileTest, LinesFollowTheAddDataRules)
{
    struct Case {
        const char* name;
        // Runs between Create and closeFile, so a step sees an open file that has its header but
        // is not yet finished.
        std::function<void(cExportFile&)> steps;
        QByteArray body;   // after "H1\r\nH2\r\nCols\r\n"
    };
    // The rule behind these cases: a text of fewer than two characters is held back. The next row
    // writes it out first, with a line break: "x" then "12;a" gives "x\r\n12;a\r\n". If the close
    // or a cancel comes first, the held text gets its line break and one empty line: "x\r\n\r\n".
    // Length counts characters, not bytes, so the two bytes of one accented letter are still held.
    const std::vector<Case> cases = {
        {"a row is written at once", [](cExportFile& f) { f.AddData("12;a;b"); }, "12;a;b\r\n"},
        {"an empty text waits as a line break", [](cExportFile& f) { f.AddData(""); f.AddData("12;a;b"); }, "\r\n12;a;b\r\n"},
        {"a one-character text last is flushed with an empty line", [](cExportFile& f) { f.AddData("x"); }, "x\r\n\r\n"},
        {"a cancel ends the rows", [](cExportFile& f) { f.AddData("12;a;b"); f.Cancel(); }, "12;a;b\r\nExport canceled by user!\r\n"},
        {"a second Create starts again", [](cExportFile& f) { f.AddData("old;row"); f.Create("H1\r\nH2", "Cols", f.Path().chopped(4), "K"); },
         ""},
        {"text is UTF-8", [](cExportFile& f) { f.AddData(QStringLiteral("12;45\u00B0N")); }, "12;45\xC2\xB0N\r\n"},
        {"a row of pieces as it is", [](cExportFile& f) { f.AddRow({u"12;", u"45\u00B0N", u";a"}); }, "12;45\xC2\xB0N;a\r\n"},
        {"a row of pieces after a pending text", [](cExportFile& f) { f.AddData("x"); f.AddRow({u"12;", u"a"}); }, "x\r\n12;a\r\n"},
        {"a row written straight after a pending text",
         [](cExportFile& f) { f.AddData("x"); f.BeginRow() += "12;a"; f.EndRow(); }, "x\r\n12;a\r\n"},
        // A row written straight that holds fewer than two characters waits as AddData's text.
        {"an empty row written straight waits as a line break",
         [](cExportFile& f) { f.BeginRow(); f.EndRow(); f.BeginRow() += "12;a"; f.EndRow(); }, "\r\n12;a\r\n"},
        {"an empty row written straight last is flushed with an empty line", [](cExportFile& f) { f.BeginRow(); f.EndRow(); },
         "\r\n\r\n"},
        {"an empty row written straight before a cancel",
         [](cExportFile& f) { f.BeginRow(); f.EndRow(); f.Cancel(); }, "\r\n\r\nExport canceled by user!\r\n"},
        {"two empty rows written straight make one line and leave nothing pending",
         [](cExportFile& f) { f.BeginRow(); f.EndRow(); f.BeginRow(); f.EndRow(); }, "\r\n\r\n"},
        {"a row written straight of one character in two bytes waits",
         [](cExportFile& f) { f.BeginRow() += "\xC3\xA9"; f.EndRow(); }, "\xC3\xA9\r\n\r\n"},
        {"a row written straight of two characters is written at once",
         [](cExportFile& f) { f.BeginRow() += "\xC3\xA9!"; f.EndRow(); f.Cancel(); }, "\xC3\xA9!\r\nExport canceled by user!\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so a text still held by one case cannot reach the next.
        cExportFile f;
        f.Create("H1\r\nH2", "Cols", base("run_LM"), "LM");
        EXPECT_EQ(f.TraceName(), QStringLiteral("LM"));
        c.steps(f);
        // The listing covers the whole folder, so at this moment no name is visible at all,
        // neither the final one nor a temporary one.
        EXPECT_EQ(files(), QStringList{}) << "nothing under the final name before the close";
        f.closeFile();
        EXPECT_EQ(contents(base("run_LM.csv")), "H1\r\nH2\r\nCols\r\n" + c.body);
        f.closeFile();   // closing again adds nothing
        EXPECT_EQ(contents(base("run_LM.csv")), "H1\r\nH2\r\nCols\r\n" + c.body);
        // The next case expects an empty folder before its close, so the finished file has to go
        // first.
        QFile::remove(base("run_LM.csv"));
    }
}

TEST_F(ExportFileTest, AFileNotClosedLeavesTheOlderFileAsItWas)
{
    // Takes the very name that both exports below would write to.
    QFile older(base("run_LM.csv"));
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("older\r\n");
    older.close();
    {
        // First way out: the object goes out of scope with a row and a cancel line written. Only
        // closeFile puts the content under the final name, so destruction must drop it.
        cExportFile f;
        f.Create("H", "Cols", base("run_LM"), "LM");
        f.AddData("12;a;b");
        f.Cancel();
    }   // destroyed without closeFile
    {
        cExportFile f;
        f.Create("H", "Cols", base("run_LM"), "LM");
        // Second way out: the export is given up explicitly. The file counts as closed at once,
        // while the object still exists.
        f.Abandon();
        EXPECT_FALSE(f.IsOpen());
    }
    // One entry in the folder means that neither way out left a working file behind.
    EXPECT_EQ(files(), QStringList{QStringLiteral("run_LM.csv")});
    EXPECT_EQ(contents(base("run_LM.csv")), "older\r\n");
}

TEST_F(ExportFileTest, AFolderThatDoesNotExistRaisesAnErrorNamingTheFile)
{
    cExportFile f;
    try {
        f.Create("H", "Cols", base("missing/run_LM"), "LM");
        // Reached only if Create returns normally. Without it the test would pass when no error is
        // raised.
        FAIL() << "no error";
    } catch (const AppError& e) {
        // The error carries the full path with the extension, although Create was given the path
        // without it.
        EXPECT_TRUE(e.description().contains(base("missing/run_LM.csv"))) << e.description().toStdString();
    }
    // After a failed Create the object stays closed, and a row added to it raises an error instead
    // of being lost silently.
    EXPECT_FALSE(f.IsOpen());
    EXPECT_THROW(f.AddData("12;a;b"), AppError);
}

TEST_F(ExportFileTest, TheCollectionKeepsItsFilesInOrderByKey)
{
    cExport files;
    EXPECT_FALSE(files.Exist(QStringLiteral("LM")));
    for (const char* key : {"LM", "SubType70", "SubType510"}) {
        // The collection takes ownership of each file, so the test reaches them only through Item
        // or the loop from here on.
        auto f = std::make_unique<cExportFile>();
        f->Create("H", "Cols", base(key), QString::fromLatin1(key));
        files.Add(std::move(f), QString::fromLatin1(key));
    }
    EXPECT_EQ(files.count(), 3);
    // Positions count from 1 in the order of adding: LM is 1, SubType70 is 2 and SubType510 is 3.
    EXPECT_EQ(files.Item(2).TraceName(), QStringLiteral("SubType70"));
    // Comparing addresses shows that key and position lead to the same object, not to equal
    // copies.
    EXPECT_EQ(&files.Item(QStringLiteral("SubType510")), &files.Item(3));
    // With three files, 4 is the first position past the end.
    EXPECT_THROW(files.Item(4), AppError);
    EXPECT_THROW(files.Item(QStringLiteral("nope")), AppError);
    // A key that is already present is refused, so an entry cannot be replaced by adding another
    // one under its key.
    EXPECT_THROW(files.Add(std::make_unique<cExportFile>(), QStringLiteral("LM")), AppError);
    // The cancel comes before the removal, so it reaches all three files. The removed one is never
    // closed and therefore leaves no file, as the last check shows.
    files.Cancel();
    files.Remove(QStringLiteral("SubType70"));
    EXPECT_FALSE(files.Exist(QStringLiteral("SubType70")));
    for (const auto& f : files)
        f->closeFile();
    EXPECT_EQ(contents(base("LM.csv")), "H\r\nCols\r\nExport canceled by user!\r\n");
    // The local collection hides the fixture's method of the same name, hence the explicit this.
    EXPECT_EQ(this->files(), (QStringList{QStringLiteral("LM.csv"), QStringLiteral("SubType510.csv")}));
}

TEST(TraceExportPosition, OnlyThePositionFieldsTakeTheLastPosition)
{
    // No position is given to this exporter, so the placeholders become "***" instead of numbers.
    TraceExport exporter;
    struct Case {
        QString row;
        QString want;
    };
    // The replacement needs both words, directly after the first separator. The same words later
    // in the row, for example inside a quoted text, are data and stay, and so does a row with
    // "longitude" but no "latitude" behind it.
    const std::vector<Case> cases = {
        {"12;longitude;latitude;a", "12;***;***;a"},
        {"12;longitude;latitude", "12;***;***"},
        {"12;longitude;latitude;\"my longitude;latitude\";longitude", "12;***;***;\"my longitude;latitude\";longitude"},
        {"12;5.1;45.2;a", "12;5.1;45.2;a"},
        {"no separator", "no separator"},
        {"12;longitude", "12;longitude"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exporter.UpdateCoordinate(c.row), c.want) << c.row.toStdString();
}

// A report of several lines (an AMR report: a line per descriptor) gives every line the last
// position, not only its first.
TEST(TraceExportPosition, EveryLineOfAReportOfSeveralLinesTakesTheLastPosition)
{
    QTemporaryDir dir;
    ClsFrame frame;
    // The content describes two descriptors, which become the two expected lines: 0x19 is 25 and
    // is exported as 12.5, with 0x21 as 2 and 1; 0x18 is 24 and is exported as 12, with 0x00 as 0
    // and 0.
    frame.setDataArray(linktest::frame(2, 1, 3, 3, {0, 0, 0, 0, 0x02, 0x02, 0x19, 0x21, 0x18, 0x00}));
    c2G5QoSAMR amr;
    amr.Decode(frame);
    amr.setTimeStamp(QStringLiteral("77"));
    cLOCCoordinates position;
    // NMEA gives degrees and minutes run together: 4807.038 is 48 + 7.038 / 60 = 48.1173, and
    // 01131.000 is 11 + 31 / 60 = 11.5166666666667. The row has the longitude first, the sentence
    // the latitude.
    position.DecodeNMEA(QStringLiteral("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A"));

    TraceExport exporter;
    // The report's own trace name selects its kind. A kind that is not ticked would write no file.
    exporter.setTicked({amr.TraceName()});
    exporter.Begin({dir.path(), QStringLiteral("run"), QStringLiteral("H")}, nullptr);
    // The position has to be known before the report arrives, because the row takes the last
    // position received up to then.
    exporter.UpdatePosition(position);
    exporter.ExportReport(amr);
    // The files appear under their final names only when they are closed, so the content can be
    // read only after Finish.
    ASSERT_TRUE(exporter.Finish());
    ASSERT_EQ(exporter.Paths().size(), 1);
    EXPECT_TRUE(contents(exporter.Paths()[0])
                    .endsWith("\r\n77;11.5166666666667;48.1173;12.5;2;1\r\n77;11.5166666666667;48.1173;12;0;0\r\n"))
        << contents(exporter.Paths()[0]).toStdString();
}

// An AMR report without frame descriptors gives the empty text, also with a configuration:
// it waits as a line break in front of the next row; the last of its file, or the last
// before a cancel, ends the file with that line break and an empty line.
TEST(TraceExportRouting, AnAMRReportWithoutDescriptorsWaitsAsTheEmptyText)
{
    const auto report = [](std::vector<std::uint8_t> content) {
        ClsFrame frame;
        // Each content needs four leading bytes in front of the part that the cases vary.
        content.insert(content.begin(), {0, 0, 0, 0});
        frame.setDataArray(linktest::frame(2, 1, 3, 3, content));
        auto amr = std::make_unique<c2G5QoSAMR>();
        amr->Decode(frame);
        amr->setTimeStamp(QStringLiteral("77"));
        return amr;
    };
    const auto described = report({0x01, 0x02, 0x19, 0x21});
    const auto none = report({0x00, 0x02});
    const auto configuredOnly = report({0x80, 0x02, 0x00, 0x6B, 0x3C, 0x02, 0x1E, 0x04, 0x22, 0x06});
    // Both reports must really format to nothing, or the cases below would not exercise the held
    // text.
    ASSERT_EQ(none->FormatToExport(), QString());
    ASSERT_EQ(configuredOnly->FormatToExport(), QString());
    // No position is sent in this test, so both coordinates read "***".
    const QByteArray row = "77;***;***;12.5;2;1\r\n";
    // Held texts are used up in pairs. With three empty reports after a row, the first is held,
    // the second writes it out and adds its own line break (two breaks), and the third is held
    // until the end, which adds a break and an empty line (two more). Two empty reports leave
    // nothing held, so they end the file just like one.
    const struct {
        const char* name;
        // Plain pointers, because one report may occur several times in a list. The unique
        // pointers above own the reports and outlive the cases.
        std::vector<const c2G5QoSAMR*> reports;
        bool cancel;
        QByteArray rows;   // after the column header
    } cases[] = {
        {"one without descriptors, then one with", {none.get(), described.get()}, false, "\r\n" + row},
        {"one without descriptors last", {described.get(), none.get()}, false, row + "\r\n\r\n"},
        {"one with a configuration alone last", {described.get(), configuredOnly.get()}, false, row + "\r\n\r\n"},
        {"two without descriptors last", {described.get(), none.get(), none.get()}, false, row + "\r\n\r\n"},
        {"three without descriptors last", {described.get(), none.get(), none.get(), none.get()}, false,
         row + "\r\n\r\n\r\n\r\n"},
        {"one without descriptors before the cancel", {described.get(), none.get()}, true,
         row + "\r\n\r\nExport canceled by user!\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        TraceExport exporter;
        exporter.setTicked({described->TraceName()});
        exporter.Begin({dir.path(), QStringLiteral("run"), QStringLiteral("H")}, nullptr);
        for (const c2G5QoSAMR* amr : c.reports)
            exporter.ExportReport(*amr);
        // Either call ends the export and closes its files, and both report success by their
        // result.
        ASSERT_TRUE(c.cancel ? exporter.Cancel() : exporter.Finish());
        ASSERT_EQ(exporter.Paths().size(), 1);
        EXPECT_EQ(contents(exporter.Paths()[0]), "H\r\n" + described->TraceColumnHeader().toUtf8() + "\r\n" + c.rows);
    }
}

TEST(TraceExportRouting, UntickedKindsWriteNothingAndAFailureDropsEveryFile)
{
    // QCoreApplication keeps references to argc and argv, so both must live as long as the
    // application object, hence the statics.
    static int argc = 1;
    static char name[] = "storage_tests";
    static char* argv[] = {name, nullptr};
    // A process may have only one application object, so one is made only if none exists yet.
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    QTemporaryDir dir;
    // A WiFi radio-link report of one access point.
    ClsFrame frame;
    frame.setDataArray(linktest::frame(2, 7, 3, 3, {0, 0, 0, 0, 2, 1, 6, 3, 2, 6, 0, 1, 2, 3, 4, 5, 2, 'a', 'b', 70, 30, 1, 9}));
    cRLWifi wifi;
    wifi.Decode(frame);
    wifi.setTimeStamp(QStringLiteral("1200"));

    TraceExport exporter;
    std::vector<QString> failures;
    QObject::connect(&exporter, &TraceExport::Failed, [&](const QString& r) { failures.push_back(r); });
    // The report is of another kind than the ticked one, so the whole export runs without a file
    // being created.
    exporter.setTicked({QStringLiteral("SubType70")});
    exporter.Begin({dir.path(), QStringLiteral("run"), QStringLiteral("H")}, nullptr);
    exporter.ExportReport(wifi);
    // An export that wrote nothing still counts as successful.
    EXPECT_TRUE(exporter.Finish());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    // The same exporter is used again: a new selection and a new Begin start a second export.
    exporter.setTicked({QStringLiteral("SubType73")});
    // The folder "gone" is never created, so the file of the ticked kind cannot be opened.
    exporter.Begin({dir.filePath(QStringLiteral("gone")), QStringLiteral("run"), QStringLiteral("H")}, nullptr);
    exporter.ExportReport(wifi);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_FALSE(exporter.Running());
    exporter.ExportReport(wifi);   // ignored after the failure
    EXPECT_EQ(failures.size(), 1u);
    // Finish still reports the failure although the export has already stopped running.
    EXPECT_FALSE(exporter.Finish());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

} // namespace

namespace {

TEST(TraceExportRouting, AFullDiskFailsTheExportWithTheSystemsReasonAndLeavesTheOlderFilesAsTheyWere)
{
    // Two kinds: one BCCH row, then WiFi rows that do not fit. Older exports of both names
    // take two of the four pages of the disk.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ClsFrame wifiFrame;
    wifiFrame.setDataArray(linktest::frame(2, 7, 3, 3, {0, 0, 0, 0, 2, 1, 6, 3, 2, 6, 0, 1, 2, 3, 4, 5, 2, 'a', 'b', 70, 30, 1, 9}));
    cRLWifi wifi;
    wifi.Decode(wifiFrame);
    wifi.setTimeStamp(QStringLiteral("1200"));
    ClsFrame bcchFrame;
    bcchFrame.setDataArray(linktest::frame(2, 5, 2, 3, {0, 0, 0, 0, 0, 0x02, 0x58, 0x80 | 0x15, 0xB0}));
    Cls2G5ScannedBCCH bcch;
    bcch.Decode(bcchFrame);
    bcch.setTimeStamp(QStringLiteral("1300"));

    struct Case {
        const char* name;
        // With 60 bytes a row, 400 rows are about 24000 bytes and 3000 rows about 180000. Both
        // exceed the two free pages, 8192 bytes, but at different moments of the export.
        int wifiRows;   // about 60 bytes each
    };
    const Case cases[] = {
        {"the second file does not fit when the files are closed", 400},
        {"a block does not fit while the export runs", 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The work on the small disk returns its findings as one text, which is compared after the
        // call. No value comes back if such a disk cannot be made.
        const std::optional<std::string> result = testsupport::onSmallDisk(folder, 16 * 1024, [&] {
            const QStringList names = {QStringLiteral("run_SCN_BCCH_DCS.csv"), QStringLiteral("run_RL_WIFI.csv")};
            for (const QString& name : names) {
                // Closed at the end of each turn, so both older files are complete before the
                // exporter starts.
                QFile older(QDir(folder).filePath(name));
                if (!older.open(QIODevice::WriteOnly) || older.write("older " + name.toUtf8() + "\r\n") <= 0)
                    return std::string("cannot write the older files");
            }
            TraceExport exporter;
            std::vector<QString> failures;
            QObject::connect(&exporter, &TraceExport::Failed, [&](const QString& r) { failures.push_back(r); });
            exporter.setTicked({QStringLiteral("SubType52"), QStringLiteral("SubType73")});
            exporter.Begin({folder, QStringLiteral("run"), QStringLiteral("H")}, nullptr);
            // This row comes first and would fit by itself. Its file must be dropped all the same
            // when the WiFi file fails.
            exporter.ExportBCCH(bcch);
            for (int i = 0; i < c.wifiRows; ++i)
                exporter.ExportReport(wifi);
            const bool finished = exporter.Finish();
            // Success flag, number of failures, first reason, then each file with its content,
            // separated by bars.
            std::ostringstream out;
            out << finished << "|" << failures.size() << "|" << (failures.empty() ? "" : failures[0].toStdString()) << "|";
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
                out << name.toStdString() << "=" << contents(QDir(folder).filePath(name)).trimmed().toStdString() << ",";
            return out.str();
        });
        if (!result)
            GTEST_SKIP() << "no mount namespace to make a small file system in";
        const std::string wifiFile = folder.toStdString() + "/run_RL_WIFI.csv";
        // One failure is expected even with 3000 rows: the reports that arrive after it do not
        // raise it again. Both names still hold their older text.
        EXPECT_EQ(*result, "0|1|The export file \"" + wifiFile + "\" cannot be written: No space left on device|"
                           "run_RL_WIFI.csv=older run_RL_WIFI.csv,run_SCN_BCCH_DCS.csv=older run_SCN_BCCH_DCS.csv,");
    }
}

TEST(TraceExportRouting, AnRFResultWritesARowIntoEachBandFileAndABCCHResultIntoItsBandsFile)
{
    QTemporaryDir dir;
    // In the content below, a channel takes two bytes and its level one signed byte: 0x02, 0x58 is
    // 600, 0xC4 is 196 - 256 = -60 and 0xB0 is 176 - 256 = -80.
    ClsFrame rfFrame;
    // Two channels: GSM900 channel 10 at -60 dBm, DCS channel 600 at -80 dBm.
    rfFrame.setDataArray(linktest::frame(2, 5, 1, 3, {0, 0, 0, 0, 3, 0, 2, 0x00, 10, 0xC4, 0x02, 0x58, 0xB0}));
    Cls2G5SCNRFResult rf;
    rf.Decode(rfFrame);
    rf.setTimeStamp(QStringLiteral("1200"));
    ClsFrame bcchFrame;
    bcchFrame.setDataArray(linktest::frame(2, 5, 2, 3, {0, 0, 0, 0, 0, 0x02, 0x58, 0x80 | 0x15, 0xB0}));
    Cls2G5ScannedBCCH bcch;
    bcch.Decode(bcchFrame);
    bcch.setTimeStamp(QStringLiteral("1300"));

    TraceExport exporter;
    exporter.setTicked({QStringLiteral("SubType51"), QStringLiteral("SubType52")});
    exporter.Begin({dir.path(), QStringLiteral("run"), QStringLiteral("H")}, nullptr);
    exporter.ExportRF(rf);
    // The same result again, to show that a second one adds a row to the files already open.
    exporter.ExportRF(rf);
    exporter.ExportBCCH(bcch);
    ASSERT_TRUE(exporter.Finish());
    // The RF result opens six files although its two channels lie in two bands, while the BCCH
    // result opens only the file of its own band.
    const QStringList want = {"run_SCN_BCCH_DCS.csv", "run_SCN_RF_DCS1.csv", "run_SCN_RF_DCS2.csv",
                              "run_SCN_RF_GSM850.csv", "run_SCN_RF_GSM900.csv", "run_SCN_RF_PCS1.csv",
                              "run_SCN_RF_PCS2.csv"};
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), want);
    // The BCCH file sorts first and has other columns, so it is left out here.
    for (const QString& name : want.mid(1)) {
        SCOPED_TRACE(name.toStdString());
        // Four lines, each with its line end, split into five pieces, the last one empty.
        const QList<QByteArray> lines = contents(dir.filePath(name)).split('\n');
        ASSERT_EQ(lines.size(), 5) << "header, columns, two rows and the last line end";
        EXPECT_TRUE(lines[2].startsWith("1200;***;***;"));
        // Equal numbers of separators mean that each value stands under its column, also where a
        // channel was not measured.
        EXPECT_EQ(lines[2].count(';'), lines[1].count(';'));
    }
    const QList<QByteArray> dcs = contents(dir.filePath(QStringLiteral("run_SCN_RF_DCS1.csv"))).split('\n');
    const QList<QByteArray> columns = dcs[1].trimmed().split(';');
    const QList<QByteArray> row = dcs[2].trimmed().split(';');
    // The column titles are channel numbers, so the index of "600" also finds the level in the
    // row.
    const auto at = columns.indexOf("600");
    ASSERT_GE(at, 0);
    EXPECT_FALSE(row[at].isEmpty()) << "the DCS channel's level in its column";
    // The exporter adds nothing of its own to a band's row except the position in place of the
    // words.
    EXPECT_EQ(dcs[2].trimmed(), exporter.UpdateCoordinate(rf.FormatToExport(2)).toUtf8());
    EXPECT_TRUE(contents(dir.filePath(QStringLiteral("run_SCN_BCCH_DCS.csv"))).contains("\r\n1300;***;***;600;"));
}

} // namespace
