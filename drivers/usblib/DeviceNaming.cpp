// Device object creation: instance numbers, device and link names.
#include "usblib/AddDevice.h"
#include "usblib/BuildVariant.h"

#include "usblib/CountedString.h"
#include "usblib/Memory.h"
#include "usblib/Registry.h"

namespace {

const ULONG kBitmapBytes = VEXA_INSTANCE_NUMBERS / 8;

// Number n is bit n % 8 of byte n / 8: number 10 is bit 2 of byte 1.
struct InstanceUse {
    UCHAR bitmap[kBitmapBytes];
    ULONG liveDevices;   // devices still taking USB requests
    ULONG highestPlusOne; // 0 when the list is empty
};

UsbDeviceExtension* extensionOfEntry(PLIST_ENTRY entry)
{
    return CONTAINING_RECORD(entry, UsbDeviceExtension, DeviceListEntry);
}

// The numbers the record's devices hold. FALSE when one of them is out of range.
BOOLEAN collectInstances(DriverRecord* record, InstanceUse* use)
{
    RtlZeroMemory(use, sizeof *use);
    for (PLIST_ENTRY e = record->DeviceList.Flink; e != &record->DeviceList; e = e->Flink) {
        const UsbDeviceExtension* other = extensionOfEntry(e);
        const ULONG number = other->InstanceNumber;
        // A larger number would set a bit outside the bitmap; the caller then gives up creating
        // the device.
        if (number >= VEXA_INSTANCE_NUMBERS)
            return FALSE;
        use->bitmap[number / 8] |= UCHAR(1u << (number % 8));
        // A device that was unlinked but not yet deleted keeps its number reserved, but no longer
        // counts as live.
        if (!other->RejectUrbs)
            ++use->liveDevices;
        if (number + 1 > use->highestPlusOne)
            use->highestPlusOne = number + 1;
    }
    return TRUE;
}

// The number must be below VEXA_INSTANCE_NUMBERS, or the read leaves the bitmap.
BOOLEAN taken(const InstanceUse& use, ULONG number)
{
    return (use.bitmap[number / 8] & (1u << (number % 8))) != 0;
}

// The lowest free number; whole bytes in use are skipped, so with every number below the
// highest-plus-one taken the result is the next multiple of 8 at or above it.
ULONG lowestFree(const InstanceUse& use)
{
    // With 0 to 2 taken there is one byte to look at, 0x07, and the result is 3. With 0 to 7 taken
    // that byte is full and the result is 8.
    const ULONG bytes = (use.highestPlusOne + 7) / 8;
    for (ULONG i = 0; i < bytes; ++i) {
        if (use.bitmap[i] == 0xFF)
            continue;
        ULONG bit = 0;
        // The loop ends within the byte, because a byte of 0xFF was skipped above.
        while (use.bitmap[i] & (1u << bit))
            ++bit;
        return i * 8 + bit;
    }
    return bytes * 8;
}

// SavedInstanceNumber when it is stored and in range (negative counts as 0).
BOOLEAN readSavedNumber(PDEVICE_OBJECT physicalDevice, ULONG* number)
{
    ULONG value = 0;
    if (!NT_SUCCESS(VexaUSB_ReadRegistryDword(physicalDevice, 0, HX_WTEXT("SavedInstanceNumber"),
                                              &value)))
        return FALSE;
    // A stored 0xFFFFFFFF reads as -1 and so becomes 0. On a FALSE return the caller's number is
    // left as it was.
    if (LONG(value) < 0)
        value = 0;
    if (value >= VEXA_INSTANCE_NUMBERS)
        return FALSE;
    *number = value;
    return TRUE;
}

// Once two live devices exist their numbers become persistent.
VOID saveNumbers(DriverRecord* record, PDEVICE_OBJECT physicalDevice, ULONG chosen)
{
    VexaUSB_WriteRegistryDword(physicalDevice, 0, HX_WTEXT("SavedInstanceNumber"), &chosen);
    // The new device is not in the list yet, which is why its number is written separately above.
    // Devices that already have a usable stored number keep it, even if it differs from the one
    // they hold now.
    for (PLIST_ENTRY e = record->DeviceList.Flink; e != &record->DeviceList; e = e->Flink) {
        const UsbDeviceExtension* other = extensionOfEntry(e);
        ULONG stored;
        if (other->RejectUrbs || readSavedNumber(other->PhysicalDeviceObject, &stored))
            continue;
        VexaUSB_WriteRegistryDword(other->PhysicalDeviceObject, 0, HX_WTEXT("SavedInstanceNumber"),
                                   &other->InstanceNumber);
    }
}

ULONG textLength(PCWSTR text)
{
    ULONG n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// A published name is a single object name of sane length.
BOOLEAN acceptablePublishedName(PCWSTR name, ULONG length)
{
    if (length == 0 || length > VEXA_PUBLISHED_NAME_MAX)
        return FALSE;
    for (ULONG i = 0; i < length; ++i)
        if (name[i] == u'\\')
            return FALSE;
    return TRUE;
}

// The suffix that gives a published name its number place.
PCWSTR publishedSuffix(PCWSTR name, ULONG length)
{
    // The suffix leaves three characters at the end for VexaUSB_FormatInstanceNumber to replace.
    // "Dev#" becomes "Dev###", which takes the number without leading zeros; "Dev" becomes
    // "Devxxx", which takes three digits. "Dev##" matches neither test and becomes "Dev##xxx".
    if (length > 3 && name[length - 1] == u'#' && name[length - 2] == u'#' && name[length - 3] == u'#')
        return HX_WTEXT("");
    if (length > 2 && name[length - 1] == u'#' && name[length - 2] != u'#')
        return HX_WTEXT("##");
    return HX_WTEXT("xxx");
}

// The link and device names before the number is put in.
NTSTATUS buildNames(PDEVICE_OBJECT physicalDevice, const ClassDriverDescriptor* descriptor,
                    PUNICODE_STRING link, PUNICODE_STRING name)
{
    PWSTR published = NULL;
    NTSTATUS status;
    // The name is inspected only after a successful read. If the value is absent or unacceptable,
    // the class descriptor's templates are used.
    if (NT_SUCCESS(VexaUSB_ReadRegistryValue(physicalDevice, PLUGPLAY_REGKEY_DRIVER,
                                             HX_WTEXT("PublishedDeviceName"), &published)) &&
        acceptablePublishedName(published, textLength(published))) {
        const PCWSTR suffix = publishedSuffix(published, textLength(published));
        status = VexaUSB_ConcatenateStrings(link, HX_WTEXT("\\DosDevices\\"), published, suffix);
        if (NT_SUCCESS(status))
            status = VexaUSB_ConcatenateStrings(name, HX_WTEXT("\\Device\\"), published, suffix);
    } else {
        status = VexaUSB_CopyCountedString(link, descriptor->SymbolicLinkTemplate);
        if (NT_SUCCESS(status))
            status = VexaUSB_CopyCountedString(name, descriptor->DeviceNameTemplate);
    }
    // Both names hold copies of the text, so the registry buffer can go on either path.
    if (published)
        ExFreePool(published);
    if (!NT_SUCCESS(status)) {
        // The link may have been built when the name failed. Freeing both leaves them empty, so
        // the caller can return without any cleanup.
        VexaUSB_FreeCountedString(link);
        VexaUSB_FreeCountedString(name);
    }
    return status;
}

VOID numberName(PUNICODE_STRING string, ULONG number)
{
    // Formatting can shorten the text: "Dev###" with 7 becomes "Dev7", and Length drops from 12
    // bytes to 8.
    string->Length = USHORT(VexaUSB_FormatInstanceNumber(string, number) * sizeof(WCHAR));
}

} // namespace

// Writes the number over the end of the text in place and returns the new length in characters.
// The string's Length is left to the caller; without a buffer the result is 0.
ULONG VexaUSB_FormatInstanceNumber(PUNICODE_STRING string, ULONG number)
{
    if (!string || !string->Buffer)
        return 0;
    PWCH text = string->Buffer;
    ULONG length = string->Length / sizeof(WCHAR);
    // Hundreds, tens and units: 42 gives 0, 4, 2. Higher places are dropped, so 1000 would read
    // 000.
    const WCHAR digits[3] = {WCHAR(u'0' + number / 100 % 10), WCHAR(u'0' + number / 10 % 10),
                             WCHAR(u'0' + number % 10)};
    // A trailing ### takes only the digits needed. For 42 the count is 2, the last two digits are
    // written from the first # on, and the length falls by one: "Dev###" becomes "Dev42".
    if (length >= 3 && text[length - 1] == u'#' && text[length - 2] == u'#' && text[length - 3] == u'#') {
        const ULONG count = number < 10 ? 1 : number < 100 ? 2 : 3;
        for (ULONG i = 0; i < count; ++i)
            text[length - 3 + i] = digits[3 - count + i];
        length -= 3 - count;
    } else {
        // As many of the last three characters as there are, right-aligned digits.
        const ULONG count = length < 3 ? length : 3;
        for (ULONG i = 0; i < count; ++i)
            text[length - count + i] = digits[3 - count + i];
    }
    // The terminator is written only where the buffer has room for it.
    if (length * sizeof(WCHAR) < string->MaximumLength)
        text[length] = 0;
    return length;
}

NTSTATUS VexaUSB_CreateDeviceObject(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice,
                                    PDEVICE_OBJECT* device, DriverRecord* record,
                                    const ClassDriverDescriptor* descriptor)
{
    *device = NULL;
    ULONG candidate = 0;
    // Without a usable saved number the candidate stays 0.
    const BOOLEAN saved = readSavedNumber(physicalDevice, &candidate);

    InstanceUse use;
    if (!collectInstances(record, &use))
        return STATUS_UNSUCCESSFUL;
    // A candidate at or above highestPlusOne is free without a look at the bitmap. With 0 and 1 in
    // use, a saved 5 is kept, while a saved 1 is taken and gives way to 2.
    const ULONG number =
        candidate < use.highestPlusOne && taken(use, candidate) ? lowestFree(use) : candidate;
    // lowestFree can return a number past the end when the bitmap is full.
    if (number >= VEXA_INSTANCE_NUMBERS)
        return STATUS_UNSUCCESSFUL;
    // The new device is not in the list yet, so one live device there means that this is the
    // second.
    if (!saved && use.liveDevices > 0)
        saveNumbers(record, physicalDevice, number);

    UNICODE_STRING link = {}, name = {};
    NTSTATUS status = buildNames(physicalDevice, descriptor, &link, &name);
    if (!NT_SUCCESS(status))
        return status;
    ULONG useInstanceNumber = 0;
    if (VexaUSB_BuildHas(VEXA_V4_42))
        VexaUSB_ReadRegistryDword(physicalDevice, 0, HX_WTEXT("UseInstanceNumberForSymLink"),
                                  &useInstanceNumber);
    numberName(&name, number);
    // By default the link counts from 1 while the device name counts from 0: instance 0 gets link
    // number 1. A nonzero registry setting makes both the same.
    numberName(&link, useInstanceNumber ? number : number + 1);

    PDEVICE_OBJECT created = NULL;
    status = IoCreateDevice(driver, sizeof(UsbDeviceExtension), &name, DEVICE_TYPE(descriptor->DeviceType),
                            0, TRUE, &created);
    if (!NT_SUCCESS(status)) {
        VexaUSB_FreeCountedString(&link);
        VexaUSB_FreeCountedString(&name);
        return status;
    }
    *device = created;

    UsbDeviceExtension* extension = VexaUSB_Extension(created);
    // Keeps VexaUSB_Deconfigure from calling the class driver's stop steps on a device that has
    // not been started.
    extension->Stopped = 1;
    extension->ConfigurationHandle = NULL;
    extension->DriverObject = driver;
    extension->DriverRecord = record;
    // The count and the list entry go together; leaveRecord takes both back, and the count
    // reaching 0 releases the record.
    InterlockedIncrement(&record->DeviceCount);
    extension->DeviceObject = created;
    extension->UrbTimeout = 0;
    extension->InstanceNumber = number;
    extension->LinkUsesInstanceNumber = useInstanceNumber;
    InsertTailList(&record->DeviceList, &extension->DeviceListEntry);
    // The entry points must come from the saved table. The driver object's own table now holds the
    // per-device dispatch routines, and copying those would make each one call itself.
    for (ULONG i = 0; i < VEXA_MAJOR_FUNCTION_COUNT; ++i)
        extension->DispatchTable[i] = record->SavedMajorFunction[i];
    // The name buffers now belong to the extension, and VexaUSB_DeleteDevice frees them.
    extension->DeviceName = name;
    extension->SymbolicLinkName = link;
    extension->ChildDelayPending = 0;
    extension->Descriptor = descriptor;

    // If the link fails, the device still exists, is in the record's list and is returned in
    // *device, so the caller has to delete it. After the earlier failures *device is NULL.
    if (descriptor->CreateSymbolicLink)
        return descriptor->CreateSymbolicLink(created);
    return IoCreateUnprotectedSymbolicLink(&extension->SymbolicLinkName, &extension->DeviceName);
}
