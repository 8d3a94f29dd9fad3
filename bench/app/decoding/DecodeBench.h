#pragma once
// What the decode benchmarks share: received frames built from their items, the work the
// services do for every frame (a new report, Decode, the time stamp) and the export rows
// built on demand.
#include "ClsFrame.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <cstdint>
#include <vector>

namespace decodebench {

using Bytes = std::vector<std::uint8_t>;

// A received frame of `application` stamped `time`: the header, the items and the closing
// bytes, with its length filled in. Every category but a trace (3) carries a result byte
// before its items.
inline ClsFrame ReceivedFrame(std::uint8_t application, std::uint8_t type, std::uint8_t category, std::uint8_t subtype,
                              const Bytes& items, std::uint32_t time = 1234567)
{
    Bytes bytes = {0x02,
                   application,
                   0,
                   0,
                   static_cast<std::uint8_t>(type << 4 | category),
                   subtype,
                   static_cast<std::uint8_t>(time >> 24),
                   static_cast<std::uint8_t>(time >> 16),
                   static_cast<std::uint8_t>(time >> 8),
                   static_cast<std::uint8_t>(time)};
    if (category != 3)
        bytes.push_back(0x00);
    bytes.insert(bytes.end(), items.begin(), items.end());
    bytes.push_back(0x00);
    bytes.push_back(0x03);
    bytes[2] = static_cast<std::uint8_t>((bytes.size() - 6) >> 8);
    bytes[3] = static_cast<std::uint8_t>(bytes.size() - 6);
    ClsFrame frame;
    frame.setDataArray(bytes);
    return frame;
}

// A trace frame of application 2 (the phone's 2G/2.5G traces).
inline ClsFrame TraceFrame(std::uint8_t type, std::uint8_t subtype, const Bytes& items, std::uint32_t time = 1234567)
{
    return ReceivedFrame(2, type, 3, subtype, items, time);
}

// One new report per frame, decoded (with `info`, the phone information, where given) and
// stamped, as the services make them.
template <class Report, class... Info>
void DecodeFrames(benchmark::State& state, const ClsFrame& frame, const Info*... info)
{
    const QString stamp = frame.FormatedTS(0);
    for (auto _ : state) {
        Report report;
        report.Decode(frame, info...);
        report.setTimeStamp(stamp);
        benchmark::DoNotOptimize(report);
    }
    state.SetItemsProcessed(state.iterations());
}

// The export row of a decoded report, built again on every pass.
template <class Report, class... Info>
void ExportRows(benchmark::State& state, const Report& report, const Info*... info)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(report.FormatToExport(info...));
    state.SetItemsProcessed(state.iterations());
}

} // namespace decodebench
