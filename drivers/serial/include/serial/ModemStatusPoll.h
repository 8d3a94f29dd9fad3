#pragma once
// The modem-status poll of the bridges whose lines are only known by asking: while the port is
// open the framework's own request runs the protocol's GET_MODEMSTATUS handler, and 50 ms after
// each success it runs again; an error stops it quietly, the next open starts it again.
#include "serial/SerialExtension.h"

// Starts the poll; the status of its first submission (STATUS_PENDING while it is with the
// device).
NTSTATUS VexaMODEM_StartModemStatusPoll(UsbDeviceExtension* extension);
// Stops a running poll and waits (PASSIVE_LEVEL) until its request has ended; no poll is issued
// afterwards. Always STATUS_SUCCESS.
NTSTATUS VexaMODEM_KillModemStatusIrp(PDEVICE_OBJECT device);
// The poll timer's DPC routine (set up with the extension).
VOID NTAPI VexaMODEM_ModemStatusPollTimerDpc(PKDPC dpc, PVOID context, PVOID, PVOID);
