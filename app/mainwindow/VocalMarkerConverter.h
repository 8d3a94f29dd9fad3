#pragma once
// The sounds of the vocal markers the phone recorded (".vm2" files in the "VocalMarker" folder
// beside a trace), made into the wave files they are played from through
// Zelo_convert_amr2pcm_file of libzelo.so, for a window that shows the trace. The library is
// loaded by its absolute path, never by its bare name: by default the program's own folder.
// Without the library a marker stays silent.
//
// The sounds go into the user's own cache, never beside the trace (VocalMarkerSounds.h): the
// trace's folder may be anybody's, who could have planted links there for the program to write
// through. The conversions run on a worker thread of their own; their outcome comes back to the
// window's thread, which tells the markers whose sounds could not be made, once, while the
// window still shows that trace.
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

namespace VocalMarkerConverter {

// Makes the sounds of the vocal markers `markers` (their numbers) of the trace folder `folder`
// on the worker thread: each marker whose recording is there as a file; the sounds made before
// for that folder go. Once they are made, and while `window` is there and `current()` says it
// still shows that trace, one message over `window` names each marker whose sound could not be
// made and why. A later call for the same window takes the place of one not finished: the
// earlier one stops before its next marker and its outcome is not told; so does one whose
// window goes.
void MakeSounds(QWidget* window, const QString& folder, const std::vector<std::int32_t>& markers,
                std::function<bool()> current);

// The library file used from the next conversion on; empty: libzelo.so in the program's folder.
void setLibraryPath(const QString& path);

} // namespace VocalMarkerConverter
