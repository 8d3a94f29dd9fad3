#pragma once
class WindowFactories;

// Registers the layer-message windows: "FrmLMDecoder", "FrmLM", "FrmLM2G5RLCBlockHeaders".
void RegisterLayerMessageWindows(WindowFactories& windows);
