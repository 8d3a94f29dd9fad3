// GPRS extended settings (application 2, type 4, subtype 10), by setting id 0 to 4. A
// request carries the id and is answered with a length (2), the id and the value. A command
// carries 2, the id and the new value and is confirmed by an information frame of the same
// layout. Refused: 0x106 a content of another length, 0x20C an id above 4.
#include "phone/ErrorCodes.h"
#include "phone/PhoneContext.h"

using namespace vorn;

namespace {

constexpr std::int32_t kSettingsWrongId = 0x20C;

bool knownId(std::uint8_t id, const PhoneSettings& s)
{
    return id < s.gprsExtended.size();
}

} // namespace

VORN_PHONE_TABLE(GprsExtendedSettings)
{
    tables.addHandler({Aid2G5, 4, 10, zelo::Request}, [](PhoneContext& phone, const PhoneRequest& request) {
        if (request.content.size() != 1)
            return errors::WrongLength;
        const std::uint8_t id = request.content[0];
        if (!knownId(id, phone.settings()))
            return kSettingsWrongId;
        phone.reply(request, Bytes{2, id, phone.settings().gprsExtended[id]});
        return 0;
    });
    tables.addHandler({Aid2G5, 4, 10, zelo::Command}, [](PhoneContext& phone, const PhoneRequest& command) {
        const Bytes& c = command.content;
        if (c.size() != 3 || c[0] != 2)
            return errors::WrongLength;
        if (!knownId(c[1], phone.settings()))
            return kSettingsWrongId;
        phone.settings().gprsExtended[c[1]] = c[2];
        phone.inform(Aid2G5, 4, 10, Bytes{2, c[1], c[2]});
        return 0;
    });
}
