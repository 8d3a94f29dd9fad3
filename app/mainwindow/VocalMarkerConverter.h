#pragma once
// The conversion of a vocal marker the phone recorded (".vm2") into the wave file its sound is
// played from, through Zelo_convert_amr2pcm_file of libzelo.so. The library is loaded at the
// first conversion by its absolute path, never by its bare name: by default the program's own
// folder. Without the library a marker stays silent.
#include <QString>

namespace VocalMarkerConverter {

// Converts `source` into `destination`, both handed to the library as 8-bit paths; the
// library's result is not used (no wave file means no sound).
void Convert(const QString& source, const QString& destination);

// The library file used from the next conversion on; empty: libzelo.so in the program's folder.
void setLibraryPath(const QString& path);

} // namespace VocalMarkerConverter
