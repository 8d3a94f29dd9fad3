#pragma once
// The mapping and location windows in the program's window catalogue.
class WindowFactories;

void RegisterMappingWindows(WindowFactories& windows);
