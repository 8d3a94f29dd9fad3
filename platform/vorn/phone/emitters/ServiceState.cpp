// Service-state report (application 2, type 2, subtype 0), once a second: the kind of
// service the scenario's serving cell gives, in bits 1-0 (0 none, 1 emergency, 2 normal).
#include "phone/PhoneContext.h"

using namespace vorn;

VORN_PHONE_TABLE(ServiceState)
{
    tables.addEmitter({Aid2G5, 2, 0}, 1000, [](PhoneContext& phone) -> std::optional<Bytes> {
        return Bytes{static_cast<std::uint8_t>(phone.scenario().serviceState & 0x03)};
    });
}
