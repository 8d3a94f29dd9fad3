/*
 * Joins the engine to a device link, a null one ending the connection, and records frames even
 * while disconnected.
 */
#include "phone/SimulatedPhone.h"

namespace vorn {

void SimulatedPhone::connect(DeviceLink* link)
{
    link_ = link;
    if (link)
        engine_.setTransmit([link](Bytes frame) { link->deliver(std::move(frame)); });
    else
        engine_.setTransmit({});
}

void SimulatedPhone::receive(const Bytes& frame)
{
    received_.push_back(frame);
    engine_.receive(frame);
}

} // namespace vorn
