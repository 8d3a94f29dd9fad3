#pragma once
// Texts received over the air (SSIDs, service names) as the windows show them: every control
// character is replaced by a visible stand-in, so that no received text can break a line,
// move the caret or pass for something else.
#include <QString>

namespace AirText {

// C0 codes and DEL become their control pictures (U+2400-U+2421); C1 codes (0x80-0x9F)
// become "\x" and two upper-case hexadecimal digits. Other characters are kept.
QString Visible(const QString& text);

} // namespace AirText
