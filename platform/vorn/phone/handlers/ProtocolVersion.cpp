// Protocol version request (application 2, type 4, subtype 3): its length, then its
// characters ("4.08.00"). Reports whose fields depend on the version follow this one.
#include "phone/PhoneContext.h"

using namespace vorn;

VORN_PHONE_TABLE(ProtocolVersion)
{
    tables.addHandler({Aid2G5, 4, 3, zelo::Request}, [](PhoneContext& phone, const PhoneRequest& request) {
        phone.reply(request, phonevalue::lengthPrefixed(phonevalue::text(phone.config().protocolVersion)));
        return 0;
    });
}
