// MAC layer-state report (application 2, type 2, subtype 1), every 480 ms. Outside a packet
// transfer: no allocation, the C value of the serving cell and the cell's MAC parameters.
// During the transfer: dynamic allocation with the power control level and the measured
// quality, the PDTCH description (the serving cell's packet carrier, timing advance) and, on
// an EDGE phone, the EDGE part with the window sizes and the BEP of each downlink timeslot.
#include "ReportBytes.h"

#include <cmath>

using namespace vorn;

namespace {

// The raw MEAN_BEP of a bit error probability level 0 to 31, in the middle of its band
// (the GMSK and 8PSK tables share the form 65536 x 10^x).
unsigned meanBepRaw(int level, bool psk)
{
    const double x = psk ? (level <= 15 ? -0.58 - 0.04 * level : -1.12 - 0.16 * (level - 15)) : -0.55 - 0.1 * level;
    return static_cast<unsigned>(std::lround(65536 * std::pow(10.0, x)));
}

// The raw CV_BEP of a variation level 0 to 7.
unsigned cvBepRaw(int level)
{
    return static_cast<unsigned>(16384 - 2048 * level - 1024);
}

void bepBlock(report::Writer& w, int meanLevel, int cvLevel)
{
    w.u16(cvBepRaw(cvLevel)).u16(cvBepRaw(cvLevel)).u16(meanBepRaw(meanLevel, false)).u16(meanBepRaw(meanLevel, true));
}

void pdtch(report::Writer& w, const ScenarioState& s)
{
    const ScenarioCell& cell = s.serving;
    w.block([&](report::Writer& p) {
        p.u8((cell.bsic & 0x07) << 2 | 0);                 // TSC, no hopping
        p.u8(0x80 | s.timingAdvance);
        p.u8(0x80 | 3 << 4 | (s.data.ulTfi & 0x0F));       // uplink TA timeslot and index
        p.u8(0x80 | 2 << 4 | (s.data.dlTfi & 0x0F));       // downlink TA timeslot and index
        p.arfcn(cell.trafficCarriers()[0]);
    });
}

void edge(report::Writer& w, const ScenarioState& s)
{
    const ScenarioCell& cell = s.serving;
    // Better C/I, fewer bit errors; fading makes the error rate vary.
    const int meanLevel = static_cast<int>(std::clamp(std::lround(s.carrierToInterferenceDb(cell)), 0L, 31L));
    const int cvLevel = static_cast<int>(std::clamp(std::lround(3 + std::fabs(cell.levelDbm - cell.pathDbm)), 0L, 7L));
    w.u16(64).u16(192);                                    // window sizes, uplink and downlink
    bepBlock(w, meanLevel, cvLevel);
    unsigned map = 0;
    for (int ts = 0; ts < 8; ++ts) {
        if (s.data.dlTimeslots >> ts & 1)
            map |= 1u << (7 - ts);                         // bit i: timeslot 7 - i
    }
    w.u8(map);
    for (int i = 0; i < 8; ++i) {                          // bit 0 first: the highest timeslot
        if (map >> i & 1)
            bepBlock(w, std::clamp(meanLevel - (i % 2), 0, 31), cvLevel);
    }
}

} // namespace

VORN_PHONE_TABLE(MacLayerState)
{
    tables.addEmitter({Aid2G5, 2, 1}, 480, [](PhoneContext& phone) -> std::optional<Bytes> {
        const ScenarioState& s = phone.scenario();
        const ScenarioCell& cell = s.serving;
        const bool transfer = s.data.tbf;
        const unsigned quality = static_cast<unsigned>(std::clamp(std::lround(s.data.blerPercent / 5), 0L, 7L));
        const unsigned signVar = static_cast<unsigned>(std::clamp(std::lround(4 * std::fabs(cell.levelDbm - cell.pathDbm)), 0L, 63L));
        report::Writer w;
        w.u8(0x80 | (transfer ? 0x40 | 0x20 : 0));         // A always; B and C while transferring
        w.u8((transfer ? 1 : 4) << 5 | s.powerLevel);               // dynamic allocation, or none
        w.u8((transfer ? 0x40 : 0) | cell.rxLevelCode());  // PC measurements on the PDTCH or the BCCH
        w.u8(0 << 6 | signVar);                            // NCO 0
        w.u8(8);                                           // SPLIT_PG_CYCLE
        w.u8(quality << 5 | 0 << 4 | 1 << 3 | 6);          // 8-bit bursts, RLC/MAC control acks, threshold 6
        w.u8(0);
        const unsigned interference = report::levelCode(s.interferenceDbm, 0, 63) / 4;
        for (int pair = 0; pair < 4; ++pair) {
            const auto level = [&](int ts) { return transfer && (s.data.dlTimeslots >> ts & 1) ? interference : 0u; };
            w.u8(level(2 * pair) << 4 | level(2 * pair + 1));
        }
        if (!transfer) {
            w.u8(0).u8(0);                                 // no PDTCH, no EDGE part
            return w.take();
        }
        pdtch(w, s);
        const bool withEdge = report::hasTechnology(phone, report::TechnologyEdge);
        w.u8(withEdge ? 1 : 0);
        if (withEdge)
            edge(w, s);
        return w.take();
    });
}
