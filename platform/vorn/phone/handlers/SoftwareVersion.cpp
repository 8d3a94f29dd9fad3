// Software version request (application 2, type 4, subtype 2): its length, then its characters.
#include "phone/PhoneContext.h"

using namespace vorn;

VORN_PHONE_TABLE(SoftwareVersion)
{
    tables.addHandler({Aid2G5, 4, 2, zelo::Request}, [](PhoneContext& phone, const PhoneRequest& request) {
        phone.reply(request, phonevalue::lengthPrefixed(phonevalue::text(phone.config().softwareVersion)));
        return 0;
    });
}
