#pragma once
// Registers the services-and-procedures dialogs and the phone events window.
class WindowFactories;

void RegisterServicesWindows(WindowFactories& windows);
