#pragma once
// The program run as a user starts it (scripts/run.sh): the start-up of its main(), the
// default simulated phone of the built-in connector server on the real clock, a fresh data
// folder and settings store, on the X display of the test run (Qt's xcb platform). The
// fixture starts the program, connects the phone and switches every trace on, opens windows
// through their menu items, toolbar buttons or trace items, and looks at them as a user
// does: every window must show whole (WindowFaults), and a dialog open centred over the main
// window and close on Escape when it has a Close or Cancel button; a picture of each window
// looked at is saved in the build folder.
#include "ProgramStart.h"
#include "WindowFaults.h"

#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "FormRegistry.h"
#include "FrmSpectrum.h"
#include "MDI.h"
#include "SpectrumSurface.h"
#include "Twips.h"
#include "Uctl2G5SCN.h"
#include "Uctl2G5TRC.h"
#include "c2G5SCN.h"
#include "cAId2G5.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <iterator>
#include <optional>
#include <vector>

namespace programonx {

// A window as the user opens it, and the layouts it is looked at in.
struct Layout {
    const char* name;
    // True once the window shows the layout.
    std::function<bool(QWidget*)> shown;
};

struct Window {
    const char* form;      // its registered or object name
    const char* menuItem;  // the main window's item that opens it; null: a trace item opens it
    std::vector<Layout> layouts;
};

// "x,y wxh", as the faults give a place.
inline QString text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

inline bool visibleChild(QWidget* form, const char* name)
{
    const QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(name));
    return w && w->isVisibleTo(form);
}

inline Layout shows(const char* layout, const char* child)
{
    return {layout, [child](QWidget* form) { return visibleChild(form, child); }};
}

// The windows the trace items open for the default phone (every subtype it declares on), those
// the menus open, with the layouts the phone's drive brings: the radio-resource panes by RR
// mode, the layer-1 grids by report format.
inline const std::vector<Window>& Windows()
{
    static const std::vector<Window> windows = {
        {"FrmLM", nullptr, {}},
        {"FrmLM2G5RLCBlockHeaders", nullptr, {}},
        {"FrmQoSGSM", nullptr, {}},
        {"FrmDataTransfer", nullptr, {}},
        {"FrmAMR", nullptr, {}},
        {"FrmLS2G5MAC", nullptr, {}},
        {"FrmLS2G5RLC", nullptr, {}},
        {"FrmLS2G5RR", nullptr,
         {shows("idle", "Pic(0)"), shows("dedicated", "Pic(1)"), shows("packet", "Pic(2)"), shows("dedicated with hopping", "Pic(3)")}},
        {"FrmLS2G5LLC", nullptr, {}},
        {"FrmLSMM", nullptr, {}},
        {"FrmLSGMM", nullptr, {}},
        {"FrmLSSM", nullptr, {}},
        {"FrmSNDCP", nullptr, {}},
        {"FrmRL2G5Layer1Report", nullptr,
         {shows("idle", "PicIdle"), shows("dedicated", "PicDedicated"), shows("packet idle", "PicPBCCH")}},
        {"FrmSnr", nullptr, {}},
        {"FrmBAList", nullptr, {}},
        {"FrmLocation", nullptr, {}},
        {"FrmTraceStorage", "MnuFileStorage", {}},
        {"FrmConnectTo", "MnuFileAlias", {}},
        {"FrmMessageLog", "mnuToolsMessageLog", {}},
        {"FrmMessageComposer", "mnuToolsComposer", {}},
        {"FrmOptions", "MnuToolsOptions", {}},
        {"FrmSPatachDetach", "MnuSPAttachDetach", {}},
        {"FrmEvent", "MnuSPEvent", {}},
        {"FrmPlayRecordVoice", "MnuSPPlayRecordVoice", {}},
        {"FrmMIS", "MnuInfoSettingsMobileInfo", {}},
        {"FrmMedias", "MnuISMedia", {}},
        {"FrmAbout", "MnuHelpAbout", {}},
    };
    return windows;
}

// Texts whose values have no bound and whose grids scroll them: a fault of theirs is no
// fault. The decoded fields of a message run past the decoder window's tree, the contents of
// the layer messages past the last columns of their lists. (The boxes of the user's folders
// and files are marked open-ended by their windows.)
inline const char* const kOpenEndedTexts[][2] = {
    {"FrmLMDecoder", "TvwMessage"},
    {"FrmLM", "list GrdMess at"},
    {"FrmLM2G5RLCBlockHeaders", "list GrdMess at"},
};

inline bool openEnded(const std::string& fault)
{
    return std::any_of(std::begin(kOpenEndedTexts), std::end(kOpenEndedTexts), [&](const auto& text) {
        return fault.rfind(text[0], 0) == 0 && fault.find(text[1]) != std::string::npos;
    });
}

class ProgramOnX : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "program_on_x_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QApplication(argc, argv);
    }

    void SetUp() override
    {
        // A fresh data folder and settings store: a new user's first start.
        ASSERT_TRUE(std::getenv("XDG_DATA_HOME") && std::getenv("HALVEX4_REGISTRY"));
        QDir(QString::fromLocal8Bit(std::getenv("XDG_DATA_HOME"))).removeRecursively();
        QFile::remove(QString::fromLocal8Bit(std::getenv("HALVEX4_REGISTRY")));
        QDir().mkpath(pictures());
        clock_.start();
        program_.emplace(StartProgram({}));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mdi()));
    }

    void TearDown() override { program_.reset(); }

    MDI* mdi() const { return program_->mdi.get(); }
    ClsQuelmZeloConnector& connector() const { return *program_->connector; }

    static QString pictures() { return QStringLiteral(PROGRAM_ON_X_PICTURES); }

    // Lets the program handle what is pending (the X round trips, the reports queued).
    static void settle() { QTest::qWait(0); }

    // Tells how far the run is, for a reader of the test's output.
    void note(const QString& what) const
    {
        std::fprintf(stderr, "[program on X] %5.1f s %s\n", static_cast<double>(clock_.elapsed()) / 1000, qPrintable(what));
    }

    // Triggers the main window's menu item, as a click on it does.
    void click(const char* itemName)
    {
        QAction* action = mdi()->item(QString::fromLatin1(itemName));
        ASSERT_NE(action, nullptr) << itemName;
        ASSERT_TRUE(action->isEnabled()) << itemName << " is disabled";
        action->trigger();
    }

    // Opens one of the windows that stand over the main window, as the user does: by its menu
    // item, and "LM - filter" by the layer-message window's Filter button.
    void openOverTheMainWindow(const QString& name)
    {
        static const std::map<QString, const char*> items = {
            {QStringLiteral("FrmAbout"), "MnuHelpAbout"},         {QStringLiteral("FrmOptions"), "MnuToolsOptions"},
            {QStringLiteral("FrmConnectTo"), "MnuFileAlias"},     {QStringLiteral("FrmMIS"), "MnuInfoSettingsMobileInfo"},
            {QStringLiteral("FrmMedias"), "MnuISMedia"},          {QStringLiteral("FrmTraceStorage"), "MnuFileStorage"}};
        if (name == QStringLiteral("FrmLMFilter")) {
            QWidget* lm = shownWindow(QStringLiteral("FrmLM"));
            ASSERT_NE(lm, nullptr) << "FrmLM is not open";
            lm->findChild<QAction*>(QStringLiteral("Filter"))->trigger();
        } else {
            click(items.at(name));
        }
    }

    // Opens a window through its menu item, checks it and closes it again when it is a dialog.
    // A modal dialog is checked from inside its own event loop.
    void open(const Window& window)
    {
        const QString name = QString::fromLatin1(window.form);
        if (!mdi()->item(QString::fromLatin1(window.menuItem))->isEnabled()) {
            note(QStringLiteral("%1 left out: %2 is disabled with this phone").arg(name, QString::fromLatin1(window.menuItem)));
            return;
        }
        note(QStringLiteral("opens %1").arg(name));
        bool modal = false;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible())
                return;
            watch.stop();
            modal = true;
            if (dialog->objectName() == name)
                look(name, {});
            else
                faults_.push_back(QStringLiteral("%1: opened the modal window %2").arg(name, dialog->objectName()).toStdString());
            checkAndClose(dialog, name);
        });
        watch.start();
        click(window.menuItem);
        if (modal)
            return;
        watch.stop();
        if (QTest::qWaitFor([&] { return shownWindow(name) != nullptr; }, 5000))
            look(name, {});
        else
            faults_.push_back(name.toStdString() + ": did not open");
        if (QWidget* form = shownWindow(name); form && form->isWindow())
            checkAndClose(form, name);
    }

    // A dialog opens centred over the main window, and Escape closes one that has a Close or
    // Cancel button. It is closed in any case.
    void checkAndClose(QWidget* dialog, const QString& name)
    {
        const QRect frame = dialog->frameGeometry();
        const QPoint off = frame.center() - mdi()->frameGeometry().center();
        if (std::abs(off.x()) > 1 || std::abs(off.y()) > 1)
            faults_.push_back(QStringLiteral("%1: opens at %2,%3, off the centre of the main window by %4,%5")
                                  .arg(name).arg(frame.x()).arg(frame.y()).arg(off.x()).arg(off.y()).toStdString());
        const QList<QAbstractButton*> buttons = dialog->findChildren<QAbstractButton*>();
        const bool cancels = std::any_of(buttons.begin(), buttons.end(), [](const QAbstractButton* b) {
            const QString caption = b->text().remove(QLatin1Char('&'));
            return b->isVisible() && b->isEnabled() && (caption == QLatin1String("Close") || caption == QLatin1String("Cancel"));
        });
        const QPointer<QWidget> shown(dialog);
        if (cancels) {
            QWidget* focus = dialog->focusWidget();
            QTest::keyClick(focus ? focus : dialog, Qt::Key_Escape);
            if (shown && shown->isVisible())
                faults_.push_back(name.toStdString() + ": Escape does not close it");
        }
        if (shown && shown->isVisible())
            shown->close();
    }

    // The shown window of that name: a registered form, or a top-level window of the program.
    static QWidget* shownWindow(const QString& name)
    {
        if (QWidget* form = FormRegistry::global().find(name); form && form->isVisible())
            return form;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible())
                return w;
        return nullptr;
    }

    static QWidget* frameOf(QWidget* form)
    {
        auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget());
        return frame ? static_cast<QWidget*>(frame) : form;
    }

    // Checks the window in its layout and takes its picture.
    void look(const QString& name, const QString& layout)
    {
        QWidget* form = shownWindow(name);
        const QString title = layout.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, layout);
        if (form && !QTest::qWaitForWindowExposed(form->window()))
            faults_.push_back(title.toStdString() + ": never shown on the display");
        std::vector<std::string> faults;
        WindowFaults::Collect(title, form, [] { settle(); }, faults);
        std::copy_if(faults.begin(), faults.end(), std::back_inserter(faults_), [](const std::string& f) { return !openEnded(f); });
        if (form)
            frameOf(form)->grab().save(QStringLiteral("%1/%2.png").arg(pictures(), QString(title).replace(QLatin1Char(' '), QLatin1Char('-'))));
    }

    // Looks at the window once it is shown.
    void lookWhenOpen(const Window& window)
    {
        const QString name = QString::fromLatin1(window.form);
        if (QTest::qWaitFor([&] { return shownWindow(name) != nullptr; }, 10000))
            look(name, {});
        else
            faults_.push_back(name.toStdString() + ": did not open");
    }

    // Looks at each layout of the windows as the phone's drive brings it, for as long as the
    // drive takes to bring them all.
    void lookAtLayouts()
    {
        std::vector<std::pair<const Window*, const Layout*>> pending;
        for (const Window& window : Windows())
            for (const Layout& layout : window.layouts)
                pending.emplace_back(&window, &layout);
        const auto shown = [](const std::pair<const Window*, const Layout*>& p) {
            QWidget* form = shownWindow(QString::fromLatin1(p.first->form));
            return form && p.second->shown(form);
        };
        QElapsedTimer waited;
        waited.start();
        while (!pending.empty() && waited.elapsed() < kDriveRoundMs) {
            if (!QTest::qWaitFor([&] { return std::any_of(pending.begin(), pending.end(), shown); },
                                 static_cast<int>(kDriveRoundMs - waited.elapsed())))
                break;
            for (auto p = pending.begin(); p != pending.end();)
                if (shown(*p)) {
                    note(QStringLiteral("%1 shows its layout \"%2\"").arg(QString::fromLatin1(p->first->form),
                                                                            QString::fromLatin1(p->second->name)));
                    look(QString::fromLatin1(p->first->form), QString::fromLatin1(p->second->name));
                    p = pending.erase(p);
                } else {
                    ++p;
                }
        }
        for (const auto& [window, layout] : pending)
            faults_.push_back(QStringLiteral("%1: the phone's drive did not bring the layout \"%2\"")
                                  .arg(QString::fromLatin1(window->form), QString::fromLatin1(layout->name))
                                  .toStdString());
    }

    // Opens the decoder window on the first message of the layer-message list that it reads,
    // as the user does: a click on the message, then the Decoder button.
    bool openDecoder()
    {
        QWidget* lm = shownWindow(QStringLiteral("FrmLM"));
        auto* list = lm ? lm->findChild<QTableView*>() : nullptr;
        auto* decoder = lm ? lm->findChild<QAction*>(QStringLiteral("Decoder")) : nullptr;
        if (!list || !decoder || !QTest::qWaitFor([&] { return list->model()->rowCount() > 0; }, 10000))
            return false;
        for (int row = 0; row < list->model()->rowCount() && !decoder->isEnabled(); ++row)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        if (!decoder->isEnabled())
            return false;
        decoder->trigger();
        return QTest::qWaitFor([&] { return shownWindow(QStringLiteral("FrmLMDecoder")) != nullptr; }, 5000);
    }

    void connectAndTraceEverything()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return mdi()->item(QStringLiteral("MnuFileConnect"))->isEnabled(); }, 10000));
        click("MnuFileConnect");
        ASSERT_TRUE(QTest::qWaitFor([&] { return connector().State() == 1; }, 10000));
        auto* panel = qobject_cast<Uctl2G5TRC*>(mdi()->PanelContents(0));
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->TraceTreeBuilt() && panel->isVisible(); }, 10000));
        auto* tree = panel->findChild<QTreeWidget*>();
        QTreeWidgetItem* all = panel->Node(QStringLiteral("Traces"));
        ASSERT_TRUE(tree && all);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(all).center());
        auto* send = panel->findChild<QToolButton*>(QStringLiteral("SNBTrcSend"));
        ASSERT_NE(send, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return send->isEnabled(); }, 5000));
        QTest::mouseClick(send, Qt::LeftButton);
    }

    // The scanning panel, shown; null when the main window has none.
    Uctl2G5SCN* scanningPanel()
    {
        auto* panel = qobject_cast<Uctl2G5SCN*>(mdi()->PanelContents(2));
        if (panel && !panel->isVisible())
            click("MnuScanningGeneral");
        return panel;
    }

    // Starts a scan of the kind (0 an RF sweep, 1 a BCCH sweep) on the scanning panel: the
    // kind's option, then "Send", as the user clicks them.
    static void scan(Uctl2G5SCN* panel, int kind)
    {
        for (QWidget* option : panel->findChildren<QWidget*>(QStringLiteral("UctlOptSCN")))
            if (option->property("Index").toInt() == kind)
                QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(5, option->height() / 2));
        QTest::mouseClick(panel->findChild<QWidget*>(QStringLiteral("SnbScnSend")), Qt::LeftButton);
    }

    // The key goes where the keyboard is, as a key the user presses; nowhere when nobody has it.
    static bool press(int key, Qt::KeyboardModifiers modifiers)
    {
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        if (!to)
            return false;
        QTest::keyClick(to, static_cast<Qt::Key>(key), modifiers);
        return true;
    }

    QMenu* windowMenu() const { return mdi()->findChild<QMenu*>(QStringLiteral("MnuWindow")); }

    // The Window menu's entry of the window captioned `title`, clicked in the menu Alt+W opens.
    bool bringToTheFront(const QString& title)
    {
        if (!press(Qt::Key_W, Qt::AltModifier) || !QTest::qWaitFor([&] { return windowMenu()->isVisible(); }, 2000))
            return false;
        for (QAction* entry : windowMenu()->actions())
            if (entry->property("childWindow").toBool() && entry->text() == title) {
                QTest::mouseClick(windowMenu(), Qt::LeftButton, {}, windowMenu()->actionGeometry(entry).center());
                settle();
                return true;
            }
        windowMenu()->close();
        return false;
    }

    // The scans of the spectrum window: an RF sweep of every band, the zoom view on a range of
    // it, and a BCCH sweep.
    void lookAtSpectrum()
    {
        Uctl2G5SCN* panel = scanningPanel();
        ASSERT_NE(panel, nullptr);
        scan(panel, 0);
        const auto spectrum = [] { return qobject_cast<FrmSpectrum*>(shownWindow(QStringLiteral("FrmSpectrum"))); };
        const bool swept = QTest::qWaitFor(
            [&] { return spectrum() && spectrum()->Pane(1).count() > 0 && spectrum()->Pane(1).bar(spectrum()->Pane(1).count() - 1).level > -115; },
            15000);
        if (!swept) {
            faults_.push_back("FrmSpectrum: no RF sweep arrived");
            return;
        }
        SpectrumSurface* pane = nullptr;
        for (auto* p : spectrum()->findChildren<SpectrumSurface*>(QStringLiteral("PicSpectre")))
            if (p->property("Index").toInt() == 1)
                pane = p;
        ASSERT_NE(pane, nullptr);
        // The user scrolls the band rows to the GSM 900 pane when the window is narrower.
        const auto toGsm900 = [&] {
            if (auto* rows = spectrum()->findChild<QScrollArea*>())
                rows->ensureWidgetVisible(pane, 0, 0);
            settle();
        };
        toGsm900();
        const auto at = [](int bar) { return QPoint(Twips::toPixelsX(30 * bar + 15), 5); };
        // The cursor on a bar: the info line reads out its band, channel and level (below
        // -30 dBm, with its minus sign), each in the line's font.
        const QLabel* level = spectrum()->findChild<QLabel*>(QStringLiteral("LblRxLev"));
        ASSERT_NE(level, nullptr);
        const auto readsOutALevel = [level] {
            return QTest::qWaitFor([level] { return level->text().startsWith(QLatin1Char('-')); }, 5000);
        };
        QTest::mouseMove(pane, at(spectrum()->Pane(1).count() - 1));
        if (!readsOutALevel())
            faults_.push_back("FrmSpectrum: the cursor read out no level");
        look(QStringLiteral("FrmSpectrum"), QStringLiteral("RF sweep"));
        QTest::mousePress(pane, Qt::LeftButton, {}, at(20));
        for (int bar = 21; bar <= 40; ++bar)
            QTest::mouseMove(pane, at(bar));
        QTest::mouseRelease(pane, Qt::LeftButton, {}, at(40));
        spectrum()->Button(QStringLiteral("Zoom"))->trigger();
        if (QTest::qWaitFor([&] { return spectrum()->Zoomed() && spectrum()->ZoomView().bar(0).level > -115; }, 15000)) {
            // The zoom cursor on the first bar reads it out.
            auto* zoomPane = spectrum()->findChild<SpectrumSurface*>(QStringLiteral("PicSpectreZoom"));
            ASSERT_NE(zoomPane, nullptr);
            QTest::mouseMove(zoomPane, QPoint(Twips::toPixelsX(spectrum()->ZoomView().BarLeft(0)) + 1, 5));
            const QLabel* channel = spectrum()->findChild<QLabel*>(QStringLiteral("LblARFCN"));
            const QString first = QString::number(spectrum()->ZoomView().ChannelOfBar(0));
            if (!QTest::qWaitFor([&] { return channel->text() == first; }, 5000) || !readsOutALevel())
                faults_.push_back("FrmSpectrum: the zoom cursor read out nothing");
            look(QStringLiteral("FrmSpectrum"), QStringLiteral("zoom"));
        } else {
            faults_.push_back("FrmSpectrum: the zoom view got no sweep");
        }
        // The zoom's button again: the sweep of every band starts again. The user stops it and
        // starts a BCCH sweep of them, which gives the bars of the cells it hears their BSIC (a
        // bar never swept has none, one without a BCCH "***").
        c2G5SCN* scanning = connector().ConnectedZelo()->AId2G5()->Scanning();
        spectrum()->Button(QStringLiteral("Zoom"))->trigger();
        if (!QTest::qWaitFor([&] { return scanning->Mode() == c2G5SCN::RFScan && scanning->ScnType() == c2G5SCN::ByBand; }, 5000))
            faults_.push_back("FrmSpectrum: leaving the zoom did not restart the sweep of every band");
        QTest::mouseClick(panel->findChild<QWidget*>(QStringLiteral("SnbScnStop")), Qt::LeftButton);
        const QWidget* send = panel->findChild<QWidget*>(QStringLiteral("SnbScnSend"));
        if (!QTest::qWaitFor([&] { return scanning->Mode() == c2G5SCN::NoScan && send->isEnabled(); }, 5000))
            faults_.push_back("FrmSpectrum: the sweep did not stop");
        scan(panel, 1);
        const auto bcchSweep = [&] {
            int decoded = 0;
            for (int b = 0; b < 5; ++b)
                for (int i = 0; i < spectrum()->Pane(b).count(); ++i)
                    if (const QString bsic = spectrum()->BarBsicText(b, i); !bsic.isEmpty() && bsic != QLatin1String("***"))
                        ++decoded;
            return decoded >= 3;
        };
        if (QTest::qWaitFor(bcchSweep, 15000)) {
            toGsm900();
            look(QStringLiteral("FrmSpectrum"), QStringLiteral("BCCH sweep"));
        } else {
            faults_.push_back("FrmSpectrum: no BCCH sweep arrived");
        }
        QTest::mouseClick(panel->findChild<QWidget*>(QStringLiteral("SnbScnStop")), Qt::LeftButton);
    }

    void expectNoFaults() const
    {
        for (const std::string& fault : faults_)
            std::fprintf(stderr, "[program on X] fault: %s\n", fault.c_str());
        EXPECT_THAT(faults_, ::testing::IsEmpty());
    }

    // The phone's drive takes 80 s a round and hops every other round.
    static constexpr int kDriveRoundMs = 170000;

    std::optional<Program> program_;
    QElapsedTimer clock_;
    std::vector<std::string> faults_;
};

} // namespace programonx
