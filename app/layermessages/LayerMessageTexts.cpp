/*
 * Turns the header fields and bytes of a layer message into the texts of a display row or an
 * export row. MessageName picks the naming routine by subtype, and MessageType adds the
 * modification to its result. ContentBytes decides which bytes are shown, for the content text,
 * its octet count and the export alike. Nothing is kept between calls except the cached subtype
 * texts.
 */
#include "LayerMessageTexts.h"

#include "DefMessageType.h"
#include "FctStdText.h"
#include "MdlExport.h"
#include "MdlLayerMessageSvc.h"

#include <array>
#include <cstdio>

namespace {

// Used for the layer-3 and RLC subtypes, where the message is then named without reading its
// bytes. In the LAPDm channel table below, code 2 has no name.
constexpr std::int32_t kChannelRequestCode = 2;

QLatin1StringView ChannelText(std::int32_t code)
{
    static const char* const kTexts[] = {
        nullptr, "RACH", nullptr, "BCCH", "PCH", "CBCH", "EPCH", "SDCCH", "SACCH", "FACCH Full", "FACCH Half",
        "CCCH", "AGCH",
    };
    // The range is tested before the table is read; the null entries, 0 and 2, get the same text
    // as codes outside it.
    if (code < 0 || code > 12 || !kTexts[code])
        return QLatin1StringView("OTHER channel");
    return QLatin1StringView(kTexts[code]);
}

QString MessageName(const LayerMessageFields& m)
{
    using namespace MdlLayerMessageSvc;
    const std::span<const std::uint8_t> bytes = m.MessageBytes;
    switch (m.SubType) {
    case LayerMessageSubType::RadioResource:
    case LayerMessageSubType::Nas:
        return m.ChannelCode == kChannelRequestCode ? QStringLiteral("RR CHANNEL REQUEST") : L3MessageName(bytes);
    case LayerMessageSubType::RlcControl:
        if (m.Dir == 1)
            return m.ChannelCode == kChannelRequestCode ? QStringLiteral("ACCESS BURST") : RlcMacUplinkName(bytes);
        return RlcMacDownlinkName(bytes);
    case LayerMessageSubType::Lapdm:
        // A LAPDm name depends on the frames before it, so the name given in arrival order is
        // used. Computing it again here would need the segmentation state of that moment.
        return m.LapdmName.toString();
    case LayerMessageSubType::Llc:
        return QStringLiteral("LLC control frame");
    case LayerMessageSubType::Gan: {
        // Behind a two-byte header the discriminator and type are bytes 3 and 4.
        const std::size_t first = m.GanTwoByteHeader ? 2 : 0;
        // Both bytes must be present: four bytes in all with the header, two without.
        if (bytes.size() < first + 2)
            return QStringLiteral("***");
        return GANMessageName(bytes[first], bytes[first + 1], m.GanTwoByteHeader && m.GanCombinedNames);
    }
    default:
        return {};
    }
}

std::span<const std::uint8_t> ContentBytes(const LayerMessageFields& m)
{
    std::span<const std::uint8_t> bytes = m.MessageBytes;
    // Only the first header byte is hidden: 00 05 01 12 is shown as 05 01 12. MessageName still
    // counts from the full message.
    if (m.SubType == LayerMessageSubType::Gan && m.GanTwoByteHeader && !bytes.empty())
        bytes = bytes.subspan(1);
    return bytes;
}

// The subtype column of the export row, by subtype (0x00 - RadioRessource ...).
QString SubtypeText(std::int32_t subType)
{
    // Built once at the first call, so that exporting many rows does not compose the same eight
    // texts again. Other subtypes are composed at each call.
    static const std::array<QString, 8> kTexts = [] {
        std::array<QString, 8> texts;
        for (std::int32_t s = 0; s < 8; ++s)
            texts[static_cast<std::size_t>(s)] = DefMessageType::MessageTypeText(0, s, true, false);
        return texts;
    }();
    if (subType >= 0 && subType < 8)
        return kTexts[static_cast<std::size_t>(subType)];
    return DefMessageType::MessageTypeText(0, subType, true, false);
}

} // namespace

namespace LayerMessageTexts {

QString MessageType(const LayerMessageFields& m)
{
    static const char* const kSuffixes[] = {"", " (Created)", " (Suppressed)", " (Modified)"};
    const QString name = MessageName(m);
    // The check keeps the index inside kSuffixes: 2 appends " (Suppressed)", while 0, negative
    // values and values above 3 leave the name bare.
    if (m.Modification <= 0 || m.Modification > 3)
        return name;
    return name + QLatin1String(kSuffixes[m.Modification]);
}

QString BCCH(const LayerMessageFields& m)
{
    // Only -1 means no carrier; 0 is a valid ARFCN and is shown as "0".
    return m.BcchArfcn == -1 ? QString() : QString::number(m.BcchArfcn);
}

QString Channel(const LayerMessageFields& m)
{
    return m.SubType == LayerMessageSubType::Lapdm ? QString(ChannelText(m.ChannelCode)) : QString();
}

QString Direction(const LayerMessageFields& m)
{
    return m.Dir == 1 ? QStringLiteral("Up") : QStringLiteral("Down");
}

QString Content(const LayerMessageFields& m)
{
    return FctStd::HexOctets(ContentBytes(m));
}

int ContentOctets(const LayerMessageFields& m)
{
    return static_cast<int>(ContentBytes(m).size());
}

void WriteExportFields(const LayerMessageFields& m, ExportRowWriter& row)
{
    row.Field(SubtypeText(m.SubType));
    row.Field(m.SubType == LayerMessageSubType::Lapdm ? ChannelText(m.ChannelCode) : QLatin1StringView());
    row.Field(m.Dir == 1 ? QLatin1StringView("Up") : QLatin1StringView("Down"));
    row.Field(MessageType(m));
    row.HexField(ContentBytes(m));
    // An empty field is still written, so the row keeps the same number of columns.
    if (m.BcchArfcn == -1) {
        row.Field(QLatin1StringView());
    } else {
        char digits[8];
        const int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(m.BcchArfcn));
        row.Field(QLatin1StringView(digits, n));
    }
}

} // namespace LayerMessageTexts
