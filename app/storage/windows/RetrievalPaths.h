#pragma once
// Where a retrieved session goes on the PC: its folder in the destination folder, its trace
// file and its vocal-marker files. Every name is checked to be one plain name, so that
// nothing built from what the phone reports can point outside the destination folder.
#include <QString>

#include <cstdint>

namespace RetrievalPaths {

inline const QString TraceFileName = QStringLiteral("Traces.zf2");
inline const QString MarkerFolderName = QStringLiteral("VocalMarker");

// "Session_" and the id in three digits.
QString SessionText(std::int32_t sessionId);
// "YYYYMMDD_" and the list text when the start time ("dd/mm/yyyy hh:mm:ss") is a date, the
// list text alone otherwise.
QString SessionFolderName(const QString& startTime, const QString& listText);
// "Marker_" and the marker number in three digits, then ".vm2".
QString MarkerFileName(std::int32_t markerId);
// True for a name that names one entry inside a folder: not empty, no "/" or "\", not "."
// or "..".
bool IsPlainName(const QString& name);
// folder/name when name is plain, empty otherwise.
QString Child(const QString& folder, const QString& name);

} // namespace RetrievalPaths
