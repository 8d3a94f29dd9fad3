#pragma once
// The driver-issued AT command of a serial function.
#include "serial/RequestQueues.h"

// Sends the command (without its CR, shorter than 1024 bytes) and waits for the reply; time-out
// in ms, 0 for AtCmdTimeOutInMs. STATUS_SUCCESS when the reply ended with OK CR LF, else
// STATUS_UNSUCCESSFUL, or the failure of the send. PASSIVE_LEVEL.
NTSTATUS VexaMODEM_SendAtCmd(PDEVICE_OBJECT device, ULONG length, const CHAR* command, ULONG timeoutMs);
// Sends the command bytes on the bulk-OUT pipe (or through the protocol's write builder);
// STATUS_PENDING once they are on their way.
NTSTATUS VexaMODEM_SendAtCmdWrite(SerialExtension* s, PUCHAR buffer, ULONG length);
// Ends a waiting command at once (the device went away): it reports STATUS_UNSUCCESSFUL.
VOID VexaMODEM_WakeAtCommand(SerialExtension* s);
