// Every window the program registers, opened at its design size on the simulated phone that
// declares everything and reports on every trace subtype: each label, box, button, frame
// caption and grid heading shows its text whole in the font in use.
#include "MainWindowFixture.h"

#include "FormRegistry.h"
#include "FrmAbout.h"
#include "RegisterProgramWindows.h"
#include "TextFit.h"
#include "c2G5TRC.h"

#include <QApplication>
#include <QMdiSubWindow>

#include <gmock/gmock.h>

#include <map>

using namespace mainwindowtest;
using ::testing::IsEmpty;

namespace {

class WindowTexts : public MainWindowFixture {
protected:
    // The texts of `form` that do not fit, each headed by the window's name.
    static void collect(const QString& name, const QWidget* form, std::vector<std::string>& misfits)
    {
        if (!form) {
            misfits.push_back(name.toStdString() + ": did not open");
            return;
        }
        for (const QString& misfit : TextFit::Misfits(form))
            misfits.push_back((name + QStringLiteral(": ") + misfit).toStdString());
    }
};

TEST_F(WindowTexts, EveryRegisteredWindowShowsItsTextsWholeWithTheFullestReports)
{
    RegisterProgramWindows(windows);
    // Each window's size as it is made, before the main window places it.
    std::map<QString, QSize> made;
    for (const QString& name : windows.Names()) {
        const WindowFactories::Entry entry = *windows.Find(name);
        windows.Register(name, entry.kind, [&made, name, make = entry.make](WindowHost& host) {
            QWidget* form = make(host);
            if (form)
                made[name] = form->size();
            return form;
        });
    }
    plugPhoneWith([](vorn::PhoneConfig& config) {
        const QString imei = config.imei;
        config = vorn::PhoneConfig::dvbhPhone(1);
        config.imei = imei;
        config.clockAtPlugSeconds = 1700000001;
        config.technologies = 0x1F;
        config.softwareFeatures = 0x1F;
    });
    start();
    // The 1600 x 1000 desktop, its MDI area laid out before any window opens in it.
    window->resize(1600, 1000);
    window->show();
    settle();
    window->IMEI_Click(0);
    runFor(1000);
    ASSERT_NE(window->oTrace2G5(), nullptr);
    window->oTrace2G5()->ActivateAll();
    runFor(3000);

    std::vector<std::string> misfits;
    const QStringList names = windows.Names();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const WindowFactories::Entry* entry = windows.Find(name);
        if (entry->kind == WindowKind::Panel)
            continue;   // the side toolbox's, below
        window->ShowForm(name);
        runFor(2000);   // the reports of a couple of seconds
        QWidget* form = FormRegistry::global().find(name);
        // A window that no stored or default size places (the frame holds it collapsed) is
        // looked at in the size it was made with.
        if (auto* frame = form ? qobject_cast<QMdiSubWindow*>(form->parentWidget()) : nullptr;
            frame && form->height() == 0) {
            frame->resize(frame->size() - form->size() + made[name]);
            settle();
        }
        collect(name, form, misfits);
    }
    window->ShowTraceConfiguration();
    window->ShowForcingConfiguration();
    window->ShowScanningManager();
    settle();
    for (int i = 0; i < 3; ++i)
        collect(QStringLiteral("side toolbox panel %1").arg(i), window->PanelContents(i), misfits);
    window->MnuHelpAbout_Click();
    settle();
    QWidget* about = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<FrmAbout*>(w) && w->isVisible())
            about = w;
    collect(QStringLiteral("FrmAbout"), about, misfits);
    EXPECT_THAT(misfits, IsEmpty());
}

} // namespace
