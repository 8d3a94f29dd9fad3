// "Scanning parameters" on a phone with GSM 900 and DCS 1800: the boxes the bands allow, the
// checks of the channel texts, saving and reopening a set (bands the phone lacks included),
// and handing the set to the scanning panel.
#include "PanelFixture.h"

#include "FileRights.h"

#include "TextFit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace paneltest;
using ::testing::ElementsAre;

namespace {

// GSM 850 128-130, GSM 900 10-20, PCS 1900 512-520 (band 3 channels are stored less 1024).
const QByteArray kCity = "<UserParam><BAND BandID=\"0\"><SET StartRF=\"128\" EndRF=\"130\"/></BAND>"
                         "<BAND BandID=\"1\"><SET StartRF=\"10\" EndRF=\"20\"/></BAND>"
                         "<BAND BandID=\"3\"><SET StartRF=\"512\" EndRF=\"520\"/></BAND></UserParam>";

class FrequencySetEditor : public PanelFixture {
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        QFile file(QDir(userFolder).filePath(QStringLiteral("FreqSet/city.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kCity);
        file.close();
        linktest::TestPhone& phone = connectPhone(1);
        ClsMobileCapabilities::Declared declared = phoneDeclares();
        declared.bands = 0b0110;   // GSM 900 and DCS 1800
        learnPhone(phone, declared);
        makeScanningPanel();
        scan->SetupScanningPanel();
        scan->ShowScanBySetTab();
    }

    // Opens the editor from the panel's "Edit..." with the list's item `name` chosen ("" none).
    FrmScanning& open(const QString& name = {})
    {
        if (!name.isEmpty()) {
            UctlGridCombo* list = scan->UctlCbUEPScanFreq();
            list->setListIndex(list->GetIndex(name));
            scan->UctlCbUEPScanFreq_Click();
        }
        scan->findChild<QToolButton*>(QStringLiteral("SNBEditFreqSet"))->click();
        EXPECT_NE(scan->Editor(), nullptr);
        return *scan->Editor();
    }
    std::vector<std::string> gridRows() const
    {
        std::vector<std::string> out;
        for (int r = 0; r < scan->GrdFreq()->rowCount(); ++r)
            out.push_back(scan->GrdFreq()->item(r, 1)->text().toStdString());
        return out;
    }
};

TEST_F(FrequencySetEditor, OnlyTheSupportedBandsCanBeEdited)
{
    FrmScanning& editor = open();
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Scanning parameters"));
    for (int band = 0; band < FrmScanning::BandCount; ++band) {
        const bool on = band == 1 || band == 2;
        EXPECT_EQ(editor.TxtBand(band)->isEnabled(), on) << band;
        EXPECT_EQ(editor.SNBcheck(band)->isVisibleTo(&editor), on) << band;
    }
    EXPECT_EQ(editor.TxtBand(1)->text(), QString());   // the panel's grid is empty
    // Only digits, ";" and "-" can be typed.
    QTest::keyClicks(editor.TxtBand(1), QStringLiteral("1a;2-3x"));
    EXPECT_EQ(editor.TxtBand(1)->text(), QStringLiteral("1;2-3"));
    EXPECT_TRUE(editor.SNBcheck(1)->isEnabled());
    EXPECT_TRUE(editor.CmdOK()->isEnabled());
    editor.TxtBand(1)->clear();
    EXPECT_FALSE(editor.SNBcheck(1)->isEnabled());
    EXPECT_FALSE(editor.CmdOK()->isEnabled());
}

// The editor is a window of the panel's own, outside the program's registered windows: it
// fits its texts to the font in use itself.
TEST_F(FrequencySetEditor, ShowsItsTextsWholeInTheFontInUse)
{
    FrmScanning& editor = open(QStringLiteral("city"));
    std::vector<std::string> misfits;
    for (const QString& misfit : TextFit::Misfits(&editor))
        misfits.push_back(misfit.toStdString());
    EXPECT_THAT(misfits, ::testing::IsEmpty());
}

// A box shows as typed whether its text is valid for its band; a check of a bad text says why,
// with the band and the value, and selects the number at fault.
TEST_F(FrequencySetEditor, ABadChannelTextShowsAsTypedAndIsToldWithItsBandAndValue)
{
    FrmScanning& editor = open();
    const QImage tick = editor.style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(16).toImage();
    const QImage warning = editor.style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16).toImage();
    const QColor ground = editor.TxtBand(2)->palette().color(QPalette::Base);
    struct Case {
        const char* text;
        const char* message;   // null: valid
        const char* selected;
    };
    const Case cases[] = {
        {"600-550", "The channel must be grater than the start channel.\r\nDCS 1800: 550 in \"600-550\"", "550"},
        {"45", "This ARFCN does not correspond to the band.\r\nDCS 1800: \"45\"", "45"},
        {"600;7000", "It is not a valid ARFCN.\r\nDCS 1800: 7000 in \"600;7000\"", "7000"},
        {"600-", "Unexpected char in the scanning command string.\r\nDCS 1800: \"600-\"", "600"},
        {"600-610;700", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        editor.TxtBand(2)->clear();
        QTest::keyClicks(editor.TxtBand(2), QString::fromLatin1(c.text));
        const bool valid = c.message == nullptr;
        EXPECT_EQ(editor.TxtBand(2)->palette().color(QPalette::Base), valid ? ground : QColor(255, 220, 220));
        EXPECT_EQ(editor.SNBcheck(2)->icon().pixmap(16).toImage(), valid ? tick : warning);
        editor.SNBcheck(2)->click();
        ASSERT_FALSE(dialogs.messageBoxes().empty());
        EXPECT_EQ(dialogs.messageBoxes().back().prompt.toStdString(), valid ? "The syntax is right." : c.message);
        if (valid)
            continue;
        EXPECT_EQ(dialogs.messageBoxes().back().title, QStringLiteral("Scanning parameters"));
        EXPECT_EQ(editor.TxtBand(2)->selectedText().toStdString(), c.selected);
    }
    // Save refuses a bad band the same way, naming it among the others.
    editor.TxtBand(1)->setText(QStringLiteral("10-20"));
    editor.TxtBand(2)->setText(QStringLiteral("600;7000"));
    editor.CboUEPFileName()->setEditText(QStringLiteral("day"));
    editor.CmdSave()->click();
    EXPECT_EQ(dialogs.messageBoxes().back().prompt.toStdString(), "It is not a valid ARFCN.\r\nDCS 1800: 7000 in \"600;7000\"");
    EXPECT_FALSE(QFileInfo::exists(QDir(userFolder).filePath(QStringLiteral("FreqSet/day.xml"))));
}

TEST_F(FrequencySetEditor, ASavedSetReopensEqualWithTheBandsThePhoneLacks)
{
    FrmScanning& editor = open(QStringLiteral("city"));
    EXPECT_EQ(editor.TxtBand(1)->text(), QStringLiteral("10-20"));
    EXPECT_TRUE(editor.CmdOK()->isEnabled());
    EXPECT_FALSE(editor.CmdSave()->isEnabled());

    // A file that cannot be read: its message, and the boxes keep the set shown.
    QFile broken(QDir(userFolder).filePath(QStringLiteral("FreqSet/broken.xml")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<UserParam>");
    broken.close();
    editor.CboUEPFileName()->addItem(QStringLiteral("broken"));
    const std::size_t before = dialogs.messageBoxes().size();
    editor.CboUEPFileName_Click(editor.CboUEPFileName()->count() - 1);
    EXPECT_EQ(dialogs.messageBoxes().size(), before + 1);
    EXPECT_EQ(editor.TxtBand(1)->text(), QStringLiteral("10-20"));
    EXPECT_EQ(editor.WorkingSet().FreqSet(1).ToAscii(), QStringLiteral("10-20"));
    editor.CboUEPFileName()->setCurrentIndex(0);
    editor.CboUEPFileName_Click(0);
    broken.remove();
    editor.TxtBand(2)->setText(QStringLiteral("600-610"));
    EXPECT_TRUE(editor.CmdSave()->isEnabled());
    editor.TxtBand(2)->clear();
    EXPECT_FALSE(editor.CmdSave()->isEnabled());   // back to what was loaded
    editor.TxtBand(2)->setText(QStringLiteral("600-610"));

    // Saved under a new name with a dot; names that are no file of the folder are refused.
    for (const char* bad : {"../up", "a/b", ""}) {
        editor.CboUEPFileName()->setEditText(QString::fromLatin1(bad));
        const std::size_t before = dialogs.messageBoxes().size();
        editor.CmdSave()->click();
        EXPECT_EQ(dialogs.messageBoxes().size(), before + 1) << bad;
    }
    EXPECT_THAT(QDir(QDir(userFolder).filePath(QStringLiteral("FreqSet"))).entryList(QDir::Files), ElementsAre("city.xml"));
    editor.CboUEPFileName()->setEditText(QStringLiteral("city.day"));
    EXPECT_TRUE(editor.CmdSave()->isEnabled());   // a new name is worth saving
    editor.CmdSave()->click();
    EXPECT_FALSE(editor.CmdSave()->isEnabled());

    cFreqSets saved;
    ASSERT_EQ(saved.load(QDir(userFolder).filePath(QStringLiteral("FreqSet/city.day.xml"))), 0);
    EXPECT_EQ(saved.FreqSet(0).ToAscii(), QStringLiteral("128-130"));
    EXPECT_EQ(saved.FreqSet(1).ToAscii(), QStringLiteral("10-20"));
    EXPECT_EQ(saved.FreqSet(2).ToAscii(), QStringLiteral("600-610"));
    cFreqSets original;
    ASSERT_EQ(original.load(QDir(userFolder).filePath(QStringLiteral("FreqSet/city.xml"))), 0);
    EXPECT_EQ(saved.FreqSet(3), original.FreqSet(3));

    // OK after saving: the panel lists the saved set, marks it and shows its supported ranges.
    editor.CmdOK()->click();
    settle();
    EXPECT_EQ(scan->Editor(), nullptr);
    UctlGridCombo* list = scan->UctlCbUEPScanFreq();
    ASSERT_EQ(list->ListCount(), 2);
    EXPECT_EQ(list->List(list->MarkedIndex()), QStringLiteral("city.day"));
    EXPECT_THAT(gridRows(), ElementsAre("10-20", "600-610"));
}

// A set file keeps no R band channels: on a phone with the R band, Save says that the set it
// wrote goes without those the box holds, valid or not.
TEST_F(FrequencySetEditor, SaveSaysTheRBandChannelsAreNotKept)
{
    ClsMobileCapabilities::Declared declared = phoneDeclares();
    declared.bands = 0b10110;   // GSM 900, DCS 1800 and the R band
    declare(declared);
    FrmScanning& editor = open();
    ASSERT_TRUE(editor.TxtBand(4)->isEnabled());
    editor.TxtBand(1)->setText(QStringLiteral("10-20"));
    for (const char* rBand : {"960-970", "100"}) {
        SCOPED_TRACE(rBand);
        editor.TxtBand(4)->setText(QString::fromLatin1(rBand));
        editor.CboUEPFileName()->setEditText(QStringLiteral("rail"));
        const std::size_t before = dialogs.messageBoxes().size();
        editor.CmdSave()->click();
        ASSERT_EQ(dialogs.messageBoxes().size(), before + 1);
        EXPECT_EQ(dialogs.messageBoxes().back().prompt.toStdString(),
                  "The set \"rail\" is saved without its R band channels: a set file keeps none.");
        EXPECT_EQ(dialogs.messageBoxes().back().title, QStringLiteral("Scanning parameters"));
        cFreqSets saved;
        ASSERT_EQ(saved.load(QDir(userFolder).filePath(QStringLiteral("FreqSet/rail.xml"))), 0);
        EXPECT_EQ(saved.FreqSet(1).ToAscii(), QStringLiteral("10-20"));
        EXPECT_EQ(saved.FreqSet(4).count(), 0);
        QFile::remove(QDir(userFolder).filePath(QStringLiteral("FreqSet/rail.xml")));
    }
    // Without R band channels a save says nothing more.
    editor.TxtBand(4)->clear();
    editor.CboUEPFileName()->setEditText(QStringLiteral("city2"));
    const std::size_t before = dialogs.messageBoxes().size();
    editor.CmdSave()->click();
    EXPECT_EQ(dialogs.messageBoxes().size(), before);
    EXPECT_TRUE(QFileInfo::exists(QDir(userFolder).filePath(QStringLiteral("FreqSet/city2.xml"))));
}

// A save into a user parameter folder whose "FreqSet" subfolder is missing and cannot be made
// says why it cannot, not only that the folder is not there.
TEST_F(FrequencySetEditor, ASaveWhereTheSetsFolderCannotBeMadeGivesTheReason)
{
    FrmScanning& editor = open();
    const QString sets = QDir(userFolder).filePath(QStringLiteral("FreqSet"));
    ASSERT_TRUE(QDir(sets).removeRecursively());
    const QFileDevice::Permissions rights = QFile::permissions(userFolder);
    ASSERT_TRUE(QFile::setPermissions(userFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    {
        const testsupport::WithoutRightsOverride asAUser;
        editor.TxtBand(1)->setText(QStringLiteral("10-20"));
        editor.CboUEPFileName()->setEditText(QStringLiteral("day"));
        editor.CmdSave()->click();
    }
    QFile::setPermissions(userFolder, rights);
    ASSERT_FALSE(dialogs.messageBoxes().empty());
    EXPECT_EQ(dialogs.messageBoxes().back().prompt.toStdString(),
              "The set could not be written to " + QDir(sets).filePath(QStringLiteral("day.xml")).toStdString()
                  + " : cannot create the folder \"" + sets.toStdString() + "\": Permission denied");
    EXPECT_TRUE(editor.CmdSave()->isEnabled()) << "nothing was saved";
}

TEST_F(FrequencySetEditor, OkWithUnsavedChangesAsksFirst)
{
    FrmScanning& editor = open();
    editor.TxtBand(1)->setText(QStringLiteral("1-5"));
    dialogs.answerMessageBox(MsgBoxAnswer::No);
    editor.CmdOK()->click();
    EXPECT_EQ(dialogs.messageBoxes().back().prompt, QStringLiteral("Current scanning configuration was not saved.\r\nContinue without saving ?"));
    EXPECT_EQ(dialogs.messageBoxes().back().title, QStringLiteral("Scanning configuration"));
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(scan->ScanFreqParam().FreqSet(1).count(), 0);

    dialogs.answerMessageBox(MsgBoxAnswer::Yes);
    editor.CmdOK()->click();
    settle();
    EXPECT_EQ(scan->Editor(), nullptr);
    EXPECT_THAT(gridRows(), ElementsAre("1-5"));
    EXPECT_EQ(scan->UctlCbUEPScanFreq()->MarkedIndex(), -1);
    EXPECT_TRUE(scan->SnbScnSend()->isEnabled());
}

TEST_F(FrequencySetEditor, ClearEmptiesTheNameAndTheBands)
{
    FrmScanning& editor = open(QStringLiteral("city"));
    editor.ToolbarClear()->trigger();
    EXPECT_EQ(editor.CboUEPFileName()->currentText(), QString());
    EXPECT_EQ(editor.TxtBand(1)->text(), QString());
    EXPECT_FALSE(editor.CmdOK()->isEnabled());
    editor.CmdCancel()->click();
    settle();
    // Cancel leaves the panel's set as it was.
    EXPECT_EQ(scan->Editor(), nullptr);
    EXPECT_THAT(gridRows(), ElementsAre("10-20"));
}

} // namespace
