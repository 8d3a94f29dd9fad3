#include "AtomicFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// A name beside `path` that no file has yet, for the step before the rename.
QString sideName(const QString& path)
{
    return path + QStringLiteral(".tmp-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

} // namespace

AtomicFileWriter::AtomicFileWriter(QString path) : path_(std::move(path)) {}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

bool AtomicFileWriter::failed()
{
    error_ = systemReason(errno);
    return false;
}

bool AtomicFileWriter::open()
{
    discard();
    error_.clear();
    // An unnamed file in the target's folder: a crash before the commit leaves nothing behind.
    fd_ = ::open(encoded(folderOf(path_)).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one beside the target.
        for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
            temporary_ = sideName(path_);
            fd_ = ::open(encoded(temporary_).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
        if (fd_ < 0)
            temporary_.clear();
    }
    if (fd_ < 0)
        return failed();
    struct stat older{};
    if (::stat(encoded(path_).constData(), &older) == 0 && S_ISREG(older.st_mode) && ::fchmod(fd_, older.st_mode & 07777) != 0) {
        failed();
        discard();
        return false;
    }
    return true;
}

bool AtomicFileWriter::usable()
{
    if (fd_ >= 0)
        return true;
    if (error_.isEmpty())
        error_ = systemReason(EBADF);
    return false;
}

bool AtomicFileWriter::write(QByteArrayView bytes)
{
    if (!usable())
        return false;
    synced_ = false;
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            failed();
            discard();
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

bool AtomicFileWriter::sync()
{
    if (synced_)
        return true;
    if (!usable())
        return false;
    if (::fsync(fd_) != 0) {
        failed();
        discard();
        return false;
    }
    synced_ = true;
    return true;
}

bool AtomicFileWriter::commit()
{
    if (!sync())
        return false;
    const QString proc = QStringLiteral("/proc/self/fd/%1").arg(fd_);
    for (int attempt = 0; attempt < 16 && temporary_.isEmpty(); ++attempt) {
        // The unnamed file gets a name beside the target first: a rename needs one.
        const QString name = sideName(path_);
        if (::linkat(AT_FDCWD, encoded(proc).constData(), AT_FDCWD, encoded(name).constData(), AT_SYMLINK_FOLLOW) == 0)
            temporary_ = name;
        else if (errno != EEXIST)
            break;
    }
    if (temporary_.isEmpty()) {
        failed();
        discard();
        return false;
    }
    if (::close(std::exchange(fd_, -1)) != 0) {
        failed();
        discard();
        return false;
    }
    if (::rename(encoded(temporary_).constData(), encoded(path_).constData()) != 0) {
        failed();
        discard();
        return false;
    }
    temporary_.clear();
    // The rename itself reaches the disk; the file is whole under its name either way.
    const int folder = ::open(encoded(folderOf(path_)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void AtomicFileWriter::discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    synced_ = false;
    if (!temporary_.isEmpty())
        ::unlink(encoded(temporary_).constData());
    temporary_.clear();
}

QString WriteFileAtomically(const QString& path, QByteArrayView bytes)
{
    AtomicFileWriter file(path);
    if (file.open() && file.write(bytes) && file.commit())
        return {};
    return file.errorString();
}
