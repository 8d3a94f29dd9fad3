// The export window driven offscreen through its controls, on the real connector.
#include "ExportTestSupport.h"

#include "FctStd.h"
#include "FrmExport.h"
#include "TraceExportRun.h"
#include "RegisterStorageWindows.h"
#include "WindowFactories.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gmock/gmock.h>

#include <functional>

namespace frmexporttest {

using namespace exporttest;

namespace {

// Drives a real FrmExport through its named controls, with the file, folder and message dialogs
// answered by a script. A test queues an answer, works the control that asks for it, then runs the
// export in bounded loops and reads labels, tree marks, recorded dialogs and CSV files. Window and
// connector are shared by the helpers and last for one test. The last test leaves that window
// alone: it takes one from the registered factory and watches through RecordingHost what reaches
// the main window.
class FrmExportTest : public ExportFixture {
protected:
    // The base fixture comes first, since the window is built on its connector. Modality is taken
    // off before any file is opened, as the tests go on working the window while it shows.
    void SetUp() override
    {
        ExportFixture::SetUp();
        window = std::make_unique<FrmExport>(*connector);
        window->setShowModal(false);
    }
    // The reverse of SetUp: the window refers to the connector and has to be gone before the base
    // fixture takes its own things down.
    void TearDown() override
    {
        window.reset();
        ExportFixture::TearDown();
    }

    // Searches by Qt object name and type and gives null when nothing fits, so the names in the
    // window and in these tests have to change together.
    template <class T> T* control(const char* name) { return window->findChild<T*>(QString::fromLatin1(name)); }

    // Walks the tree depth first and returns the first item holding the key under Qt::UserRole in
    // column 0; the visible texts play no part.
    QTreeWidgetItem* node(const QString& key)
    {
        for (QTreeWidgetItemIterator it(control<QTreeWidget>("TvwTraceConfig")); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toString() == key)
                return *it;
        return nullptr;
    }
    // Calls the window's click handler itself, with no mouse event, so it works on a hidden window
    // too.
    void click(const char* key) { window->TvwTraceConfig_NodeClick(node(QString::fromLatin1(key))); }
    // "" unticked and empty, "x" ticked, "~" grey tick.
    std::string mark(const char* key)
    {
        QTreeWidgetItem* n = node(QString::fromLatin1(key));
        // NodeMark tells three states apart while NodeChecked is true for the full tick alone, so
        // each reading also checks that a grey node does not count as ticked.
        const int m = FrmExport::NodeMark(n);
        EXPECT_EQ(FrmExport::NodeChecked(n), m == 1) << key;
        return m == 1 ? "x" : m == 2 ? "~" : "";
    }

    std::unique_ptr<FrmExport> window;
};

TEST_F(FrmExportTest, TheTreeHoldsTwoRootsFourTypesAndTheirLeavesUnticked)
{
    QTreeWidget* tree = control<QTreeWidget>("TvwTraceConfig");
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Traces"));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("Scanning"));
    int leaves = 0, all = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++all) {
        leaves += (*it)->childCount() == 0 ? 1 : 0;
        EXPECT_FALSE(FrmExport::NodeChecked(*it));
    }
    EXPECT_EQ(leaves, 28);
    // 28 leaves, the four types and the two roots: 28 + 4 + 2 = 34.
    EXPECT_EQ(all, 34);
    EXPECT_EQ(node(QStringLiteral("SubType04"))->text(0), QStringLiteral("RLC block headers"));
    EXPECT_EQ(node(QStringLiteral("SubType29"))->text(0), QStringLiteral("GA-RC"));
    EXPECT_FALSE(control<QPushButton>("CmdOK")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("CmdCancel")->isEnabled());
    EXPECT_TRUE(control<QRadioButton>("OptTSFormatTDMA")->isChecked());
}

TEST_F(FrmExportTest, TicksFollowTheSubtreeAndGreyTheParents)
{
    // One click, the marks to find after it (other nodes are not compared) and whether CmdOK is
    // then enabled.
    struct Step {
        const char* click;
        std::vector<std::pair<const char*, std::string>> marks;
        bool ok;
    };
    // The steps build on one another, so their order counts. Type0 ticks all below it and leaves
    // Traces grey, since other types are still empty; taking SubType03 out turns Type0 grey,
    // putting it back makes it full. Traces gets its full tick only when Type7 joins types 0, 1
    // and 2, and without Type5, which stands outside it. A click on the full Traces empties the
    // subtree and disables CmdOK; the single leaf SubType52 is enough to enable it again.
    const std::vector<Step> steps = {
        {"Type0", {{"Type0", "x"}, {"SubType00", "x"}, {"SubType07", "x"}, {"Traces", "~"}}, true},
        {"SubType03", {{"SubType03", ""}, {"Type0", "~"}, {"Traces", "~"}}, true},
        {"SubType03", {{"Type0", "x"}, {"Traces", "~"}}, true},
        {"Type1", {{"Traces", "~"}}, true},
        {"Type2", {{"Traces", "~"}}, true},
        {"Type7", {{"Traces", "x"}, {"SubType73", "x"}}, true},
        {"Traces", {{"Traces", ""}, {"Type0", ""}, {"SubType25", ""}}, false},
        {"SubType52", {{"Type5", "~"}, {"SubType52", "x"}}, true},
        {"SubType52", {{"Type5", ""}}, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.click);
        click(s.click);
        for (const auto& [key, want] : s.marks)
            EXPECT_EQ(mark(key), want) << key;
        EXPECT_EQ(control<QPushButton>("CmdOK")->isEnabled(), s.ok);
    }
}

// The file dialog starts in the default trace folder of the settings, then in the folder of
// the file or the destination chosen last, and in the settings' folder again once they change.
TEST_F(FrmExportTest, TheFileDialogStartsInTheDefaultTraceFolderThenWhereTheUserWent)
{
    const QString defaultFolder = options->DefaultTraceFilePath();
    ASSERT_FALSE(defaultFolder.isEmpty());
    const QString path = driveTrace();
    MakeFolder(QStringLiteral("out"));
    const QString out = TempPath(QStringLiteral("out"));
    MakeFolder(QStringLiteral("traces"));
    const QString traces = TempPath(QStringLiteral("traces"));
    // Each entry does something that should move the start folder and names the folder expected
    // from then on, so the order counts.
    const struct {
        const char* step;
        std::function<void()> act;
        QString startsIn;
    } steps[] = {
        {"at its load", [] {}, defaultFolder},
        {"after a file was chosen", [&] { dialogs.answerFileDialog(path); window->OpenQzfFile(); }, FctStd::FolderOfPath(path)},
        {"after a destination was chosen",
         [&] {
             dialogs.answerFolderDialog(out);
             control<QToolButton>("SNBchangeDestinationDir")->click();
         },
         out},
        {"after the settings changed",
         [&] {
             // The new folder is stored before Updated is sent, so whoever reads the settings on
             // the signal finds it there.
             options->setDefaultTraceFilePath(traces);
             emit options->Updated();
         },
         traces},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        // The count taken before the call shows that the dialog read below is the one this call
        // opened, not the one of the step itself.
        const std::size_t shown = dialogs.fileDialogs().size();
        window->OpenQzfFile();   // cancelled
        ASSERT_EQ(dialogs.fileDialogs().size(), shown + 1);
        EXPECT_EQ(dialogs.fileDialogs().back().initDir.toStdString(), s.startsIn.toStdString());
    }
}

TEST_F(FrmExportTest, ExportsTheChosenFileThroughItsControls)
{
    const QString path = driveTrace();
    dialogs.answerFileDialog(path);
    window->OpenQzfFile();
    ASSERT_EQ(dialogs.fileDialogs().size(), 1u);
    EXPECT_EQ(dialogs.fileDialogs()[0].title, QStringLiteral("Open QUELM Zelo file"));
    EXPECT_EQ(control<QLineEdit>("TxtSourceFile")->text(), path);
    MakeFolder(QStringLiteral("out"));
    const QString folder = TempPath(QStringLiteral("out"));
    dialogs.answerFolderDialog(folder);
    control<QToolButton>("SNBchangeDestinationDir")->click();
    EXPECT_EQ(control<QLineEdit>("TxtDestinationDir")->text(), folder);

    // The status bar under the completion message: the export is no longer in progress; it
    // stands at 100 %. Both panels are empty once the file is closed.
    std::string stateAtEnd, progressAtEnd;
    // Read within the signal, because both labels are empty again by the time the loop below has
    // ended.
    QObject::connect(&window->Run(), &TraceExportRun::Completed, &context, [&] {
        stateAtEnd = control<QLabel>("SbrExport_1")->text().toStdString();
        progressAtEnd = control<QLabel>("SbrExport_Progress")->text().toStdString();
    });
    click("SubType70");
    control<QPushButton>("CmdOK")->click();
    EXPECT_EQ(control<QLabel>("SbrExport_1")->text().toStdString(), "Loading data...");
    EXPECT_FALSE(control<QPushButton>("CmdOK")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("CmdCancel")->isEnabled());
    // The bound turns a run that never ends into a failed assertion after the loop instead of a
    // test that hangs.
    for (int i = 0; i < 1000 && window->Run().Active(); ++i) {
        if (window->Run().State() == TraceExportRun::Playing) {
            // Clicks on the tree during play change nothing.
            click("SubType71");
            EXPECT_EQ(mark("SubType71"), "");
        }
        settle();
    }
    ASSERT_FALSE(window->Run().Active());
    ASSERT_FALSE(dialogs.messageBoxes().empty());
    EXPECT_EQ(dialogs.messageBoxes().back().title, QStringLiteral("Export"));
    EXPECT_EQ(dialogs.messageBoxes().back().prompt, QStringLiteral("Export file : ") + path + QStringLiteral("\r\n complete."));
    EXPECT_EQ(csvFiles(folder), QStringList{QStringLiteral("drive_RL_L1report.csv")});
    EXPECT_EQ(stateAtEnd, "");
    EXPECT_EQ(progressAtEnd, "100%");
    EXPECT_EQ(control<QLabel>("SbrExport_1")->text().toStdString(), "");
    EXPECT_EQ(control<QLabel>("SbrExport_Progress")->text().toStdString(), "");
    EXPECT_TRUE(control<QPushButton>("CmdOK")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("CmdCancel")->isEnabled());
}

// No file chosen means no window either: OpenQzfFile shows it only once the dialog has given a
// path.
TEST_F(FrmExportTest, ACancelledFileDialogChangesNothing)
{
    dialogs.answerFileDialog(std::nullopt);
    window->OpenQzfFile();
    EXPECT_TRUE(control<QLineEdit>("TxtSourceFile")->text().isEmpty());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(FrmExportTest, ClosingDuringPlayAsksAndOnYesCancelsTheExport)
{
    const QString path = driveTrace();
    dialogs.answerFileDialog(path);
    window->OpenQzfFile();
    click("Type7");
    control<QPushButton>("CmdOK")->click();
    // Runs what is due turn by turn and stops at the first sight of Playing, so that the close
    // below meets an export under way.
    for (int i = 0; i < 100 && window->Run().State() != TraceExportRun::Playing; ++i) {
        clock.runDue();
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(window->Run().State(), TraceExportRun::Playing);
    dialogs.answerMessageBox(MsgBoxAnswer::No);
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dialogs.messageBoxes().back().prompt,
              QStringLiteral("Export is in progress.\r\nClose this window will to stop it.\r\nContinue?"));
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    window->close();
    // The test runs no events between the close and these checks, so the close itself has to end
    // the run and bring the connector back to state 0.
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->Run().Active());
    EXPECT_EQ(connector->State(), 0);
    // As a cancel: the files met so far keep their rows and end with the cancel line.
    const QString folder = QFileInfo(path).absolutePath();
    // No destination was chosen here, so the CSV files are looked for beside the trace, and the
    // filter keeps the trace file itself out of the loop.
    for (const QString& file : csvFiles(folder).filter(QStringLiteral(".csv")))
        EXPECT_TRUE(readText(QDir(folder).filePath(file)).endsWith(QStringLiteral("\r\nExport canceled by user!\r\n")))
            << file.toStdString();
}

// What the export window tells the main window: an export runs; the main window's connector
// takes no part in it.
class RecordingHost final : public WindowHost {
public:
    explicit RecordingHost(ClsQuelmZeloConnector& connector) : connector_(connector) {}
    QWidget* HostWindow() override { return nullptr; }
    ClsQuelmZeloConnector& Connector() override { return connector_; }
    bool Frozen() const override { return false; }
    void setMyZeloConnector(ClsQuelmZeloConnector* connector) override { followed.push_back(connector); }
    // Kept in the order of the calls: one export should leave true, then false.
    void setbExportInProgress(bool on) override { exporting.push_back(on); }
    std::vector<ClsQuelmZeloConnector*> followed;
    std::vector<bool> exporting;

private:
    ClsQuelmZeloConnector& connector_;
};

// The host's connector has to stay untouched: no Connected signal, no phone object, no change
// asked of the main window. The export flag goes on once and off once.
TEST_F(FrmExportTest, TheRegisteredWindowExportsOnAConnectorOfItsOwnAndFlagsEachExport)
{
    WindowFactories windows;
    RegisterStorageWindows(windows);
    RecordingHost host(*connector);
    bool connected = false;
    QObject::connect(connector.get(), &ClsQuelmZeloConnector::Connected, &context, [&] { connected = true; });
    // The factory hands over a bare pointer, which the test takes into its ownership. made is
    // declared after host and so destroyed before it, which matters because the window was built
    // with that host.
    std::unique_ptr<QWidget> made(windows.Find(QStringLiteral("FrmExport"))->make(host));
    EXPECT_THAT(host.followed, ::testing::IsEmpty()) << "the main window goes on following its connector";
    // Fits only because the factory under this name makes an FrmExport; the cast checks nothing at
    // run time.
    auto* exporter = static_cast<FrmExport*>(made.get());
    exporter->setShowModal(false);
    dialogs.answerFileDialog(driveTrace());
    exporter->OpenQzfFile();
    MakeFolder(QStringLiteral("flag"));
    dialogs.answerFolderDialog(TempPath(QStringLiteral("flag")));
    exporter->findChild<QToolButton*>(QStringLiteral("SNBchangeDestinationDir"))->click();
    exporter->TvwTraceConfig_NodeClick(exporter->findChild<QTreeWidget*>(QStringLiteral("TvwTraceConfig"))->topLevelItem(0));
    exporter->findChild<QPushButton*>(QStringLiteral("CmdOK"))->click();
    EXPECT_THAT(host.exporting, ::testing::ElementsAre(true));
    for (int i = 0; i < 1000 && exporter->Run().Active(); ++i)
        settle();
    ASSERT_FALSE(exporter->Run().Active());
    EXPECT_THAT(host.exporting, ::testing::ElementsAre(true, false));
    EXPECT_FALSE(csvFiles(TempPath(QStringLiteral("flag"))).isEmpty()) << "the file was exported";
    EXPECT_FALSE(connected) << "the main window's connector opened nothing";
    EXPECT_EQ(connector->ConnectedZelo(), nullptr) << "the main window's connector has no phone object";
}

} // namespace

} // namespace frmexporttest
