#pragma once
// Names of the Zelo protocol's codes: applications, frame categories, types and subtypes of
// applications 2 and 3, phone event groups and ids, DVB-H service types.
#include <QString>

#include <cstdint>

namespace DefMessageType {

QString AIDName(std::int32_t aid);
QString CategoryText(std::int32_t category, bool withUnknown);
QString TypeText2G5(std::int32_t type, bool withUnknown, bool nameOnly);
QString TypeTextDVBH(std::int32_t type, bool withUnknown, bool nameOnly);
QString MessageTypeText(std::int32_t type, std::int32_t subtype, bool withUnknown, bool nameOnly);
QString SubtypeTextDVBH(std::int32_t type, std::int32_t subtype, bool withUnknown, bool nameOnly);
std::int32_t SubtypeCount2G5(std::int32_t type);
QString EventGroupText(std::int32_t group);
QString EventIdText(std::int32_t group, std::int32_t id);
QString DVBHServiceTypeText(std::int32_t serviceType);

// "0x" and two upper-case hexadecimal digits, then " - " and the name.
QString PrefixedText(std::int32_t code, const QString& name);

} // namespace DefMessageType
