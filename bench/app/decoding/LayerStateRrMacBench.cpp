// Decoding speed of the RR and MAC layer-state reports: one new report per frame, as the
// trace service creates them; texts are built only by the export benchmarks.
#include "Cls2G5MAC.h"
#include "Cls2G5RR.h"
#include "DecodeBench.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using decodebench::Bytes;

// The subtype must fit the report class that decodes the frame: 3 goes with Cls2G5RR and 1 with
// Cls2G5MAC, paired in the wrappers below.
ClsFrame LayerStateFrame(std::uint8_t subtype, const Bytes& content)
{
    return decodebench::TraceFrame(2, subtype, content, 123456);
}

// The four RR samples open with 0x80, 0x81, 0x82 and 0x83, so only the low two bits of the first
// octet change between them.
const Bytes kRrIdle = {0x80, 0x5D, 0x23, 0x2C, 0x65, 0x32, 0x9C, 0xB6, 0xE0};
const Bytes kRrDedicated = {0x81, 0x5D, 0x22, 0x0A, 0x01, 0x75, 0x2C, 0x04};
const Bytes kRrPacket = {0x82};
// Eight hopping channels.
const Bytes kRrHopping = {0x83, 0x5D, 0x2C, 0x3C, 0x02, 0x5D, 0x05, 0x21, 0x08, 0x10, 0x01, 0x00, 0x05, 0x00,
                          0x09, 0x00, 0x0D, 0x00, 0x11, 0x00, 0x15, 0x00, 0x19, 0x00, 0x1D};
// A braced part such as {0} adds one octet of value 0, not nothing, because the initializer-list
// constructor is preferred.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// This and kBepBlock must stay above kMacGprs and kMacEdge: namespace-scope objects are
// constructed in order of definition, and Concat copies from both at start-up.
const Bytes kMacHead = {0xE0, 0x25, 0x6A, 0x95, 0xC8, 0xB3, 0x77, 0x12, 0x34, 0x56, 0x78};
// kMacEdge holds this 8-octet block nine times: once before the 0xFF octet and eight times after
// it, one per set bit. Its size is 11 + 16 + 5 + 8 + 1 + 64 = 105 octets.
const Bytes kBepBlock = {0x08, 0x01, 0x20, 0x00, 0x3A, 0x98, 0x10, 0x27};
// One PDTCH channel, no EDGE part.
const Bytes kMacGprs = Concat({kMacHead, {6, 0x0C, 0x85, 0x00, 0x00, 0x00, 0x3C}, {0}});
// A hopping PDTCH over four channels and an EDGE part with all eight timeslot blocks.
const Bytes kMacEdge = Concat({kMacHead,
                               {15, 0x0D, 0x3F, 0x95, 0xA7, 0x05, 0x21, 0x04, 0x03, 0x20, 0x00, 0x7C, 0x00, 0x3C, 0x00, 0x40},
                               {1, 0x00, 0x40, 0x01, 0x00}, kBepBlock, {0xFF}, kBepBlock, kBepBlock, kBepBlock,
                               kBepBlock, kBepBlock, kBepBlock, kBepBlock, kBepBlock});

template <typename Report>
void Decode(benchmark::State& state, std::uint8_t subtype, const Bytes& content)
{
    const ClsFrame frame = LayerStateFrame(subtype, content);
    for (auto _ : state) {
        // Declared inside the loop so no state carries over between iterations; construction and
        // destruction are therefore timed too.
        Report report;
        report.Decode(frame);
        benchmark::DoNotOptimize(report);
    }
    state.SetItemsProcessed(state.iterations());
}

template <typename Report>
void Export(benchmark::State& state, std::uint8_t subtype, const Bytes& content)
{
    // Decoding and stamping run once, before the state is handed on, so neither is part of the
    // timed export.
    Report report;
    report.Decode(LayerStateFrame(subtype, content));
    report.setTimeStamp(QStringLiteral("81472"));
    decodebench::ExportRows(state, report);
}

void DecodeRr(benchmark::State& state, const Bytes& content) { Decode<Cls2G5RR>(state, 3, content); }
void DecodeMac(benchmark::State& state, const Bytes& content) { Decode<Cls2G5MAC>(state, 1, content); }
void ExportRr(benchmark::State& state, const Bytes& content) { Export<Cls2G5RR>(state, 3, content); }
void ExportMac(benchmark::State& state, const Bytes& content) { Export<Cls2G5MAC>(state, 1, content); }

} // namespace

BENCHMARK_CAPTURE(DecodeRr, Idle, kRrIdle);
BENCHMARK_CAPTURE(DecodeRr, Dedicated, kRrDedicated);
BENCHMARK_CAPTURE(DecodeRr, Packet, kRrPacket);
BENCHMARK_CAPTURE(DecodeRr, Hopping8, kRrHopping);
BENCHMARK_CAPTURE(DecodeMac, Gprs, kMacGprs);
BENCHMARK_CAPTURE(DecodeMac, Edge8Blocks, kMacEdge);
BENCHMARK_CAPTURE(ExportRr, IdleRow, kRrIdle);
BENCHMARK_CAPTURE(ExportRr, Hopping8Row, kRrHopping);
BENCHMARK_CAPTURE(ExportMac, Edge8BlocksRow, kMacEdge);
