/*
 * Opens through hfiles::openToRead and hands the descriptor to the QFile, which then closes it;
 * the error number becomes text only if the caller wants a reason.
 */
#include "FileToRead.h"

#include "OpenToRead.h"
#include "Reasons.h"

#include <cerrno>

#include <unistd.h>

bool OpenToRead(QFile& file, QString* reason)
{
    int why = 0;
    const int fd = hfiles::openToRead(QFile::encodeName(file.fileName()).toStdString(), why);
    if (fd >= 0 && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        why = EBADF;
        ::close(fd);
    }
    if (file.isOpen())
        return true;
    if (reason)
        *reason = QString::fromLocal8Bit(hfiles::reasonText(why));
    return false;
}
