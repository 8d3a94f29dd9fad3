#pragma once
// The main window under test: started by FctStd::Main on the real connector, the in-process
// connector server with simulated phones and a virtual clock, a temporary registry store and
// scripted message boxes and dialogs. Ending the program is recorded instead of done.
#include "LinkTestSupport.h"

#include "ClsPreferedFileList.h"
#include "FctStdMain.h"
#include "KeyedToolBar.h"
#include "MDI.h"
#include "MdlRegistry.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <functional>
#include <memory>

namespace mainwindowtest {

inline void ensureGuiApp()
{
    static int argc = 1;
    static char name[] = "mainwindow_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QCoreApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
}

// A message box as the program showed it: text, title and style.
struct Box {
    std::string prompt;
    std::string title;
    int style;
};

class MainWindowFixture : public linktest::LinkFixture {
protected:
    void SetUp() override
    {
        ensureGuiApp();
        LinkFixture::SetUp();
    }

    void TearDown() override
    {
        window.reset();
        LinkFixture::TearDown();
    }

    // Writes a program setting (a DWORD, or a text) before the window is started.
    static void setting(const QString& name, std::int32_t value, const QString& subkey = {})
    {
        MdlRegistry::RegWriteValue(MdlRegistry::HKEY_LOCAL_MACHINE, key(subkey), name, QString::number(value),
                                   MdlRegistry::KindNumber);
    }
    static void setting(const QString& name, const QString& value, const QString& subkey = {})
    {
        MdlRegistry::RegWriteValue(MdlRegistry::HKEY_LOCAL_MACHINE, key(subkey), name, value, MdlRegistry::KindText);
    }
    static QString stored(const QString& name, const QString& subkey = {})
    {
        QVariant value;
        int kind = 0;
        MdlRegistry::RegReadValueOrDefault(MdlRegistry::HKEY_LOCAL_MACHINE, key(subkey), name, value, kind, QVariant());
        return value.toString();
    }
    static QString key(const QString& subkey)
    {
        return subkey.isEmpty() ? MdlRegistry::ProgramKey() : MdlRegistry::ProgramKey() + QStringLiteral("\\") + subkey;
    }

    // Starts the program on the phones plugged so far.
    MDI& start(const QStringList& arguments = {}, ProgramVersion version = release())
    {
        if (!connector)
            makeConnector();
        MDI::Environment environment;
        environment.clock = &clock;
        environment.arguments = arguments;
        environment.version = std::move(version);
        environment.endProgram = [this] { ++programEnds; };
        environment.windows = &windows;
        window = FctStd::Main(*connector, std::move(environment));
        settle();
        return *window;
    }

    static ProgramVersion release()
    {
        ProgramVersion v;
        v.Major = 8;
        v.Minor = 0;
        v.Revision = 2;
        v.Comments = QStringLiteral("Release");
        v.ProductName = QStringLiteral("Halvex 4");
        return v;
    }

    // Plugs phone 1 as `tune` describes it.
    linktest::TestPhone& plugPhoneWith(const std::function<void(vorn::PhoneConfig&)>& tune)
    {
        vorn::PhoneConfig config;
        config.imei = imei(1);
        config.clockAtPlugSeconds = 1700000001;
        tune(config);
        auto phone = std::make_shared<linktest::TestPhone>(clock, config, tables);
        server->plug(phone);
        return *phone;
    }

    // Connects a plugged phone through File > IMEI and lets the capability exchange, the
    // IMEI and the product name come in.
    // A phone that declares every command, connected, its requests of the connection taken.
    linktest::TestPhone& connectEverything()
    {
        linktest::TestPhone& phone = plugPhoneWith([](vorn::PhoneConfig& config) {
            config.technologies = 0x1F;
            config.softwareFeatures = 0x01;
            config.declaredSubtypes = {{3, 0x7FF}, {5, 0x0F}, {6, 0x07}, {8, 0x7F}};
        });
        start();
        window->IMEI_Click(0);
        runFor(400);
        phone.takeSent();
        return phone;
    }

    void connectLive(int n = 1)
    {
        for (int i = 0; i < window->IMEICount(); ++i)
            if (window->IMEI(i)->data().toString() == imei(n))
                window->IMEI_Click(i);
        runFor(200);
        declare(phoneDeclares());
        ZeloprotService::SendRequest(2, 4, 1);
        ZeloprotService::SendRequest(2, 4, 0);
        runFor(100);
    }

    // Runs `act` on the modal dialog of type T once it is shown (from inside its event loop).
    template <class T>
    void whenModal(std::function<void(T&)> act)
    {
        QTimer::singleShot(0, [this, act] {
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()))
                act(*dialog);
            else
                whenModal<T>(act);
        });
    }

    std::vector<Box> boxes() const
    {
        std::vector<Box> out;
        for (const MessageBoxRequest& r : dialogs.messageBoxes())
            out.push_back({r.prompt.toStdString(), r.title.toStdString(), r.style});
        return out;
    }
    // The prompts of the message boxes shown so far.
    std::vector<std::string> prompts() const
    {
        std::vector<std::string> out;
        for (const MessageBoxRequest& r : dialogs.messageBoxes())
            out.push_back(r.prompt.toStdString());
        return out;
    }

    bool enabled(const char* itemName) const { return window->item(QString::fromLatin1(itemName))->isEnabled(); }
    bool buttonEnabled(const char* key) const { return window->TbrXPMain()->ButtonEnabled(QString::fromLatin1(key)); }
    QString text(const char* controlName) const
    {
        return static_cast<QLabel*>(window->control(QString::fromLatin1(controlName)))->text();
    }
    bool shown(const char* controlName) const
    {
        return !window->control(QString::fromLatin1(controlName))->isHidden();
    }

    // The windows this test registers (the program's own stay out of the tests).
    WindowFactories windows;
    std::unique_ptr<MDI> window;
    int programEnds = 0;
};

inline const std::string kSaveLogPrompt = "Do you want to log the session ?";

} // namespace mainwindowtest
