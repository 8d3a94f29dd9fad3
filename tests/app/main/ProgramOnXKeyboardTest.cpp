// The program on X without a window manager: the keyboard is the main window's again once a
// dialog or a message box closes (Alt+W opens the Window menu without a click), and the
// menus' shortcuts work from the box of a window the user brings to the front.
#include "ProgramOnX.h"

#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>

namespace programonx {
namespace {

class KeyboardOnX : public ProgramOnX {
protected:
    // Once `what` has closed, the main window has the keyboard and Alt+W opens its Window menu.
    void altWOpensTheWindowMenuAfter(const QString& what)
    {
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == mdi(); }, 2000))
            faults_.push_back(what.toStdString() + ": once closed, the main window does not get the keyboard back");
        if (!press(Qt::Key_W, Qt::AltModifier) || !QTest::qWaitFor([&] { return windowMenu()->isVisible(); }, 2000))
            faults_.push_back(what.toStdString() + ": once closed, Alt+W does not open the Window menu");
        windowMenu()->close();
        settle();
    }
};

} // namespace

TEST_F(KeyboardOnX, OnceADialogOrAMessageBoxClosesAltWOpensTheWindowMenu)
{
    connectAndTraceEverything();
    if (HasFatalFailure())
        return;
    const QString lm = QStringLiteral("FrmLM");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownWindow(lm) != nullptr; }, 10000));
    for (const char* dialog : {"FrmAbout", "FrmOptions", "FrmConnectTo", "FrmMIS", "FrmLMFilter"}) {
        const QString name = QString::fromLatin1(dialog);
        note(QStringLiteral("opens and closes %1").arg(name));
        // Closed once it has the keyboard (or after 2 s without it); a modal one from inside
        // its own event loop.
        bool hadTheKeyboard = false;
        int waited = 0;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* dialog = shownWindow(name);
            if (!dialog)
                return;
            hadTheKeyboard = QApplication::activeWindow() == dialog;
            if (!hadTheKeyboard && ++waited < 100)
                return;
            watch.stop();
            dialog->close();
        });
        watch.start();
        openOverTheMainWindow(name);
        if (!QTest::qWaitFor([&] { return !watch.isActive(); }, 10000)) {
            watch.stop();
            faults_.push_back(name.toStdString() + ": did not open");
            continue;
        }
        if (!hadTheKeyboard)
            faults_.push_back(name.toStdString() + ": opened without the keyboard");
        if (!QTest::qWaitFor([&] { return shownWindow(name) == nullptr; }, 2000))
            faults_.push_back(name.toStdString() + ": does not close");
        altWOpensTheWindowMenuAfter(name);
    }

    // A message box: the save-log question of File > Disconnect, answered No with Escape.
    note(QStringLiteral("File > Disconnect and its message box"));
    bool answered = false;
    int waited = 0;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (QApplication::activeWindow() == box) {
            watch.stop();
            answered = press(Qt::Key_Escape, Qt::NoModifier);
        } else if (++waited == 100) {
            watch.stop();
            faults_.push_back("the message box opens without the keyboard");
            box->done(QMessageBox::No);
        }
    });
    watch.start();
    click("MnuFileDisconnect");
    // The question comes once the phone's port has closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watch.isActive(); }, 10000)) << "no message box";
    watch.stop();
    EXPECT_TRUE(answered) << "the message box was not answered";
    altWOpensTheWindowMenuAfter(QStringLiteral("the message box"));
    expectNoFaults();
}

TEST_F(KeyboardOnX, TheMenusShortcutsWorkFromTheBoxOfAWindowBroughtToTheFront)
{
    connectAndTraceEverything();
    if (HasFatalFailure())
        return;
    // File > Exit is only counted here: the run goes on.
    QAction* exitItem = mdi()->item(QStringLiteral("MnuFileExit"));
    QObject::disconnect(exitItem, &QAction::triggered, mdi(), nullptr);
    const struct {
        const char* form;    // the window brought to the front
        const char* box;     // the box clicked into first, by class or name; null: the one that has the keyboard
        const char* item;    // the menu item of the shortcut
        Qt::Key key;
    } cases[] = {
        // Its read-only boxes, a line box's Ctrl+A selecting its text.
        {"FrmLS2G5LLC", nullptr, "MnuTraceOpenAll", Qt::Key_A},
        // The radio-resource window's BSIC box, which the user may type into, and Ctrl+X.
        {"FrmLS2G5RR", "TxtBSIC", "MnuFileExit", Qt::Key_X},
        // The locked box of the message's bytes, and its Ctrl+X.
        {"FrmLMDecoder", "HexValueBox", "MnuFileExit", Qt::Key_X},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.form);
        if (name == QLatin1String("FrmLMDecoder")) {
            ASSERT_TRUE(openDecoder());
        }
        QWidget* form = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (form = shownWindow(name)) != nullptr; }, 10000)) << c.form;
        // Another window in front first, then this one through the Window menu.
        mdi()->mdiArea()->activateNextSubWindow();
        settle();
        ASSERT_TRUE(bringToTheFront(form->windowTitle())) << c.form << " has no entry in the Window menu";
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() && form->isAncestorOf(QApplication::focusWidget()); }, 2000))
            << c.form << ": brought to the front without the keyboard";
        if (c.box) {
            QWidget* box = nullptr;
            for (QWidget* w : form->findChildren<QWidget*>())
                if (!box && w->isVisible()
                    && (QLatin1String(w->metaObject()->className()) == QLatin1String(c.box) || w->objectName() == QLatin1String(c.box)))
                    box = w;
            ASSERT_TRUE(box) << c.form << " has no " << c.box;
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == box; }, 2000)) << c.box << " does not take the keyboard";
        }
        note(QStringLiteral("%1 in front, the keyboard in its %2").arg(name, QString::fromLatin1(QApplication::focusWidget()->metaObject()->className())));
        QAction* item = mdi()->item(QString::fromLatin1(c.item));
        ASSERT_TRUE(item->isEnabled()) << c.item;
        int triggered = 0;
        const QMetaObject::Connection counting = QObject::connect(item, &QAction::triggered, [&] { ++triggered; });
        press(c.key, Qt::ControlModifier);
        settle();
        QObject::disconnect(counting);
        if (triggered != 1)
            faults_.push_back(QStringLiteral("%1: %2 (%3) did not reach its menu item from the window's %4")
                                  .arg(name, item->shortcut().toString(), QString::fromLatin1(c.item),
                                       QString::fromLatin1(QApplication::focusWidget()->metaObject()->className()))
                                  .toStdString());
    }
    expectNoFaults();
}

} // namespace programonx
