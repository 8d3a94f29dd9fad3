/*
 * Builds the stack the USB request tests run on: the driver object, a phone, the optional filter
 * and the library device, from the bottom up because each device attaches to the top of the stack
 * so far. attach leaves the results in driver_, pdo_, device_ and x_, which the tests use
 * directly. The filter shows each internal device control request to filterSees and passes it
 * down. AsyncResult keeps what a completion routine was given and wakes the waiting test.
 */
#include "UsbDeviceFixture.h"

#include "usblib/ConfigurationTree.h"

namespace testclass {

const FunctionMatchEntry kGenericFunctions[] = {
    {&VexaUSB_GenericInterfaceOps, nullptr, nullptr, nullptr, nullptr, {}},
    {nullptr, nullptr, nullptr, nullptr, nullptr, {}},
};

void UsbDeviceTest::TearDown()
{
    if (driver_)
        unload(driver_); // the library device goes before the filter below it
    filter_.reset();
    UsbLibTest::TearDown();
}

usbsim::ConfigurationInfo UsbDeviceTest::vendorConfiguration()
{
    usbsim::ConfigurationInfo c;
    c.interfaces = {usbsim::InterfaceInfo{0, 0, 0xFF, 0, 0, 0, {}, {{0x81, 0x02, 64, 0, {}}, {0x02, 0x02, 64, 0, {}}}}};
    return c;
}

void UsbDeviceTest::attach(bool withFilter)
{
    attach(descriptor(), {usbsim::configurationDescriptor(vendorConfiguration())}, withFilter);
}

void UsbDeviceTest::attach(const ClassDriverDescriptor& d, std::vector<usbsim::Bytes> configurations, bool withFilter)
{
    driver_ = loadClass(d);
    pdo_ = plugPhone(std::move(configurations));
    // The filter has to be attached before addDevice, so that the library device lands on top of
    // it and its requests pass through here.
    if (withFilter) {
        filter_.emplace("usbfilter");
        PDEVICE_OBJECT f = filter_->createDevice({"", DO_POWER_PAGABLE});
        filter_->attach(f, pdo_);
        filter_->onRequest(f, IRP_MJ_INTERNAL_DEVICE_CONTROL, [this, f](PDEVICE_OBJECT, PIRP irp) {
            if (filterSees)
                filterSees(irp);
            IoSkipCurrentIrpStackLocation(irp);
            return IoCallDriver(filter_->lower(f), irp);
        });
    }
    ASSERT_EQ(addDevice(driver_, pdo_), STATUS_SUCCESS);
    device_ = IoGetAttachedDevice(pdo_);
    x_ = VexaUSB_Extension(device_);
    ASSERT_NE(x_, nullptr);
}

USBD_PIPE_INFORMATION UsbDeviceTest::pipe(UCHAR address)
{
    USBD_PIPE_INFORMATION p{};
    p.MaximumPacketSize = 64;
    p.EndpointAddress = address;
    p.PipeType = UsbdPipeTypeBulk;
    p.PipeHandle = phone().endpoint(address);
    p.MaximumTransferSize = 4096;
    return p;
}

NTSTATUS AsyncResult::routine(PDEVICE_OBJECT, PURB, PVOID context, PIO_STATUS_BLOCK ioStatus, UCHAR fromIrp)
{
    auto* self = static_cast<AsyncResult*>(context);
    self->ioStatus = *ioStatus;
    self->fromIrp = fromIrp;
    if (self->phone)
        self->logSize = self->phone->log().size();
    // The fields are filled before the counter and the event, so a test woken by the event reads a
    // complete result.
    ++self->calls;
    KeSetEvent(&self->done, IO_NO_INCREMENT, FALSE);
    return STATUS_SUCCESS;
}

void AsyncResult::wait()
{
    // A notification event stays set, so a wait begun after the routine has run returns at once.
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
}

URB vendorIn(UCHAR request, void* buffer, ULONG length)
{
    URB urb{};
    auto& v = urb.UrbControlVendorClassRequest;
    v.Hdr.Length = sizeof v;
    v.Hdr.Function = URB_FUNCTION_VENDOR_DEVICE;
    v.TransferFlags = USBD_TRANSFER_DIRECTION_IN;
    v.Request = request;
    v.TransferBuffer = buffer;
    v.TransferBufferLength = length;
    return urb;
}

} // namespace testclass
