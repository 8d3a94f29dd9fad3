/*
 * Tests a section that grows when ticked and shrinks to its header line when unticked. The fixture
 * puts one with four named children on a shown host, gives it an expanded height of 1200 twips and
 * logs its two events in one list, so that their order can be checked as well as their number.
 * Tests drive it by clicks and by property writes. The last test works without the fixture and
 * covers the reading and writing of property bags.
 */
#include "ControlTestSupport.h"
#include "Twips.h"
#include "UctlFRC.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using testsupport::click;

// A section on a shown host, with children named as the forcing panel names them; the
// section's events are logged in order.
class FrcTest : public ::testing::Test {
protected:
    FrcTest()
    {
        host.resize(300, 300);
        frc = new UctlFRC(&host);
        // 17 pixels are 255 twips, the collapsed height.
        frc->setGeometry(0, 0, 200, 17);
        for (const char* name : {"Img", "lblSubTypeName", "PicLMFRC", "CbDlCs"}) {
            auto* child = new QWidget(frc);
            child->setObjectName(name);
            child->setGeometry(20, 20, 10, 10);
        }
        // Read once the children exist, so that the redraw lays them out, and before the
        // connections, so that nothing it raises gets into a test's log.
        frc->ReadProperties(PropertyBag{{"MaxHeight", 1200}});
        // A hidden section expands without ItemChecked, so the tests that expect this event need a
        // shown host.
        host.show();
        QObject::connect(frc, &UctlFRC::Resize, [this] { log << "resize"; });
        QObject::connect(frc, &UctlFRC::ItemChecked, [this] { log << "ItemChecked"; });
    }
    QWidget* child(const char* name) { return frc->findChild<QWidget*>(name); }
    // Left of the caption, which begins at 285 twips, or 19 pixels.
    QPoint picture() const { return {5, 5}; }

    QWidget host;
    UctlFRC* frc = nullptr;
    QStringList log;
};

TEST_F(FrcTest, TickingRaisesResizeThenItemCheckedAndUntickingResizeOnly)
{
    EXPECT_EQ(frc->Height(), UctlFRC::CollapsedHeight);
    click(*frc, picture());
    EXPECT_TRUE(frc->Checked());
    EXPECT_TRUE(frc->Expanded());
    EXPECT_EQ(frc->Height(), 1200);
    EXPECT_EQ(log, QStringList({"resize", "ItemChecked"}));
    log.clear();
    // 285 and 30 twips are 19 and 2 pixels, so the click lands at (21, 4), just inside the
    // caption's corner.
    click(*frc, {Twips::toPixelsX(285) + 2, Twips::toPixelsY(30) + 2});   // the caption
    EXPECT_FALSE(frc->Checked());
    EXPECT_EQ(frc->Height(), 255);
    EXPECT_EQ(log, QStringList({"resize"}));
    // Elsewhere on the section: not handled.
    click(*frc, {190, 8});
    EXPECT_FALSE(frc->Checked());
    EXPECT_EQ(log, QStringList({"resize"}));
}

TEST_F(FrcTest, ActivateOnATickedSectionRaisesBothAgain)
{
    frc->setChecked(true);
    // Drops the events of the tick itself, leaving those that setActivate raises.
    log.clear();
    frc->setActivate(true);
    EXPECT_EQ(log, QStringList({"resize", "ItemChecked"}));
    EXPECT_EQ(frc->PictureKey(), "CaseVerte+Coche");
}

TEST_F(FrcTest, AHiddenSectionExpandsWithoutItemChecked)
{
    frc->hide();
    frc->setChecked(true);
    EXPECT_EQ(frc->Height(), 1200);
    EXPECT_EQ(log, QStringList({"resize"}));
}

TEST_F(FrcTest, ChildrenShownAndHiddenByName)
{
    child("PicLMFRC")->hide();
    frc->setExpanded(true);
    EXPECT_TRUE(child("CbDlCs")->isVisibleTo(frc));
    EXPECT_FALSE(child("PicLMFRC")->isVisibleTo(frc));   // left as the host had it
    child("PicLMFRC")->show();
    child("Img")->hide();
    frc->setExpanded(false);
    EXPECT_FALSE(child("CbDlCs")->isVisibleTo(frc));
    EXPECT_FALSE(child("PicLMFRC")->isVisibleTo(frc));
    EXPECT_TRUE(child("lblSubTypeName")->isVisibleTo(frc));
    frc->setExpanded(true);
    EXPECT_FALSE(child("Img")->isVisibleTo(frc));        // never touched
    // The collapse hid this child and the expansion did not bring it back, although it had been
    // shown just before. CbDlCs, in contrast, returns with every expansion checked here.
    EXPECT_FALSE(child("PicLMFRC")->isVisibleTo(frc));
    // One resize for each write of Expanded, and no ItemChecked, since the tick never changed.
    EXPECT_EQ(log, QStringList({"resize", "resize", "resize"}));
}

TEST_F(FrcTest, CaptionAndBoxShowTickAndInForce)
{
    struct Case {
        bool checked, activate;
        const char* picture;
        bool bold;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {false, false, "CaseBlanche", false, SysColor::GrayText},
        {false, true, "CaseVerte", true, UctlFRC::CaptionColor},
        {true, false, "CaseBlanche+Coche", true, UctlFRC::CaptionColor},
        {true, true, "CaseVerte+Coche", true, UctlFRC::CaptionColor},
    };
    for (const Case& c : cases) {
        // The rows share one section, so each starts from the state the row before left. Setting
        // both flags every time makes the result depend on the row alone.
        frc->setChecked(c.checked);
        frc->setActivate(c.activate);
        EXPECT_EQ(frc->PictureKey(), c.picture);
        EXPECT_EQ(frc->CaptionBold(), c.bold);
        EXPECT_EQ(frc->CaptionForeColor(), c.colour);
    }
    EXPECT_EQ(UctlFRC::CaptionColor, OleColor::Rgb(0, 74, 115));
}

TEST_F(FrcTest, MaxHeightTakesEffectAtTheNextExpand)
{
    frc->setChecked(true);
    frc->setMaxHeight(600);
    EXPECT_EQ(frc->Height(), 1200);
    // Expanded is already true, yet writing it again lays the section out anew, and that brings
    // the height from 1200 to 600.
    frc->setExpanded(true);
    EXPECT_EQ(frc->Height(), 600);
    // The default MaxHeight shows only the header line.
    frc->setMaxHeight(255);
    frc->Expand();
    EXPECT_EQ(frc->Height(), UctlFRC::CollapsedHeight);
}

TEST_F(FrcTest, WithoutAutoExpandOnlyWritesOfExpandedMove)
{
    frc->setAutoExpand(false);
    click(*frc, picture());
    EXPECT_TRUE(frc->Checked());
    EXPECT_EQ(frc->Height(), 255);
    // The tick moved nothing, so there is no resize in the log.
    EXPECT_EQ(log, QStringList({"ItemChecked"}));
    frc->setExpanded(true);
    EXPECT_EQ(frc->Height(), 1200);
}

TEST(UctlFRC, PropertiesRoundTripAndOmitDefaults)
{
    QWidget host;
    auto* frc = new UctlFRC(&host);
    PropertyBag none;
    frc->WriteProperties(none);
    // With every property at its default, nothing is written.
    EXPECT_EQ(none.count(), 0);

    // AutoExpand off: the stored Expanded stays, the host's layout too.
    frc->setGeometry(0, 0, 100, 40);
    auto* cb = new QWidget(frc);
    QSignalSpy changes(frc, &UserControl::PropertyChanged);
    QSignalSpy resized(frc, &UctlFRC::Resize);
    // Two names are in lower case on purpose: the bag finds them all the same, and they are
    // written back below in the control's own spelling.
    frc->ReadProperties(PropertyBag{{"checked", true}, {"Activate", true}, {"Caption", "Cell lock"},
                                    {"expanded", false}, {"AutoExpand", false}, {"MaxHeight", 900}});
    // Reading a bag does not count as a change, even with six values that differ from the
    // defaults.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(resized.count(), 0);
    EXPECT_FALSE(frc->Expanded());
    EXPECT_EQ(frc->height(), 40);
    // This host is never shown. isVisibleTo still gives an answer, as it looks no further up than
    // the section.
    EXPECT_TRUE(cb->isVisibleTo(frc));
    EXPECT_EQ(frc->Caption(), "Cell lock");
    PropertyBag written;
    frc->WriteProperties(written);
    EXPECT_EQ(written.names(), QStringList({"Checked", "Activate", "Caption", "Expanded", "AutoExpand", "MaxHeight"}));
    EXPECT_FALSE(written.readBool("Expanded", true));
    EXPECT_EQ(written.readInt("MaxHeight", 0), 900);

    // AutoExpand on: the redraw after reading sets Expanded from Checked.
    frc->ReadProperties(PropertyBag{{"Expanded", true}});
    // Checked and AutoExpand are not in this bag, so they fall back to false and true. The redraw
    // then overrides the stored true, collapses the section to 255 and reports that one change.
    EXPECT_FALSE(frc->Expanded());
    EXPECT_EQ(frc->Height(), 255);
    EXPECT_FALSE(cb->isVisibleTo(frc));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toString(), "Expanded");
    frc->setCaption("Voice codec");
    EXPECT_EQ(changes.last().at(0).toString(), "Caption");
}

} // namespace
