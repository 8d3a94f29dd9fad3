#include "ClsMobileCapabilities.h"

#include "AppError.h"

namespace {

const QString kSource = QStringLiteral("ClsMobileCapabilities");

} // namespace

void ClsMobileCapabilities::Reset()
{
    declared_ = {};
    known_ = false;
}

void ClsMobileCapabilities::Declare(const Declared& declared)
{
    declared_ = declared;
    known_ = true;
}

std::int32_t ClsMobileCapabilities::SupportedSubtype(std::int32_t lType) const
{
    if (lType < 0 || lType >= TypeCount)
        throw AppError::indexOutOfRange(kSource);
    return declared_.supportedSubtypes[static_cast<std::size_t>(lType)];
}

bool ClsMobileCapabilities::Trace2G5Authorized() const
{
    for (const std::int32_t type : {0, 1, 2, 7, 9}) {
        if (SupportedSubtype(type) != 0)
            return true;
    }
    return false;
}

bool ClsMobileCapabilities::IsSubtypeSupported(std::int32_t lType, std::int32_t SubType) const
{
    if (SubType < 0 || SubType > 30)
        throw AppError::indexOutOfRange(kSource);
    return (static_cast<std::uint32_t>(SupportedSubtype(lType)) >> SubType & 1) != 0;
}
