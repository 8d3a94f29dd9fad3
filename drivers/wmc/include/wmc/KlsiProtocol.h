#pragma once
// The KLSI bridge protocol of the modem driver: a vendor-specific interface with interrupt, bulk
// IN and bulk OUT pipes whose data travel in 64-byte packets with a two-byte length header, and
// whose line settings, control lines, flow control and modem status are vendor requests. Such an
// interface cannot be told by its class codes: the protocol is taken only when the driver key's
// KlsiProtocol is 1.
#include "serial/Protocol.h"
#include "usblib/ClassDriver.h"

#define VEXA_KLSI_PACKET 64u
#define VEXA_KLSI_PAYLOAD 62u
#define VEXA_KLSI_WRITE_BUFFER 4096u
#define VEXA_KLSI_WRITE_PACKETS 64u // 3968 payload bytes a URB
#define VEXA_KLSI_PROPERTIES_LENGTH 100u

// A modem record of the serial properties (fields and the 20-character ProvChar text) with the
// baud rates the line-settings block indexes.
struct KlsiProperties {
    PCSTR Name; // the ProvChar text
    ULONG MaxBaud;
    USHORT SettableData;
    USHORT SettableStopParity;
    const ULONG* Rates;
    ULONG RateCount;
};

// The properties a bInterfaceProtocol selects: 2 the V2.0 record (12 rates), 4 the V3.0 record
// (13 rates, up to 230400), any other the V1.0 record (12 rates).
const KlsiProperties* VexaMODEM_KlsiPropertiesFor(UCHAR interfaceProtocol);
// Fills the 100-byte SERIAL_COMMPROP of a record.
VOID VexaMODEM_KlsiFillProperties(const KlsiProperties* properties, PUCHAR record);

struct KlsiContext {
    PUCHAR WriteBuffer; // VEXA_KLSI_WRITE_BUFFER bytes
    PVOID InterfaceRecord;
    const KlsiProperties* Properties;
    UCHAR InterfaceProtocol;
    UCHAR StrictSetHandflow;
    UCHAR SuppressSetFlowControl;
    UCHAR ReceivePhase;
    PUCHAR ReceiveBuffer; // twice the bulk-IN packet size
    ULONG ReceiveBufferLength;
};

// Match-list hooks.
NTSTATUS VexaMODEM_KlsiProbe(UsbDeviceExtension* extension, const FunctionMatchEntry* entry, SettingNode* setting);
NTSTATUS VexaMODEM_KlsiAttach(UsbDeviceExtension* extension, const FunctionMatchEntry* entry, SettingNode* setting);
VOID VexaMODEM_KlsiDetach(UsbDeviceExtension* extension);

// Protocol hooks.
NTSTATUS VexaMODEM_KlsiStart(PDEVICE_OBJECT device);
NTSTATUS VexaMODEM_KlsiOpen(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS VexaMODEM_KlsiClose(PDEVICE_OBJECT device, PIRP irp);
BOOLEAN VexaMODEM_KlsiPrepareReceive(SerialExtension* s, PURB urb);
NTSTATUS VexaMODEM_KlsiExtractData(SerialExtension* s, PUCHAR buffer, ULONG length, PUCHAR* data, PULONG dataLength,
                                   PULONG consumed);
NTSTATUS VexaMODEM_KlsiBuildWriteUrb(SerialExtension* s, PIRP irp, PURB urb, PUCHAR data, ULONG length);
VOID VexaMODEM_KlsiWriteDone(SerialExtension* s, PIRP irp, PURB urb);

// Register access and the line requests.
VOID VexaMODEM_KlsiInitRegisters(PDEVICE_OBJECT device);
NTSTATUS VexaMODEM_KlsiReadRegister(SerialExtension* s, USHORT address, PULONG value);
NTSTATUS VexaMODEM_KlsiWriteRegister(SerialExtension* s, const UCHAR block[11]);
// Fills the 5-byte line-settings block from the current settings.
VOID VexaMODEM_KlsiLineSettings(SerialExtension* s, ULONG rate, UCHAR block[5]);

extern const SerialProtocolDescriptor VexaMODEM_KlsiProtocol;
