#pragma once
// The report windows inside the running main window, connected to a simulated phone. The
// phone's own trace emitters are stopped once a window is open, so that a test's report is the
// only one that arrives; the program still holds the subtype as switched on.
#include "MainWindowFixture.h"

#include "FormRegistry.h"
#include "RegisterReportWindows.h"
#include "c2G5TRC.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace reportwindowtest {

using linktest::Bytes;

// The texts controls show after a report: control name, text.
using Texts = std::vector<std::pair<const char*, const char*>>;

class ReportWindowFixture : public mainwindowtest::MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        RegisterWindows();
        phone = &plugPhoneWith([this](vorn::PhoneConfig& config) {
            if (!protocolVersion.isEmpty())
                config.protocolVersion = protocolVersion;
            ConfigurePhone(config);
        });
        start();
        connectLive();
    }

    // Changes to the simulated phone's configuration, before it is plugged in.
    virtual void ConfigurePhone(vorn::PhoneConfig&) {}

    // The window libraries the main window is started with.
    virtual void RegisterWindows() { RegisterReportWindows(windows); }

    c2G5TRC& trace() { return *window->oTrace2G5(); }

    // Switches the subtype on as the user would and returns its window, shown by the main
    // window from the configuration the phone reports.
    QWidget* open(const char* name, std::int32_t type, std::int32_t subtype)
    {
        trace().ChangeConfig(type, subtype, true);
        runFor(100);
        phone->engine().setTraceConfiguration(2, static_cast<std::uint8_t>(type), 0);
        runFor(10);
        phone->takeSent();
        return form(name);
    }

    static QWidget* form(const char* name) { return FormRegistry::global().find(QString::fromLatin1(name)); }
    static QMdiSubWindow* frameOf(const char* name)
    {
        QWidget* f = form(name);
        return f ? qobject_cast<QMdiSubWindow*>(f->parentWidget()) : nullptr;
    }

    // The phone sends one trace frame with these content items (after its time stamp).
    void report(std::int32_t type, std::int32_t subtype, const Bytes& content)
    {
        phone->engine().trace(2, static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(subtype), content);
        settle();
    }

    // The phone sends trace frames with these contents back to back: the program takes them
    // in one go.
    void burst(std::int32_t type, std::int32_t subtype, const std::vector<Bytes>& contents)
    {
        for (const Bytes& content : contents)
            phone->engine().trace(2, static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(subtype), content);
        settle();
    }

    static QString boxText(const char* windowName, const char* control)
    {
        QWidget* f = form(windowName);
        if (!f)
            return QStringLiteral("<no window>");
        QWidget* c = f->findChild<QWidget*>(QString::fromLatin1(control));
        if (!c)
            return QStringLiteral("<no control>");
        if (auto* box = qobject_cast<QLineEdit*>(c))
            return box->text();
        if (auto* label = qobject_cast<QLabel*>(c))
            return label->text();
        return QStringLiteral("<not a text>");
    }

    // The rows of a grid, each its cells joined by "|", or the lines of a list box.
    static std::vector<std::string> rows(const char* windowName, const char* control)
    {
        std::vector<std::string> out;
        QWidget* f = form(windowName);
        if (!f)
            return {"<no window>"};
        if (auto* list = f->findChild<QListWidget*>(QString::fromLatin1(control))) {
            for (int i = 0; i < list->count(); ++i)
                out.push_back(list->item(i)->text().toStdString());
            return out;
        }
        auto* grid = f->findChild<QTableWidget*>(QString::fromLatin1(control));
        if (!grid)
            return {"<no grid>"};
        for (int r = 0; r < grid->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < grid->columnCount(); ++c)
                cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
            out.push_back(cells.join(QLatin1Char('|')).toStdString());
        }
        return out;
    }

    static void expectTexts(const char* windowName, const Texts& texts, const std::string& what)
    {
        for (const auto& [control, text] : texts)
            EXPECT_EQ(boxText(windowName, control).toStdString(), text) << what << ": " << control;
    }

    // The protocol version the phone declares (its default when empty), set before SetUp.
    QString protocolVersion;
    linktest::TestPhone* phone = nullptr;
};

} // namespace reportwindowtest
