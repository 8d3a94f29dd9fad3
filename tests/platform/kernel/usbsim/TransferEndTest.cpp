// Who ends a pending bulk transfer at the hub: a transfer whose cancel routine a canceller holds
// is left to that canceller.
#include "HostRequests.h"
#include "KernelTest.h"
#include "usbsim/Expect.h"
#include "usbsim/UsbHub.h"

#include <memory>

namespace {

using namespace usbsim;
using namespace usbsim::host;

constexpr std::uint8_t kIn = 0x81;

class TransferEndTest : public hkernel::testing::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        hub_ = std::make_unique<UsbHub>();
        ConfigurationInfo c;
        c.interfaces = {InterfaceInfo{0, 0, 0x0A, 0, 0, 0, {}, {{kIn, 0x02, 64, 0, {}}, {0x02, 0x02, 64, 0, {}}}}};
        device_ = std::make_unique<UsbDevice>(deviceDescriptor({}), std::vector<Bytes>{configurationDescriptor(c)});
        pdo_ = hub_->plug(*device_);
        host_ = std::make_unique<Host>(pdo_, *device_);
    }
    void TearDown() override
    {
        EXPECT_EQ(hub_->pendingReport(), "");
        host_.reset();
        hub_.reset();
        KernelTest::TearDown();
    }

    std::unique_ptr<UsbHub> hub_;
    std::unique_ptr<UsbDevice> device_;
    PDEVICE_OBJECT pdo_ = nullptr;
    std::unique_ptr<Host> host_;
};

// IoCancelIrp takes the cancel routine, then calls it: data that arrives in between does not end
// the read, which the routine then ends as cancelled; the data stays for the next read.
TEST_F(TransferEndTest, ATransferWhoseCancelRoutineIsTakenIsLeftToTheCanceller)
{
    std::unique_ptr<Host::Transfer> read = host_->start(kIn, 64);
    ASSERT_FALSE(read->done());
    PIRP irp = read->sent->irp;
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    __atomic_store_n(&irp->Cancel, TRUE, __ATOMIC_SEQ_CST);
    const PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    IoReleaseCancelSpinLock(irql);
    ASSERT_NE(routine, nullptr);

    device_->pushIn(kIn, Bytes{'O', 'K'});
    hub_->deliver(pdo_);
    EXPECT_FALSE(read->done()) << "ended by the hub while its canceller still holds it";

    IoAcquireCancelSpinLock(&irql);
    irp->CancelIrql = irql;
    routine(pdo_, irp);
    ASSERT_TRUE(read->done());
    EXPECT_EQ(read->result().status, STATUS_CANCELLED);
    EXPECT_TRUE(sameBytes({'O', 'K'}, host_->read(kIn).data));
}

} // namespace
