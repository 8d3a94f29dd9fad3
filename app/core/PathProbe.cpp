/*
 * Turns the outcome of file system calls into a path kind or a message, with no state kept between
 * calls. An answer holds only for the moment of the call, so a later open or write can still fail.
 */
#include "PathProbe.h"

#include "Access.h"
#include "OwnFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FctStd {

PathKind ProbePath(const QString& path)
{
    if (path.isEmpty())
        return PathKind::Missing;
    const QByteArray native = QFile::encodeName(path);
    // The system call stops at the first NUL: "a\0b" would be examined as "a" and get the kind of
    // another path.
    if (native.contains('\0'))
        return PathKind::Unexaminable;
    struct stat st;
    // stat follows symbolic links, so a dangling link counts as Missing; so does "f/x" where "f"
    // is a regular file (ENOTDIR).
    if (::stat(native.constData(), &st) != 0)
        return (errno == ENOENT || errno == ENOTDIR) ? PathKind::Missing : PathKind::Unexaminable;
    if (S_ISREG(st.st_mode))
        return PathKind::File;
    return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
}

QString FolderWriteProblem(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    if (native.isEmpty() || native.contains('\0'))
        return QString::fromLocal8Bit(std::strerror(ENOENT));
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // Tested before the access check, since an executable, writable regular file could pass that
    // one.
    if (!S_ISDIR(st.st_mode))
        return QString::fromLocal8Bit(std::strerror(ENOTDIR));
    // Asked with the rights the program's file calls have (effective, not real, ids).
    if (const int refused = hfiles::accessRefusal(AT_FDCWD, native.constData(), W_OK | X_OK, true); refused != 0)
        return QString::fromLocal8Bit(std::strerror(refused));
    return {};
}

QString MakeFolders(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    if (native.isEmpty() || native.contains('\0'))
        return QString::fromLocal8Bit(std::strerror(ENOENT));
    hfiles::HeldPath held;
    const int why = hfiles::makeFolders(native.toStdString(), 0700, &held);
    // The message needs the result and held from the same makeFolders call.
    return why == 0 ? QString() : QString::fromLocal8Bit(hfiles::walkFailure(why, held));
}

} // namespace FctStd
