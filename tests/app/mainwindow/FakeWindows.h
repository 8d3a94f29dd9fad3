#pragma once
// Stand-ins for windows that other window libraries register: each notes how it was closed
// and, like a report window, switches its trace subtypes off on the user's close.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "FormRegistry.h"
#include "WindowFactories.h"
#include "c2G5TRC.h"
#include "cAId2G5.h"

#include <QCloseEvent>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace mainwindowtest {

class FakeWindow : public QWidget {
    Q_OBJECT
public:
    struct Subtype {
        std::int32_t type;
        std::int32_t subtype;
    };

    FakeWindow(WindowHost& host, std::vector<Subtype> own = {}) : host_(host), own_(std::move(own)) {}

    Q_INVOKABLE void CLear() { ++cleared; }
    Q_INVOKABLE void setScroll(bool on) { scroll = on; }
    Q_INVOKABLE void OpenQzfFile() { ++opened; }

    WindowHost& host() { return host_; }
    int cleared = 0;
    int opened = 0;
    bool scroll = true;
    static inline std::vector<UnloadMode> closes;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        const UnloadMode mode = FormRegistry::unloadMode(this);
        closes.push_back(mode);
        // The user's close switches the window's own subtypes off; the program's sends nothing.
        ClsMobile* phone = host_.Connector().ConnectedZelo();
        if (mode == UnloadMode::FormControlMenu && phone)
            for (const Subtype& s : own_)
                phone->AId2G5()->Trace()->ChangeConfig(s.type, s.subtype, false);
        event->accept();
    }

private:
    WindowHost& host_;
    std::vector<Subtype> own_;
};

// Registers a fake window under each name, of one kind.
inline void registerFakes(WindowFactories& windows, std::initializer_list<const char*> names, WindowKind kind)
{
    for (const char* name : names)
        windows.Register(QString::fromLatin1(name), kind, [](WindowHost& host) { return new FakeWindow(host); });
}

} // namespace mainwindowtest
