// The phone information dialog against simulated phones of several configurations: identity
// fields, the in-force marks, the pending changes, "Set" sending only what changed (and never
// a value the phone did not report), and the enabling from the capabilities.
#include "MainWindowFixture.h"

#include "FctStd.h"
#include "FctStdLayout.h"
#include "FormRegistry.h"
#include "FrmMIS.h"
#include "RegisterReportWindows.h"
#include "SettingCombo.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "DefMessageType.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Each test but the trace-file one opens the dialog through openOn, which plugs a simulated phone,
// selects it by IMEI and shows the form. The widget helpers then find the dialog in the
// FormRegistry afresh on each call and pick children by object name, without a null check on the
// dialog, so they may be used only once it is open. Changes go in through pick, and sentAfterSet
// returns what the phone received for them.
class PhoneInfoDialog : public mainwindowtest::MainWindowFixture {
protected:
    // Plugs a phone tuned by `tune`, connects it, lets its capabilities and identity in and
    // opens the dialog, whose requests are answered too.
    FrmMIS& openOn(const std::function<void(vorn::PhoneConfig&)>& tune = {})
    {
        // The windows are registered and the phone is plugged before start(), so both are in place
        // when the main window comes up.
        RegisterReportWindows(windows);
        phone = &plugPhoneWith([&](vorn::PhoneConfig& c) {
            // The default `tune` is an empty std::function, and calling one throws, hence the test
            // before the call.
            if (tune)
                tune(c);
        });
        start();
        // The phone is chosen as a user would choose it, from the IMEI entries; the entry is
        // matched by its data, so its position does not matter.
        for (int i = 0; i < window->IMEICount(); ++i)
            if (window->IMEI(i)->data().toString() == imei(1))
                window->IMEI_Click(i);
        runFor(400);
        window->ShowForm(QStringLiteral("FrmMIS"));
        runFor(400);
        // Drops the commands of connecting and opening, so that a test sees only what it causes
        // itself.
        phone->takeSent();
        return *qobject_cast<FrmMIS*>(FormRegistry::global().find(QStringLiteral("FrmMIS")));
    }

    // Returns null when no SettingCombo has that name; the callers use the result directly, so a
    // misspelt name crashes the test instead of failing an expectation.
    SettingCombo* combo(const char* name) const
    {
        return FormRegistry::global().find(QStringLiteral("FrmMIS"))->findChild<SettingCombo*>(QString::fromLatin1(name));
    }
    QString boxText(const char* name) const
    {
        return FormRegistry::global().find(QStringLiteral("FrmMIS"))->findChild<QLineEdit*>(QString::fromLatin1(name))->text();
    }
    QPushButton* button(const char* name) const
    {
        return FormRegistry::global().find(QStringLiteral("FrmMIS"))->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // The user picks the item of that text.
    void pick(const char* comboName, const char* text)
    {
        // A text that is not offered gives row -1. The ASSERT then leaves only this helper, and
        // the calling test runs on with nothing picked.
        SettingCombo* c = combo(comboName);
        const int row = c->findText(QString::fromLatin1(text));
        ASSERT_GE(row, 0) << comboName << " " << text;
        c->setCurrentIndex(row);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
        // signal is raised by hand, after the index has changed so that its receivers find the new
        // row.
        emit c->activated(row);
    }
    // The text of the marked item, or "" when none.
    std::string marked(const char* comboName) const
    {
        const SettingCombo* c = combo(comboName);
        // A marked row counts only if its item really carries an icon; a row number without an
        // icon reads as "" just like markedRow() below 0.
        return c->markedRow() >= 0 && !c->itemIcon(c->markedRow()).isNull() ? c->itemText(c->markedRow()).toStdString()
                                                                              : std::string();
    }
    // Calls the handler directly rather than clicking the button, so it also shows what "Set"
    // would send while the button is disabled. The first takeSent empties the record, and the 100
    // ms run lets the commands reach the phone and its answers return.
    std::vector<std::string> sentAfterSet(FrmMIS& dialog)
    {
        phone->takeSent();
        dialog.CmdSet_Click();
        runFor(100);
        std::vector<std::string> sent = phone->takeSent();
        return sent;
    }

    // Null until openOn sets it. The trace-file test plugs no phone, so sentAfterSet cannot be
    // used there.
    linktest::TestPhone* phone = nullptr;
};

TEST_F(PhoneInfoDialog, ShowsTheIdentityAndMarksTheSettingsInForce)
{
    // Audio path 99 and release 1 are set here because their marks are expected below, as
    // "External I/O mode" and "Release 99"; the other marks come from the fixture's default phone.
    openOn([](vorn::PhoneConfig& c) {
        c.productName = QStringLiteral("Test handset");
        c.settings.audioPath = 99;
        c.settings.release = 1;
    });
    EXPECT_EQ(boxText("TxtProductName"), "Test handset");
    EXPECT_EQ(boxText("TxtIMEI"), FctStd::FormatIMEI(imei(1)));
    EXPECT_EQ(boxText("TxtIMSI"), "001010123456789");
    EXPECT_EQ(boxText("TxtSoftwareVersion"), "SIM.01.00");
    EXPECT_EQ(boxText("TxtProtocolVersion"), "4.08.00");
    const struct {
        const char* combo;
        const char* mark;
    } marks[] = {{"IcbRelease", "Release 99"}, {"IcbAudioPath", "External I/O mode"}, {"IcbGPRSClass", "10 (4+2 max=5)"},
                 {"IcbEDGEClass", "10 (4+2 max=5)"}, {"IcbGRPSSettings(1)", "Yes"}, {"IcbGRPSSettings(2)", "GSM only"},
                 {"IcbGRPSSettings(3)", "2"}, {"IcbGRPSSettings(4)", "NC 0"}, {"IcbUSBCharging", "Activate"}};
    for (const auto& m : marks)
        EXPECT_EQ(marked(m.combo), m.mark) << m.combo;
    // Class 12 offers the classes that have a text: 1 to 6 and 8 to 10.
    QStringList classes;
    // Keeps the part of each item before its first space: "10 (4+2 max=5)" gives "10".
    for (int i = 0; i < combo("IcbGPRSClass")->count(); ++i)
        classes << combo("IcbGPRSClass")->itemText(i).section(QLatin1Char(' '), 0, 0);
    EXPECT_EQ(classes.join(QLatin1Char(',')), "1,2,3,4,5,6,8,9,10");
    // Values reported by the phone are not pending changes, so there is nothing to set yet.
    EXPECT_FALSE(button("CmdSet")->isEnabled());
    // Tab 2 is the one that is hidden for a trace file.
    EXPECT_EQ(FormRegistry::global().find(QStringLiteral("FrmMIS"))->findChild<QTabWidget*>(QStringLiteral("SSTInfo"))->currentIndex(), 2);

    // A dialog of fixed height and border, without minimise and maximise buttons.
    QWidget* f = FormRegistry::global().find(QStringLiteral("FrmMIS"));
    EXPECT_EQ(f->height(), qRound(FrmMIS::HeightTwips / FctStd::TwipsPerPixelY(f)));
    // Equal minimum and maximum sizes fix the width as well as the height.
    EXPECT_EQ(f->minimumSize(), f->maximumSize());
    EXPECT_FALSE(f->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    // "Get" shows stars until the answers are in.
    button("CmdGet")->click();
    // Read before any simulated time has run, so no answer can have replaced the stars yet.
    EXPECT_EQ(boxText("TxtProductName"), "***");
    runFor(300);
    EXPECT_EQ(boxText("TxtProductName"), "Test handset");
}

TEST_F(PhoneInfoDialog, AReportedValueWithoutAnItemShowsInvalidValue)
{
    openOn([](vorn::PhoneConfig& c) {
        c.settings.audioPath = 1;
        c.settings.gprsExtended[2] = 1;   // SMS type 1 has no item
    });
    for (const char* name : {"IcbAudioPath", "IcbGRPSSettings(2)"}) {
        SettingCombo* c = combo(name);
        EXPECT_TRUE(c->invalid()) << name;
        // With no current item Qt shows the placeholder text, which is how "Invalid value" becomes
        // visible.
        EXPECT_EQ(c->currentIndex(), -1) << name;
        EXPECT_EQ(c->placeholderText(), "Invalid value") << name;
        EXPECT_TRUE(c->font().bold()) << name;
        EXPECT_EQ(c->palette().color(QPalette::ButtonText), QColor(255, 0, 0)) << name;
        EXPECT_EQ(marked(name), "") << name;
    }
    // The invalid state belongs to the single combo: a setting with a known value is unaffected.
    EXPECT_FALSE(combo("IcbRelease")->invalid());
}

TEST_F(PhoneInfoDialog, SetSendsOnlyThePendingChangesInTheirOrder)
{
    // Trace restore starts on, so that the restore command has to carry a reported value beside
    // the picked one.
    FrmMIS& dialog = openOn([](vorn::PhoneConfig& c) { c.settings.traceRestore = true; });
    // Picking the item in force changes nothing.
    pick("IcbRelease", "Release 4");
    EXPECT_FALSE(button("CmdSet")->isEnabled());
    EXPECT_THAT(sentAfterSet(dialog), IsEmpty());

    // Picked in a different order from the one expected on the wire: EDGE class, restore, audio
    // here, but audio, multislot, restore in the commands.
    pick("IcbEDGEClass", "8 (4+1)");
    pick("IcbForcingRestore", "On");
    pick("IcbAudioPath", "External I/O mode");
    EXPECT_TRUE(button("CmdSet")->isEnabled());
    const std::vector<std::string> sent = sentAfterSet(dialog);
    // Must stop the test when fewer than three commands came, since begin() + 3 would then run
    // past the end. In the expected bytes 0x63 is 99, 0x8A and 0x88 are 0x80 plus the classes 10
    // and 8, and 0x03 has both restore bits set.
    ASSERT_GE(sent.size(), 3u);
    // Audio path 99; one multislot command with the reported GPRS class 10 and the new EDGE
    // class 8; both restore values, the trace one as reported.
    EXPECT_THAT(std::vector<std::string>(sent.begin(), sent.begin() + 3),
                ElementsAre("40 0B 01 63", "40 08 02 8A 88", "40 05 01 03")) << ::testing::PrintToString(sent);
    // A phone later than 4.03.00 is not asked again.
    EXPECT_EQ(sent.size(), 3u);
    // The marks follow the phone's answers; "Set" stays as it was.
    EXPECT_EQ(marked("IcbEDGEClass"), "8 (4+1)");
    EXPECT_EQ(marked("IcbAudioPath"), "External I/O mode");
    EXPECT_TRUE(button("CmdSet")->isEnabled());
}

TEST_F(PhoneInfoDialog, SetNeverSendsARestoreValueThePhoneDidNotReport)
{
    // The phone refuses to tell its restore state: the trace value is unknown.
    FrmMIS& dialog = openOn([](vorn::PhoneConfig& c) { c.resultCodes[{2, 4, 5}] = 0x0101; });
    EXPECT_EQ(marked("IcbTraceRestore"), "");
    pick("IcbForcingRestore", "On");
    // The change stays pending although "Set" sends nothing: both restore values share one byte,
    // and half of it is unknown.
    EXPECT_TRUE(dialog.HasPendingChanges());
    EXPECT_THAT(sentAfterSet(dialog), IsEmpty());
    // Once the user picks the trace value too, both are known and go together.
    pick("IcbTraceRestore", "Off");
    // The forcing pick made before the first "Set" is still pending and goes out now. 0x02 is
    // forcing on (bit 1) with trace off (bit 0 clear); with trace on it would be 0x03, as in the
    // test above.
    EXPECT_THAT(sentAfterSet(dialog), ElementsAre("40 05 01 02"));
}

TEST_F(PhoneInfoDialog, APhoneOfProtocol40300IsAskedForEverythingAfterSet)
{
    FrmMIS& dialog = openOn([](vorn::PhoneConfig& c) { c.protocolVersion = QStringLiteral("4.03.00"); });
    pick("IcbUSBCharging", "Deactivate");
    // The change itself must come first and the questions after it. Only a lower bound is put on
    // their number, so the test does not depend on the exact list.
    const std::vector<std::string> sent = sentAfterSet(dialog);
    ASSERT_GT(sent.size(), 5u);
    EXPECT_EQ(sent.front(), "40 0D 00");
}

TEST_F(PhoneInfoDialog, OnATraceFileTheSettingsAreHiddenAndGetIsDisabled)
{
    RegisterReportWindows(windows);
    start();
    // The trace holds no frames, so nothing in it can supply an identity.
    connector->Connect(2, writeTrace(QStringLiteral("drive.zf2"), {}), 1);
    runFor(200);
    ASSERT_NE(connector->ConnectedZelo(), nullptr);
    ASSERT_TRUE(connector->ConnectedZelo()->Virtual());
    window->ShowForm(QStringLiteral("FrmMIS"));
    QWidget* dialog = FormRegistry::global().find(QStringLiteral("FrmMIS"));
    ASSERT_NE(dialog, nullptr);
    auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("SSTInfo"));
    EXPECT_FALSE(tabs->isTabVisible(2));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_FALSE(button("CmdGet")->isEnabled());
    // A phone not yet heard from: the IMEI box holds only the format's blanks and hyphen.
    EXPECT_EQ(boxText("TxtIMEI"), FctStd::FormatIMEI(QString()));
}

TEST_F(PhoneInfoDialog, AGprsOnlyPhoneCannotChangeItsEdgeClass)
{
    // Technology bit 0 is GPRS and bit 1 EDGE; with 0x01 the EDGE combo is disabled and emptied,
    // while the GPRS one keeps its items and mark.
    openOn([](vorn::PhoneConfig& c) { c.technologies = 0x01; });
    EXPECT_TRUE(combo("IcbGPRSClass")->isEnabled());
    EXPECT_EQ(marked("IcbGPRSClass"), "10 (4+2 max=5)");
    EXPECT_FALSE(combo("IcbEDGEClass")->isEnabled());
    EXPECT_EQ(combo("IcbEDGEClass")->placeholderText(), "***");
    EXPECT_EQ(combo("IcbEDGEClass")->count(), 0);
}

TEST_F(PhoneInfoDialog, CapabilitiesDecideWhatCanBeChanged)
{
    openOn([](vorn::PhoneConfig& c) {
        c.technologies = 0x00;   // no GPRS
        // Clears bits 9 and 5 of the type 4 subtypes, giving 0xFFFFFDDF. Bit 5 is the restore
        // setting, sent as "40 05" above, and bit 9 the release. Audio path (0x0B, bit 11) and USB
        // charging (0x0D, bit 13) stay declared, so their combos stay enabled.
        c.declaredSubtypes[4] = 0xFFFFFFFFu & ~(1u << 9) & ~(1u << 5);
    });
    for (const char* name : {"IcbGPRSClass", "IcbEDGEClass"}) {
        EXPECT_FALSE(combo(name)->isEnabled()) << name;
        EXPECT_EQ(combo(name)->count(), 0) << name;
        EXPECT_EQ(combo(name)->placeholderText(), "***") << name;
    }
    EXPECT_FALSE(combo("IcbRelease")->isEnabled());
    EXPECT_FALSE(combo("IcbTraceRestore")->isEnabled());
    EXPECT_EQ(combo("IcbForcingRestore")->placeholderText(), "not available");
    EXPECT_TRUE(combo("IcbAudioPath")->isEnabled());
    EXPECT_TRUE(combo("IcbUSBCharging")->isEnabled());
    EXPECT_FALSE(FormRegistry::global().find(QStringLiteral("FrmMIS"))->findChild<QWidget*>(QStringLiteral("LblRelease"))->isEnabled());
}

} // namespace

namespace {

// Adds checks for the capability indicators and the function tree to the phone dialog fixture. A
// test sets capability bits through openOn, then compares each image with its label and reads tree
// nodes by key, where a key is built from the family, the type and the subtype: "2G5subtype31" is
// type 3, subtype 1.
class CapabilitiesView : public PhoneInfoDialog {
protected:
    bool indicator(const char* image, const char* label) const
    {
        QWidget* f = FormRegistry::global().find(QStringLiteral("FrmMIS"));
        // isHidden() tells whether the image itself was hidden; isVisible() would also be false
        // when only a parent, such as a tab page not selected, is not shown.
        const bool shown = !f->findChild<QWidget*>(QString::fromLatin1(image))->isHidden();
        EXPECT_EQ(shown, f->findChild<QWidget*>(QString::fromLatin1(label))->isEnabled()) << image;
        return shown;
    }
    static std::string image(FrmMIS& dialog, const char* key)
    {
        QTreeWidgetItem* n = dialog.node(QString::fromLatin1(key));
        return n ? n->data(0, FrmMIS::ImageKeyRole).toString().toStdString() : "<none>";
    }
};

TEST_F(CapabilitiesView, IndicatorsAndTreeFollowTheDeclaredCapabilities)
{
    FrmMIS& dialog = openOn([](vorn::PhoneConfig& c) {
        // Bit n of each mask belongs to the indicator with index n: 0x06 lights bands 1 and 2, and
        // 0x11 features 0 and 4. Technologies 0x12 has bits 1 and 4, yet only indicator 4 lights,
        // because bit 0 is clear.
        c.bands = 0x06;                  // GSM 900 and DCS 1800
        c.technologies = 0x12;           // EDGE without GPRS, WiFi
        c.softwareFeatures = 0x11;       // limited and full trace storage
        c.declaredSubtypes[3] = 0x01;    // one subtype of type 3
    });
    const struct {
        const char* image;
        const char* label;
        bool on;
    } indicators[] = {
        {"ImgBand(0)", "LblBand(0)", false},   {"ImgBand(1)", "LblBand(1)", true},
        {"ImgBand(2)", "LblBand(2)", true},    {"ImgBand(4)", "LblBand(4)", false},
        {"ImgTechno(0)", "LblTechno(0)", false}, {"ImgTechno(1)", "LblTechno(1)", false},   // EDGE needs GPRS
        {"ImgTechno(4)", "LblTechno(4)", true}, {"ImgTechno(3)", "LblTechno(3)", false},
        {"ImgSoftwareFeature(0)", "LblSoftwareFeature(0)", true}, {"ImgSoftwareFeature(4)", "LblSoftwareFeature(4)", true},
        {"ImgSoftwareFeature(1)", "LblSoftwareFeature(1)", false}, {"ImgDVBHFeature(0)", "LblDVBHFeature(0)", false},
    };
    for (const auto& i : indicators)
        EXPECT_EQ(indicator(i.image, i.label), i.on) << i.image;

    QTreeWidget* tree = FormRegistry::global().find(QStringLiteral("FrmMIS"))->findChild<QTreeWidget*>(QStringLiteral("tvwFunction"));
    ASSERT_EQ(tree->topLevelItemCount(), 1);   // no DVB-H
    EXPECT_EQ(image(dialog, "2G5"), "ChkEn");
    EXPECT_EQ(dialog.node(QStringLiteral("2G5"))->childCount(), 10);
    // Type 3: only subtype 0 of its defined ones.
    ASSERT_GT(DefMessageType::SubtypeCount2G5(3), 1);
    // One declared subtype is enough for the type to show as supported. An undeclared 2G5 subtype
    // keeps its node with a disabled image, unlike DVB-H, where it is left out.
    EXPECT_EQ(image(dialog, "2G5Type3"), "ChkEn");
    EXPECT_EQ(image(dialog, "2G5subtype30"), "ChkEnFull");
    EXPECT_EQ(image(dialog, "2G5subtype31"), "CheckBoxDisabled");
    EXPECT_EQ(dialog.node(QStringLiteral("2G5Type2"))->childCount(), DefMessageType::SubtypeCount2G5(2));
}

TEST_F(CapabilitiesView, ADvbhPhoneListsOnlyItsSupportedDvbhTypesAndSubtypes)
{
    // 0x0B sets bits 0, 1 and 3: GPRS, EDGE and DVB-H.
    FrmMIS& dialog = openOn([](vorn::PhoneConfig& c) { c.technologies = 0x0B; });
    QTreeWidgetItem* root = dialog.node(QStringLiteral("DVB-H"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(image(dialog, "DVB-H"), "Coche");
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* type = root->child(i);
        EXPECT_GT(type->childCount(), 0) << type->text(0).toStdString();
        EXPECT_EQ(type->data(0, FrmMIS::ImageKeyRole).toString(), "Coche");
    }
    // Without this the loop above would pass on a root with no children.
    EXPECT_GT(root->childCount(), 0);
    EXPECT_TRUE(indicator("ImgTechno(3)", "LblTechno(3)"));
    EXPECT_TRUE(indicator("ImgDVBHFeature(0)", "LblDVBHFeature(0)"));
}

TEST_F(CapabilitiesView, ADvbhTypeWithBit31SetListsItsOtherSubtypes)
{
    FrmMIS& dialog = openOn([](vorn::PhoneConfig& c) { c.technologies = 0x0B; });
    // The phone's DVB-H capabilities: type 8 with subtypes 0 and 31, the TV feature.
    phone->engine().inform(3, 4, 4, linktest::Bytes{0x09, 0x01, 0x05, 0x08, 0x80, 0x00, 0x00, 0x01, 0x00, 0x01});
    settle();
    // Looked up only after settle(), when the new capabilities have reached the open dialog. The
    // mask 0x80000001 has bits 31 and 0 set and is negative when read as a signed 32-bit number,
    // so a test for "greater than 0" would drop the type.
    QTreeWidgetItem* type = dialog.node(QStringLiteral("DVB-HType8"));
    ASSERT_NE(type, nullptr) << "bit 31 set still lists the type";
    ASSERT_EQ(type->childCount(), 1);
    EXPECT_EQ(type->child(0), dialog.node(QStringLiteral("DVB-Hsubtype80")));
    // Bit 31 gets no node of its own, which leaves subtype 0 as the single child.
    EXPECT_EQ(dialog.node(QStringLiteral("DVB-Hsubtype831")), nullptr);
}

} // namespace
