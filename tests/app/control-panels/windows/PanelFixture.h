#pragma once
// The panels of the side toolbox under test, offscreen, on the real connector with a simulated
// phone, the real settings store on a temporary file and a user parameter folder of its own.
// The host is a bare main window whose "Options..." command counts its uses.
#include "LinkTestSupport.h"

#include "FrmTraceConfigSave.h"
#include "Uctl2G5SCN.h"
#include "Uctl2G5TRC.h"
#include "UctlGridCombo.h"
#include "UserParamAccess.h"
#include "WindowFactories.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>

#include <gmock/gmock.h>

#include <memory>

namespace paneltest {

inline void ensureGuiApp()
{
    static int argc = 1;
    static char name[] = "control_panels_windows_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QCoreApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
}

class Host final : public WindowHost {
public:
    Host(ClsQuelmZeloConnector& connector, hclock::Clock& clock) : connector_(connector), clock_(clock)
    {
        QAction* options = window.menuBar()->addMenu(QStringLiteral("Tools"))->addAction(QStringLiteral("Options..."));
        options->setObjectName(QStringLiteral("MnuToolsOptions"));
        QObject::connect(options, &QAction::triggered, [this] { ++optionsShown; });
    }
    QWidget* HostWindow() override { return &window; }
    ClsQuelmZeloConnector& Connector() override { return connector_; }
    bool Frozen() const override { return false; }
    hclock::Clock& Clock() override { return clock_; }

    QMainWindow window;
    int optionsShown = 0;

private:
    ClsQuelmZeloConnector& connector_;
    hclock::Clock& clock_;
};

class PanelFixture : public linktest::LinkFixture {
protected:
    void SetUp() override
    {
        ensureGuiApp();
        LinkFixture::SetUp();
        userFolder = MakeFolder(QStringLiteral("params"));
        makeConnector();
        options->setUserParamPath(userFolder);
        options->Save();   // also makes the "TraceConfig" subfolder
        traceConfigFolder = QDir(userFolder).filePath(QStringLiteral("TraceConfig"));
        host = std::make_unique<Host>(*connector, clock);
    }

    void TearDown() override
    {
        panel.reset();
        scan.reset();
        host.reset();
        LinkFixture::TearDown();
    }

    // Connects phone 1 declaring what `declared` says, then makes the panel.
    linktest::TestPhone& connectWith(const ClsMobileCapabilities::Declared& declared)
    {
        linktest::TestPhone& phone = connectPhone(1);
        learnPhone(phone, declared);
        makePanel();
        return phone;
    }

    void makePanel()
    {
        panel = std::make_unique<Uctl2G5TRC>(*host, std::make_unique<StoredUserParamAccess>(&host->window));
        panel->resize(180, 400);
    }

    void makeScanningPanel()
    {
        scan = std::make_unique<Uctl2G5SCN>(*host, std::make_unique<StoredUserParamAccess>(&host->window));
        scan->resize(160, 400);
    }

    // Writes a file of the "TraceConfig" folder.
    QString writeConfig(const QString& name, const QByteArray& text)
    {
        QFile file(QDir(traceConfigFolder).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    }

    // The application-2 command frames the phone received since the last call, as bodies
    // ("70 1F 00 00 00 05": type and category, subtype, content).
    static std::vector<std::string> commands(linktest::TestPhone& phone) { return phone.takeSent(); }

    QTreeWidgetItem* node(const char* key) const { return panel->Node(QString::fromLatin1(key)); }
    void click(const char* key) { panel->tvwTraceConfig_NodeClick(node(key)); }
    // "Tag/tick/overlay" of a node: "CaseVerte/1/Coche".
    std::string marks(const char* key) const
    {
        QTreeWidgetItem* n = node(key);
        if (!n)
            return "no node";
        return (Uctl2G5TRC::NodeTag(n) + QStringLiteral("/") + (Uctl2G5TRC::NodeTicked(n) ? "1" : "0") + QStringLiteral("/")
                + Uctl2G5TRC::NodeOverlay(n))
            .toStdString();
    }
    std::vector<std::string> childTexts(const char* key) const
    {
        std::vector<std::string> out;
        if (QTreeWidgetItem* n = node(key))
            for (int i = 0; i < n->childCount(); ++i)
                out.push_back(n->child(i)->text(0).toStdString());
        return out;
    }
    std::vector<std::string> comboItems() const
    {
        std::vector<std::string> out;
        for (int i = 1; i <= panel->UctlCbTraceConfig()->ListCount(); ++i)
            out.push_back(panel->UctlCbTraceConfig()->List(i).toStdString());
        return out;
    }
    // Chooses item `name` of the list as the user does.
    void choose(const QString& name)
    {
        UctlGridCombo* combo = panel->UctlCbTraceConfig();
        combo->setListIndex(combo->GetIndex(name));
        panel->UctlCbTraceConfig_Click();
    }
    std::vector<std::string> boxTexts()
    {
        std::vector<std::string> out;
        for (std::size_t i = boxesSeen; i < dialogs.messageBoxes().size(); ++i)
            out.push_back(dialogs.messageBoxes()[i].prompt.toStdString());
        boxesSeen = dialogs.messageBoxes().size();
        return out;
    }

    QString userFolder;
    QString traceConfigFolder;
    std::unique_ptr<Host> host;
    std::unique_ptr<Uctl2G5TRC> panel;
    std::unique_ptr<Uctl2G5SCN> scan;
    std::size_t boxesSeen = 0;
};

} // namespace paneltest
