// DVB-H information and settings (application 3, type 4), on a phone that declares DVB-H:
//  - subtype 4 request: the DVB-H capabilities: a length, the number of type records, one
//    record per frame type of application 3 (length 5, the type, the bitmap of the subtypes
//    this phone's tables answer or report), then the software features (a length, 1, and
//    the feature byte);
//  - subtype 0: the AV path (0 normal screen, 1 full screen, 2 external output): a request
//    is answered (1, path); a command (1, path) sets it;
//  - subtype 1: the audio settings, kind 0 mute (0 or 1) and kind 1 volume (0 to 100): a
//    request (kind, 0) is answered (3, kind, 1, value); a command (kind, 1, value) sets it.
// A command that succeeded is confirmed by an information frame carrying the new value.
#include "phone/handlers/DvbhReceiver.h"

using namespace vorn;
using namespace vorn::dvbh;

namespace {

constexpr std::uint8_t kSettingsType = 4;
constexpr std::uint8_t kAVPath = 0;
constexpr std::uint8_t kAudio = 1;
constexpr std::uint8_t kCapabilities = 4;
constexpr std::uint8_t kMute = 0;
constexpr std::uint8_t kVolume = 1;

Bytes dvbhCapabilities(const PhoneContext& phone)
{
    Bytes records;
    std::uint8_t count = 0;
    for (std::uint8_t type = 0; type <= 10; ++type) {
        const std::uint32_t bitmap = phone.tables().supportedSubtypes(AidDvbh, type);
        if (bitmap == 0)
            continue;
        const Bytes bits = phonevalue::u32(bitmap);
        records.insert(records.end(), {5, type});
        records.insert(records.end(), bits.begin(), bits.end());
        ++count;
    }
    Bytes sections{count};
    sections.insert(sections.end(), records.begin(), records.end());
    sections.insert(sections.end(), {1, phone.config().dvbhSoftwareFeatures});
    return phonevalue::lengthPrefixed(sections);
}

Bytes avPathItems(const Receiver& r)
{
    return counted({r.avPath});
}

Bytes audioItems(const Receiver& r, std::uint8_t kind)
{
    return counted({kind, 1, kind == kMute ? static_cast<std::uint8_t>(r.muted ? 1 : 0) : r.volume});
}

std::int32_t setAVPath(PhoneContext& phone, const Bytes& c)
{
    if (c.size() != 2 || c[0] != 1)
        return WrongLength;
    if (c[1] > 2)
        return AudioPathWrongValue;
    Receiver& r = receiver(phone);
    r.avPath = c[1];
    phone.inform(AidDvbh, kSettingsType, kAVPath, avPathItems(r));
    return 0;
}

std::int32_t setAudio(PhoneContext& phone, const Bytes& c)
{
    if (c.size() != 3 || c[1] != 1)
        return WrongLength;
    Receiver& r = receiver(phone);
    if (c[0] == kMute && c[2] <= 1)
        r.muted = c[2] == 1;
    else if (c[0] == kVolume && c[2] <= 100)
        r.volume = c[2];
    else
        return c[0] > kVolume ? SettingsWrongId : SettingsWrongValue;
    phone.inform(AidDvbh, kSettingsType, kAudio, audioItems(r, c[0]));
    return 0;
}

} // namespace

VORN_PHONE_TABLE(DvbhSettings)
{
    tables.addHandler({AidDvbh, kSettingsType, kCapabilities, zelo::Request}, dvbhOnly([](PhoneContext& phone, const PhoneRequest& request) {
        phone.reply(request, dvbhCapabilities(phone));
        return 0;
    }));
    tables.addHandler({AidDvbh, kSettingsType, kAVPath, zelo::Request}, dvbhOnly([](PhoneContext& phone, const PhoneRequest& request) {
        if (!request.content.empty())
            return WrongLength;
        phone.reply(request, avPathItems(receiver(phone)));
        return 0;
    }));
    tables.addHandler({AidDvbh, kSettingsType, kAVPath, zelo::Command},
                      dvbhOnly([](PhoneContext& phone, const PhoneRequest& command) { return setAVPath(phone, command.content); }));
    tables.addHandler({AidDvbh, kSettingsType, kAudio, zelo::Request}, dvbhOnly([](PhoneContext& phone, const PhoneRequest& request) {
        const Bytes& c = request.content;
        if (c.size() != 2 || c[1] != 0)
            return WrongLength;
        if (c[0] > kVolume)
            return SettingsWrongId;
        phone.reply(request, audioItems(receiver(phone), c[0]));
        return 0;
    }));
    tables.addHandler({AidDvbh, kSettingsType, kAudio, zelo::Command},
                      dvbhOnly([](PhoneContext& phone, const PhoneRequest& command) { return setAudio(phone, command.content); }));
}
