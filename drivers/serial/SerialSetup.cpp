// Set-up and teardown of the serial function: the SerialExtension, the receive ring and the USB
// resources, the serial registry values with their defaults and clamps, the initial settings,
// the driver's device interfaces and the COM identity.
#include "serial/SerialExtension.h"
#include "usblib/BuildVariant.h"
#include "serial/ModemStatusPoll.h"

#include "serial/RequestQueues.h"

#include "VexaSupport.h"
#include "usblib/DeviceDeletion.h"
#include "usblib/DriverRecord.h"
#include "usblib/Memory.h"
#include "usblib/Registry.h"

namespace {

// Kernel times count 100 ns units and a negative one is relative to now, so -1 is the shortest
// delay there is.
const LONGLONG kShortInterval = -1;
const LONGLONG kLongInterval = -10000000;     // 1 s
const LONGLONG kCutOverAmount = 200000000;    // 20 s
const ULONG kDefaultBaudRate = 1200;
const ULONG kDefaultMinGetEncapsulatedSize = 1024;
const ULONG kMaximumMinGetEncapsulatedSize = 4096;
const ULONG kMinimumTimeoutDelayMs = 50;
const ULONG kDefaultStreamObjects = 2;
const ULONG kMinimumStreamObjects = 2;
const ULONG kMaximumStreamObjects = 31;
// Limits the scan in VexaMODEM_ParseLineControl, so a longer text is cut here and then fails the
// stop-bit match.
const ULONG kLineControlChars = 8; // the longest text read: "8N1.5" and a little room

// Bits of EnableSuspendHibernateHeuristics.
const ULONG kSuspendWhileOpen = 0x1;
// Overrides the two bits that can switch suspend on for indexes 2 and 3.
const ULONG kRefuseLowPower = 0x2;
const ULONG kIndex4Clears = 0x4;
const ULONG kIndex2Sets = 0x8;
const ULONG kIndex3Sets = 0x10;
// VexaMODEM_ForceSuspendBit looks at the index bits just when this one is set.
const ULONG kSteered = 0x80000000u;

const ULONG kSurpriseRemovalFailsRequests = 0x1;
const ULONG kSelectiveSuspendIdleTest = 0x1;
const ULONG kCloseProcessingSuspend = 0x2;
const ULONG kTelephonyOpener = 0x8;

// A failed read gives the fallback whatever the call left in value. The optional flag tells a
// stored value from a missing one, which matters when a stored 0 has a meaning of its own.
ULONG readDword(PDEVICE_OBJECT pdo, PCWSTR name, ULONG fallback, BOOLEAN* present = NULL)
{
    ULONG value = fallback;
    const BOOLEAN found = NT_SUCCESS(VexaUSB_ReadRegistryDword(pdo, 0, name, &value));
    if (present)
        *present = found;
    return found ? value : fallback;
}

// Relies on the zeroed SerialExtension: a value that is skipped, such as OverrideTimeoutDelayMS
// when absent, stays 0. It also writes x->UrbTimeout, so it reaches beyond the serial part.
VOID readParameters(SerialExtension* s, UsbDeviceExtension* x)
{
    PDEVICE_OBJECT pdo = x->PhysicalDeviceObject;
    SerialParameters& p = s->Parameters;
    p.InitialBaudRate = readDword(pdo, HX_WTEXT("InitialBaudRate"), kDefaultBaudRate);
    p.AllowSuspendWhileOpen = readDword(pdo, HX_WTEXT("AllowSuspendWhileOpen"), 0);
    p.DisableCommPortRegistration = readDword(pdo, HX_WTEXT("DisableCommPortRegistration"), 0);
    p.SuppressDataMasking = readDword(pdo, HX_WTEXT("SuppressDataMasking"), 0);
    p.MinGetEncapsulatedSize = readDword(pdo, HX_WTEXT("MinGetEncapsulatedSize"), kDefaultMinGetEncapsulatedSize);
    // Clamped at the top alone; a small value or 0 is kept as stored.
    if (p.MinGetEncapsulatedSize > kMaximumMinGetEncapsulatedSize)
        p.MinGetEncapsulatedSize = kMaximumMinGetEncapsulatedSize;
    p.WantClearFeaturePriorToClassOpen = readDword(pdo, HX_WTEXT("WantClearFeaturePriorToClassOpen"), 0);
    p.NeedInitialTxPipeReset = readDword(pdo, HX_WTEXT("NeedInitialTxPipeReset"), 0);
    p.EnablePurgeHeuristics = readDword(pdo, HX_WTEXT("EnablePurgeHeuristics"), 0);
    p.EnableMdmStatusHeuristics = readDword(pdo, HX_WTEXT("EnableMdmStatusHeuristics"), 0);
    // Bit 0 is forced on, so the registry can add bits but not switch this one off.
    p.EnableSurpriseRemovalHeuristics =
        readDword(pdo, HX_WTEXT("EnableSurpriseRemovalHeuristics"), 0) | kSurpriseRemovalFailsRequests;
    p.EnableSuspendHibernateHeuristics = readDword(pdo, HX_WTEXT("EnableSuspendHibernateHeuristics"), 0);
    // The simple switch counts only when the finer value is 0. This is not the last word: setUp
    // later passes the result through VexaMODEM_ForceSuspendBit.
    if (p.AllowSuspendWhileOpen != 0 && p.EnableSuspendHibernateHeuristics == 0)
        p.EnableSuspendHibernateHeuristics = kSuspendWhileOpen;
    BOOLEAN present = FALSE;
    ULONG delay = readDword(pdo, HX_WTEXT("OverrideTimeoutDelayMS"), 0, &present);
    // A missing value leaves UrbTimeout alone, while a stored 0 is raised to 50 ms. Milliseconds
    // become 100 ns units: a stored 10 becomes 50 and then 500000.
    if (present) {
        if (delay < kMinimumTimeoutDelayMs)
            delay = kMinimumTimeoutDelayMs;
        p.OverrideTimeoutDelayMS = delay;
        x->UrbTimeout = static_cast<LONGLONG>(delay) * 10000;
    }
    p.EnableCloseProcessingHeuristics = readDword(pdo, HX_WTEXT("EnableCloseProcessingHeuristics"), 0);
    p.EnableXonXoffProcessingHeuristics = readDword(pdo, HX_WTEXT("EnableXonXoffProcessingHeuristics"), 0);
    // The values later generations added; an older one keeps them 0.
    const BOOLEAN v440 = VexaUSB_BuildHas(VEXA_V4_40);
    p.DelaySetLinkUntilOpen = v440 ? readDword(pdo, HX_WTEXT("DelaySetLinkUntilOpen"), 0) : 0;
    p.EnableWriteHeuristics = v440 ? readDword(pdo, HX_WTEXT("EnableWriteHeuristics"), 0) : 0;
    p.EnableOpenCloseNotificationControl =
        v440 ? readDword(pdo, HX_WTEXT("EnableOpenCloseNotificationControl"), 0) : 0;
    // Placed after the read so that a selective-suspend configuration wins over the registry and
    // over the generation check.
    if (x->SsConfig != 0)
        p.EnableOpenCloseNotificationControl = 1;
    p.EnableSelectiveSuspendHeuristics = v440 ? readDword(pdo, HX_WTEXT("EnableSelectiveSuspendHeuristics"), 0) : 0;
    p.EnableCR3027 = VexaUSB_BuildHas(VEXA_V4_42) ? readDword(pdo, HX_WTEXT("EnableCR3027"), 0) : 0;
    p.EnableRxBulkStream = VexaUSB_BuildHas(VEXA_V4_44) ? readDword(pdo, HX_WTEXT("EnableRxBulkStream"), 0) : 0;
    p.nRxBulkStreamObjects = kDefaultStreamObjects;
    if (p.EnableRxBulkStream != 0) {
        ULONG count = readDword(pdo, HX_WTEXT("nRxBulkStreamObjects"), kDefaultStreamObjects);
        // Held to 2 through 31: a stored 1 becomes 2 and 40 becomes 31. setUp multiplies the ring
        // size by this count, so the bounds also limit the allocation.
        if (count < kMinimumStreamObjects)
            count = kMinimumStreamObjects;
        if (count > kMaximumStreamObjects)
            count = kMaximumStreamObjects;
        p.nRxBulkStreamObjects = count;
    }
    p.AltModemStatus = readDword(pdo, HX_WTEXT("AltModemStatus"), 0) != 0 ? 1 : 0;
}

// A missing or unreadable value leaves the settings as they were, so initialSettings has to run
// first. The text is pool memory that this function must free.
VOID readLineControl(SerialExtension* s, UsbDeviceExtension* x)
{
    PWSTR text = NULL;
    if (!NT_SUCCESS(VexaUSB_ReadRegistryValue(x->PhysicalDeviceObject, PLUGPLAY_REGKEY_DRIVER,
                                              HX_WTEXT("InitialLineControl"), &text)) ||
        !text)
        return;
    VexaMODEM_ParseLineControl(&s->Line, text);
    ExFreePool(text);
}

// The receive ring of `size` bytes with its record.
NTSTATUS allocateRing(SerialExtension* s, ULONG size)
{
    NTSTATUS status = STATUS_SUCCESS;
    // On failure, whatever was already allocated stays in the extension, where
    // VexaMODEM_TeardownDevice frees it.
    s->Ring = static_cast<SerialRing*>(VexaUSB_AllocateZeroedPool(&status, sizeof(SerialRing), VEXA_USB_TAG_ZEROED));
    if (!s->Ring)
        return status;
    s->RingBuffer = static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(&status, size, VEXA_USB_TAG_ZEROED));
    if (!s->RingBuffer)
        return status;
    // Teardown passes this size to freePool, which wipes that many bytes, so it must match the
    // allocation.
    s->RingSize = size;
    s->Ring->Signature = VEXA_SERIAL_RING_SIGNATURE;
    s->Ring->Start = s->RingBuffer;
    // End points one past the last byte, while Get and Put both begin at the first.
    s->Ring->End = s->RingBuffer + size;
    s->Ring->Get = s->RingBuffer;
    s->Ring->Put = s->RingBuffer;
    s->Ring->EndSignature = VEXA_SERIAL_RING_END_SIGNATURE;
    return STATUS_SUCCESS;
}

// Fills the arrays in order and stops at the first failure. The later slots stay NULL from the
// zeroed extension, and teardown skips those.
NTSTATUS allocateUsbResources(SerialExtension* s, UsbDeviceExtension* x)
{
    // One stack location more than the lower driver needs, which leaves one for this driver's own
    // use.
    const CCHAR stackSize = static_cast<CCHAR>(x->LowerDeviceObject->StackSize + 1);
    for (ULONG i = 0; i < VEXA_SERIAL_PRIVATE_IRPS; ++i) {
        s->PrivateIrps[i] = IoAllocateIrp(stackSize, FALSE);
        if (!s->PrivateIrps[i])
            return STATUS_INSUFFICIENT_RESOURCES;
    }
    for (ULONG i = 0; i < VEXA_SERIAL_URB_BUFFERS; ++i) {
        NTSTATUS status = STATUS_SUCCESS;
        s->UrbBuffers[i] = static_cast<PUCHAR>(
            VexaUSB_AllocateZeroedPool(&status, VEXA_SERIAL_URB_BUFFER_SIZE, VEXA_USB_TAG_ZEROED));
        if (!s->UrbBuffers[i])
            return status;
    }
    return STATUS_SUCCESS;
}

VOID initialSettings(SerialExtension* s)
{
    // 0x11 and 0x13 are the ASCII control characters DC1 and DC3, the usual XON and XOFF.
    s->Chars.XonChar = 0x11;
    s->Chars.XoffChar = 0x13;
    s->HandFlow.ControlHandShake = SERIAL_DTR_CONTROL;
    s->HandFlow.FlowReplace = SERIAL_RTS_CONTROL;
    s->OutputLines = 3;
    // Seven data bits, no parity and one stop bit; DataMask must match WordLength, here seven one
    // bits. StopBits 0 means one stop bit, as VexaMODEM_ParseLineControl shows.
    s->Line.WordLength = 7;
    s->Line.DataMask = 0x7F;
    s->Line.Parity = 0;
    s->Line.StopBits = 0;
}

// Builds the extension in dependent steps and returns at the first failure without undoing the
// earlier ones. What has been built hangs off x->ClassExtension, where teardown finds it.
NTSTATUS setUp(PDEVICE_OBJECT device, UsbDeviceExtension* x)
{
    // Buffered and direct I/O exclude each other, so the direct flag is cleared as the buffered
    // one is set.
    device->Flags = (device->Flags | DO_BUFFERED_IO | DO_EXCLUSIVE) & ~DO_DIRECT_IO;
    NTSTATUS status = STATUS_SUCCESS;
    SerialExtension* s = static_cast<SerialExtension*>(
        VexaUSB_AllocateZeroedPool(&status, sizeof(SerialExtension), VEXA_USB_TAG_ZEROED));
    if (!s)
        return status;
    x->ClassExtension = s;
    s->DeviceObject = device;
    s->UsbExtension = x;
    // Without a driver record the index is 0, which picks the old ring default and no poll IRP.
    const ULONG index = x->DriverRecord ? x->DriverRecord->SystemVersionIndex : 0;
    s->SystemVersionIndex = index;

    PDEVICE_OBJECT pdo = x->PhysicalDeviceObject;
    const ULONG fallbackSize = index >= 4 ? VEXA_SERIAL_RING_DEFAULT : VEXA_SERIAL_RING_DEFAULT_OLD;
    ULONG size = readDword(pdo, HX_WTEXT("ReceiveQueueSize"), fallbackSize);
    // A stored size below the minimum is replaced by the default, not raised to the minimum.
    if (size < VEXA_SERIAL_RING_MINIMUM)
        size = fallbackSize;
    s->Parameters.ReceiveQueueSize = size;

    // The events, locks and lists are made ready before the allocations below, so teardown after a
    // failure there works on initialized objects.
    KeInitializeEvent(&s->ReaderEvent, NotificationEvent, FALSE);
    KeInitializeEvent(&s->DeviceGoneEvent, NotificationEvent, FALSE);
    KeInitializeEvent(&s->AtCommand.TransmitDone, NotificationEvent, FALSE);
    KeInitializeEvent(&s->AtCommand.Reply, NotificationEvent, FALSE);
    s->AtCommand.TimeoutMs = 5000;
    s->IoctlTable = VexaMODEM_DefaultIoctlTable;
    s->IoctlCount = VEXA_SERIAL_IOCTL_COUNT;
    // Starts signalled, so a wait for the read to be done returns at once while none has been
    // started.
    KeInitializeEvent(&s->RxReadDone, NotificationEvent, TRUE);
    // A synchronization event that starts signalled admits one waiter and resets itself, so it
    // must be set again before the next can pass.
    KeInitializeEvent(&s->RxStopGate, SynchronizationEvent, TRUE);
    KeInitializeSpinLock(&s->RxDeliveryLock);
    InitializeListHead(&s->ReadQueue);
    InitializeListHead(&s->WriteQueue);
    InitializeListHead(&s->MaskQueue);
    InitializeListHead(&s->PurgeQueue);
    KeInitializeSpinLock(&s->Lock);
    KeInitializeSpinLock(&s->ReceiveHandOverLock);
    VexaMODEM_InitializeReadEngine(s);
    KeInitializeEvent(&s->PollEvent, NotificationEvent, FALSE);
    KeInitializeTimer(&s->PollTimer);
    KeInitializeDpc(&s->PollDpc, &VexaMODEM_ModemStatusPollTimerDpc, s);

    status = allocateUsbResources(s, x);
    if (!NT_SUCCESS(status))
        return status;
    if (index >= 4) {
        s->PollIrp = IoAllocateIrp(static_cast<CCHAR>(x->LowerDeviceObject->StackSize + 1), FALSE);
        if (!s->PollIrp)
            return STATUS_INSUFFICIENT_RESOURCES;
    }

    // Order matters: defaults first, then the registry line text over them, then the parameters,
    // which supply the baud rate and the masking switch.
    initialSettings(s);
    readLineControl(s, x);
    readParameters(s, x);
    s->Line.BaudRate = s->Parameters.InitialBaudRate;
    // Must follow readLineControl, which sets DataMask from the word length and would undo this.
    if (s->Parameters.SuppressDataMasking != 0)
        s->Line.DataMask = 0xFF;
    // The ring grows with the number of stream objects: a base of 16384 with 4 objects gives
    // 65536. The stored parameter is updated below to the real size.
    if (s->Parameters.EnableRxBulkStream != 0)
        size *= s->Parameters.nRxBulkStreamObjects;
    s->Parameters.ReceiveQueueSize = size;
    status = allocateRing(s, size);
    if (!NT_SUCCESS(status))
        return status;
    s->Parameters.EnableSuspendHibernateHeuristics =
        VexaMODEM_ForceSuspendBit(s->Parameters.EnableSuspendHibernateHeuristics, index);
    // The idle test is hooked up after the ring and parameters exist, because it reads the
    // heuristics through ClassExtension.
    if (x->SsConfig != 0 && (s->Parameters.EnableSelectiveSuspendHeuristics & kSelectiveSuspendIdleTest)) {
        x->SsMaySuspendRoutine = &VexaMODEM_SerialIdleTest;
        s->Parameters.EnableCloseProcessingHeuristics |= kCloseProcessingSuspend;
    }

    s->ShortInterval = kShortInterval;
    s->LongInterval = kLongInterval;
    s->CutOverAmount = kCutOverAmount;
    // The thresholds follow the final ring size, so they come after the multiplication. For 4096
    // bytes XoffLimit is 512, XonLimit is 2048 and BufferSizePt8 is 256 + 3072 = 3328, about 81
    // percent.
    s->HandFlow.XoffLimit = static_cast<LONG>(size / 8);
    s->HandFlow.XonLimit = static_cast<LONG>(size / 2);
    s->BufferSizePt8 = size / 16 + (size / 4) * 3;

    status = VexaUSB_RegisterDeviceInterfaces(x);
    if (!NT_SUCCESS(status))
        return status;
    // With registration disabled the device gets its plain symbolic link and VexaMODEM_NameComPort
    // is not called.
    if (s->Parameters.DisableCommPortRegistration != 0)
        return IoCreateUnprotectedSymbolicLink(&x->SymbolicLinkName, &x->DeviceName);
    return VexaMODEM_NameComPort(device);
}

// Wipes the block before freeing it, so the size must not exceed the allocation. NULL is accepted,
// which lets teardown run over a partly built extension.
VOID freePool(PVOID block, SIZE_T size)
{
    if (!block)
        return;
    RtlZeroMemory(block, size);
    ExFreePool(block);
}

} // namespace

// Changes just the parts it recognizes and keeps the rest. "8N1.5" has length 5: WordLength 8,
// DataMask 0xFF, Parity 0, and the three characters "1.5" set StopBits to 1. "7E" sets bits and
// parity and leaves StopBits alone.
VOID VexaMODEM_ParseLineControl(SerialLineSettings* line, PCWSTR text)
{
    ULONG length = 0;
    while (length < kLineControlChars && text[length] != 0)
        ++length;
    if (length == 0)
        return;
    const WCHAR bits = text[0];
    if (bits >= L'5' && bits <= L'8') {
        line->WordLength = static_cast<UCHAR>(bits - L'0');
        // Shifts out the unused high bits: 7 data bits give 0xFF >> 1 = 0x7F, and 5 give 0x1F.
        line->DataMask = static_cast<UCHAR>(0xFF >> (8 - line->WordLength));
    }
    if (length < 2)
        return;
    switch (text[1]) {
    case L'N': case L'n': line->Parity = 0; break;
    case L'O': case L'o': line->Parity = 1; break;
    case L'E': case L'e': line->Parity = 2; break;
    case L'M': case L'm': line->Parity = 3; break;
    case L'S': case L's': line->Parity = 4; break;
    default: break;
    }
    const PCWSTR stop = text + 2;
    const ULONG stopLength = length - 2;
    // The length is compared too, so trailing characters as in "8N12" match nothing and StopBits
    // keeps its value.
    if (stopLength == 1 && stop[0] == L'1')
        line->StopBits = 0;
    else if (stopLength == 1 && stop[0] == L'2')
        line->StopBits = 2;
    else if (stopLength == 3 && stop[0] == L'1' && stop[1] == L'.' && stop[2] == L'5')
        line->StopBits = 1;
}

// Decides bit 0 of h from the index v and ignores its old state. Indexes 1 to 3 default to off: h
// = 0x80000010 with v = 3 gives 0x80000011, but 0x80000012 keeps it off. Other indexes default to
// on, and 0x80000004 with v = 4 turns it off.
ULONG VexaMODEM_ForceSuspendBit(ULONG h, ULONG v)
{
    if (v >= 1 && v <= 3) {
        h &= ~kSuspendWhileOpen;
        if ((h & kSteered) && !(h & kRefuseLowPower) &&
            ((v == 3 && (h & kIndex3Sets)) || (v == 2 && (h & kIndex2Sets))))
            h |= kSuspendWhileOpen;
        return h;
    }
    h |= kSuspendWhileOpen;
    if ((h & kSteered) && v == 4 && (h & kIndex4Clears))
        h &= ~kSuspendWhileOpen;
    return h;
}

// Besides answering, it moves the traffic snapshot forward and resets suspend state, so an extra
// call changes what the next one reports.
BOOLEAN VexaMODEM_SerialIdleTest(UsbDeviceExtension* x)
{
    SerialExtension* s = static_cast<SerialExtension*>(x->ClassExtension);
    // Exchanging 0 for 0 changes nothing and is used as an atomic read. The later decisions use
    // this one copy, even if the flags change meanwhile.
    const LONG f = InterlockedCompareExchange(&x->SsFlags, 0, 0);
    BOOLEAN idle = f != 0 && !(f & 0xFB0);
    if (s) {
        KIRQL irql;
        KeAcquireSpinLock(&s->Lock, &irql);
        const ULONG received = s->Perf.ReceivedCount;
        const ULONG transmitted = s->Perf.TransmittedCount;
        // An open port is idle only while nothing moved since the last test and no telephony
        // program holds it.
        if (idle && s->OpenCount != 0)
            idle = InterlockedCompareExchange(&x->SsOpenCount, 0, 0) <= 1 &&
                   !(s->Parameters.EnableSelectiveSuspendHeuristics & kTelephonyOpener) &&
                   received == s->IdleReceivedCount && transmitted == s->IdleTransmittedCount;
        // Saved even when the port is busy, so the next test compares against this one. If the
        // count goes from 100 to 120 the port is busy, and if it is still 120 next time that check
        // passes.
        s->IdleReceivedCount = received;
        s->IdleTransmittedCount = transmitted;
        KeReleaseSpinLock(&s->Lock, irql);
    }
    if (f & VEXA_SS_TIMER_ARMED)
        InterlockedAnd(&x->SsFlags, ~static_cast<LONG>(VEXA_SS_TIMER_ARMED));
    else
        InterlockedExchange(&x->SsOpenCount, 0);
    return idle;
}

NTSTATUS VexaMODEM_InitSerialDevice(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x)
        return STATUS_INVALID_PARAMETER;
    return setUp(device, x);
}

// Shuts off the ways in first, then stops reception, and frees memory last. A device without a
// serial extension is left alone.
VOID VexaMODEM_TeardownDevice(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    SerialExtension* s = VexaMODEM_Extension(device);
    if (!s)
        return;
    VexaMODEM_RemoveSymbolicLinks(device);
    if (s->SerialDeviceHandle != 0) {
        const PVOID handle = reinterpret_cast<PVOID>(s->SerialDeviceHandle);
        // Cleared before the call, so the extension no longer holds a handle that is being
        // removed.
        s->SerialDeviceHandle = 0;
        VexaCM_RemoveSerialDevice(handle);
    }
    VexaUSB_DisableDeviceInterfaces(device);
    // The receive IRP and the read engine are stopped before the buffers, IRPs and ring below are
    // released.
    VexaMODEM_EnterRxStop(s);
    VexaMODEM_KillRxIrp(device);
    VexaMODEM_LeaveRxStop(s);
    VexaMODEM_StopReadEngine(s);
    for (ULONG i = 0; i < VEXA_SERIAL_URB_BUFFERS; ++i)
        freePool(s->UrbBuffers[i], VEXA_SERIAL_URB_BUFFER_SIZE);
    for (ULONG i = 0; i < VEXA_SERIAL_PRIVATE_IRPS; ++i)
        if (s->PrivateIrps[i])
            IoFreeIrp(s->PrivateIrps[i]);
    freePool(s->RingBuffer, s->RingSize);
    freePool(s->Ring, sizeof(SerialRing));
    if (s->PollIrp) {
        KeCancelTimer(&s->PollTimer);
        IoFreeIrp(s->PollIrp);
    }
    // Freed after everything it points to, since the pointers and RingSize are read from it.
    freePool(s, sizeof(SerialExtension));
    x->ClassExtension = NULL;
}
