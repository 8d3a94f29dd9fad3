#pragma once
// What the message composer offers and sends: the entries of its application, category,
// type and subtype lists (an entry's position is its code) and the content bytes of the
// hexadecimal digits typed.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace RawFrameComposer {

// Content bytes a frame can carry: its 16-bit length counts the type and subtype bytes too.
constexpr int MaxContentBytes = 0xFFFF - 2;
constexpr int CodeCount = 32;
constexpr int CategoryCount = 8;

// "Zelo2G5" and "DVB-H", then "4" when the settings offer application id 4.
QStringList ApplicationEntries(bool aid4Supported);
// "0x00 - Command" to "0x07 - Stored trace".
QStringList CategoryEntries();
// The 32 type entries of an application id ("0x00 - Layer message"); the name is empty for
// a code without one, and for every code of an application other than 2 and 3.
QStringList TypeEntries(std::int32_t aid);
// The 32 subtype entries of a type of an application id.
QStringList SubtypeEntries(std::int32_t aid, std::int32_t type);

// The bytes of a text of hexadecimal digits, pairs from the left with the first digit as
// the high half; an odd count takes a "0" before the last digit ("ABC" gives AB 0C).
// Nothing for a text holding anything but hexadecimal digits.
std::optional<std::vector<std::int32_t>> ContentBytes(const QString& digits);

} // namespace RawFrameComposer
