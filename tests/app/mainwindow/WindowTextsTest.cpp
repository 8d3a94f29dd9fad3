// Every window the program registers, opened at its design size on the simulated phone that
// declares everything and reports on every trace subtype: each label, box, button, frame
// caption, combo box, grid heading and tree item, on every page of its tab widgets, shows its
// text whole in the font in use, and the side toolbox is wide enough for its panels.
#include "MainWindowFixture.h"

#include "FormRegistry.h"
#include "FrmAbout.h"
#include "RegisterProgramWindows.h"
#include "WindowTextsWalk.h"
#include "c2G5TRC.h"

#include <QApplication>

#include <gmock/gmock.h>

using namespace mainwindowtest;
using ::testing::IsEmpty;

namespace {

class WindowTexts : public MainWindowFixture {
protected:
    void collect(const QString& name, QWidget* form, std::vector<std::string>& misfits)
    {
        WindowTextsWalk::Collect(name, form, [this] { settle(); }, misfits);
    }
};

TEST_F(WindowTexts, EveryRegisteredWindowShowsItsTextsWholeWithTheFullestReports)
{
    RegisterProgramWindows(windows);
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
        collect(name, form, misfits);
    }
    window->ShowTraceConfiguration();
    window->ShowForcingConfiguration();
    window->ShowScanningManager();
    for (int i = 0; i < 3; ++i)
        if (const QWidget* contents = window->PanelContents(i))
            WindowTextsWalk::ExpandTrees(contents);
    settle();
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("side toolbox panel %1").arg(i);
        QWidget* contents = window->PanelContents(i);
        collect(name, contents, misfits);
        // The toolbox is wide enough for each panel: none of its controls runs past its right
        // edge (a panel lower than its controls shows the rest when it is enlarged).
        for (const QWidget* control : contents ? contents->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)
                                               : QList<QWidget*>{})
            if (control->isVisibleTo(contents) && control->geometry().right() >= contents->width())
                misfits.push_back(QStringLiteral("%1: %2 spans %3 px of a panel %4 px wide")
                                      .arg(name, control->objectName())
                                      .arg(control->geometry().right() + 1)
                                      .arg(contents->width())
                                      .toStdString());
    }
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
