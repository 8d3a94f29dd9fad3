// A 1,000,000-frame trace of a simulated phone's drive exported at "Max" into CSV files with
// every report kind ticked: the replay through the connector, the decoders, the rows and the
// files. For comparison, tshark prints fields of the same trace's layer messages, wrapped as
// exported PDUs in a pcap file (tshark is a benchmark-only dependency; without it that
// benchmark is skipped).
#include "ClsFrame.h"
#include "ClsLM.h"
#include "ClsQuelmZeloConnector.h"
#include "TraceExportRun.h"

#include "PhoneSampleTrace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kFrames = 1'000'000;

benchsupport::SampleTrace& setting()
{
    static benchsupport::SampleTrace s("export_bench", kFrames);
    return s;
}

const QStringList kAllLeaves = {
    "SubType00", "SubType01", "SubType02", "SubType03", "SubType04", "SubType05", "SubType06", "SubType07",
    "SubType10", "SubType11", "SubType12", "SubType13", "SubType21", "SubType22", "SubType23", "SubType24",
    "SubType25", "SubType26", "SubType27", "SubType28", "SubType29", "SubType70", "SubType71", "SubType72",
    "SubType73", "SubType51", "SubType52", "SubType53"};

void ExportTraceAtMax(benchmark::State& state)
{
    benchsupport::SampleTrace& s = setting();
    hclock::VirtualClock clock;
    auto server = std::make_shared<vorn::InProcessServer>(clock, s.dir.filePath(QStringLiteral("records")));
    ClsQuelmZeloConnector connector(server);
    TraceExportRun run(connector);
    const QString folder = s.dir.filePath(QStringLiteral("export"));
    QDir().mkpath(folder);
    bool completed = false;
    std::string failure = "the export did not complete";
    QObject context;
    QObject::connect(&run, &TraceExportRun::Completed, &context, [&] { completed = true; });
    QObject::connect(&run, &TraceExportRun::Failed, &context, [&](const QString& reason) { failure = reason.toStdString(); });
    qint64 bytes = 0;
    for (auto _ : state) {
        completed = false;
        run.Start(s.path, folder, 0, QSet<QString>(kAllLeaves.begin(), kAllLeaves.end()));
        benchsupport::runUntil(clock, [&] { return !run.Active(); });
        if (!completed) {
            state.SkipWithError(failure.c_str());
            break;
        }
        state.PauseTiming();
        bytes = 0;
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
            bytes += f.size();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
    state.counters["CSV MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak RSS MB"] = benchsupport::peakResidentMegabytes();
}
BENCHMARK(ExportTraceAtMax)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The dissector tshark gives a layer message of this subtype and direction.
const char* dissectorOf(const ClsLM& m)
{
    switch (m.SubType()) {
    case 0: return "gsm_a_ccch";
    case 1: return m.Dir() == 0 ? "gsm_rlcmac_ul" : "gsm_rlcmac_dl";
    case 2: return "gsm_a_dtap";
    case 3: return "lapdm";
    case 6: return "llcgprs";
    default: return "data";
    }
}

void put16(QByteArray& out, quint16 v)
{
    out.append(static_cast<char>(v >> 8));
    out.append(static_cast<char>(v & 0xFF));
}
void put32le(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Writes the layer messages of the trace as exported PDUs (link type 252); returns their count.
int writeLayerMessagePcap(const QString& path)
{
    const std::vector<vorn::Bytes> sample =
        benchsupport::phoneSample(QDir::temp().filePath(QStringLiteral("export_bench_records")));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    QByteArray head;
    put32le(head, 0xA1B2C3D4);
    head.append("\x02\x00\x04\x00", 4);
    put32le(head, 0);
    put32le(head, 0);
    put32le(head, 262144);
    put32le(head, 252);
    file.write(head);
    int count = 0;
    QByteArray record;
    for (int i = 0; i < kFrames; ++i) {
        ClsFrame frame;
        frame.setDataArray(sample[static_cast<std::size_t>(i) % sample.size()]);
        if (frame.lType() != 0 || frame.SubType() == 4)
            continue;
        ClsLM message;
        try {
            message.Decode(frame);
        } catch (...) {
            continue;
        }
        const std::vector<std::uint8_t>& pdu = message.MessageBytes();
        QByteArray name(dissectorOf(message));
        const int padded = (name.size() + 3) & ~3;
        name.resize(padded, '\0');
        QByteArray body;
        put16(body, 12);   // protocol name
        put16(body, static_cast<quint16>(padded));
        body += name;
        put16(body, 0);    // end of tags
        put16(body, 0);
        body.append(reinterpret_cast<const char*>(pdu.data()), static_cast<qsizetype>(pdu.size()));
        record.clear();
        put32le(record, static_cast<quint32>(i / 1000));
        put32le(record, static_cast<quint32>((i % 1000) * 1000));
        put32le(record, static_cast<quint32>(body.size()));
        put32le(record, static_cast<quint32>(body.size()));
        record += body;
        file.write(record);
        ++count;
    }
    return count;
}

void TsharkFieldsOverTheSameLayerMessages(benchmark::State& state)
{
    benchsupport::SampleTrace& s = setting();
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty()) {
        state.SkipWithError("tshark is not installed");
        return;
    }
    const QString pcap = s.dir.filePath(QStringLiteral("layer-messages.pcap"));
    const int packets = writeLayerMessagePcap(pcap);
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(tshark, {QStringLiteral("-r"), pcap, QStringLiteral("-T"), QStringLiteral("fields"), QStringLiteral("-e"),
                         QStringLiteral("frame.number"), QStringLiteral("-e"), QStringLiteral("_ws.col.Info")});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("tshark failed");
            break;
        }
    }
    state.counters["packets"] = packets;
    state.counters["packets/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * packets, benchmark::Counter::kIsRate);
    state.counters["trace frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(TsharkFieldsOverTheSameLayerMessages)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
