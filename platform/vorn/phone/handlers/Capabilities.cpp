// Capabilities request (application 2, type 4, subtype 4). The reply is a chain of sections
// after an overall length: bands, technologies, multislot classes, one record per frame
// type with its supported-subtype bitmap, software features. The bitmaps are what this
// phone's tables answer or report for the technologies it declares (no GAN layer state
// without GAN, no WiFi radio link without WiFi), so the phone never declares what it cannot
// do, unless its configuration declares a type's bitmap itself.
#include "phone/PhoneContext.h"

using namespace vorn;

namespace {

Bytes capabilities(const PhoneContext& phone)
{
    const PhoneConfig& config = phone.config();
    Bytes typeRecords;
    std::uint8_t records = 0;
    // Frame types 0 to 10 have a bitmap; a configuration may declare the others too, as a
    // faulty phone would.
    for (std::uint8_t type = 0; type <= 15; ++type) {
        const auto chosen = config.declaredSubtypes.find(type);
        const std::uint32_t bitmap = chosen != config.declaredSubtypes.end() ? chosen->second
            : type <= 10                                                     ? phone.tables().supportedSubtypes(Aid2G5, type, config.technologies)
                                                                             : 0;
        if (bitmap == 0)
            continue;
        const Bytes bits = phonevalue::u32(bitmap);
        typeRecords.insert(typeRecords.end(), {5, type});
        typeRecords.insert(typeRecords.end(), bits.begin(), bits.end());
        ++records;
    }
    Bytes sections{1, config.bands, 1, config.technologies, 2, config.gprsMultislotClass, config.edgeMultislotClass, records};
    sections.insert(sections.end(), typeRecords.begin(), typeRecords.end());
    sections.insert(sections.end(), {1, config.softwareFeatures});
    return phonevalue::lengthPrefixed(sections);
}

} // namespace

VORN_PHONE_TABLE(Capabilities)
{
    tables.addHandler({Aid2G5, 4, 4, zelo::Request}, [](PhoneContext& phone, const PhoneRequest& request) {
        phone.reply(request, capabilities(phone));
        return 0;
    });
}
