/*
 * Checks the layer that stands between the program's controls and Qt: units, colours, property
 * storage, pictures, dialogs, clipboard, waiting and input codes. The conversions are tested as
 * tables of inputs and expected results. Dialogs and the clipboard are reached through a current
 * service, which a scoped object swaps for a scripted or in-memory one and puts back when it goes.
 * The waiting tests combine Qt's real event queue with a virtual clock, so a five-second time-out
 * takes no real time.
 */
#include "ClipboardService.h"
#include "CommonDialog.h"
#include "ControlPictures.h"
#include "ControlTestSupport.h"
#include "EventWait.h"
#include "ImageList.h"
#include "InputCodes.h"
#include "OleColor.h"
#include "PropertyBag.h"
#include "ScriptedDialogs.h"
#include "Twips.h"
#include "VirtualClock.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

TEST(Twips, ConvertAtFifteenTwipsPerPixelRoundingHalvesToEven)
{
    EXPECT_EQ(Twips::perPixelX(), 15);
    EXPECT_EQ(Twips::perPixelY(), 15);
    struct Case {
        double twips;
        int pixels;
    };
    // Halves go to the even neighbour: 22.5 / 15 = 1.5 gives 2, but 37.5 / 15 = 2.5 also gives 2,
    // while 112.5 / 15 = 7.5 gives 8. The negative case follows the same rule, -1.5 to -2.
    // Rounding halves away from zero would fail on 37.5.
    const Case cases[] = {{0, 0}, {100, 7}, {105, 7}, {112.5, 8}, {22.5, 2}, {37.5, 2}, {-22.5, -2}, {255, 17}, {30, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(Twips::toPixelsX(c.twips), c.pixels) << c.twips;
        EXPECT_EQ(Twips::toPixelsY(c.twips), c.pixels) << c.twips;
    }
    // A round trip is not exact: 100 twips become 7 px, and 7 * 15 = 105.
    EXPECT_EQ(Twips::toTwipsX(Twips::toPixelsX(100)), 105);
}

TEST(Twips, PlacesWidgetsInTheirParentAndGivesOuterScreenRectangles)
{
    QWidget window;
    window.setGeometry(100, 80, 300, 200);
    QWidget* child = new QWidget(&window);
    // In twips: left 150, top 300, width 1500 and height 100 become 10, 20, 100 and 7 px. The
    // height therefore reads back as 105 and not as the 100 that was set.
    Twips::setGeometry(child, 150, 300, 1500, 100);
    EXPECT_EQ(child->geometry(), QRect(10, 20, 100, 7));
    EXPECT_EQ(Twips::left(child), 150);
    EXPECT_EQ(Twips::height(child), 105);
    Twips::setTop(child, 45);
    EXPECT_EQ(child->y(), 3);
    window.show();
    // The child is 3 px down by now, because setTop(45) moved it while leaving its size alone.
    EXPECT_EQ(Twips::outerScreenRect(child), QRect(window.mapToGlobal(QPoint(10, 3)), QSize(100, 7)));
    // A window's outer rectangle is its frame, larger than its client area.
    EXPECT_EQ(Twips::outerScreenRect(&window), window.frameGeometry());
}

TEST(OleColor, TranslatesStoredValuesAndSystemColours)
{
    // Red is in the low byte and blue in the high one: 115 is 0x73, 74 is 0x4A and red is 0, which
    // makes 0x734A00. QColor takes the opposite order, so 0x00FF8040 comes out as red 0x40 and
    // blue 0xFF.
    EXPECT_EQ(OleColor::Rgb(0, 74, 115), 0x734A00u);
    EXPECT_EQ(OleColor::toQColor(0x00FF8040), QColor(0x40, 0x80, 0xFF));
    EXPECT_EQ(OleColor::TranslateColor(0x00123456), 0x123456);
    const QPalette pal = QGuiApplication::palette();
    struct Case {
        std::uint32_t ole;
        QColor colour;
    };
    // System colours are compared with the palette in use and not with fixed values, so the test
    // holds under any desktop theme.
    const Case cases[] = {
        {SysColor::Window, pal.color(QPalette::Base)},
        {SysColor::WindowText, pal.color(QPalette::Text)},
        {SysColor::AppWorkspace, pal.color(QPalette::Dark)},
        {SysColor::Highlight, pal.color(QPalette::Highlight)},
        {SysColor::ButtonFace, pal.color(QPalette::Button)},
        {SysColor::ButtonShadow, pal.color(QPalette::Dark)},
        {SysColor::GrayText, pal.color(QPalette::Disabled, QPalette::Text)},
        {SysColor::ButtonText, pal.color(QPalette::ButtonText)},
        {SysColor::Highlight3D, pal.color(QPalette::Light)},
        {SysColor::Light3D, pal.color(QPalette::Midlight)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OleColor::toQColor(c.ole).rgb(), c.colour.rgb()) << std::hex << c.ole;
        EXPECT_EQ(OleColor::TranslateColor(c.ole), static_cast<std::int32_t>(OleColor::fromQColor(c.colour)));
    }
    // These are neither plain 24-bit colours nor known system colours. They give -1 or an invalid
    // QColor, never some fallback colour.
    for (std::uint32_t bad : {0x80000019u, 0x8000001Fu, 0x80001000u, 0x01000005u, 0xFFFFFFFFu}) {
        EXPECT_EQ(OleColor::TranslateColor(bad), -1) << std::hex << bad;
        EXPECT_FALSE(OleColor::toQColor(bad).isValid());
    }
}

TEST(PropertyBag, ReadsWithoutRegardToCaseWithTypedDefaults)
{
    // The values are deliberately of mixed types: each read converts to the type asked for.
    // -2147483633 is the signed form of 0x8000000F, the stored value of ButtonFace, and the text
    // "False" reads as a false boolean.
    const PropertyBag bag{{"Style", 3}, {"Caption", "Freq. band"}, {"Checked", true}, {"Enabled", "False"},
                          {"BackColor", -2147483633}, {"Max", "abc"}, {"TabPosition", 915.4f}};
    EXPECT_EQ(bag.readInt("style", 0), 3);
    EXPECT_EQ(bag.readString("CAPTION", "x"), "Freq. band");
    EXPECT_TRUE(bag.readBool("checked", false));
    EXPECT_FALSE(bag.readBool("Enabled", true));
    EXPECT_EQ(bag.readColor("Backcolor", 0), SysColor::ButtonFace);
    EXPECT_EQ(bag.readInt("Max", 42), 42);                    // does not convert: the default
    EXPECT_EQ(bag.readInt("TabPosition", 0), 915);
    EXPECT_EQ(bag.readInt("Absent", -7), -7);
    EXPECT_EQ(bag.readString("Absent", "caption"), "caption");
    EXPECT_FALSE(bag.ReadProperty("Absent").isValid());
}

TEST(PropertyBag, WritesOmitDefaultsAndKeepFirstSpellingAndOrder)
{
    PropertyBag bag;
    // A third argument is the default, and a value equal to it is not stored. BackColor is written
    // without one and so is kept whatever its value.
    bag.WriteProperty("Style", 1, 1);
    bag.WriteProperty("BackColor", SysColor::ButtonFace);
    bag.WriteProperty("Caption", QString("Caption"), QString("Caption"));
    bag.WriteProperty("Min", 7, 0);
    EXPECT_EQ(bag.names(), QStringList({"BackColor", "Min"}));
    bag.WriteProperty("MIN", 9, 0);
    // The new value replaces the old one under the name as first spelt, in its first place.
    EXPECT_EQ(bag.names(), QStringList({"BackColor", "Min"}));
    EXPECT_EQ(bag.readInt("Min", 0), 9);
    // Writing the default forgets a value stored before.
    bag.WriteProperty("min", 0, 0);
    EXPECT_FALSE(bag.contains("Min"));
    // Only BackColor is left.
    EXPECT_EQ(bag.count(), 1);
}

TEST(ImageList, KeysPositionsAndOverlay)
{
    ImageList list;
    ControlPictures::AddTickBoxPictures(list);
    // Positions run from 1 to Count(), and IndexOf uses 0 for a key it does not find. Picture(0)
    // and Picture(6) below are therefore the first positions outside the list on either side.
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(list.IndexOf("Coche"), 1);
    EXPECT_EQ(list.IndexOf("caseverte"), 5);
    EXPECT_EQ(list.IndexOf("CaseGrise"), 0);
    EXPECT_EQ(list.Key(3), "CaseBlanche");
    // A key that differs only in case counts as already present: the picture is refused, and Add
    // says so by returning false.
    EXPECT_FALSE(list.Add("coche", QPixmap(16, 16)));
    EXPECT_TRUE(list.Picture(0).isNull());
    EXPECT_TRUE(list.Picture(6).isNull());
    EXPECT_TRUE(list.Picture("Nothing").isNull());
    EXPECT_TRUE(list.Overlay("Nothing", "Coche").isNull());

    list.setBackColor(QColor(10, 20, 30));
    // The first picture is the base and the second is laid over it, with the back colour showing
    // where both are transparent. The pixels below check the layers in turn: background, border,
    // fill, tick.
    const QImage img = list.Overlay("CaseVerte", "Coche").toImage();
    EXPECT_EQ(img.size(), QSize(16, 16));
    EXPECT_EQ(img.pixel(0, 0), qRgb(10, 20, 30));              // outside the box: the background
    EXPECT_EQ(img.pixel(1, 1), ControlPictures::BoxBorder);
    EXPECT_EQ(img.pixel(2, 2), qRgb(37, 255, 87));              // the box's fill
    EXPECT_EQ(img.pixel(6, 10), qRgb(0, 0, 0));                 // the tick over it
}

TEST(ControlPictures, BoxesTicksAndOptionMarksInTheirColours)
{
    ImageList boxes;
    ControlPictures::AddTickBoxPictures(boxes);
    const auto pixel = [](const ImageList& l, const char* key, int x, int y) {
        return l.Picture(key).toImage().pixel(x, y);
    };
    // The fill is a gradient that grows lighter towards the lower right: 218 at (2, 2) and 255 at
    // (12, 12). A sample is good only for its own point.
    EXPECT_EQ(pixel(boxes, "CaseBlanche", 2, 2), qRgb(218, 218, 218));
    EXPECT_EQ(pixel(boxes, "CaseBlanche", 12, 12), qRgb(255, 255, 255));
    EXPECT_EQ(pixel(boxes, "CaseVerte", 12, 12), qRgb(142, 255, 171));
    EXPECT_EQ(pixel(boxes, "CaseDisabled", 13, 13), ControlPictures::DisabledBorder);
    EXPECT_EQ(pixel(boxes, "CaseDisabled", 7, 2), ControlPictures::DisabledFill);
    EXPECT_EQ(pixel(boxes, "CocheGrise", 6, 10), ControlPictures::GreyTick);
    EXPECT_EQ(qAlpha(pixel(boxes, "Coche", 2, 2)), 0);          // transparent around the tick

    ImageList marks;
    ControlPictures::AddOptionPictures(marks);
    EXPECT_EQ(marks.Count(), 6);
    // (7, 7) is the middle of the mark, where the dot shows when the option is selected and the
    // fill when it is not. The focus ring leaves the dot black.
    EXPECT_EQ(pixel(marks, "On", 7, 7), qRgb(0, 0, 0));
    EXPECT_EQ(pixel(marks, "Off", 7, 7), qRgb(255, 255, 255));
    EXPECT_EQ(pixel(marks, "OffDisabled", 7, 7), qRgb(206, 206, 206));
    EXPECT_EQ(pixel(marks, "OnDisabled", 7, 7), qRgb(134, 134, 134));
    EXPECT_EQ(pixel(marks, "OnWithFocus", 7, 7), qRgb(0, 0, 0));
    EXPECT_EQ(pixel(marks, "On", 4, 7), qRgb(255, 251, 240));
    // The focus ring is darker than the plain ring.
    EXPECT_LT(qGray(pixel(marks, "OffWithFocus", 7, 2)), qGray(pixel(marks, "Off", 7, 2)));
    EXPECT_EQ(qAlpha(pixel(marks, "Off", 0, 0)), 0);
}

TEST(DialogService, MessageBoxesCarryTheProgramTitleAndScriptedAnswers)
{
    ScriptedDialogs fake;
    ScopedDialogService scope(fake);
    // Queues one answer. The first MsgBox takes it, so the later calls find none and fall back to
    // their default button.
    fake.answerMessageBox(MsgBoxAnswer::No);
    EXPECT_EQ(MsgBox("Use of default parameter cause forcing deactivation.\r\nContinue ?",
                     MsgBoxStyle::YesNo | MsgBoxStyle::Question, "Freq. band"),
              MsgBoxAnswer::No);
    // Unscripted boxes answer with their default button.
    EXPECT_EQ(MsgBox("A", MsgBoxStyle::YesNo), MsgBoxAnswer::Yes);
    // The default is counted among the buttons shown: the second of Yes and No is No, and the
    // third of Yes, No and Cancel is Cancel. A style that names no buttons has OK alone.
    EXPECT_EQ(MsgBox("B", MsgBoxStyle::YesNo | MsgBoxStyle::DefaultButton2), MsgBoxAnswer::No);
    EXPECT_EQ(MsgBox("C", MsgBoxStyle::YesNoCancel | MsgBoxStyle::DefaultButton3), MsgBoxAnswer::Cancel);
    EXPECT_EQ(MsgBox("D", MsgBoxStyle::Exclamation), MsgBoxAnswer::Ok);

    ASSERT_EQ(fake.messageBoxes().size(), 5u);
    EXPECT_EQ(fake.messageBoxes()[0].prompt, "Use of default parameter cause forcing deactivation.\r\nContinue ?");
    EXPECT_EQ(fake.messageBoxes()[0].title, "Freq. band");
    EXPECT_EQ(fake.messageBoxes()[0].style, MsgBoxStyle::YesNo | MsgBoxStyle::Question);
    // A box opened without a title gets the program's.
    EXPECT_EQ(fake.messageBoxes()[1].title, ProgramTitle());
    EXPECT_EQ(ProgramTitle(), "Halvex4");
}

TEST(DialogService, CommonDialogKeepsItsSettingsAndCancelChangesNothing)
{
    ScriptedDialogs fake;
    ScopedDialogService scope(fake);
    CommonDialog cdlg;
    cdlg.DialogTitle = "Open QUELM Zelo replay file";
    cdlg.Filter = "Zelo File (*.zf2)|*.zf2";
    cdlg.InitDir = "/traces";
    cdlg.Flags = 3152909;
    cdlg.FileName = "old.zf2";
    // An empty optional stands for Cancel. ShowOpen then returns false and FileName keeps the
    // value it had before.
    fake.answerFileDialog(std::nullopt);
    EXPECT_FALSE(cdlg.ShowOpen());
    EXPECT_EQ(cdlg.FileName, "old.zf2");
    fake.answerFileDialog(QString("/traces/day.zf2"));
    EXPECT_TRUE(cdlg.ShowSave());
    EXPECT_EQ(cdlg.FileName, "/traces/day.zf2");
    ASSERT_EQ(fake.fileDialogs().size(), 2u);
    // Each request is a record of the settings at the time of the call, so the dialog's properties
    // can be checked after they have changed.
    const FileDialogRequest& open = fake.fileDialogs()[0];
    EXPECT_EQ(open.kind, FileDialogRequest::Open);
    EXPECT_EQ(open.title, "Open QUELM Zelo replay file");
    EXPECT_EQ(open.filter, "Zelo File (*.zf2)|*.zf2");
    EXPECT_EQ(open.initDir, "/traces");
    EXPECT_EQ(open.flags, 3152909u);
    EXPECT_TRUE(open.flags & FileDialogFlags::FileMustExist);
    EXPECT_EQ(fake.fileDialogs()[1].kind, FileDialogRequest::Save);

    cdlg.Color = 0x0000FF;
    EXPECT_FALSE(cdlg.ShowColor());   // unscripted: cancelled
    EXPECT_EQ(cdlg.Color, 0x0000FFu);
    fake.answerColorDialog(0x80C0FFu);
    EXPECT_TRUE(cdlg.ShowColor());
    EXPECT_EQ(cdlg.Color, 0x80C0FFu);
    // The first colour request still holds 0x0000FF, although the dialog's colour has since become
    // 0x80C0FF.
    EXPECT_EQ(fake.colorDialogs()[0].initialColor, 0x0000FFu);

    fake.answerFolderDialog(QString("/export"));
    EXPECT_EQ(dialogs().folderDialog({"Select directory", "/home", nullptr}), QString("/export"));
    // The same request again gets nothing, as the single scripted answer is used up; an unscripted
    // folder dialog counts as cancelled.
    EXPECT_EQ(dialogs().folderDialog({"Select directory", "/home", nullptr}), std::nullopt);
    EXPECT_EQ(fake.folderDialogs()[0].initialFolder, "/home");
}

TEST(DialogService, ScopedServiceRestoresTheOneBefore)
{
    ScriptedDialogs outer;
    ScopedDialogService a(outer);
    {
        ScriptedDialogs inner;
        // Declared after the service it installs, so it is destroyed first and the current service
        // never refers to an object that is gone.
        ScopedDialogService b(inner);
        MsgBox("inner");
        EXPECT_EQ(inner.messageBoxes().size(), 1u);
    }
    MsgBox("outer");
    EXPECT_EQ(outer.messageBoxes().size(), 1u);
}

TEST(DialogService, FileFiltersBecomeQtNameFilters)
{
    // The text is a row of label and pattern pairs separated by bars. A label that already shows
    // its pattern in brackets is kept as it is; otherwise the patterns are added, with semicolons
    // turned into spaces as Qt expects.
    EXPECT_EQ(QtDialogService::nameFilters("Zelo File (*.zf2)|*.zf2"), QStringList({"Zelo File (*.zf2)"}));
    EXPECT_EQ(QtDialogService::nameFilters("Pictures|*.bmp;*.gif|All|*.*"),
              QStringList({"Pictures (*.bmp *.gif)", "All (*.*)"}));
    EXPECT_TRUE(QtDialogService::nameFilters("").isEmpty());
}

TEST(ClipboardService, MemoryAndSystemClipboardsClearSetAndGet)
{
    clipboard().SetText("0A1B");
    EXPECT_EQ(clipboard().GetText(), "0A1B");
    clipboard().Clear();
    EXPECT_EQ(clipboard().GetText(), "");

    MemoryClipboard fake;
    // From here clipboard() is the in-memory one. Text set through it is found in the fake, and
    // clearing the fake shows through it, so both are the same object.
    ScopedClipboard scope(fake);
    clipboard().SetText("FF");
    EXPECT_EQ(fake.GetText(), "FF");
    fake.Clear();
    EXPECT_EQ(clipboard().GetText(), "");
}

TEST(EventWait, RunsPendingEventsUntilTheConditionHolds)
{
    hclock::VirtualClock clock;
    int ran = 0;
    bool done = false;
    // Queued calls run in the order they were posted, so the counter goes up before the condition
    // turns true. Nothing advances the clock here, so the time-out cannot end the wait.
    QMetaObject::invokeMethod(qApp, [&] { ++ran; }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(qApp, [&] { done = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(WaitUntil([&] { return done; }, 5000, clock));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(clock.pending(), 0u);   // the time-out was cancelled

    // Already true: returns at once, leaving pending events for later.
    QMetaObject::invokeMethod(qApp, [&] { ++ran; }, Qt::QueuedConnection);
    EXPECT_TRUE(WaitUntil([] { return true; }, 5000, clock));
    EXPECT_EQ(ran, 1);
    // Besides proving that the event was still waiting, this runs it while the counter it refers
    // to exists.
    DoEvents();
    EXPECT_EQ(ran, 2);
}

TEST(EventWait, GivesUpWhenTheTimeOutPasses)
{
    hclock::VirtualClock clock;
    int checks = 0;
    // Events move the clock: 4999 ms is not yet the end, 1 ms more is.
    QMetaObject::invokeMethod(qApp, [&] {
        clock.advance(4999);
        // Posted from inside the first event, so the wait has to go round again at 4999 ms before
        // the last millisecond passes.
        QMetaObject::invokeMethod(qApp, [&] { clock.advance(1); }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    EXPECT_FALSE(WaitUntil([&] { ++checks; return false; }, 5000, clock));
    // One check alone would mean that the wait had given up without looking at the condition again
    // after events ran.
    EXPECT_GE(checks, 2);
    EXPECT_EQ(clock.nowMs(), 5000);
}

TEST(InputCodes, KeysButtonsAndShiftState)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int code;
    };
    // A code stands for a key, not a character: Shift leaves Z at 90, and "!" gives 49, the code
    // of the 1 key. The keypad has codes of its own, so 5 becomes 101 there and minus is 109
    // instead of 189. A key without a code gives 0.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, 65},     {Qt::Key_Z, Qt::ShiftModifier, 90}, {Qt::Key_0, Qt::NoModifier, 48},
        {Qt::Key_5, Qt::KeypadModifier, 101}, {Qt::Key_End, Qt::NoModifier, 35}, {Qt::Key_Home, Qt::NoModifier, 36},
        {Qt::Key_Left, Qt::NoModifier, 37},  {Qt::Key_Right, Qt::NoModifier, 39}, {Qt::Key_Up, Qt::NoModifier, 38},
        {Qt::Key_Down, Qt::NoModifier, 40},  {Qt::Key_F1, Qt::NoModifier, 112}, {Qt::Key_Delete, Qt::NoModifier, 46},
        {Qt::Key_Return, Qt::NoModifier, 13}, {Qt::Key_Escape, Qt::NoModifier, 27},
        {Qt::Key_Exclam, Qt::ShiftModifier, 49}, {Qt::Key_Minus, Qt::KeypadModifier, 109},
        {Qt::Key_Minus, Qt::NoModifier, 189}, {Qt::Key_Plus, Qt::KeypadModifier, 107},
        {Qt::Key_MediaPlay, Qt::NoModifier, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InputCodes::KeyCode(c.key, c.modifiers), c.code) << std::hex << c.key;
    const QKeyEvent event(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(InputCodes::KeyCode(event), 39);
    // The states are bits that add up: Shift 1 and Control 2 make 3, and Alt is 4. The buttons
    // work the same way, with 2 for the right one and 1 + 4 = 5 for left and middle together.
    EXPECT_EQ(InputCodes::Shift(Qt::ShiftModifier | Qt::ControlModifier), 3);
    EXPECT_EQ(InputCodes::Shift(Qt::AltModifier), 4);
    EXPECT_EQ(InputCodes::Buttons(Qt::LeftButton | Qt::MiddleButton), 5);
    EXPECT_EQ(InputCodes::Buttons(Qt::RightButton), 2);
}

} // namespace
