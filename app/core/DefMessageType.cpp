/*
 * Translates numeric protocol codes into display text by looking them up in small inline tables.
 * Find yields a name or null, Named settles what stands in for a null, and Form decides whether
 * the hexadecimal code goes in front. The type and subtype functions are built on those three
 * steps, while the event functions skip the last two and show the bare code when no name exists.
 * Nothing here keeps state, so calls may come in any order.
 */
#include "DefMessageType.h"

#include <initializer_list>
#include <utility>

namespace DefMessageType {
namespace {

using Entry = std::pair<std::int32_t, const char*>;

// The name of `code` in `table`, or nullptr when it has none.
const char* Find(std::initializer_list<Entry> table, std::int32_t code)
{
    // The table ends with the caller's full expression, but the names are string literals, so a
    // returned pointer stays valid after it.
    for (const Entry& e : table) {
        if (e.first == code)
            return e.second;
    }
    return nullptr;
}

// A null name becomes the caller's placeholder, or an empty string when withUnknown is false.
QString Named(const char* name, bool withUnknown, const char* unknown)
{
    if (name)
        return QString::fromLatin1(name);
    return withUnknown ? QString::fromLatin1(unknown) : QString();
}

// With nameOnly an empty name leaves nothing to show; without it the code still appears, as in
// "0x1F - ".
QString Form(std::int32_t code, const QString& name, bool nameOnly)
{
    return nameOnly ? name : PrefixedText(code, name);
}

QString HexForm(std::int32_t code)
{
    // The mask keeps the low byte, so 256 reads as 0x00 and -1 as 0xFF; toUpper applies to the
    // digits alone and leaves the x in lower case.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(code & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// A subtype number has meaning only within its type: 1 is "Rlc Control" under type 0 but "IMEI"
// under type 4. An unlisted pair gives null, which Named then handles.
const char* Subtype2G5(std::int32_t type, std::int32_t subtype, bool nameOnly)
{
    switch (type) {
    case 0:
        return Find({{0, "RadioRessource"}, {1, "Rlc Control"}, {2, "NAS"}, {3, "LAPD-m"}, {4, "RLC block headers"},
                     {5, "RATSCCH"}, {6, "LLC"}, {7, "GAN"}, {31, "Generic"}}, subtype);
    case 1:
        return Find({{0, "RLC stats"}, {1, "LLC stats"}, {2, "GSM"}, {3, "AMR"}, {31, "Generic"}}, subtype);
    case 2:
        return Find({{0, "Service state"}, {1, "MAC"}, {2, "RLC"}, {3, "Radio resource"}, {4, "LLC"}, {5, "MM"},
                     {6, "GMM"}, {7, "SM"}, {8, "SNDCP"}, {9, "GA-RC"}, {31, "Generic"}}, subtype);
    case 3:
        // Two forcing names are shorter as bare names than in the prefixed form.
        if (subtype == 4)
            return nameOnly ? "Path loss" : "Overriding path loss";
        if (subtype == 6)
            return nameOnly ? "Freq. band" : "Frequency band";
        // 4 and 6 are absent from this table because they have already returned above.
        return Find({{0, "Cell forcing"}, {1, "Cell lock"}, {2, "Downlink CS"}, {3, "Cell Baring"}, {5, "Power class"},
                     {7, "Layer message"}, {8, "Voice codec"}, {9, "NCC"}, {10, "Access mode"}, {31, "Generic"}}, subtype);
    case 4:
        return Find({{0, "Product name"}, {1, "IMEI"}, {2, "Software version"}, {3, "Zelo Protocol version"},
                     {4, "Capabilities"}, {5, "Config restore"}, {6, "User parameters"}, {7, "IMSI"},
                     {8, "Multislot class"}, {9, "Release"}, {10, "GPRS extended settings"}, {11, "Audio path"},
                     {12, "Media"}, {13, "USB Charging"}}, subtype);
    case 5:
        return Find({{0, "Reserved"}, {1, "RF"}, {2, "BCCH"}, {3, "WiFi"}, {31, "Generic"}}, subtype);
    case 6:
        return Find({{0, "List of session"}, {1, "Session"}, {2, "Marker"}}, subtype);
    case 7:
        return Find({{0, "Layer 1 report"}, {1, "C/I"}, {2, "BA List"}, {3, "Wifi"}, {31, "Generic"}}, subtype);
    case 8:
        return Find({{0, "RAU request"}, {1, "LAU request"}, {2, "Attach/Detach GSM"}, {3, "Attach/Detach GPRS"},
                     {4, "Event"}, {5, "Record voice"}, {6, "Play voice"}, {7, "WiFi On/Off"}}, subtype);
    case 9:
        return Find({{0, "NMEA"}, {1, "Coordinates"}, {2, "QoS"}, {31, "Generic"}}, subtype);
    default:
        return nullptr;
    }
}

} // namespace

QString PrefixedText(std::int32_t code, const QString& name)
{
    return HexForm(code) + QStringLiteral(" - ") + name;
}

QString AIDName(std::int32_t aid)
{
    switch (aid) {
    case 2: return QStringLiteral("2G5");
    case 3: return QStringLiteral("DVB-H");
    default: return QStringLiteral("Tramell");
    }
}

// There is no bare form here: 2 gives "0x02 - Reply", and 9 without withUnknown gives "0x09 - ".
QString CategoryText(std::int32_t category, bool withUnknown)
{
    const char* name = Find({{0, "Command"}, {1, "Request"}, {2, "Reply"}, {3, "Trace"}, {4, "Information"},
                             {5, "Error"}, {6, "Ack/Nack"}, {7, "Stored trace"}}, category);
    return PrefixedText(category, Named(name, withUnknown, "Unknown category"));
}

QString TypeText2G5(std::int32_t type, bool withUnknown, bool nameOnly)
{
    const char* name = Find({{0, "Layer message"}, {1, "QOS"}, {2, "Layer state"}, {3, "Forcing"},
                             {4, "Info & settings"}, {5, "Scanning"}, {6, "Trace storage"}, {7, "Radio link"},
                             {8, "Services & procedures"}, {9, "Location"}}, type);
    return Form(type, Named(name, withUnknown, "Unknown type"), nameOnly);
}

// Only three types have names here, so 3, which TypeText2G5 calls "Forcing", counts as unknown.
QString TypeTextDVBH(std::int32_t type, bool withUnknown, bool nameOnly)
{
    const char* name = Find({{4, "Infos & settings"}, {7, "Radio link"}, {8, "Services & procedures"}}, type);
    return Form(type, Named(name, withUnknown, "Unknown type"), nameOnly);
}

// The number in front is the subtype, not the type: type 3 with subtype 4 gives "0x04 - Overriding
// path loss", or "Path loss" with nameOnly.
QString MessageTypeText(std::int32_t type, std::int32_t subtype, bool withUnknown, bool nameOnly)
{
    // An out-of-range type is reported as unknown even when withUnknown is false; that flag
    // governs only missing subtype names.
    if (type < 0 || type > 9)
        return Form(subtype, QStringLiteral("Unknown type"), nameOnly);
    return Form(subtype, Named(Subtype2G5(type, subtype, nameOnly), withUnknown, "Unknown subtype"), nameOnly);
}

QString SubtypeTextDVBH(std::int32_t type, std::int32_t subtype, bool withUnknown, bool nameOnly)
{
    const char* name = nullptr;
    switch (type) {
    case 4: name = Find({{0, "AV path"}, {1, "Audio settings"}, {4, "Capabilities"}}, subtype); break;
    case 7: name = Find({{0, "Radio/modulation"}, {31, "Generic"}}, subtype); break;
    case 8:
        name = Find({{0, "Start/stop TV"}, {1, "Play service"}, {2, "Number of services"}, {3, "Service details"}},
                    subtype);
        break;
    default:
        // A type without a table gets an empty name even with withUnknown set, unlike a listed
        // type whose subtype is missing.
        return Form(subtype, QString(), nameOnly);
    }
    return Form(subtype, Named(name, withUnknown, "Unknown subtype"), nameOnly);
}

std::int32_t SubtypeCount2G5(std::int32_t type)
{
    // Each entry counts the consecutive subtypes from 0 that Subtype2G5 names for that type,
    // leaving out 31, "Generic". Type 0 names 0 to 7 and 31, so its count is 8. A subtype added
    // there needs its count raised here.
    static constexpr std::int32_t kCounts[] = {8, 4, 10, 11, 14, 4, 3, 4, 8, 3};
    return type >= 0 && type <= 9 ? kCounts[type] : 0;
}

QString EventGroupText(std::int32_t group)
{
    const char* name = Find({{1, "Group GSM"}, {2, "Group GPRS"}, {3, "Group GAN"}}, group);
    return name ? QString::fromLatin1(name) : HexForm(group);
}

// Ids are looked up within their group: 1 is "location area update" in group 1 and "TCP
// connection" in group 3. Group 2 has no id names, so its id 5 shows as "0x05".
QString EventIdText(std::int32_t group, std::int32_t id)
{
    const char* name = nullptr;
    if (group == 1)
        name = Find({{1, "location area update"}}, id);
    else if (group == 3)
        name = Find({{1, "TCP connection"}, {2, "GARC register"}, {3, "GARC deregister"}, {4, "GCSR request"},
                     {5, "GCSR ciphering"}, {6, "GCSR activate channel"}, {7, "GCSR release"}, {8, "GCSR handover"}},
                    id);
    return name ? QString::fromLatin1(name) : HexForm(id);
}

QString DVBHServiceTypeText(std::int32_t serviceType)
{
    // An unlisted service type loses its number: 0 and 9 both read "Unknown".
    const char* name = Find({{1, "TV"}, {2, "Radio"}, {3, "Data"}}, serviceType);
    return name ? QString::fromLatin1(name) : QStringLiteral("Unknown");
}

} // namespace DefMessageType
