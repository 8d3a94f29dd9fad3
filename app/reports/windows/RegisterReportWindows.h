#pragma once
// Registers every report window with the program's window catalogue, as an MDI child under
// its form name.
class WindowFactories;

void RegisterReportWindows(WindowFactories& windows);
