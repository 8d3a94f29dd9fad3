/*
 * Exercises the check box control through what a host can observe: its picture key and rendered
 * pixels, the Click and PropertyChanged signals, its size, and the properties it stores. Each test
 * builds its own box, so no state passes between them. User actions go in as mouse clicks at pixel
 * positions, while code changes go through the setters, and the two must signal differently. Sizes
 * and positions of the control are in twips, taken here as 15 to a pixel, so they are converted
 * before being used as click points.
 */
#include "ControlPictures.h"
#include "ControlTestSupport.h"
#include "Twips.h"
#include "UctlCheckBox.h"

#include <QFontMetrics>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using testsupport::click;
using testsupport::render;

// Disabled wins over Activate for the box, and the tick is grey when the box is disabled or
// CheckGrayed is set. Checked and disabled alone therefore gives CaseDisabled+CocheGrise, although
// grayed is false. An unchecked box has no tick part, so grayed changes nothing there.
TEST(UctlCheckBox, PictureFollowsTheStateTable)
{
    struct Case {
        bool checked, enabled, activate, grayed;
        const char* picture;
    };
    const Case cases[] = {
        {true, true, false, false, "CaseBlanche+Coche"},
        {true, true, true, false, "CaseVerte+Coche"},
        {true, true, false, true, "CaseBlanche+CocheGrise"},
        {true, true, true, true, "CaseVerte+CocheGrise"},
        {true, false, false, false, "CaseDisabled+CocheGrise"},
        {true, false, true, true, "CaseDisabled+CocheGrise"},
        {false, true, false, true, "CaseBlanche"},
        {false, true, true, false, "CaseVerte"},
        {false, false, true, false, "CaseDisabled"},
        {false, false, false, true, "CaseDisabled"},
    };
    UctlCheckBox box;
    // One box goes through all the rows, so the key must depend on the current four properties
    // only, not on the state left by the row before. A failure prints them as digits, such as 1100
    // for the first row.
    for (const Case& c : cases) {
        box.setChecked(c.checked);
        box.setEnabled(c.enabled);
        box.setActivate(c.activate);
        box.setCheckGrayed(c.grayed);
        EXPECT_EQ(box.PictureKey(), c.picture) << c.checked << c.enabled << c.activate << c.grayed;
    }
}

TEST(UctlCheckBox, GreenBoxWithGreyTickAndTheSameBoxDisabled)
{
    UctlCheckBox box;
    box.setChecked(true);
    box.setCheckGrayed(true);
    box.setActivate(true);
    // The picture lies one pixel up and left of the control's corner.
    QImage img = render(box);
    EXPECT_EQ(img.pixel(0, 0), ControlPictures::BoxBorder);
    EXPECT_EQ(img.pixel(1, 1), qRgb(37, 255, 87));
    // With that shift, this is pixel (6, 10) of the picture, a point on the tick.
    EXPECT_EQ(img.pixel(5, 9), ControlPictures::GreyTick);
    box.setEnabled(false);
    img = render(box);
    EXPECT_EQ(img.pixel(0, 0), ControlPictures::DisabledBorder);
    EXPECT_EQ(img.pixel(1, 1), ControlPictures::DisabledFill);
    EXPECT_EQ(img.pixel(5, 9), ControlPictures::GreyTick);
}

TEST(UctlCheckBox, ClicksToggleWhenEnabledAndAlwaysRaiseClick)
{
    UctlCheckBox box;
    box.setCaption("GSM 900");
    box.setComment("(E-GSM)");
    QSignalSpy clicks(&box, &UctlCheckBox::Click);
    QSignalSpy changes(&box, &UserControl::PropertyChanged);
    // The caption starts 270 twips from the left, which is 18 pixels at 15 twips each; two more
    // land the click inside the text.
    const int captionX = Twips::toPixelsX(270) + 2;
    const int commentX = Twips::toPixelsX(box.CommentLeft()) + 2;
    // The comment ends at the right edge; the free surface is the row below the texts.
    const QPoint free(captionX, box.height() - 1);
    click(box, {5, 5});            // the picture
    EXPECT_TRUE(box.Checked());
    click(box, {captionX, 5});     // the caption
    EXPECT_FALSE(box.Checked());
    click(box, free);              // the free surface
    EXPECT_TRUE(box.Checked());
    EXPECT_EQ(clicks.count(), 3);
    click(box, {commentX, 5});     // the comment does nothing
    EXPECT_TRUE(box.Checked());
    EXPECT_EQ(clicks.count(), 3);
    // Toggling by mouse raises Click alone; PropertyChanged is kept for changes made from code.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(box.PictureKey(), "CaseBlanche+Coche");

    // Disabling stops the toggle but not the signal: the tick stays and the Click count still goes
    // from 3 to 4.
    box.setEnabled(false);
    click(box, {5, 5});
    EXPECT_TRUE(box.Checked());
    EXPECT_EQ(clicks.count(), 4);

    // Set from code: signalled to the host, no Click.
    box.setChecked(false);
    EXPECT_EQ(clicks.count(), 4);
    EXPECT_EQ(changes.last().at(0).toString(), "Checked");
}

TEST(UctlCheckBox, ActivateChangesOnlyTheBoxColour)
{
    UctlCheckBox box;
    QSignalSpy clicks(&box, &UctlCheckBox::Click);
    box.setActivate(true);
    EXPECT_FALSE(box.Checked());
    EXPECT_EQ(box.PictureKey(), "CaseVerte");
    EXPECT_EQ(clicks.count(), 0);
}

TEST(UctlCheckBox, WidthAndHeightFollowTheTexts)
{
    QWidget host;
    auto* box = new UctlCheckBox(&host);
    box->setCaption("Freq. band");
    box->setComment("GSM");
    const QFontMetrics fm(box->font());
    // Text widths are measured with the box's own font, so the test holds for whatever font is
    // installed. A caption of 60 pixels and a comment of 25 would give 900 and 375 twips, hence a
    // comment at 1230 and a width of 1605.
    const int caption = 15 * fm.horizontalAdvance("Freq. band");
    const int comment = 15 * fm.horizontalAdvance("GSM");
    EXPECT_EQ(box->Width(), 270 + caption + comment + 60);
    EXPECT_EQ(box->CommentLeft(), 270 + caption + 60);
    // The requested height is not kept: the control goes back to one line of text plus one pixel.
    box->setHeight(600);
    EXPECT_EQ(box->Height(), 15 * fm.height() + 15);

    // An empty caption keeps the host's width; the comment still moves.
    box->setWidth(1500);
    box->setCaption("");
    EXPECT_EQ(box->Width(), 1500);
    // 270 for the picture, nothing for the caption and the gap of 60.
    EXPECT_EQ(box->CommentLeft(), 330);
}

TEST(UctlCheckBox, PropertiesRoundTripAndOmitDefaults)
{
    UctlCheckBox box;
    PropertyBag none;
    box.WriteProperties(none);
    EXPECT_EQ(none.count(), 0);

    // The odd letter case is deliberate input: names must be found whatever their case, and are
    // written back below in the control's own spelling.
    const PropertyBag stored{{"checked", true}, {"ACTIVATE", true}, {"Enabled", false}, {"Caption", "Bands"},
                             {"Comment", "all"}, {"CheckGrayed", true}, {"backcolor", SysColor::ButtonFace}};
    UctlCheckBox other;
    QSignalSpy changes(&other, &UserControl::PropertyChanged);
    other.ReadProperties(stored);
    // Loading stored properties is not a change, so the host must not be told of one.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(other.PictureKey(), "CaseDisabled+CocheGrise");
    EXPECT_EQ(render(other).pixel(other.width() - 1, 1), testsupport::rgb(SysColor::ButtonFace));
    PropertyBag written;
    other.WriteProperties(written);
    // Every value differs from its default, so none is omitted. The comparison also fixes the
    // order in which they are written.
    EXPECT_EQ(written.names(),
              QStringList({"Checked", "Activate", "Enabled", "Caption", "Comment", "CheckGrayed", "Backcolor"}));
    EXPECT_EQ(written.readString("Caption", ""), "Bands");
    EXPECT_EQ(written.readColor("Backcolor", 0), SysColor::ButtonFace);

    other.setBackcolor(SysColor::Window);
    EXPECT_EQ(changes.last().at(0).toString(), "Backcolor");
}

} // namespace
