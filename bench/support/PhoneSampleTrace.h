#pragma once
// The trace file the replay benchmarks play: the trace frames a simulated phone declaring
// GPRS, EDGE, GAN and WiFi sends in two minutes with every trace switched on, repeated in
// their order up to the wanted number of frames, one millisecond apart. Frames a real drive
// gives, so that every one of them decodes.
#include "PeakMemory.h"
#include "VirtualClock.h"
#include "VornClient.h"
#include "frame/ZeloFrame.h"
#include "phone/PhoneConfig.h"
#include "server/InProcessServer.h"
#include "tracefile/TraceFileWriter.h"

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace benchsupport {

// Runs the server's clock and the events it causes until `done`.
template <typename Done> void runUntil(hclock::VirtualClock& clock, Done done)
{
    while (!done()) {
        clock.runDue();
        QCoreApplication::processEvents();
    }
}

// A trace type and the bitmap of its subtypes switched on.
using TraceBitmap = std::pair<std::uint8_t, std::uint32_t>;
// Every trace type with the subtypes the phone reports.
inline constexpr TraceBitmap EveryTrace[] = {{0, 0x1F}, {1, 0x0F}, {2, 0x3FF}, {7, 0x0F}, {9, 0x07}};

// A layer message of the layer-message window and of its export file: trace type 0, every
// subtype but the block headers (4).
inline bool isLayerMessage(const vorn::Bytes& frame)
{
    const vorn::zelo::Header h = vorn::zelo::headerOf(frame);
    return h.aid == 2 && h.type == 0 && h.subtype != 4;
}

// The trace frames (category 3) a phone sends in `sampleMs` with the `traces` on.
inline std::vector<vorn::Bytes> phoneSample(const QString& recordFolder, std::int64_t sampleMs = 120000,
                                            std::span<const TraceBitmap> traces = EveryTrace)
{
    hclock::VirtualClock clock;
    auto server = std::make_shared<vorn::InProcessServer>(clock, recordFolder);
    vorn::PhoneConfig config;
    config.technologies = 0x17;
    config.clockAtPlugSeconds = 1700000000;
    server->plugPhone(config);
    vorn::VornClient client(server);
    std::int32_t port = 0;
    std::vector<vorn::Bytes> frames;
    QObject context;
    QObject::connect(&client, &vorn::VornClient::Connected, &context,
                     [&](std::int32_t, const vorn::PortParam& p) { port = p.PortHandle; });
    QObject::connect(&client, &vorn::VornClient::FramesReceived, &context, [&](std::int32_t from) {
        while (client.IsQueueEmpty(from) == 0) {
            vorn::Bytes bytes;
            std::int32_t length = 0, elapsed = 0;
            client.ReadFrame(from, bytes, length, elapsed);
            if (length >= 8 && (bytes[4] & 7) == 3)
                frames.push_back(std::move(bytes));
        }
    });
    client.OpenPort(2, config.imei);
    runUntil(clock, [&] { return port != 0; });
    for (const auto& [type, bitmap] : traces) {
        const vorn::Bytes body{static_cast<std::uint8_t>(type << 4), 31, static_cast<std::uint8_t>(bitmap >> 24),
                               static_cast<std::uint8_t>(bitmap >> 16), static_cast<std::uint8_t>(bitmap >> 8),
                               static_cast<std::uint8_t>(bitmap)};
        client.SendFrame(port, 2, body, static_cast<std::int32_t>(body.size()));
    }
    for (std::int64_t ms = 0; ms < sampleMs; ms += 5) {
        clock.advance(5);
        clock.runDue();
        QCoreApplication::processEvents();
    }
    client.ClosePort(port);
    return frames;
}

// A temporary folder holding "bench.zf2" of `frames` frames of the phone's sample (with the
// `traces` on; only the frames `keep` accepts, when given), with the application object the
// connector needs unless one exists.
struct SampleTrace {
    SampleTrace(const char* program, int frames, std::span<const TraceBitmap> traces = EveryTrace,
                const std::function<bool(const vorn::Bytes&)>& keep = {})
    {
        static int argc = 1;
        static char name[64] = {};
        static char* argv[] = {name, nullptr};
        std::strncpy(name, program, sizeof name - 1);
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
        std::vector<vorn::Bytes> sample = phoneSample(dir.filePath(QStringLiteral("records")), 120000, traces);
        if (keep)
            std::erase_if(sample, [&](const vorn::Bytes& f) { return !keep(f); });
        sampleSize = sample.size();
        path = dir.filePath(QStringLiteral("bench.zf2"));
        vorn::TraceFileWriter writer;
        vorn::tracefile::Header header;
        header.startTime = 1700000000;
        header.imei = QStringLiteral("004401000000017");
        writer.create(path, header);
        for (int i = 0; i < frames; ++i)
            writer.append(i, sample[static_cast<std::size_t>(i) % sample.size()]);
        writer.finish(1700001000);
        sampleFrames = std::move(sample);
    }
    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir dir;
    QString path;
    std::size_t sampleSize = 0;
    // The sample the file repeats, in order.
    std::vector<vorn::Bytes> sampleFrames;
};

} // namespace benchsupport
