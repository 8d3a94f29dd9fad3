#pragma once
// The table of default report-window sizes that the window-layout procedures apply, keyed by
// window name without regard to case. Filled once at start-up.
#include "cWindowsDefaultParam.h"

#include <QString>

#include <optional>

namespace FctStd {

// Fills the table (a second call changes nothing).
void RegisterDefaultWindowSizes();
// The entry of a window, or nullopt when the window has no default size (or the table is not
// filled yet).
std::optional<cWindowsDefaultParam> DefaultWindowSize(const QString& windowName);

} // namespace FctStd
