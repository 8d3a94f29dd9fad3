// Layer messages as a phone sends them during a drive test: system information on BCCH,
// paging on CCCH, measurement reports on SACCH, a location update on SDCCH (segmented),
// RLC/MAC control blocks, radio-resource and NAS messages, LLC and GAN, plus RLC/MAC
// block-header reports. Measures decode plus naming per message.
#include "ClsFrame.h"
#include "ClsLM.h"
#include "ClsLM2G5RLCBlockHeaders.h"
#include "MdlLayerMessageSvc.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

ClsFrame TraceFrame(int subtype, const Bytes& items)
{
    std::vector<std::int32_t> content = {0x00, 0x01, 0x86, 0xA0};
    content.insert(content.end(), items.begin(), items.end());
    ClsFrame frame;
    frame.Create(2, 0, subtype, 3, content);
    return frame;
}

ClsFrame LayerMessage(int subtype, std::uint8_t header, const Bytes& message, const Bytes& trailer = {})
{
    Bytes items = {header, static_cast<std::uint8_t>(message.size() >> 8), static_cast<std::uint8_t>(message.size())};
    items.insert(items.end(), message.begin(), message.end());
    items.insert(items.end(), trailer.begin(), trailer.end());
    return TraceFrame(subtype, items);
}

// A 23-octet LAPDm block: the given octets, then fill octets.
Bytes Block(Bytes octets)
{
    octets.resize(23, 0x2B);
    return octets;
}

constexpr std::uint8_t Channel(int code, bool uplink = false) { return static_cast<std::uint8_t>(code << 1 | uplink); }

std::vector<ClsFrame> RealisticMix()
{
    enum { RACH = 1, BCCH = 3, PCH = 4, SDCCH = 7, SACCH = 8, CCCH = 11, AGCH = 12 };
    return {
        // Idle: system information and paging.
        LayerMessage(3, Channel(BCCH) | 0x20, Block({0x55, 0x06, 0x19, 0x8F, 0xFF}), {0x00, 0x3E}),
        LayerMessage(3, Channel(BCCH) | 0x20, Block({0x59, 0x06, 0x1A, 0x8F, 0xFF}), {0x00, 0x3E}),
        LayerMessage(3, Channel(BCCH) | 0x20, Block({0x49, 0x06, 0x1B, 0x3D, 0x12}), {0x00, 0x3E}),
        LayerMessage(3, Channel(BCCH) | 0x20, Block({0x31, 0x06, 0x1C, 0x62, 0xF2}), {0x00, 0x3E}),
        LayerMessage(3, Channel(PCH), Block({0x15, 0x06, 0x21, 0x00, 0x05, 0xF4})),
        LayerMessage(3, Channel(CCCH), Block({0x2D, 0x06, 0x3F, 0x03, 0x40})),
        LayerMessage(3, Channel(PCH), Block({0x01, 0x2B})),
        // Location update on SDCCH: access, assignment, the request in two segments, accept.
        LayerMessage(3, Channel(RACH, true), {0x0F}),
        LayerMessage(3, Channel(AGCH), Block({0x2D, 0x06, 0x3F, 0x03, 0x40})),
        LayerMessage(3, Channel(SDCCH, true), Block({0x01, 0x3F, 0x63, 0x05, 0x08, 0x72})),
        LayerMessage(3, Channel(SDCCH, true), Block({0x01, 0x00, 0x53, 0x05, 0x08, 0x72, 0x62})),
        LayerMessage(3, Channel(SDCCH, true), Block({0x01, 0x02, 0x21, 0x33, 0x08})),
        LayerMessage(3, Channel(SDCCH), Block({0x03, 0x20, 0x0D, 0x05, 0x02, 0x62})),
        LayerMessage(3, Channel(SDCCH), Block({0x03, 0x03, 0x01})),
        // Dedicated mode: measurement reports on SACCH.
        LayerMessage(3, Channel(SACCH, true), Block({0x05, 0x1E, 0x01, 0x03, 0x49, 0x06, 0x15, 0x3C, 0x3C})),
        LayerMessage(3, Channel(SACCH), Block({0x05, 0x1E, 0x03, 0x03, 0x49, 0x06, 0x1D, 0x00})),
        LayerMessage(3, Channel(SACCH, true), Block({0x05, 0x1E, 0x01, 0x03, 0x49, 0x06, 0x15, 0x3A, 0x3B})),
        // Layer 3 on its own.
        LayerMessage(0, 0x00, {0x06, 0x0D, 0x00}),
        LayerMessage(0, 0x20, {0x06, 0x2E, 0x0A, 0x03}, {0x00, 0x3E}),
        LayerMessage(2, 0x01, {0x05, 0x08, 0x72, 0x62, 0xF2, 0x20}),
        LayerMessage(2, 0x00, {0x05, 0x02, 0x62, 0xF2, 0x20}),
        LayerMessage(2, 0x01, {0x08, 0x01, 0x02, 0x03}),
        LayerMessage(2, 0x00, {0x09, 0x01, 0x05, 0x01, 0x20}),
        // RLC/MAC control blocks.
        LayerMessage(1, 0x01, {0x40, 0x04, 0x00, 0x2B}),
        LayerMessage(1, 0x00, {0x40, 0x08, 0x00, 0x2B}),
        LayerMessage(1, 0x00, {0x80, 0x01, 0x00, 0x28, 0x2B}),
        LayerMessage(1, 0x05, {0x7A}),
        LayerMessage(1, 0x00, {0x40, 0xC4, 0x00, 0x2B}),
        // LLC and GAN.
        LayerMessage(6, 0x00, {0x41, 0xC0, 0x01}, {0x00}),
        LayerMessage(7, 0x02, {0x00, 0x00, 0x01, 0x01}),
        LayerMessage(7, 0x06, {0x00, 0x01, 0x74}),
    };
}

void BM_LayerMessageDecodeAndName(benchmark::State& state)
{
    const std::vector<ClsFrame> frames = RealisticMix();
    std::int64_t messages = 0;
    for (auto _ : state) {
        for (const ClsFrame& frame : frames) {
            ClsLM lm;
            lm.Decode(frame);
            benchmark::DoNotOptimize(lm.MessageType());
        }
        messages += static_cast<std::int64_t>(frames.size());
    }
    state.SetItemsProcessed(messages);
}
BENCHMARK(BM_LayerMessageDecodeAndName);

// What the window and the exporter add: every text of the record and its export row.
void BM_LayerMessageDecodeAndExportRow(benchmark::State& state)
{
    const std::vector<ClsFrame> frames = RealisticMix();
    std::int64_t messages = 0;
    for (auto _ : state) {
        for (const ClsFrame& frame : frames) {
            ClsLM lm;
            lm.Decode(frame);
            lm.setTimeStamp(QStringLiteral("100000"));
            benchmark::DoNotOptimize(lm.FormatToExport());
        }
        messages += static_cast<std::int64_t>(frames.size());
    }
    state.SetItemsProcessed(messages);
}
BENCHMARK(BM_LayerMessageDecodeAndExportRow);

// Naming alone: one table look-up per layer-3 message.
void BM_Layer3Naming(benchmark::State& state)
{
    std::uint8_t mt = 0;
    std::int64_t names = 0;
    for (auto _ : state) {
        for (std::int32_t pd : {3, 5, 6, 8, 9, 10}) {
            benchmark::DoNotOptimize(MdlLayerMessageSvc::MessageNameByPD(pd, mt));
            mt = static_cast<std::uint8_t>(mt + 37);
        }
        names += 6;
    }
    state.SetItemsProcessed(names);
}
BENCHMARK(BM_Layer3Naming);

// A block-header report as the phone sends it in packet transfer: 16 data and control headers.
void BM_BlockHeaderReportDecode(benchmark::State& state)
{
    Bytes items = {0x00, 16, 0x00, 0x0F, 0x42, 0x40, 5, 5, 6, 4, 3, 7, 6, 6, 7, 6, 6};
    const Bytes records[] = {{0, 0, 0x16, 0x06, 0x22}, {1, 1, 0x3C, 0x46, 0x23}, {2, 2, 0x8F, 0x01, 0x4B, 0x28},
                             {5, 3, 0x93, 0x35, 0x12, 0x0B, 0xA3}, {8, 4, 0x6D, 0x22, 0xC7, 0x02, 0x75},
                             {3, 5, 0x40, 0x04}, {0, 6, 0x16, 0x06, 0x24}, {7, 7, 0xCC, 0x27, 0x05, 0x1F}};
    for (int i = 0; i < 2; ++i)
        for (const Bytes& r : records)
            items.insert(items.end(), r.begin(), r.end());
    const ClsFrame frame = TraceFrame(4, items);
    std::int64_t headers = 0;
    for (auto _ : state) {
        ClsLM2G5RLCBlockHeaders report;
        report.setTSformat(1);
        benchmark::DoNotOptimize(report.Decode(frame));
        headers += report.count();
    }
    state.SetItemsProcessed(headers);
}
BENCHMARK(BM_BlockHeaderReportDecode);

} // namespace
