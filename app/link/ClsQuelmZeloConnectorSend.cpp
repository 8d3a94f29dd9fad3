// The connector's way out to the phone: the capability filter, sending through the server,
// the pending commands and the command time-out.
#include "ClsQuelmZeloConnector.h"

#include "ApplicationIds.h"
#include "ClsMobile.h"
#include "c2G5IS.h"
#include "cAId2G5.h"
#include "cAIdDVBH.h"
#include "cDVBHIS.h"

#include "Timer.h"

namespace {

constexpr std::int32_t kConfigurationSubtype = 31;
constexpr std::int32_t kLastCapabilityType = 10;

// The capabilities request (type 4, subtype 4) always passes; any other frame needs a type
// the phone declared and, but for the configuration subtype, its subtype declared too.
template <typename Capabilities>
bool declares(const Capabilities& capabilities, const ClsFrame& frame)
{
    const std::int32_t type = frame.lType();
    const std::int32_t subtype = frame.SubType();
    if (type == 4 && subtype == 4)
        return true;
    if (type > kLastCapabilityType || capabilities.SupportedSubtype(type) == 0)
        return false;
    return subtype == kConfigurationSubtype || capabilities.IsSubtypeSupported(type, subtype);
}

} // namespace

bool ClsQuelmZeloConnector::IsSupported(const ClsFrame& frame) const
{
    switch (frame.AID()) {
    case kAid2G5: {
        const ClsMobileCapabilities& capabilities = connectedZelo_->AId2G5()->InfosAndSettings()->Capabilities();
        // Until the capabilities reply is in, only the capabilities request leaves.
        if (!capabilities.Known())
            return frame.lType() == 4 && frame.SubType() == 4;
        return declares(capabilities, frame);
    }
    case kAidDVBH: return declares(*connectedZelo_->AIdDVBH()->InfosAndSettings(), frame);
    default: return false;
    }
}

void ClsQuelmZeloConnector::SendTo(std::shared_ptr<ClsFrame> Frame, bool bForcedSend)
{
    if (!Frame || !connectedZelo_ || connectedZelo_->Virtual())
        return;
    const std::int32_t port = connectedZelo_->portHandle(kAid2G5);
    if (port == ClsMobile::ClosedPort)
        return;
    if (!bForcedSend && !IsSupported(*Frame))
        return;
    std::uint8_t checksum = 0;
    try {
        // Frames of every application id travel on the application-2 port.
        checksum = myVorn_->SendFrame(port, Frame->AID(), Frame->Content(), Frame->Length());
    } catch (const vorn::VornError&) {
        return;
    }
    Frame->setCheckSum(checksum);
    logger().Add(Frame);
    if (Frame->Category() == 0) {
        commandList_.Add(Frame);
        setTimerEnabled(true);
        firstExpiry_ = true;
    }
}

void ClsQuelmZeloConnector::setTimerTimeoutCommand(hclock::Timer* NewTmr)
{
    if (timeoutTimer_) {
        timeoutTimer_->setEnabled(false);
        timeoutTimer_->setOnTick({});
    }
    timeoutTimer_ = NewTmr;
    if (NewTmr) {
        NewTmr->setInterval(CommandTimeoutMs);
        NewTmr->setOnTick([this] { TmrTimeout_Timer(); });
    }
}

void ClsQuelmZeloConnector::setTimerEnabled(bool on)
{
    if (timeoutTimer_)
        timeoutTimer_->setEnabled(on);
}

void ClsQuelmZeloConnector::TmrTimeout_Timer()
{
    if (firstExpiry_) {
        // The oldest command is given up, and the phone is asked for its product name.
        if (commandList_.count() > 0)
            commandList_.Remove(commandList_.count());
        auto probe = std::make_shared<ClsFrame>();
        probe->Create(kAid2G5, 4, 0, 1);
        SendTo(std::move(probe), false);
        firstExpiry_ = false;
        secondExpiry_ = true;
    } else if (secondExpiry_) {
        secondExpiry_ = false;
        setTimerEnabled(false);
        emit Warning(QStringLiteral("No mobile response !"));
    } else {
        setTimerEnabled(false);
    }
}

void ClsQuelmZeloConnector::ClearPendingCommands()
{
    setTimerEnabled(false);
    commandList_.Clear();
    firstExpiry_ = false;
    secondExpiry_ = false;
}
