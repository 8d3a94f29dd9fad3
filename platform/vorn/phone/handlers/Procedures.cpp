// Services and procedures (application 2, type 8), the network side: a routing area update
// request (subtype 0) and a location area update request (subtype 1), each the content 0;
// GSM and GPRS attach and detach (subtypes 2 and 3: 1, 1 attach, 1, 0 detach), refused when
// the phone is already in that state; event notification on (subtype 4: 1, 0) and off
// (0, 0). A request of subtype 2 or 3 is answered with the attach state (a length and the
// state, 1 attached). While notification is on, each procedure the host asks for is
// reported as an event once the phone has run it: GSM location area update (1), IMSI attach
// (2) and detach (3); GPRS attach (1), detach (2) and routing area update (3).
//
// The phone starts attached to GSM, and to GPRS as its drive is when first asked.
#include "phone/ErrorCodes.h"
#include "Procedures.h"

#include <optional>

using namespace vorn;
using namespace vorn::procedures;

namespace {

constexpr std::uint8_t kRoutingAreaUpdate = 0;
constexpr std::uint8_t kLocationAreaUpdate = 1;
constexpr std::uint8_t kGsm = 2;
constexpr std::uint8_t kGprs = 3;

constexpr std::int32_t kGsmDetached = 0x314;
constexpr std::int32_t kGsmAttached = 0x315;
constexpr std::int32_t kGprsDetached = 0x316;
constexpr std::int32_t kGprsAttached = 0x317;

struct Attachment {
    std::optional<bool> gsm;
    std::optional<bool> gprs;
};

bool& attached(PhoneContext& phone, std::uint8_t subtype)
{
    Attachment& a = phone.state<Attachment>();
    std::optional<bool>& state = subtype == kGsm ? a.gsm : a.gprs;
    if (!state)
        state = subtype == kGsm || phone.scenario().registration.gprsAttached;
    return *state;
}

std::int32_t attachCommand(PhoneContext& phone, std::uint8_t subtype, const Bytes& c)
{
    if (c.size() != 2 || c[0] != 1)
        return c.size() == 2 ? errors::InvalidActionCode : errors::WrongLength;
    if (c[1] > 1)
        return errors::InvalidActionCode;
    const bool attach = c[1] == 1;
    bool& state = attached(phone, subtype);
    if (state == attach) {
        if (subtype == kGsm)
            return attach ? kGsmAttached : kGsmDetached;
        return attach ? kGprsAttached : kGprsDetached;
    }
    state = attach;
    if (subtype == kGsm)
        notify(phone, GroupGsm, attach ? ImsiAttachEvent : ImsiDetachEvent);
    else
        notify(phone, GroupGprs, attach ? GprsAttachEvent : GprsDetachEvent);
    return 0;
}

} // namespace

VORN_PHONE_TABLE(Procedures)
{
    tables.addHandler({Aid2G5, Type, kRoutingAreaUpdate, zelo::Command}, [](PhoneContext& phone, const PhoneRequest& command) {
        if (command.content != Bytes{0})
            return errors::WrongLength;
        if (!attached(phone, kGprs))
            return kGprsDetached;
        notify(phone, GroupGprs, RoutingAreaUpdateEvent);
        return 0;
    });
    tables.addHandler({Aid2G5, Type, kLocationAreaUpdate, zelo::Command}, [](PhoneContext& phone, const PhoneRequest& command) {
        if (command.content != Bytes{0})
            return errors::WrongLength;
        if (!attached(phone, kGsm))
            return kGsmDetached;
        notify(phone, GroupGsm, LocationAreaUpdateEvent);
        return 0;
    });
    for (const std::uint8_t subtype : {kGsm, kGprs}) {
        tables.addHandler({Aid2G5, Type, subtype, zelo::Command},
                          [subtype](PhoneContext& phone, const PhoneRequest& command) { return attachCommand(phone, subtype, command.content); });
        tables.addHandler({Aid2G5, Type, subtype, zelo::Request}, [subtype](PhoneContext& phone, const PhoneRequest& request) {
            phone.reply(request, phonevalue::lengthPrefixed(Bytes{static_cast<std::uint8_t>(attached(phone, subtype) ? 1 : 0)}));
            return 0;
        });
    }
    tables.addHandler({Aid2G5, Type, EventSubtype, zelo::Command}, [](PhoneContext& phone, const PhoneRequest& command) {
        if (command.content != Bytes{0, 0} && command.content != Bytes{1, 0})
            return command.content.size() == 2 ? errors::InvalidActionCode : errors::WrongLength;
        phone.state<Notification>().on = command.content[0] == 1;
        return 0;
    });
}
