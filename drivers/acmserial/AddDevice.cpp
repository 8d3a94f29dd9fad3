// Device creation: the COM number from PortName or the private bitmap, the device and its
// names, the emulated UART's block, and the attachment to the physical device's stack; and
// freeing it all again at removal.
#include "AcmPort.h"

namespace {

// The SERIALCOMM data of a live device of this driver (indexes 0-99) equals `com`.
bool comNameInUse(PCWSTR com, ULONG comBytes)
{
    HANDLE key = NULL;
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, HX_WTEXT("\\Registry\\Machine\\Hardware\\DeviceMap\\SERIALCOMM"));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes)))
        return false;
    bool used = false;
    for (ULONG i = 0; i < 100 && !used; ++i) {
        WCHAR nameBuffer[64];
        UNICODE_STRING name;
        name.Buffer = nameBuffer;
        name.Length = 0;
        name.MaximumLength = sizeof(nameBuffer);
        RtlAppendUnicodeToString(&name, HX_WTEXT("\\Device\\"));
        RtlAppendUnicodeToString(&name, AcmNamePrefix);
        AcmAppendNumber(&name, i);
        UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + 32];
        ULONG needed = 0;
        if (!NT_SUCCESS(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof(buffer), &needed)))
            continue;
        auto* v = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
        used = v->DataLength == comBytes && RtlCompareMemory(v->Data, com, comBytes) == comBytes;
    }
    ZwClose(key);
    return used;
}

// The COM number of a new device: its PortName, or one claimed from the private bitmap; 0 when
// the PortName is taken by a live device of this driver or is no "COMn" of at most 12 bytes.
LONG comNumberOf(PDEVICE_OBJECT pdo)
{
    HANDLE key = NULL;
    if (!NT_SUCCESS(IoOpenDeviceRegistryKey(pdo, PLUGPLAY_REGKEY_DEVICE, KEY_READ, &key)))
        return AcmClaimComNumber();
    WCHAR text[9] = {'C', 'O', 'M', 'x', 'x', 'x', 'x', 0, 0}; // the preset of the 18-byte buffer
    UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + 12];
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, HX_WTEXT("PortName"));
    ULONG needed = 0;
    const NTSTATUS status = ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof(buffer), &needed);
    ZwClose(key);
    auto* v = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
    if (status == STATUS_OBJECT_NAME_NOT_FOUND || (!NT_SUCCESS(status) && status != STATUS_BUFFER_OVERFLOW))
        return AcmClaimComNumber();
    if (NT_SUCCESS(status) && v->DataLength <= 12)
        RtlCopyMemory(text, v->Data, v->DataLength);
    ULONG length = 0;
    while (length < 8 && text[length])
        ++length;
    if (comNameInUse(text, (length + 1) * sizeof(WCHAR)))
        return 0;
    LONG n = 0;
    for (ULONG i = 3; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

} // namespace

NTSTATUS AcmAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    if (!pdo)
        return STATUS_NO_MORE_ENTRIES;
    const LONG n = comNumberOf(pdo);
    if (n <= 0)
        return STATUS_INSUFFICIENT_RESOURCES;
    const UCHAR k = AcmDriver.NextInstance;

    UNICODE_STRING deviceName;
    NTSTATUS status = AcmMakeName(&deviceName, 258, HX_WTEXT("\\Device\\"), AcmNamePrefix);
    if (NT_SUCCESS(status))
        status = AcmAppendNumber(&deviceName, k);
    if (!NT_SUCCESS(status)) {
        AcmFreeName(&deviceName);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    PDEVICE_OBJECT device = NULL;
    status = IoCreateDevice(driver, sizeof(AcmPortExtension), &deviceName, FILE_DEVICE_SERIAL_PORT, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) {
        AcmFreeName(&deviceName);
        return status;
    }
    auto* port = static_cast<AcmPortExtension*>(device->DeviceExtension);
    RtlZeroMemory(port, sizeof(*port));
    port->Self = device;
    port->Pdo = pdo;
    port->Driver = driver;
    port->DeviceName = deviceName;
    port->PendingRequests = 1;
    port->PendingWork = 1;
    port->PowerManaged = 1;
    port->PowerPolicyOwner = 1;
    port->DevicePower = PowerDeviceD0;
    port->SystemPower = PowerSystemWorking;
    port->TxFifoAmount = AcmDriver.Defaults.TxFIFO;
    KeInitializeSpinLock(&port->FlagLock);
    InitializeListHead(&port->HeldRequests);
    ExInitializeFastMutex(&port->OpenMutex);
    ExInitializeFastMutex(&port->CloseMutex);
    KeInitializeEvent(&port->StartDone, SynchronizationEvent, FALSE);
    KeInitializeEvent(&port->PendingDrained, SynchronizationEvent, FALSE);
    KeInitializeEvent(&port->PendingWorkDrained, SynchronizationEvent, FALSE);
    if (NT_SUCCESS(AcmMakeName(&port->LinkName, 258, HX_WTEXT("\\DosDevices\\"), AcmNamePrefix)) &&
        NT_SUCCESS(AcmAppendNumber(&port->LinkName, k)))
        IoCreateSymbolicLink(&port->LinkName, &port->DeviceName);

    device->Flags |= DO_POWER_PAGABLE;
    device->Flags &= ~DO_DEVICE_INITIALIZING;

    port->Uart = static_cast<AcmUartState*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(AcmUartState), ACM_POOL_TAG));
    if (port->Uart)
        RtlZeroMemory(port->Uart, sizeof(AcmUartState));
    // A stack to attach to is needed as much as the block: without one the first pass-down
    // would have nowhere to go.
    port->Lower = port->Uart ? IoAttachDeviceToDeviceStack(device, pdo) : NULL;
    if (!port->Lower) {
        const NTSTATUS failure = port->Uart ? STATUS_NO_SUCH_DEVICE : STATUS_INSUFFICIENT_RESOURCES;
        if (port->Uart)
            ExFreePoolWithTag(port->Uart, ACM_POOL_TAG);
        if (port->LinkName.Buffer)
            IoDeleteSymbolicLink(&port->LinkName);
        AcmFreeName(&port->LinkName);
        AcmFreeName(&port->DeviceName);
        IoDeleteDevice(device);
        return failure;
    }
    AcmUartState* uart = port->Uart;
    uart->ComNumber = n;
    uart->Instance = k;
    uart->Lsr = 0x60;
    uart->Lcr = 0x03;
    uart->Iir = 0xE1;
    uart->UsbIoStopped = 1;
    KeInitializeEvent(&uart->UartEvent, SynchronizationEvent, FALSE);
    KeInitializeSpinLock(&uart->DeviceLock);
    KeInitializeEvent(&port->AsyncUsbDrained, NotificationEvent, FALSE);
    if (!NT_SUCCESS(AcmAllocateUart(port))) {
        ExFreePoolWithTag(uart, ACM_POOL_TAG);
        IoDetachDevice(port->Lower);
        IoDeleteSymbolicLink(&port->LinkName);
        AcmFreeName(&port->LinkName);
        AcmFreeName(&port->DeviceName);
        IoDeleteDevice(device);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    AcmInitEngine(port);
    device->Flags |= DO_BUFFERED_IO;
    ++AcmDriver.DeviceCount;
    ++AcmDriver.NextInstance;
    return status;
}

// Removal's end: the block, the attachment, the names and the device; the instance index is
// given back when this was the newest device.
void AcmFreeDevice(AcmPortExtension* port)
{
    const UCHAR k = port->Uart->Instance;
    AcmFreeUsb(port);
    AcmFreeUart(port);
    ExFreePoolWithTag(port->Uart, ACM_POOL_TAG);
    port->Uart = NULL;
    IoDetachDevice(port->Lower);
    if (port->LinkName.Buffer)
        IoDeleteSymbolicLink(&port->LinkName);
    AcmFreeName(&port->LinkName);
    AcmFreeName(&port->ComLinkName);
    AcmFreeName(&port->ComName);
    AcmFreeName(&port->DeviceName);
    IoDeleteDevice(port->Self);
    --AcmDriver.DeviceCount;
    if (AcmDriver.NextInstance == static_cast<UCHAR>(k + 1))
        AcmDriver.NextInstance = k;
}
