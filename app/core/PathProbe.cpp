#include "PathProbe.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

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

} // namespace FctStd
