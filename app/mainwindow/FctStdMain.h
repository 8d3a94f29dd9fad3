#pragma once
// The program's start: the main window over the program's one connector, loaded, reset,
// initialised and shown.
#include "MDI.h"

#include <memory>

namespace FctStd {

// `connector` becomes the program's global one (the sending service goes through it). Fills
// the default report-window sizes, loads the main window, runs its start-up reset and Init,
// then shows it.
std::unique_ptr<MDI> Main(ClsQuelmZeloConnector& connector, MDI::Environment environment = {});

} // namespace FctStd
