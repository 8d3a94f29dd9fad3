#pragma once
// The removal channel (EnableCR1146) of a serial function.
#include "serial/SerialExtension.h"

#define VEXA_SERIAL_IOCTL_CR1146_WAIT 0x222004u // output: 4 bytes, 1 when the device went away
#define VEXA_SERIAL_IOCTL_CR1146_NAME 0x223414u // output: the channel's 44-byte name

// Sets up the channel when the protocol starts with EnableCR1146 in force.
VOID VexaMODEM_InitRemovalChannel(SerialExtension* s);
// The channel's two requests; STATUS_NOT_SUPPORTED for any other code.
NTSTATUS VexaMODEM_CR1146Ioctl(PDEVICE_OBJECT device, PIRP irp, PUCHAR complete);
// Ends the parked wait: with success it returns the value 1 (the device went away), otherwise
// the status with nothing. A wait whose cancel is under way is left to its cancel routine.
VOID VexaMODEM_CompleteCR1146Request(SerialExtension* s, NTSTATUS status);
