// The port's COM identity: its "\DosDevices\COMn" link, the port defaults written once under
// Ports, the DEVICEMAP SERIALCOMM value and the COM-port device interface; and their removal.
#define INITGUID
#include "serial/SerialExtension.h"

#include "VexaSupport.h"
#include "usblib/CountedString.h"
#include "usblib/Format.h"
#include "usblib/Registry.h"

namespace {

const ULONG kComDigitsMax = 3;

// The part of a name after its last backslash.
PCWSTR lastComponent(const UNICODE_STRING& name)
{
    // Length is in bytes. "\Device\Abc0" gives "Abc0", and a name without a backslash comes back
    // whole. The result points into the name's own buffer and callers read it up to a terminating
    // zero, which that buffer must hold.
    const ULONG count = name.Length / sizeof(WCHAR);
    ULONG start = 0;
    for (ULONG i = 0; i < count; ++i)
        if (name.Buffer[i] == L'\\')
            start = i + 1;
    return name.Buffer + start;
}

// The SERIALCOMM value's name: the whole device name on index 4 and above.
PCWSTR serialCommValueName(const UsbDeviceExtension* x, ULONG index)
{
    // Writing and deleting the value both take its name from here; a change in one place only
    // would leave a stale entry behind.
    return index >= 4 ? x->DeviceName.Buffer : lastComponent(x->DeviceName);
}

// Codes 0 to 4 pick a letter; a larger one falls back to N instead of reading past the table.
WCHAR parityLetter(UCHAR parity)
{
    static const WCHAR kLetters[] = {L'N', L'O', L'E', L'M', L'S'};
    return parity < sizeof(kLetters) / sizeof(kLetters[0]) ? kLetters[parity] : L'N';
}

// These are codes, not counts: 1 means one and a half stop bits, and any code but 1 and 2 gives
// "1".
PCWSTR stopBitsText(UCHAR code)
{
    if (code == 1)
        return HX_WTEXT("1.5");
    if (code == 2)
        return HX_WTEXT("2");
    return HX_WTEXT("1");
}

// Writes "<COM>:" = "baud,parity,word length,stop bits" under Ports, once: only while the driver
// key holds OverrideDefaultPortSettings, which is deleted.
VOID writePortDefaults(SerialExtension* s, PDEVICE_OBJECT pdo, PCWSTR comName)
{
    ULONG ignored = 0;
    if (!NT_SUCCESS(VexaUSB_ReadRegistryDword(pdo, 0, HX_WTEXT("OverrideDefaultPortSettings"), &ignored)))
        return;
    // The mark goes before the texts are built, so a failure further down is not tried again at
    // the next call.
    VexaUSB_WriteRegistryDword(pdo, 0, HX_WTEXT("OverrideDefaultPortSettings"), NULL);
    UNICODE_STRING valueName = {};
    UNICODE_STRING data = {};
    // For COM5 at 115200 baud with parity 0, word length 8 and stop code 0, this writes "COM5:" =
    // "115200,N,8,1". Both strings start zeroed, as the second is never formatted when the first
    // fails.
    if (NT_SUCCESS(VexaUSB_FormatString(&valueName, TRUE, HX_WTEXT("%ls:"), comName)) &&
        NT_SUCCESS(VexaUSB_FormatString(&data, TRUE, HX_WTEXT("%lu,%lc,%ld,%ls"), s->Line.BaudRate,
                                        parityLetter(s->Line.Parity), static_cast<LONG>(s->Line.WordLength),
                                        stopBitsText(s->Line.StopBits))))
        RtlWriteRegistryValue(RTL_REGISTRY_WINDOWS_NT, HX_WTEXT("Ports"), valueName.Buffer, REG_SZ,
                              data.Buffer, data.Length);
    VexaUSB_FreeCountedString(&valueName);
    VexaUSB_FreeCountedString(&data);
}

// PortName, else Identifier, from the hardware key; taken only as a COM name, so that a registry
// text cannot place the link elsewhere in the object namespace.
PWSTR readComName(PDEVICE_OBJECT pdo)
{
    PWSTR name = NULL;
    // A read that succeeds but yields no text counts as missing, and Identifier is tried.
    if (!NT_SUCCESS(VexaUSB_ReadRegistryValue(pdo, PLUGPLAY_REGKEY_DEVICE, HX_WTEXT("PortName"), &name)) || !name) {
        name = NULL;
        if (!NT_SUCCESS(VexaUSB_ReadRegistryValue(pdo, PLUGPLAY_REGKEY_DEVICE, HX_WTEXT("Identifier"), &name)))
            name = NULL;
    }
    // A PortName that is present but unfit, such as "LPT1", gives NULL without a look at
    // Identifier. A name that is returned belongs to the caller, who frees it with ExFreePool.
    if (name && !VexaMODEM_IsComName(name)) {
        ExFreePool(name);
        name = NULL;
    }
    return name;
}

VOID deleteLink(PUNICODE_STRING link)
{
    if (!link->Buffer)
        return;
    IoDeleteSymbolicLink(link);
    VexaUSB_FreeCountedString(link);
}

} // namespace

// Takes upper-case COM and one to three digits up to the end: "COM12" passes; "COM", "com1",
// "COM1:" and "COM1234" do not. The prefix tests run left to right, so a shorter text stops at its
// terminator.
BOOLEAN VexaMODEM_IsComName(PCWSTR name)
{
    if (!name || name[0] != L'C' || name[1] != L'O' || name[2] != L'M')
        return FALSE;
    ULONG digits = 0;
    for (PCWSTR c = name + 3; *c; ++c) {
        if (*c < L'0' || *c > L'9' || ++digits > kComDigitsMax)
            return FALSE;
    }
    return digits != 0;
}

// The order matters: the COM name settles the link name, whose last part becomes the SERIALCOMM
// data, and the interface is enabled last, when the port can already be found by name.
NTSTATUS VexaMODEM_NameComPort(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    SerialExtension* s = VexaMODEM_Extension(device);
    if (!x || !s)
        return STATUS_INVALID_PARAMETER;
    VEXA_IoRegisterDeviceInterface_ROUTINE registerInterface = NULL;
    VEXA_IoSetDeviceInterfaceState_ROUTINE setState = NULL;
    // Below index 4, or without both interface routines, the port gets no link and no registry
    // value, and that counts as success.
    if (s->SystemVersionIndex < 4 || !NT_SUCCESS(VexaWH_FindIoRegisterDeviceInterface(&registerInterface)) ||
        !NT_SUCCESS(VexaWH_FindIoSetDeviceInterfaceState(&setState)))
        return STATUS_SUCCESS;

    PDEVICE_OBJECT pdo = x->PhysicalDeviceObject;
    PWSTR comName = readComName(pdo);
    // Without a usable COM name the existing SymbolicLinkName stays, and its last part is what
    // SERIALCOMM receives.
    if (comName) {
        writePortDefaults(s, pdo, comName);
        // The library's own DOS name was never made a link (the framework's CreateSymbolicLink
        // hook makes none): the name is only replaced.
        VexaUSB_FreeCountedString(&x->SymbolicLinkName);
        if (NT_SUCCESS(VexaUSB_ConcatenateStrings(&x->SymbolicLinkName, HX_WTEXT("\\DosDevices\\"), comName, HX_WTEXT(""))))
            IoCreateUnprotectedSymbolicLink(&x->SymbolicLinkName, &x->DeviceName);
        ExFreePool(comName);
    }

    if (!x->SymbolicLinkName.Buffer || !x->DeviceName.Buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    PCWSTR portName = lastComponent(x->SymbolicLinkName);
    ULONG portBytes = 0;
    // Counts in bytes, two for each character: "COM3" gives 8, and the write adds 2 for the
    // terminator.
    while (portName[portBytes / sizeof(WCHAR)] != 0)
        portBytes += sizeof(WCHAR);
    NTSTATUS status = RtlWriteRegistryValue(RTL_REGISTRY_DEVICEMAP, HX_WTEXT("SERIALCOMM"),
                                            serialCommValueName(x, s->SystemVersionIndex), REG_SZ,
                                            const_cast<PWSTR>(portName), portBytes + sizeof(WCHAR));
    if (!NT_SUCCESS(status))
        return status;

    // Registering only creates the interface and its link name; it stays hidden from applications
    // until setState turns it on. The name is kept for VexaMODEM_DisableComPortInterface, which
    // needs it to turn the interface off and then frees it.
    status = registerInterface(pdo, &GUID_DEVINTERFACE_COMPORT, NULL, &x->InterfaceLinkName);
    if (!NT_SUCCESS(status))
        return status;
    return setState(&x->InterfaceLinkName, TRUE);
}

NTSTATUS VexaMODEM_CreateSymbolicLink(PDEVICE_OBJECT)
{
    return STATUS_SUCCESS;
}

NTSTATUS VexaMODEM_RemoveSymbolicLinks(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    if (!x)
        return STATUS_INVALID_PARAMETER;
    deleteLink(&x->SymbolicLinkName);
    deleteLink(&x->SecondLinkName);
    return STATUS_SUCCESS;
}

NTSTATUS VexaMODEM_DisableComPortInterface(UsbDeviceExtension* x)
{
    if (!x)
        return STATUS_INVALID_PARAMETER;
    SerialExtension* s = static_cast<SerialExtension*>(x->ClassExtension);
    VEXA_IoSetDeviceInterfaceState_ROUTINE setState = NULL;
    // An empty InterfaceLinkName means that nothing was registered or that it is already off,
    // which is success.
    if (!s || s->SystemVersionIndex < 4 || !x->InterfaceLinkName.Buffer ||
        !NT_SUCCESS(VexaWH_FindIoSetDeviceInterfaceState(&setState)))
        return STATUS_SUCCESS;
    // The name is freed after its last use, even if disabling failed. RtlFreeUnicodeString also
    // clears the buffer pointer, so a second call ends at the test above.
    const NTSTATUS status = setState(&x->InterfaceLinkName, FALSE);
    RtlFreeUnicodeString(&x->InterfaceLinkName);
    return status;
}

NTSTATUS VexaMODEM_ClearComPortRegistration(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    const NTSTATUS status = VexaMODEM_DisableComPortInterface(x);
    SerialExtension* s = VexaMODEM_Extension(device);
    // A nonzero DisableCommPortRegistration leaves the SERIALCOMM value alone. When the value is
    // deleted, the result of that replaces the interface's status.
    if (s && x->DeviceName.Buffer && s->Parameters.DisableCommPortRegistration == 0)
        return RtlDeleteRegistryValue(RTL_REGISTRY_DEVICEMAP, HX_WTEXT("SERIALCOMM"),
                                      serialCommValueName(x, s->SystemVersionIndex));
    return status;
}
