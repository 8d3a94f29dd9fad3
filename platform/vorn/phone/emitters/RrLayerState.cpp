// RR layer-state report (application 2, type 2, subtype 3), every 480 ms: the RR mode of the
// scenario and its record. Idle: the serving cell with its CCCH and paging parameters;
// dedicated: the SDCCH of a location update or call setup, or the TCH of the call, on one
// carrier or hopping over the cell's traffic carriers; packet: the mode alone.
#include "ReportBytes.h"

using namespace vorn;

namespace {

constexpr unsigned kValid = 0x80;
constexpr unsigned kBsicValid = 0x40;

void idleRecord(report::Writer& w, const ScenarioState& s)
{
    const ScenarioCell& cell = s.serving;
    const std::uint32_t identity = s.registration.tmsi;
    w.u8(kBsicValid | cell.bsic);
    w.arfcn(cell.arfcn, report::bandBit(cell.arfcn) << 3);
    w.u8(1 << 4 | 2);                                      // CCCH not combined, 1 CCCH, BS_PA_MFRMS 2
    w.u8(1 << 4 | (identity & 0x03));                      // BS_AG_BLKS_RES 1, paging group
    w.u8((identity >> 2 & 0x0F) << 4 | (identity >> 6 & 0x0F));   // multiframe and block index of paging
    w.u8((s.step % 8) << 5 | 2 << 3 | 0);                  // retransmissions, MAX_RETRANS 4, timeslot 0
    w.u8(0 << 5);                                          // CCCH_CONF: one basic physical CCCH
}

void dedicatedRecord(report::Writer& w, const ScenarioState& s)
{
    const ScenarioCell& cell = s.serving;
    const DedicatedChannel& c = s.channel;
    w.u8(kBsicValid | cell.bsic);
    w.arfcn(cell.arfcn, static_cast<unsigned>(c.channelMode) << 2);
    w.u8(c.channelType);
    const unsigned slot = static_cast<unsigned>(c.timeslot) << 5 | (cell.bsic & 0x07) << 2;   // TSC = BCC
    if (!c.hopping) {
        w.arfcn(c.arfcn, slot);
        w.u8(report::bandBit(cell.arfcn) << 1);
        return;
    }
    w.u8(slot | (c.hsn == 0 ? 1 : 0));   // HSN 0 hops cyclically
    w.u8(c.maio);
    w.u8(c.hsn);
    w.u8(static_cast<unsigned>(c.hoppingList.size()));
    for (std::size_t k = 0; k < c.hoppingList.size(); ++k)
        w.arfcn(c.hoppingList[k], k == 0 ? report::bandBit(cell.arfcn) << 3 : 0);
}

} // namespace

VORN_PHONE_TABLE(RrLayerState)
{
    tables.addEmitter({Aid2G5, 2, 3}, 480, [](PhoneContext& phone) -> std::optional<Bytes> {
        const ScenarioState& s = phone.scenario();
        report::Writer w;
        w.u8(kValid | s.rrMode);
        if (s.rrMode == 0)
            idleRecord(w, s);
        else if (s.rrMode != 2)
            dedicatedRecord(w, s);
        return w.take();
    });
}
