#pragma once
// The phone link under test: the real connector on the in-process connector server, driven
// by a virtual clock, with simulated phones, a real registry store on a temporary file,
// scripted dialogs and a written-down record of every connector event.
//
// Phones are the simulated phone's own protocol engine on the default tables, answering the
// restore modes these tests choose; they are plugged by plugPhone.
// The phone's capabilities reply fills the capability store; declare() puts what a test
// wants in its place.
#include "RegistryFixture.h"

#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "ClsReplay.h"
#include "ScriptedDialogs.h"
#include "c2G5IS.h"
#include "cAId2G5.h"
#include "cAIdDVBH.h"
#include "cDVBHIS.h"
#include "cOptionsMAnager.h"

#include "VirtualClock.h"
#include "Timer.h"
#include "phone/PhoneEngine.h"
#include "server/Device.h"
#include "server/InProcessServer.h"
#include "tracefile/TraceFileWriter.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace linktest {

using vorn::Bytes;

inline void ensureApp()
{
    static int argc = 1;
    static char name[] = "link_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// Two upper-case hexadecimal digits per byte, separated by blanks.
inline std::string hex(const Bytes& bytes)
{
    std::string out;
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

// The body the connector hands to the server for a frame: type byte, subtype byte, content.
inline std::string body(const Bytes& frame)
{
    return frame.size() < 8 ? hex(frame) : hex(Bytes(frame.begin() + 4, frame.end() - 2));
}

// A simulated phone: the phone engine with the tables it is given.
class TestPhone final : public vorn::Device {
public:
    TestPhone(hclock::Clock& clock, vorn::PhoneConfig config, const vorn::PhoneTables& tables)
        : engine_(clock, std::move(config), tables) {}

    QString imei() const override { return engine_.config().imei; }
    std::int32_t kind() const override { return vorn::DevicePhone; }
    void connect(vorn::DeviceLink* link) override
    {
        if (link)
            engine_.setTransmit([link](Bytes frame) { link->deliver(std::move(frame)); });
        else
            engine_.setTransmit({});
    }
    void receive(const Bytes& frame) override
    {
        received.push_back(frame);
        engine_.receive(frame);
    }
    std::int64_t clockSeconds() const override { return engine_.clockSeconds(); }

    vorn::PhoneEngine& engine() { return engine_; }
    // The bodies of what the host sent since the last call.
    std::vector<std::string> takeSent()
    {
        std::vector<std::string> out;
        for (const Bytes& frame : received)
            out.push_back(body(frame));
        received.clear();
        return out;
    }

    std::vector<Bytes> received;

private:
    vorn::PhoneEngine engine_;
};

struct TimedFrame {
    std::int32_t elapsedMs;
    Bytes frame;
};

// A frame of application `aid` with its header values and content (time stamp included).
inline Bytes frame(std::uint8_t aid, std::uint8_t type, std::uint8_t subtype, std::uint8_t category, Bytes content)
{
    return vorn::zelo::build(aid, type, subtype, category, content);
}

// Moves a virtual clock one millisecond at every pass of the event loop while it lives, as
// the real clock moves while the program runs, inside the program's own loops too (the pumps
// of a disconnection, a wait for the server): what falls due meanwhile (a phone's answer,
// the next frames of a replay) happens there, as it does in the running program.
class ClockOnTheEventLoop {
public:
    explicit ClockOnTheEventLoop(hclock::VirtualClock& clock)
    {
        tick_.setInterval(0);
        QObject::connect(&tick_, &QTimer::timeout, [this, &clock] {
            ++passes_;
            clock.advance(1);
        });
        tick_.start();
    }
    // The passes of the event loop so far.
    int passes() const { return passes_; }

private:
    QTimer tick_;
    int passes_ = 0;
};

class LinkFixture : public RegistryFixture {
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        ensureApp();
        tables = vorn::phoneTables();
        server = std::make_shared<vorn::InProcessServer>(clock, TempPath(QStringLiteral("records")));
        dialogService = std::make_unique<ScopedDialogService>(dialogs);
    }

    void TearDown() override
    {
        connector.reset();
        server.reset();
        RegistryFixture::TearDown();
    }

    TestPhone& plugPhone(int n = 1, std::int64_t answerDelayMs = 20)
    {
        vorn::PhoneConfig config;
        config.imei = vorn::PhoneConfig::defaultImei(n);
        config.clockAtPlugSeconds = 1700000000 + n;
        config.firstFrameNumber = 1000u * static_cast<std::uint32_t>(n);
        config.answerDelayMs = answerDelayMs;
        // The restore modes the phone answers, as the test sets them.
        config.settings.traceRestore = (restoreFlags & 1) != 0;
        config.settings.forcingRestore = (restoreFlags & 2) != 0;
        auto phone = std::make_shared<TestPhone>(clock, config, tables);
        server->plug(phone);
        return *phone;
    }

    static QString imei(int n = 1) { return vorn::PhoneConfig::defaultImei(n); }

    // The connector, as the program's global one, with the command time-out timer of the
    // main window and, when given, the program's settings.
    ClsQuelmZeloConnector& makeConnector(const QStringList& arguments = {})
    {
        options = std::make_unique<cOptionsMAnager>(arguments);
        connector = std::make_unique<ClsQuelmZeloConnector>(server);
        connector->setAppOptions(options.get());
        connector->setTimerTimeoutCommand(&timeoutTimer);
        ZeloprotService::SetConnector(connector.get());
        listen(*connector);
        return *connector;
    }

    void listen(ClsQuelmZeloConnector& c)
    {
        using C = ClsQuelmZeloConnector;
        QObject* const ctx = &context;
        const auto text = [this](const QString& s) { events.push_back(s.toStdString()); };
        QObject::connect(&c, &C::ZeloPlugged, ctx, [=](const QString& i) { text("ZeloPlugged " + i); });
        QObject::connect(&c, &C::ConnectedZeloUnplugged, ctx, [=](const QString& i) { text("ConnectedZeloUnplugged " + i); });
        QObject::connect(&c, &C::ZeloUnplugged, ctx, [=](const QString& i) { text("ZeloUnplugged " + i); });
        QObject::connect(&c, &C::ServerClosed, ctx, [=] { text("ServerClosed"); });
        QObject::connect(&c, &C::Connected, ctx, [=](const QString& i, std::int32_t a) { text(QStringLiteral("Connected %1 %2").arg(i).arg(a)); });
        QObject::connect(&c, &C::Disconnected, ctx, [=](const QString& i, std::int32_t a) { text(QStringLiteral("Disconnected %1 %2").arg(i).arg(a)); });
        QObject::connect(&c, &C::SystemError, ctx, [=](std::int32_t e) { text(QStringLiteral("SystemError %1").arg(e)); });
        QObject::connect(&c, &C::MarkerListUpdated, ctx, [=] { text("MarkerListUpdated"); });
        QObject::connect(&c, &C::Warning, ctx, [=](const QString& s) { text("Warning " + s); });
        QObject::connect(&c, &C::AcknoledgeDefault, ctx, [=] { text("AcknoledgeDefault"); });
        QObject::connect(&c, &C::Recording, ctx, [=](std::int32_t s) { text(QStringLiteral("Recording %1").arg(s)); });
        QObject::connect(&c, &C::NBFrameChange, ctx, [this](std::int32_t n) { frameCounts.push_back(n); });
        QObject::connect(&c, &C::FrameTime, ctx, [this](std::int32_t ms) { frameTimes.push_back(ms); });
    }

    std::vector<std::string> takeEvents()
    {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }

    // Runs what is due and the events it causes, `ms` milliseconds long, one at a time.
    void runFor(std::int64_t ms)
    {
        settle();
        for (std::int64_t i = 0; i < ms; ++i) {
            clock.advance(1);
            settle();
        }
    }

    void settle()
    {
        for (int i = 0; i < 8; ++i) {
            clock.runDue();
            QCoreApplication::processEvents();
        }
    }

    // Connects phone n and lets the capabilities request reach it; its frames are taken.
    TestPhone& connectPhone(int n = 1, std::int64_t answerDelayMs = 20)
    {
        TestPhone& phone = plugPhone(n, answerDelayMs);
        if (!connector)
            makeConnector();
        connector->Connect(2, imei(n), 1);
        settle();
        phone.takeSent();
        takeEvents();
        return phone;
    }

    c2G5IS& infos() { return *connector->ConnectedZelo()->AId2G5()->InfosAndSettings(); }

    // What the capabilities reply of a phone on these tables declares.
    ClsMobileCapabilities::Declared phoneDeclares(bool dvbh = false) const
    {
        ClsMobileCapabilities::Declared declared;
        for (std::uint8_t type = 0; type < ClsMobileCapabilities::TypeCount; ++type)
            declared.supportedSubtypes[type] = static_cast<std::int32_t>(tables.supportedSubtypes(2, type));
        declared.dvbh = dvbh;
        return declared;
    }

    // Fills the capability store as the capabilities service does.
    void declare(const ClsMobileCapabilities::Declared& declared) { infos().Capabilities().Declare(declared); }

    // Lets the capabilities reply and the answers to every request it leads to in (the
    // connected phone is then known by its IMEI), then declares the capabilities the test
    // wants in place of the phone's.
    void learnPhone(TestPhone& phone, const ClsMobileCapabilities::Declared& declared)
    {
        runFor(100);
        declare(declared);
        phone.takeSent();
        takeEvents();
    }

    QString writeTrace(const QString& name, const std::vector<TimedFrame>& frames, std::int64_t start = 1700000000,
                       std::int64_t end = 1700000100, std::uint32_t kind = 1)
    {
        const QString path = TempPath(name);
        vorn::TraceFileWriter writer;
        vorn::tracefile::Header header;
        header.sourceKind = kind;
        header.startTime = start;
        header.endTime = end;
        header.imei = imei(9);
        QFile::remove(path);   // a trace file is only ever created anew
        writer.create(path, header);
        for (const TimedFrame& f : frames)
            writer.append(f.elapsedMs, f.frame);
        writer.finish(end);
        return path;
    }

    // Opens a trace file on the connector and lets the port open.
    void openTrace(const QString& path)
    {
        if (!connector)
            makeConnector();
        connector->Connect(2, path, 1);
        settle();
    }

    // Plays the open trace file to its end at "Max".
    void playToEnd()
    {
        connector->Replay().setSpeed(vorn::ReplayControl::MaxSpeed);
        connector->Replay().Play();
        settle();
    }

    hclock::VirtualClock clock;
    vorn::PhoneTables tables;
    std::uint8_t restoreFlags = 0;
    std::shared_ptr<vorn::InProcessServer> server;
    ScriptedDialogs dialogs;
    std::unique_ptr<ScopedDialogService> dialogService;
    hclock::Timer timeoutTimer{clock};
    std::unique_ptr<cOptionsMAnager> options;
    std::unique_ptr<ClsQuelmZeloConnector> connector;
    QObject context;
    std::vector<std::string> events;
    std::vector<std::int32_t> frameCounts;
    std::vector<std::int32_t> frameTimes;
};

} // namespace linktest
