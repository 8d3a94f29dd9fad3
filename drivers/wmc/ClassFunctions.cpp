// The pieces the device-management and OBEX class functions share.
#include "wmc/ClassFunctions.h"

#include "serial/ModemDriver.h"
#include "serial/RequestQueues.h"
#include "usblib/Memory.h"

namespace {

// Supplies the serial behaviour that class functions build on: a driver descriptor, an IOCTL
// table, fixed port properties, simulated modem lines and an immediate character. The table starts
// from the framework's defaults and replaces three slots, one of them with the modem status
// handler here, which reports the line bits that VexaMODEM_FakeModemLines leaves in OutputLines.
// The immediate character goes out in the application's IRP, with ImmediateCharPending as the
// claim that admits one at a time until the completion routine drops it.
const ULONG kReturnedProperties = 64;
const ULONG kProviderOffset = 60; // ProvChar in the 100-byte record
const ULONG kProviderCharacters = 20;
const ULONG kSuspendKeepsLines = 0x2; // bit 1 of EnableSelectiveSuspendHeuristics

VOID put16(PUCHAR at, USHORT value)
{
    at[0] = static_cast<UCHAR>(value);
    at[1] = static_cast<UCHAR>(value >> 8);
}
// Low half first, so the bytes are little-endian whatever the alignment: 0x1007FFFF is stored as
// FF FF 07 10.
VOID put32(PUCHAR at, ULONG value)
{
    put16(at, static_cast<USHORT>(value));
    put16(at + 2, static_cast<USHORT>(value >> 16));
}

NTSTATUS getModemStatus(PDEVICE_OBJECT device, PIRP irp, PUCHAR)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(ULONG) || !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    SerialExtension* s = VexaMODEM_Extension(device);
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    // The high four bits hold the input lines and the low two are DTR and RTS, which are masked
    // off: 0x33 reports 0x30, CTS and DSR.
    const UCHAR lines = static_cast<UCHAR>(s->OutputLines & 0xF0);
    KeReleaseSpinLock(&s->Lock, irql);
    const ULONG status = VexaMODEM_UpdateModemStatus(device, irp, lines);
    RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, &status, sizeof(status));
    // The I/O manager copies this many bytes of the system buffer back to the caller.
    irp->IoStatus.Information = sizeof(status);
    return STATUS_SUCCESS;
}

// One block carries the URB, its character and the way back to the port, so a single free ends the
// request. The URB comes first and so has the block's own alignment.
struct ImmediateChar {
    UCHAR Urb[VEXA_SERIAL_URB_BUFFER_SIZE];
    SerialExtension* Serial;
    UCHAR Character;
};

NTSTATUS NTAPI immediateDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    ImmediateChar* request = static_cast<ImmediateChar*>(context);
    // Read before the free, because the pointer lives in the block that goes away.
    SerialExtension* s = request->Serial;
    ExFreePool(request);
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&s->ImmediateCharPending), 0);
    irp->IoStatus.Information = 0;
    // The sender returns the lower driver's status without marking the IRP itself, so a pending
    // return has to be passed up here.
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    return STATUS_SUCCESS;
}

} // namespace

VOID VexaMODEM_FillClassProperties(SerialCommProperties* properties, const WCHAR* provider)
{
    // Fields not written below, such as the four bytes at offset 8, stay zero, and so does the
    // rest of a short provider name.
    RtlZeroMemory(properties, sizeof(*properties));
    properties->Signature = VEXA_CLASS_PROPERTIES_SIGNATURE;
    properties->Identification[0] = 1; // read by nothing
    properties->Identification[1] = 0;
    PUCHAR r = properties->Record;
    put16(r + 0, VEXA_CLASS_PROPERTIES_RECORD); // PacketLength
    put16(r + 2, 2);                            // PacketVersion
    put32(r + 4, 1);                            // ServiceMask
    put32(r + 12, 0x1000);                      // MaxTxQueue
    put32(r + 16, 0x1000);                      // MaxRxQueue
    put32(r + 20, 0x10000000);                  // MaxBaud
    put32(r + 24, 1);                           // ProvSubType
    put32(r + 28, 0xFF);                        // ProvCapabilities
    put32(r + 32, 0x7F);                        // SettableParams
    put32(r + 36, 0x1007FFFF);                  // SettableBaud
    put16(r + 40, 0x000F);                      // SettableData
    put16(r + 42, 0x1F07);                      // SettableStopParity
    put32(r + 44, 0x1000);                      // CurrentTxQueue
    put32(r + 48, 0x1000);                      // CurrentRxQueue
    // At most 20 characters fit: the last one, i = 19, fills bytes 98 and 99. A name of that
    // length leaves no terminator in the record.
    for (ULONG i = 0; i < kProviderCharacters && provider[i]; ++i)
        put16(r + kProviderOffset + 2 * i, static_cast<USHORT>(provider[i]));
}

// Starts from a copy of the framework's descriptor, so entries not replaced here keep its values
// and the original is unchanged. The templates and lists are stored as pointers and must outlive
// the descriptor.
VOID VexaMODEM_BuildClassDescriptor(ClassDriverDescriptor* descriptor, PCWSTR linkTemplate, PCWSTR nameTemplate,
                                    const InterfaceGuidBlock* guids, const FunctionMatchEntry* functions,
                                    PDRIVER_ADD_DEVICE addDevice)
{
    *descriptor = *VexaMODEM_Descriptor();
    descriptor->AddDevice = addDevice;
    descriptor->SymbolicLinkTemplate = linkTemplate;
    descriptor->DeviceNameTemplate = nameTemplate;
    descriptor->InterfaceGuids = guids;
    descriptor->FunctionMatchList = functions;
}

VOID VexaMODEM_FakeModemLines(SerialExtension* s, BOOLEAN always)
{
    if (!always && (s->Parameters.EnableSelectiveSuspendHeuristics & kSuspendKeepsLines))
        return;
    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    // DTR and RTS survive and the other bits are replaced by CTS and DSR: 0x83 becomes 0x33.
    // LineState only gains the two bits.
    s->OutputLines = (s->OutputLines & 0x3) | 0x30;
    s->LineState |= 0x30;
    KeReleaseSpinLock(&s->Lock, irql);
}

NTSTATUS VexaMODEM_SendImmediateChar(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete,
                                     VEXA_IMMEDIATE_URB_BUILDER* build, NTSTATUS preset)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.DeviceIoControl.InputBufferLength < 1 || !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    SerialExtension* s = VexaMODEM_Extension(device);
    // The exchange returns the old value: 0 means this request now holds the claim, 1 that another
    // is still on its way.
    if (InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&s->ImmediateCharPending), 1, 0) != 0) {
        irp->IoStatus.Information = 0;
        return STATUS_INVALID_PARAMETER;
    }
    NTSTATUS status = STATUS_SUCCESS;
    auto* request = static_cast<ImmediateChar*>(VexaUSB_AllocateZeroedPool(&status, sizeof(ImmediateChar), VEXA_USB_TAG_ZEROED));
    if (!request) {
        // Without this release, each later immediate character would be refused as busy.
        InterlockedExchange(reinterpret_cast<volatile LONG*>(&s->ImmediateCharPending), 0);
        return status;
    }
    request->Serial = s;
    request->Character = *static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
    PURB urb = reinterpret_cast<PURB>(request->Urb);
    // The builder gets the character's address inside the request block, which lives until the
    // completion routine frees it.
    build(s, urb, &request->Character);
    irp->IoStatus.Status = preset;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, &immediateDone, request, TRUE, TRUE, TRUE);
    InterlockedIncrement(reinterpret_cast<volatile LONG*>(&s->Perf.TransmittedCount));
    *complete = 0;
    // The completion routine may already have freed the request when this call returns, so nothing
    // after it may use the block.
    return IoCallDriver(s->UsbExtension->LowerDeviceObject, irp);
}

VEXA_SERIAL_IOCTL_HANDLER* const* VexaMODEM_ClassIoctlTable(VEXA_SERIAL_IOCTL_HANDLER** table,
                                                           VEXA_SERIAL_IOCTL_HANDLER* immediateChar,
                                                           VEXA_SERIAL_IOCTL_HANDLER* getProperties)
{
    // The table's first slot must start out NULL. Once filled, the table is returned as it is, and
    // handlers passed on a later call are ignored.
    if (!table[0]) {
        // Slot 0 is skipped so that it stays empty until the others are in place.
        for (ULONG i = 1; i < VEXA_SERIAL_IOCTL_COUNT; ++i)
            table[i] = VexaMODEM_DefaultIoctlTable[i];
        table[5] = immediateChar;
        table[25] = &getModemStatus;
        table[28] = getProperties;
        table[0] = VexaMODEM_DefaultIoctlTable[0]; // last: it marks the table filled
    }
    return table;
}

NTSTATUS VexaMODEM_GiveClassProperties(PIRP irp, const SerialCommProperties* properties)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.DeviceIoControl.OutputBufferLength < kReturnedProperties || !irp->AssociatedIrp.SystemBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    // The 64 bytes end inside the provider name: 60 bytes of fixed fields and its first two
    // characters.
    RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, properties->Record, kReturnedProperties);
    irp->IoStatus.Information = kReturnedProperties;
    return STATUS_SUCCESS;
}
