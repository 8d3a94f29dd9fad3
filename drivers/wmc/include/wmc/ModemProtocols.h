#pragma once
// The modem driver's function match list: CDC ACM / WMC interfaces by their class codes, then
// the KLSI bridge when the administrator opted in with KlsiProtocol, then the two-pipe vendor
// bridge.
#include "usblib/ClassDriver.h"

extern const FunctionMatchEntry VexaMODEM_ModemMatchList[];
