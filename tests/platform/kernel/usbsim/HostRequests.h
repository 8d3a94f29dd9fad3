#pragma once
// Requests a test sends straight to a hub PDO, as a driver on top of it would: internal IOCTLs
// and URBs, kept pending or completed, and a small host that runs control requests and bulk or
// interrupt transfers on a device's endpoints and returns what came back.
#include "hkernel/UsbApi.h"
#include "usbsim/UsbDevice.h"

#include <memory>

namespace usbsim::host {

// One request of the test to the PDO, kept pending or completed.
struct Sent {
    PIRP irp = nullptr;
    KEVENT done;
    NTSTATUS status = STATUS_PENDING;

    static NTSTATUS completed(PDEVICE_OBJECT, PIRP irp, PVOID context);
    bool finished() const { return status != STATUS_PENDING; }
    ~Sent();
};

std::unique_ptr<Sent> send(PDEVICE_OBJECT pdo, ULONG code, PVOID argument, UCHAR major = IRP_MJ_INTERNAL_DEVICE_CONTROL,
                           UCHAR minor = 0);

URB vendorIn(UCHAR request, USHORT value, USHORT index, void* buffer, ULONG length);

// A control request's or transfer's end: the IRP and USBD statuses and the data that came back.
struct Result {
    NTSTATUS status = STATUS_PENDING;
    USBD_STATUS usbd = 0;
    Bytes data;
};

class Host {
public:
    Host(PDEVICE_OBJECT pdo, UsbDevice& device) : pdo_(pdo), device_(device) {}

    // A class or vendor request (URB_FUNCTION_CLASS_INTERFACE, _VENDOR_INTERFACE, _VENDOR_DEVICE
    // ...); IN when inLength is not 0, else OUT with `out` as its data stage.
    Result control(USHORT function, UCHAR request, USHORT value, USHORT index, const Bytes& out = {},
                   ULONG inLength = 0);
    Result descriptor(UCHAR type, UCHAR index, ULONG length, USHORT languageId = 0);

    // A transfer left pending until the device answers or it is cancelled.
    struct Transfer {
        URB urb{};
        Bytes buffer;
        std::unique_ptr<Sent> sent;
        bool done() const { return sent->finished(); }
        Result result() const;
    };
    std::unique_ptr<Transfer> start(std::uint8_t endpoint, ULONG length, const Bytes& out = {});
    // A transfer that should end at once; one left pending is cancelled (and so reports it).
    Result write(std::uint8_t endpoint, const Bytes& data);
    Result read(std::uint8_t endpoint, ULONG length = 64);
    // Cancels a pending transfer and waits for it to end.
    Result cancel(Transfer& transfer);

private:
    PDEVICE_OBJECT pdo_;
    UsbDevice& device_;
};

} // namespace usbsim::host
