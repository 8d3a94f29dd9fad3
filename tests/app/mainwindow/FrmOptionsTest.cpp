// The "Options" dialog over the real settings object and registry store.
#include "MainWindowFixture.h"

#include "FileRights.h"
#include "FrmOptions.h"
#include "cOptionsMAnager.h"

#include <FileStore.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>

#include <gmock/gmock.h>

#include <functional>

using namespace mainwindowtest;

namespace {

class Options : public MainWindowFixture {
protected:
    QStringList traceConfigs(const FrmOptions& dialog) const
    {
        QStringList out;
        for (int i = 0; i < dialog.LstTraceConfig()->count(); ++i)
            out << dialog.LstTraceConfig()->item(i)->text();
        return out;
    }
    static QString current(const QListWidget* list)
    {
        return list->currentItem() ? list->currentItem()->text() : QString();
    }
};

TEST_F(Options, OpensOnTheStoredSettings)
{
    const QString params = MakeFolder(QStringLiteral("params"));
    MakeFolder(QStringLiteral("params/TraceConfig"));
    MakeFile(QStringLiteral("params/TraceConfig/drive.xml"));
    MakeFile(QStringLiteral("params/TraceConfig/idle.xml"));
    setting(QStringLiteral("UserParamPath"), params);
    setting(QStringLiteral("DefaulTraceConfig"), QStringLiteral("idle"), QStringLiteral("MDI"));
    setting(QStringLiteral("TSFormat"), 1);
    MDI& mdi = start();
    FrmOptions& dialog = *mdi.ShowOptions();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(dialog.SSTab1()->currentIndex(), 0);
    EXPECT_EQ(dialog.SSTab1()->tabText(3), QStringLiteral("Layer 1"));
    EXPECT_EQ(traceConfigs(dialog), (QStringList{QStringLiteral("none"), QStringLiteral("drive"), QStringLiteral("idle")}));
    EXPECT_EQ(current(dialog.LstTraceConfig()), QStringLiteral("idle"));
    EXPECT_TRUE(dialog.OptTSformatTime()->isChecked());
    EXPECT_TRUE(dialog.ChkTrace()->isChecked());   // the trace panel is shown by default
    EXPECT_EQ(dialog.CboMessageType()->count(), 8);
    EXPECT_EQ(dialog.CboMessageType()->itemText(0).left(7), QStringLiteral("0x00 - "));
    EXPECT_EQ(dialog.LstLMCol()->count(), 5);
    EXPECT_EQ(dialog.LstL1IdleCol()->count(), 19);
    EXPECT_EQ(dialog.LstL1IdleCol()->item(18)->checkState(), Qt::Unchecked);   // "QBO"
    EXPECT_EQ(dialog.GrdEx()->item(0, 0)->foreground().color(), QColor(0, 0, 255));   // colour of subtype 0
    EXPECT_EQ(mdi.ShowOptions(), &dialog);   // one options window at a time
}

// A folder the program cannot save into is refused when chosen, with the system's reason;
// the field keeps its folder.
TEST_F(Options, AFolderThatCannotBeWrittenIsRefusedWhenChosen)
{
    const QString params = MakeFolder(QStringLiteral("params"));
    const QString locked = MakeFolder(QStringLiteral("locked"));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    setting(QStringLiteral("UserParamPath"), params);
    MDI& mdi = start();
    FrmOptions& dialog = *mdi.ShowOptions();
    const QString traces = dialog.findChild<QLineEdit*>(QStringLiteral("TxtDefaultDirectory"))->text();
    const testsupport::WithoutRightsOverride asAUser;
    for (void (FrmOptions::*browse)() : {&FrmOptions::SNBUserParamPath_Click, &FrmOptions::SNBDefaultDir_Click}) {
        dialogs.answerFolderDialog(locked);
        const std::size_t before = dialogs.messageBoxes().size();
        (dialog.*browse)();
        ASSERT_EQ(dialogs.messageBoxes().size(), before + 1);
        EXPECT_EQ(dialogs.messageBoxes().back().prompt.toStdString(),
                  "The folder \"" + locked.toStdString() + "\" cannot be written: Permission denied.");
    }
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("TxtUserParamPath"))->text(), params);
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("TxtDefaultDirectory"))->text(), traces);
    EXPECT_EQ(mdi.AppOptions()->UserParamPath(), params);
}

TEST_F(Options, DefaultPanelAndDisplayBoxesKeepTheDefaultPanelsBoxTicked)
{
    setting(QStringLiteral("DefaultPanel"), 2, QStringLiteral("MDI"));
    setting(QStringLiteral("ForcingToolboxDisplayed"), 0, QStringLiteral("MDI"));
    MDI& mdi = start();
    FrmOptions& dialog = *mdi.ShowOptions();
    // Stored panel 2 without its display flag: the box is cleared and the panel is "None".
    EXPECT_FALSE(dialog.ChkForcing()->isChecked());
    EXPECT_EQ(dialog.CboDefaultPanel()->currentText(), QStringLiteral("None"));
    dialog.CboDefaultPanel()->setCurrentIndex(2);
    EXPECT_TRUE(dialog.ChkForcing()->isChecked());
    dialog.ChkScanning()->setChecked(true);   // ticking another box changes nothing else
    EXPECT_EQ(dialog.CboDefaultPanel()->currentIndex(), 2);
    dialog.ChkScanning()->setChecked(false);
    EXPECT_EQ(dialog.CboDefaultPanel()->currentIndex(), 2);
    dialog.ChkForcing()->setChecked(false);
    EXPECT_EQ(dialog.CboDefaultPanel()->currentText(), QStringLiteral("None"));
}

TEST_F(Options, ApplyCopiesTheControlsIntoTheSettingsAndSaves)
{
    const QString params = MakeFolder(QStringLiteral("params"));
    const QString traces = MakeFolder(QStringLiteral("traces"));
    MDI& mdi = start();
    FrmOptions& dialog = *mdi.ShowOptions();
    int updates = 0;
    QObject::connect(mdi.AppOptions(), &cOptionsMAnager::Updated, [&] { ++updates; });
    dialogs.answerFolderDialog(params);
    dialog.SNBUserParamPath_Click();
    dialogs.answerFolderDialog(traces);
    dialog.SNBDefaultDir_Click();
    dialogs.answerFolderDialog(std::nullopt);   // cancelled: the field stays
    dialog.SNBDefaultDir_Click();
    ASSERT_EQ(dialogs.folderDialogs().size(), 3u);
    EXPECT_EQ(dialogs.folderDialogs()[0].title,
              QStringLiteral("Select directory which is the default directory to store user parameters."));
    dialog.CboDefaultPanel()->setCurrentIndex(3);
    dialog.OptTSformatTime()->setChecked(true);
    dialog.ChkAutoconnect()->setChecked(true);
    dialog.LstLMCol()->item(1)->setCheckState(Qt::Unchecked);
    dialog.CmdL1AllCol_Click();
    dialog.CboMessageType()->setCurrentIndex(2);
    dialogs.answerColorDialog(0x00123456u);
    dialog.CmdChange_Click();
    dialogs.answerColorDialog(0x00ABCDEFu);
    dialog.PicL1RxLevSubcolor_Click();
    dialogs.answerColorDialog(std::nullopt);
    dialog.PicL1color_DblClick(3);
    dialog.findChild<QPushButton*>(QStringLiteral("CmdApply"))->click();
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(dialog.isVisible());   // Apply leaves the dialog open

    Restart();   // what the next start of the program reads
    cOptionsMAnager saved;
    EXPECT_EQ(saved.UserParamPath(), params);
    EXPECT_EQ(saved.DefaultTraceFilePath(), traces);
    EXPECT_TRUE(saved.ToolBoxVisible(2));
    EXPECT_EQ(saved.DefaultToolboxPanel(), 3);
    EXPECT_TRUE(saved.TSinMS());
    EXPECT_TRUE(saved.Autoconnect());
    EXPECT_FALSE(saved.LMColVisible(1));
    EXPECT_TRUE(saved.L1ColVisible(18));
    EXPECT_EQ(saved.LMColor(2), 0x00123456);
    EXPECT_EQ(saved.LMColor(8), saved.DefaultLMColor(8));   // slots 8 and 9 saved unchanged
    EXPECT_EQ(saved.L1RxLevelSubColor(), 0x00ABCDEF);
    EXPECT_EQ(saved.L1NeighborColor(3), saved.DefaultL1NeighborColor(3));
    EXPECT_EQ(saved.DefaultTraceConfig(), QString());
}

TEST_F(Options, UserParameterFolderChangesAtOnceAndCancelKeepsTheRest)
{
    const QString params = MakeFolder(QStringLiteral("other"));
    MakeFolder(QStringLiteral("other/TraceConfig"));
    MakeFile(QStringLiteral("other/TraceConfig/drive.xml"));
    MDI& mdi = start();
    FrmOptions& dialog = *mdi.ShowOptions();
    dialog.TxtUserParamPath()->setText(params);
    EXPECT_EQ(mdi.AppOptions()->UserParamPath(), params);
    EXPECT_EQ(traceConfigs(dialog), (QStringList{QStringLiteral("none"), QStringLiteral("drive")}));
    EXPECT_EQ(current(dialog.LstTraceConfig()), QStringLiteral("none"));
    dialog.ChkAutoconnect()->setChecked(true);
    dialog.CmdDefaultL1Color_Click();
    dialog.CmdCancel_Click();
    EXPECT_FALSE(mdi.AppOptions()->Autoconnect());
    EXPECT_EQ(mdi.AppOptions()->UserParamPath(), params);
    EXPECT_TRUE(stored(QStringLiteral("UserParamPath")).isEmpty());   // the registry keeps the old one
}

TEST_F(Options, MissingUserParameterFolderIsSignalled)
{
    MDI& mdi = start();
    mdi.AppOptions()->setUserParamPath(TempPath(QStringLiteral("missing")));
    FrmOptions::SignalUserPathErreur(mdi);
    const std::vector<Box> shownBoxes = boxes();
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].prompt, "User parameters directory doesn't exist.\r\nCreate it before using user parameters.");
    EXPECT_EQ(shownBoxes[0].style, MsgBoxStyle::Information);
    FrmOptions* dialog = mdi.findChild<FrmOptions*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(traceConfigs(*dialog), QStringList{QStringLiteral("none")});
}

// Two instances of the program on one settings file. The second chooses "TDMA units" and saves;
// then the first ticks "Display Forcing configuration at startup" and presses OK, twice: its
// OK writes every setting, and only what its user changed reaches the file, so the second's
// time format stays. A format the first's user changes and sets back is his own word again.
TEST_F(Options, TheOptionsOfTwoInstancesOnOneFileDoNotUndoEachOther)
{
    setting(QStringLiteral("TSFormat"), 1);
    MDI& mdi = start();
    const auto okWith = [&mdi](const std::function<void(FrmOptions&)>& change) {
        FrmOptions& dialog = *mdi.ShowOptions();
        change(dialog);
        dialog.findChild<QPushButton*>(QStringLiteral("CmdOK"))->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);   // shown afresh next time
    };
    const std::string path = store().filePath();
    const auto inFile = [&path](const char* name, const QString& subkey = {}) {
        hregistry::FileStore file(path);
        file.load();
        hregistry::Value value;
        file.queryValue(StoreKey(key(subkey)), name, value);
        return value.dword;
    };

    // The second instance: its own store on the file, its settings, its OK.
    hregistry::FileStore secondStore(path);
    secondStore.load();
    MdlRegistry::UseStore(&secondStore);
    {
        cOptionsMAnager second;
        second.setTSinMS(false);
        second.Save();
    }
    MdlRegistry::UseStore(&store());
    ASSERT_EQ(inFile("TSFormat"), 0u);

    okWith([](FrmOptions& dialog) { dialog.ChkForcing()->setChecked(true); });
    EXPECT_EQ(inFile("TSFormat"), 0u) << "the first instance's OK undid the second's time format";
    EXPECT_EQ(inFile("ForcingToolboxDisplayed", QStringLiteral("MDI")), 1u);
    okWith([](FrmOptions& dialog) { dialog.ChkAutoconnect()->setChecked(true); });
    EXPECT_EQ(inFile("TSFormat"), 0u);
    EXPECT_EQ(inFile("Autoconnect"), 1u);

    okWith([](FrmOptions& dialog) { dialog.OptTSFormatTDMA()->setChecked(true); });
    okWith([](FrmOptions& dialog) { dialog.OptTSformatTime()->setChecked(true); });
    EXPECT_EQ(inFile("TSFormat"), 1u);
}

} // namespace
