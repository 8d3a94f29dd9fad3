// "Save trace setting" on a simulated phone: the names offered, the overwrite question, the
// names refused before anything is written, and the saved name reaching the panel's list.
#include "PanelFixture.h"

#include "FctStdFiles.h"
#include "FileRights.h"
#include "c2G5TRC.h"
#include "cAId2G5.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace traceconfigsavetest {

using namespace paneltest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the save dialog through its own widgets and then checks three places: the files in
// traceConfigFolder, the message boxes recorded by dialogs, and the panel's combo list. Each test
// puts files or phone state in place, calls open(), enters a name and clicks Save or Cancel. An
// answer to a question must be queued before the click that raises it, and settle() runs before
// the outcome of a finished save is read. After a successful save or a cancel SaveDialog() is
// null, so the reference from open() is not used again.
class TraceConfigSave : public PanelFixture {
protected:
    // A connected phone, the panel built, and the save dialog opened from its "Save".
    FrmTraceConfigSave& open()
    {
        // A test that has to prepare the phone first builds the panel itself; open() then keeps
        // that panel and its unsent ticks.
        if (!panel) {
            connectWith(phoneDeclares());
            panel->BuildTraceConfigTree();
            runFor(100);
        }
        panel->SNBSaveTraceConfig_Click();
        EXPECT_NE(panel->SaveDialog(), nullptr);
        return *panel->SaveDialog();
    }
    // Returns the entries in row order as std::string, so that ElementsAre can compare them with
    // plain literals.
    std::vector<std::string> listed(const FrmTraceConfigSave& dialog) const
    {
        std::vector<std::string> out;
        for (int i = 0; i < dialog.LstExisting()->count(); ++i)
            out.push_back(dialog.LstExisting()->item(i)->text().toStdString());
        return out;
    }
    // Takes the name with its ending. A file that cannot be opened gives "missing", which keeps it
    // apart from an empty file.
    QByteArray content(const QString& name) const
    {
        QFile file(QDir(traceConfigFolder).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
    }
};

TEST_F(TraceConfigSave, AnExistingNameIsOverwrittenOnlyAfterYes)
{
    // Written before open(), so that the dialog finds the file when it lists the folder.
    writeConfig(QStringLiteral("night.xml"), "old");
    FrmTraceConfigSave& dialog = open();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save trace setting"));
    EXPECT_THAT(listed(dialog), ElementsAre("night"));
    EXPECT_FALSE(dialog.CmdSave()->isEnabled());

    // Selecting a row in code emits no click signal, so the click handler is called by hand; it
    // copies the entry into the name field, which enables Save.
    dialog.LstExisting()->setCurrentRow(0);
    dialog.LstExisting_Click();
    EXPECT_EQ(dialog.TxtFileName()->text(), QStringLiteral("night"));
    EXPECT_TRUE(dialog.CmdSave()->isEnabled());

    boxTexts();
    dialogs.answerMessageBox(MsgBoxAnswer::No);
    dialog.CmdSave()->click();
    ASSERT_EQ(dialogs.messageBoxes().size(), 1u);
    const MessageBoxRequest& question = dialogs.messageBoxes().back();
    EXPECT_EQ(question.prompt, QStringLiteral("File already exists.\r\nOverwrite ?"));
    EXPECT_EQ(question.title, QStringLiteral("Save trace setting"));
    EXPECT_EQ(question.style, MsgBoxStyle::Question | MsgBoxStyle::YesNo);
    // No changes nothing: the old content stays, and the dialog remains open with the name still
    // in it for another try.
    EXPECT_EQ(content(QStringLiteral("night.xml")), QByteArray("old"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.TxtFileName()->text(), QStringLiteral("night"));

    // The second click asks again; the earlier No is not remembered.
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    dialog.CmdSave()->click();
    settle();
    EXPECT_TRUE(content(QStringLiteral("night.xml")).startsWith("<?xml version='1.0'?>"));
    EXPECT_EQ(panel->SaveDialog(), nullptr);   // closed
    EXPECT_THAT(comboItems(), ElementsAre("night"));
    // Marks count from 1, so the only entry has index 1.
    EXPECT_EQ(panel->UctlCbTraceConfig()->MarkedIndex(), 1);
}

TEST_F(TraceConfigSave, ANewNameWithADotIsWrittenWithoutAQuestionAndLoadsBack)
{
    // What the phone has active is saved, not the panel's unsent ticks.
    connectWith(phoneDeclares());
    // Built here and not in open(), because the phone's state and the unsent tick must exist
    // before the dialog opens.
    panel->BuildTraceConfigTree();
    // Bitmap 5 is binary 101: bits 0 and 2, which are the nodes 2G5subtype70 and 2G5subtype72
    // checked at the end.
    connector->ConnectedZelo()->AId2G5()->Trace()->Activate(7, 5);
    runFor(100);
    // This tick is never sent, so type 1 must be saved with bitmap 00000000.
    click("2G5subtype11");

    FrmTraceConfigSave& dialog = open();
    dialog.TxtFileName()->setText(QStringLiteral("drive.day"));
    dialog.CmdSave()->click();
    settle();
    EXPECT_THAT(dialogs.messageBoxes(), IsEmpty());
    // ".xml" is appended to the whole name; ".day" is not taken for an ending and replaced.
    const QByteArray saved = content(QStringLiteral("drive.day.xml"));
    EXPECT_TRUE(saved.contains("ID=\"7\" BITMAP=\"00000005\"")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("ID=\"1\" BITMAP=\"00000000\"")) << saved.toStdString();
    EXPECT_THAT(comboItems(), ElementsAre("drive.day"));

    // Listed again under its whole name, it sends what it holds.
    connector->ConnectedZelo()->AId2G5()->Trace()->Activate(7, 0);
    // The phone has type 7 off again before the file is chosen, so the green boxes below can only
    // come from the loaded bitmap.
    runFor(100);
    panel->FillTraceConfigList();
    EXPECT_THAT(comboItems(), ElementsAre("drive.day"));
    choose(QStringLiteral("drive.day"));
    runFor(100);
    EXPECT_EQ(marks("2G5subtype70"), "CaseVerte/1/Coche");
    EXPECT_EQ(marks("2G5subtype72"), "CaseVerte/1/Coche");
}

TEST_F(TraceConfigSave, NamesThatAreNoFileOfTheFolderAreRefused)
{
    FrmTraceConfigSave& dialog = open();
    // Covers both path separators, the parent folder, a colon, a control character and a name of
    // blanks only.
    const char* names[] = {"../night", "a/b", "a\\b", "..", "c:night", "tab\tname", "   "};
    for (const char* name : names) {
        dialog.TxtFileName()->setText(QString::fromLatin1(name));
        dialog.CmdSave()->click();
        settle();
        // boxTexts() gives only the boxes shown since its last call, hence one per name;
        // dialogs.messageBoxes() keeps them, so the title can still be read from it.
        ASSERT_EQ(boxTexts().size(), 1u) << name;
        EXPECT_EQ(dialogs.messageBoxes().back().title, QStringLiteral("Save trace setting")) << name;
        EXPECT_TRUE(dialog.isVisible()) << name;
    }
    EXPECT_THAT(comboItems(), IsEmpty());
    EXPECT_TRUE(QDir(traceConfigFolder).entryList(QDir::Files).isEmpty());
    // "../night" would end up in the user folder, one level above the trace settings, so that
    // folder is checked as well.
    EXPECT_TRUE(QDir(userFolder).entryList(QDir::Files).isEmpty());

    // An empty name cannot even be sent.
    dialog.TxtFileName()->clear();
    // The name of blanks did reach the refusal above, so only a truly empty field disables the
    // button.
    EXPECT_FALSE(dialog.CmdSave()->isEnabled());
}

// Two files whose names differ only in the case of their ending share one entry: the one
// written is the first listed, the one the panel loads under that name.
TEST_F(TraceConfigSave, AnEntryTwoFilesShareOverwritesTheFirstListed)
{
    writeConfig(QStringLiteral("night.xml"), "old");
    writeConfig(QStringLiteral("night.XML"), "old");
    const auto files = FctStd::ListFiles(traceConfigFolder, QStringLiteral(".xml"));
    // Needs a file system that tells upper from lower case; where the two names are one file, the
    // test stops here.
    ASSERT_TRUE(files && files->size() == 2);
    // The listing order is read from ListFiles and not assumed, since either spelling may come
    // first.
    const QString first = QFileInfo(files->at(0).Path).fileName();
    const QString second = QFileInfo(files->at(1).Path).fileName();

    FrmTraceConfigSave& dialog = open();
    // Picks the second row on purpose: the name it yields decides which file is written, not the
    // row.
    dialog.LstExisting()->setCurrentRow(1);
    dialog.LstExisting_Click();
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    dialog.CmdSave()->click();
    settle();
    EXPECT_TRUE(content(first).startsWith("<?xml version='1.0'?>")) << first.toStdString();
    EXPECT_EQ(content(second), QByteArray("old")) << second.toStdString();
}

TEST_F(TraceConfigSave, ASaveThatFailsNamesTheFileAndTheSystemsReason)
{
    const QString path = QDir(traceConfigFolder).filePath(QStringLiteral("night.xml"));
    ASSERT_TRUE(QDir().mkdir(path));   // a folder in the way
    FrmTraceConfigSave& dialog = open();
    dialog.TxtFileName()->setText(QStringLiteral("night"));
    boxTexts();
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    dialog.CmdSave()->click();
    settle();
    // The folder counts as an existing name, so the question comes first; only after Yes does the
    // write fail, with the system's own text.
    EXPECT_THAT(boxTexts(), ElementsAre("File already exists.\r\nOverwrite ?",
                                        "The trace setting could not be written to " + path.toStdString()
                                            + " : Is a directory"));
    EXPECT_TRUE(dialog.isVisible());
}

// A save whose "TraceConfig" subfolder is missing and cannot be made says why it cannot.
TEST_F(TraceConfigSave, ASaveWhereTheSettingsFolderCannotBeMadeGivesTheReason)
{
    FrmTraceConfigSave& dialog = open();
    // Removed once the dialog is open, so that the failure arises in the save and not in opening
    // the dialog.
    ASSERT_TRUE(QDir(traceConfigFolder).removeRecursively());
    const QFileDevice::Permissions rights = QFile::permissions(userFolder);
    // Without the write right on the parent, no subfolder can be created in it, while reading and
    // entering it still work.
    ASSERT_TRUE(QFile::setPermissions(userFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    boxTexts();
    {
        // The inner block confines this object to the save; it is destroyed before the rights are
        // restored.
        const testsupport::WithoutRightsOverride asAUser;
        dialog.TxtFileName()->setText(QStringLiteral("night"));
        dialog.CmdSave()->click();
        settle();
    }
    // Restored before the checks, so the folder is writable again whatever they find.
    QFile::setPermissions(userFolder, rights);
    // One box only: no file of that name exists, so no overwrite question precedes the error.
    EXPECT_THAT(boxTexts(), ElementsAre("The trace setting could not be written to "
                                        + QDir(traceConfigFolder).filePath(QStringLiteral("night.xml")).toStdString()
                                        + " : cannot create the folder \"" + traceConfigFolder.toStdString()
                                        + "\": Permission denied"));
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(TraceConfigSave, CancelClosesWithoutWriting)
{
    FrmTraceConfigSave& dialog = open();
    dialog.TxtFileName()->setText(QStringLiteral("kept"));
    dialog.CmdCancel()->click();
    settle();
    EXPECT_EQ(panel->SaveDialog(), nullptr);
    // "missing" is what content() returns for a file it cannot open, so the typed name left no
    // file behind.
    EXPECT_EQ(content(QStringLiteral("kept.xml")), QByteArray("missing"));
}

} // namespace traceconfigsavetest
