#pragma once
// The trace storage and export windows in the program's window catalogue.
class WindowFactories;

void RegisterStorageWindows(WindowFactories& windows);
