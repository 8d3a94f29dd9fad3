/*
 * Acts as the bus driver of a simulated USB hub: each plugged UsbDevice gets a device object whose
 * requests dispatch hands to the Port behind it. URBs become setup packets or endpoint transfers
 * on the UsbDevice, and the result is copied back before the request is completed. What the device
 * cannot answer yet waits on the port's pending list, from which playIn, a timer, a cancel, an
 * abort or the loss of the device ends it. Whoever takes a request off that list under the port
 * mutex owns it and completes it after releasing the lock.
 */
#include "usbsim/UsbHub.h"

#include "usbsim/PnpManager.h"

#include "hkernel/Kernel.h"
#include "hkernel/Loader.h"

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace usbsim {

namespace {

// pendingReport indexes its table of names with these values, so both have to keep the same order.
enum class PendingKind { Transfer, Control, Idle, WaitWake };

// A request the port holds. The times are virtual milliseconds with -1 for none, and endpoint
// stays 0 for requests that are not transfers.
struct Pending {
    PIRP irp = nullptr;
    PendingKind kind = PendingKind::Transfer;
    std::uint8_t endpoint = 0;
    std::size_t logNumber = 0;
    std::int64_t dueMs = -1; // late control answer: completes at this virtual time
    Bytes lateData;          // its data; for an OUT transfer held by a NAK, the data to send
    std::int64_t retryMs = -1; // a transfer held by a timed NAK: played again at this time
};

PURB urbOf(PIRP irp)
{
    return static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
}

// The transfer buffer of a control or bulk URB (all of them share the control-transfer layout).
std::uint8_t* bufferOf(PURB urb)
{
    auto& t = urb->UrbControlTransfer;
    // A plain pointer wins over an MDL. The result is null when the URB has neither, and callers
    // check for that before they copy.
    if (t.TransferBuffer)
        return static_cast<std::uint8_t*>(t.TransferBuffer);
    if (t.TransferBufferMDL)
        return static_cast<std::uint8_t*>(MmGetSystemAddressForMdlSafe(t.TransferBufferMDL, NormalPagePriority));
    return nullptr;
}

// Statuses without a counterpart here, a stall for example, become STATUS_UNSUCCESSFUL; the exact
// reason stays readable in the URB header.
NTSTATUS ntStatusOf(USBD_STATUS status)
{
    if (USBD_SUCCESS(status))
        return STATUS_SUCCESS;
    if (status == USBD_STATUS_DEVICE_GONE)
        return STATUS_DEVICE_NOT_CONNECTED;
    if (status == USBD_STATUS_CANCELED)
        return STATUS_CANCELLED;
    if (status == USBD_STATUS_INVALID_PIPE_HANDLE || status == USBD_STATUS_INVALID_PARAMETER)
        return STATUS_INVALID_PARAMETER;
    return STATUS_UNSUCCESSFUL;
}

USBD_STATUS usbdStatusOf(InStep::Kind kind)
{
    switch (kind) {
    case InStep::Kind::Data:
    case InStep::Kind::Short:
        return USBD_STATUS_SUCCESS;
    case InStep::Kind::Underrun:
        return USBD_STATUS_DATA_UNDERRUN;
    case InStep::Kind::Stall:
        return USBD_STATUS_STALL_PID;
    case InStep::Kind::Gone:
        return USBD_STATUS_DEVICE_GONE;
    case InStep::Kind::NoResponse:
        return USBD_STATUS_DEV_NOT_RESPONDING;
    // A NAK keeps a transfer pending and does not complete it, so it has no status of its own.
    case InStep::Kind::Nak:
        break;
    }
    return USBD_STATUS_ERROR;
}

USBD_STATUS usbdStatusOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Stall:
        return USBD_STATUS_STALL_PID;
    case Outcome::Gone:
        return USBD_STATUS_DEVICE_GONE;
    case Outcome::NoResponse:
        return USBD_STATUS_DEV_NOT_RESPONDING;
    // control() keeps requests with the outcomes Never and Late pending and does not ask here for
    // them.
    default:
        return USBD_STATUS_SUCCESS;
    }
}

// Completes the request. The status is returned from the parameter because the IRP may already be
// freed or reused once IoCompleteRequest has run.
NTSTATUS finish(PIRP irp, NTSTATUS status, ULONG_PTR information = 0)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Completes a URB request and records the outcome in the log.
NTSTATUS finishUrb(UsbDevice& device, std::size_t logNumber, PIRP irp, USBD_STATUS status, const Bytes* data = nullptr)
{
    PURB urb = urbOf(irp);
    // The URB and the log entry are brought up to date first, since completing the request gives
    // the URB back to its sender.
    urb->UrbHeader.Status = status;
    device.finishLog(logNumber, status, data);
    return finish(irp, ntStatusOf(status));
}

// Bounds-checked walk of a configuration descriptor: the interface descriptor for (number,
// alternate) and the endpoint descriptors after it, or none.
struct FoundInterface {
    // These pointers lead into the Bytes that were searched and are valid only as long as that
    // buffer is.
    const std::uint8_t* descriptor = nullptr;
    std::vector<const std::uint8_t*> endpoints;
};

std::optional<FoundInterface> findInterface(const Bytes& c, std::uint8_t number, std::uint8_t alternate)
{
    std::optional<FoundInterface> found;
    // The walk ends at the shorter of the real size and the total length in bytes 2 and 3: 40
    // bytes that claim 32 are read up to 32. Fewer than 4 bytes give 0, so nothing is found.
    std::size_t total = c.size() >= 4 ? std::min<std::size_t>(c.size(), c[2] | c[3] << 8) : 0;
    std::size_t at = 0;
    while (at + 2 <= total && c[at] >= 2 && at + c[at] <= total) {
        const std::uint8_t* d = &c[at];
        if (d[1] == 0x04 && d[0] >= 9) {
            // The next interface descriptor, which may be another setting of the same interface,
            // ends the run of endpoints. Descriptors of other types in between are stepped over.
            if (found)
                break;
            if (d[2] == number && d[3] == alternate)
                found = FoundInterface{d, {}};
        } else if (d[1] == 0x05 && d[0] >= 7 && found) {
            found->endpoints.push_back(d);
        }
        at += c[at];
    }
    return found;
}

} // namespace

// State of one plugged device. The device object's extension holds a pointer to it and so does the
// timer's DPC, so it may go away only after both are finished with, as deletePdo arranges.
struct UsbHub::Port {
    // Not owned: the UsbDevice passed to plug() has to outlive the port.
    UsbDevice* device = nullptr;
    PDEVICE_OBJECT pdo = nullptr;
    mutable std::mutex mutex;
    // Read by request threads without the lock; a request kept after the device left is failed
    // under the lock in keep(), so none is left pending behind an unplug.
    std::atomic<bool> gone{false};
    // Set by a remove request and cleared again by a start request, unlike gone, which stays set
    // for the life of the port.
    std::atomic<bool> removed{false};
    ULONG portStatus = USBD_PORT_ENABLED | USBD_PORT_CONNECTED;
    std::string instanceId; // the last part of the device instance path
    Capabilities capabilities;
    DEVICE_POWER_STATE power = PowerDeviceD0;
    // Copied when an idle request is accepted and meaningful only while that request is pending.
    USB_IDLE_CALLBACK_INFO idle{};
    std::list<Pending> pending;
    // One timer serves the whole port and is set for the earliest time found on the list.
    KTIMER lateTimer;
    KDPC lateDpc;

    // Takes a pending request off the list; the caller completes it (false: a cancel routine
    // or another completer owns it).
    bool take(PIRP irp, Pending* out)
    {
        std::lock_guard lock(mutex);
        const auto it = std::find_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.irp == irp; });
        if (it == pending.end())
            return false;
        *out = std::move(*it);
        pending.erase(it);
        return true;
    }

    template <class Pred> std::vector<Pending> takeAll(Pred pred)
    {
        // pred runs once per entry with the mutex held. claimAll depends on that, because its
        // predicate also clears the cancel routine.
        std::vector<Pending> out;
        std::lock_guard lock(mutex);
        for (auto it = pending.begin(); it != pending.end();)
            if (pred(*it)) {
                out.push_back(std::move(*it));
                it = pending.erase(it);
            } else {
                ++it;
            }
        return out;
    }

    // Takes the requests to end now: each one whose cancel routine it clears under the lock. One
    // whose cancel routine IoCancelIrp has already taken stays on the list, where that routine
    // finds and ends it: a request is never ended here while IoCancelIrp is still looking at it.
    template <class Pred> std::vector<Pending> claimAll(Pred pred)
    {
        // The order of the two tests matters: an entry that pred turns down must keep its cancel
        // routine, or it could no longer be cancelled.
        return takeAll([&](const Pending& q) { return pred(q) && IoSetCancelRoutine(q.irp, nullptr); });
    }

    // Sets the cancel routine of a request the hub holds, under the lock. False when the request
    // was cancelled before (IoCancelIrp found no routine to call): the routine is taken back at
    // once, and the caller ends the request as cancelled.
    static bool armCancel(PIRP irp)
    {
        IoSetCancelRoutine(irp, &UsbHub::Port::cancel);
        // The flag is read after the routine is set, so a cancel on either side of that moment is
        // noticed. If the flag is set but the routine is already gone, IoCancelIrp has taken it
        // and will call cancel(). The result is then true, and the request has to be on the list
        // for cancel() to find.
        return !(__atomic_load_n(&irp->Cancel, __ATOMIC_SEQ_CST) && IoSetCancelRoutine(irp, nullptr));
    }

    // The request is published with its cancel routine under the lock: once it is on the list,
    // another thread may complete (and its owner reuse) it, so it is not looked at afterwards.
    void keep(Pending p)
    {
        // Marked before it is published, since it may complete on another thread right afterwards.
        // A dispatch routine that keeps a request therefore has to return STATUS_PENDING.
        IoMarkIrpPending(p.irp);
        PIRP irp = p.irp;
        Pending cancelled;
        bool wasCancelled = false, left = false;
        {
            // The cancel routine is in place before another thread can take the request off the
            // list and complete it (its sender may reuse the IRP at once).
            std::lock_guard lock(mutex);
            if (!armCancel(irp)) { // cancelled before the routine was set
                cancelled = std::move(p);
                wasCancelled = true;
            } else if ((gone || removed) && IoSetCancelRoutine(irp, nullptr)) { // the device left meanwhile
                cancelled = std::move(p);
                left = true;
            } else {
                // Also reached when the device has left but IoCancelIrp already holds the routine:
                // cancel() is then waiting for the mutex and finds the request here.
                pending.push_back(std::move(p));
            }
        }
        // Ended outside the lock, because a completion routine may send its next request to this
        // port at once, and that request takes the same mutex.
        if (wasCancelled)
            end(cancelled, USBD_STATUS_CANCELED, STATUS_CANCELLED);
        if (left) {
            // Only transfers and control requests carry a URB whose status has to be set; the idle
            // and wait-wake requests get just the NTSTATUS.
            if (cancelled.kind == PendingKind::Transfer || cancelled.kind == PendingKind::Control)
                end(cancelled, USBD_STATUS_DEVICE_GONE, STATUS_DEVICE_NOT_CONNECTED);
            else
                end(cancelled, 0, STATUS_NO_SUCH_DEVICE);
        }
        // The new entry may be due earlier than the time the timer is set for.
        armLateTimer();
    }

    // Ends a request already taken off the list.
    void end(Pending& p, USBD_STATUS usbd, NTSTATUS status, const Bytes* data = nullptr)
    {
        IoSetCancelRoutine(p.irp, nullptr);
        if (p.kind == PendingKind::Transfer || p.kind == PendingKind::Control) {
            PURB urb = urbOf(p.irp);
            // A successful request with data keeps the length that completeControlIn has already
            // written.
            if (!USBD_SUCCESS(usbd) || !data)
                urb->UrbBulkOrInterruptTransfer.TransferBufferLength = data ? static_cast<ULONG>(data->size()) : 0;
            urb->UrbHeader.Status = usbd;
            device->finishLog(p.logNumber, usbd, data);
        }
        finish(p.irp, status);
    }

    static void cancel(PDEVICE_OBJECT pdo, PIRP irp)
    {
        // IoCancelIrp calls this with the system cancel spin lock held. It is given back at the
        // saved IRQL before the port mutex is taken and the request completed.
        IoReleaseCancelSpinLock(irp->CancelIrql);
        Port* port = *static_cast<Port**>(pdo->DeviceExtension);
        Pending p;
        if (port->take(irp, &p))
            port->end(p, USBD_STATUS_CANCELED, STATUS_CANCELLED);
    }

    // Sets the timer for the earliest due answer or retry on the list. With nothing due it leaves
    // the timer alone.
    void armLateTimer()
    {
        std::int64_t due = -1;
        {
            std::lock_guard lock(mutex);
            for (const Pending& p : pending) {
                if (p.dueMs >= 0 && (due < 0 || p.dueMs < due))
                    due = p.dueMs;
                if (p.retryMs >= 0 && (due < 0 || p.retryMs < due))
                    due = p.retryMs;
            }
        }
        if (due < 0)
            return;
        LARGE_INTEGER when;
        // A negative time is relative and counts units of 100 ns, 10000 to the millisecond: due
        // 520 at time 500 gives -200000. The clamp keeps an overdue entry from producing a
        // positive value, which would mean an absolute time.
        when.QuadPart = -std::max<std::int64_t>(0, due - hkernel::nowMs()) * 10000;
        KeSetTimer(&lateTimer, when, &lateDpc);
    }

    static void lateAnswers(PKDPC, PVOID context, PVOID, PVOID)
    {
        Port* port = static_cast<Port*>(context);
        // Read once, so that all the passes below agree on which entries are due.
        const std::int64_t now = hkernel::nowMs();
        for (Pending& p : port->claimAll([&](const Pending& q) { return q.dueMs >= 0 && q.dueMs <= now; }))
            port->completeControlIn(p, p.lateData);
        // Transfers whose NAK time is over: OUT ones are sent again, IN ones played again.
        for (Pending& p : port->claimAll([&](const Pending& q) {
                 // Bit 7 of the address marks an IN endpoint. Those stay on the list for playIn,
                 // which keeps them in order.
                 return q.retryMs >= 0 && q.retryMs <= now && !(q.endpoint & 0x80);
             }))
            port->sendOut(p);
        {
            // Clears the retry times that have passed. playIn notes a new time only where none is
            // set, and armLateTimer would otherwise fire again at once for the old one.
            std::lock_guard lock(port->mutex);
            for (Pending& p : port->pending)
                if (p.retryMs >= 0 && p.retryMs <= now)
                    p.retryMs = -1;
        }
        port->playIn();
        // Last, so that it sees the retry times that sendOut and playIn have just put on the list.
        port->armLateTimer();
    }

    void completeControlIn(Pending& p, Bytes data)
    {
        PURB urb = urbOf(p.irp);
        auto& t = urb->UrbControlTransfer;
        // control() has set this flag from the setup packet. An OUT request has nothing to copy
        // back and is only ended.
        const bool in = (t.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
        if (in) {
            // An answer of 18 bytes to a request with room for 8 is cut to 8, which also bounds
            // the copy below.
            if (data.size() > t.TransferBufferLength)
                data.resize(t.TransferBufferLength);
            if (std::uint8_t* buffer = bufferOf(urb); buffer && !data.empty())
                std::memcpy(buffer, data.data(), data.size());
            t.TransferBufferLength = static_cast<ULONG>(data.size());
        }
        end(p, USBD_STATUS_SUCCESS, STATUS_SUCCESS, in ? &data : nullptr);
    }

    // Completes what is pending now that the device is gone or removed.
    void failAll(NTSTATUS otherStatus)
    {
        // Callers set gone or removed first: a request arriving during the sweep is then turned
        // away in keep() and not left on the list. Requests that IoCancelIrp is already ending are
        // passed over.
        for (Pending& p : claimAll([](const Pending&) { return true; })) {
            if (p.kind == PendingKind::Transfer || p.kind == PendingKind::Control)
                end(p, USBD_STATUS_DEVICE_GONE, STATUS_DEVICE_NOT_CONNECTED);
            else
                end(p, 0, otherStatus);
        }
    }

    NTSTATUS dispatchInternal(PIRP irp);
    NTSTATUS submitUrb(PIRP irp);
    NTSTATUS control(PIRP irp, PURB urb, const SetupPacket& setup, std::uint16_t function);
    NTSTATUS transfer(PIRP irp, PURB urb);
    NTSTATUS endOut(PIRP irp, std::size_t index, const UsbDevice::Transfer& r);
    void sendOut(Pending& p);
    void playIn();
    void completeIn(Pending& p, UsbDevice::Transfer& r);
    NTSTATUS selectConfiguration(PIRP irp, PURB urb);
    NTSTATUS selectInterface(PIRP irp, PURB urb);
    bool fillInterface(const Bytes& configuration, USBD_INTERFACE_INFORMATION* info, const std::uint8_t* limit,
                       const std::uint8_t* requested = nullptr);
    NTSTATUS pipeRequest(PIRP irp, PURB urb);
    NTSTATUS pnp(PIRP irp);
    NTSTATUS powerRequest(PIRP irp);
    Endpoint* endpointOfHandle(USBD_PIPE_HANDLE handle);
};

namespace {

UsbHub::Port* portOf(PDEVICE_OBJECT pdo) { return *static_cast<UsbHub::Port**>(pdo->DeviceExtension); }

NTSTATUS dispatch(PDEVICE_OBJECT pdo, PIRP irp)
{
    UsbHub::Port* port = portOf(pdo);
    switch (IoGetCurrentIrpStackLocation(irp)->MajorFunction) {
    case IRP_MJ_INTERNAL_DEVICE_CONTROL:
        return port->dispatchInternal(irp);
    case IRP_MJ_PNP:
        return port->pnp(irp);
    case IRP_MJ_POWER:
        return port->powerRequest(irp);
    case IRP_MJ_CREATE:
    case IRP_MJ_CLOSE:
    case IRP_MJ_CLEANUP:
        return finish(irp, STATUS_SUCCESS);
    default: {
        // Kinds of request not handled above complete with the status they came with, read first
        // because the IRP may be gone after completion.
        const NTSTATUS status = irp->IoStatus.Status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    }
}

NTSTATUS hubEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    for (PDRIVER_DISPATCH& d : driver->MajorFunction)
        d = &dispatch;
    return STATUS_SUCCESS;
}

SetupPacket setupOf(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                    std::uint16_t length)
{
    return {type, request, value, index, length};
}

// bmRequestType recipient of a URB function family: device, interface, endpoint, other.
std::uint8_t recipientOf(std::uint16_t f)
{
    // The value goes into the low bits of the request type. Functions not listed, which include
    // the device forms, give 0.
    switch (f) {
    case URB_FUNCTION_CLASS_INTERFACE: case URB_FUNCTION_VENDOR_INTERFACE: case URB_FUNCTION_GET_STATUS_FROM_INTERFACE:
    case URB_FUNCTION_SET_FEATURE_TO_INTERFACE: case URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
        return 1;
    case URB_FUNCTION_CLASS_ENDPOINT: case URB_FUNCTION_VENDOR_ENDPOINT: case URB_FUNCTION_GET_STATUS_FROM_ENDPOINT:
    case URB_FUNCTION_SET_FEATURE_TO_ENDPOINT: case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT:
        return 2;
    case URB_FUNCTION_CLASS_OTHER: case URB_FUNCTION_VENDOR_OTHER: case URB_FUNCTION_GET_STATUS_FROM_OTHER:
    case URB_FUNCTION_SET_FEATURE_TO_OTHER: case URB_FUNCTION_CLEAR_FEATURE_TO_OTHER:
        return 3;
    default:
        return 0;
    }
}

// The setup packet a control URB puts on the wire; none for the functions that are not control.
std::optional<SetupPacket> setupFor(PURB urb)
{
    const std::uint16_t f = urb->UrbHeader.Function;
    const std::uint8_t r = recipientOf(f);
    switch (f) {
    case URB_FUNCTION_CONTROL_TRANSFER: {
        // The caller supplies the raw packet here, with its 16-bit fields low byte first: bytes 12
        // 00 at offset 6 are a length of 18.
        const UCHAR* s = urb->UrbControlTransfer.SetupPacket;
        return setupOf(s[0], s[1], static_cast<std::uint16_t>(s[2] | s[3] << 8),
                       static_cast<std::uint16_t>(s[4] | s[5] << 8), static_cast<std::uint16_t>(s[6] | s[7] << 8));
    }
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT: {
        const auto& d = urb->UrbControlDescriptorRequest;
        // 0x80 marks device to host, so a descriptor read from an interface has type 0x81.
        // Descriptor type 2 with index 0 gives the value 0x0200. The length field has 16 bits,
        // hence the cap.
        return setupOf(static_cast<std::uint8_t>(0x80 | r), USB_REQUEST_GET_DESCRIPTOR,
                       static_cast<std::uint16_t>(d.DescriptorType << 8 | d.Index), d.LanguageId,
                       static_cast<std::uint16_t>(std::min<ULONG>(d.TransferBufferLength, 0xFFFF)));
    }
    case URB_FUNCTION_GET_STATUS_FROM_DEVICE: case URB_FUNCTION_GET_STATUS_FROM_INTERFACE:
    case URB_FUNCTION_GET_STATUS_FROM_ENDPOINT: case URB_FUNCTION_GET_STATUS_FROM_OTHER:
        // The answer to GET_STATUS is always two bytes long.
        return setupOf(static_cast<std::uint8_t>(0x80 | r), USB_REQUEST_GET_STATUS, 0,
                       urb->UrbControlGetStatusRequest.Index, 2);
    case URB_FUNCTION_SET_FEATURE_TO_DEVICE: case URB_FUNCTION_SET_FEATURE_TO_INTERFACE:
    case URB_FUNCTION_SET_FEATURE_TO_ENDPOINT: case URB_FUNCTION_SET_FEATURE_TO_OTHER:
    case URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE: case URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE:
    case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT: case URB_FUNCTION_CLEAR_FEATURE_TO_OTHER: {
        const bool set = f == URB_FUNCTION_SET_FEATURE_TO_DEVICE || f == URB_FUNCTION_SET_FEATURE_TO_INTERFACE ||
                         f == URB_FUNCTION_SET_FEATURE_TO_ENDPOINT || f == URB_FUNCTION_SET_FEATURE_TO_OTHER;
        const auto& q = urb->UrbControlFeatureRequest;
        // A feature request has no data stage, so its length is 0 and the recipient alone makes up
        // the request type.
        return setupOf(r, set ? USB_REQUEST_SET_FEATURE : USB_REQUEST_CLEAR_FEATURE, q.FeatureSelector, q.Index, 0);
    }
    case URB_FUNCTION_CLASS_DEVICE: case URB_FUNCTION_CLASS_INTERFACE: case URB_FUNCTION_CLASS_ENDPOINT:
    case URB_FUNCTION_CLASS_OTHER: case URB_FUNCTION_VENDOR_DEVICE: case URB_FUNCTION_VENDOR_INTERFACE:
    case URB_FUNCTION_VENDOR_ENDPOINT: case URB_FUNCTION_VENDOR_OTHER: {
        const auto& q = urb->UrbControlVendorClassRequest;
        const bool vendor = f == URB_FUNCTION_VENDOR_DEVICE || f == URB_FUNCTION_VENDOR_INTERFACE ||
                            f == URB_FUNCTION_VENDOR_ENDPOINT || f == URB_FUNCTION_VENDOR_OTHER;
        // Direction, kind and recipient are combined: a vendor read from an interface is 0x80 |
        // 0x40 | 1 = 0xC1, a class write to one is 0x20 | 1 = 0x21. The caller's reserved bits are
        // added unchanged.
        const std::uint8_t type = static_cast<std::uint8_t>(
            ((q.TransferFlags & USBD_TRANSFER_DIRECTION_IN) ? 0x80 : 0) | (vendor ? 0x40 : 0x20) | r |
            q.RequestTypeReservedBits);
        return setupOf(type, q.Request, q.Value, q.Index,
                       static_cast<std::uint16_t>(std::min<ULONG>(q.TransferBufferLength, 0xFFFF)));
    }
    case URB_FUNCTION_GET_CONFIGURATION:
        return setupOf(0x80, USB_REQUEST_GET_CONFIGURATION, 0, 0, 1);
    case URB_FUNCTION_GET_INTERFACE:
        return setupOf(0x81, USB_REQUEST_GET_INTERFACE, 0, urb->UrbControlGetInterfaceRequest.Interface, 1);
    default:
        return std::nullopt;
    }
}

} // namespace

NTSTATUS UsbHub::Port::dispatchInternal(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    // Logs a port request that carries no URB; only its kind is of interest.
    const auto simple = [&](LogEntry::Kind kind) {
        LogEntry e;
        e.kind = kind;
        device->appendLog(std::move(e));
    };
    switch (code) {
    case IOCTL_INTERNAL_USB_SUBMIT_URB:
        return submitUrb(irp);
    case IOCTL_INTERNAL_USB_GET_PORT_STATUS: {
        simple(LogEntry::Kind::PortStatus);
        // A device that has left reports no status bits, whatever setPortStatus stored.
        if (auto* out = static_cast<PULONG>(stack->Parameters.Others.Argument1))
            *out = gone ? 0 : portStatus;
        return finish(irp, STATUS_SUCCESS);
    }
    case IOCTL_INTERNAL_USB_RESET_PORT:
        simple(LogEntry::Kind::ResetPort);
        return finish(irp, gone ? STATUS_DEVICE_NOT_CONNECTED : STATUS_SUCCESS);
    case IOCTL_INTERNAL_USB_CYCLE_PORT:
        simple(LogEntry::Kind::CyclePort);
        return finish(irp, gone ? STATUS_DEVICE_NOT_CONNECTED : STATUS_SUCCESS);
    case IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION: {
        simple(LogEntry::Kind::IdleNotification);
        auto* info = static_cast<PUSB_IDLE_CALLBACK_INFO>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
        // Refused up front, because idleCallback calls the routine without testing it again.
        if (!info || !info->IdleCallback)
            return finish(irp, STATUS_INVALID_PARAMETER);
        if (gone)
            return finish(irp, STATUS_DEVICE_NOT_CONNECTED);
        {
            std::lock_guard lock(mutex);
            for (const Pending& p : pending)
                if (p.kind == PendingKind::Idle)
                    return finish(irp, STATUS_DEVICE_BUSY); // one idle request per device
            // Stored before the request goes on the list, so whoever sees the idle request pending
            // also finds its callback.
            idle = *info;
        }
        Pending p;
        p.irp = irp;
        p.kind = PendingKind::Idle;
        keep(std::move(p));
        return STATUS_PENDING;
    }
    default:
        return finish(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

NTSTATUS UsbHub::Port::submitUrb(PIRP irp)
{
    PURB urb = urbOf(irp);
    if (!urb)
        return finish(irp, STATUS_INVALID_PARAMETER);
    // An early way out, checked without the lock. keep() tests both flags again under it for a
    // device that leaves after this point.
    if (gone || removed) {
        LogEntry e;
        e.urbFunction = urb->UrbHeader.Function;
        e.usbdStatus = USBD_STATUS_DEVICE_GONE;
        device->appendLog(std::move(e));
        urb->UrbHeader.Status = USBD_STATUS_DEVICE_GONE;
        return finish(irp, STATUS_DEVICE_NOT_CONNECTED);
    }
    switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_SELECT_CONFIGURATION:
        return selectConfiguration(irp, urb);
    case URB_FUNCTION_SELECT_INTERFACE:
        return selectInterface(irp, urb);
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
        return transfer(irp, urb);
    case URB_FUNCTION_ABORT_PIPE:
    case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
    case URB_FUNCTION_SYNC_RESET_PIPE:
    case URB_FUNCTION_SYNC_CLEAR_STALL:
        return pipeRequest(irp, urb);
    case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER:
        // A full-speed USB frame lasts one millisecond, so the virtual clock doubles as the frame
        // counter.
        urb->UrbGetCurrentFrameNumber.FrameNumber = static_cast<ULONG>(hkernel::nowMs());
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
        return finish(irp, STATUS_SUCCESS);
    default:
        if (std::optional<SetupPacket> setup = setupFor(urb)) {
            // The request may be complete and its URB reused when this returns, so only the status
            // is carried past it.
            const NTSTATUS status = control(irp, urb, *setup, urb->UrbHeader.Function);
            playIn(); // a notification or data the request made the device send
            return status;
        }
        LogEntry e;
        e.urbFunction = urb->UrbHeader.Function;
        e.usbdStatus = USBD_STATUS_INVALID_URB_FUNCTION;
        device->appendLog(std::move(e));
        urb->UrbHeader.Status = USBD_STATUS_INVALID_URB_FUNCTION;
        return finish(irp, STATUS_INVALID_PARAMETER);
    }
}

NTSTATUS UsbHub::Port::control(PIRP irp, PURB urb, const SetupPacket& setup, std::uint16_t function)
{
    auto& t = urb->UrbControlTransfer;
    std::uint8_t* buffer = bufferOf(urb);
    // The data stage is limited by both sides: a 64-byte buffer with a setup length of 18 moves at
    // most 18 bytes.
    const ULONG length = std::min<ULONG>(t.TransferBufferLength, setup.length);
    // The direction of the data stage comes from the setup packet, as on the wire.
    if (setup.in())
        t.TransferFlags |= USBD_TRANSFER_DIRECTION_IN;
    else
        t.TransferFlags &= ~static_cast<ULONG>(USBD_TRANSFER_DIRECTION_IN);
    Bytes outData;
    if (!setup.in() && buffer && length)
        outData.assign(buffer, buffer + length);
    LogEntry e;
    e.kind = LogEntry::Kind::Control;
    e.urbFunction = function;
    e.setup = setup;
    e.requested = t.TransferBufferLength;
    e.data = outData;
    // Logged before the device sees the request, so the log keeps the order of submission even
    // when handlers cause further traffic. The outcome is filled in later under this number.
    const std::size_t index = device->appendLog(std::move(e));
    // A data stage without a buffer is refused here and does not reach the device.
    if (length && !buffer)
        return finishUrb(*device, index, irp, USBD_STATUS_INVALID_PARAMETER);
    UsbDevice::ControlResult r = device->control(setup, outData);
    if (r.outcome == Outcome::Never || r.outcome == Outcome::Late) {
        Pending p;
        p.irp = irp;
        p.kind = PendingKind::Control;
        p.logNumber = index;
        // Never leaves dueMs at -1, so no timer ends the request, only a cancel or the loss of the
        // device. Late sets a time: 50 ms asked for at time 1000 is due at 1050.
        if (r.outcome == Outcome::Late) {
            p.dueMs = hkernel::nowMs() + r.delayMs;
            p.lateData = std::move(r.data);
        }
        keep(std::move(p));
        return STATUS_PENDING;
    }
    if (r.outcome != Outcome::Success) {
        t.TransferBufferLength = 0;
        // From here on new URBs are failed in submitUrb without reaching the device.
        if (r.outcome == Outcome::Gone)
            gone = true;
        return finishUrb(*device, index, irp, usbdStatusOf(r.outcome));
    }
    if (setup.in()) {
        // Cutting the answer to length bounds the copy. With a length of 0 the data is empty as
        // well, so a null buffer is not touched.
        if (r.data.size() > length)
            r.data.resize(length);
        if (!r.data.empty())
            std::memcpy(buffer, r.data.data(), r.data.size());
        t.TransferBufferLength = static_cast<ULONG>(r.data.size());
        return finishUrb(*device, index, irp, USBD_STATUS_SUCCESS, &r.data);
    }
    t.TransferBufferLength = length;
    return finishUrb(*device, index, irp, USBD_STATUS_SUCCESS);
}

Endpoint* UsbHub::Port::endpointOfHandle(USBD_PIPE_HANDLE handle)
{
    if (!handle)
        return nullptr;
    // The handle is compared with the address of each known endpoint and not followed, so a stale
    // or foreign value simply finds nothing.
    for (unsigned address = 0; address < 256; ++address)
        if (Endpoint* e = device->endpoint(static_cast<std::uint8_t>(address)); e && e == handle)
            return e;
    return nullptr;
}

NTSTATUS UsbHub::Port::transfer(PIRP irp, PURB urb)
{
    auto& t = urb->UrbBulkOrInterruptTransfer;
    LogEntry e;
    e.urbFunction = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    e.requested = t.TransferBufferLength;
    Endpoint* endpoint = endpointOfHandle(t.PipeHandle);
    if (!endpoint) {
        const std::size_t index = device->appendLog(std::move(e));
        return finishUrb(*device, index, irp, USBD_STATUS_INVALID_PIPE_HANDLE);
    }
    const std::uint8_t address = endpoint->address;
    // The low two bits of the attributes are the transfer type. Whatever is not interrupt is
    // logged as bulk.
    e.kind = (endpoint->attributes & 3) == USB_ENDPOINT_TYPE_INTERRUPT ? LogEntry::Kind::Interrupt : LogEntry::Kind::Bulk;
    e.endpoint = address;
    std::uint8_t* buffer = bufferOf(urb);
    if (t.TransferBufferLength && !buffer) {
        const std::size_t index = device->appendLog(std::move(e));
        return finishUrb(*device, index, irp, USBD_STATUS_INVALID_PARAMETER);
    }
    const bool in = (address & 0x80) != 0;
    Bytes outData;
    if (!in && t.TransferBufferLength)
        outData.assign(buffer, buffer + t.TransferBufferLength);
    e.data = outData;
    const std::size_t index = device->appendLog(std::move(e));
    Pending p;
    p.irp = irp;
    p.endpoint = address;
    p.logNumber = index;
    if (in) {
        // A read joins the list before it is played, so it waits behind older reads on the same
        // endpoint. It was marked pending there, which is why STATUS_PENDING is returned even if
        // playIn has already completed it.
        keep(std::move(p));
        playIn();
        return STATUS_PENDING;
    }
    UsbDevice::Transfer r = device->transfer(address, t.TransferBufferLength, outData);
    if (r.result == UsbDevice::TransferResult::Pending) { // NAK
        // The retry uses this copy and the log number, so the caller's buffer is not read again. A
        // NAK without an end has no retry time, and the transfer then waits for an abort, a cancel
        // or the loss of the device.
        p.lateData = std::move(outData);
        p.retryMs = r.retryMs;
        keep(std::move(p));
        return STATUS_PENDING;
    }
    const NTSTATUS status = endOut(irp, index, r);
    // Handlers run inside device->transfer may have queued IN data, and waiting reads should get
    // it now.
    playIn(); // what the device answered to the data
    return status;
}

NTSTATUS UsbHub::Port::endOut(PIRP irp, std::size_t index, const UsbDevice::Transfer& r)
{
    auto& t = urbOf(irp)->UrbBulkOrInterruptTransfer;
    // Set before the completion, so that a transfer sent again from the completion routine fails
    // at once.
    if (r.kind == InStep::Kind::Gone)
        gone = true;
    // A failed write reports no bytes sent; an accepted one keeps the full length it asked for.
    if (r.kind != InStep::Kind::Data && r.kind != InStep::Kind::Short)
        t.TransferBufferLength = 0;
    return finishUrb(*device, index, irp, usbdStatusOf(r.kind));
}

// An OUT transfer claimed off the list once its NAK time is over: sent again, and either ended
// or kept for the next NAK.
void UsbHub::Port::sendOut(Pending& p)
{
    // Runs the whole transfer again with the saved bytes. A refusal consumed nothing on the
    // device, so no data is sent twice.
    UsbDevice::Transfer r = device->transfer(p.endpoint, static_cast<std::uint32_t>(p.lateData.size()), p.lateData);
    if (r.result == UsbDevice::TransferResult::Pending) {
        p.retryMs = r.retryMs;
        // A cancel that came while the request was off the list found no routine: the request
        // is then ended here instead of going back. Once back on the list, another thread may
        // complete it, so it is not looked at afterwards.
        bool cancelled = false;
        {
            std::lock_guard lock(mutex);
            cancelled = !armCancel(p.irp);
            // p is moved away only on this path, so it is still intact when the cancelled case
            // below ends it.
            if (!cancelled)
                pending.push_back(std::move(p));
        }
        if (cancelled)
            end(p, USBD_STATUS_CANCELED, STATUS_CANCELLED);
        // No timer is set here: lateAnswers, which calls this, sets it after its last pass.
        return;
    }
    endOut(p.irp, p.logNumber, r);
}

// Plays the IN scripts for the pending transfers, oldest first; a transfer whose endpoint has
// nothing to give stays pending, and so do the later ones on that endpoint. A transfer is claimed
// (its cancel routine cleared) before the device gives it anything: one whose cancel routine
// IoCancelIrp has taken is left on the list for that routine to end. A call from inside a
// completion this thread runs for the port (a read sent again at once) returns: the loop looks
// again after each completion, so completions do not nest inside each other without end.
void UsbHub::Port::playIn()
{
    // Kept per thread and per port: a completion may lead to another port's playIn on this thread,
    // but not back into the loop of the same one.
    static thread_local std::vector<const Port*> playingHere;
    if (std::find(playingHere.begin(), playingHere.end(), this) != playingHere.end())
        return;
    playingHere.push_back(this);
    bool rearm = false;
    while (true) {
        Pending p;
        UsbDevice::Transfer r;
        bool found = false, cancelled = false;
        {
            std::lock_guard lock(mutex);
            // Endpoints that had nothing to give in this pass. Skipping their later transfers
            // keeps each endpoint's reads in order.
            std::vector<std::uint8_t> waiting;
            for (auto it = pending.begin(); it != pending.end(); ++it) {
                if (it->kind != PendingKind::Transfer || !(it->endpoint & 0x80) ||
                    std::find(waiting.begin(), waiting.end(), it->endpoint) != waiting.end() ||
                    !IoSetCancelRoutine(it->irp, nullptr))
                    continue;
                // The device is asked with the port mutex held. That works because an IN transfer
                // calls no handler that could come back to this port; it also fixes the lock order
                // as port first, then device.
                r = device->transfer(it->endpoint, urbOf(it->irp)->UrbBulkOrInterruptTransfer.TransferBufferLength, {});
                if (r.result == UsbDevice::TransferResult::Pending) {
                    waiting.push_back(it->endpoint);
                    // The first retry time stands until lateAnswers clears it, so repeated passes
                    // do not set the timer again for the same NAK.
                    if (r.retryMs >= 0 && it->retryMs < 0) {
                        it->retryMs = r.retryMs;
                        rearm = true;
                    }
                    if (armCancel(it->irp))
                        continue;
                    // The device gave this transfer nothing, so it can be ended as cancelled
                    // without losing data.
                    cancelled = true; // while it was claimed
                }
                p = std::move(*it);
                pending.erase(it);
                found = true;
                // One transfer is taken per pass. It completes outside the lock, where the list
                // may change, so the search then starts again at the front.
                break;
            }
            if (!found)
                break;
        }
        if (cancelled)
            end(p, USBD_STATUS_CANCELED, STATUS_CANCELLED);
        else
            completeIn(p, r);
    }
    playingHere.pop_back();
    // Left until the loop is over, because armLateTimer takes the port mutex itself.
    if (rearm)
        armLateTimer();
}

void UsbHub::Port::completeIn(Pending& p, UsbDevice::Transfer& r)
{
    PURB urb = urbOf(p.irp);
    auto& t = urb->UrbBulkOrInterruptTransfer;
    // The device was told the requested length and returns no more than that, so the copy stays
    // inside the buffer.
    if (std::uint8_t* buffer = bufferOf(urb); buffer && !r.data.empty())
        std::memcpy(buffer, r.data.data(), r.data.size());
    USBD_STATUS status = usbdStatusOf(r.kind);
    // A Short step of 10 bytes for a 64-byte read is an underrun unless the sender allows short
    // transfers. The 10 bytes are delivered either way. The test has to come before the length is
    // overwritten below.
    if (r.kind == InStep::Kind::Short && r.data.size() < t.TransferBufferLength &&
        !(t.TransferFlags & USBD_SHORT_TRANSFER_OK))
        status = USBD_STATUS_DATA_UNDERRUN;
    if (r.kind == InStep::Kind::Gone)
        gone = true;
    t.TransferBufferLength = static_cast<ULONG>(r.data.size());
    urb->UrbHeader.Status = status;
    device->finishLog(p.logNumber, status, &r.data);
    finish(p.irp, ntStatusOf(status));
}

// Fills one interface entry of a select request from the configuration; false when the setting
// does not exist or the entry is too small for its pipes. An interface the device lacks is taken
// from the descriptor the request selects with (`requested`) when it has no endpoints there: a
// placeholder the host stack accepts as an interface without pipes.
bool UsbHub::Port::fillInterface(const Bytes& configuration, USBD_INTERFACE_INFORMATION* info,
                                 const std::uint8_t* limit, const std::uint8_t* requested)
{
    const auto* begin = reinterpret_cast<const std::uint8_t*>(info);
    // The fixed part has to lie inside the URB before any of its fields is read.
    if (begin + offsetof(USBD_INTERFACE_INFORMATION, Pipes) > limit)
        return false;
    std::optional<FoundInterface> found = findInterface(configuration, info->InterfaceNumber, info->AlternateSetting);
    // Only selectConfiguration passes a descriptor here. selectInterface passes none, so there a
    // missing setting is an error.
    if (!found && requested) {
        const Bytes copy(requested, requested + (requested[2] | requested[3] << 8));
        std::optional<FoundInterface> placeholder = findInterface(copy, info->InterfaceNumber, info->AlternateSetting);
        if (!placeholder || !placeholder->endpoints.empty())
            return false;
        info->Class = placeholder->descriptor[5];
        info->SubClass = placeholder->descriptor[6];
        info->Protocol = placeholder->descriptor[7];
        // The copy is gone after the return, so the offset of the interface within it is applied
        // to the caller's own descriptor.
        info->InterfaceHandle = const_cast<std::uint8_t*>(requested + (placeholder->descriptor - copy.data()));
        info->NumberOfPipes = 0;
        return true;
    }
    if (!found)
        return false;
    const std::size_t pipes = found->endpoints.size();
    // Room is checked twice, against the length the entry states and against the end of the URB,
    // before any pipe is written.
    if (info->Length < GET_USBD_INTERFACE_SIZE(pipes) || begin + GET_USBD_INTERFACE_SIZE(pipes) > limit)
        return false;
    info->Class = found->descriptor[5];
    info->SubClass = found->descriptor[6];
    info->Protocol = found->descriptor[7];
    info->InterfaceHandle = const_cast<std::uint8_t*>(found->descriptor);
    info->NumberOfPipes = static_cast<ULONG>(pipes);
    for (std::size_t i = 0; i < pipes; ++i) {
        const std::uint8_t* d = found->endpoints[i];
        USBD_PIPE_INFORMATION& pipe = info->Pipes[i];
        pipe.EndpointAddress = d[2];
        pipe.PipeType = static_cast<USBD_PIPE_TYPE>(d[3] & USB_ENDPOINT_TYPE_MASK);
        pipe.MaximumPacketSize = static_cast<USHORT>(d[4] | d[5] << 8);
        pipe.Interval = d[6];
        // The pipe handle is the address of the device's Endpoint object, which endpointOfHandle
        // looks up again for each transfer.
        pipe.PipeHandle = device->endpoint(d[2]);
        // A transfer size chosen by the caller is kept; 0 asks for the default.
        if (pipe.MaximumTransferSize == 0)
            pipe.MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    }
    return true;
}

NTSTATUS UsbHub::Port::selectConfiguration(PIRP irp, PURB urb)
{
    auto& s = urb->UrbSelectConfiguration;
    // Selecting without a descriptor means value 0, which takes the device back to unconfigured.
    const std::uint8_t value = s.ConfigurationDescriptor ? s.ConfigurationDescriptor->bConfigurationValue : 0;
    LogEntry e;
    e.kind = LogEntry::Kind::SelectConfiguration;
    e.urbFunction = URB_FUNCTION_SELECT_CONFIGURATION;
    e.setup = setupOf(0x00, USB_REQUEST_SET_CONFIGURATION, value, 0, 0);
    const std::size_t index = device->appendLog(e);
    // The bytes come from the device's own list. The caller's descriptor supplies the value, the
    // number of interfaces and any placeholders.
    const Bytes* configuration = value ? device->configurationByValue(value) : nullptr;
    if (value && !configuration)
        return finishUrb(*device, index, irp, USBD_STATUS_INVALID_CONFIGURATION_DESCRIPTOR);
    const UsbDevice::ControlResult r = device->control(e.setup, {});
    // A stall gets the status reserved for a refused configuration; other failures keep their
    // usual one.
    if (r.outcome != Outcome::Success)
        return finishUrb(*device, index, irp, r.outcome == Outcome::Stall ? USBD_STATUS_SET_CONFIG_FAILED
                                                                          : usbdStatusOf(r.outcome));
    if (!value) {
        s.ConfigurationHandle = nullptr;
        return finishUrb(*device, index, irp, USBD_STATUS_SUCCESS);
    }
    // The end of the URB by its own stated length, which no interface entry may cross.
    const std::uint8_t* limit = reinterpret_cast<const std::uint8_t*>(urb) + urb->UrbHeader.Length;
    auto* info = &s.Interface;
    const unsigned count = s.ConfigurationDescriptor->bNumInterfaces;
    for (unsigned i = 0; i < count; ++i) {
        if (!fillInterface(*configuration, info, limit,
                           reinterpret_cast<const std::uint8_t*>(s.ConfigurationDescriptor)))
            return finishUrb(*device, index, irp, USBD_STATUS_INTERFACE_NOT_FOUND);
        // Entries vary in size with their number of pipes, so the length of each one leads to the
        // next.
        info = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(reinterpret_cast<std::uint8_t*>(info) + info->Length);
    }
    // The handle is the address of the device's configuration bytes; selectInterface compares
    // against the same address.
    s.ConfigurationHandle = const_cast<Bytes*>(configuration);
    return finishUrb(*device, index, irp, USBD_STATUS_SUCCESS);
}

NTSTATUS UsbHub::Port::selectInterface(PIRP irp, PURB urb)
{
    auto& s = urb->UrbSelectInterface;
    LogEntry e;
    e.kind = LogEntry::Kind::SelectInterface;
    e.urbFunction = URB_FUNCTION_SELECT_INTERFACE;
    e.setup = setupOf(0x01, USB_REQUEST_SET_INTERFACE, s.Interface.AlternateSetting, s.Interface.InterfaceNumber, 0);
    const std::size_t index = device->appendLog(e);
    const Bytes* configuration = device->configurationByValue(device->currentConfiguration());
    // The handle has to be the one for the configuration now in force, so one left over from
    // another configuration is refused.
    if (!configuration || s.ConfigurationHandle != configuration)
        return finishUrb(*device, index, irp, USBD_STATUS_INVALID_PARAMETER);
    const std::uint8_t* limit = reinterpret_cast<const std::uint8_t*>(urb) + urb->UrbHeader.Length;
    // The setting is looked up first, so a request for one that does not exist fails without the
    // device being told.
    if (!fillInterface(*configuration, &s.Interface, limit))
        return finishUrb(*device, index, irp, USBD_STATUS_INTERFACE_NOT_FOUND);
    const UsbDevice::ControlResult r = device->control(e.setup, {});
    return finishUrb(*device, index, irp, usbdStatusOf(r.outcome));
}

NTSTATUS UsbHub::Port::pipeRequest(PIRP irp, PURB urb)
{
    const std::uint16_t f = urb->UrbHeader.Function;
    LogEntry e;
    e.kind = f == URB_FUNCTION_ABORT_PIPE ? LogEntry::Kind::AbortPipe : LogEntry::Kind::ResetPipe;
    e.urbFunction = f;
    Endpoint* endpoint = endpointOfHandle(urb->UrbPipeRequest.PipeHandle);
    if (endpoint)
        e.endpoint = endpoint->address;
    const std::size_t index = device->appendLog(e);
    // A bad handle is still logged, with the endpoint left at its default.
    if (!endpoint)
        return finishUrb(*device, index, irp, USBD_STATUS_INVALID_PIPE_HANDLE);
    const std::uint8_t address = endpoint->address;
    if (f == URB_FUNCTION_ABORT_PIPE) {
        // Ends the pending transfers of this endpoint before the abort request itself completes.
        // One that IoCancelIrp has already taken is left to its cancel routine.
        for (Pending& p : claimAll([&](const Pending& q) { return q.kind == PendingKind::Transfer && q.endpoint == address; }))
            end(p, USBD_STATUS_CANCELED, STATUS_CANCELLED);
    } else {
        device->resetPipe(address); // every reset form clears the halt
    }
    return finishUrb(*device, index, irp, USBD_STATUS_SUCCESS);
}

NTSTATUS UsbHub::Port::pnp(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
        // A device can be started again after a remove request, but not once it has been
        // unplugged.
        removed = false;
        return finish(irp, gone ? STATUS_DEVICE_NOT_CONNECTED : STATUS_SUCCESS);
    case IRP_MN_QUERY_STOP_DEVICE: case IRP_MN_STOP_DEVICE: case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE: case IRP_MN_CANCEL_REMOVE_DEVICE:
        return finish(irp, STATUS_SUCCESS);
    case IRP_MN_SURPRISE_REMOVAL:
        // Set ahead of failAll, so that a request arriving meanwhile is refused in keep().
        gone = true;
        failAll(STATUS_NO_SUCH_DEVICE);
        return finish(irp, STATUS_SUCCESS);
    case IRP_MN_REMOVE_DEVICE:
        removed = true;
        failAll(STATUS_NO_SUCH_DEVICE);
        return finish(irp, STATUS_SUCCESS);
    case IRP_MN_QUERY_ID: {
        // The ids a USB hub gives a device, from its device descriptor.
        const Bytes d = device->deviceDescriptorBytes();
        // The fields used below reach up to byte 13 of the 18-byte device descriptor.
        if (d.size() < 18)
            return finish(irp, STATUS_NOT_SUPPORTED);
        char id[64];
        // The numbers are stored low byte first: bytes 34 12 at offset 8 give VID_1234.
        std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X", d[8] | d[9] << 8, d[10] | d[11] << 8);
        char rev[80];
        std::snprintf(rev, sizeof rev, "%s&REV_%04X", id, d[12] | d[13] << 8);
        char cls[64];
        std::snprintf(cls, sizeof cls, "USB\\Class_%02X&SubClass_%02X&Prot_%02X", d[4], d[5], d[6]);
        std::vector<std::string> strings;
        bool multi = true;
        switch (stack->Parameters.QueryId.IdType) {
        case BusQueryDeviceID: strings = {id}; multi = false; break;
        // The id with the revision comes first because it is the more specific one, and PnpManager
        // tries ids in list order.
        case BusQueryHardwareIDs: strings = {rev, id}; break;
        case BusQueryCompatibleIDs:
            // Device class 0 leaves the class to the interfaces, and such a device is offered as
            // composite; any other gets its class triple.
            strings = d[4] == 0 ? std::vector<std::string>{"USB\\COMPOSITE"} : std::vector<std::string>{cls};
            break;
        case BusQueryInstanceID: strings = {instanceId}; multi = false; break;
        default: return finish(irp, irp->IoStatus.Status);
        }
        PWCHAR text = allocatePnpText(strings, multi);
        // The text goes out through Information and from then on belongs to the asker, who frees
        // it.
        return finish(irp, text ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES, reinterpret_cast<ULONG_PTR>(text));
    }
    case IRP_MN_QUERY_CAPABILITIES: {
        PDEVICE_CAPABILITIES c = stack->Parameters.DeviceCapabilities.Capabilities;
        if (!c)
            return finish(irp, STATUS_INVALID_PARAMETER);
        for (int i = 0; i < POWER_SYSTEM_MAXIMUM; ++i)
            c->DeviceState[i] = capabilities.deviceState[static_cast<std::size_t>(i)];
        c->SystemWake = capabilities.systemWake;
        c->DeviceWake = capabilities.deviceWake;
        c->Removable = capabilities.removable;
        c->SurpriseRemovalOK = capabilities.surpriseRemovalOk;
        return finish(irp, STATUS_SUCCESS);
    }
    default: {
        // Requests the port does not handle, a bus relations query for instance, keep the status
        // their sender put there.
        const NTSTATUS status = irp->IoStatus.Status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    }
}

NTSTATUS UsbHub::Port::powerRequest(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MinorFunction == IRP_MN_WAIT_WAKE) {
        if (gone || removed) {
            PoStartNextPowerIrp(irp);
            return finish(irp, STATUS_NO_SUCH_DEVICE);
        }
        Pending p;
        p.irp = irp;
        p.kind = PendingKind::WaitWake;
        // Called before keep(), because after that another thread may complete the request and it
        // must not be touched here.
        PoStartNextPowerIrp(irp);
        keep(std::move(p));
        return STATUS_PENDING;
    }
    PoStartNextPowerIrp(irp);
    if (stack->MinorFunction == IRP_MN_SET_POWER && stack->Parameters.Power.Type == DevicePowerState) {
        // Remembered so that only a real return to full power ends the idle request: going from D2
        // to D0 does, being set to D0 again does not.
        const DEVICE_POWER_STATE previous = power;
        power = stack->Parameters.Power.State.DeviceState;
        PoSetPowerState(pdo, DevicePowerState, stack->Parameters.Power.State);
        // Back in D0 after a suspend: the hub ends the idle request.
        if (power == PowerDeviceD0 && previous != PowerDeviceD0)
            for (Pending& p : claimAll([](const Pending& q) { return q.kind == PendingKind::Idle; }))
                end(p, 0, STATUS_SUCCESS);
    }
    if (stack->MinorFunction == IRP_MN_SET_POWER || stack->MinorFunction == IRP_MN_QUERY_POWER)
        return finish(irp, STATUS_SUCCESS);
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// ---- the hub ----

UsbHub::UsbHub() { driver_ = hkernel::createDriver("usbsimhub", &hubEntry).driver; }

// deletePdo erases the port it is given, so taking the front one each time empties the list. The
// driver goes last, after its device objects.
UsbHub::~UsbHub()
{
    while (!ports_.empty())
        deletePdo(ports_.front()->pdo);
    if (driver_)
        hkernel::unloadDriver(driver_);
}

PDEVICE_OBJECT UsbHub::plug(UsbDevice& device, const hkernel::PhysicalDevice& info)
{
    PDEVICE_OBJECT pdo = nullptr;
    // The extension holds nothing but a pointer to the Port, which ports_ owns.
    if (!NT_SUCCESS(IoCreateDevice(driver_, sizeof(Port*), nullptr, FILE_DEVICE_USB, FILE_AUTOGENERATED_DEVICE_NAME,
                                   FALSE, &pdo)))
        return nullptr;
    auto port = std::make_unique<Port>();
    port->device = &device;
    port->pdo = pdo;
    // Keeps what follows the last backslash: "USB\VID_1234&PID_5678\7" gives "7". Without a
    // backslash rfind returns npos, adding 1 wraps to 0, and the whole string is used.
    port->instanceId = info.instanceId.substr(info.instanceId.rfind('\\') + 1);
    KeInitializeTimer(&port->lateTimer);
    KeInitializeDpc(&port->lateDpc, &Port::lateAnswers, port.get());
    *static_cast<Port**>(pdo->DeviceExtension) = port.get();
    pdo->Flags |= DO_POWER_PAGABLE;
    // Cleared only once the extension points at the port, because dispatch follows that pointer
    // for each request.
    pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    ports_.push_back(std::move(port));
    hkernel::registerPhysicalDevice(pdo, info);
    return pdo;
}

namespace {

UsbHub::Port* find(const std::list<std::unique_ptr<UsbHub::Port>>& ports, PDEVICE_OBJECT pdo)
{
    for (const auto& p : ports)
        if (p->pdo == pdo)
            return p.get();
    return nullptr;
}

} // namespace

void UsbHub::unplug(PDEVICE_OBJECT pdo)
{
    if (Port* port = find(ports_, pdo)) {
        {
            std::lock_guard lock(port->mutex);
            // Set under the lock, so a request in keep() either sees the flag or is already on the
            // list when failAll sweeps it. The device object itself stays until deletePdo.
            port->gone = true;
        }
        port->failAll(STATUS_NO_SUCH_DEVICE);
    }
}

void UsbHub::deletePdo(PDEVICE_OBJECT pdo)
{
    for (auto it = ports_.begin(); it != ports_.end(); ++it)
        if ((*it)->pdo == pdo) {
            (*it)->removed = true;
            (*it)->failAll(STATUS_NO_SUCH_DEVICE);
            // The order matters: the timer is stopped so that it queues no more DPCs, those
            // already queued get to run, and only then do the device object and the port go.
            KeCancelTimer(&(*it)->lateTimer);
            hkernel::settle(); // a late-answer DPC already queued runs before the port goes
            IoDeleteDevice(pdo);
            ports_.erase(it);
            return;
        }
}

// Call this after queuing IN data from outside a transfer: pushIn only extends the script and does
// not know the port whose reads are waiting.
void UsbHub::deliver(PDEVICE_OBJECT pdo)
{
    if (Port* port = find(ports_, pdo))
        port->playIn();
}

void UsbHub::setCapabilities(PDEVICE_OBJECT pdo, const Capabilities& capabilities)
{
    if (Port* port = find(ports_, pdo))
        port->capabilities = capabilities;
}

void UsbHub::setPortStatus(PDEVICE_OBJECT pdo, ULONG status)
{
    if (Port* port = find(ports_, pdo))
        port->portStatus = status;
}

bool UsbHub::idleCallback(PDEVICE_OBJECT pdo)
{
    Port* port = find(ports_, pdo);
    if (!port || !idlePending(pdo))
        return false;
    USB_IDLE_CALLBACK_INFO info;
    {
        std::lock_guard lock(port->mutex);
        // Copied under the lock and called without it, because the callback may send power or
        // other requests to this same port.
        info = port->idle;
    }
    info.IdleCallback(info.IdleContext);
    return true;
}

bool UsbHub::completeIdle(PDEVICE_OBJECT pdo, NTSTATUS status)
{
    Port* port = find(ports_, pdo);
    if (!port)
        return false;
    // A request that is being cancelled at this moment is not claimed, so the result can be false
    // although idlePending was true just before.
    std::vector<Pending> taken = port->claimAll([](const Pending& q) { return q.kind == PendingKind::Idle; });
    for (Pending& p : taken)
        port->end(p, 0, status);
    return !taken.empty();
}

// Completes the waiting wait-wake requests, as a device signalling remote wakeup would. False
// means that none was there to complete.
bool UsbHub::wake(PDEVICE_OBJECT pdo, NTSTATUS status)
{
    Port* port = find(ports_, pdo);
    if (!port)
        return false;
    std::vector<Pending> taken = port->claimAll([](const Pending& q) { return q.kind == PendingKind::WaitWake; });
    for (Pending& p : taken)
        port->end(p, 0, status);
    return !taken.empty();
}

bool UsbHub::idlePending(PDEVICE_OBJECT pdo) const
{
    const Port* port = find(ports_, pdo);
    if (!port)
        return false;
    std::lock_guard lock(port->mutex);
    return std::any_of(port->pending.begin(), port->pending.end(),
                       [](const Pending& p) { return p.kind == PendingKind::Idle; });
}

bool UsbHub::waitWakePending(PDEVICE_OBJECT pdo) const
{
    const Port* port = find(ports_, pdo);
    if (!port)
        return false;
    std::lock_guard lock(port->mutex);
    return std::any_of(port->pending.begin(), port->pending.end(),
                       [](const Pending& p) { return p.kind == PendingKind::WaitWake; });
}

DEVICE_POWER_STATE UsbHub::powerState(PDEVICE_OBJECT pdo) const
{
    const Port* port = find(ports_, pdo);
    // A device this hub does not know has no power state to report, so it answers unspecified and
    // not D0.
    return port ? port->power : PowerDeviceUnspecified;
}

std::size_t UsbHub::pendingCount(PDEVICE_OBJECT pdo) const
{
    const Port* port = find(ports_, pdo);
    if (!port)
        return 0;
    std::lock_guard lock(port->mutex);
    // Counts requests of all kinds, including one whose cancel routine has been called but has not
    // yet taken it off the list.
    return port->pending.size();
}

std::string UsbHub::pendingReport() const
{
    static const char* const kinds[] = {"transfer", "control", "idle notification", "wait-wake"};
    std::string out;
    for (const auto& port : ports_) {
        std::lock_guard lock(port->mutex);
        for (const Pending& p : port->pending) {
            char line[96];
            // Requests other than transfers show endpoint 0x00, because their entry does not set
            // one.
            std::snprintf(line, sizeof line, "pending %s on endpoint 0x%02X\n", kinds[static_cast<int>(p.kind)],
                          p.endpoint);
            out += line;
        }
    }
    return out;
}

} // namespace usbsim
