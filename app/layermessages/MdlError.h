#pragma once
// The text of a result code that the phone reports in its replies, errors and
// acknowledgements, as the protocol frame log shows it.
#include <QString>

#include <cstdint>

namespace MdlError {

// "SUCCESS" for 0; for the five known families (the code with its low 8 bits cleared:
// 0x100 to 0x500) the family's prefix and the code's text; "unknown error code" otherwise.
QString ErrorCodeToText(std::int32_t code);

} // namespace MdlError
