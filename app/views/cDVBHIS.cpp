#include "cDVBHIS.h"

#include "AppError.h"
#include "ClsFrame.h"

std::int32_t cDVBHIS::SupportedSubtype(std::int32_t lType) const
{
    if (lType < 0 || lType >= TypeCount)
        throw AppError::indexOutOfRange(QStringLiteral("cDVBHIS"));
    return supported_[static_cast<std::size_t>(lType)];
}

bool cDVBHIS::IsSubtypeSupported(std::int32_t lType, std::int32_t SubType) const
{
    if (SubType < 0 || SubType > 30)
        throw AppError::indexOutOfRange(QStringLiteral("cDVBHIS"));
    return (static_cast<std::uint32_t>(SupportedSubtype(lType)) >> SubType & 1) != 0;
}

void cDVBHIS::Declare(const std::array<std::int32_t, TypeCount>& supportedSubtypes, std::uint8_t softwareFeatures)
{
    supported_ = supportedSubtypes;
    softwareFeatures_ = softwareFeatures;
    emit CapabilitiesChange();
}

void cDVBHIS::Reset()
{
    supported_.fill(0);
    softwareFeatures_ = 0;
    emit CapabilitiesChange();
}

void cDVBHIS::Decode(const ClsFrame&)
{
}
