// Decoding speed of the DVB-H frames the services handle: the coverage report the trace
// service makes of every DVB-H trace frame (a new record, Decode, the time stamp), a service
// description, and the capabilities reply; and the texts the coverage window shows.
#include "DecodeBench.h"
#include "cDVBHIS.h"
#include "cDVBHRLCoverageReport.h"
#include "cDVBHService.h"

#include <benchmark/benchmark.h>

namespace {

using decodebench::DecodeFrames;

// A received frame of application 3, the DVB-H one.
ClsFrame Frame(std::uint8_t type, std::uint8_t category, std::uint8_t subtype, const decodebench::Bytes& items)
{
    return decodebench::ReceivedFrame(3, type, category, subtype, items);
}

const ClsFrame& CoverageFrame()
{
    static const ClsFrame frame =
        Frame(7, 3, 0, {0x00, 0x00, 0x03, 0x0A, 0xF0, 0x00, 0x4B, 0x04, 0xD2, 0x39, 0x01, 0x01, 0x27, 0x00, 0x00, 0x64});
    return frame;
}

const ClsFrame& ServiceFrame()
{
    static const ClsFrame frame = Frame(8, 2, 3, {0x1E, 0x00, 0x02, 0x80, 0x02, 0x81, 0x0D, 'u', 'r', 'n', ':', 'd', 'v', 'b', ':', 's',
                                                  'v', 'c', ':', '2', 0x0A, 'S', 'p', 'o', 'r', 't', ' ', 'L', 'i', 'v', 'e', 0x0C});
    return frame;
}

const ClsFrame& CapabilitiesFrame()
{
    static const ClsFrame frame = Frame(4, 2, 4, {0x15, 0x03, 0x05, 0x04, 0x00, 0x00, 0x00, 0x13, 0x05, 0x07, 0x00, 0x00, 0x00,
                                                  0x03, 0x05, 0x08, 0x00, 0x00, 0x00, 0x0F, 0x01, 0x01});
    return frame;
}

void BM_DvbhCoverageReportDecode(benchmark::State& state)
{
    DecodeFrames<cDVBHRLCoverageReport>(state, CoverageFrame());
}
BENCHMARK(BM_DvbhCoverageReportDecode);

void BM_DvbhServiceDetailsDecode(benchmark::State& state)
{
    for (auto _ : state) {
        cDVBHService service;
        service.Decode(ServiceFrame());
        benchmark::DoNotOptimize(service);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DvbhServiceDetailsDecode);

void BM_DvbhCapabilitiesDecode(benchmark::State& state)
{
    cDVBHIS settings;
    for (auto _ : state) {
        settings.Decode(CapabilitiesFrame());
        benchmark::DoNotOptimize(settings.SupportedSubtype(8));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DvbhCapabilitiesDecode);

// The eleven texts the coverage window shows for each report.
void BM_DvbhCoverageTexts(benchmark::State& state)
{
    cDVBHRLCoverageReport report;
    report.Decode(CoverageFrame());
    for (auto _ : state) {
        benchmark::DoNotOptimize(report.Frequency());
        benchmark::DoNotOptimize(report.SNR());
        benchmark::DoNotOptimize(report.RxLev());
        benchmark::DoNotOptimize(report.GuardInterval());
        benchmark::DoNotOptimize(report.FFTmode());
        benchmark::DoNotOptimize(report.Constellation());
        benchmark::DoNotOptimize(report.Hierarchicalmode());
        benchmark::DoNotOptimize(report.Alpha());
        benchmark::DoNotOptimize(report.CodeRateHP());
        benchmark::DoNotOptimize(report.CodeRateLP());
        benchmark::DoNotOptimize(report.FEC_BER_RS());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DvbhCoverageTexts);

} // namespace
