#pragma once
// A frame shared by the frame log, the pending-command list and whoever else keeps it: the
// same object, never a copy, and read-only once it has been sent or received.
#include "ClsFrame.h"

#include <memory>

using FrameRef = std::shared_ptr<const ClsFrame>;
