#include "RecordingKeeper.h"

#include "AtomicFileWriter.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace RecordingKeeper {

namespace {

// Copies `from` whole through `out` (flushed to disk) and puts it in place.
bool copyReplacing(const QString& from, AtomicFileWriter& out, QString& reason)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        reason = in.errorString();
        return false;
    }
    if (!out.open()) {
        reason = out.errorString();
        return false;
    }
    for (;;) {
        const QByteArray chunk = in.read(1 << 20);
        if (in.error() != QFileDevice::NoError) {
            reason = in.errorString();
            return false;
        }
        if (chunk.isEmpty())
            break;
        if (!out.write(chunk)) {
            reason = out.errorString();
            return false;
        }
    }
    if (!out.commit()) {
        reason = out.errorString();
        return false;
    }
    return true;
}

} // namespace

bool MoveReplacing(const QString& from, const QString& to, QString* reason)
{
    QString why;
    AtomicFileWriter out(to);
    bool kept = false;
    if (from.isEmpty() || to.isEmpty() || !QFileInfo(from).isFile())
        why = QString::fromLocal8Bit(std::strerror(ENOENT));
    else if (out.moveIn(from))   // a rename replaces the target in one step
        kept = true;
    else if (out.error() != EXDEV)
        why = out.errorString();
    // Another file system: the source goes only once its copy is whole on disk.
    else if ((kept = copyReplacing(from, out, why)))
        QFile::remove(from);
    if (reason)
        *reason = why;
    return kept;
}

} // namespace RecordingKeeper
