// Trace configuration of every trace type (subtype 31): a command carries the new subtype
// bitmap (4 bytes, most significant first), which switches the emitters of that type on and
// off and is confirmed by an information frame; a request is answered with the bitmap in
// force. Both carry the bitmap as a length (4) and four bytes.
#include "phone/ErrorCodes.h"
#include "phone/PhoneContext.h"

using namespace vorn;

namespace {

constexpr std::int32_t kUndefinedSubtypesInBitmap = 0x201;

Bytes bitmapItems(std::uint32_t bitmap)
{
    return phonevalue::lengthPrefixed(phonevalue::u32(bitmap));
}

void addTraceType(PhoneTables& tables, std::uint8_t aid, std::uint8_t type)
{
    tables.addHandler({aid, type, ConfigurationSubtype, zelo::Command}, [aid, type](PhoneContext& phone, const PhoneRequest& command) {
        if (command.content.size() != 4)
            return errors::WrongLength;
        const std::uint32_t bitmap = std::uint32_t{command.content[0]} << 24 | std::uint32_t{command.content[1]} << 16
            | std::uint32_t{command.content[2]} << 8 | command.content[3];
        if ((bitmap & ~phone.tables().traceSubtypes(aid, type)) != 0)
            return kUndefinedSubtypesInBitmap;
        phone.setTraceConfiguration(aid, type, bitmap);
        phone.inform(aid, type, ConfigurationSubtype, bitmapItems(bitmap));
        return 0;
    });
    tables.addHandler({aid, type, ConfigurationSubtype, zelo::Request}, [aid, type](PhoneContext& phone, const PhoneRequest& request) {
        phone.reply(request, bitmapItems(phone.traceConfiguration(aid, type)));
        return 0;
    });
}

} // namespace

VORN_PHONE_TABLE(TraceConfiguration)
{
    for (const std::uint8_t type : {0, 1, 2, 7, 9})
        addTraceType(tables, Aid2G5, type);
    addTraceType(tables, AidDvbh, 7);
}
