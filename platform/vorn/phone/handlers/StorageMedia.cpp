// Storage media requests (application 2, type 4, subtype 12), by their first content byte:
//  - 0, 0: the media list (0, n, the n medium ids), empty on a phone without trace storage;
//  - 1, 0: the media connection (1, 0);
//  - 2, 1, M: the trace authorisation of medium M (2, 1, M, n, then one entry per trace
//    type: 5, the type, the bitmap of the subtypes this phone reports, 32-bit);
//  - 3, 1, M: the memory of medium M (3, 1, M, total bytes, free bytes, each 32-bit).
// Replies carry a length byte, then these items. Refused: 0x106 a wrong length, 0x203
// another kind, 0x214 a medium the phone does not list.
#include "phone/handlers/StorageModel.h"

using namespace vorn;

namespace {

using namespace vorn::storage;

constexpr std::uint8_t kTraceTypes[] = {0, 1, 2, 7, 9};

Bytes mediaItems(PhoneContext& phone, const Bytes& c)
{
    PhoneStorage& storage = storageOf(phone);
    if (c[0] == 0) {
        Bytes items{0, static_cast<std::uint8_t>(storage.media.size())};
        for (const StoredMedium& m : storage.media)
            items.push_back(m.id);
        return items;
    }
    if (c[0] == 1)
        return {1, 0};
    const StoredMedium& medium = *storage.medium(c[2]);
    Bytes items{c[0], 1, medium.id};
    if (c[0] == 2) {
        items.push_back(static_cast<std::uint8_t>(std::size(kTraceTypes)));
        for (const std::uint8_t type : kTraceTypes) {
            const Bytes bitmap = phonevalue::u32(phone.tables().traceSubtypes(Aid2G5, type));
            items.insert(items.end(), {5, type});
            items.insert(items.end(), bitmap.begin(), bitmap.end());
        }
    } else {
        for (const std::uint32_t v : {medium.totalBytes, medium.freeBytes()}) {
            const Bytes b = phonevalue::u32(v);
            items.insert(items.end(), b.begin(), b.end());
        }
    }
    return items;
}

} // namespace

VORN_PHONE_TABLE(StorageMedia)
{
    tables.addHandler({Aid2G5, MediaType, MediaSubtype, zelo::Request}, [](PhoneContext& phone, const PhoneRequest& request) {
        const Bytes& c = request.content;
        if (c.empty() || c[0] > 3)
            return InvalidActionCode;
        if (c.size() != (c[0] < 2 ? 2u : 3u))
            return WrongLength;
        if (c[0] >= 2 && (c[1] != 1 || !storageOf(phone).medium(c[2])))
            return c[1] != 1 ? InvalidActionCode : InvalidMediumId;
        phone.reply(request, phonevalue::lengthPrefixed(mediaItems(phone, c)));
        return 0;
    });
}
