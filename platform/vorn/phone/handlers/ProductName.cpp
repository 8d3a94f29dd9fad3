// Product name request (application 2, type 4, subtype 0): the name's length, then its characters.
#include "phone/PhoneContext.h"

using namespace vorn;

VORN_PHONE_TABLE(ProductName)
{
    tables.addHandler({Aid2G5, 4, 0, zelo::Request}, [](PhoneContext& phone, const PhoneRequest& request) {
        phone.reply(request, phonevalue::lengthPrefixed(phonevalue::text(phone.config().productName)));
        return 0;
    });
}
