#pragma once
// The spectrum, WiFi and DVB-H windows in the program's window catalogue.
class WindowFactories;

void RegisterViewWindows(WindowFactories& windows);
