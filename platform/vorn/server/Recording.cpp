#include "server/Recording.h"

#include "VornError.h"

#include "OwnFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace vorn {

void Recording::start(const QString& imei, std::int64_t phoneTimeSeconds)
{
    if (active())
        return;
    // Another user's folder would show the recordings' names to that user, and let him put
    // links among them; the folder checked is held, and the recordings made in it.
    hfiles::HeldPath held;
    if (const int why = hfiles::makeOwnFolder(QFile::encodeName(QDir::cleanPath(folder_)).toStdString(), &held); why != 0)
        throw VornError(VornError::FileError, QStringLiteral("cannot use the record folder %1: %2")
                                                  .arg(folder_, QString::fromLocal8Bit(hfiles::walkFailure(why, held))));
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
        if (writer_.create(path, header, held.file()))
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
