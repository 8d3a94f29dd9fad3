#pragma once
class WindowFactories;

// Registers the layer-message windows: "FrmLMDecoder", "FrmLM".
void RegisterLayerMessageWindows(WindowFactories& windows);
