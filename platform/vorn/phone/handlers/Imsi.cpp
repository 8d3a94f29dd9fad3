// IMSI request (application 2, type 4, subtype 7): its length, then the digits in BCD, low
// nibble first, an odd count closed by the high nibble F.
#include "phone/PhoneContext.h"

using namespace vorn;

VORN_PHONE_TABLE(Imsi)
{
    tables.addHandler({Aid2G5, 4, 7, zelo::Request}, [](PhoneContext& phone, const PhoneRequest& request) {
        phone.reply(request, phonevalue::lengthPrefixed(phonevalue::imeiBcd(phone.config().imsi)));
        return 0;
    });
}
