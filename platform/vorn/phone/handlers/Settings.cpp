// One-byte settings of application 2, type 4: the configuration restore state (subtype 5:
// bit 0 trace, bit 1 forcing), the release (9), the audio path (11) and the USB charging
// mode (13). A request is answered with a length (1) and the value; a command carries the
// same two bytes (the USB charging mode only the value) and is confirmed by an information
// frame with the new value. Refused: 0x106 a content of another length, the setting's own
// wrong-value code for a value the phone does not take.
#include "phone/ErrorCodes.h"
#include "phone/PhoneContext.h"

using namespace vorn;

namespace {

constexpr std::int32_t kConfigRestoreWrongValue = 0x209;
constexpr std::int32_t kReleaseWrongValue = 0x20B;

struct OneByteSetting {
    std::uint8_t subtype;
    bool lengthInCommand;                    // the command's value follows a length byte
    std::int32_t wrongValue;                 // result for a value above `highest`
    std::uint8_t highest;
    std::uint8_t (*get)(const PhoneSettings&);
    void (*set)(PhoneSettings&, std::uint8_t);
};

const OneByteSetting kSettings[] = {
    {5, true, kConfigRestoreWrongValue, 3,
     [](const PhoneSettings& s) { return static_cast<std::uint8_t>((s.traceRestore ? 1 : 0) | (s.forcingRestore ? 2 : 0)); },
     [](PhoneSettings& s, std::uint8_t v) {
         s.traceRestore = (v & 1) != 0;
         s.forcingRestore = (v & 2) != 0;
     }},
    {9, true, kReleaseWrongValue, 3, [](const PhoneSettings& s) { return s.release; },
     [](PhoneSettings& s, std::uint8_t v) { s.release = v; }},
    {11, true, 0, 0xFF, [](const PhoneSettings& s) { return s.audioPath; },
     [](PhoneSettings& s, std::uint8_t v) { s.audioPath = v; }},
    {13, false, 0, 0xFF, [](const PhoneSettings& s) { return s.usbCharging; },
     [](PhoneSettings& s, std::uint8_t v) { s.usbCharging = v; }},
};

} // namespace

VORN_PHONE_TABLE(Settings)
{
    for (const OneByteSetting& setting : kSettings) {
        tables.addHandler({Aid2G5, 4, setting.subtype, zelo::Request}, [&setting](PhoneContext& phone, const PhoneRequest& request) {
            phone.reply(request, Bytes{1, setting.get(phone.settings())});
            return 0;
        });
        tables.addHandler({Aid2G5, 4, setting.subtype, zelo::Command}, [&setting](PhoneContext& phone, const PhoneRequest& command) {
            const Bytes& c = command.content;
            const bool wellFormed = setting.lengthInCommand ? c.size() == 2 && c[0] == 1 : c.size() == 1;
            if (!wellFormed)
                return errors::WrongLength;
            const std::uint8_t value = c.back();
            if (value > setting.highest)
                return setting.wrongValue;
            setting.set(phone.settings(), value);
            phone.inform(Aid2G5, 4, setting.subtype, Bytes{1, value});
            return 0;
        });
    }
}
