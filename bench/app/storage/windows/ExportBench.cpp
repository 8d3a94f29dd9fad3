// The export of a simulated phone's drive at "Max" into CSV files: the replay through the
// connector, the decoders, the rows and the files. The frame count is benchFrames()
// (1,000,000 unless HALVEX_BENCH_FRAMES says otherwise).
// - ExportTraceAtMax: that many frames of the drive with every report kind ticked (frames/s).
// - ExportLayerMessagesAtMax: that many layer messages of the drive (every layer-message
//   frame but the block headers) with the layer-message kinds ticked (rows/s of the
//   layer-message file).
// - TsharkFieldsOverTheSameLayerMessages: the library's own command-line tool printing fields
//   (-T fields) of the same messages, each handed to the dissector that reads what its bytes
//   are, as the decode benchmark hands them to the message decoder (libpexl), in a pcap file
//   of exported PDUs; it states both figures and their ratio. tshark is a benchmark-only dependency (scripts/bench.sh installs it); without it
//   that benchmark reports an error.
// Each export states the peak resident memory and the huge-page faults and fall-backs from its
// own start; its rows are counted as the file is read, so the count adds nothing to it.
#include "ClsFrame.h"
#include "LayerMessageRoute.h"
#include "PexlDissectors.h"

#include "BenchFrames.h"
#include "FileLines.h"
#include "HugePageFaults.h"
#include "PhoneSampleTrace.h"
#include "TraceExportAtMax.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <span>
#include <vector>

namespace {

const QStringList kLayerMessageLeaves = {"SubType00", "SubType01", "SubType02", "SubType03",
                                         "SubType05", "SubType06", "SubType07"};
const QStringList kAllLeaves = QStringList(kLayerMessageLeaves)
    << "SubType04" << "SubType10" << "SubType11" << "SubType12" << "SubType13" << "SubType21" << "SubType22"
    << "SubType23" << "SubType24" << "SubType25" << "SubType26" << "SubType27" << "SubType28" << "SubType29"
    << "SubType70" << "SubType71" << "SubType72" << "SubType73" << "SubType51" << "SubType52" << "SubType53";

benchsupport::SampleTrace& drive()
{
    static benchsupport::SampleTrace s("export_bench", benchsupport::benchFrames());
    return s;
}

benchsupport::SampleTrace& layerMessages()
{
    static benchsupport::SampleTrace s("export_bench", benchsupport::benchFrames(), benchsupport::EveryTrace,
                                       benchsupport::isLayerMessage);
    return s;
}

// Rows per second of the last layer-message export, for the comparison.
std::optional<double>& layerMessageRowsPerSecond()
{
    static std::optional<double> rate;
    return rate;
}

// Exports `trace` with `leaves` ticked once per iteration; the seconds all exports took, and
// the rows of the layer-message file of the last.
double exportAtMax(benchmark::State& state, benchsupport::SampleTrace& trace, const QStringList& leaves, qint64& rows)
{
    const int frames = benchsupport::benchFrames();
    const benchsupport::HugePageFaults faults;
    benchsupport::resetPeakResident();
    benchsupport::TraceExportAtMax exporter(trace.dir.filePath(QStringLiteral("records")));
    const QString folder = trace.dir.filePath(QStringLiteral("export"));
    QDir().mkpath(folder);
    qint64 bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string failure = exporter.exportTo(trace.path, folder, leaves);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        state.PauseTiming();
        bytes = 0;
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
            bytes += f.size();
        const qint64 lines = benchsupport::fileLines(QDir(folder).filePath(QStringLiteral("bench_LM.csv")));
        rows = lines < 0 ? 0 : lines - 6;   // five header lines and the column header
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames, benchmark::Counter::kIsRate);
    state.counters["CSV MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak RSS MB"] = benchsupport::peakResidentMegabytes();
    faults.report(state);
    return seconds;
}

void ExportTraceAtMax(benchmark::State& state)
{
    qint64 rows = 0;
    exportAtMax(state, drive(), kAllLeaves, rows);
}
BENCHMARK(ExportTraceAtMax)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void ExportLayerMessagesAtMax(benchmark::State& state)
{
    qint64 rows = 0;
    const double seconds = exportAtMax(state, layerMessages(), kLayerMessageLeaves, rows);
    if (rows != benchsupport::benchFrames())
        state.SkipWithError("not every layer message became a row");
    state.counters["LM rows"] = static_cast<double>(rows);
    state.counters["LM rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(rows), benchmark::Counter::kIsRate);
    layerMessageRowsPerSecond() = static_cast<double>(state.iterations()) * static_cast<double>(rows) / seconds;
}
BENCHMARK(ExportLayerMessagesAtMax)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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

// Writes the messages of the layer-message trace, in the file's order, as exported PDUs (link
// type 252) for the dissector that reads what their bytes are, as the decode benchmark hands
// them to the decoder (LayerMessageRoute.h: a LAPDm-subtype frame by its channel, a SACCH
// frame after its layer-1 header); returns their count (messages without a dissector, fill
// frames and RATSCCH, are left out).
int writeLayerMessagePcap(const std::vector<vorn::Bytes>& sample, const QString& path)
{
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
    for (int i = 0; i < benchsupport::benchFrames(); ++i) {
        ClsFrame frame;
        frame.setDataArray(sample[static_cast<std::size_t>(i) % sample.size()]);
        // The layer message as the record reads it: header, length, bytes.
        std::vector<std::uint8_t> content;
        for (int k = 0; k < frame.ItemCount(); ++k)
            content.push_back(frame.Item(k));
        const std::optional<pexltest::PhoneMessage> message = pexltest::layerMessageOf(frame.SubType(), content);
        if (!message)
            continue;
        const pexltest::DissectorRoute route = pexltest::dissectorRoute(*message);
        const std::span<const std::uint8_t> pdu = pexltest::routedBytes(*message, route);
        const std::int32_t category = route.category;
        const std::string_view dissector = pexl::DissectorOf(category, !message->uplink, pdu);
        if (dissector.empty())
            continue;
        QByteArray name(dissector.data(), static_cast<qsizetype>(dissector.size()));
        const int padded = (name.size() + 3) & ~3;
        name.resize(padded, '\0');
        QByteArray body;
        put16(body, 12);   // protocol name
        put16(body, static_cast<quint16>(padded));
        body += name;
        put16(body, 0);    // end of tags
        put16(body, 0);
        if (pexl::TakesLengthPrefix(category))
            put16(body, static_cast<quint16>(pdu.size()));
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
    benchsupport::SampleTrace& s = layerMessages();
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty()) {
        state.SkipWithError("tshark is not installed");
        return;
    }
    const QString pcap = s.dir.filePath(QStringLiteral("layer-messages.pcap"));
    const int packets = writeLayerMessagePcap(s.sampleFrames, pcap);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(tshark, {QStringLiteral("-r"), pcap, QStringLiteral("-T"), QStringLiteral("fields"), QStringLiteral("-e"),
                         QStringLiteral("frame.number"), QStringLiteral("-e"), QStringLiteral("_ws.col.Info")});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("tshark failed");
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["packets"] = packets;
    state.counters["packets/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * packets, benchmark::Counter::kIsRate);
    const double tsharkRate = seconds > 0 ? static_cast<double>(state.iterations()) * packets / seconds : 0;
    if (layerMessageRowsPerSecond() && tsharkRate > 0) {
        state.counters["export LM rows/s"] = *layerMessageRowsPerSecond();
        state.counters["export/tshark"] = *layerMessageRowsPerSecond() / tsharkRate;
    }
}
BENCHMARK(TsharkFieldsOverTheSameLayerMessages)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
