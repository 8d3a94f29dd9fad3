// Who ends a pending bulk transfer at the hub: a transfer whose cancel routine a canceller holds
// is left to that canceller, and reads a completion routine sends again are answered one after
// the other, not one inside the completion of the other.
#include "HostRequests.h"
#include "KernelTest.h"
#include "usbsim/Expect.h"
#include "usbsim/UsbHub.h"

#include <algorithm>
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

// A read that its completion routine sends again while the device has more to give.
struct Reader {
    URB urb{};
    UCHAR buffer[64] = {};
    PIRP irp = nullptr;
    PDEVICE_OBJECT pdo = nullptr;
    Endpoint* pipe = nullptr;
    int left = 0;
    int depth = 0;
    int deepest = 0;
    KEVENT done;

    void send()
    {
        IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
        auto& t = urb.UrbBulkOrInterruptTransfer;
        t = {};
        t.Hdr.Length = sizeof t;
        t.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
        t.PipeHandle = pipe;
        t.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
        t.TransferBuffer = buffer;
        t.TransferBufferLength = sizeof buffer;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Parameters.Others.Argument1 = &urb;
        IoSetCompletionRoutine(irp, &Reader::completed, this, TRUE, TRUE, TRUE);
        IoCallDriver(pdo, irp);
    }
    static NTSTATUS completed(PDEVICE_OBJECT, PIRP irp, PVOID context)
    {
        auto* self = static_cast<Reader*>(context);
        self->deepest = std::max(self->deepest, ++self->depth);
        if (NT_SUCCESS(irp->IoStatus.Status) && --self->left > 0)
            self->send();
        else
            KeSetEvent(&self->done, IO_NO_INCREMENT, FALSE);
        --self->depth;
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
};

TEST_F(TransferEndTest, ReadsSentAgainFromTheirCompletionAreAnsweredOneAfterTheOther)
{
    constexpr int kReads = 8;
    for (int i = 0; i < kReads; ++i)
        device_->pushIn(kIn, Bytes{static_cast<std::uint8_t>(i)});
    Reader reader;
    KeInitializeEvent(&reader.done, NotificationEvent, FALSE);
    reader.irp = IoAllocateIrp(pdo_->StackSize, FALSE);
    reader.pdo = pdo_;
    reader.pipe = device_->endpoint(kIn);
    reader.left = kReads;
    reader.send();
    KeWaitForSingleObject(&reader.done, Executive, KernelMode, FALSE, nullptr);
    EXPECT_EQ(reader.left, 0);
    EXPECT_EQ(reader.deepest, 1) << "completions nested inside each other";
    IoFreeIrp(reader.irp);
}

} // namespace
