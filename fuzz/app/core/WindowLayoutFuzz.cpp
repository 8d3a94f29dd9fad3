// Window layouts read back from the registry: each input sets the values under a window's key
// (missing, a number, a text or bytes each), then the layout and the selected tab are
// restored on a window, a tab control and a tab bar. Whatever is stored, the window stays on
// the screen and no tab outside the control is selected.
#include "FuzzSupport.h"

#include "FctStdLayout.h"
#include "MdlRegistry.h"
#include "RegistryStore.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <memory>
#include <string>

namespace {

const char* const kNames[] = {"WindowState", "Top", "Left", "Height", "Width", "Tab"};

// The input read front to back; past its end every read is empty.
struct Input {
    std::span<const std::uint8_t> rest;
    std::span<const std::uint8_t> take(std::size_t n)
    {
        n = std::min(n, rest.size());
        const std::span<const std::uint8_t> out = rest.first(n);
        rest = rest.subspan(n);
        return out;
    }
};

std::uint8_t next(Input& in)
{
    const std::span<const std::uint8_t> b = in.take(1);
    return b.empty() ? 0 : b[0];
}

hregistry::Value valueFrom(Input& in, std::uint8_t kind)
{
    switch (kind % 4) {
    case 1: {
        std::uint32_t number = 0;
        for (std::uint8_t b : in.take(4))
            number = number << 8 | b;
        return hregistry::Value::fromDword(number);
    }
    case 2: {
        const std::span<const std::uint8_t> text = in.take(next(in) % 16);
        return hregistry::Value::sz(std::string(text.begin(), text.end()));
    }
    default: {
        const std::span<const std::uint8_t> bytes = in.take(next(in) % 16);
        return hregistry::Value::binary({bytes.begin(), bytes.end()});
    }
    }
}

QApplication* application;
std::unique_ptr<hregistry::Store> store;

} // namespace

// The system's font configuration library keeps its caches until the process ends (the Qt
// offscreen platform never releases it); the leak checker is told so.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "halvex4_fuzz";
    static char* argv[] = {name, nullptr};
    application = new QApplication(argc, argv);
    store = std::make_unique<hregistry::Store>();
    MdlRegistry::UseStore(store.get());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in{{data, size}};
    const std::string key = "HKEY_LOCAL_MACHINE\\" + MdlRegistry::ProgramKey().toStdString() + "\\FrmFuzz";
    store->clear();
    store->createKey(key);
    for (const char* name : kNames) {
        const std::uint8_t kind = next(in);
        if (kind % 4 != 0)
            store->setValue(key, name, valueFrom(in, kind));
    }

    QWidget window;
    window.setObjectName(QStringLiteral("FrmFuzz"));
    FctStd::RestoreFormLayout(&window, (size & 1) != 0);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    if (!window.isMinimized() && !window.isMaximized() && !screen.intersects(window.frameGeometry()))
        fuzz::fail("a restored window lies outside the screen");

    QTabWidget tabs;
    for (int i = 0; i < 3; ++i)
        tabs.addTab(new QWidget, QString::number(i));
    FctStd::RestoreSelectedTab(QStringLiteral("FrmFuzz"), &tabs);
    QTabBar bar;
    for (int i = 0; i < 3; ++i)
        bar.addTab(QString::number(i));
    FctStd::RestoreSelectedTab(QStringLiteral("FrmFuzz"), &bar);
    if (tabs.currentIndex() < 0 || tabs.currentIndex() >= 3 || bar.currentIndex() < 0 || bar.currentIndex() >= 3)
        fuzz::fail("a restored tab lies outside its control");
    return 0;
}
