// Counted names with their own buffers, publishing the COM name and withdrawing it.
#define INITGUID
#include "AcmPort.h"

#include "hkernel/SerialApi.h"

// Builds counted strings in pool buffers and uses them to make a port known to the system under
// its COM name. Publishing goes in steps: the PortName value, a symbolic link to the device, a
// SERIALCOMM entry and a device interface, each tried only if the one before succeeded. A failure
// after the key is opened rolls back through one helper. Marks in the port extension carry what
// was made over to the later undo, which the surprise removal and the removal both call.
NTSTATUS AcmAppendNumber(PUNICODE_STRING text, ULONG value)
{
    // The largest ULONG, 4294967295, takes ten digits, so it fits with a terminator.
    WCHAR digits[12];
    UNICODE_STRING number;
    number.Buffer = digits;
    number.Length = 0;
    number.MaximumLength = sizeof(digits);
    const NTSTATUS status = RtlIntegerToUnicodeString(value, 10, &number);
    return NT_SUCCESS(status) ? RtlAppendUnicodeStringToString(text, &number) : status;
}

NTSTATUS AcmMakeName(PUNICODE_STRING name, USHORT bytes, PCWSTR a, PCWSTR b)
{
    name->Buffer = static_cast<PWCH>(ExAllocatePoolWithTag(NonPagedPool, bytes, ACM_POOL_TAG));
    if (!name->Buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The zero fill, with the last WCHAR kept out of MaximumLength, leaves the text terminated
    // after any append; callers pass Buffer on as a plain string.
    RtlZeroMemory(name->Buffer, bytes);
    name->Length = 0;
    name->MaximumLength = static_cast<USHORT>(bytes - sizeof(WCHAR)); // room for a terminator
    NTSTATUS status = RtlAppendUnicodeToString(name, a);
    if (NT_SUCCESS(status) && b)
        status = RtlAppendUnicodeToString(name, b);
    // A text that does not fit gives its buffer back here, so a failed call leaves the caller
    // nothing to free.
    if (!NT_SUCCESS(status))
        AcmFreeName(name);
    return status;
}

void AcmFreeName(PUNICODE_STRING name)
{
    if (name->Buffer)
        ExFreePoolWithTag(name->Buffer, ACM_POOL_TAG);
    name->Buffer = NULL;
    name->Length = name->MaximumLength = 0;
}

namespace {

void undoPublication(AcmPortExtension* port, bool interfaceRegistered)
{
    AcmFreeName(&port->ComName);
    // The link is deleted by its name, so this must come before that name is freed.
    if (port->ComLinkCreated) {
        IoDeleteSymbolicLink(&port->ComLinkName);
        port->ComLinkCreated = 0;
    }
    AcmFreeName(&port->ComLinkName);
    RtlDeleteRegistryValue(RTL_REGISTRY_DEVICEMAP, HX_WTEXT("SERIALCOMM"), port->DeviceName.Buffer);
    port->SerialCommWritten = 0;
    if (interfaceRegistered) {
        IoSetDeviceInterfaceState(&port->InterfaceName, FALSE);
        RtlFreeUnicodeString(&port->InterfaceName);
    }
}

} // namespace

NTSTATUS AcmPublishComName(AcmPortExtension* port)
{
    NTSTATUS status = AcmMakeName(&port->ComName, 66, HX_WTEXT("COM"), NULL);
    if (NT_SUCCESS(status))
        status = AcmAppendNumber(&port->ComName, static_cast<ULONG>(port->Uart->ComNumber));
    if (!NT_SUCCESS(status)) {
        AcmFreeName(&port->ComName);
        return status;
    }
    HANDLE key = NULL;
    status = IoOpenDeviceRegistryKey(port->Pdo, PLUGPLAY_REGKEY_DEVICE, KEY_WRITE, &key);
    if (!NT_SUCCESS(status)) {
        AcmFreeName(&port->ComName);
        return status;
    }
    UNICODE_STRING portName;
    RtlInitUnicodeString(&portName, HX_WTEXT("PortName"));
    // The stored size counts the terminator, which Length leaves out: COM12 has Length 10 and is
    // written as 12 bytes.
    status = ZwSetValueKey(key, &portName, 0, REG_SZ, port->ComName.Buffer, port->ComName.Length + sizeof(WCHAR));
    ZwClose(key);
    bool registered = false;
    // The prefix takes 24 bytes. For COM12 the buffer is 10 + 32 = 42 bytes with 40 usable, and
    // the link needs 34.
    if (NT_SUCCESS(status))
        status = AcmMakeName(&port->ComLinkName, static_cast<USHORT>(port->ComName.Length + 32), HX_WTEXT("\\DosDevices\\"),
                             port->ComName.Buffer);
    if (NT_SUCCESS(status)) {
        status = IoCreateSymbolicLink(&port->ComLinkName, &port->DeviceName);
        port->ComLinkCreated = NT_SUCCESS(status) ? 1 : 0;
    }
    if (NT_SUCCESS(status)) {
        // The device name is the value's name and the COM name its data, so the undo deletes by
        // device name.
        status = RtlWriteRegistryValue(RTL_REGISTRY_DEVICEMAP, HX_WTEXT("SERIALCOMM"), port->DeviceName.Buffer, REG_SZ,
                                       port->ComName.Buffer, port->ComName.Length + sizeof(WCHAR));
        port->SerialCommWritten = NT_SUCCESS(status) ? 1 : 0;
    }
    if (NT_SUCCESS(status)) {
        status = IoRegisterDeviceInterface(port->Pdo, &GUID_DEVINTERFACE_COMPORT, NULL, &port->InterfaceName);
        // Kept apart from status, because enabling can still fail after registration has allocated
        // the interface name.
        registered = NT_SUCCESS(status);
        if (registered)
            status = IoSetDeviceInterfaceState(&port->InterfaceName, TRUE);
    }
    if (!NT_SUCCESS(status))
        undoPublication(port, registered);
    return status;
}

// Each registration is undone once: the marks say what is still there.
void AcmUndoNaming(AcmPortExtension* port)
{
    if (port->ComLinkName.Buffer && port->ComLinkCreated) {
        if (port->InterfaceName.Buffer) {
            IoSetDeviceInterfaceState(&port->InterfaceName, FALSE);
            RtlFreeUnicodeString(&port->InterfaceName);
        }
        IoDeleteSymbolicLink(&port->ComLinkName);
        AcmFreeName(&port->ComLinkName);
        AcmFreeName(&port->ComName);
        port->ComLinkCreated = 0;
    }
    // The COM number is given back together with the SERIALCOMM entry, and clearing the mark keeps
    // a second call from releasing it again.
    if (port->SerialCommWritten) {
        RtlDeleteRegistryValue(RTL_REGISTRY_DEVICEMAP, HX_WTEXT("SERIALCOMM"), port->DeviceName.Buffer);
        AcmReleaseComNumber(port->Uart->ComNumber);
        port->SerialCommWritten = 0;
    }
}
