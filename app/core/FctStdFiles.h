#pragma once
// File helpers of FctStd: the listing of user parameter files, the check of names that
// become file names, the creation of XML documents and the playing of vocal-marker sounds.
#include "XmlDocument.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace FctStd {

// One listed file: the name shown (the file name without its final suffix) and the file it
// stands for.
struct ListedFile {
    QString Name;
    QString Path;
    bool operator==(const ListedFile&) const = default;
};

// The ordinary, non-hidden files of `folder` whose name ends with `suffix` (compared without
// regard to case, as on the program's original file system), sorted by name without regard to
// case. nullopt when the folder cannot be listed. The folder may use "\" or "/".
std::optional<QList<ListedFile>> ListFiles(const QString& folder, const QString& suffix);

// The names of ListFiles; `names` is left as passed when the folder cannot be listed (callers
// pass an unset one and treat it still unset as failure). Always returns 0.
int ListFileNames(const QString& folder, const QString& suffix, std::optional<QStringList>& names);

// A name a user typed or a setting holds may become a file name inside a folder only when it is
// not empty and holds no path separator, "..", ":" or control character.
bool IsSafeFileName(const QString& name);

// What came of a vocal marker's sound asked for.
enum class MarkerSound {
    Playing,
    NoSound,         // the marker has no sound file; nothing plays
    NoAudioOutput,   // the machine has no audio output (or the program no player) to hear it on
};

// Plays the sound of vocal marker `number` of the trace folder `folder`: the file
// "VocalMarker/Marker_" + the number with at least three digits + ".wav" in that folder, when it
// exists as an ordinary file; otherwise nothing happens. Returns at once, the sound plays on;
// a new sound cuts one still playing.
MarkerSound PlayMarkerSound(const QString& folder, std::int32_t number);
// What a Play command tells the user when vocal marker `number` cannot be heard; empty while
// it plays.
QString MarkerSoundProblem(MarkerSound result, std::int32_t number);
// Stops a marker sound still playing.
void StopMarkerSound();

// A new, empty document: white space preserved, nothing from outside ever resolved.
XmlDocument NewXmlDocument();

} // namespace FctStd
