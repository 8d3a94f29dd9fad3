#include "server/Recording.h"

#include "VornError.h"

#include "Reasons.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace vorn {
namespace {

// Makes `folder` (mode 0700, the folders above it as the umask says) unless it is there; 0 when
// it is a folder of the user's own, else why not: another user's folder would show the
// recordings' names to that user, and let him put links among them.
int makeOwnFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
    const QString above = QFileInfo(folder).absolutePath();
    errno = 0;
    if (!QDir().mkpath(above))
        return errno != 0 ? errno : EACCES;
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat info{};
    if (::stat(path.constData(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    return info.st_uid == ::geteuid() ? 0 : hfiles::FolderOfAnotherUser;
}

} // namespace

void Recording::start(const QString& imei, std::int64_t phoneTimeSeconds)
{
    if (active())
        return;
    if (const int why = makeOwnFolder(folder_); why != 0)
        throw VornError(VornError::FileError, QStringLiteral("cannot use the record folder %1: %2")
                                                  .arg(folder_, QString::fromLocal8Bit(hfiles::reasonText(why))));
    const QDir folder(folder_);
    const QString stamp = QDateTime::fromSecsSinceEpoch(phoneTimeSeconds, Qt::UTC).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    tracefile::Header header;
    header.sourceKind = tracefile::RecordedTrace;
    header.startTime = phoneTimeSeconds;
    header.imei = imei;
    // The names can be guessed: one that is taken, by a file or by a link, is passed over.
    QString path;
    for (int n = 1;; ++n) {
        path = folder.absoluteFilePath(QStringLiteral("Record_%1_%2_%3.zf2").arg(imei, stamp).arg(n));
        if (writer_.create(path, header))
            break;
    }
    fileName_ = QDir::toNativeSeparators(path);
    startMs_ = clock_.nowMs();
}

QString Recording::record(std::span<const std::uint8_t> frame)
{
    if (!active())
        return {};
    const std::int64_t elapsed = std::min<std::int64_t>(clock_.nowMs() - startMs_, std::numeric_limits<std::int32_t>::max());
    try {
        writer_.append(static_cast<std::int32_t>(elapsed), frame);
        writer_.flush();   // a recording in progress can be opened, and outlives a crash
    } catch (const VornError& error) {
        // The frames written so far stay readable.
        writer_.abandon();
        return error.message();
    }
    return {};
}

void Recording::stop(std::int64_t phoneTimeSeconds)
{
    try {
        writer_.finish(phoneTimeSeconds);
    } catch (const VornError& error) {
        qWarning("recording not finished: %s", error.what());   // the file keeps an unknown end time
    }
}

} // namespace vorn
