// A recorded trace of layer-state and QoS GSM reports replayed at "Max" through the main
// window with every text-box report window open (RR, MAC, RLC, LLC, MM, GMM, SNDCP, GA-RC, QoS
// GSM): reports decoded and handed to the windows per second. The layer-state windows draw
// the newest report of each batch the connector delivers, "QoS - GSM" every report, so the
// figure also shows that the replay does not wait on painting. Opening the file and the
// windows is left out of the time.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "ClsReplay.h"
#include "FormRegistry.h"
#include "RegisterReportWindows.h"
#include "c2G5IS.h"
#include "c2G5TRC.h"
#include "cAId2G5.h"

#include "tracefile/TraceFileWriter.h"

#include "PhoneSampleTrace.h"
#include "ProgramWindows.h"

#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// A multiple of the ten samples, so the file holds 10,000 complete rounds and ends with the last
// sample. The expected RR count below relies on this.
constexpr int kFrames = 100'000;

// What differs from frame to frame; the Setting constructor adds the time stamp and the frame
// header.
struct Sample {
    std::uint8_t type;
    std::uint8_t subtype;
    vorn::Bytes content;   // after the time stamp
};

// One valid report of each window, in turn.
const std::vector<Sample>& samples()
{
    // The order here is the order in the file. Type 2, subtype 3 is the only pair that occurs
    // twice; adding or removing an entry changes the RR count the benchmark expects.
    static const std::vector<Sample> s = {
        {2, 1, {0xE0, 0x25, 0x6A, 0x95, 0xC8, 0xB3, 0x77, 0x12, 0x34, 0x56, 0x78, 6, 0x0C, 0x85, 0x00, 0x00, 0x00, 0x3C, 0}},
        {2, 2, {6, 0x82, 0x00, 0x00, 0x00, 0x0D, 0x2A, 6, 0x01, 0x00, 0x00, 0x00, 0xF0, 0xBF}},
        {2, 3, {0x80, 0x5D, 0x23, 0x2C, 0x65, 0x32, 0x9C, 0xB6, 0xE0}},
        {2, 3, {0x83, 0x5D, 0x2C, 0x3C, 0x02, 0x5D, 0xC5, 0xE1, 0xC3, 0x10, 0x01, 0x00, 0x05, 0x00, 0x09}},
        {2, 4, {0x01, 0xAB, 0xCD, 0xEF, 0x00, 0x9F, 0x10, 0xFE, 0x0B}},
        {2, 5, {0x01, 0x2A, 0x3B, 0xC4, 0x5D, 0x02, 0xF8, 0x01, 0x1B, 0x58, 0x0A, 0xE1, 0xF2, 0x02, 0xF8, 0x20, 0x02,
                0xF8, 0x51, 0x01, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78, 0x05}},
        {2, 6, {0xF3, 0xD1, 0x02, 0x03, 0x04, 0x7A, 0xBB, 0xCC, 0xDD, 0x32, 0xF4, 0x51, 0x1B, 0x58,
                0x11, 0x00, 0x2C, 0x02, 0xD0, 0x0C, 0xA8, 0x01, 0x32, 0xF4, 0x01}},
        {2, 8, {0x83}},
        {2, 9, {0x82, 0x01, 0x1D, 0x03, 0xE8, 0x1F, 0x40, 0x32, 0xF4, 0x51, 0x1B, 0x58, 0x36, 0xB1, 1, 0x10, 1, 0x00}},
        {1, 2, {0x01, 0x00, 0x87, 0x40, 0x3C, 0x00, 0x05, 0x00, 0x03, 0x8C}},
    };
    return s;
}

struct Setting {
    Setting()
    {
        // The program member is built before this body runs, so its folder can already be used.
        path = program.dir.filePath(QStringLiteral("bench.zf2"));
        vorn::TraceFileWriter writer;
        vorn::tracefile::Header header;
        header.startTime = 1700000000;
        header.imei = QStringLiteral("004401000000017");
        writer.create(path, header);
        for (int i = 0; i < kFrames; ++i) {
            const Sample& s = samples()[static_cast<std::size_t>(i) % samples().size()];
            // Four zero bytes take the place of the time stamp in front of each content, so only
            // the time passed to append tells the rounds apart.
            vorn::Bytes content = {0, 0, 0, 0};
            content.insert(content.end(), s.content.begin(), s.content.end());
            // Frames are 5 ms apart: the last is at 499,995, just inside the 500 seconds between
            // startTime and the value given to finish.
            writer.append(i * 5, vorn::zelo::build(2, s.type, s.subtype, 3, content));
        }
        writer.finish(1700000500);
    }
    benchsupport::ProgramApplication program{"report_windows_bench"};
    QString path;
};

Setting& setting()
{
    static Setting s;
    return s;
}

using benchsupport::runUntil;

void ReplayAtMaxWithEveryTextBoxWindowOpen(benchmark::State& state)
{
    // Has to come before the ProgramWindow, since it creates the application that windows need.
    // Being static, it also outlives the window.
    Setting& s = setting();
    benchsupport::ProgramWindow program(s.program.dir.filePath(QStringLiteral("records")), RegisterReportWindows);
    hclock::VirtualClock& clock = program.clock;
    ClsQuelmZeloConnector& connector = program.connector;
    MDI* mdi = program.mdi.get();
    std::int64_t reports = 0;
    for (auto _ : state) {
        state.PauseTiming();
        connector.Connect(2, s.path, 1);
        runUntil(clock, [&] { return connector.State() == 1; });
        // Each set bit opens the window of the subtype with that number; in the next call 0x04 is
        // bit 2, for type 1, subtype 2.
        mdi->ShowTraceWindows(2, 0x37E);   // subtypes 1 to 6, 8 and 9
        mdi->ShowTraceWindows(1, 0x04);
        // Eight windows of type 2 and one of type 1 make nine.
        if (FormRegistry::global().loadedNames().size() < 9)
            state.SkipWithError("a report window did not open");
        int decoded = 0;
        // Made without a context object, so it has to be removed through its handle before decoded
        // goes out of scope.
        const auto counting = QObject::connect(connector.ConnectedZelo()->AId2G5()->Trace(), &c2G5TRC::LS2G5RRChange,
                                               [&] { ++decoded; });
        ClsReplay& replay = connector.Replay();
        replay.setSpeed(vorn::ReplayControl::MaxSpeed);
        bool ended = false;
        const auto stop = QObject::connect(&replay, &ClsReplay::ReplayStop, [&] { ended = true; });
        state.ResumeTiming();

        replay.Play();
        runUntil(clock, [&] { return ended; });
        // One more pass after the end of the replay, still within the measured time, handles
        // events left waiting before the windows are checked.
        QCoreApplication::processEvents();

        state.PauseTiming();
        QObject::disconnect(stop);
        QObject::disconnect(counting);
        if (connector.NbFrame() != kFrames)
            state.SkipWithError("not every frame was handled");
        // Two RR samples in ten give 2 * 100,000 / 10 = 20,000 reports for each replay.
        if (decoded != 2 * kFrames / static_cast<int>(samples().size()))
            state.SkipWithError("not every RR report was decoded");
        const QWidget* rr = FormRegistry::global().find(QStringLiteral("FrmLS2G5RR"));
        // Looks at the text on screen, so it fails if the reports were decoded but never reached
        // the window.
        if (!rr || rr->findChild<QLineEdit*>(QStringLiteral("TxtBSIC"))->text() != QStringLiteral("3.5"))
            state.SkipWithError("the RR window does not show the last report");
        // Counts the frames of every kind, not just the RR reports: three complete replays make
        // 300,000.
        reports += kFrames;
        // The IMEI comes from the connected phone, so it is read while the connection still
        // stands.
        connector.Disconnect(connector.ConnectedZelo()->AId2G5()->InfosAndSettings()->rawIMEI(), 2);
        runUntil(clock, [&] { return connector.State() == 0; });
        state.ResumeTiming();
    }
    state.counters["reports/s"] = benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kIsRate);
}
BENCHMARK(ReplayAtMaxWithEveryTextBoxWindowOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
