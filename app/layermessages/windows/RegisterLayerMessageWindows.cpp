/*
 * Ties three window names to factory lambdas, so that a window is built when its lambda is called
 * with a host; the decoder takes just the host's clock, the other two the host itself.
 */
#include "RegisterLayerMessageWindows.h"

#include "FrmLM.h"
#include "FrmLM2G5RLCBlockHeaders.h"
#include "FrmLMDecoder.h"
#include "WindowFactories.h"

void RegisterLayerMessageWindows(WindowFactories& windows)
{
    windows.Register(QStringLiteral("FrmLMDecoder"), WindowKind::MdiChild, [](WindowHost& host) { return new FrmLMDecoder(nullptr, host.Clock()); });
    windows.Register(QStringLiteral("FrmLM"), WindowKind::MdiChild, [](WindowHost& host) { return new FrmLM(host); });
    windows.Register(QStringLiteral("FrmLM2G5RLCBlockHeaders"), WindowKind::MdiChild,
                     [](WindowHost& host) { return new FrmLM2G5RLCBlockHeaders(host); });
}
