// Multislot classes in use (application 2, type 4, subtype 8). A request is answered with a
// length (2), the GPRS class and the EDGE class. A command carries 2 and one byte per class:
// 128 + the class to change it, a byte without 128 leaves that class alone; it is confirmed
// by an information frame with both classes. Refused: 0x106 another length, 0x20A a class
// of 0 or above the one the capabilities declare.
#include "phone/ErrorCodes.h"
#include "phone/PhoneContext.h"

using namespace vorn;

namespace {

constexpr std::int32_t kMultislotClassWrongValue = 0x20A;
constexpr std::uint8_t kClassGiven = 0x80;
constexpr std::uint8_t kClassMask = 0x1F;

Bytes classes(const PhoneSettings& s)
{
    return {2, s.gprsMultislotClass, s.edgeMultislotClass};
}

// The class a command byte asks for (`current` when it asks for none); 0 when refused.
std::uint8_t requested(std::uint8_t byte, std::uint8_t current, std::uint8_t highest)
{
    if ((byte & kClassGiven) == 0)
        return current;
    const std::uint8_t wanted = byte & 0x7F;
    return wanted >= 1 && wanted <= (highest & kClassMask) ? wanted : 0;
}

} // namespace

VORN_PHONE_TABLE(MultislotClass)
{
    tables.addHandler({Aid2G5, 4, 8, zelo::Request}, [](PhoneContext& phone, const PhoneRequest& request) {
        phone.reply(request, classes(phone.settings()));
        return 0;
    });
    tables.addHandler({Aid2G5, 4, 8, zelo::Command}, [](PhoneContext& phone, const PhoneRequest& command) {
        const Bytes& c = command.content;
        if (c.size() != 3 || c[0] != 2)
            return errors::WrongLength;
        PhoneSettings& s = phone.settings();
        const std::uint8_t gprs = requested(c[1], s.gprsMultislotClass, phone.config().gprsMultislotClass);
        const std::uint8_t edge = requested(c[2], s.edgeMultislotClass, phone.config().edgeMultislotClass);
        if (gprs == 0 || edge == 0)
            return kMultislotClassWrongValue;
        s.gprsMultislotClass = gprs;
        s.edgeMultislotClass = edge;
        phone.inform(Aid2G5, 4, 8, classes(s));
        return 0;
    });
}
