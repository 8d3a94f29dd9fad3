/*
 * Drives a combo control through key presses, mouse clicks and its public methods, then checks its
 * text, colours, signals and stored properties. Before each test body a window is made active with
 * the focus on a neighbouring button, so the combo starts without the focus. The Click and Change
 * handlers append to one shared event list, which tests clear between steps to check which signals
 * came and in what order. Item positions count from 1 on the combo itself but from 0 on its inner
 * list and that list's view.
 */
#include "ControlTestSupport.h"
#include "Twips.h"
#include "UctlGridCombo.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A combo shown in an active window, with four items keyed by their values.
struct GridComboFixture : ::testing::Test {
    QWidget window;
    // Both controls are children of the window, which deletes them, so the fixture never does.
    UctlGridCombo* combo = new UctlGridCombo(&window);
    QPushButton* other = new QPushButton("other", &window);
    QStringList events;

    GridComboFixture()
    {
        Twips::setGeometry(combo, 150, 150, 2400, 255);
        Twips::setGeometry(other, 150, 900, 1200, 375);
        // Position -1 appends, so the items keep this order. No value equals a position in the
        // list, which lets the tests tell a lookup by value from one by position.
        for (const auto& [text, value] : {std::pair{"4K", 4}, {"512K", 512}, {"1M", 1024}, {"2M", 2048}})
            combo->addItem(text, -1, value);
        // The text is read while the signal is being raised, so an entry also shows that the new
        // text was already in place by then.
        QObject::connect(combo, &UctlGridCombo::Click, [this] { events << "Click:" + combo->Text(); });
        QObject::connect(combo, &UctlGridCombo::Change, [this] { events << "Change:" + combo->Text(); });
        window.show();
        window.activateWindow();
        // Focus and popup checks depend on an active window. This is an EXPECT because a fatal
        // ASSERT can't be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
    }

    // Chooses an item from the drop-down list with the keyboard: Home, then Down to it, then Enter.
    void choose(int position)
    {
        combo->ShowDropDown();
        QAbstractItemView* view = combo->list()->view();
        ASSERT_TRUE(view->isVisible());
        // Starting from row 0 makes the number of Down keys depend on the position alone:
        // choose(3) sends two and lands on row 2, "1M".
        view->setCurrentIndex(view->model()->index(0, 0));
        for (int i = 1; i < position; ++i)
            QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Return);
        EXPECT_FALSE(view->isVisible());   // the list closes with the choice
    }
    QColor textColour() const { return combo->edit()->palette().color(QPalette::Text); }
    bool bold() const { return combo->edit()->font().bold(); }
};

TEST_F(GridComboFixture, ItemsAreCountedFromOneAndKeyedByValue)
{
    EXPECT_EQ(combo->ListCount(), 4);
    EXPECT_EQ(combo->GetIndex(512), 2);
    EXPECT_EQ(combo->GetIndex("2048"), 4);
    // 2 is a valid position but no item's value, so the lookup finds nothing and gives -1.
    EXPECT_EQ(combo->GetIndex(2), -1);
    EXPECT_EQ(combo->List(3), "1M");
    // -1 stands for no item and gives an empty text, whereas position 0 throws, as checked further
    // down.
    EXPECT_EQ(combo->List(-1), "");
    EXPECT_EQ(combo->AssociatedValue(2).toInt(), 512);
    // Inserting at position 1 moves the others down, so 512 goes from position 2 to 3 until the
    // new item is removed. Without a value argument the item's value is an invalid QVariant.
    combo->addItem("none", 1);
    EXPECT_EQ(combo->List(1), "none");
    EXPECT_FALSE(combo->AssociatedValue(1).isValid());
    EXPECT_EQ(combo->GetIndex(512), 3);
    combo->RemoveItem(1);
    EXPECT_EQ(combo->GetIndex(512), 2);

    // What the list refuses reaches the caller.
    EXPECT_THROW(combo->addItem("again", -1, 512), std::invalid_argument);
    // With four items, the place just after the last is 5, so 6 would leave a gap.
    EXPECT_THROW(combo->addItem("far", 6), std::out_of_range);
    EXPECT_THROW((void)combo->List(0), std::out_of_range);
    EXPECT_THROW((void)combo->AssociatedValue(5), std::out_of_range);
    EXPECT_THROW(combo->setCurrentValue(9), std::out_of_range);
    EXPECT_THROW(combo->RemoveItem(0), std::out_of_range);
    EXPECT_EQ(combo->ListCount(), 4);

    combo->setListIndex(3);
    EXPECT_EQ(combo->Text(), "1M");
    // Dropping the selection leaves the text alone, and so does emptying the list below.
    combo->setListIndex(-1);
    EXPECT_EQ(combo->ListIndex(), -1);
    EXPECT_EQ(combo->Text(), "1M");
    combo->CLear();
    EXPECT_EQ(combo->ListCount(), 0);
    EXPECT_EQ(combo->Text(), "1M");
}

TEST_F(GridComboFixture, CurrentValueMarksTheItemInForce)
{
    combo->setCurrentValue(1);
    // The argument is a position, not an item's value. Marking a second item takes the icon off
    // the first, so one item at most is in force.
    combo->setCurrentValue(2);
    EXPECT_EQ(combo->MarkedIndex(), 2);
    EXPECT_TRUE(combo->list()->itemIcon(0).isNull());
    EXPECT_FALSE(combo->list()->itemIcon(1).isNull());
    EXPECT_EQ(combo->Text(), "512K");
    EXPECT_EQ(textColour(), QColor(0, 0, 0));
    EXPECT_FALSE(bold());

    combo->setDefaultIndex(3);
    // With no item marked, the combo falls back to the default item, here 3. With no default
    // either, the text becomes empty.
    combo->setCurrentValue(-1);
    EXPECT_EQ(combo->MarkedIndex(), -1);
    EXPECT_EQ(combo->ListIndex(), 3);
    EXPECT_EQ(combo->Text(), "1M");
    EXPECT_FALSE(combo->Pending());
    combo->setDefaultIndex(-1);
    combo->setCurrentValue(-1);
    EXPECT_EQ(combo->Text(), "");
}

TEST_F(GridComboFixture, ChoicesFromTheListShowWhetherTheyArePending)
{
    combo->setCurrentValue(2);
    choose(3);
    EXPECT_EQ(combo->Text(), "1M");
    EXPECT_EQ(textColour(), QColor(0, 0, 255));
    EXPECT_TRUE(bold());
    EXPECT_EQ(combo->CurrentValue(), 3);   // the chosen item, not the marked one
    EXPECT_TRUE(combo->edit()->hasFocus());
    // Going back to the marked item ends the pending state, so the text is black and not bold
    // again.
    choose(2);
    EXPECT_EQ(textColour(), QColor(0, 0, 0));
    EXPECT_FALSE(bold());
    // No default item: every text change, the chosen one's included, turns blue first.
    EXPECT_EQ(events, QStringList({"Click:1M", "Click:512K"}));

    // No item marked: the default item is the one in force; other choices also raise Change
    // (from the text change) before Click.
    events.clear();
    combo->setDefaultIndex(1);
    combo->setCurrentValue(-1);
    EXPECT_EQ(combo->MarkedIndex(), -1);
    choose(2);
    EXPECT_TRUE(combo->Pending());
    // Item 1 is the default, so choosing it gives Click alone, without the Change that "512K"
    // raised.
    choose(1);
    EXPECT_FALSE(combo->Pending());
    EXPECT_EQ(events, QStringList({"Change:512K", "Click:512K", "Click:4K"}));

    // Escape closes the list without a choice.
    events.clear();
    combo->ShowDropDown();
    QTest::keyClick(combo->list()->view(), Qt::Key_Escape);
    EXPECT_FALSE(combo->list()->view()->isVisible());
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(GridComboFixture, TypedTextGoesThroughKeyPressAndTheEditRule)
{
    short lastUp = 0;
    // The handler takes the key by reference, so what it writes decides what is inserted: "axb1"
    // becomes "AB1", with x dropped and the digit untouched.
    QObject::connect(combo, &UctlGridCombo::KeyPress, [](short& keyAscii) {
        if (keyAscii == 'x')
            keyAscii = 0;                       // swallowed
        else if (keyAscii >= 'a' && keyAscii <= 'z')
            keyAscii = static_cast<short>(keyAscii - 'a' + 'A');   // replaced
    });
    QObject::connect(combo, &UctlGridCombo::KeyUp, [&lastUp](short& code, short&) { lastUp = code; });
    combo->SetFocus();
    QTest::keyClicks(combo->edit(), "axb1");
    EXPECT_EQ(combo->Text(), "AB1");
    EXPECT_EQ(lastUp, '1');
    EXPECT_TRUE(combo->Pending());   // no default item

    combo->setDefaultIndex(4);
    events.clear();
    combo->setText("2M");    // the default item's text: no Change
    combo->setText("3M");
    EXPECT_EQ(events, QStringList({"Change:3M"}));
    // Locking stops typed keys; without it the handler above would have let "q" through as "Q".
    combo->setLocked(true);
    QTest::keyClicks(combo->edit(), "q");
    EXPECT_EQ(combo->Text(), "3M");
}

TEST_F(GridComboFixture, DropButtonFollowsFocusAndAlwaysOn)
{
    EXPECT_FALSE(combo->DropButtonShown());
    combo->SetFocus();
    EXPECT_TRUE(combo->DropButtonShown());
    other->setFocus();
    EXPECT_FALSE(combo->DropButtonShown());
    combo->setAlwaysOn(true);
    EXPECT_TRUE(combo->DropButtonShown());
    combo->SetFocus();
    combo->setAlwaysOn(false);   // hidden at once, even with the focus
    EXPECT_FALSE(combo->DropButtonShown());

    // A click on the button opens the list.
    combo->setAlwaysOn(true);
    // The button is looked up by its object name, so renaming it in the control breaks this test.
    QWidget* button = combo->findChild<QWidget*>("PicBtn");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(combo->list()->view()->isVisible());
    combo->list()->hidePopup();

    EXPECT_EQ(combo->DropButtonPicture(), "Enabled");
    combo->setEnabled(false);
    EXPECT_EQ(combo->DropButtonPicture(), "Disabled");

    // The height stays 255 twips.
    Twips::setHeight(combo, 600);
    EXPECT_EQ(combo->Height(), 255);
}

TEST_F(GridComboFixture, PropertiesGoToTheBagAndBack)
{
    UctlGridCombo fresh;
    PropertyBag out;
    fresh.WriteProperties(out);
    // Enabled and AlwaysOn are left out while they hold their initial values. They appear in the
    // second bag below, once loading has changed them.
    EXPECT_EQ(out.names(), QStringList({"Locked", "Text", "DefaultIndex"}));
    EXPECT_EQ(out.ReadProperty("DefaultIndex").toInt(), -1);

    // The keys are in lower case, unlike the names written out, so reading must ignore case.
    fresh.ReadProperties(PropertyBag{{"enabled", false}, {"locked", true}, {"text", "GSM"}, {"defaultindex", 2},
                                     {"alwayson", true}});
    EXPECT_FALSE(fresh.Enabled());
    EXPECT_TRUE(fresh.Locked());
    EXPECT_EQ(fresh.Text(), "GSM");
    EXPECT_EQ(fresh.DefaultIndex(), 2);
    EXPECT_TRUE(fresh.DropButtonShown());
    EXPECT_EQ(fresh.DropButtonPicture(), "Disabled");
    PropertyBag again;
    fresh.WriteProperties(again);
    EXPECT_EQ(again.names(), QStringList({"Enabled", "Locked", "Text", "DefaultIndex", "AlwaysOn"}));

    // The spy is attached after loading, so it counts the two setter calls alone.
    QSignalSpy names(&fresh, &UserControl::PropertyChanged);
    fresh.setAlwaysOn(false);
    fresh.setDefaultIndex(1);
    ASSERT_EQ(names.count(), 2);
    EXPECT_EQ(names[0][0].toString(), "AlwaysOn");
    EXPECT_EQ(names[1][0].toString(), "DefaultIndex");
}

} // namespace
