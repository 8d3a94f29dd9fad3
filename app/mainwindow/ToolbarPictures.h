#pragma once
// The 16 by 16 pixel pictures of the main window's image list `ImlTbrHot` (toolbar buttons
// and status-strip images). Connect, disconnect, record, open, play, pause, stop and the
// trace settings take the icon theme's picture of the same meaning when the theme has one
// (Adwaita where the platform names no theme); every other picture, and those when the
// theme lacks them, are drawn in code: a coloured tile with a short mark for the commands,
// the usual shapes for the replay buttons.
#include "ImageList.h"

namespace ToolbarPictures {

// Fills the list with every picture the main window addresses by key: the toolbar images of
// both toolbars, "TvOn", "AudioOn", "ToFile", "ToMobile", "Recording", "Frozen" and the
// replay states "StatusPlay", "StatusPause" and "StatusStop".
void AddTo(ImageList& list);

} // namespace ToolbarPictures
