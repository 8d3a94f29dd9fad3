// Decoding speed of the C/I and BA list reports and of the RF and BCCH scan results: what the
// trace and scanning services do for every frame (a new report, Decode, the time stamp).
// Export texts are built only when asked for, so they are measured apart.
#include "Cls2G5RLSNR.h"
#include "Cls2G5SCNRFResult.h"
#include "Cls2G5ScannedBCCH.h"
#include "ClsBAList.h"
#include "DecodeBench.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using decodebench::DecodeFrames;
using decodebench::ExportRows;
using decodebench::TraceFrame;

ClsFrame CoverIFrame(int entries)
{
    std::vector<std::uint8_t> content = {0x02, static_cast<std::uint8_t>(entries), 0x04};
    for (int k = 0; k < entries; ++k)
        content.insert(content.end(), {0x02, static_cast<std::uint8_t>(k), 0x28, static_cast<std::uint8_t>(4 * k)});
    return TraceFrame(7, 1, content);
}

ClsFrame BAListFrame(int entries)
{
    std::vector<std::uint8_t> content = {0x03, static_cast<std::uint8_t>(entries)};
    for (int k = 0; k < entries; ++k)
        content.insert(content.end(), {0x00, static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(0x80 | k)});
    return TraceFrame(7, 2, content);
}

// One record per channel of the GSM 900 band (975-1023, 0-124), or the first `records` of them.
ClsFrame RFFrame(int records)
{
    std::vector<std::uint8_t> content = {0x03, static_cast<std::uint8_t>(records >> 8), static_cast<std::uint8_t>(records)};
    for (int k = 0; k < records; ++k) {
        const int arfcn = (975 + k) % 1024;
        content.insert(content.end(), {static_cast<std::uint8_t>(arfcn >> 8), static_cast<std::uint8_t>(arfcn),
                                       static_cast<std::uint8_t>(20 + k % 40)});
    }
    return TraceFrame(5, 1, content);
}

void BM_CoverIDecode(benchmark::State& state)
{
    DecodeFrames<Cls2G5RLSNR>(state, CoverIFrame(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CoverIDecode)->Arg(8)->Arg(16)->Arg(63);

void BM_BAListDecode(benchmark::State& state)
{
    DecodeFrames<ClsBAList>(state, BAListFrame(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_BAListDecode)->Arg(16)->Arg(32)->Arg(64);

void BM_RFResultDecode(benchmark::State& state)
{
    DecodeFrames<Cls2G5SCNRFResult>(state, RFFrame(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_RFResultDecode)->Arg(32)->Arg(64)->Arg(174);

void BM_BCCHResultDecode(benchmark::State& state)
{
    DecodeFrames<Cls2G5ScannedBCCH>(state, TraceFrame(5, 2, {0x00, 0x06, 0x2C, 0xAB, 0x20}));
}
BENCHMARK(BM_BCCHResultDecode);

// Export rows, built on demand: one row of each kind (all six band parts for an RF result).
void BM_CoverIExportRow(benchmark::State& state)
{
    Cls2G5RLSNR report;
    report.Decode(CoverIFrame(16));
    report.setTimeStamp(QStringLiteral("1234567"));
    ExportRows(state, report);
}
BENCHMARK(BM_CoverIExportRow);

void BM_BAListExportRow(benchmark::State& state)
{
    ClsBAList report;
    report.Decode(BAListFrame(32));
    report.setTimeStamp(QStringLiteral("1234567"));
    ExportRows(state, report);
}
BENCHMARK(BM_BAListExportRow);

void BM_RFResultExportRows(benchmark::State& state)
{
    Cls2G5SCNRFResult result;
    result.Decode(RFFrame(174));
    result.setTimeStamp(QStringLiteral("1234567"));
    for (auto _ : state) {
        for (int part = 0; part < 6; ++part)
            benchmark::DoNotOptimize(result.FormatToExport(part));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RFResultExportRows);

} // namespace
