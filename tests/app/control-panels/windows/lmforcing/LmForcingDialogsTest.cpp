// Forcing files through the editor and its dialogs: a saved forcing opens back equal, a file
// with a value the forcing cannot hold or with a document type is refused with its reason and
// changes nothing, and the file and comment dialogs return what their rules say.
#include "LmForcingFixture.h"

#include "FileRights.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTest>

using namespace lmtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Checks that forcings survive a trip through files and that the file and comment dialogs return
// the right thing. Because the dialogs are modal and block their caller, each test first arranges
// the answer with pickFile(), whenModal() or a queued message box answer, and only then triggers
// the dialog. Message boxes are collected as they appear; a bare boxTexts() call empties the
// collection, so the next check sees only what its own step raised.
class Dialogs : public EditorFixture {
protected:
    std::vector<std::string> listed(const FrmManageLMForcing& d) const
    {
        std::vector<std::string> out;
        for (int i = 0; i < d.LstExisting()->count(); ++i)
            out.push_back(d.LstExisting()->item(i)->text().toStdString());
        return out;
    }
    // A Change+ forcing with a comment on the Enhanced modification tab.
    void compose(FrmFrcLM& e)
    {
        e.SstLM()->setCurrentIndex(3);
        // The trigger mask is as long as the trigger data and covers both bytes, 06 and 10, in
        // full.
        e.HVBMaskTrigger()->setText(QStringLiteral("FFFF"));
        e.HVBDataTrigger()->setText(QStringLiteral("0610"));
        e.HVBMask(3)->setText(QStringLiteral("F0"));
        e.HVBData(3)->setText(QStringLiteral("A5"));
        e.UpdRepeatCounter(3)->setValue(7);
        e.OptUplink(3)->setChecked(true);
        // Registered before the toolbar click, since the click returns only after the note dialog
        // has closed.
        whenModal<FrmFRCLMNote>([](FrmFRCLMNote& note) {
            note.TxtNote()->setPlainText(QStringLiteral("first line\nsecond"));
            note.cmdOk()->click();
        });
        toolbar("Note");
    }
};

TEST_F(Dialogs, ASavedForcingOpensBackEqual)
{
    // Passing true makes the Enhanced tab available, which compose() needs.
    connect(true);
    FrmFrcLM& e = open(4);
    compose(e);
    ASSERT_TRUE(e.ToolbarButton(QStringLiteral("Save"))->isEnabled());
    // Taken before saving, as the reference that the reopened forcing is compared with.
    const std::unique_ptr<cLmForcing> composed = e.BuildForcing();
    pickFile(QStringLiteral("night"));
    toolbar("Save");
    ASSERT_TRUE(QFileInfo::exists(QDir(forcingFolder).filePath(QStringLiteral("night.xml"))));

    FrmFrcLM& again = open(4);
    // The first editor was never confirmed with OK, so the slot is still empty and a new editor
    // starts on tab 0. The values found after Open can therefore only come from the file.
    EXPECT_EQ(again.SstLM()->currentIndex(), 0);
    pickFile(QStringLiteral("night"));
    toolbar("Open");
    // The forcing type in the file decides which tab comes to the front.
    EXPECT_EQ(again.SstLM()->currentIndex(), 3);
    EXPECT_EQ(again.TxtCounter(3)->text(), QStringLiteral("7"));
    again.CmdOK()->click();
    // The editor numbers slots from 1 and the model from 0, so slot 4 is index 3. OK is what moves
    // the opened forcing into the slot.
    EXPECT_EQ(*forcing().LMforcing().Forcing(3), *composed);
    // Confirms that the note, line break included, really reached the composed forcing.
    EXPECT_EQ(composed->Comment(), QStringLiteral("first line\nsecond"));
    EXPECT_THAT(boxTexts(), IsEmpty());
}

// A save whose "LMForcing" subfolder is missing and cannot be made says why it cannot.
TEST_F(Dialogs, ASaveWhereTheForcingsFolderCannotBeMadeGivesTheReason)
{
    connect(true);
    FrmFrcLM& e = open(4);
    compose(e);
    // The save then has to create the folder again, the step that is made to fail here.
    ASSERT_TRUE(QDir(forcingFolder).removeRecursively());
    const QFileDevice::Permissions rights = QFile::permissions(userFolder);
    // Read and search rights without write: the parent folder can still be entered, but nothing
    // can be created in it.
    ASSERT_TRUE(QFile::setPermissions(userFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    boxTexts();
    {
        // Kept to this block so that it covers the save alone. A process with the right to
        // override file permissions would create the folder despite the mode set above.
        const testsupport::WithoutRightsOverride asAUser;
        pickFile(QStringLiteral("night"));
        toolbar("Save");
    }
    // Put back before the check, so that the folder is writable again whatever the result.
    QFile::setPermissions(userFolder, rights);
    EXPECT_THAT(boxTexts(), ElementsAre("Path/File access error: cannot create the folder \"" + forcingFolder.toStdString()
                                        + "\": Permission denied"));
}

TEST_F(Dialogs, AFileTheForcingCannotHoldIsRefusedAndChangesNothing)
{
    connect(true);
    const QByteArray head = "<?xml version='1.0'?><UserParam ID=\"3\"><Forcing ForcingType=\"2\">";
    // Wraps one trigger and one parameter fragment in the common frame, so that a case differs
    // from a sound file only in the part it breaks.
    const auto file = [&](const char* trigger, const char* parameters) {
        return head + "<Trigger>" + trigger + "</Trigger><Parameters>" + parameters + "</Parameters></Forcing></UserParam>";
    };
    const char* const goodTrigger = "<Direction>1</Direction><ProtocolDiscriminator>06</ProtocolDiscriminator><MessageType>1C</MessageType>";
    const char* const goodParameters = "<Counter>1</Counter><Data>AA</Data><Mask>FF</Mask>";
    struct Case {
        QByteArray text;
        const char* named;   // what the message must show
    };
    // Each file breaks one rule: a direction, counter or channel out of range, data that is not
    // hex, a discriminator above one byte, a mask shorter than its data, a document type, or
    // broken XML. The two document type cases bring their own XML declaration, so mid(21) cuts the
    // 21 characters of the one in head.
    const Case cases[] = {
        {file("<Direction>5</Direction>", goodParameters), "\"5\""},
        {file(goodTrigger, "<Counter>200</Counter><Data>AA</Data><Mask>FF</Mask>"), "\"200\""},
        {file(goodTrigger, "<Channel>7</Channel><Data>AA</Data><Mask>FF</Mask>"), "\"7\""},
        {file(goodTrigger, "<Data>AXY</Data><Mask>FF</Mask>"), "\"AXY\""},
        {file("<ProtocolDiscriminator>1FF</ProtocolDiscriminator>", goodParameters), "\"1FF\""},
        {file(goodTrigger, "<Data>AABB</Data><Mask>FF</Mask>"), "Mask"},
        {"<?xml version='1.0'?><!DOCTYPE UserParam SYSTEM \"http://127.0.0.1:9/x.dtd\">"
         + file(goodTrigger, goodParameters).mid(21), "document type"},
        {"<?xml version='1.0'?><!DOCTYPE UserParam [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         + file(goodTrigger, "<Data>&x;</Data><Mask>FF</Mask>").mid(21), "document type"},
        {"<UserParam><Forcing", "You have error "},
    };
    FrmFrcLM& e = open(1);
    // Tab 2 gets a complete forcing with values unlike those in the files, so even a partly
    // applied file would show in the comparison.
    e.HVBPdTrigger(2)->setText(QStringLiteral("33"));
    e.HVBmtTrigger(2)->setText(QStringLiteral("44"));
    e.HVBData(2)->setText(QStringLiteral("1234"));
    e.HVBMask(2)->setText(QStringLiteral("FFFF"));
    e.SstLM()->setCurrentIndex(2);
    const std::unique_ptr<cLmForcing> before = e.BuildForcing();
    boxTexts();
    for (const Case& c : cases) {
        writeForcing(QStringLiteral("bad.xml"), c.text);
        pickFile(QStringLiteral("bad"));
        toolbar("Open");
        const std::vector<std::string> shown = boxTexts();
        // Stops here unless exactly one box appeared, because the next lines read the first
        // element.
        ASSERT_EQ(shown.size(), 1u) << c.text.constData();
        // rfind() limited to position 0 tests for a prefix: it gives 0 only if the text starts
        // with these words.
        EXPECT_EQ(shown[0].rfind("You have error ", 0), 0u) << shown[0];
        EXPECT_THAT(shown[0], HasSubstr(c.named));
        // Compared after every refusal, so a change left behind by one bad file is caught at that
        // file.
        EXPECT_EQ(*e.BuildForcing(), *before) << c.text.constData();
    }
    // The same file with sound values opens.
    writeForcing(QStringLiteral("bad.xml"), file(goodTrigger, goodParameters));
    // Shows that the refusals came from the values: the same frame, file name and steps succeed
    // once the values are sound.
    pickFile(QStringLiteral("bad"));
    toolbar("Open");
    EXPECT_THAT(boxTexts(), IsEmpty());
    EXPECT_EQ(e.HVBPdTrigger(2)->Text(), QStringLiteral("06"));
    EXPECT_EQ(e.HVBData(2)->Text(), QStringLiteral("AA"));
}

TEST_F(Dialogs, AnActiveForcingIsEditedOnItsTabUntilAFileIsOpened)
{
    connect(false);
    cLmForcing& slot = *forcing().LMforcing().Forcing(0);
    slot.setForcingType(cLmForcing::Change);
    slot.setPd(QStringLiteral("06"));
    slot.setMt(QStringLiteral("1C"));
    slot.setData(QStringLiteral("AA"));
    slot.setMask(QStringLiteral("FF"));
    // Marks the forcing as active without a phone report; the editor takes its icon and its tabs
    // from this state.
    slot.setState(1);
    cLmForcing deletion;
    deletion.setForcingType(cLmForcing::Deletion);
    deletion.setPd(QStringLiteral("05"));
    deletion.setMt(QStringLiteral("08"));
    deletion.Save(QDir(forcingFolder).filePath(QStringLiteral("del.xml")));

    FrmFrcLM& e = open(1);
    EXPECT_EQ(e.IconKey(), QStringLiteral("CaseVerte"));
    EXPECT_EQ(e.SstLM()->currentIndex(), 2);
    // An active forcing can be edited only as the type it already is, so every tab but its own is
    // disabled.
    const std::vector<bool> onlyTwo{false, false, true, false};
    for (int tab = 0; tab < FrmFrcLM::TabCount; ++tab)
        EXPECT_EQ(e.SstLM()->isTabEnabled(tab), onlyTwo[static_cast<std::size_t>(tab)]) << tab;
    pickFile(QStringLiteral("del"));
    toolbar("Open");
    // Opening a file ends the tie to the active forcing: the icon goes back to the blank one, the
    // deletion's tab comes forward and the other types can be chosen again.
    EXPECT_EQ(e.IconKey(), QStringLiteral("CaseBlanche"));
    EXPECT_EQ(e.SstLM()->currentIndex(), 1);
    const std::vector<bool> noFive{true, true, true, false};   // no software feature 5
    for (int tab = 0; tab < FrmFrcLM::TabCount; ++tab)
        EXPECT_EQ(e.SstLM()->isTabEnabled(tab), noFive[static_cast<std::size_t>(tab)]) << tab;
}

TEST_F(Dialogs, TheFileDialogReturnsAPathOnlyForAConfirmedName)
{
    UserParamAccess* settings = nullptr;
    StoredUserParamAccess access(&host->window);
    settings = &access;
    // One dialog object serves all the openings below, so nothing may carry over from one to the
    // next.
    FrmManageLMForcing d(*settings);

    // Opening from an empty folder: nothing to pick, only cancel.
    whenModal<FrmManageLMForcing>([this](FrmManageLMForcing& m) {
        EXPECT_EQ(m.windowTitle(), QStringLiteral("Open layer message forcing"));
        EXPECT_THAT(listed(m), IsEmpty());
        EXPECT_FALSE(m.TxtFileName()->isEnabled());
        EXPECT_FALSE(m.CmdAction()->isEnabled());
        EXPECT_EQ(m.CmdAction()->text(), QStringLiteral("Open"));
        m.close();
    });
    // Returns only after the handler above has closed the dialog; closing without a choice gives
    // an empty path.
    EXPECT_TRUE(d.OpenLoad().isEmpty());

    // A dotted name is listed without its ".xml" and opens its own file.
    const QString dotted = writeForcing(QStringLiteral("my.forcing.xml"), "x");
    writeForcing(QStringLiteral("night.xml"), "x");
    pickFile(QStringLiteral("my.forcing"));
    EXPECT_EQ(d.OpenLoad(), dotted);

    // Saving over a file asks; No keeps the dialog open, then Cancel gives nothing.
    boxTexts();
    // The answer is queued first because the question comes up inside the click on the action
    // button, while the dialog is open.
    dialogs.answerMessageBox(MsgBoxAnswer::No);
    whenModal<FrmManageLMForcing>([this](FrmManageLMForcing& m) {
        EXPECT_EQ(m.windowTitle(), QStringLiteral("Save layer message forcing"));
        EXPECT_THAT(listed(m), ElementsAre("my.forcing", "night"));
        m.TxtFileName()->setText(QStringLiteral("night"));
        m.CmdAction()->click();
        // Still open after No, so another name could be typed; the empty result comes from the
        // Cancel that follows.
        EXPECT_TRUE(m.isVisible());
        m.CmdCancel()->click();
    });
    EXPECT_TRUE(d.OpenSave().isEmpty());
    ASSERT_EQ(dialogs.messageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.messageBoxes().back().prompt, QStringLiteral("File Already exists.\r\nOverwrite ?"));
    EXPECT_EQ(dialogs.messageBoxes().back().title, QStringLiteral("File exits"));
    EXPECT_EQ(dialogs.messageBoxes().back().style, MsgBoxStyle::Exclamation | MsgBoxStyle::YesNo);
    boxTexts();

    // Yes gives the path; a second opening closed by its close box gives nothing.
    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    pickFile(QStringLiteral("night"));
    // Yes returns the path even though the file already exists.
    EXPECT_EQ(d.OpenSave(), QDir(forcingFolder).filePath(QStringLiteral("night.xml")));
    // A path was confirmed just before; closing now must not hand that path out again.
    whenModal<FrmManageLMForcing>([](FrmManageLMForcing& m) { m.close(); });
    EXPECT_TRUE(d.OpenSave().isEmpty());
    boxTexts();

    // A name leading out of the folder is refused before any file is touched.
    pickFile(QStringLiteral("../escape"));
    // The "../" would lead outside the forcing folder, so no path comes back and the user sees a
    // single message.
    EXPECT_TRUE(d.OpenSave().isEmpty());
    EXPECT_THAT(boxTexts(), ElementsAre(HasSubstr("cannot hold")));

    // Without the user parameter folder the list is empty and the action reports the folder.
    QDir(userFolder).removeRecursively();
    pickFile(QStringLiteral("new"));
    EXPECT_TRUE(d.OpenSave().isEmpty());
    // With the folder gone the action sends the user to the options, exactly once, and no path is
    // returned.
    EXPECT_EQ(host->optionsShown, 1);
}

TEST_F(Dialogs, TheCommentDialogReturnsWhatItHolds)
{
    FrmFRCLMNote note;
    whenModal<FrmFRCLMNote>([](FrmFRCLMNote& n) {
        EXPECT_EQ(n.windowTitle(), QStringLiteral("LM forcing comment"));
        // The first argument of ShowMe() is the text the dialog starts with.
        EXPECT_EQ(n.TxtNote()->toPlainText(), QStringLiteral("Line 1"));
        n.cmdOk()->click();
    });
    EXPECT_EQ(note.ShowMe(QStringLiteral("Line 1"), QString()), QStringLiteral("Line 1"));

    whenModal<FrmFRCLMNote>([](FrmFRCLMNote& n) {
        n.TxtNote()->selectAll();
        // Sends 600 key presses, more than the note may hold; the result must stop at MaxLength
        // characters.
        QTest::keyClicks(n.TxtNote(), QString(600, QLatin1Char('x')));
        // Closing by the close box keeps the text just as OK does, unlike the file dialog, where
        // closing gives nothing.
        n.close();
    });
    EXPECT_EQ(note.ShowMe(QString(), QString()), QString(FrmFRCLMNote::MaxLength, QLatin1Char('x')));
}

} // namespace
