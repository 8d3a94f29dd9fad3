/*
 * Keeps a two-bit service code and turns it into text.
 */
#include "Cls2G5ServiceState.h"

QString Cls2G5ServiceState::State() const
{
    static const char* const kTexts[4] = {"No service", "Emergency service", "Normal service",
                                          "undetermined service"};
    // The mask in Decode keeps the index within 0 to 3; a byte of 0x06 gives "Normal service".
    return QString::fromLatin1(kTexts[service_]);
}

void Cls2G5ServiceState::Decode(const ClsFrame& ServiceSatetFrame, const MobileInfo*)
{
    service_ = ServiceSatetFrame.Item(0) & 3;
}
