// QoS reports: one realistic frame per kind, decoded into a fresh report each time, as the
// trace service does; texts are not built.
#include "Cls2G5QOSLLC.h"
#include "Cls2G5QOSRLC.h"
#include "ClsFrame.h"
#include "ClsQoSGSM.h"
#include "ProtocolVersion.h"
#include "c2G5QoSAMR.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// The version is compared anew on each call, so when a report asks during Decode, the comparison
// is part of the measured time.
class LaterPhone : public MobileInfo {
public:
    bool LaterProtocolVersion(const QString& ref) const override { return IsLaterProtocolVersion(version_, ref); }

private:
    QString version_ = QStringLiteral("4.10.00");
};

// Takes the items by value because four octets are inserted in front of them; the report's own
// content therefore starts at index 4 of what Create receives.
ClsFrame QosFrame(int subtype, std::vector<std::int32_t> items)
{
    items.insert(items.begin(), {0x00, 0x12, 0xD6, 0x87});
    ClsFrame frame;
    frame.Create(2, 1, subtype, 3, items);
    return frame;
}

// The frame and the phone are made once and outlive the loop; only the report is new in each
// iteration.
template <typename Report>
void DecodeQos(benchmark::State& state, const ClsFrame& frame)
{
    const LaterPhone phone;
    for (auto _ : state) {
        Report report;
        report.Decode(frame, &phone);
        benchmark::DoNotOptimize(report);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_QosRLCDecode(benchmark::State& state)
{
    // Two blocks, each behind its length: 18 octets starting with 0x1F, then 22 starting with
    // 0x3F, followed by a single 0x85. Changing a block means changing its length too.
    DecodeQos<Cls2G5QOSRLC>(state, QosFrame(0, {18, 0x1F, 3, 0, 0, 0x30, 0, 0, 0, 0x12, 0x34, 0, 0, 0, 0x20, 0, 0,
                                                0x13, 0x50, 22, 0x3F, 1, 0, 0, 0x60, 0, 0, 0, 0x22, 0x10, 0, 0, 0, 0x10,
                                                0, 0, 0x23, 0x40, 0, 0, 0, 0x07, 0x85}));
}
BENCHMARK(BM_QosRLCDecode);

void BM_QosLLCDecode(benchmark::State& state)
{
    // Two blocks of 10 octets, each behind its length, 22 octets in all.
    DecodeQos<Cls2G5QOSLLC>(state, QosFrame(1, {10, 0x07, 2, 0, 0, 0x10, 0, 0, 0, 0x20, 0, 10, 0x07, 3, 0, 0, 0x40,
                                                0, 0, 0, 0x50, 0}));
}
BENCHMARK(BM_QosLLCDecode);

void BM_QosGSMDecode(benchmark::State& state)
{
    DecodeQos<ClsQoSGSM>(state, QosFrame(2, {0x01, 0x00, 0x85, 0x40, 0x3A, 0x01, 0x02, 0x00, 0xFF, 0x8C}));
}
BENCHMARK(BM_QosGSMDecode);

void BM_QosAMRDecode(benchmark::State& state)
{
    // Subtype and report class are matched by hand in each benchmark; DecodeQos does not compare
    // them.
    DecodeQos<c2G5QoSAMR>(state, QosFrame(3, {0x84, 0x02, 0x19, 0x21, 0x18, 0x00, 0x1A, 0x21, 0x1B, 0x11, 0x00, 0x6B,
                                              0x3C, 0x02, 0x1E, 0x04, 0x22, 0x06}));
}
BENCHMARK(BM_QosAMRDecode);

} // namespace
