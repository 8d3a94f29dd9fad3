#include "ClipboardService.h"
#include "ControlTestSupport.h"
#include "HexValueBox.h"
#include "ScriptedDialogs.h"
#include "Twips.h"

#include "VirtualClock.h"

#include <QAction>
#include <QFontMetrics>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using testsupport::mouse;
using testsupport::render;

// A box with a memory clipboard and scripted message boxes, on a virtual clock.
struct HexBoxFixture : ::testing::Test {
    hclock::VirtualClock clock;
    MemoryClipboard memory;
    ScopedClipboard clipboardScope{memory};
    ScriptedDialogs dialogs;
    ScopedDialogService dialogScope{dialogs};
    HexValueBox box{nullptr, clock};
    QSignalSpy changes{&box, &HexValueBox::Change};

    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(&box, k, m); }
    void type(const char* text) { QTest::keyClicks(&box, text); }
    void setText(const char* text)
    {
        box.setText(text);
        changes.clear();
    }
    // The caret moved to a gap with the keys.
    void caretTo(int gap)
    {
        key(Qt::Key_Home);
        for (int i = 0; i < gap; ++i)
            key(Qt::Key_Right);
    }
    int digitWidth(QChar c) const { return Twips::toTwipsX(QFontMetrics(box.font()).horizontalAdvance(c)); }
};

TEST_F(HexBoxFixture, TypingTakesHexDigitsOnlyAndStoresThemUpperCase)
{
    type("a1F");
    EXPECT_EQ(box.Text(), "A1F");
    EXPECT_EQ(box.Caret(), 3);
    EXPECT_EQ(changes.count(), 3);
    changes.clear();
    type("g .");
    key(Qt::Key_C, Qt::ControlModifier);   // no selection: nothing to copy
    EXPECT_EQ(box.Text(), "A1F");
    EXPECT_EQ(changes.count(), 0);

    // A typed digit replaces a selection left of the caret, the caret going to its first gap.
    key(Qt::Key_Left, Qt::ShiftModifier);
    key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(box.Selection(), -2);
    key(Qt::Key_End);
    caretTo(1);
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(box.Selection(), 2);
    type("7");
    EXPECT_EQ(box.Text(), "A7");
    EXPECT_EQ(box.Caret(), 2);
    EXPECT_EQ(box.Selection(), 0);
    EXPECT_TRUE(box.SelectionBar().isEmpty());
}

TEST_F(HexBoxFixture, MaxLengthCutsTypedAndWrittenDigits)
{
    box.setMaxLength(2);
    setText("12");
    caretTo(0);
    type("5");
    EXPECT_EQ(box.Text(), "51");
    EXPECT_EQ(box.Caret(), 0);
    key(Qt::Key_End);
    type("9");
    EXPECT_EQ(box.Text(), "51");
    EXPECT_EQ(box.Caret(), 2);

    // The cut to MaxLength characters comes before the blanks are dropped.
    box.setMaxLength(4);
    box.setText("12 34");
    EXPECT_EQ(box.Text(), "123");
    EXPECT_EQ(box.Caret(), 3);
}

TEST_F(HexBoxFixture, PasteChecksTheTextAndRefusesBadText)
{
    setText("FF");
    caretTo(1);
    memory.SetText("01 ab 02");
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box.Text(), "F01AB02F");
    EXPECT_EQ(box.Caret(), 7);
    EXPECT_EQ(changes.count(), 1);

    memory.SetText("0x12");
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box.Text(), "F01AB02F");
    ASSERT_EQ(dialogs.messageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.messageBoxes()[0].prompt, "Text can not be paste in this control.\r\nCheck text format.");
    EXPECT_EQ(dialogs.messageBoxes()[0].style, MsgBoxStyle::OkOnly);
    EXPECT_EQ(changes.count(), 1);

    // An empty clipboard pasted over a selection deletes it.
    memory.Clear();
    key(Qt::Key_Home, Qt::ShiftModifier);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box.Text(), "F");
    EXPECT_EQ(box.Caret(), 0);

    // A refused Text write keeps the digits, the caret and the selection.
    key(Qt::Key_End, Qt::ShiftModifier);
    box.setText("12-34");
    EXPECT_EQ(box.Text(), "F");
    EXPECT_EQ(box.Caret(), 1);
    EXPECT_EQ(box.Selection(), 1);
    EXPECT_EQ(dialogs.messageBoxes().size(), 2u);
}

TEST_F(HexBoxFixture, ShiftKeysSelectFromTheAnchor)
{
    setText("0123456789");
    caretTo(1);
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(box.Selection(), 3);
    EXPECT_EQ(box.SelStart(), 2);
    EXPECT_EQ(box.SelLength(), 3);
    const QRect leftOfCaret = box.SelectionBar();
    key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);   // Shift does not stop Ctrl+C
    EXPECT_EQ(memory.GetText(), "123");

    caretTo(4);
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(box.Selection(), -3);
    EXPECT_EQ(box.SelStart(), 2);
    const QRect rightOfCaret = box.SelectionBar();
    EXPECT_EQ(rightOfCaret.left(), leftOfCaret.left());
    EXPECT_EQ(rightOfCaret.left(), box.DigitLeft(1) + 15);
    EXPECT_EQ(rightOfCaret.width(), leftOfCaret.width() + 15);
    EXPECT_EQ(rightOfCaret.top(), 30);
    EXPECT_EQ(rightOfCaret.height(), 180);

    caretTo(5);
    key(Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(box.Caret(), 0);
    EXPECT_EQ(box.Selection(), -5);
    key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(box.Caret(), 10);
    EXPECT_EQ(box.Selection(), 5);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(memory.GetText(), "56789");
    EXPECT_EQ(box.Text(), "01234");
    EXPECT_EQ(box.Caret(), 5);

    // Left at the start and Right at the end keep the selection.
    key(Qt::Key_Left, Qt::ShiftModifier);
    key(Qt::Key_Right);
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(box.Caret(), 5);
    EXPECT_EQ(box.Selection(), 0);
    key(Qt::Key_Home);
    key(Qt::Key_End, Qt::ShiftModifier);
    key(Qt::Key_Home);
    key(Qt::Key_Left);
    EXPECT_EQ(box.Selection(), 0);
}

TEST_F(HexBoxFixture, DeleteAndBackspace)
{
    setText("ABCDEF");
    caretTo(6);
    key(Qt::Key_Delete);   // nothing after the caret: still a redraw and Change
    EXPECT_EQ(box.Text(), "ABCDEF");
    EXPECT_EQ(changes.count(), 1);
    key(Qt::Key_Backspace);
    EXPECT_EQ(box.Text(), "ABCDE");
    EXPECT_EQ(box.Caret(), 5);
    caretTo(1);
    key(Qt::Key_Delete);
    EXPECT_EQ(box.Text(), "ACDE");
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Backspace);   // a selection left of the caret goes, the caret to its first gap
    EXPECT_EQ(box.Text(), "AE");
    EXPECT_EQ(box.Caret(), 1);
    key(Qt::Key_Home);
    key(Qt::Key_End, Qt::ShiftModifier);
    key(Qt::Key_Home);
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Left);
    changes.clear();
    key(Qt::Key_Backspace);   // at the start nothing happens
    EXPECT_EQ(box.Text(), "AE");
    EXPECT_EQ(changes.count(), 0);
    key(Qt::Key_End);
    key(Qt::Key_Home, Qt::ShiftModifier);   // selection right of the caret: 2 digits
    key(Qt::Key_Delete);
    EXPECT_EQ(box.Text(), "");
    EXPECT_EQ(box.Caret(), 0);
}

TEST_F(HexBoxFixture, LockedBoxCopiesButNeverEdits)
{
    setText("1234");
    box.setLocked(true);
    EXPECT_EQ(render(box).pixel(2, 2), testsupport::rgb(SysColor::Light3D));
    key(Qt::Key_Home, Qt::ShiftModifier);
    ASSERT_EQ(box.Selection(), -4);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(memory.GetText(), "1234");
    memory.SetText("old");
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(memory.GetText(), "1234");
    memory.SetText("99");
    key(Qt::Key_V, Qt::ControlModifier);
    type("5");
    key(Qt::Key_Delete);
    key(Qt::Key_End);
    key(Qt::Key_Backspace);
    EXPECT_EQ(box.Text(), "1234");
    EXPECT_EQ(changes.count(), 0);
    // A Text write works while locked, without Change.
    box.setText("AB");
    EXPECT_EQ(box.Text(), "AB");
    EXPECT_EQ(changes.count(), 0);
    box.setLocked(false);
    EXPECT_EQ(render(box).pixel(2, 2), testsupport::rgb(SysColor::Window));
}

TEST_F(HexBoxFixture, DigitsAreLaidOutAsBytesWithTheCaretAfterTheGap)
{
    setText("0123456789ABCDEF");
    setText("01234567");
    int x = 15;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(box.DigitLeft(i), x) << i;
        EXPECT_EQ(box.DigitWidth(i), digitWidth(QChar('0' + i)) + (i % 2 ? 60 : 0)) << i;
        x += box.DigitWidth(i);
    }
    caretTo(2);
    EXPECT_EQ(box.CaretLeft(), box.DigitLeft(1) + box.DigitWidth(1));
    EXPECT_EQ(box.CaretLeft(), box.DigitLeft(2));
    caretTo(0);
    EXPECT_EQ(box.CaretLeft(), 15);
}

TEST_F(HexBoxFixture, HighlightColoursItsDigitsAndRaisesChange)
{
    setText("00112233");
    box.setHighlightStart(2);
    box.setHighlightLength(2);
    EXPECT_EQ(changes.count(), 2);
    const QImage img = render(box);
    const auto at = [&](int digit) {
        return img.pixel(Twips::toPixelsX(box.DigitLeft(digit)) + 1, Twips::toPixelsY(15) + 1);
    };
    EXPECT_EQ(at(2), qRgb(255, 0, 0));
    EXPECT_EQ(at(3), qRgb(255, 0, 0));
    EXPECT_NE(at(1), qRgb(255, 0, 0));
    EXPECT_NE(at(4), qRgb(255, 0, 0));
    // Yellow digits on the red ground.
    bool yellow = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = Twips::toPixelsX(box.DigitLeft(2)); x < Twips::toPixelsX(box.DigitLeft(4)); ++x)
            yellow = yellow || img.pixel(x, y) == qRgb(255, 255, 0);
    EXPECT_TRUE(yellow);
}

TEST_F(HexBoxFixture, CaretBlinksOnlyWhileFocused)
{
    QWidget window;
    box.setParent(&window);
    box.show();
    auto* other = new QPushButton(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    EXPECT_FALSE(box.CaretShown());
    box.setFocus();
    EXPECT_TRUE(box.CaretShown());
    clock.advance(599);
    EXPECT_TRUE(box.CaretShown());
    clock.advance(1);
    EXPECT_FALSE(box.CaretShown());
    clock.advance(600);
    EXPECT_TRUE(box.CaretShown());
    other->setFocus();
    EXPECT_FALSE(box.CaretShown());
    clock.advance(1200);
    EXPECT_FALSE(box.CaretShown());
    box.setParent(nullptr);
}

TEST_F(HexBoxFixture, CopyCutAndPasteComeBeforeTheWindowShortcuts)
{
    QWidget window;
    auto* exit = new QAction(&window);
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    window.addAction(exit);
    QSignalSpy exits(exit, &QAction::triggered);
    box.setParent(&window);
    box.show();
    auto* other = new QPushButton(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    other->setFocus();
    QTest::keyClick(other, Qt::Key_X, Qt::ControlModifier);
    ASSERT_EQ(exits.count(), 1);   // the shortcut is live in this window

    setText("ABCD");
    box.setFocus();
    key(Qt::Key_Home, Qt::ShiftModifier);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(exits.count(), 1);
    EXPECT_EQ(memory.GetText(), "ABCD");
    EXPECT_EQ(box.Text(), "");

    // A locked box has nothing to cut: Ctrl+X is its window's again, Ctrl+C still copies.
    setText("ABCD");
    box.setLocked(true);
    key(Qt::Key_Home, Qt::ShiftModifier);
    memory.SetText("old");
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(exits.count(), 2);
    EXPECT_EQ(memory.GetText(), "old");
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(memory.GetText(), "ABCD");
    EXPECT_EQ(box.Text(), "ABCD");
    box.setParent(nullptr);
}

TEST_F(HexBoxFixture, MousePlacesTheCaretAndDragSelects)
{
    setText("00112233");
    const auto px = [&](int digit, int offset = 2) { return QPoint(Twips::toPixelsX(box.DigitLeft(digit)) + offset, 5); };
    const auto press = [&](QPoint p, Qt::MouseButton b = Qt::LeftButton) {
        mouse(box, QEvent::MouseButtonPress, p, b, b);
    };
    const auto drag = [&](QPoint p, Qt::MouseButtons held = Qt::LeftButton) {
        mouse(box, QEvent::MouseMove, p, Qt::NoButton, held);
    };
    press(px(2), Qt::RightButton);   // any button places the caret
    EXPECT_EQ(box.Caret(), 2);
    press(px(2));
    drag(px(5));
    EXPECT_EQ(box.Caret(), 5);
    EXPECT_EQ(box.Selection(), 3);
    drag(px(3), Qt::LeftButton | Qt::RightButton);   // not the left button alone: ignored
    EXPECT_EQ(box.Caret(), 5);
    drag(px(0));
    EXPECT_EQ(box.Caret(), 0);
    EXPECT_EQ(box.Selection(), -2);
    drag(px(2));   // back over the pressed digit
    EXPECT_EQ(box.Caret(), 2);
    EXPECT_EQ(box.Selection(), 0);
    drag(QPoint(box.width() - 2, 5));
    EXPECT_EQ(box.Caret(), 8);
    EXPECT_EQ(box.Selection(), 6);

    // A press outside the digits puts the caret at the end; dragging left selects to the end.
    press(QPoint(box.width() - 2, 40));
    EXPECT_EQ(box.Caret(), 8);
    drag(px(6));
    EXPECT_EQ(box.Caret(), 6);
    EXPECT_EQ(box.Selection(), -2);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(memory.GetText(), "33");
}

TEST_F(HexBoxFixture, PropertiesGoToTheBagAndBack)
{
    HexValueBox fresh{nullptr, clock};
    // A new box has the window colours; the bag's defaults are the container's (a window's
    // button face and button text).
    PropertyBag created;
    fresh.WriteProperties(created);
    EXPECT_EQ(created.names(), QStringList({"ForeColor", "BackColor"}));

    QSignalSpy loadChanges(&fresh, &HexValueBox::Change);
    // Keys in lower case, as stored windows hold them; the text is taken as stored.
    fresh.ReadProperties(PropertyBag{{"text", "0A1B"}, {"sellength", -2}, {"selstart", 3}, {"highlightstart", 1},
                                     {"highlightlength", 2}, {"highlight", 0x00FF00}, {"maxlength", 3},
                                     {"backcolor", SysColor::Window}});
    EXPECT_EQ(loadChanges.count(), 1);
    EXPECT_EQ(fresh.Text(), "0A1");
    EXPECT_EQ(fresh.Caret(), 0);
    EXPECT_EQ(fresh.Selection(), -2);
    EXPECT_EQ(fresh.SelStart(), 1);   // the stored "SelStart" does not move the caret
    PropertyBag out;
    fresh.WriteProperties(out);
    EXPECT_EQ(out.names(), QStringList({"Text", "SelStart", "SelLength", "HighLightStart", "HighLightLength",
                                        "HighLight", "BackColor", "MaxLength"}));
    EXPECT_EQ(out.ReadProperty("SelStart").toInt(), 3);

    // A stored selection outside the digits is kept inside them.
    fresh.ReadProperties(PropertyBag{{"Text", "12"}, {"SelLength", 5}, {"Locked", true}});
    EXPECT_EQ(fresh.Selection(), 0);
    EXPECT_EQ(loadChanges.count(), 1);   // locked: no Change

    // Setters signal their property names.
    QSignalSpy names(&fresh, &UserControl::PropertyChanged);
    fresh.setHighlightStart(0);
    fresh.setBackcolor(SysColor::Window);
    fresh.setSelLength(1);
    ASSERT_EQ(names.count(), 3);
    EXPECT_EQ(names[0][0].toString(), "HighlightStart");
    EXPECT_EQ(names[1][0].toString(), "BackColor");
    EXPECT_EQ(names[2][0].toString(), "SelLength");
}

} // namespace
