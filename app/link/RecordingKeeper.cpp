#include "RecordingKeeper.h"

#include "AtomicFileWriter.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace RecordingKeeper {

namespace {

std::filesystem::path nativePath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

// Copies `from` whole to a file beside `to`, flushed to disk, and puts it in place of `to`.
bool copyReplacing(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    AtomicFileWriter out(to);
    if (!out.open())
        return false;
    for (;;) {
        const QByteArray chunk = in.read(1 << 20);
        if (in.error() != QFileDevice::NoError)
            return false;
        if (chunk.isEmpty())
            break;
        if (!out.write(chunk))
            return false;
    }
    return out.commit();
}

} // namespace

bool MoveReplacing(const QString& from, const QString& to)
{
    if (from.isEmpty() || to.isEmpty() || !QFileInfo(from).isFile() || QFileInfo(to).isDir())
        return false;
    std::error_code error;
    // A rename replaces the target in one step.
    std::filesystem::rename(nativePath(from), nativePath(to), error);
    if (!error)
        return true;
    // Another file system: the source goes only once its copy is whole on disk.
    if (!copyReplacing(from, to))
        return false;
    QFile::remove(from);
    return true;
}

} // namespace RecordingKeeper
