#pragma once
// File helpers of FctStd: the listing of user parameter files, the check of names that
// become file names, the creation of XML documents and the playing of vocal-marker sounds.
#include "XmlDocument.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

#include <sys/stat.h>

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

// The folder the sounds of the vocal markers of the trace folder `traceFolder` are made in:
// one of the user's own cache ($XDG_CACHE_HOME, by default ~/.cache), "Halvex4/VocalMarkers/"
// and a name made from the trace folder's path. Never the trace's folder, which may be
// anybody's. The folder may use "\" or "/". Reads the environment: call it on the window's
// thread.
QString MarkerSoundFolder(const QString& traceFolder);
// The recording of vocal marker `number` that the phone made for the trace folder
// `traceFolder`: "VocalMarker/Marker_", the number with at least three digits ("007", "1234",
// "-005") and ".vm2". The folder may use "\" or "/".
QString MarkerRecordingFile(const QString& traceFolder, std::int32_t number);
// The name of the sound made from the recording of vocal marker `number` that `recording`
// describes (its stat): "Marker_", the number's digits, "_", sixteen hexadecimal digits that
// stand for that very recording (its device, inode, size and change time) and ".wav". A
// recording written again, or another one put in its place (a trace folder renamed and a new
// one made at its path), has a sound of another name: no sound plays for a recording it was not
// made from.
QString MarkerSoundName(std::int32_t number, const struct stat& recording);
// The sound file of vocal marker `number` of the trace folder `traceFolder` for its recording
// as it is now: its MarkerSoundName in its MarkerSoundFolder. Empty when the marker has no
// recording there.
QString MarkerSoundFile(const QString& traceFolder, std::int32_t number);
// Plays the sound of vocal marker `number` of the trace folder `folder`, its MarkerSoundFile,
// when that exists as an ordinary file; otherwise nothing happens. Returns at once, the sound
// plays on; a new sound cuts one still playing.
MarkerSound PlayMarkerSound(const QString& folder, std::int32_t number);
// What a Play command tells the user when vocal marker `number` cannot be heard; empty while
// it plays.
QString MarkerSoundProblem(MarkerSound result, std::int32_t number);
// Stops a marker sound still playing.
void StopMarkerSound();

// A new, empty document: white space preserved, nothing from outside ever resolved.
XmlDocument NewXmlDocument();

} // namespace FctStd
