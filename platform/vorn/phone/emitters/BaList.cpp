// BA list report (application 2, type 7, subtype 2), every 1920 ms: the network's twelve
// BCCH carriers in ascending order; the phone has a level for the seven it hears (the
// scenario's serving cell and neighbours), none for the others.
#include "ReportBytes.h"

using namespace vorn;

VORN_PHONE_TABLE(BaList)
{
    tables.addEmitter({Aid2G5, 7, 2}, 1920, [](PhoneContext& phone) -> std::optional<Bytes> {
        const ScenarioState& s = phone.scenario();
        report::Writer w;
        w.u8(3).u8(static_cast<unsigned>(s.baList.size()));
        for (const std::uint16_t arfcn : s.baList) {
            const ScenarioCell* heard = s.serving.arfcn == arfcn ? &s.serving : nullptr;
            for (const ScenarioCell& cell : s.neighbours)
                heard = cell.arfcn == arfcn ? &cell : heard;
            w.arfcn(arfcn).u8(heard ? 0x80 | heard->rxLevelCode() : 0);
        }
        return w.take();
    });
}
