#include "PathProbe.h"

#include "OwnFolder.h"
#include "Reasons.h"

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
    if (native.contains('\0'))
        return PathKind::Unexaminable;
    struct stat st;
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
    if (!S_ISDIR(st.st_mode))
        return QString::fromLocal8Bit(std::strerror(ENOTDIR));
    // Asked with the rights the program's file calls have (effective, not real, ids).
    if (::faccessat(AT_FDCWD, native.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

QString MakeFolders(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    if (native.isEmpty() || native.contains('\0'))
        return QString::fromLocal8Bit(std::strerror(ENOENT));
    const int why = hfiles::makeFolders(native.toStdString());
    return why == 0 ? QString() : QString::fromLocal8Bit(hfiles::reasonText(why));
}

} // namespace FctStd
