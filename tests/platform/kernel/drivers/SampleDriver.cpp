// A small driver image for the loader's tests, built twice (KTEST_IMAGE "A" and "B") to show
// that each image keeps its own globals. It fails its DriverEntry when its service key has the
// value FailEntry = 1, and answers a read with one byte naming its image.
#include "hkernel/KernelApi.h"

#define KTEST_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
// Exported with C linkage, so that these two can be found by their plain names in each loaded
// image.
__attribute__((visibility("default"))) LONG g_entryCount = 0;
__attribute__((visibility("default"))) WCHAR g_registryPath[160] = {};
}

namespace {

// Set by DriverEntry and deleted by unload, which is called only for a driver whose DriverEntry
// succeeded.
PDEVICE_OBJECT g_device;

// Returns its own `status`, since the IRP may no longer exist once IoCompleteRequest has been
// called.
NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS dispatchSimple(PDEVICE_OBJECT, PIRP irp) { return complete(irp, STATUS_SUCCESS, 0); }

NTSTATUS dispatchRead(PDEVICE_OBJECT, PIRP irp)
{
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length < 1)
        return complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
    // SystemBuffer is valid because DriverEntry sets DO_BUFFERED_IO; the Information of 1 below is
    // the number of bytes copied back to the reader.
    static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer)[0] = KTEST_IMAGE_BYTE;
    return complete(irp, STATUS_SUCCESS, 1);
}

void unload(PDRIVER_OBJECT) { IoDeleteDevice(g_device); }

// A missing key or value means no failure is asked for. The buffer is looked at only if the query
// succeeded, so a value too large for it also counts as no.
bool failRequested(PUNICODE_STRING registryPath)
{
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, registryPath, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
    HANDLE key;
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes)))
        return false;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, HX_WTEXT("FailEntry"));
    UCHAR buffer[64];
    ULONG length = 0;
    const NTSTATUS status = ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &length);
    ZwClose(key);
    const auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
    return NT_SUCCESS(status) && info->Type == REG_DWORD && info->Data[0] == 1;
}

} // namespace

KTEST_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    ++g_entryCount;
    // Length is in bytes: 40 bytes give n = 20, while 400 bytes would give 200 and are cut to 159,
    // leaving the last of the 160 places for the terminator.
    const USHORT n = registryPath->Length / sizeof(WCHAR) < 159 ? registryPath->Length / sizeof(WCHAR) : 159;
    RtlCopyMemory(g_registryPath, registryPath->Buffer, n * sizeof(WCHAR));
    g_registryPath[n] = 0;
    // Checked before the device is created, so a refused start has nothing to undo, though it has
    // already been counted and its path kept.
    if (failRequested(registryPath))
        return STATUS_UNSUCCESSFUL;

    UNICODE_STRING name;
    RtlInitUnicodeString(&name, HX_WTEXT("\\Device\\KtestSample" KTEST_IMAGE));
    const NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &g_device);
    if (!NT_SUCCESS(status))
        return status;
    g_device->Flags |= DO_BUFFERED_IO;
    g_device->Flags &= ~DO_DEVICE_INITIALIZING;
    driver->MajorFunction[IRP_MJ_CREATE] = dispatchSimple;
    driver->MajorFunction[IRP_MJ_CLEANUP] = dispatchSimple;
    driver->MajorFunction[IRP_MJ_CLOSE] = dispatchSimple;
    driver->MajorFunction[IRP_MJ_READ] = dispatchRead;
    driver->DriverUnload = unload;
    return STATUS_SUCCESS;
}
