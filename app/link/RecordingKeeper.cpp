#include "RecordingKeeper.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace RecordingKeeper {

namespace {

std::filesystem::path nativePath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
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
    // Another file system: a whole copy written beside the target, put in place at once.
    QFile in(from);
    QSaveFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            break;
        }
    }
    if (!out.commit())
        return false;
    in.close();
    QFile::remove(from);
    return true;
}

} // namespace RecordingKeeper
