// A generated trace of 1,000,000 report frames replayed at "Max" through the whole receive
// path: the server's replay, the connector's drain loop and frame log, the dispatch of
// cAId2G5, the trace service and the report classes decoding every frame, with a handler on
// every report event. The frames are those a simulated phone sends along its drive with
// every trace switched on, repeated in their order. Opening (indexing) and closing the file
// are left out of the time; the peak resident memory of the process is reported as well.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "ClsReplay.h"
#include "c2G5IS.h"
#include "c2G5TRC.h"
#include "cAId2G5.h"

#include "VirtualClock.h"
#include "VornClient.h"
#include "phone/PhoneConfig.h"
#include "server/InProcessServer.h"
#include "tracefile/TraceFileWriter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <vector>

namespace {

constexpr int kFrames = 1'000'000;
// How long the simulated phone drives to give the sample of frames.
constexpr std::int64_t kSampleMs = 120000;

// Every trace type with the subtypes the phone reports.
constexpr std::pair<std::uint8_t, std::uint32_t> kTraces[] = {{0, 0x1F}, {1, 0x0F}, {2, 0x3FF}, {7, 0x0F}, {9, 0x07}};

// Tests done before the first pass, so a condition that already holds costs nothing. The loop
// itself never advances the virtual clock and has no time limit: the awaited state has to come
// from work already due or from Qt events.
template <typename Done> void runUntil(hclock::VirtualClock& clock, Done done)
{
    while (!done()) {
        clock.runDue();
        QCoreApplication::processEvents();
    }
}

// The trace frames a phone declaring GPRS, EDGE, GAN and WiFi sends in two minutes.
std::vector<vorn::Bytes> phoneSample(const QString& recordFolder)
{
    // Clock, server and client are declared in the order in which each needs the one before, so
    // they are destroyed in the reverse order.
    hclock::VirtualClock clock;
    auto server = std::make_shared<vorn::InProcessServer>(clock, recordFolder);
    vorn::PhoneConfig config;
    config.technologies = 0x17;
    // The same second as the startTime that Setting writes into the header of the trace file.
    config.clockAtPlugSeconds = 1700000000;
    server->plugPhone(config);
    vorn::VornClient client(server);
    std::int32_t port = 0;
    std::vector<vorn::Bytes> frames;
    // Declared after port and frames, so it is destroyed first and cuts the connections whose
    // lambdas write to them.
    QObject context;
    QObject::connect(&client, &vorn::VornClient::Connected, &context,
                     [&](std::int32_t, const vorn::PortParam& p) { port = p.PortHandle; });
    QObject::connect(&client, &vorn::VornClient::FramesReceived, &context, [&](std::int32_t from) {
        // One signal may stand for several queued frames, so the queue is drained until
        // IsQueueEmpty stops returning 0.
        while (client.IsQueueEmpty(from) == 0) {
            vorn::Bytes bytes;
            std::int32_t length = 0, elapsed = 0;
            client.ReadFrame(from, bytes, length, elapsed);
            // The length is tested first so that byte 4 is not read from a shorter frame. Only the
            // low three bits of that byte decide: 0x73 gives 3 and is kept, 0x74 gives 4 and is
            // dropped.
            if (length >= 8 && (bytes[4] & 7) == 3)
                frames.push_back(std::move(bytes));
        }
    });
    // The Connected handler is already in place, so the port handle cannot be missed. It is needed
    // before any request can be sent, and 0 serves as "not open yet".
    client.OpenPort(2, config.imei);
    runUntil(clock, [&] { return port != 0; });
    for (const auto& [type, bitmap] : kTraces) {
        // The type goes into the high four bits of the first byte and the bitmap follows with its
        // highest byte first: type 2 with 0x3FF becomes 0x20, 31, 0x00, 0x00, 0x03, 0xFF.
        const vorn::Bytes body{static_cast<std::uint8_t>(type << 4), 31, static_cast<std::uint8_t>(bitmap >> 24),
                               static_cast<std::uint8_t>(bitmap >> 16), static_cast<std::uint8_t>(bitmap >> 8),
                               static_cast<std::uint8_t>(bitmap)};
        client.SendFrame(port, 2, body, static_cast<std::int32_t>(body.size()));
    }
    // Walks the drive in 24,000 steps of 5 ms of virtual time. Each step runs the due work and
    // then the events, so frames are collected as the drive goes on instead of piling up to its
    // end.
    for (std::int64_t ms = 0; ms < kSampleMs; ms += 5) {
        clock.advance(5);
        clock.runDue();
        QCoreApplication::processEvents();
    }
    client.ClosePort(port);
    return frames;
}

// Holds what the runs share: the application, the temporary folder and the trace file. The folder
// exists before the constructor body runs and is removed with this object, so path is valid only
// as long as the object lives.
struct Setting {
    Setting()
    {
        // QCoreApplication keeps references to argc and argv, so they have to outlive it; hence
        // the statics.
        static int argc = 1;
        static char name[] = "trace_bench";
        static char* argv[] = {name, nullptr};
        // An application that already exists is used as it is, and app then stays null, so it is
        // not destroyed from here.
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
        const std::vector<vorn::Bytes> sample = phoneSample(dir.filePath(QStringLiteral("records")));
        sampleSize = sample.size();
        path = dir.filePath(QStringLiteral("bench.zf2"));
        vorn::TraceFileWriter writer;
        vorn::tracefile::Header header;
        header.startTime = 1700000000;
        header.imei = QStringLiteral("004401000000017");
        writer.create(path, header);
        // The sample is repeated by index modulo its size, so it needs at least one frame. The
        // time grows by 1 per frame: taken as milliseconds, a million frames fill the 1000 seconds
        // between startTime and the value given to finish.
        for (int i = 0; i < kFrames; ++i)
            writer.append(i, sample[static_cast<std::size_t>(i) % sample.size()]);
        writer.finish(1700001000);
    }
    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir dir;
    QString path;
    std::size_t sampleSize = 0;
};

// Built on the first call and kept until the process ends, so the costly sample and file are made
// once.
Setting& setting()
{
    static Setting s;
    return s;
}

// This is the high-water mark of the whole process and never falls, so it also covers the making
// of the sample and the trace file.
double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;   // kilobytes on Linux
}

void ReplayThroughTheTraceService(benchmark::State& state)
{
    Setting& s = setting();
    hclock::VirtualClock clock;
    auto server = std::make_shared<vorn::InProcessServer>(clock, s.dir.filePath(QStringLiteral("records")));
    ClsQuelmZeloConnector connector(server);
    // Both totals run over all iterations and are not reset between them.
    std::int64_t reports = 0;
    std::int64_t errors = 0;
    QObject context;
    for (auto _ : state) {
        state.PauseTiming();
        connector.Connect(2, s.path, 1);
        // The connected phone is only asked for its trace service once the state is 1.
        runUntil(clock, [&] { return connector.State() == 1; });
        c2G5TRC& trace = *connector.ConnectedZelo()->AId2G5()->Trace();
        // A handler on every report kind, as the windows and the exporter would hold them.
        const auto count = [&reports](const auto&) { ++reports; };
        // The generic lambda accepts whatever report type a signal carries and only adds one, so
        // the handlers themselves add little to the time. Using context as receiver lets one call
        // remove all these connections later.
        QObject::connect(&trace, &c2G5TRC::LayerMessageChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::RLCBlockHeaderChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::LS2G5ServiceStateChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::LS2G5MACChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::LS2G5RLCChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::LS2G5RRChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::LS2G5LLCChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::LSGMMChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::LSMMChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::LSSMChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::LS2G5SNDCPChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::LS2G5GARCChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::QOSGSMChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::QOSRLCChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::QOSLLCChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::QOSAMRChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::RL2G5Layer1ReportChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::RL2G5CoverIChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::RL2G5BAListChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::RL2G5WifiChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::CoordinatesChange, &context, count);
        QObject::connect(&trace, &c2G5TRC::NMEAFrameReceived, &context, count);
        QObject::connect(&trace, &c2G5TRC::LocationQOSChange, &context, count);
        // Counted apart, so a frame that cannot be decoded shows up in its own counter and not as
        // a report.
        QObject::connect(&trace, &c2G5TRC::DecodingError, &context, [&errors](const ClsFrame&) { ++errors; });
        ClsReplay& replay = connector.Replay();
        replay.setSpeed(vorn::ReplayControl::MaxSpeed);
        bool ended = false;
        // Connected before Play so that the end cannot be missed. The lambda refers to a local of
        // this iteration and has to be disconnected before the iteration ends.
        QObject::connect(&replay, &ClsReplay::ReplayStop, &context, [&] { ended = true; });
        state.ResumeTiming();

        replay.Play();
        runUntil(clock, [&] { return ended; });

        state.PauseTiming();
        // Without this, a service object that outlived the iteration would carry two sets of
        // handlers in the next one and count its reports twice.
        QObject::disconnect(&trace, nullptr, &context, nullptr);
        QObject::disconnect(&replay, nullptr, &context, nullptr);
        // Compared with the frames of one replay, not with a running total. SkipWithError does not
        // leave the loop body, so the disconnection below still takes place.
        if (connector.NbFrame() != kFrames)
            state.SkipWithError("not every frame was handled");
        // The IMEI is read from the connected phone, so this has to come before the connection is
        // gone. The wait for state 0 lets the next iteration connect from a closed state.
        connector.Disconnect(connector.ConnectedZelo()->AId2G5()->InfosAndSettings()->rawIMEI(), 2);
        runUntil(clock, [&] { return connector.State() == 0; });
        // The timer has to be running again when the iteration ends, because the next one begins
        // by pausing it.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
    // Averaged over all iterations: 3 replays divide the total by 3,000,000. The decoding errors
    // below are a plain sum.
    state.counters["reports/frame"] = static_cast<double>(reports) / (static_cast<double>(state.iterations()) * kFrames);
    state.counters["decoding errors"] = static_cast<double>(errors);
    state.counters["sample frames"] = static_cast<double>(s.sampleSize);
    state.counters["peak RSS MB"] = peakResidentMegabytes();
}
// With real time the rates are per second of wall clock, not of processor time.
BENCHMARK(ReplayThroughTheTraceService)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
