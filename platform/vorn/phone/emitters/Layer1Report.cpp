// Layer-1 report (application 2, type 7, subtype 0), every 480 ms: the scenario's serving
// cell and its six neighbours in the layer-1 mode of the moment. Idle: levels, C1/C2 and
// C31/C32, reselection parameters, identities; dedicated: the dedicated channel's levels and
// qualities, timing advance and power, and the neighbours' levels and frame timing; packet:
// the cell-selection parameters and the packet cell records. The idle and dedicated serving
// records (and the idle neighbours) carry the PLMN for phones later than protocol 4.06.00.
#include "ReportBytes.h"

using namespace vorn;

namespace {

constexpr unsigned kValid = 0x80;
constexpr unsigned kBsicValid = 0x40;
constexpr unsigned kRxLevAccessMinCode = 6;   // -104 dBm
constexpr unsigned kTxMaxCode = 5;
constexpr unsigned kHysteresisCode = 2;       // 4 dB

struct CellValues {
    long c1;
    long c2;
};

// C1 from the level and the access minimum; C2 adds the reselect offset.
CellValues pathLoss(const ScenarioCell& cell)
{
    const long c1 = static_cast<long>(cell.rxLevelCode()) - kRxLevAccessMinCode;
    return {c1, c1 + 2 * cell.reselectOffsetCode};
}

// The cell's TDMA frame offset from the serving cell's, as a 24-bit two's complement number.
std::uint32_t frameDifference(const ScenarioCell& cell, const ScenarioCell& serving)
{
    return static_cast<std::uint32_t>(cell.frameOffset - serving.frameOffset) & 0xFFFFFF;
}

void idleServing(report::Writer& w, const ScenarioCell& cell, bool plmn)
{
    const CellValues v = pathLoss(cell);
    w.block([&](report::Writer& b) {
        b.u8(kValid | kBsicValid | cell.bsic);
        b.arfcn(cell.arfcn);                                   // a GERAN serving cell
        b.u8(cell.rxLevelCode());
        b.u8(0x80 | 0x40 | kRxLevAccessMinCode);
        b.u8(report::signedByte(v.c1)).u8(report::signedByte(v.c2));
        b.u8(0x80 | 0x40 | 0x20 | kTxMaxCode);
        b.u8(0x20 | 0 << 3 | kHysteresisCode);                // C32 valid, NCO 0
        b.u8(0x80 | cell.reselectOffsetCode);
        b.u8(0);                                               // penalty time 20 s, no temporary offset
        b.u8(0x80 | 0x08 | cell.raColour);                     // GPRS and EDGE
        b.u16(cell.cellId);
        b.u8(static_cast<unsigned>(std::clamp(v.c1, 0L, 255L))).u8(static_cast<unsigned>(std::clamp(v.c2, 0L, 255L)));
        b.u8(1 << 4 | 1);                                      // MSC and SGSN release 99 onwards
        b.u16(cell.lac);
        if (plmn)
            b.bytes(report::PlmnOctets);
    });
}

void idleNeighbour(report::Writer& w, const ScenarioCell& cell, const ScenarioCell& serving, bool plmn)
{
    const CellValues v = pathLoss(cell);
    w.u8(kValid | kBsicValid | cell.bsic);
    w.arfcn(cell.arfcn);
    w.u8(cell.rxLevelCode());
    w.u8(0x80 | 0x40 | kRxLevAccessMinCode);
    w.u8(report::signedByte(v.c1)).u8(report::signedByte(v.c2));
    w.u24(frameDifference(cell, serving)).u16(cell.quarterBitOffset);
    w.u8(0x80 | 0x40 | 0x20 | kTxMaxCode);
    w.u8(0x20 | 0x10 | kHysteresisCode);                       // not barred, C32 and LAC valid
    w.u8(0x80 | 0x40 | cell.reselectOffsetCode);               // cell identity valid
    w.u8(0);
    w.u8(0x80 | cell.raColour);
    w.u16(cell.cellId);
    w.u8(static_cast<unsigned>(std::clamp(v.c1, 0L, 255L))).u8(static_cast<unsigned>(std::clamp(v.c2, 0L, 255L)));
    w.u16(cell.lac);
    if (plmn)
        w.bytes(report::PlmnOctets);
}

void dedicatedServing(report::Writer& w, const ScenarioState& s, bool plmn)
{
    const ScenarioCell& cell = s.serving;
    const DedicatedChannel& c = s.channel;
    w.block([&](report::Writer& b) {
        b.u8(kValid | s.timingAdvance);
        b.u8(0x80 | 0x40 | s.powerLevel);
        b.u8(report::levelCode(c.rxLevelFullDbm)).u8(report::levelCode(c.rxLevelSubDbm));
        b.u8(static_cast<unsigned>(c.rxQualFull) << 4 | c.rxQualSub);
        b.u8(0x80 | cell.rxLevelCode());
        b.arfcn(cell.arfcn);
        b.u8(kBsicValid | cell.bsic);
        b.u16(cell.cellId).u16(cell.lac);
        if (plmn)
            b.bytes(report::PlmnOctets);
    });
}

void dedicatedNeighbour(report::Writer& w, const ScenarioCell& cell, const ScenarioCell& serving)
{
    w.u8(kValid | kBsicValid | cell.bsic);
    w.arfcn(cell.arfcn);
    w.u8(0x80 | cell.rxLevelCode());
    w.u24(frameDifference(cell, serving)).u16(cell.quarterBitOffset);
}

void packetServing(report::Writer& w, const ScenarioCell& cell)
{
    const CellValues v = pathLoss(cell);
    w.block([&](report::Writer& b) {
        b.u8(kValid | kBsicValid | cell.bsic);
        b.u16(cell.arfcn);
        b.u8(0x80 | cell.rxLevelCode());                       // C1 valid
        b.u8(0x80 | 0x40 | kRxLevAccessMinCode);               // C31, C32 valid
        b.u8(report::signedByte(v.c1)).u8(report::signedByte(v.c1));   // C1, C31
        b.u8(0x80 | 0x40 | kTxMaxCode);
        b.u8(0x20 | 3);                                        // HCS threshold -104 dBm
        b.u8(0 << 3 | cell.raColour);                          // priority class 0
        b.u8(0).u8(0).u8(0);                                   // PSI counts, no PBCCH
        b.u8(report::signedByte(v.c2));                        // C32
    });
}

void packetNeighbour(report::Writer& w, const ScenarioCell& cell, const ScenarioCell& serving)
{
    const CellValues v = pathLoss(cell);
    const std::uint32_t fn = frameDifference(cell, serving);
    w.u8(kValid | kBsicValid | cell.bsic);
    w.arfcn(cell.arfcn);
    w.u8(0);                                                   // no PBCCH
    w.u8(0x80 | cell.rxLevelCode());
    w.u8(0x80 | 0x40 | kRxLevAccessMinCode);
    w.u8(report::signedByte(v.c1)).u8(report::signedByte(v.c1)).u8(report::signedByte(v.c2));
    w.u8((fn & 0x800000) ? 0x80 : 0).u24(fn);
    w.u16(cell.quarterBitOffset);
    w.u8(0x80 | 0x40 | kTxMaxCode);
    w.u8(0x80 | 16);                                           // GPRS reselect offset 0 dB
    w.u8(0 << 4 | 0);
    w.u8(0x20 | 3);
    w.u8(0x80 | 0 << 3 | cell.raColour);
}

// The length of one neighbour record, then the six records.
template <typename F> void neighbours(report::Writer& w, const ScenarioState& s, F&& record)
{
    Bytes records;
    std::size_t length = 0;
    for (const ScenarioCell& cell : s.neighbours) {
        report::Writer one;
        record(one, cell, s.serving);
        Bytes bytes = one.take();
        length = bytes.size();
        records.insert(records.end(), bytes.begin(), bytes.end());
    }
    w.u8(static_cast<unsigned>(length)).bytes(records);
}

} // namespace

VORN_PHONE_TABLE(Layer1Report)
{
    tables.addEmitter({Aid2G5, 7, 0}, 480, [](PhoneContext& phone) -> std::optional<Bytes> {
        const ScenarioState& s = phone.scenario();
        const bool plmn = report::laterVersion(phone, "4.06.00");
        report::Writer w;
        if (s.rrMode == 1 || s.rrMode == 3) {
            w.u8(1);
            dedicatedServing(w, s, plmn);
            neighbours(w, s, dedicatedNeighbour);
        } else if (s.rrMode == 2) {
            w.u8(2);
            w.block([&](report::Writer& b) { b.u8((s.data.tbf ? 0x02 : 0) | 0x01).u8(1 << 5 | 0 << 4 | 0 << 3 | 2); });
            packetServing(w, s.serving);
            neighbours(w, s, packetNeighbour);
        } else {
            w.u8(0);
            idleServing(w, s.serving, plmn);
            neighbours(w, s, [plmn](report::Writer& r, const ScenarioCell& cell, const ScenarioCell& serving) {
                idleNeighbour(r, cell, serving, plmn);
            });
        }
        return w.take();
    });
}
