// Voice record (application 2, type 8, subtype 5) and play (subtype 6) on a medium of the
// phone: 1 internal memory, 2 SD memory card.
//
// Record starts with 1, 1, medium and stops with 0, 0; each recording becomes a file of its
// medium, "VOICE_001.amr", "VOICE_002.amr" ... Play starts with 1, k + 2, medium, k and
// the k characters of a file name (an empty name plays the medium's latest recording) and
// stops with 0, 0. The phone records or plays one thing at a time. Every change is
// confirmed by an information frame of its subtype, and a request is answered with the
// same state: a length, the action (1 running, 0 stopped), the length of what follows and,
// while running, the medium (and for play the name's length and the name).
#include "phone/ErrorCodes.h"
#include "Procedures.h"

#include <QString>

#include <algorithm>
#include <map>
#include <vector>

using namespace vorn;
using namespace vorn::procedures;

namespace {

constexpr std::uint8_t kRecord = 5;
constexpr std::uint8_t kPlay = 6;

constexpr std::int32_t kInvalidMediumId = 0x214;
constexpr std::int32_t kNoRecordInProgress = 0x30B;
constexpr std::int32_t kAudioFileNotFound = 0x323;
constexpr std::int32_t kAlreadyInProgress = 0x325;

struct Voice {
    std::uint8_t recordingOn = 0;   // medium, 0 none
    std::uint8_t playingOn = 0;
    Bytes playing;                  // the name of the file played
    std::map<std::uint8_t, std::vector<Bytes>> files;   // recordings by medium
};

Bytes recordItems(const Voice& v)
{
    return phonevalue::lengthPrefixed(v.recordingOn ? Bytes{1, 1, v.recordingOn} : Bytes{0, 0});
}

Bytes playItems(const Voice& v)
{
    if (!v.playingOn)
        return phonevalue::lengthPrefixed(Bytes{0, 0});
    Bytes body{1, static_cast<std::uint8_t>(v.playing.size() + 2), v.playingOn, static_cast<std::uint8_t>(v.playing.size())};
    body.insert(body.end(), v.playing.begin(), v.playing.end());
    return phonevalue::lengthPrefixed(body);
}

bool isMedium(std::uint8_t medium)
{
    return medium == 1 || medium == 2;
}

std::int32_t record(Voice& v, const Bytes& c)
{
    if (c == Bytes{0, 0}) {
        if (!v.recordingOn)
            return kNoRecordInProgress;
        auto& files = v.files[v.recordingOn];
        files.push_back(phonevalue::text(QStringLiteral("VOICE_%1.amr").arg(files.size() + 1, 3, 10, QLatin1Char('0'))));
        v.recordingOn = 0;
        return 0;
    }
    if (c.size() != 3 || c[1] != 1)
        return c.size() >= 1 && c[0] != 1 ? errors::InvalidActionCode : errors::WrongLength;
    if (c[0] != 1)
        return errors::InvalidActionCode;
    if (!isMedium(c[2]))
        return kInvalidMediumId;
    if (v.recordingOn || v.playingOn)
        return kAlreadyInProgress;
    v.recordingOn = c[2];
    return 0;
}

std::int32_t play(Voice& v, const Bytes& c)
{
    if (c == Bytes{0, 0}) {
        v.playingOn = 0;
        return 0;
    }
    if (c.size() < 4 || c[0] != 1 || c[1] != c.size() - 2 || c[3] != c.size() - 4)
        return c.size() >= 1 && c[0] != 1 ? errors::InvalidActionCode : errors::WrongLength;
    const std::uint8_t medium = c[2];
    if (!isMedium(medium))
        return kInvalidMediumId;
    if (v.recordingOn || v.playingOn)
        return kAlreadyInProgress;
    const auto& files = v.files[medium];
    Bytes name(c.begin() + 4, c.end());
    if (name.empty() && !files.empty())
        name = files.back();
    if (std::find(files.begin(), files.end(), name) == files.end())
        return kAudioFileNotFound;
    v.playingOn = medium;
    v.playing = std::move(name);
    return 0;
}

} // namespace

VORN_PHONE_TABLE(VoiceRecordPlay)
{
    tables.addHandler({Aid2G5, Type, kRecord, zelo::Command}, [](PhoneContext& phone, const PhoneRequest& command) {
        Voice& v = phone.state<Voice>();
        const std::int32_t result = record(v, command.content);
        if (result == 0)
            phone.inform(Aid2G5, Type, kRecord, recordItems(v));
        return result;
    });
    tables.addHandler({Aid2G5, Type, kPlay, zelo::Command}, [](PhoneContext& phone, const PhoneRequest& command) {
        Voice& v = phone.state<Voice>();
        const std::int32_t result = play(v, command.content);
        if (result == 0)
            phone.inform(Aid2G5, Type, kPlay, playItems(v));
        return result;
    });
    tables.addHandler({Aid2G5, Type, kRecord, zelo::Request}, [](PhoneContext& phone, const PhoneRequest& request) {
        phone.reply(request, recordItems(phone.state<Voice>()));
        return 0;
    });
    tables.addHandler({Aid2G5, Type, kPlay, zelo::Request}, [](PhoneContext& phone, const PhoneRequest& request) {
        phone.reply(request, playItems(phone.state<Voice>()));
        return 0;
    });
}
