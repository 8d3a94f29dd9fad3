#pragma once
// The frame log windows under test: the real connector on the in-process server with a
// simulated phone and a virtual clock, a window host over that connector, scripted message
// boxes and an in-memory clipboard.
#include "LinkTestSupport.h"

#include "ClipboardService.h"
#include "FrmMessageLog.h"
#include "WindowFactories.h"

#include <QApplication>
#include <QWidget>

namespace framelogtest {

inline void ensureGuiApp()
{
    static int argc = 1;
    static char name[] = "framelog_windows_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QCoreApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
}

// The icons of a log's rows, newest first.
inline std::vector<std::string> Icons(const FrmMessageLog& log)
{
    std::vector<std::string> out;
    for (int r = 0; r < log.GrdMess()->rowCount(); ++r)
        out.push_back(log.RowIcon(r).toStdString());
    return out;
}

class TestHost final : public WindowHost {
public:
    explicit TestHost(ClsQuelmZeloConnector& connector) : connector_(connector) {}
    QWidget* HostWindow() override { return &main_; }
    ClsQuelmZeloConnector& Connector() override { return connector_; }
    bool Frozen() const override { return false; }

private:
    ClsQuelmZeloConnector& connector_;
    QWidget main_;
};

class FrameLogFixture : public linktest::LinkFixture {
protected:
    void SetUp() override
    {
        ensureGuiApp();
        LinkFixture::SetUp();
    }

    void TearDown() override
    {
        host.reset();
        LinkFixture::TearDown();
    }

    // The connector with the given settings, and the host the windows get.
    WindowHost& makeHost(const QStringList& arguments = {})
    {
        makeConnector(arguments);
        host = std::make_unique<TestHost>(*connector);
        return *host;
    }

    // Connects phone 1 and lets its first answers in; what it received is taken.
    linktest::TestPhone& connectedPhone()
    {
        if (!host)
            makeHost();
        linktest::TestPhone& phone = connectPhone(1);
        runFor(100);
        phone.takeSent();
        takeEvents();
        return phone;
    }

    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> out;
        for (const MessageBoxRequest& r : dialogs.messageBoxes())
            out.push_back(r.prompt.toStdString());
        return out;
    }

    std::unique_ptr<TestHost> host;
    MemoryClipboard clipboardText;
    ScopedClipboard clipboardScope{clipboardText};
};

} // namespace framelogtest
