// A read-only box of a window leaves the shortcuts of the window's menu to them (Ctrl+A, which
// a line box takes to select its text, among them), and so does an editable box that shows
// what was reported; any other box that can be edited keeps its editing keys; a key that is
// no shortcut of the window stays the box's.
#include "ControlTestSupport.h"
#include "ReadOnlyBoxKeys.h"

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TEST(ReadOnlyBoxKeys, AReadOnlyBoxLeavesTheShortcutsOfItsWindowsMenuToIt)
{
    ReadOnlyBoxKeys::LeaveShortcutsToTheirWindow();
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    QAction* exit = file->addAction(QStringLiteral("Exit"));
    exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
    QAction* openAll = file->addAction(QStringLiteral("Open all"));
    openAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    QSignalSpy exits(exit, &QAction::triggered);
    QSignalSpy opened(openAll, &QAction::triggered);
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    auto* readOnly = new QLineEdit(QStringLiteral("1 (GEA/1)"));
    readOnly->setReadOnly(true);
    auto* editable = new QLineEdit(QStringLiteral("name"));
    auto* reported = new QLineEdit(QStringLiteral("3.5"));
    ReadOnlyBoxKeys::LeaveShortcutsToItsWindow(*reported);
    layout->addWidget(readOnly);
    layout->addWidget(editable);
    layout->addWidget(reported);
    window.setCentralWidget(central);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const struct {
        QLineEdit* box;
        const char* name;
        Qt::Key key;
        QSignalSpy* command;   // null: the box keeps the key
    } cases[] = {
        {readOnly, "read-only line box", Qt::Key_A, &opened},
        {readOnly, "read-only line box", Qt::Key_X, &exits},
        {editable, "line box", Qt::Key_A, nullptr},
        {editable, "line box", Qt::Key_X, nullptr},
        {reported, "line box of a report", Qt::Key_A, &opened},
        {reported, "line box of a report", Qt::Key_X, &exits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " Ctrl+" + QKeySequence(c.key).toString().toStdString());
        c.box->setFocus();
        const qsizetype exitsBefore = exits.count(), openedBefore = opened.count();
        QTest::keyClick(c.box, c.key, Qt::ControlModifier);
        EXPECT_EQ(exits.count() - exitsBefore, c.command == &exits ? 1 : 0);
        EXPECT_EQ(opened.count() - openedBefore, c.command == &opened ? 1 : 0);
    }
    // The editable box took its keys: Ctrl+A selected its text, Ctrl+X cut it. The report's
    // box kept its text, and it still takes what the user types.
    EXPECT_EQ(editable->text(), QString());
    EXPECT_EQ(reported->text(), QStringLiteral("3.5"));
    reported->setFocus();
    reported->end(false);
    QTest::keyClicks(reported, QStringLiteral("7"));
    EXPECT_EQ(reported->text(), QStringLiteral("3.57"));
    // A key that is no shortcut of the window stays the read-only box's: Ctrl+A with the
    // command disabled selects its text.
    openAll->setEnabled(false);
    readOnly->setFocus();
    QTest::keyClick(readOnly, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(readOnly->selectedText(), QStringLiteral("1 (GEA/1)"));
}

} // namespace
