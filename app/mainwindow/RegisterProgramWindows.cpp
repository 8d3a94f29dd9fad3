#include "RegisterProgramWindows.h"

#include "RegisterForcingPanel.h"
#include "RegisterLayerMessageWindows.h"
#include "WindowFactories.h"

void RegisterProgramWindows(WindowFactories& windows)
{
    // Each window library's registration function, in the order the libraries stack:
    //     RegisterReportWindows(windows);
    RegisterLayerMessageWindows(windows);
    RegisterForcingPanel(windows);
}
