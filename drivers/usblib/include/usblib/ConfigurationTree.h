#pragma once
// The device's configurations as read at its first start: a normalised copy of every
// configuration descriptor and a tree of configurations, interfaces, alternate settings and
// pipes built from it; the match of an alternate setting against the class driver's function
// list; the start sequence; and the configuration requests that put the device into a
// configuration and an alternate setting and take it out again.
//
// Everything here runs at PASSIVE_LEVEL inside PnP and the class's set-up paths, which PnP
// serialises; the tree is not locked.
#include "usblib/DeviceExtension.h"

struct ConfigurationTree;
struct ConfigurationNode;
struct InterfaceNode;

struct PipeNode {
    LIST_ENTRY Links;
    SettingNode* Setting;
    PUSB_ENDPOINT_DESCRIPTOR Endpoint; // inside the normalised copy
    ULONG Position;
    PUSBD_PIPE_INFORMATION PipeInformation; // Information below
    ULONG MaximumTransferSize;              // requested; 0xFFFFFFFF at creation
    UCHAR InUse;
    USBD_PIPE_INFORMATION Information;
};

struct SettingNode {
    LIST_ENTRY Links;
    InterfaceNode* Interface;
    PUSBD_INTERFACE_INFORMATION SavedInformation; // the last one returned for it ("VUgp")
    PUSB_INTERFACE_DESCRIPTOR Descriptor;         // inside the normalised copy
    ULONG AlternateSetting;
    ULONG NumberOfEndpoints;
    LIST_ENTRY Pipes;
};

struct InterfaceNode {
    LIST_ENTRY Links;
    ConfigurationNode* Configuration;
    ULONG InterfaceNumber;
    ULONG Position;
    ULONG SettingCount;
    ULONG IsFake; // invented by the normalisation
    SettingNode* CurrentSetting;
    LIST_ENTRY Settings; // by bAlternateSetting, ascending
    PVOID ClassRecord;   // a pool block the class driver hangs on the interface, freed with it
};

struct ConfigurationNode {
    LIST_ENTRY Links;
    ConfigurationTree* Root;
    PUSB_CONFIGURATION_DESCRIPTOR Descriptor; // the normalised copy, owned
    ULONG ConfigurationValue;
    ULONG InterfaceCount;
    InterfaceNode* CurrentInterface;
    LIST_ENTRY Interfaces;
};

struct ConfigurationTree {
    PUSB_DEVICE_DESCRIPTOR DeviceDescriptor; // the extension's copy
    ULONG ConfigurationCount;
    ConfigurationNode* CurrentConfiguration;
    LIST_ENTRY Configurations; // in configuration-index order
    PDEVICE_OBJECT DeviceObject;
};

// The interface the normalisation invents for a missing interface number: class 0x46/0x41/0x4B.
#define VEXA_FAKE_INTERFACE_CLASS 0x46
#define VEXA_FAKE_INTERFACE_SUBCLASS 0x41
#define VEXA_FAKE_INTERFACE_PROTOCOL 0x4B

// ---- start sequence, descriptors and tree ----

// Configures the device at its start (the Configure hook, or tree, configuration choice and
// match), then InterfaceConfigured and StartDevice; a failure deconfigures. An already started
// device is left as it is.
NTSTATUS VexaUSB_ConfigureAndStart(PDEVICE_OBJECT device);
NTSTATUS VexaUSB_GetDeviceDescriptor(PDEVICE_OBJECT device);
ConfigurationTree* VexaUSB_BuildConfigurationTree(PDEVICE_OBJECT device, UsbDeviceExtension* extension,
                                                  PNTSTATUS status);
// Configuration `number` (from 1), normalised, into *copy ("VUgz"/"VUgp"; the caller frees it).
NTSTATUS VexaUSB_ReadConfigurationDescriptor(PDEVICE_OBJECT device, ULONG number,
                                             PUSB_CONFIGURATION_DESCRIPTOR* copy);
// The normalised copy of `length` bytes of a raw configuration descriptor (never read beyond
// min(length, wTotalLength)); STATUS_INVALID_PARAMETER for a malformed one.
NTSTATUS VexaUSB_NormalizeConfigurationDescriptor(PUSB_CONFIGURATION_DESCRIPTOR* copy,
                                                  const UsbDeviceExtension* extension,
                                                  const UCHAR* raw, ULONG length, BOOLEAN fakeMissing);
// Chooses configuration n (from 1; 0 or beyond the count: the last) and matches its interfaces'
// settings against the function list until one is accepted.
NTSTATUS VexaUSB_SelectNthConfiguration(PDEVICE_OBJECT device, ULONG n);
const FunctionMatchEntry* VexaUSB_MatchFunction(PDEVICE_OBJECT device, SettingNode* setting);
// The matched operations' DestroyInterface; without that hook the library frees the interface
// context itself. The context is cleared either way.
NTSTATUS VexaUSB_DestroyInterface(PDEVICE_OBJECT device);

// The next descriptor of the type (-1: any) after `start` (none: from the configuration
// descriptor itself), or none; never past wTotalLength or a descriptor shorter than 2 bytes.
PUSB_COMMON_DESCRIPTOR VexaUSB_NextDescriptor(PUSB_CONFIGURATION_DESCRIPTOR configuration, PVOID start,
                                              LONG type);
PUSB_INTERFACE_DESCRIPTOR VexaUSB_FindInterfaceDescriptor(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                                          PVOID start, LONG interfaceNumber,
                                                          LONG alternateSetting);

VOID VexaUSB_FreeConfigurationNode(UsbDeviceExtension* extension, ConfigurationNode* node);
VOID VexaUSB_FreeInterfaceNode(InterfaceNode* node);
VOID VexaUSB_FreeSettingNode(SettingNode* node);
// Frees the whole tree and clears the extension's pointers into it.
VOID VexaUSB_FreeConfigurationTree(PDEVICE_OBJECT device, ConfigurationTree* root);

// ---- configuration requests ----

// SELECT_CONFIGURATION of the tree's configuration with the descriptor's value, with the current
// settings of its interfaces; nothing is sent when the device already has a configuration.
NTSTATUS VexaUSB_SelectConfiguration(PDEVICE_OBJECT device, PUSB_CONFIGURATION_DESCRIPTOR descriptor);
// The legacy system's USB stack keeps a record behind each configuration handle, with the record
// of the configuration's first interface; the fix-up below reads and writes them in this layout.
#define VEXA_LEGACY_CONFIGURATION_SIGNATURE 0x464E4F43u
#define VEXA_LEGACY_INTERFACE_SIGNATURE 0x43414658u
struct VexaLegacyInterfaceRecord {
    ULONG Signature;        // VEXA_LEGACY_INTERFACE_SIGNATURE
    ULONG Reserved[2];
    UCHAR NeedsDescriptor;  // byte 12: the stack lacks the interface descriptor
    UCHAR Reserved2[3];
    UCHAR Descriptor[9];    // the interface descriptor as the stack keeps it
};
struct VexaLegacyConfigurationRecord {
    ULONG Signature;        // VEXA_LEGACY_CONFIGURATION_SIGNATURE
    VexaLegacyInterfaceRecord* Interface;
};
// On system version index 1 only: a configuration of more than one interface whose first
// interface has no endpoints gets that interface descriptor copied into the stack's interface
// record, when the handle leads to the stack's records and the interface record asks for it.
VOID VexaUSB_FixupLegacyConfiguration(PDEVICE_OBJECT device, USBD_CONFIGURATION_HANDLE handle,
                                      PUSB_CONFIGURATION_DESCRIPTOR descriptor);
// SELECT_INTERFACE of one interface of the current configuration; nothing is sent when the
// setting is current, STATUS_DEVICE_BUSY while a pipe of the current setting is in use.
NTSTATUS VexaUSB_SelectAlternateSetting(PDEVICE_OBJECT device, UCHAR interfaceNumber, UCHAR alternateSetting);
// The entry's pipes' requested transfer sizes (EnableCR3329: bulk and isochronous pipes ask for
// 0xFFFFFFFF), its length, interface number and alternate setting.
VOID VexaUSB_FillInterfaceListEntry(const UsbDeviceExtension* extension, PUSBD_INTERFACE_INFORMATION entry,
                                    SettingNode* setting);
// Makes the returned setting current and copies the returned pipe information into it.
NTSTATUS VexaUSB_UpdateInterfaceInformation(PDEVICE_OBJECT device, InterfaceNode* node,
                                            const USBD_INTERFACE_INFORMATION* returned, ULONG room);

// ---- the generic interface operations (class 0): one bulk IN and one bulk OUT pipe ----

struct GenericInterfaceRecord {
    PDEVICE_OBJECT DeviceObject;
    InterfaceNode* Interface;
    PUSB_INTERFACE_DESCRIPTOR Descriptor;
    PUSBD_INTERFACE_INFORMATION Information;
    PUSBD_PIPE_INFORMATION InPipe;
    PUSBD_PIPE_INFORMATION OutPipe;
};

struct GenericPipes {
    ULONG Count; // always 255
    PUSBD_INTERFACE_INFORMATION Information;
    PUSBD_PIPE_INFORMATION InPipe;
    PUSBD_PIPE_INFORMATION OutPipe;
};

NTSTATUS VexaUSB_GenericAttach(PDEVICE_OBJECT device, SettingNode* setting, PVOID* record);
NTSTATUS VexaUSB_GenericFindPipes(PDEVICE_OBJECT device);
NTSTATUS VexaUSB_GenericFree(PDEVICE_OBJECT device);
NTSTATUS VexaUSB_GenericGetPipes(PDEVICE_OBJECT device, PVOID pipes); // a GenericPipes

extern const InterfaceClassOps VexaUSB_GenericInterfaceOps;
