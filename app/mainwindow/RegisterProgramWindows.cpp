/*
 * Hands one WindowFactories object by reference through the window libraries' registration
 * functions in turn, so their entries gather in the caller's object. Nothing is returned or
 * checked between the calls. A new library needs its include above as well as its call in the
 * list.
 */
#include "RegisterProgramWindows.h"

#include "RegisterControlPanelWindows.h"
#include "RegisterForcingPanel.h"
#include "RegisterFrameLogWindows.h"
#include "RegisterLayerMessageWindows.h"
#include "RegisterLmForcingWindows.h"
#include "RegisterMappingWindows.h"
#include "RegisterReportWindows.h"
#include "RegisterServicesWindows.h"
#include "RegisterStorageWindows.h"
#include "RegisterViewWindows.h"
#include "WindowFactories.h"

void RegisterProgramWindows(WindowFactories& windows)
{
    // Each window library's registration function, one a line.
    RegisterControlPanelWindows(windows);
    RegisterForcingPanel(windows);
    RegisterFrameLogWindows(windows);
    RegisterLayerMessageWindows(windows);
    RegisterLmForcingWindows(windows);
    RegisterMappingWindows(windows);
    RegisterReportWindows(windows);
    RegisterServicesWindows(windows);
    RegisterStorageWindows(windows);
    RegisterViewWindows(windows);
}
