/*
 * Moves or deletes a recording through the file helpers and turns their outcome into a bool plus a
 * readable reason.
 */
#include "RecordingKeeper.h"

#include "AtomicFileWriter.h"

#include "Reasons.h"
#include "RemoveFile.h"

#include <QFile>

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
    // Written on success too, where it is empty, so an older message in the caller's string does
    // not linger.
    if (reason)
        *reason = why;
    return kept;
}

bool Remove(const QString& path, QString* reason)
{
    // 0 means removed; any other value is the code that reasonText puts into words.
    const int why = hfiles::removeFile(QFile::encodeName(path).toStdString());
    if (reason)
        *reason = QString::fromLocal8Bit(hfiles::reasonText(why));
    return why == 0;
}

} // namespace RecordingKeeper
