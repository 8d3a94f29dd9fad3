#pragma once
// The error codes of a simulated phone's error acknowledgements that every application
// shares; the codes of one application stay with its handlers.
#include <cstdint>

namespace vorn::errors {

inline constexpr std::int32_t UndefinedType = 0x101;
inline constexpr std::int32_t UndefinedSubtype = 0x103;
inline constexpr std::int32_t UnauthorizedCategory = 0x105;
inline constexpr std::int32_t WrongLength = 0x106;
inline constexpr std::int32_t AidNotSupported = 0x107;
inline constexpr std::int32_t InvalidActionCode = 0x203;

} // namespace vorn::errors
