#pragma once
// Registers the message log window ("FrmMessageLog", an MDI child) and the message composer
// ("FrmMessageComposer", a dialog owned by the main window).
class WindowFactories;

void RegisterFrameLogWindows(WindowFactories& windows);
