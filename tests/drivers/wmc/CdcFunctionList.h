#pragma once
// A function match list binding every interface to the WMC layer's CDC interface operations.
#include "wmc/WmcInterface.h"

inline const FunctionMatchEntry kCdcList[] = {
    {&VexaCDC_InterfaceOps, nullptr, nullptr, nullptr, nullptr, {}},
    {nullptr, nullptr, nullptr, nullptr, nullptr, {}},
};
