// The modem driver's three protocols in the order they are tried.
#include "wmc/ModemProtocols.h"

#include "usblib/ConfigurationTree.h"
#include "wmc/CdcProtocol.h"
#include "wmc/KlsiProtocol.h"
#include "wmc/VendorProtocol.h"

// Pairs each interface layer with a protocol and its optional probe, attach and detach routines.
// The bridge entries share the generic interface layer, and an all-null entry ends the list.
const FunctionMatchEntry VexaMODEM_ModemMatchList[] = {
    {&VexaCDC_InterfaceOps, &VexaMODEM_CdcProtocol, NULL, NULL, NULL, {}},
    {&VexaUSB_GenericInterfaceOps, &VexaMODEM_KlsiProtocol, &VexaMODEM_KlsiProbe, &VexaMODEM_KlsiAttach,
     &VexaMODEM_KlsiDetach, {}},
    {&VexaUSB_GenericInterfaceOps, &VexaMODEM_VendorProtocol, &VexaMODEM_VendorProbe, &VexaMODEM_VendorAttach,
     &VexaMODEM_VendorDetach, {}},
    {NULL, NULL, NULL, NULL, NULL, {}},
};
