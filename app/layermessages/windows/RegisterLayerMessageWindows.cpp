#include "RegisterLayerMessageWindows.h"

#include "FrmLMDecoder.h"
#include "WindowFactories.h"

void RegisterLayerMessageWindows(WindowFactories& windows)
{
    windows.Register(QStringLiteral("FrmLMDecoder"), WindowKind::MdiChild, [](WindowHost&) { return new FrmLMDecoder; });
}
