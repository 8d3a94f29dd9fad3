#pragma once
// Walking the descriptors of a configuration.
#include "hkernel/KernelApi.h"
#include "hkernel/UsbApi.h"

// The first descriptor after `start` whose type matches (-1: any) and, when a subtype is asked
// (not -1), whose length is at least 3 and whose third byte equals it. None at the next interface
// descriptor, at the end of the configuration's total length, or at a descriptor shorter than 2
// bytes or running past that end.
PUSB_COMMON_DESCRIPTOR VexaUSB_FindDescriptor(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                              PVOID start, LONG type, LONG subtype);
