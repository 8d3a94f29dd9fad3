// "Play/record voice" against a simulated phone: the start and stop commands Send leaves, and
// the options and medium marks the phone's reports set.
#include "ServicesFixture.h"

#include "FrmPlayRecordVoice.h"
#include "c2G5SP.h"
#include "cAId2G5.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

using namespace servicestest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class PlayRecordVoice : public ServicesFixture {
protected:
    // Commands the phone receives pile up until takeSent() empties them, and the tests compare
    // that list exactly. Connecting and showing the dialog must therefore leave nothing behind, or
    // the first comparison after open() would fail.
    linktest::TestPhone& open()
    {
        linktest::TestPhone& phone = connect();
        dialog = new FrmPlayRecordVoice(*host);   // owned by the host window
        dialog->show();
        return phone;
    }
    QComboBox* list(const char* name) { return child<QComboBox>(dialog.data(), name); }
    // findText() gives -1 for a text the list lacks, and setCurrentIndex(-1) then clears the
    // selection. A misspelt medium thus does not fail here but shows up later as a command that
    // was never sent.
    void choose(const char* listName, const char* text)
    {
        QComboBox* l = list(listName);
        l->setCurrentIndex(l->findText(QString::fromLatin1(text)));
    }
    // The picture key of each item of a list: "Coche|Coche2".
    std::string marks(const char* listName)
    {
        QComboBox* l = list(listName);
        QStringList keys;
        for (int i = 0; i < l->count(); ++i)
            keys << l->itemData(i, FrmPlayRecordVoice::ImageKeyRole).toString();
        return keys.join(QLatin1Char('|')).toStdString();
    }

    QPointer<FrmPlayRecordVoice> dialog;
};

TEST_F(PlayRecordVoice, StartsOffWithTheMediaListsDisabledAndEmpty)
{
    open();
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Play/record voice");
    EXPECT_TRUE(checked(dialog.data(), "OptRecordOff"));
    EXPECT_TRUE(checked(dialog.data(), "OptPlayOff"));
    for (const char* name : {"ICboRecord", "ICboPlay", "LblMediaRecord", "LblMediaPlay", "LblFilenamePlay", "SNBDirPlay"})
        EXPECT_FALSE(child<QWidget>(dialog.data(), name)->isEnabled()) << name;
    // The list already has its items; -1 only means that no medium is chosen yet.
    EXPECT_EQ(list("ICboRecord")->currentIndex(), -1);
    EXPECT_EQ(list("ICboPlay")->itemText(0).toStdString(), "Internal memory");
    EXPECT_EQ(list("ICboPlay")->itemText(1).toStdString(), "SD memory card");
}

TEST_F(PlayRecordVoice, RecordingOnTheCardIsStartedOnceMarkedAndStoppedByThePhone)
{
    linktest::TestPhone& phone = open();
    click(dialog.data(), "OptRecordOn");
    EXPECT_TRUE(list("ICboRecord")->isEnabled());
    choose("ICboRecord", "SD memory card");
    click(dialog.data(), "CmdSend");
    // The command ends in 02 for the second item of the list, the same number that moves the mark
    // there in the last test. click() runs the clock for 100 ms after pressing, which gives the
    // phone's report time to set the mark checked next.
    EXPECT_THAT(phone.takeSent(), ElementsAre("80 05 01 01 02"));
    EXPECT_EQ(marks("ICboRecord"), "Coche|Coche2");

    // The same choices again: already recording, nothing goes.
    click(dialog.data(), "CmdSend");
    EXPECT_THAT(phone.takeSent(), IsEmpty());

    // The user stops it; the phone's confirmation selects "Off" and removes the mark.
    click(dialog.data(), "OptRecordOff");
    click(dialog.data(), "CmdSend");
    EXPECT_THAT(phone.takeSent(), ElementsAre("80 05 00 00"));
    EXPECT_TRUE(checked(dialog.data(), "OptRecordOff"));
    EXPECT_FALSE(list("ICboRecord")->isEnabled());
    EXPECT_EQ(marks("ICboRecord"), "Coche|Coche");
}

TEST_F(PlayRecordVoice, PlayStartsWithAnEmptyFileNameWhateverTheBoxHolds)
{
    linktest::TestPhone& phone = open();
    click(dialog.data(), "OptPlayOn");
    child<QLineEdit>(dialog.data(), "TxtFilename")->setText(QStringLiteral("VOICE_009.amr"));
    choose("ICboPlay", "Internal memory");
    click(dialog.data(), "CmdSend");
    // The medium comes as 01 for the internal memory, then 00, and no byte of VOICE_009.amr
    // follows.
    EXPECT_THAT(phone.takeSent(), ElementsAre("80 06 01 02 01 00"));
}

TEST_F(PlayRecordVoice, OnWithoutAMediumSendsNothingAndAnUnknownMediumMarksNothing)
{
    linktest::TestPhone& phone = open();
    click(dialog.data(), "OptRecordOn");
    // "On" is selected but the list is still at -1, so Send has no medium to put in a command.
    click(dialog.data(), "CmdSend");
    EXPECT_THAT(phone.takeSent(), IsEmpty());

    c2G5SP* services = connector->ConnectedZelo()->AId2G5()->ServicesAndProcedures();
    // The signal is raised directly instead of through the phone, so that a number neither item
    // has can be tried too. The marks are read straight after each emit, without running the
    // clock.
    emit services->RecordVoiceActivated(1);
    EXPECT_EQ(marks("ICboRecord"), "Coche2|Coche");
    emit services->RecordVoiceActivated(2);   // the mark moves
    EXPECT_EQ(marks("ICboRecord"), "Coche|Coche2");
    // An unknown number must still take the mark off the card, not leave the old one standing.
    emit services->RecordVoiceActivated(7);
    EXPECT_EQ(marks("ICboRecord"), "Coche|Coche");
    EXPECT_EQ(list("ICboRecord")->currentIndex(), -1);
}

} // namespace
