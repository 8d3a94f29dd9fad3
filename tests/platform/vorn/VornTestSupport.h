#pragma once
// Helpers shared by the connector-server tests: the application object that queued events
// need, trace-file fixtures, and a server on a virtual clock with a client whose events are
// written down in the order they arrive.
#include "VornClient.h"
#include "phone/PhoneConfig.h"
#include "phone/SimulatedPhone.h"
#include "server/InProcessServer.h"
#include "tracefile/TraceFileWriter.h"

#include "VirtualClock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vorntest {

using vorn::Bytes;

inline void ensureApp()
{
    static int argc = 1;
    static char name[] = "vorn_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

inline void deliverEvents()
{
    QCoreApplication::processEvents();
}

// A frame of application `aid` with its header values and content (time stamp included).
inline Bytes frame(std::uint8_t aid, std::uint8_t type, std::uint8_t subtype, std::uint8_t category, Bytes content = {0, 0, 0, 0})
{
    return vorn::zelo::build(aid, type, subtype, category, content);
}

struct TimedFrame {
    std::int32_t elapsedMs;
    Bytes frame;
};

inline void writeTrace(const QString& path, const std::vector<TimedFrame>& frames, vorn::tracefile::Header header = {})
{
    vorn::TraceFileWriter writer;
    QFile::remove(path);   // a trace file is only ever created anew
    writer.create(path, header);
    for (const TimedFrame& f : frames)
        writer.append(f.elapsedMs, f.frame);
    writer.finish(header.endTime);
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything a client heard, as text, in arrival order.
struct EventLog {
    explicit EventLog(vorn::VornClient& client)
    {
        QObject* const ctx = &context;
        using C = vorn::VornClient;
        QObject::connect(&client, &C::Connected, ctx, [this](std::int32_t aid, const vorn::PortParam& p) {
            add(QStringLiteral("Connected %1 port=%2 aid=%3 parse=%4 kind=%5 imei=%6")
                    .arg(aid).arg(p.PortHandle).arg(p.ApplicationId).arg(p.ParseFlag).arg(p.SourceKind).arg(p.IMEI));
            lastParam = p;
        });
        QObject::connect(&client, &C::Disconnected, ctx, [this](std::int32_t cause, const QString& imei, std::int32_t port) {
            add(QStringLiteral("Disconnected %1 %2 %3").arg(cause).arg(imei).arg(port));
        });
        QObject::connect(&client, &C::FramesReceived, ctx, [this](std::int32_t port) {
            add(QStringLiteral("FramesReceived %1").arg(port));
        });
        QObject::connect(&client, &C::MarquersReceived, ctx, [this](std::int32_t port) {
            add(QStringLiteral("MarquersReceived %1").arg(port));
        });
        QObject::connect(&client, &C::EOFReached, ctx, [this](std::int32_t port) { add(QStringLiteral("EOFReached %1").arg(port)); });
        QObject::connect(&client, &C::MobilePlugged, ctx, [this](const QString& imei, std::int32_t kind) {
            add(QStringLiteral("MobilePlugged %1 %2").arg(imei).arg(kind));
        });
        QObject::connect(&client, &C::MobileUnplugged, ctx, [this](const QString& imei, std::int32_t kind) {
            add(QStringLiteral("MobileUnplugged %1 %2").arg(imei).arg(kind));
        });
        QObject::connect(&client, &C::ServerEvent, ctx, [this](std::int32_t type, std::int32_t code, std::int32_t port, const QString& message) {
            add(QStringLiteral("ServerEvent %1 %2 %3 %4").arg(type).arg(code).arg(port).arg(message));
        });
        QObject::connect(&client, &C::SystemError, ctx, [this](std::int32_t type, const QString& message) {
            add(QStringLiteral("SystemError %1 %2").arg(type).arg(message));
        });
    }
    void add(const QString& event) { events.push_back(event.toStdString()); }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    std::size_t count(const std::string& prefix) const
    {
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
    }

    QObject context;   // ends the connections with the log
    std::vector<std::string> events;
    vorn::PortParam lastParam;
};

// A server on a virtual clock, with a record folder of its own, and no phone plugged.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        ASSERT_TRUE(dir.isValid());
        server = std::make_shared<vorn::InProcessServer>(clock, dir.filePath(QStringLiteral("records")));
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // A phone with fixed clocks, so that its frames are the same at every run.
    vorn::SimulatedPhone& plugPhone(int n = 1)
    {
        vorn::PhoneConfig config;
        config.imei = vorn::PhoneConfig::defaultImei(n);
        config.clockAtPlugSeconds = 1700000000 + n;
        config.firstFrameNumber = 1000u * static_cast<std::uint32_t>(n);
        return server->plugPhone(config);
    }

    // Runs what is due now, then moves the clock `ms` forward one millisecond at a time,
    // letting events run each time: a frame is seen at the very millisecond it was queued.
    void runFor(std::int64_t ms)
    {
        clock.runDue();
        deliverEvents();
        for (std::int64_t i = 0; i < ms; ++i) {
            clock.advance(1);
            deliverEvents();
        }
    }

    // Lets due callbacks and events run until both are quiet.
    void settle()
    {
        for (int i = 0; i < 64; ++i) {
            clock.runDue();
            deliverEvents();
        }
    }

    hclock::VirtualClock clock;
    QTemporaryDir dir;
    std::shared_ptr<vorn::InProcessServer> server;
};

// Drains a port at every FramesReceived, keeping each frame with the clock time it came and
// where each drain ended.
struct Drain {
    struct Got {
        Bytes frame;
        std::int32_t elapsedMs;
        std::int64_t atMs;
    };

    Drain(vorn::VornClient& client, const hclock::Clock& clock)
    {
        QObject::connect(&client, &vorn::VornClient::FramesReceived, &context, [&client, &clock, this](std::int32_t port) {
            while (client.IsQueueEmpty(port) == 0) {
                Got got;
                std::int32_t length = 0;
                client.ReadFrame(port, got.frame, length, got.elapsedMs);
                got.atMs = clock.nowMs();
                if (length > 0)
                    frames.push_back(std::move(got));
            }
            ends.push_back(frames.size());
        });
    }

    QObject context;   // ends the connection with the drain
    std::vector<Got> frames;
    std::vector<std::size_t> ends;   // the frame count after each drain
};

} // namespace vorntest
