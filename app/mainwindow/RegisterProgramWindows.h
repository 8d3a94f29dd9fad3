#pragma once
// The program's windows built by the window libraries, registered in one call before the main
// window loads (FctStd::Main). A window library adds its registration function here.
class WindowFactories;

void RegisterProgramWindows(WindowFactories& windows);
