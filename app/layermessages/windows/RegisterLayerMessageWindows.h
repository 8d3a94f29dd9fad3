#pragma once
class WindowFactories;

// Registers the layer-message windows: "FrmLMDecoder".
void RegisterLayerMessageWindows(WindowFactories& windows);
