// IMEI request (application 2, type 4, subtype 1): length 8, then the 15 digits in BCD.
#include "phone/PhoneContext.h"

using namespace vorn;

VORN_PHONE_TABLE(Imei)
{
    tables.addHandler({Aid2G5, 4, 1, zelo::Request}, [](PhoneContext& phone, const PhoneRequest& request) {
        phone.reply(request, phonevalue::lengthPrefixed(phonevalue::imeiBcd(phone.config().imei)));
        return 0;
    });
}
