// A close and a surprise removal that stop the receive side at the same time, on each of the
// modem driver's personalities, many rounds: the stop that comes second waits until the bulk-IN
// read has come back before anything it uses goes, every request ends once (the kernel checks
// it), and nothing is left behind (the session's leak check and the sanitizers).
#include "BridgeFixture.h"
#include "KernelTest.h"

#include "hkernel/ComPorts.h"
#include "hkernel/Kernel.h"

namespace {

usbsim::PhoneOptions personality(usbsim::Personality kind)
{
    usbsim::PhoneOptions o;
    usbsim::FunctionOptions f;
    f.personality = kind;
    if (kind == usbsim::Personality::Klsi)
        f.klsiProtocol = 4;
    o.functions = {f};
    return o;
}

struct Kind {
    const char* name;
    usbsim::PhoneOptions options;
    std::vector<std::pair<const char*, ULONG>> values;
};

class StopRaceTest : public bridgetest::BridgeTest {};

TEST_F(StopRaceTest, ACloseRacingASurpriseRemovalLeavesNothingInUseOnEveryPersonality)
{
    const Kind kinds[] = {
        {"CDC modem", usbsim::PhoneOptions{}, {}},
        {"KLSI bridge", personality(usbsim::Personality::Klsi), {{"KlsiProtocol", 1}}},
        {"vendor bridge", personality(usbsim::Personality::VendorBridge), {}},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        for (int round = 0; round < 20; ++round) {
            ASSERT_EQ(plugBridge(k.options, k.values), STATUS_SUCCESS);
            open();
            sim_->send(0, usbsim::Bytes(40, 'x')); // data on the way while the port stops
            NTSTATUS removal = STATUS_PENDING;
            hkernel::testing::race([&] { file_.close(); },
                                   [&] { removal = usbsim::PnpHarness(driver_, pdo_).surpriseRemoval(); });
            ASSERT_EQ(removal, STATUS_SUCCESS);
            ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).remove(), STATUS_SUCCESS);
            pdo_ = nullptr;
            hkernel::settle();
            ASSERT_EQ(hub_->pendingReport(), "") << "round " << round;
            ASSERT_TRUE(hkernel::serialCommValues().empty()) << "round " << round;
        }
    }
}

} // namespace
