// Layer-1 report decoding per layer-1 mode: what the trace service does for every frame (a
// new report, Decode with the phone's information object). Texts are built only when asked,
// so the export row is measured apart.
#include "Cls2G5L1.h"
#include "DecodeBench.h"
#include "ProtocolVersion.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using decodebench::Bytes;

// The phone information object as the decoders see it: a protocol version compared on demand.
class Phone : public MobileInfo {
public:
    explicit Phone(QString version) : version_(std::move(version)) {}
    bool LaterProtocolVersion(const QString& ref) const override { return IsLaterProtocolVersion(version_, ref); }

private:
    QString version_;
};

ClsFrame L1Frame(const Bytes& items)
{
    return decodebench::TraceFrame(7, 0, items);
}

// Format byte, the leading blocks behind their lengths, N and six neighbour records that
// differ in carrier and level as a drive test's do.
Bytes Content(std::uint8_t format, const std::vector<Bytes>& blocks, Bytes neighbour, std::size_t arfcnByte,
              std::size_t levelByte)
{
    Bytes content = {format};
    for (const Bytes& block : blocks) {
        content.push_back(static_cast<std::uint8_t>(block.size()));
        content.insert(content.end(), block.begin(), block.end());
    }
    content.push_back(static_cast<std::uint8_t>(neighbour.size()));
    for (int k = 1; k <= 6; ++k) {
        neighbour[arfcnByte] = static_cast<std::uint8_t>(60 + 7 * k);
        neighbour[levelByte] = static_cast<std::uint8_t>((neighbour[levelByte] & 0x80) | (40 - 3 * k));
        content.insert(content.end(), neighbour.begin(), neighbour.end());
    }
    return content;
}

const Bytes kPlmn = {0x02, 0xF8, 0x01};

Bytes IdleContent(bool withPlmn)
{
    Bytes serving = {0xDD, 0x02, 0x2C, 0x2A, 0xC8, 0x1E, 0xFB, 0xE5, 0x2B, 0xC4,
                     0x13, 0xDA, 0x30, 0x39, 0xFB, 0x14, 0x11, 0x04, 0xD2};
    Bytes neighbour = {0xCA, 0x00, 0x3C, 0x23, 0xCA, 0x0C, 0xF6, 0xFF, 0xFF, 0xFE, 0x01, 0x2C,
                       0xE7, 0x72, 0xC5, 0x13, 0x83, 0x10, 0x01, 0x0A, 0x05, 0x04, 0xD3};
    if (withPlmn) {
        serving.insert(serving.end(), kPlmn.begin(), kPlmn.end());
        neighbour.insert(neighbour.end(), kPlmn.begin(), kPlmn.end());
    }
    return Content(0x00, {serving}, neighbour, 2, 3);
}

Bytes DedicatedContent(bool withPlmn)
{
    Bytes serving = {0x85, 0xC7, 0x30, 0x2E, 0x21, 0xB2, 0x00, 0x6E, 0x5D, 0x12, 0x34, 0x00, 0x64};
    if (withPlmn)
        serving.insert(serving.end(), kPlmn.begin(), kPlmn.end());
    return Content(0x01, {serving}, {0xE1, 0x00, 0x3C, 0x9E, 0x01, 0x02, 0x03, 0x00, 0x10}, 2, 3);
}

Bytes PacketContent()
{
    return Content(0x02,
                   {{0x03, 0x5A}, {0xDD, 0x03, 0xFF, 0xAD, 0xCC, 0xFB, 0x0F, 0xC4, 0x3F, 0x2B, 0x00, 0x30, 0xC8, 0xF0}},
                   {0xCA, 0x02, 0x00, 0x85, 0xA8, 0xC6, 0x14, 0xFE, 0x80, 0x80,
                    0xFF, 0xFF, 0xFE, 0x00, 0x2A, 0xC3, 0x8B, 0xF5, 0x20, 0x9D},
                   2, 4);
}

void DecodeLayer1(benchmark::State& state, const Bytes& content, const char* version)
{
    const ClsFrame frame = L1Frame(content);
    const Phone phone{QString::fromLatin1(version)};
    for (auto _ : state) {
        Cls2G5L1 report;
        report.Decode(frame, &phone);
        benchmark::DoNotOptimize(report);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Layer1DecodeIdle(benchmark::State& state) { DecodeLayer1(state, IdleContent(false), "4.06.00"); }
BENCHMARK(BM_Layer1DecodeIdle);

void BM_Layer1DecodeIdleWithPlmn(benchmark::State& state) { DecodeLayer1(state, IdleContent(true), "4.10.00"); }
BENCHMARK(BM_Layer1DecodeIdleWithPlmn);

void BM_Layer1DecodeDedicated(benchmark::State& state) { DecodeLayer1(state, DedicatedContent(true), "4.10.00"); }
BENCHMARK(BM_Layer1DecodeDedicated);

void BM_Layer1DecodePacket(benchmark::State& state) { DecodeLayer1(state, PacketContent(), "4.10.00"); }
BENCHMARK(BM_Layer1DecodePacket);

// The export row of an idle report: every member text of seven records, built on demand.
void BM_Layer1ExportIdle(benchmark::State& state)
{
    const Phone phone{QStringLiteral("4.10.00")};
    Cls2G5L1 report;
    report.Decode(L1Frame(IdleContent(true)), &phone);
    report.setTimeStamp(QStringLiteral("1234567"));
    for (auto _ : state)
        benchmark::DoNotOptimize(report.FormatToExport(&phone));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Layer1ExportIdle);

} // namespace
