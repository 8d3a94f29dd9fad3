// The export of a recorded drive through the real connector into CSV files.
#include "ExportTestSupport.h"

#include "ClsFrame.h"
#include "LocaleGuard.h"
#include "TraceExportAtMax.h"
#include "TraceExportRun.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <gmock/gmock.h>

#include <sys/stat.h>

namespace trace_export_test {

using namespace exporttest;
using ::testing::IsEmpty;

// Runs TraceExportRun on a real connector and compares the CSV files it leaves with rows computed
// from the same trace, or with stored sizes and hashes. A test typically writes a trace, makes a
// folder and calls exportTo, which starts the run and keeps settling until it is idle; the signals
// gather meanwhile in runEvents and progress. The cancel test steps the clock itself, to stop in
// mid-play. The CSV files open with five lines about the trace and then a column header, so
// section index 5 gives the text from that header on and index 6 the rows alone.
const QStringList kAllLeaves = {
    "SubType00", "SubType01", "SubType02", "SubType03", "SubType04", "SubType05", "SubType06", "SubType07",
    "SubType10", "SubType11", "SubType12", "SubType13", "SubType21", "SubType22", "SubType23", "SubType24",
    "SubType25", "SubType26", "SubType27", "SubType28", "SubType29", "SubType70", "SubType71", "SubType72",
    "SubType73", "SubType51", "SubType52", "SubType53"};

// Adds to the export fixture one run on the shared connector and a record of its signals, so that
// the tests can check how an export ended and in which order that was told.
class TraceExportRunTest : public ExportFixture {
protected:
    void SetUp() override
    {
        ExportFixture::SetUp();
        run = std::make_unique<TraceExportRun>(*connector);
        // The three closing signals go into one list as text, which keeps their order: a good
        // export gives Completed, Finished, and a failed one gives Failed with its reason,
        // Finished.
        QObject::connect(run.get(), &TraceExportRun::Completed, &context, [this] { runEvents.push_back("Completed"); });
        QObject::connect(run.get(), &TraceExportRun::Failed, &context,
                         [this](const QString& r) { runEvents.push_back("Failed " + r.toStdString()); });
        QObject::connect(run.get(), &TraceExportRun::Finished, &context, [this] { runEvents.push_back("Finished"); });
        QObject::connect(run.get(), &TraceExportRun::Progress, &context, [this](int p) { progress.push_back(p); });
    }
    // The run refers to the connector, so it goes before the base fixture does.
    void TearDown() override
    {
        run.reset();
        ExportFixture::TearDown();
    }

    // Starts an export and runs until the run is idle again.
    void exportTo(const QString& path, const QString& folder, const QStringList& leaves = kAllLeaves, int timeFormat = 0)
    {
        run->Start(path, folder, timeFormat, QSet<QString>(leaves.begin(), leaves.end()));
        for (int i = 0; i < 1000 && run->Active(); ++i)
            settle();
        ASSERT_FALSE(run->Active());
    }

    std::unique_ptr<TraceExportRun> run;
    // Empties the list by swapping it out, so a test that exports several times sees with each
    // call only the events since the last one. progress is not cleared here.
    std::vector<std::string> takeRunEvents()
    {
        std::vector<std::string> out;
        out.swap(runEvents);
        return out;
    }

    std::vector<int> progress;
    std::vector<std::string> runEvents;
};

TEST_F(TraceExportRunTest, WritesEveryKindOfTheDriveAsTheReportClassesGiveIt)
{
    // The SSID holds the separator, quotes and a line break at once, the characters a CSV field
    // has to be quoted for.
    const QString path = driveTrace({wifiFrame("Cafe;\"Bar\"\r\nGuest")});
    const auto want = expected(path);
    // Without a rich drive the loops below would pass after checking next to nothing.
    ASSERT_GT(want.size(), 10u) << "the drive should hold most report kinds";
    takeEvents();
    MakeFolder(QStringLiteral("out"));
    const QString folder = TempPath(QStringLiteral("out"));
    exportTo(path, folder);
    EXPECT_EQ(takeRunEvents(), (std::vector<std::string>{"Completed", "Finished"}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);

    // The names wanted are sorted to match the listing and compared with all of it, so a missing
    // kind, an extra one or a leftover file each fail.
    QStringList names;
    for (const auto& [suffix, file] : want)
        names << QStringLiteral("drive_") + suffix + QStringLiteral(".csv");
    names.sort();
    EXPECT_EQ(csvFiles(folder), names) << "one file per kind met, and no temporary file left";

    const QString header = QStringLiteral("File name ;") + path
        + QStringLiteral("\r\nSource ID;Halvex 4 trace file\r\nStart date/hour;14/11/2023 22:13:20\r\n"
                         "End date/hour;14/11/2023 22:15:00\r\nIMEI;004401 00 000009-7\r\n");
    for (const auto& [suffix, file] : want) {
        SCOPED_TRACE(suffix.toStdString());
        const QString text = readText(QDir(folder).filePath(QStringLiteral("drive_") + suffix + QStringLiteral(".csv")));
        ASSERT_TRUE(text.startsWith(header));
        // Every row byte for byte as its report class gives it: no field added.
        QStringList lines = {file.header};
        // The text wanted is the column header and the rows, each closed by CR LF, the last one
        // too. Comparing the joined text instead of split lines keeps a row whole even when its
        // SSID holds a line break.
        lines.append(QStringList(file.rows.begin(), file.rows.end()));
        EXPECT_EQ(text.section(QStringLiteral("\r\n"), 5), lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }

    // The SSID comes back whole through a CSV reader.
    const std::vector<Row> wifi = readCsv(
        readText(QDir(folder).filePath(QStringLiteral("drive_RL_WIFI.csv"))).section(QStringLiteral("\r\n"), 5));
    // Index 5 keeps the column header as the first row, hence at least two rows.
    ASSERT_GE(wifi.size(), 2u);
    EXPECT_EQ(wifi.back()[8], QStringLiteral("Cafe;\"Bar\"\r\nGuest"));
}

// Every file of the export of a two-minute drive (long enough for every trace kind, the QoS
// ones included), byte for byte: its size and SHA-256 after the first line (which names the
// trace file's temporary path). The export may be rebuilt for speed; these bytes stay. The
// drive ends with an AMR report without frame descriptors, whose empty text waits as a line
// break and ends its file with an empty line.
TEST_F(TraceExportRunTest, TheDriveExportKeepsEveryByteOfEveryFile)
{
    std::vector<TimedFrame> frames;
    // Raised before each use, so the frames stand at 10, 20, 30 ms and so on.
    std::int32_t ms = 0;
    {
        // The records are needed only while the sample is read; their folder goes at the end of
        // this block, the frames having been moved into memory.
        QTemporaryDir records;
        for (Bytes& f : benchsupport::phoneSample(records.filePath(QStringLiteral("records"))))
            frames.push_back({ms += 10, std::move(f)});
    }
    for (const char* ssid : {"Caf\xC3\xA9;\"Bar\"\r\nGuest", "Plain"})
        frames.push_back({ms += 10, wifiFrame(ssid)});
    frames.push_back({ms += 10, frame(2, 1, 3, 3, {0, 0, 0, 0, 0x00, 0x02})});
    const QString path = writeTrace(QStringLiteral("drive.zf2"), frames);
    MakeFolder(QStringLiteral("out"));
    const QString folder = TempPath(QStringLiteral("out"));
    exportTo(path, folder);
    ASSERT_EQ(takeRunEvents(), (std::vector<std::string>{"Completed", "Finished"}));

    using Digests = std::map<std::string, std::pair<qint64, std::string>>;
    // File name to size and SHA-256; the size tells a changed length apart from other content of
    // the same length. A change to the sample frames moves these values just as a change to the
    // export does.
    const Digests pinned = {
        {"drive_LM.csv", {69519, "73e01737d581b5c0cd4fbcc023625e6856afbbfaeaf3d35785497b735f70bfe6"}},
        {"drive_LM_RLC_Headers.csv", {56924, "8c10379a7ad75da1f1b62eeb563ad5af46cb7b45fb8a62240a4160ee7404b98f"}},
        {"drive_LS_GARC.csv", {6446, "44f0a7cac605e374de9d766460405ce441fbd58498ae46a7512f4e7c1b01a364"}},
        {"drive_LS_GMM.csv", {27830, "6cfa1de76966723c3bd050dca6cf47f359cc4d319cb8594f1d5738fa21799dc5"}},
        {"drive_LS_LLC.csv", {8425, "141cb0c6ac3ce5b02c04bab709520933878f33a78fd64db0fd050aae25be1728"}},
        {"drive_LS_MAC.csv", {69501, "a9eb135b91a236360a76c98b52a4bfe2328cfec0e742938c1375b499af341cdf"}},
        {"drive_LS_MM.csv", {24879, "8f92497d8f21a92eb2b70350ee962fc6d946810972bf9ef5feb14719c132f005"}},
        {"drive_LS_RLC.csv", {28891, "cb350535cebf50f4b204c0907d2524046c04bf731e4e83d22f06d24da05761fd"}},
        {"drive_LS_RR.csv", {23239, "0a2272761b0bb7a6261735e461d58b92fff6a3a3a8246190917728d325be6a74"}},
        {"drive_LS_SM.csv", {8049, "29b2a70865e6c2cdb03cbbe9a68e0094c02c1ca1e2d1c603c60364f3f5e34676"}},
        {"drive_LS_SNDCP.csv", {5423, "4e59d3da6c151f7cfed428f19f74deefb412e323067998d5ff06fecf563efa72"}},
        {"drive_QOS_AMR.csv", {9244, "951db8185fb74f7e50bd7b4283f532ee84f069b4e3180318365433b42da6e44a"}},
        {"drive_QOS_GSM.csv", {13633, "26cb3f3934abac4edf826bad6f2a89a969b002bcbd42d42e8722253042527be3"}},
        {"drive_QOS_LLC.csv", {1460, "063de654b3234e4a5c580eaea9ea423fa7119df7e3c3c79d5b74f9bc77908416"}},
        {"drive_QOS_RLC.csv", {1720, "bb95b450e6fe668b913023c798015813b6ad06c70461e5f1cb958d2b71779ce3"}},
        {"drive_RL_BAList.csv", {8318, "e2db6246354b4269ede468d2e4e937bb3f1589fff2fcf7bb0e3b12e039240766"}},
        {"drive_RL_CoverI.csv", {31252, "bdd5173bd47456d17b37a651db0e0291506492f51e88d6105121b021f1d7a30d"}},
        {"drive_RL_L1report.csv", {98225, "a0d5b61a115dd72e220a4cd864bbe11d765f3eef810b6ef5567625ec6a0c2ab2"}},
        {"drive_RL_WIFI.csv", {15272, "3405ecc03a337f2999a727723980efa59a850efaaa182ab453ca171d3dc6ca05"}},
    };
    Digests written;
    // This line holds the temporary path, which differs from run to run, so it is left out of size
    // and hash.
    const QByteArray firstLine = (QStringLiteral("File name ;") + path + QStringLiteral("\r\n")).toUtf8();
    for (const QString& name : csvFiles(folder)) {
        QFile f(QDir(folder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ASSERT_TRUE(bytes.startsWith(firstLine)) << name.toStdString();
        const QByteArray rest = bytes.sliced(firstLine.size());
        written[name.toStdString()] = {rest.size(), QCryptographicHash::hash(rest, QCryptographicHash::Sha256).toHex().toStdString()};
    }
    EXPECT_EQ(written, pinned);
}

// The export benchmark's trace (its two-minute drive repeated to 1,000,000 frames), exported as
// the benchmark exports it with every kind ticked: every file byte for byte from its column
// header on (the five lines above it name the trace file and its phone), as size and SHA-256.
// Under the sanitizers the export of this trace takes minutes, so the test runs in the
// optimised build alone (a few seconds); the export's other tests run its row writing there.
TEST(BenchmarkTraceExport, KeepsEveryByteOfEveryFile)
{
#if defined(__SANITIZE_ADDRESS__)
    // GCC defines this macro, while Clang answers through __has_feature. That second question is
    // nested because a preprocessor without __has_feature could not parse it in the same
    // condition.
    GTEST_SKIP() << "a million frames take minutes under the sanitizers";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "a million frames take minutes under the sanitizers";
#endif
#endif
    constexpr int kFrames = 1'000'000;
    // This test stands outside the fixture, so it asks for the application object itself.
    ensureGuiApp();
    // The trace, the working records and the export all lie under trace.dir, so this object has to
    // live to the end of the test.
    const benchsupport::SampleTrace trace("storage_windows_tests", kFrames);
    const QString folder = trace.dir.filePath(QStringLiteral("export"));
    ASSERT_TRUE(QDir().mkpath(folder));
    benchsupport::TraceExportAtMax exporter(trace.dir.filePath(QStringLiteral("records")));
    ASSERT_EQ(exporter.exportTo(trace.path, folder, kAllLeaves), "");

    using Digests = std::map<std::string, std::pair<qint64, std::string>>;
    // Sizes and hashes start at the column header here, while those of the drive test also take in
    // four of the five opening lines, so the two tables are not measured alike.
    const Digests pinned = {
        {"bench_LM.csv", {18266541, "2417b74ba943abfb4266aca65dd6b76f032d054261713161ad96cea42ce1faf6"}},
        {"bench_LM_RLC_Headers.csv", {14921508, "0c2960daa074c092200e5f06ebd1217814759ca8ab66dbf866f0791a1a03386b"}},
        {"bench_LS_GARC.csv", {1633675, "6f58b4af886f633002198a477fe5939ae83162b88db8471d0a20d5c145520f89"}},
        {"bench_LS_GMM.csv", {7231672, "ad9e666a378e9d5a308aa427c5d90a99315394cfb33fda73458e9262c33bc61f"}},
        {"bench_LS_LLC.csv", {2173008, "7019f1f940dd04d4052cef9f82f7a02d2f6ec137ca9f25e35bf257caca28cc5b"}},
        {"bench_LS_MAC.csv", {18045417, "1ff6aebe0543e2cd1d02398d36558b148d8a159f154172efb6f81444116fdcff"}},
        {"bench_LS_MM.csv", {6462809, "235e7f1dc3d473325f29cc5d376bfd0bc7f1f7f7ea12c02e2e94ab3d5e244055"}},
        {"bench_LS_RLC.csv", {7521826, "6d3f29b08a6c159377e94c845c745f1bd3f29e6de86c32083189f51e2b86969f"}},
        {"bench_LS_RR.csv", {6017182, "368402ba92e8ce887c1f9da1aa05068465329cf71529a4d0d62c75c99f6b8689"}},
        {"bench_LS_SM.csv", {2080798, "f9d3b02da1cf3e71385e657fdce919b3f08e7f73e90a290fe2985c53616d94ef"}},
        {"bench_LS_SNDCP.csv", {1381024, "30781fd7becdd03be6d5e950ce37c6429c3e34711412cc518fbf5499919f7fdd"}},
        {"bench_QOS_AMR.csv", {2357132, "cccb36d9ecb400ba5e672e99b268928de338ab789565eea71d79cd5cd9c6b16c"}},
        {"bench_QOS_GSM.csv", {3527734, "64229c091d6ec1468f188bc222342cdff4aa85d72d39d57dbd09127807db4eef"}},
        {"bench_QOS_LLC.csv", {309968, "04c1957c2dc0164d4fca4607a56803ed7a24a2bb5eeeb960a9302acfea782828"}},
        {"bench_QOS_RLC.csv", {353458, "c0871bb728aa4cfe01b209b57bc618c2bdee84b0a33e727ea5f672a7c5fd96ed"}},
        {"bench_RL_BAList.csv", {1985453, "3a3ab350b7635194b7a08799531fd891807ad0629c5cf732f1cbc419eda044e3"}},
        {"bench_RL_CoverI.csv", {7789410, "1e4b73e852582d490d2c4a5896a536d64e64ef466a6b42673ff27f2ec5d60a8c"}},
        {"bench_RL_L1report.csv", {25346887, "eee2ffb47d317a5fb1bb14f85be3188c177f58076237c42fc8325a112beac2da"}},
        {"bench_RL_WIFI.csv", {3904014, "59e262bc852bea45ae8e3f66ef155c0221979ff21843c04ea71214fa3719cdd1"}},
    };
    Digests written;
    // Lists every file and not just the CSV files, so a leftover of the export would turn up as an
    // entry too many.
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        QFile f(QDir(folder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Steps over five line ends. In a text of "ab", CR LF, "cd" the first is found at 2 and
        // start moves to 4, the c; after the fifth, start is at the column header. A file with
        // fewer line ends gives -1 and fails the assertion.
        qsizetype start = 0;
        for (int line = 0; line < 5; ++line) {
            const qsizetype end = bytes.indexOf("\r\n", start);
            ASSERT_GE(end, 0) << name.toStdString();
            start = end + 2;
        }
        const QByteArray rest = bytes.sliced(start);
        written[name.toStdString()] = {rest.size(), QCryptographicHash::hash(rest, QCryptographicHash::Sha256).toHex().toStdString()};
    }
    EXPECT_EQ(written, pinned);
}

TEST_F(TraceExportRunTest, OnlyTickedLayerMessageKindsGoIntoTheOneLayerMessageFile)
{
    const QString path = driveTrace();
    const auto want = expected(path);
    ASSERT_TRUE(want.count(QStringLiteral("LM")));
    MakeFolder(QStringLiteral("out"));
    const QString folder = TempPath(QStringLiteral("out"));
    exportTo(path, folder, {QStringLiteral("SubType00"), QStringLiteral("SubType02")});
    EXPECT_EQ(csvFiles(folder), QStringList{QStringLiteral("drive_LM.csv")});
    const std::vector<Row> rows = readCsv(readText(QDir(folder).filePath(QStringLiteral("drive_LM.csv"))).section(QStringLiteral("\r\n"), 6));
    ASSERT_FALSE(rows.empty());
    std::size_t fromWanted = 0;
    for (const QString& row : want.at(QStringLiteral("LM")).rows) {
        // Field 3, the fourth, ends with the name of the layer; counting over all rows expected
        // gives the number that the two ticked leaves should leave.
        const QString subtype = row.section(QLatin1Char(';'), 3, 3);
        fromWanted += subtype.endsWith(QStringLiteral(" - RadioRessource")) || subtype.endsWith(QStringLiteral(" - NAS")) ? 1 : 0;
    }
    // Equal numbers show that no wanted row is lost, the loop after it that no other kind slipped
    // in; neither check is enough alone.
    EXPECT_EQ(rows.size(), fromWanted);
    for (const Row& row : rows)
        EXPECT_TRUE(row[3].endsWith(QStringLiteral(" - RadioRessource")) || row[3].endsWith(QStringLiteral(" - NAS")))
            << row[3].toStdString();
}

// Ticks two kinds and cancels while only one of them has been met. The file of the first keeps the
// rows written so far and then the cancel line; the file of the second is not touched.
TEST_F(TraceExportRunTest, ACancelKeepsTheRowsWrittenEndsEachOpenFileWithTheCancelLineAndMakesNoOtherFile)
{
    // Layer-1 reports, and only at the end one WiFi report: a cancel before it meets no WiFi.
    std::vector<Bytes> layer1;
    for (const Bytes& f : driveFrames()) {
        ClsFrame frame;
        frame.setDataArray(f);
        // The type and subtype behind the leaf SubType70, each such frame giving one row.
        if (frame.lType() == 7 && frame.SubType() == 0)
            layer1.push_back(f);
    }
    // Needed by the modulo below, which would divide by zero on an empty list.
    ASSERT_FALSE(layer1.empty());
    std::vector<TimedFrame> frames;
    std::int32_t ms = 0;
    // Goes round the frames found until there are 400: with 3 of them, i = 4 takes number 4 % 3 =
    // 1. That many leave room to stop in the middle.
    for (std::size_t i = 0; i < 400; ++i)
        frames.push_back({ms += 10, layer1[i % layer1.size()]});
    frames.push_back({ms += 10, wifiFrame("Late")});
    const QString path = writeTrace(QStringLiteral("cancel.zf2"), frames);
    const std::vector<QString> rows = expected(path).at(QStringLiteral("RL_L1report")).rows;
    ASSERT_EQ(rows.size(), 400u);

    MakeFolder(QStringLiteral("out"));
    const QString folder = TempPath(QStringLiteral("out"));
    const QString layer1File = QDir(folder).filePath(QStringLiteral("cancel_RL_L1report.csv"));
    const QString wifiFile = QDir(folder).filePath(QStringLiteral("cancel_RL_WIFI.csv"));
    // Files of an earlier export under both names: the first has to be replaced, the second has to
    // survive, as its kind is not reached.
    for (const QString& older : {layer1File, wifiFile}) {
        QFile f(older);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("older export\r\n");
    }
    run->Start(path, folder, 0, {QStringLiteral("SubType70"), QStringLiteral("SubType73")});
    // Small steps of the clock, looking after each whether 200 of the 401 frames have gone by;
    // larger ones could run past the end before the cancel.
    for (int i = 0; i < 1000 && (run->State() != TraceExportRun::Playing || connector->NbFrame() < 200); ++i) {
        clock.advance(1);
        clock.runDue();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    ASSERT_EQ(run->State(), TraceExportRun::Playing);
    // Fewer than 400 frames, so the WiFi frame, number 401, still lies ahead.
    ASSERT_LT(connector->NbFrame(), 400);
    run->Cancel();
    for (int i = 0; i < 1000 && run->Active(); ++i)
        settle();
    ASSERT_FALSE(run->Active());
    EXPECT_EQ(takeRunEvents(), std::vector<std::string>{"Finished"});

    EXPECT_EQ(csvFiles(folder), (QStringList{QStringLiteral("cancel_RL_L1report.csv"), QStringLiteral("cancel_RL_WIFI.csv")}));
    EXPECT_EQ(readText(wifiFile), QStringLiteral("older export\r\n")) << "a kind not met yet gets no file";
    // A file of two rows would split into row, row, cancel line and an empty piece after the last
    // line end. The two takeLast calls remove the end pieces and leave the rows; three pieces are
    // the least that hold one row.
    QStringList lines = readText(layer1File).section(QStringLiteral("\r\n"), 6).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.takeLast(), QString());
    EXPECT_EQ(lines.takeLast(), QStringLiteral("Export canceled by user!"));
    ASSERT_FALSE(lines.isEmpty());
    ASSERT_LT(lines.size(), 400);
    // The rows kept are the first ones of the full export, without gap or change. ASSERT stops at
    // the first difference instead of reporting each row after it.
    for (qsizetype i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], rows[static_cast<std::size_t>(i)]) << "row " << i + 1;
}

TEST_F(TraceExportRunTest, AFolderThatCannotBeWrittenFailsTheExportAndLeavesNothing)
{
    const QString path = driveTrace();
    struct Case {
        const char* name;
        bool readOnly;     // a folder without write access (the superuser writes anyway)
        bool plainFile;    // a file where the folder should be
    };
    for (const Case& k : {Case{"readonly", true, false}, Case{"notafolder", false, true}}) {
        SCOPED_TRACE(k.name);
        if (k.readOnly && ::geteuid() == 0)
            continue;
        const QString folder = TempPath(QString::fromLatin1(k.name));
        if (k.plainFile) {
            QFile f(folder);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        } else {
            MakeFolder(QString::fromLatin1(k.name));
            // 0500 lets the owner list and enter the folder but create nothing in it.
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
        }
        exportTo(path, folder);
        if (k.readOnly) {
            ::chmod(QFile::encodeName(folder).constData(), 0700);
            EXPECT_THAT(csvFiles(folder), IsEmpty());
        }
        const std::vector<std::string> seen = takeRunEvents();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_THAT(seen[0], ::testing::StartsWith("Failed The export file \""));
        EXPECT_EQ(seen[1], "Finished");
        EXPECT_EQ(connector->State(), 0);
        // Looks in the folder above too, where the trace lies; the filter leaves the trace itself
        // out.
        EXPECT_THAT(csvFiles(TempPath(QString())).filter(QStringLiteral(".csv")), IsEmpty());
    }
}

TEST_F(TraceExportRunTest, AFileThatDoesNotOpenEndsTheRunWithItsReason)
{
    MakeFolder(QStringLiteral("out"));
    const QString garbage = MakeFile(QStringLiteral("garbage.zf2"), "not a trace file");
    // A file with the wrong content and one that does not exist give the same message. Both go
    // through the same run, so a failed start must leave it ready for the next.
    for (const QString& path : {garbage, TempPath(QStringLiteral("missing.zf2"))}) {
        SCOPED_TRACE(path.toStdString());
        exportTo(path, TempPath(QStringLiteral("out")));
        EXPECT_EQ(takeRunEvents(), (std::vector<std::string>{
                                       ("Failed The trace file \"" + path + "\" cannot be opened.").toStdString(), "Finished"}));
        EXPECT_EQ(connector->State(), 0);
    }
}

TEST_F(TraceExportRunTest, AConnectionItDidNotOpenStartsNothing)
{
    const QString path = driveTrace();
    // Opened on the connector directly, past the run, which shares that connector and must not
    // take the connection for its own.
    openTrace(path);
    EXPECT_EQ(run->State(), TraceExportRun::Idle);
    EXPECT_FALSE(run->Active());
    EXPECT_EQ(connector->Replay().State(), ClsReplay::Stopped);
    // The end of that connection must not reach the run either; settle() gives a late signal the
    // chance to show up.
    connector->Disconnect(infos().rawIMEI(), 2);
    settle();
    EXPECT_EQ(takeRunEvents(), std::vector<std::string>{});
}

TEST_F(TraceExportRunTest, TimeFormatChoosesTheRowsTimeStamps)
{
    const QString path = driveTrace();
    for (int format : {0, 1}) {
        SCOPED_TRACE(format);
        const QString folder = TempPath(QStringLiteral("out%1").arg(format));
        MakeFolder(QStringLiteral("out%1").arg(format));
        exportTo(path, folder, {QStringLiteral("SubType70")}, format);
        const std::vector<Row> rows = readCsv(readText(QDir(folder).filePath(QStringLiteral("drive_RL_L1report.csv"))).section(QStringLiteral("\r\n"), 6));
        ASSERT_FALSE(rows.empty());
        // Format 1 writes the time with colons, format 0 without.
        EXPECT_EQ(rows[0][0].contains(QLatin1Char(':')), format == 1) << rows[0][0].toStdString();
    }
}

// A QoS throughput of 2049 kbit/s (262,272 bytes per second) in both directions, exported
// under locales that group digits: each throughput field of the LLC and RLC files has the
// locale's decimal mark and no grouping mark, and the rows keep their fields.
TEST_F(TraceExportRunTest, QosThroughputsAreWrittenWithoutDigitGrouping)
{
    // A record or block of `size` bytes: validity (the throughput alone), rate byte, 262,272
    // (0x00040080) bytes per second, counters of 0. The RLC blocks are as long as a later
    // phone's.
    const auto block = [](std::size_t size) {
        // The rate stands most significant byte first: 00 04 00 80 is 262,272, and 262,272 * 8 /
        // 1024 = 2049.0 exactly, so a kbit counts 1024 bits here.
        Bytes b{0x02, 0, 0x00, 0x04, 0x00, 0x80};
        b.resize(size, 0);
        return b;
    };
    const auto content = [](std::initializer_list<Bytes> parts) {
        Bytes c(4, 0);   // the time stamp
        for (const Bytes& part : parts)
            c.insert(c.end(), part.begin(), part.end());
        return c;
    };
    // {10} is a part of one byte, the length of the block after it; the whole comes to 4 + 11 + 11
    // = 26 bytes.
    const Bytes llc = content({{10}, block(10), {10}, block(10)});
    // The two blocks differ in length, 18 and 22 bytes, and a closing zero byte follows: 4 + 19 +
    // 23 + 1 = 47 bytes.
    const Bytes rlc = content({{18}, block(18), {22}, block(22), {0}});
    const QString path = writeTrace(QStringLiteral("qos.zf2"), {{10, frame(2, 1, 1, 3, llc)}, {20, frame(2, 1, 0, 3, rlc)}});

    for (const auto& [locale, mark] : testsupport::groupingLocales()) {
        SCOPED_TRACE(locale.name().toStdString());
        // Lives for one pass of the loop, so the export and the reading of its files both happen
        // under this locale.
        const testsupport::LocaleGuard guard(locale);
        const QString name = QStringLiteral("out_") + locale.name();
        MakeFolder(name);
        const QString folder = TempPath(name);
        exportTo(path, folder, {QStringLiteral("SubType10"), QStringLiteral("SubType11")});
        ASSERT_EQ(takeRunEvents(), (std::vector<std::string>{"Completed", "Finished"}));
        // With a comma as mark this is 2049,0; a grouped number would come out as 2.049,0 or the
        // like.
        const std::string kbits = std::string("2049") + mark + "0";
        // The fields after the time stamp and the position of the file's one row.
        const auto valuesOf = [&](const char* file) {
            const std::vector<Row> rows = readCsv(readText(QDir(folder).filePath(QString::fromLatin1(file))).section(QStringLiteral("\r\n"), 6));
            std::vector<std::string> values;
            // Any number of rows but one leaves the list empty, and the comparison below then
            // fails.
            for (std::size_t i = 3; rows.size() == 1 && i < rows[0].size(); ++i)
                values.push_back(rows[0][i].toStdString());
            return values;
        };
        // Each direction gives its throughput and then the fields that the validity byte does not
        // declare, shown as ***.
        EXPECT_EQ(valuesOf("qos_QOS_LLC.csv"), (std::vector<std::string>{kbits, "***", "***", kbits, "***", "***"}));
        EXPECT_EQ(valuesOf("qos_QOS_RLC.csv"),
                  (std::vector<std::string>{kbits, "***", "***", "***", kbits, "***", "***", "***", "***"}));
    }
}

} // namespace trace_export_test
