#include "server/Recording.h"

#include "VornError.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace vorn {

void Recording::start(const QString& imei, std::int64_t phoneTimeSeconds)
{
    if (active())
        return;
    QDir folder(folder_);
    if (!folder.mkpath(QStringLiteral(".")))
        throw VornError(VornError::FileError, QStringLiteral("cannot create the record folder %1").arg(folder_));
    const QString stamp = QDateTime::fromSecsSinceEpoch(phoneTimeSeconds, Qt::UTC).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path;
    for (int n = 1;; ++n) {
        path = folder.absoluteFilePath(QStringLiteral("Record_%1_%2_%3.zf2").arg(imei, stamp).arg(n));
        if (!QFileInfo::exists(path))
            break;
    }
    tracefile::Header header;
    header.sourceKind = tracefile::RecordedTrace;
    header.startTime = phoneTimeSeconds;
    header.imei = imei;
    writer_.create(path, header);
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
