#pragma once
// Tramell extraction: the frames of the Tramell application ids (4 and 5) of a trace file,
// with their elapsed times and the file's header, written out as a trace file of their own.
// The output is saved whole or not at all, through hfiles::WholeFileWriter (flushed to the disk
// before it takes its name; a link is followed but not another user's in a sticky folder open to
// all, a file the user may not write is refused, an older file's rights and attributes kept).
// Fails with VornError (BadTraceFile, FileError, InvalidArgument); a FileError of the output
// names it and gives the system's reason.
#include <QString>

namespace vorn {

void extractTramell(const QString& tracePath, const QString& outputPath);

} // namespace vorn
