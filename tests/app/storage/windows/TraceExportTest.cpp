// The export of a recorded drive through the real connector into CSV files.
#include "ExportTestSupport.h"

#include "ClsFrame.h"
#include "TraceExportRun.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <gmock/gmock.h>

#include <sys/stat.h>

namespace trace_export_test {

using namespace exporttest;
using ::testing::IsEmpty;

const QStringList kAllLeaves = {
    "SubType00", "SubType01", "SubType02", "SubType03", "SubType04", "SubType05", "SubType06", "SubType07",
    "SubType10", "SubType11", "SubType12", "SubType13", "SubType21", "SubType22", "SubType23", "SubType24",
    "SubType25", "SubType26", "SubType27", "SubType28", "SubType29", "SubType70", "SubType71", "SubType72",
    "SubType73", "SubType51", "SubType52", "SubType53"};

class TraceExportRunTest : public ExportFixture {
protected:
    void SetUp() override
    {
        ExportFixture::SetUp();
        run = std::make_unique<TraceExportRun>(*connector);
        QObject::connect(run.get(), &TraceExportRun::Completed, &context, [this] { runEvents.push_back("Completed"); });
        QObject::connect(run.get(), &TraceExportRun::Failed, &context,
                         [this](const QString& r) { runEvents.push_back("Failed " + r.toStdString()); });
        QObject::connect(run.get(), &TraceExportRun::Finished, &context, [this] { runEvents.push_back("Finished"); });
        QObject::connect(run.get(), &TraceExportRun::Progress, &context, [this](int p) { progress.push_back(p); });
    }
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
    const QString path = driveTrace({wifiFrame("Cafe;\"Bar\"\r\nGuest")});
    const auto want = expected(path);
    ASSERT_GT(want.size(), 10u) << "the drive should hold most report kinds";
    takeEvents();
    MakeFolder(QStringLiteral("out"));
    const QString folder = TempPath(QStringLiteral("out"));
    exportTo(path, folder);
    EXPECT_EQ(takeRunEvents(), (std::vector<std::string>{"Completed", "Finished"}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);

    QStringList names;
    for (const auto& [suffix, file] : want)
        names << QStringLiteral("drive_") + suffix + QStringLiteral(".csv");
    names.sort();
    EXPECT_EQ(csvFiles(folder), names) << "one file per kind met, and no temporary file left";

    const QString header = QStringLiteral("File name ;") + path
        + QStringLiteral("\r\nSource ID;Halvex 4 trace file\r\nStart date/hour;14/11/2023 22:13:20\r\n"
                         "End date/hour;14/11/2023 22:15:00\r\nIMEI;");
    for (const auto& [suffix, file] : want) {
        SCOPED_TRACE(suffix.toStdString());
        const QString text = readText(QDir(folder).filePath(QStringLiteral("drive_") + suffix + QStringLiteral(".csv")));
        ASSERT_TRUE(text.startsWith(header));
        // Every row byte for byte as its report class gives it: no field added.
        QStringList lines = {file.header};
        lines.append(QStringList(file.rows.begin(), file.rows.end()));
        EXPECT_EQ(text.section(QStringLiteral("\r\n"), 5), lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }

    // The SSID comes back whole through a CSV reader.
    const std::vector<Row> wifi = readCsv(
        readText(QDir(folder).filePath(QStringLiteral("drive_RL_WIFI.csv"))).section(QStringLiteral("\r\n"), 5));
    ASSERT_GE(wifi.size(), 2u);
    EXPECT_EQ(wifi.back()[8], QStringLiteral("Cafe;\"Bar\"\r\nGuest"));
}

// Every file of the export of a two-minute drive (long enough for every trace kind, the QoS
// ones included), byte for byte: its size and SHA-256 after the first line (which names the
// trace file's temporary path). The export may be rebuilt for speed; these bytes stay.
TEST_F(TraceExportRunTest, TheDriveExportKeepsEveryByteOfEveryFile)
{
    std::vector<TimedFrame> frames;
    std::int32_t ms = 0;
    {
        QTemporaryDir records;
        for (Bytes& f : benchsupport::phoneSample(records.filePath(QStringLiteral("records"))))
            frames.push_back({ms += 10, std::move(f)});
    }
    for (const char* ssid : {"Caf\xC3\xA9;\"Bar\"\r\nGuest", "Plain"})
        frames.push_back({ms += 10, wifiFrame(ssid)});
    const QString path = writeTrace(QStringLiteral("drive.zf2"), frames);
    MakeFolder(QStringLiteral("out"));
    const QString folder = TempPath(QStringLiteral("out"));
    exportTo(path, folder);
    ASSERT_EQ(takeRunEvents(), (std::vector<std::string>{"Completed", "Finished"}));

    using Digests = std::map<std::string, std::pair<qint64, std::string>>;
    const Digests pinned = {
        {"drive_LM.csv", {69460, "942f8801d30da666bbdb3da2af0f74a97010eeb1ebc932ac1fe90bea7516eab9"}},
        {"drive_LM_RLC_Headers.csv", {57042, "7f1a2cae1f124ed18965008b7c0de2968f5d2074084adacd5278c5d309b361ec"}},
        {"drive_LS_GARC.csv", {6407, "81e80c47404159115ce18caa39fb6df3bf49684693f02ef61246d13dc75fe137"}},
        {"drive_LS_GMM.csv", {27788, "ebe1d5c9e0f5512713fdd3c69af1e730577c420b5e77dca2b31ddaaecdd98d96"}},
        {"drive_LS_LLC.csv", {8383, "b5e191314981dd81cb9363485b7d7e356488e6988de764c4aac7ce12c2928f81"}},
        {"drive_LS_MAC.csv", {69463, "2d0a45538d90c48013cd197b3ec7290063af8130efe3dcc85330548fa466c247"}},
        {"drive_LS_MM.csv", {24837, "5c397eede4d4a5097b1f356e66db224a1d54674cb61c69ae6fecb3af67dd10c9"}},
        {"drive_LS_RLC.csv", {28853, "bcb13b3441e2e741fd4d1e69aa94c792699c1c2e77d3116c700eef27fb80a5ef"}},
        {"drive_LS_RR.csv", {23201, "4d4b030ef453322ebf746123c26d97e800d66046abf82b67f446dc970466eaf6"}},
        {"drive_LS_SM.csv", {8007, "8999861e8a4b13203e9fdfa043e947fc13f69948d679f189cf014561d40cd08a"}},
        {"drive_LS_SNDCP.csv", {5381, "21c36108ffdfaa80d41c72c048050272916a0dc08880e997ae5f5413ab11f4a1"}},
        {"drive_QOS_AMR.csv", {7853, "473eede640a1206852974a7c6c6df6df35ca462500e8122f6a39dd93239e3f47"}},
        {"drive_QOS_GSM.csv", {13595, "6a074c44157d7f635f8fe232988d5bed3899723c7991c64e14c706cbf4aec553"}},
        {"drive_QOS_LLC.csv", {1452, "2e1274e0c7daa73240b2bf7add79e6831b81bdf1e9bbb536dad428156af24c5c"}},
        {"drive_QOS_RLC.csv", {1712, "4571262c4238b979304a3f11fc05aaf3be0a1ec3450bc9c64d3b580cd35166b2"}},
        {"drive_RL_BAList.csv", {8279, "933547221b02637a5df98ebaced985fddf5b7bd68ae375c8b5c8afb8028ba5e1"}},
        {"drive_RL_CoverI.csv", {31214, "ed55ae5b195df6c698f18398343da37c7216f11d2b966ed842ddbd2e752a5f92"}},
        {"drive_RL_L1report.csv", {98187, "f5ef0fdcd52dc529d4570cf266cd738c8da5d81b51aac533d09cc7de7b209aaa"}},
        {"drive_RL_WIFI.csv", {15220, "eaf71799216255333f7c0653b79456d3bd2523c6e9be84abca9fcd20b3c1265c"}},
    };
    Digests written;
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
        const QString subtype = row.section(QLatin1Char(';'), 3, 3);
        fromWanted += subtype.endsWith(QStringLiteral(" - RadioRessource")) || subtype.endsWith(QStringLiteral(" - NAS")) ? 1 : 0;
    }
    EXPECT_EQ(rows.size(), fromWanted);
    for (const Row& row : rows)
        EXPECT_TRUE(row[3].endsWith(QStringLiteral(" - RadioRessource")) || row[3].endsWith(QStringLiteral(" - NAS")))
            << row[3].toStdString();
}

TEST_F(TraceExportRunTest, ACancelKeepsTheRowsWrittenEndsEachOpenFileWithTheCancelLineAndMakesNoOtherFile)
{
    // Layer-1 reports, and only at the end one WiFi report: a cancel before it meets no WiFi.
    std::vector<Bytes> layer1;
    for (const Bytes& f : driveFrames()) {
        ClsFrame frame;
        frame.setDataArray(f);
        if (frame.lType() == 7 && frame.SubType() == 0)
            layer1.push_back(f);
    }
    ASSERT_FALSE(layer1.empty());
    std::vector<TimedFrame> frames;
    std::int32_t ms = 0;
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
    for (const QString& older : {layer1File, wifiFile}) {
        QFile f(older);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("older export\r\n");
    }
    run->Start(path, folder, 0, {QStringLiteral("SubType70"), QStringLiteral("SubType73")});
    for (int i = 0; i < 1000 && (run->State() != TraceExportRun::Playing || connector->NbFrame() < 200); ++i) {
        clock.advance(1);
        clock.runDue();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    ASSERT_EQ(run->State(), TraceExportRun::Playing);
    ASSERT_LT(connector->NbFrame(), 400);
    run->Cancel();
    for (int i = 0; i < 1000 && run->Active(); ++i)
        settle();
    ASSERT_FALSE(run->Active());
    EXPECT_EQ(takeRunEvents(), std::vector<std::string>{"Finished"});

    EXPECT_EQ(csvFiles(folder), (QStringList{QStringLiteral("cancel_RL_L1report.csv"), QStringLiteral("cancel_RL_WIFI.csv")}));
    EXPECT_EQ(readText(wifiFile), QStringLiteral("older export\r\n")) << "a kind not met yet gets no file";
    QStringList lines = readText(layer1File).section(QStringLiteral("\r\n"), 6).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.takeLast(), QString());
    EXPECT_EQ(lines.takeLast(), QStringLiteral("Export canceled by user!"));
    ASSERT_FALSE(lines.isEmpty());
    ASSERT_LT(lines.size(), 400);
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
        EXPECT_THAT(csvFiles(TempPath(QString())).filter(QStringLiteral(".csv")), IsEmpty());
    }
}

TEST_F(TraceExportRunTest, AFileThatDoesNotOpenEndsTheRunWithItsReason)
{
    MakeFolder(QStringLiteral("out"));
    const QString garbage = MakeFile(QStringLiteral("garbage.zf2"), "not a trace file");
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
    openTrace(path);
    EXPECT_EQ(run->State(), TraceExportRun::Idle);
    EXPECT_FALSE(run->Active());
    EXPECT_EQ(connector->Replay().State(), ClsReplay::Stopped);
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
        EXPECT_EQ(rows[0][0].contains(QLatin1Char(':')), format == 1) << rows[0][0].toStdString();
    }
}

} // namespace trace_export_test
