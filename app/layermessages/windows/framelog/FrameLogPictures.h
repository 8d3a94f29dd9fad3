#pragma once
// The 16 by 16 pixel pictures of the message log window, drawn in code.
#include "ImageList.h"

namespace FrameLogPictures {

// The toolbar's list `Iml`: "Clear" (a sheet with a red cross), "Copy" (two sheets),
// "Scroll" (a downward arrow over lines), "ScrollOn" (the same), "Deactivate" (a red bar on
// a transparent background, to be laid over another picture).
void AddToolbarPictures(ImageList& list);
// The row icons `Imllog`: "Empty" (transparent), "Request" and "Command" (arrows to the
// phone, blue and dark blue), "Reply" (a green arrow from the phone), "Ack" (a green tick),
// "Nack" (a red cross), "Error" (a red disc with "!"), "Info" (a blue disc with "i").
void AddRowPictures(ImageList& list);

} // namespace FrameLogPictures
