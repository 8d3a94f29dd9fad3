// Decoding speed of the RLC, LLC, SNDCP, service-state and GAN layer-state reports: what the
// trace service does for every frame (a new report, Decode, the time stamp). Texts are
// built only when asked for, so export rows are measured apart.
#include "Cls2G5LLC.h"
#include "Cls2G5RLC.h"
#include "Cls2G5SNDCP.h"
#include "Cls2G5ServiceState.h"
#include "DecodeBench.h"
#include "c2G5LSGARC.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using decodebench::Bytes;

ClsFrame LayerStateFrame(std::uint8_t subtype, const Bytes& content)
{
    return decodebench::TraceFrame(2, subtype, content);
}

// Both directions with several timeslots allocated.
const Bytes kRlc = {6, 0x0F, 0x10, 0x32, 0x54, 0x76, 0x2A, 6, 0xF0, 0x98, 0xBA, 0xDC, 0xFE, 0xBF};
// Kc with GEA/1 and key sequence number 3.
const Bytes kLlc = {0x01, 0xAB, 0xCD, 0xEF, 0x00, 0x9F, 0x10, 0xFE, 0x0B};
const Bytes kSndcp = {0x82};
const Bytes kServiceState = {0x02};
// Registered cell, a named controller and a numeric secure gateway.
const Bytes kGan = {0x82, 0x01, 0x1D, 0x03, 0xE8, 0x1F, 0x40, 0x32, 0xF4, 0x51, 0x1B, 0x58, 0x36, 0xB1,
                    16,   0x10, 'g',  'a',  'n',  'c',  '.',  'o',  'p',  '.',  'e',  'x',  'a',  'm',
                    'p',  'l',  'e',  5,    0x00, 192,  168,  1,    20};

template <class Report>
void DecodeReports(benchmark::State& state, std::uint8_t subtype, const Bytes& content)
{
    decodebench::DecodeFrames<Report>(state, LayerStateFrame(subtype, content));
}

void BM_GprsRLCDecode(benchmark::State& state) { DecodeReports<Cls2G5RLC>(state, 2, kRlc); }
BENCHMARK(BM_GprsRLCDecode);

void BM_GprsLLCDecode(benchmark::State& state) { DecodeReports<Cls2G5LLC>(state, 4, kLlc); }
BENCHMARK(BM_GprsLLCDecode);

void BM_GprsSNDCPDecode(benchmark::State& state) { DecodeReports<Cls2G5SNDCP>(state, 8, kSndcp); }
BENCHMARK(BM_GprsSNDCPDecode);

void BM_GprsServiceStateDecode(benchmark::State& state) { DecodeReports<Cls2G5ServiceState>(state, 0, kServiceState); }
BENCHMARK(BM_GprsServiceStateDecode);

void BM_GprsGANDecode(benchmark::State& state) { DecodeReports<c2G5LSGARC>(state, 9, kGan); }
BENCHMARK(BM_GprsGANDecode);

// Export rows, built on demand.
template <class Report>
void ExportRows(benchmark::State& state, std::uint8_t subtype, const Bytes& content)
{
    const ClsFrame frame = LayerStateFrame(subtype, content);
    Report report;
    report.Decode(frame);
    report.setTimeStamp(frame.FormatedTS(0));
    decodebench::ExportRows(state, report);
}

void BM_GprsRLCExportRow(benchmark::State& state) { ExportRows<Cls2G5RLC>(state, 2, kRlc); }
BENCHMARK(BM_GprsRLCExportRow);

void BM_GprsLLCExportRow(benchmark::State& state) { ExportRows<Cls2G5LLC>(state, 4, kLlc); }
BENCHMARK(BM_GprsLLCExportRow);

void BM_GprsSNDCPExportRow(benchmark::State& state) { ExportRows<Cls2G5SNDCP>(state, 8, kSndcp); }
BENCHMARK(BM_GprsSNDCPExportRow);

void BM_GprsGANExportRow(benchmark::State& state) { ExportRows<c2G5LSGARC>(state, 9, kGan); }
BENCHMARK(BM_GprsGANExportRow);

} // namespace
