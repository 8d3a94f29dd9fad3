#pragma once
// Registers the windows of the phone control panels in the program's catalogue: the
// trace-configuration and scanning panels of the side toolbox.
class WindowFactories;

void RegisterControlPanelWindows(WindowFactories& windows);
