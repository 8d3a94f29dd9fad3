// Decoding speed of the PLMN, QoS profile and MM, GMM and SM layer-state reports: what the
// trace service does for every frame (a new report, Decode, the time stamp). Texts are
// built only when asked for, so export rows are measured apart.
#include "ClsNASGMM.h"
#include "ClsNASMM.h"
#include "ClsNASSM.h"
#include "DecodeBench.h"
#include "ProtocolVersion.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using decodebench::Bytes;

ClsFrame NasTraceFrame(std::uint8_t subtype, const Bytes& items)
{
    return decodebench::TraceFrame(2, subtype, items);
}

// A phone whose protocol version opens the MM key block, answering as the phone
// information object does.
class LaterPhone : public MobileInfo {
public:
    bool LaterProtocolVersion(const QString& ref) const override { return IsLaterProtocolVersion(version_, ref); }

private:
    QString version_ = QStringLiteral("4.06.00");
};

const Bytes kQos = {0x23, 0x92, 0x1F, 0x73, 0x96, 0x40, 0x40, 0x74, 0x4B, 0x40, 0x40};

// Ciphering on, two equivalent PLMNs and a key block.
ClsFrame MMFrame()
{
    return NasTraceFrame(5, {0x01, 0x2A, 0x3B, 0xC4, 0x5D, 0x02, 0xF8, 0x01, 0x1B, 0x58, 0x0A, 0x01, 0x02, 0x02,
                             0xF8, 0x20, 0x02, 0xF8, 0x51, 0x01, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78,
                             0x05});
}

// Registered, NMO 2, two equivalent PLMNs.
ClsFrame GMMFrame()
{
    return NasTraceFrame(6, {0xB3, 0xD1, 0x02, 0x03, 0x04, 0x7A, 0xBB, 0xCC, 0xDD, 0x32, 0xF4, 0x51, 0x1B, 0x58,
                             0x11, 0x00, 0x2C, 0x02, 0xD0, 0x0C, 0xA8, 0x02, 0x32, 0xF4, 0x01, 0x32, 0xF4, 0x02});
}

// `contexts` active IPv4 contexts, each with three QoS profiles and an APN.
ClsFrame SMFrame(int contexts)
{
    Bytes record = {0x2B, 0x22, 0x04, 10, 0, 0, 1};
    for (int k = 0; k < 3; ++k) {
        record.push_back(11);
        record.insert(record.end(), kQos.begin(), kQos.end());
    }
    for (char c : {'\x08', 'i', 'n', 't', 'e', 'r', 'n', 'e', 't'})
        record.push_back(static_cast<std::uint8_t>(c));
    Bytes content = {static_cast<std::uint8_t>(contexts)};
    for (int i = 0; i < contexts; ++i) {
        content.push_back(static_cast<std::uint8_t>(record.size()));
        content.insert(content.end(), record.begin(), record.end());
        record[0] = static_cast<std::uint8_t>(record[0] + 8); // next NSAPI
    }
    return NasTraceFrame(7, content);
}

void CountFrames(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations());
}

template <class Report>
void DecodeReports(benchmark::State& state, const ClsFrame& frame, const MobileInfo* info = nullptr)
{
    decodebench::DecodeFrames<Report>(state, frame, info);
}

void BM_NasPlmnDecode(benchmark::State& state)
{
    const ClsFrame frame = GMMFrame();
    for (auto _ : state) {
        ClsPlmn plmn;
        int offset = 9;
        plmn.Decode(frame, offset);
        benchmark::DoNotOptimize(plmn);
    }
    CountFrames(state);
}
BENCHMARK(BM_NasPlmnDecode);

void BM_NasQosProfileDecode(benchmark::State& state)
{
    const ClsFrame frame = SMFrame(1);
    for (auto _ : state) {
        ClsQosProfile profile;
        profile.Decode(frame, 10);
        benchmark::DoNotOptimize(profile);
    }
    CountFrames(state);
}
BENCHMARK(BM_NasQosProfileDecode);

void BM_NasMMDecode(benchmark::State& state)
{
    const LaterPhone phone;
    DecodeReports<ClsNASMM>(state, MMFrame(), &phone);
}
BENCHMARK(BM_NasMMDecode);

void BM_NasGMMDecode(benchmark::State& state)
{
    DecodeReports<ClsNASGMM>(state, GMMFrame());
}
BENCHMARK(BM_NasGMMDecode);

void BM_NasSMDecode(benchmark::State& state)
{
    DecodeReports<ClsNASSM>(state, SMFrame(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_NasSMDecode)->Arg(1)->Arg(3);

// Export rows, built on demand.
template <class Report>
void ExportRows(benchmark::State& state, const ClsFrame& frame, const MobileInfo* info = nullptr)
{
    Report report;
    report.Decode(frame, info);
    report.setTimeStamp(frame.FormatedTS(0));
    decodebench::ExportRows(state, report, info);
}

void BM_NasMMExportRow(benchmark::State& state)
{
    const LaterPhone phone;
    ExportRows<ClsNASMM>(state, MMFrame(), &phone);
}
BENCHMARK(BM_NasMMExportRow);

void BM_NasGMMExportRow(benchmark::State& state)
{
    ExportRows<ClsNASGMM>(state, GMMFrame());
}
BENCHMARK(BM_NasGMMExportRow);

void BM_NasSMExportRow(benchmark::State& state)
{
    ExportRows<ClsNASSM>(state, SMFrame(2));
}
BENCHMARK(BM_NasSMExportRow);

} // namespace
