#pragma once
class WindowFactories;

// Registers the forcing panel of the side toolbox (WindowFactories::ForcingPanel).
void RegisterForcingPanel(WindowFactories& windows);
