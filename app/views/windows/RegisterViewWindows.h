#pragma once
// The WiFi and DVB-H windows in the program's window catalogue.
class WindowFactories;

void RegisterViewWindows(WindowFactories& windows);
