#pragma once
// Opening a file to read so that nothing can block: a FIFO, a device or a socket named where a
// file is expected (a trace file, a user parameter file, the registry store, a floor plan) is
// refused before it is opened, and a file that turns into one between the look and the open is
// opened without waiting and refused then. Plain C++ on the POSIX calls, like the writer.
#include <string>

namespace hfiles {

class HeldPath;

// The descriptor of the regular file `path`, open to read (blocking reads, closed on exec), or
// -1 with `reason` set: the errno (EISDIR for a folder), or NotARegularFile (Reasons.h).
int openToRead(const std::string& path, int& reason);

// The same for the file a walk holds (FollowLinks.h): opened in the folder the walk holds, and
// only while its name still gives the very file the walk found (else FileChangedMeanwhile).
int openHeldToRead(const HeldPath& held, int& reason);

} // namespace hfiles
