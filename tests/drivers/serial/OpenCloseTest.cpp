// Open, close, file information and device-control routing on the modem's device above a phone
// with a bulk pair, with a stub protocol.
#include "ModemFixture.h"

#include "hkernel/Kernel.h"
#include "serial/Protocol.h"
#include "usbsim/Descriptors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace serialtest {
namespace {

// The protocol's entries are bare function pointers, so a test steers the stub and counts its
// calls through these globals. SetUp resets them before each test.
NTSTATUS g_openResult = STATUS_SUCCESS;
int g_opens = 0, g_closes = 0;
NTSTATUS stubOpen(PDEVICE_OBJECT, PIRP)
{
    ++g_opens;
    return g_openResult;
}
NTSTATUS stubClose(PDEVICE_OBJECT, PIRP)
{
    ++g_closes;
    return STATUS_SUCCESS;
}
// Entries not named here stay null. The space check is the driver's own routine, so receiving
// works as with a real protocol.
const SerialProtocolDescriptor kStub = [] {
    SerialProtocolDescriptor d{};
    d.Open = &stubOpen;
    d.Close = &stubClose;
    d.ReceiveSpaceCheck = &VexaMODEM_ReceiveSpaceAvailable;
    return d;
}();

// A request with a file object, as the I/O manager builds for CREATE, CLOSE and the others.
struct FileRequest {
    // Each request carries its own file object, so an open and its later close do not share one.
    FILE_OBJECT file{};
    std::vector<UCHAR> buffer;
    PIRP irp = nullptr;
    NTSTATUS status = STATUS_PENDING;
    ULONG_PTR information = 0;
    bool completed = false;

    FileRequest(PDEVICE_OBJECT device, UCHAR major, NTSTATUS (*handler)(PDEVICE_OBJECT, PIRP),
                const char16_t* name = u"", ULONG options = 0, ULONG length = 0, ULONG infoClass = 0, ULONG code = 0)
        : buffer(length)
    {
        file.FileName.Buffer = const_cast<PWCH>(reinterpret_cast<const WCHAR*>(name));
        // The length is in bytes and leaves out the terminator: the four characters of \Tsp give
        // 8.
        file.FileName.Length = static_cast<USHORT>(std::char_traits<char16_t>::length(name) * sizeof(WCHAR));
        irp = IoAllocateIrp(device->StackSize, FALSE);
        // Without a length the handler gets a null system buffer.
        irp->AssociatedIrp.SystemBuffer = length ? buffer.data() : nullptr;
        // The filler tells bytes the handler wrote, zeros included, from bytes it left alone.
        std::fill(buffer.begin(), buffer.end(), 0xAA);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = major;
        next->DeviceObject = device;
        next->FileObject = &file;
        // The parameters are a union selected by the major function, so only the member the
        // handler will read may be filled.
        if (major == IRP_MJ_CREATE)
            next->Parameters.Create.Options = options;
        else if (major == IRP_MJ_QUERY_INFORMATION) {
            next->Parameters.QueryFile.Length = length;
            next->Parameters.QueryFile.FileInformationClass = static_cast<FILE_INFORMATION_CLASS>(infoClass);
        } else if (major == IRP_MJ_SET_INFORMATION) {
            next->Parameters.SetFile.Length = length;
            next->Parameters.SetFile.FileInformationClass = static_cast<FILE_INFORMATION_CLASS>(infoClass);
        } else if (major == IRP_MJ_DEVICE_CONTROL) {
            next->Parameters.DeviceIoControl.IoControlCode = code;
            next->Parameters.DeviceIoControl.InputBufferLength = length;
            next->Parameters.DeviceIoControl.OutputBufferLength = length;
        }
        // The routine is stored in the next stack location, so it must be set before that location
        // becomes the current one for the handler.
        IoSetCompletionRoutine(irp, &FileRequest::done, this, TRUE, TRUE, TRUE);
        IoSetNextIrpStackLocation(irp);
        // The handler may complete the IRP before it returns; the outcome is therefore taken from
        // done() and the return value is ignored.
        handler(device, irp);
    }
    ~FileRequest() { IoFreeIrp(irp); }
    static NTSTATUS done(PDEVICE_OBJECT, PIRP irp, PVOID context)
    {
        auto* r = static_cast<FileRequest*>(context);
        r->status = irp->IoStatus.Status;
        r->information = irp->IoStatus.Information;
        r->completed = true;
        // Stops the completion here, so the IRP still belongs to this object and the destructor
        // can free it.
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
};

// The phones here have a bulk pair and a stub protocol, so opening and closing can start and stop
// real receive transfers on the simulated bus.
class OpenCloseTest : public ModemTest {
protected:
    void SetUp() override
    {
        ModemTest::SetUp();
        usbsim::ConfigurationInfo c;
        // One interface with a bulk IN endpoint at 0x81 and a bulk OUT endpoint at 0x02, both with
        // 64-byte packets. The configuration must be stored before port() runs, because add()
        // plugs the phone from it.
        c.interfaces = {usbsim::InterfaceInfo{0, 0, 0xFF, 0, 0, 0, {}, {{0x81, 0x02, 64, 0, {}}, {0x02, 0x02, 64, 0, {}}}}};
        configuration_ = c;
        g_openResult = STATUS_SUCCESS;
        g_opens = g_closes = 0;
    }
    // The suspend bits are seeded before the device is added. The pipe records are filled by hand,
    // with handles from the phone's endpoints, and live in the fixture, so only one port may be in
    // use at a time.
    SerialExtension* port(ULONG suspendBits = 0)
    {
        SerialExtension* s = add([&](PDEVICE_OBJECT pdo) { setDword(pdo, "EnableSelectiveSuspendHeuristics", suspendBits); });
        EXPECT_NE(s, nullptr);
        s->UsbExtension->Stopped = 0;
        s->Protocol = &kStub;
        for (auto [pipe, address] : {std::pair{&in_, UCHAR(0x81)}, std::pair{&out_, UCHAR(0x02)}}) {
            *pipe = {};
            pipe->MaximumPacketSize = 64;
            pipe->EndpointAddress = address;
            pipe->PipeType = UsbdPipeTypeBulk;
            pipe->PipeHandle = phone().endpoint(address);
            pipe->MaximumTransferSize = 4096;
        }
        setPipes(s);
        return s;
    }
    // Kept apart from port() because the pipes have to be set again after a close, before the same
    // device is opened once more.
    void setPipes(SerialExtension* s)
    {
        s->InPipe = &in_;
        s->OutPipe = &out_;
    }
    USBD_PIPE_INFORMATION in_{}, out_{};
};

// The steps build on each other: the second open is refused because the first is still in force,
// and the later refusals start from a closed device.
TEST_F(OpenCloseTest, OneOpenerAtATimeAndRefusedOpens)
{
    SerialExtension* s = port();
    PDEVICE_OBJECT d = s->DeviceObject;
    {
        FileRequest open(d, IRP_MJ_CREATE, &VexaMODEM_Create);
        ASSERT_TRUE(open.completed);
        EXPECT_EQ(open.status, STATUS_SUCCESS);
        EXPECT_EQ(s->RxStarted, 1);
        // A successful open holds one use of the device, which the close below has to give back.
        EXPECT_EQ(s->UsbExtension->InUseCount, 1);
    }
    {
        FileRequest second(d, IRP_MJ_CREATE, &VexaMODEM_Create);
        EXPECT_EQ(second.status, STATUS_ACCESS_DENIED);
    }
    {
        FileRequest close(d, IRP_MJ_CLOSE, &VexaMODEM_Close);
        EXPECT_EQ(close.status, STATUS_SUCCESS);
        EXPECT_EQ(s->UsbExtension->InUseCount, 0);
        EXPECT_EQ(s->RxStarted, 0);
        EXPECT_EQ(g_closes, 1);
    }
    setPipes(s);
    {
        // The directory option alone makes the open fail, although the device is free at this
        // point.
        FileRequest directory(d, IRP_MJ_CREATE, &VexaMODEM_Create, u"", FILE_DIRECTORY_FILE);
        EXPECT_EQ(directory.status, STATUS_NOT_A_DIRECTORY);
    }
    // The protocol's own error does not reach the caller: it is reported as STATUS_NO_SUCH_DEVICE.
    // The failed open must also give back its use count and leave receiving stopped.
    g_openResult = STATUS_INSUFFICIENT_RESOURCES;
    {
        FileRequest failed(d, IRP_MJ_CREATE, &VexaMODEM_Create);
        EXPECT_EQ(failed.status, STATUS_NO_SUCH_DEVICE);
        EXPECT_EQ(s->UsbExtension->InUseCount, 0);
        EXPECT_EQ(s->RxStarted, 0);
    }
    // Nothing may be left pending on the phone after the close and the failed opens, or a transfer
    // would outlive its opener.
    EXPECT_EQ(hub_->pendingCount(s->UsbExtension->PhysicalDeviceObject), 0u);
}

TEST_F(OpenCloseTest, TheTelephonyOpenerNeedsItsExactNameAndBitTwo)
{
    // Only the exact name together with bit 0x4 sets the mark. A different case, a longer name or
    // a missing bit still opens the port, but as an ordinary opener.
    const struct { const char16_t* name; ULONG bits; bool marked; } cases[] = {
        {u"\\Tsp", 0x4, true}, {u"\\tsp", 0x4, false}, {u"\\Tsp", 0x0, false}, {u"\\Tspx", 0x4, false},
    };
    for (const auto& c : cases) {
        SerialExtension* s = port(c.bits);
        {
            FileRequest open(s->DeviceObject, IRP_MJ_CREATE, &VexaMODEM_Create, c.name);
            ASSERT_EQ(open.status, STATUS_SUCCESS);
            EXPECT_EQ((s->Parameters.EnableSelectiveSuspendHeuristics & 0x8) != 0, c.marked);
        }
        FileRequest close(s->DeviceObject, IRP_MJ_CLOSE, &VexaMODEM_Close);
        // The mark 0x8 lasts for one open only, so the close must clear it; for the unmarked rows
        // it was never set.
        EXPECT_EQ(s->Parameters.EnableSelectiveSuspendHeuristics & 0x8, 0u);
        remove(s);
    }
}

TEST_F(OpenCloseTest, FileInformationAndDeviceControlRouting)
{
    SerialExtension* s = port();
    PDEVICE_OBJECT d = s->DeviceObject;
    {
        // The answer is ten zero bytes. As the buffer was filled with 0xAA before the call, the
        // zeros show that the handler wrote all ten.
        FileRequest q(d, IRP_MJ_QUERY_INFORMATION, &VexaMODEM_QueryInformation, u"", 0, 10, FileStandardInformation);
        EXPECT_EQ(q.status, STATUS_SUCCESS);
        EXPECT_EQ(q.information, 10u);
        EXPECT_EQ(q.buffer, std::vector<UCHAR>(10, 0));
    }
    {
        FileRequest q(d, IRP_MJ_QUERY_INFORMATION, &VexaMODEM_QueryInformation, u"", 0, 8, FileBasicInformation);
        EXPECT_EQ(q.status, STATUS_INVALID_PARAMETER);
    }
    {
        FileRequest set(d, IRP_MJ_SET_INFORMATION, &VexaMODEM_SetInformation, u"", 0, 8, FileEndOfFileInformation);
        EXPECT_EQ(set.status, STATUS_SUCCESS);
    }
    {
        FileRequest baud(d, IRP_MJ_DEVICE_CONTROL, &VexaMODEM_DeviceControl, u"", 0, 4, 0, IOCTL_SERIAL_GET_BAUD_RATE);
        EXPECT_EQ(baud.status, STATUS_SUCCESS);
        EXPECT_EQ(baud.information, 4u);
    }
    {
        // Not in the serial table: the library's private dispatcher answers it.
        FileRequest modemControl(d, IRP_MJ_DEVICE_CONTROL, &VexaMODEM_DeviceControl, u"", 0, 4, 0, 0x1B0094);
        // Only the fact that the request was finished is checked, not which status the dispatcher
        // chose.
        EXPECT_TRUE(modemControl.completed);
        EXPECT_NE(modemControl.status, STATUS_PENDING);
    }
    s->DeviceGone = 1;
    {
        FileRequest gone(d, IRP_MJ_DEVICE_CONTROL, &VexaMODEM_DeviceControl, u"", 0, 4, 0, IOCTL_SERIAL_GET_BAUD_RATE);
        // The expectation follows the setting the device came up with: only with bit 1 does a gone
        // device refuse the request, and otherwise the baud rate is still answered.
        EXPECT_EQ(gone.status, (s->Parameters.EnableSurpriseRemovalHeuristics & 1) ? STATUS_DELETE_PENDING : STATUS_SUCCESS);
    }
    // Forces the bit on, so the refusal is tested whatever the default was.
    s->Parameters.EnableSurpriseRemovalHeuristics |= 1;
    {
        FileRequest gone(d, IRP_MJ_DEVICE_CONTROL, &VexaMODEM_DeviceControl, u"", 0, 4, 0, IOCTL_SERIAL_GET_BAUD_RATE);
        EXPECT_EQ(gone.status, STATUS_DELETE_PENDING);
    }
    // Cleared so that TearDown removes the device in its ordinary state.
    s->DeviceGone = 0;
}

} // namespace
} // namespace serialtest
