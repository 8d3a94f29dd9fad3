#include "RegisterProgramWindows.h"

#include "FrmExport.h"
#include "WindowFactories.h"

void RegisterProgramWindows(WindowFactories& windows)
{
    // Each window library's registration function, in the order the libraries stack:
    //     RegisterReportWindows(windows);
    RegisterStorageWindows(windows);
}
