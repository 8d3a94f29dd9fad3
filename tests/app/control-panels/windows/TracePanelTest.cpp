// The trace-configuration panel against a simulated phone: the tree the capabilities give,
// the two marks of its nodes, the commands "Send" leaves, the phone's reports, and the saved
// configurations of the list.
#include "PanelFixture.h"

#include "c2G5TRC.h"
#include "cAId2G5.h"

#include <QToolButton>

using namespace paneltest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class TracePanel : public PanelFixture {
protected:
    // The phone's own capabilities with the bitmaps of the trace types replaced.
    ClsMobileCapabilities::Declared traces(std::int32_t t0, std::int32_t t1, std::int32_t t2, std::int32_t t7,
                                           std::int32_t t9, bool dvbh = false) const
    {
        ClsMobileCapabilities::Declared declared = phoneDeclares(dvbh);
        declared.supportedSubtypes[0] = t0;
        declared.supportedSubtypes[1] = t1;
        declared.supportedSubtypes[2] = t2;
        declared.supportedSubtypes[7] = t7;
        declared.supportedSubtypes[9] = t9;
        return declared;
    }

    // A phone with the simulated phone's traces, the panel built and every report in.
    linktest::TestPhone& connected()
    {
        linktest::TestPhone& phone = connectWith(phoneDeclares());
        panel->BuildTraceConfigTree();
        runFor(100);
        commands(phone);
        return phone;
    }
};

TEST_F(TracePanel, TheTreeHoldsTheDeclaredTypesAndSubtypes)
{
    // Type 0: subtypes 0, 3 and an unnamed 12, bits 30 and 31 never listed; type 2 and 9
    // declare nothing and get no node; no DVB-H, so the types hang under the root.
    connectWith(traces(0x1 | 0x8 | 1 << 12 | 1 << 30 | static_cast<std::int32_t>(1u << 31), 0xF, 0, 0x5, 0));
    panel->BuildTraceConfigTree();

    EXPECT_EQ(node("Traces")->text(0), QStringLiteral("All Traces"));
    EXPECT_EQ(node("2G5"), nullptr);
    EXPECT_THAT(childTexts("Traces"), ElementsAre("Layer message", "QOS", "Radio link"));
    EXPECT_THAT(childTexts("2G5Type0"), ElementsAre("RadioRessource", "LAPD-m", "Unknown subtype"));
    EXPECT_THAT(childTexts("2G5Type1"), ElementsAre("RLC stats", "LLC stats", "GSM", "AMR"));
    EXPECT_THAT(childTexts("2G5Type7"), ElementsAre("Layer 1 report", "BA List"));
    EXPECT_EQ(node("2G5Type2"), nullptr);
    EXPECT_EQ(node("2G5Type9"), nullptr);
    // A subtype the phone does not declare has no node, so it can never be ticked.
    EXPECT_EQ(node("2G5subtype01"), nullptr);
    EXPECT_NE(node("2G5subtype012"), nullptr);
    EXPECT_EQ(panel->TraceNodeCode(QStringLiteral("2G5Type7")), 7);
    EXPECT_EQ(panel->TraceNodeCode(QStringLiteral("2G5subtype72")), 2);
    EXPECT_TRUE(node("2G5Type0")->font(0).bold());
    EXPECT_EQ(node("2G5Type0")->foreground(0).color(), QColor(0, 74, 115));
    EXPECT_EQ(marks("2G5subtype00"), "CaseBlanche/0/");
    EXPECT_TRUE(panel->TraceTreeBuilt());

    panel->ClearTraceConfigTree();
    EXPECT_EQ(panel->tvwTraceConfig()->topLevelItemCount(), 0);
    EXPECT_FALSE(panel->TraceTreeBuilt());
    EXPECT_EQ(panel->TraceNodeCode(QStringLiteral("2G5Type7")), -1);
}

TEST_F(TracePanel, ClicksMoveOnlyTheTicks)
{
    linktest::TestPhone& phone = connectWith(traces(0, 0xF, 0, 0x5, 0));
    panel->BuildTraceConfigTree();

    struct Step {
        const char* click;
        const char* type1;   // marks of the QoS node
        const char* root;
    };
    const Step steps[] = {
        {"2G5subtype10", "CaseBlanche/0/CocheGrise", "CaseBlanche/0/CocheGrise"},
        {"2G5subtype11", "CaseBlanche/0/CocheGrise", "CaseBlanche/0/CocheGrise"},
        {"2G5subtype12", "CaseBlanche/0/CocheGrise", "CaseBlanche/0/CocheGrise"},
        {"2G5subtype13", "CaseBlanche/1/Coche", "CaseBlanche/0/CocheGrise"},
        {"Traces", "CaseBlanche/1/Coche", "CaseBlanche/1/Coche"},   // ticks radio link too
        {"Traces", "CaseBlanche/0/", "CaseBlanche/0/"},
    };
    for (const Step& step : steps) {
        click(step.click);
        EXPECT_EQ(marks("2G5Type1"), step.type1) << step.click;
        EXPECT_EQ(marks("Traces"), step.root) << step.click;
    }
    EXPECT_EQ(marks("2G5subtype72"), "CaseBlanche/0/");
    runFor(50);
    EXPECT_THAT(commands(phone), IsEmpty());
}

TEST_F(TracePanel, SendSendsTheTickedBitmapAndThePhonesAnswerSetsTheBoxes)
{
    linktest::TestPhone& phone = connected();
    click("2G5subtype70");
    click("2G5subtype72");
    panel->findChild<QToolButton*>(QStringLiteral("SNBTrcSend"))->click();
    settle();
    // Only type 7 changed: one configuration command, application 2, type 7, subtype 31,
    // bitmap 5 most significant byte first.
    ASSERT_EQ(phone.received.size(), 1u);
    EXPECT_EQ(linktest::hex(phone.received[0]), "02 02 00 06 70 1F 00 00 00 05 6E 03");
    commands(phone);
    // Until the phone answers, the boxes stay white.
    EXPECT_EQ(marks("2G5subtype70"), "CaseBlanche/1/Coche");

    runFor(100);
    EXPECT_EQ(marks("2G5subtype70"), "CaseVerte/1/Coche");
    EXPECT_EQ(marks("2G5subtype72"), "CaseVerte/1/Coche");
    EXPECT_EQ(marks("2G5subtype71"), "CaseBlanche/0/");
    EXPECT_EQ(marks("2G5Type7"), "CaseGrise/0/CocheGrise");

    // Nothing changed since the phone's answer: nothing leaves.
    panel->SNBTrcSend_Click();
    runFor(50);
    EXPECT_THAT(commands(phone), IsEmpty());

    // Unticking the type sends bitmap 0 for it.
    click("2G5Type7");   // grey tick: ticks every subtype
    click("2G5Type7");   // then unticks them all
    panel->SNBTrcSend_Click();
    settle();
    EXPECT_THAT(commands(phone), ElementsAre("70 1F 00 00 00 00"));
}

TEST_F(TracePanel, AReportReplacesTheTicksOfItsTypeOnly)
{
    linktest::TestPhone& phone = connected();
    click("2G5subtype70");   // pending, not sent
    click("2G5subtype12");
    c2G5TRC& trace = *connector->ConnectedZelo()->AId2G5()->Trace();
    // The phone switches QoS "RLC stats" and "LLC stats" on (bitmap 3).
    trace.Activate(1, 3);
    runFor(100);
    commands(phone);
    EXPECT_EQ(marks("2G5subtype10"), "CaseVerte/1/Coche");
    EXPECT_EQ(marks("2G5subtype11"), "CaseVerte/1/Coche");
    EXPECT_EQ(marks("2G5subtype12"), "CaseBlanche/0/");
    EXPECT_EQ(marks("2G5subtype13"), "CaseBlanche/0/");
    EXPECT_EQ(marks("2G5Type1"), "CaseGrise/0/CocheGrise");
    EXPECT_EQ(marks("2G5subtype70"), "CaseBlanche/1/Coche");
    EXPECT_FALSE(panel->tvwTraceConfig()->isHidden());

    // A report for a type without a node changes no mark; a report while not connected
    // reaches no box.
    panel->oTrace2G5_ConfigChange(9, 1);
    EXPECT_EQ(marks("2G5subtype10"), "CaseVerte/1/Coche");
    connector->Disconnect(imei(1), 2);
    settle();
    ASSERT_EQ(connector->State(), 0);
    const std::string before = marks("2G5subtype12");
    panel->oTrace2G5_ConfigChange(1, 0xF);
    EXPECT_EQ(marks("2G5subtype12"), before);
}

TEST_F(TracePanel, ADvbhPhoneGetsTwoBranches)
{
    vorn::PhoneConfig config = vorn::PhoneConfig::dvbhPhone(1);
    config.imei = imei(1);
    server->plug(std::make_shared<linktest::TestPhone>(clock, config, tables));
    connector->Connect(2, imei(1), 1);
    runFor(300);
    declare(phoneDeclares(true));
    makePanel();
    panel->BuildTraceConfigTree();
    connector->ConnectedZelo()->AIdDVBH()->InfosAndSettings()->RequestCapaBilities();
    runFor(100);
    panel->BuildDVBHTraceTree();

    EXPECT_THAT(childTexts("Traces"), ElementsAre("2G5", "DVB-H"));
    EXPECT_FALSE(node("2G5")->isExpanded());
    EXPECT_FALSE(node("DVB-H")->isExpanded());
    EXPECT_THAT(childTexts("DVB-H"), ElementsAre("Radio link"));
    EXPECT_THAT(childTexts("DVB-HType7"), ElementsAre("Radio/modulation"));
    EXPECT_EQ(node("Traces")->child(0)->child(0)->text(0), QStringLiteral("Layer message"));

    // A DVB-H tick goes to application 3; the phone's answer sets its box.
    click("DVB-Hsubtype70");
    panel->SNBTrcSend_Click();
    runFor(100);
    EXPECT_EQ(marks("DVB-Hsubtype70"), "CaseVerte/1/Coche");
    EXPECT_EQ(marks("DVB-H"), "CaseVerte/1/Coche");
    EXPECT_EQ(marks("2G5"), "CaseBlanche/0/");

    // Rebuilt on the next DVB-H report, not doubled.
    panel->BuildDVBHTraceTree();
    EXPECT_THAT(childTexts("Traces"), ElementsAre("2G5", "DVB-H"));
}

// ---- saved configurations

const QByteArray kNight = "<?xml version='1.0'?>\r\n<UserParam version=\"0.0.0\" Name=\"\" ID=\"2\">"
                          "<AID Name=\"2G5\" ID=\"2\"><TYPE ID=\"7\" BITMAP=\"00000001\"/>"
                          "<TYPE ID=\"1\" BITMAP=\"00000003\"/></AID></UserParam>\r\n";

TEST_F(TracePanel, TheListHoldsTheSavedFilesOnceAndAChoiceSendsItsCommandsInOrder)
{
    writeConfig(QStringLiteral("night.xml"), kNight);
    writeConfig(QStringLiteral("drive.test.xml"), kNight);
    writeConfig(QStringLiteral("notes.txt"), "x");
    linktest::TestPhone& phone = connected();
    EXPECT_THAT(comboItems(), ElementsAre("drive.test", "night"));
    EXPECT_EQ(panel->UctlCbTraceConfig()->MarkedIndex(), -1);

    choose(QStringLiteral("night"));
    settle();
    EXPECT_THAT(commands(phone), ElementsAre("70 1F 00 00 00 01", "10 1F 00 00 00 03"));
    EXPECT_EQ(panel->UctlCbTraceConfig()->MarkedIndex(), 2);
    runFor(100);
    EXPECT_EQ(marks("2G5subtype70"), "CaseVerte/1/Coche");

    // A name with dots loads its own file.
    choose(QStringLiteral("drive.test"));
    settle();
    EXPECT_EQ(commands(phone).size(), 2u);
    EXPECT_EQ(panel->UctlCbTraceConfig()->MarkedIndex(), 1);

    // "Send" clears the mark.
    panel->SNBTrcSend_Click();
    EXPECT_EQ(panel->UctlCbTraceConfig()->MarkedIndex(), -1);
}

TEST_F(TracePanel, ABrokenFileSaysWhyAndSendsNothing)
{
    writeConfig(QStringLiteral("good.xml"), kNight);
    writeConfig(QStringLiteral("broken.xml"), "<UserParam><AID ID=\"2\"><TYPE ID=\"7\" BITMAP=\"1\"></AID>");
    writeConfig(QStringLiteral("badvalue.xml"), "<UserParam><AID ID=\"2\"><TYPE ID=\"7\" BITMAP=\"1\"/>"
                                                "<TYPE ID=\"1\" BITMAP=\"G\"/></AID></UserParam>");
    linktest::TestPhone& phone = connected();
    choose(QStringLiteral("good"));
    settle();
    commands(phone);
    boxTexts();

    for (const char* name : {"broken", "badvalue"}) {
        choose(QString::fromLatin1(name));
        settle();
        EXPECT_THAT(commands(phone), IsEmpty()) << name;
        const std::vector<std::string> texts = boxTexts();
        ASSERT_EQ(texts.size(), 1u) << name;
        EXPECT_THAT(texts[0], ::testing::StartsWith("You have error ")) << name;
        EXPECT_GT(texts[0].size(), std::string("You have error ").size()) << name;
        // The configuration in force stays marked.
        EXPECT_EQ(panel->UctlCbTraceConfig()->List(panel->UctlCbTraceConfig()->MarkedIndex()), QStringLiteral("good")) << name;
    }
}

TEST_F(TracePanel, TheDefaultConfigurationIsSentWhenTheTreeIsBuilt)
{
    writeConfig(QStringLiteral("night.xml"), kNight);
    options->setDefaultTraceConfig(QStringLiteral("night"));
    options->Save();
    linktest::TestPhone& phone = connectWith(phoneDeclares());
    panel->BuildTraceConfigTree();
    settle();
    EXPECT_THAT(commands(phone), ElementsAre("70 1F 00 00 00 01", "10 1F 00 00 00 03"));
    EXPECT_EQ(panel->UctlCbTraceConfig()->Text(), QStringLiteral("night"));
    EXPECT_EQ(panel->UctlCbTraceConfig()->MarkedIndex(), 1);

    // A default whose file is missing: the parser's reason, nothing sent, nothing marked.
    options->setDefaultTraceConfig(QStringLiteral("gone"));
    options->Save();
    boxTexts();
    panel->BuildTraceConfigTree();
    settle();
    EXPECT_THAT(commands(phone), IsEmpty());
    const std::vector<std::string> texts = boxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_THAT(texts[0], ::testing::StartsWith("You have error "));
    EXPECT_EQ(panel->UctlCbTraceConfig()->MarkedIndex(), -1);
}

TEST_F(TracePanel, AMissingUserFolderIsReportedAndNothingIsLoaded)
{
    linktest::TestPhone& phone = connected();
    options->setUserParamPath(TempPath(QStringLiteral("nowhere")));
    options->Save();
    boxTexts();

    panel->FillTraceConfigList();
    panel->SNBSaveTraceConfig_Click();
    EXPECT_EQ(host->optionsShown, 2);
    EXPECT_THAT(boxTexts(), ElementsAre("User parameters directory doesn't exist.\r\nCreate it before using user parameters.",
                                        "User parameters directory doesn't exist.\r\nCreate it before using user parameters."));
    EXPECT_EQ(panel->UctlCbTraceConfig()->ListCount(), 0);
    EXPECT_EQ(panel->SaveDialog(), nullptr);

    // The default configuration is then skipped without a word.
    options->setDefaultTraceConfig(QStringLiteral("night"));
    panel->LoadDefaultTraceConfig();
    EXPECT_THAT(boxTexts(), IsEmpty());
    EXPECT_THAT(commands(phone), IsEmpty());
}

} // namespace
