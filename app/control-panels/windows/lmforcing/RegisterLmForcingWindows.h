#pragma once
// Registers the layer-message forcing editor ("FrmFrcLM"), which the forcing panel opens for
// a slot: it sets ForcingIndex, then shows the editor modally.
class WindowFactories;

void RegisterLmForcingWindows(WindowFactories& windows);
