#pragma once
// The framing of an NMEA 0183 sentence as GPS receivers send it:
//   "$" talker and type "," fields ... ["*" two upper-case hexadecimal digits]
// The optional checksum is the XOR of every character between "$" and "*".
#include <QList>
#include <QStringView>

#include <optional>

namespace NmeaSentence {

// The longest sentence the standard allows, line end included.
inline constexpr qsizetype kMaxLength = 82;

// The comma-separated fields of `text` (field 0 is the "$" and the sentence identifier),
// without the checksum; nothing when `text` is not a well-formed sentence: longer than
// kMaxLength, not starting with "$", or with a checksum that is misplaced, not two
// upper-case hexadecimal digits or not the XOR of the characters it covers.
std::optional<QList<QStringView>> Fields(QStringView text);

} // namespace NmeaSentence
