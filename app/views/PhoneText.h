#pragma once
// Texts that arrive from the phone: 8-bit Windows-1252 characters, trimmed of blanks.
#include <QString>
#include <QStringView>

#include <cstdint>
#include <span>

namespace PhoneText {

// One character per byte. Windows-1252 is Latin-1 except for 0x80-0x9F; its five unassigned
// codes there map to the control characters of the same value.
QString FromWindows1252(std::span<const std::uint8_t> bytes);
// `text` without its leading and trailing blanks (spaces only: other characters are data).
QStringView TrimBlanks(QStringView text);

} // namespace PhoneText
