/*
 * Answers the application services' questions by asking the owning phone object, and without one
 * falls back to format 0, not virtual and no start frame.
 */
#include "MobileApplication.h"

#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"

std::int32_t MobileApplication::TSformat() const
{
    return parent_ ? parent_->TSformat() : 0;
}

bool MobileApplication::Virtual() const
{
    return parent_ && parent_->Virtual();
}

std::optional<double> MobileApplication::StartFrameNumber() const
{
    // The start frame belongs to the connector above the phone, so both links must be there.
    if (!parent_ || !parent_->Parent())
        return std::nullopt;
    return parent_->Parent()->StartFrameNumber();
}
