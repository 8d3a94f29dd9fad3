#pragma once
// Keeps a finished recording under the name the user chose, without ever losing it, or removes it.
#include <QString>

namespace RecordingKeeper {

// Moves `from` to `to`, replacing a file of that name (AtomicFileWriter's rules: a link is
// followed, a file the user may not write is refused, the older file's rights and attributes
// are kept). Either the recording ends up whole under `to` (true), or `from` is left exactly as
// it was and a file already at `to` is untouched (false, with the reason in `reason`). Across
// file systems it is copied beside `to` first, every byte checked and flushed to disk, then put
// in place; only then is `from` removed.
bool MoveReplacing(const QString& from, const QString& to, QString* reason = nullptr);

// Removes the recording `path` (hfiles::removeFile: walked as a save walks, removed in the
// folder the walk holds). False with the reason when it could not be removed.
bool Remove(const QString& path, QString* reason = nullptr);

} // namespace RecordingKeeper
