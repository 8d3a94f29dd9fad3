#pragma once
// Tramell extraction: the frames of the Tramell application ids (4 and 5) of a trace file,
// with their elapsed times and the file's header, written out as a trace file of their own.
// The output appears whole or not at all: it is written beside its final name and renamed
// when complete. Fails with VornError (BadTraceFile, FileError, InvalidArgument).
#include <QString>

namespace vorn {

void extractTramell(const QString& tracePath, const QString& outputPath);

} // namespace vorn
