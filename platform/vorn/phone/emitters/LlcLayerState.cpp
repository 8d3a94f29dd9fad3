// LLC layer-state report (application 2, type 2, subtype 4), every 960 ms: the GPRS ciphering
// key, GEA/1 once the phone is attached (no ciphering before), and the key sequence number;
// the key changes at every attach and routing area update.
#include "ReportBytes.h"

using namespace vorn;

VORN_PHONE_TABLE(LlcLayerState)
{
    tables.addEmitter({Aid2G5, 2, 4}, 960, [](PhoneContext& phone) -> std::optional<Bytes> {
        const Registration& r = phone.scenario().registration;
        const unsigned algorithm = r.gprsAttached ? 1 : 0;
        report::Writer w;
        w.bytes(r.gprsKc);
        w.u8(algorithm << 3 | (r.gprsCksn & 0x07));
        return w.take();
    });
}
