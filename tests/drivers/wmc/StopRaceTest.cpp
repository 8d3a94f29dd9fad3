// A surprise removal racing what a program does on the port, on each of the modem driver's
// personalities: a close that stops the receive side at the same time (the stop that comes
// second waits until the bulk-IN read has come back before anything it uses goes), writes and
// immediate characters building their transfers while the stop takes the data pipes away, and
// the removal placed between an immediate character's test of its pipe and its use. Every
// request ends once (the kernel checks it), and nothing is left behind (the session's leak
// check and the sanitizers).
#include "BridgeFixture.h"
#include "KernelTest.h"

#include "hkernel/ComPorts.h"
#include "hkernel/Kernel.h"
#include "hkernel/Pool.h"
#include "usblib/Memory.h"

#include <atomic>
#include <thread>

namespace {

using bridgetest::Kind;
using bridgetest::kCdcModem;
using bridgetest::kKlsiBridge;
using bridgetest::kVendorBridge;

const Kind* const kPersonalities[] = {&kCdcModem, &kKlsiBridge, &kVendorBridge};

class StopRaceTest : public bridgetest::BridgeTest {};

TEST_F(StopRaceTest, ACloseRacingASurpriseRemovalLeavesNothingInUseOnEveryPersonality)
{
    for (const Kind* kind : kPersonalities) {
        const Kind& k = *kind;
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

// The program writes and sends immediate characters until the removal has ended (device
// controls pass the request gate while the device goes); the removal comes once the program is
// under way.
TEST_F(StopRaceTest, WritesAndImmediateCharactersRacingASurpriseRemovalEndOnEveryPersonality)
{
    for (const Kind* kind : kPersonalities) {
        const Kind& k = *kind;
        SCOPED_TRACE(k.name);
        for (int round = 0; round < 10; ++round) {
            ASSERT_EQ(plugBridge(k.options, k.values), STATUS_SUCCESS);
            open();
            KEVENT running;
            KeInitializeEvent(&running, NotificationEvent, FALSE);
            std::atomic<bool> removed{false};
            NTSTATUS removal = STATUS_PENDING;
            hkernel::testing::race(
                [&] {
                    KeWaitForSingleObject(&running, Executive, KernelMode, FALSE, nullptr);
                    removal = usbsim::PnpHarness(driver_, pdo_).surpriseRemoval();
                    removed = true;
                },
                [&] {
                    const usbsim::Bytes data(64, 'x');
                    for (int i = 0; i < 2000 && !removed; ++i) {
                        auto write = file_.startWrite(data);
                        control(IOCTL_SERIAL_IMMEDIATE_CHAR, {'Z'});
                        write->wait();
                        KeSetEvent(&running, IO_NO_INCREMENT, FALSE);
                    }
                });
            ASSERT_EQ(removal, STATUS_SUCCESS);
            file_.close();
            ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).remove(), STATUS_SUCCESS);
            pdo_ = nullptr;
            hkernel::settle();
            ASSERT_EQ(hub_->pendingReport(), "") << "round " << round;
        }
    }
}

// The removal comes between an immediate character's test of the bulk-OUT pipe and its use (at
// the request's first allocation, on another thread): the request goes on with the pipe it saw
// and fails, the phone being gone, and the port goes as usual. (The vendor bridge's immediate
// character sends nothing.)
TEST_F(StopRaceTest, ARemovalWhileAnImmediateCharacterBuildsItsTransferFailsIt)
{
    for (const Kind* kind : {&kCdcModem, &kKlsiBridge}) {
        SCOPED_TRACE(kind->name);
        ASSERT_EQ(plugBridge(kind->options, kind->values), STATUS_SUCCESS);
        open();
        NTSTATUS removal = STATUS_PENDING;
        hkernel::atNextAllocation(VEXA_USB_TAG_ZEROED, [&] {
            std::thread([&] { removal = usbsim::PnpHarness(driver_, pdo_).surpriseRemoval(); }).join();
        });
        const NTSTATUS status = control(IOCTL_SERIAL_IMMEDIATE_CHAR, {'Z'}).status;
        ASSERT_EQ(removal, STATUS_SUCCESS);
        EXPECT_FALSE(NT_SUCCESS(status)) << std::hex << status;
        file_.close();
        ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).remove(), STATUS_SUCCESS);
        pdo_ = nullptr;
        hkernel::settle();
        EXPECT_EQ(hub_->pendingReport(), "");
    }
}

} // namespace
