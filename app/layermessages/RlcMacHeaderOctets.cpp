/*
 * Copies header octets out of a frame in order and turns an AppError raised on the way into result
 * code 1.
 */
#include "RlcMacHeaderOctets.h"

#include "AppError.h"

namespace RlcMacHeaderRow {

std::int32_t DecodeOctets(const ClsFrame& frame, int start, std::span<std::uint8_t> octets)
{
    try {
        for (std::size_t i = 0; i < octets.size(); ++i)
            octets[i] = frame.Item(start + static_cast<int>(i));
    } catch (const AppError&) {
        return 1;
    }
    return 0;
}

} // namespace RlcMacHeaderRow
