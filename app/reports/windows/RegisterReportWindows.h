#pragma once
// Registers every report window with the program's window catalogue, as an MDI child under
// its form name, and the phone information dialog "FrmMIS" as a dialog.
class WindowFactories;

void RegisterReportWindows(WindowFactories& windows);
