#pragma once
// Fills up the small file system of a full-disk test (SmallDisk.h): one file, "filler", takes
// every byte there is, less `room` bytes given back for the test's own files.
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

// False when the disk could not be filled.
inline bool fillUp(const QString& folder, std::size_t room = 0)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    static const char block[512] = {};
    std::size_t written = 0;
    for (ssize_t n; (n = ::write(fd, block, sizeof block)) > 0;)
        written += static_cast<std::size_t>(n);
    const bool full = errno == ENOSPC;
    const bool ok = full && ::ftruncate(fd, static_cast<off_t>(written > room ? written - room : 0)) == 0;
    ::close(fd);
    return ok;
}

// Removes the filler again.
inline void emptyFiller(const QString& folder)
{
    QFile::remove(folder + QStringLiteral("/filler"));
}

} // namespace testsupport
