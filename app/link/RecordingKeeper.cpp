#include "RecordingKeeper.h"

#include "AtomicFileWriter.h"

#include <cerrno>
#include <cstring>

namespace RecordingKeeper {

bool MoveReplacing(const QString& from, const QString& to, QString* reason)
{
    QString why;
    // A recording moved in keeps its own rights (0600) where it replaces no file.
    AtomicFileWriter out(to, AtomicFileWriter::NewFile::Private);
    bool kept = false;
    if (from.isEmpty() || to.isEmpty())
        why = QString::fromLocal8Bit(std::strerror(ENOENT));
    else if (!(kept = out.moveIn(from)))
        why = out.errorString();
    if (reason)
        *reason = why;
    return kept;
}

} // namespace RecordingKeeper
