#include "RegisterProgramWindows.h"

#include "RegisterControlPanelWindows.h"
#include "RegisterFrameLogWindows.h"
#include "RegisterLayerMessageWindows.h"
#include "RegisterMappingWindows.h"
#include "RegisterReportWindows.h"
#include "RegisterViewWindows.h"
#include "WindowFactories.h"

void RegisterProgramWindows(WindowFactories& windows)
{
    // Each window library's registration function, one a line.
    RegisterControlPanelWindows(windows);
    RegisterFrameLogWindows(windows);
    RegisterLayerMessageWindows(windows);
    RegisterMappingWindows(windows);
    RegisterReportWindows(windows);
    RegisterViewWindows(windows);
}
