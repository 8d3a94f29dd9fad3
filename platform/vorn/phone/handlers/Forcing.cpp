// Forcings (application 2, type 3): one command per forcing subtype 0 to 10, each
// confirmed, once acknowledged, by an information frame with the forcing's new state; a
// request of a subtype is answered with that state, a request of subtype 31 with the
// bitmap of the forcings in force.
//
// A state report is a length, then the state, the length of the value and the value: the
// channel of a cell forcing (3 + 8 bits, PCS 1900 channels with 1024 added), the coding
// scheme, codec or access mode (4 bits) or the NCC bitmap (a byte). The layer-message
// forcing (subtype 7) carries the bitmap of its active slots as its state and the slots'
// forcings as its value, each one a kind, a trigger length, the trigger, a parameter length
// and the parameters. The forcings only change what the phone reports, not its radio.
#include "phone/ErrorCodes.h"
#include "phone/PhoneContext.h"

#include <array>

using namespace vorn;

namespace {

constexpr std::uint8_t kForcingType = 3;
constexpr std::uint8_t kLayerMessage = 7;
constexpr std::uint8_t kForcings = 11;

constexpr std::int32_t kInvalidArfcn = 0x204;
constexpr std::int32_t kCodingSchemeWrongValue = 0x207;
constexpr std::int32_t kCodecWrongValue = 0x208;
constexpr std::int32_t kAllBandsDeactivated = 0x218;
constexpr std::int32_t kNoForcingActive = 0x302;
constexpr std::int32_t kAllNccDisabled = 0x31F;

struct Forcings {
    std::array<std::uint8_t, kForcings> state{};
    std::array<Bytes, kForcings> value;
};

Bytes stateItems(const Forcings& f, std::uint8_t subtype)
{
    Bytes body{f.state[subtype], static_cast<std::uint8_t>(f.value[subtype].size())};
    body.insert(body.end(), f.value[subtype].begin(), f.value[subtype].end());
    return phonevalue::lengthPrefixed(body);
}

// True when a channel of 3 + 8 bits lies in a band (PCS 1900 with its 1024).
bool isChannel(unsigned channel)
{
    return channel <= 124 || (channel >= 128 && channel <= 251) || (channel >= 512 && channel <= 885)
        || (channel >= 955 && channel <= 1023) || (channel >= 1536 && channel <= 1834);
}

// The slots' forcings must fill the list exactly, one per bit of the bitmap.
bool isForcingList(std::uint8_t bitmap, const Bytes& list)
{
    std::size_t at = 0;
    for (int slot = 0; slot < 8; ++slot) {
        if ((bitmap >> slot & 1) == 0)
            continue;
        if (at + 2 > list.size() || (list[at] & 0x0F) > 3)
            return false;
        const std::size_t parameters = at + 2 + list[at + 1];
        if (parameters >= list.size())
            return false;
        at = parameters + 1 + list[parameters];
    }
    return at == list.size();
}

// The new state and value of a forcing command, or its result code.
std::int32_t apply(Forcings& f, std::uint8_t subtype, const Bytes& c)
{
    if (c.size() >= 2 && c[0] == 0) {
        if (c.size() != 2 || c[1] != 0)
            return errors::WrongLength;
        if (f.state[subtype] == 0)
            return kNoForcingActive;
        f.state[subtype] = 0;
        f.value[subtype].clear();
        return 0;
    }
    if (c.size() < 2 || c.size() != 2u + c[1])
        return errors::WrongLength;
    Bytes value(c.begin() + 2, c.end());
    switch (subtype) {
    case 0:
        if (c[0] != 1 || value.size() != 2)
            return c[0] != 1 ? errors::InvalidActionCode : errors::WrongLength;
        if (!isChannel(static_cast<unsigned>(value[0] & 7) << 8 | value[1]))
            return kInvalidArfcn;
        break;
    case 2:
    case 8:
    case 9:
    case 10:
        if (value.size() != 1)
            return errors::WrongLength;
        if (subtype == 2 && value[0] > 3)
            return kCodingSchemeWrongValue;
        if (subtype == 8 && value[0] != 0 && value[0] != 1 && value[0] != 2 && value[0] != 4)
            return kCodecWrongValue;
        if (subtype == 9 && value[0] == 0xFF)
            return kAllNccDisabled;
        break;
    case kLayerMessage:
        if (!isForcingList(c[0], value))
            return errors::WrongLength;
        break;
    default:
        if (!value.empty())
            return errors::WrongLength;
        if (subtype == 6 && (c[0] & 0x0F) == 0)
            return kAllBandsDeactivated;
        break;
    }
    f.state[subtype] = c[0];
    f.value[subtype] = std::move(value);
    return 0;
}

} // namespace

VORN_PHONE_TABLE(Forcing)
{
    for (std::uint8_t subtype = 0; subtype < kForcings; ++subtype) {
        tables.addHandler({Aid2G5, kForcingType, subtype, zelo::Command}, [subtype](PhoneContext& phone, const PhoneRequest& command) {
            Forcings& f = phone.state<Forcings>();
            const std::int32_t result = apply(f, subtype, command.content);
            if (result == 0)
                phone.inform(Aid2G5, kForcingType, subtype, stateItems(f, subtype));
            return result;
        });
        tables.addHandler({Aid2G5, kForcingType, subtype, zelo::Request}, [subtype](PhoneContext& phone, const PhoneRequest& request) {
            phone.reply(request, stateItems(phone.state<Forcings>(), subtype));
            return 0;
        });
    }
    tables.addHandler({Aid2G5, kForcingType, ConfigurationSubtype, zelo::Request}, [](PhoneContext& phone, const PhoneRequest& request) {
        const Forcings& f = phone.state<Forcings>();
        std::uint32_t bitmap = 0;
        for (std::uint8_t subtype = 0; subtype < kForcings; ++subtype)
            bitmap |= f.state[subtype] != 0 ? 1u << subtype : 0;
        phone.reply(request, phonevalue::lengthPrefixed(phonevalue::u32(bitmap)));
        return 0;
    });
}
