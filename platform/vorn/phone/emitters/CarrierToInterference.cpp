// C/I report (application 2, type 7, subtype 1), every 480 ms: the serving cell's carrier,
// then the six neighbours, each with its received level and its C/I against the scenario's
// co-channel interference, coded the way the phone's C/I table reads (-5 dB to above 20 dB).
#include "ReportBytes.h"

using namespace vorn;

namespace {

// Points of the phone's C/I code scale, code and dB, between which it is close to linear.
struct CodePoint {
    double db;
    int code;
};
constexpr CodePoint kScale[] = {
    {-5, 9}, {-2.3, 16}, {0.1, 25}, {1.42, 32}, {3.62, 48}, {5.19, 64}, {6.39, 80}, {7.5, 96}, {8.5, 112},
    {9.31, 128}, {10.09, 144}, {10.88, 160}, {11.58, 176}, {12.27, 192}, {13.01, 208}, {13.93, 224},
    {15.4, 240}, {16.45, 244}, {18.12, 248}, {19.99, 250}, {20, 251},
};

unsigned ciCode(double db)
{
    if (db < kScale[0].db)
        return 4;      // "<-5"
    for (std::size_t i = 1; i < std::size(kScale); ++i) {
        if (db < kScale[i].db) {
            const CodePoint& a = kScale[i - 1];
            const CodePoint& b = kScale[i];
            return static_cast<unsigned>(a.code + std::lround((db - a.db) / (b.db - a.db) * (b.code - a.code)));
        }
    }
    return 253;        // ">20"
}

void entry(report::Writer& w, const ScenarioState& s, const ScenarioCell& cell)
{
    w.arfcn(cell.arfcn).u8(cell.rxLevelCode()).u8(ciCode(s.carrierToInterferenceDb(cell)));
}

} // namespace

VORN_PHONE_TABLE(CarrierToInterference)
{
    tables.addEmitter({Aid2G5, 7, 1}, 480, [](PhoneContext& phone) -> std::optional<Bytes> {
        const ScenarioState& s = phone.scenario();
        report::Writer w;
        w.u8(2).u8(1 + static_cast<unsigned>(s.neighbours.size())).u8(4);
        entry(w, s, s.serving);
        for (const ScenarioCell& cell : s.neighbours)
            entry(w, s, cell);
        return w.take();
    });
}
