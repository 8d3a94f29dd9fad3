#pragma once
// The OBEX class function: the phone's WMC OBEX function as a COM port. The modem lines are
// faked; the data interface's first alternate setting with bulk (or isochronous) endpoints is
// selected at open and setting 0 again at close, and its bulk pipes carry the OBEX stream
// through the framework's receive and write engines.
#include "wmc/ClassFunctions.h"

extern const SerialProtocolDescriptor VexaMODEM_ObexProtocol;
extern const FunctionMatchEntry VexaMODEM_ObexMatchList[];
// The driver's descriptor: "\Device\sulvarobex###", its four interface GUIDs, CDC functions.
const ClassDriverDescriptor* VexaMODEM_ObexDescriptor();
NTSTATUS NTAPI VexaMODEM_ObexAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice);
const SerialCommProperties* VexaMODEM_ObexProperties();

NTSTATUS VexaMODEM_obex_Start(PDEVICE_OBJECT device);
NTSTATUS VexaMODEM_obex_Close(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS VexaMODEM_obex_ConfigureDataInterface(PDEVICE_OBJECT device);
NTSTATUS VexaMODEM_obex_SelectDataAlternateSetting(PDEVICE_OBJECT device);
