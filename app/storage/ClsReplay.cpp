/*
 * Controls playback of the open trace file and formats its details for display and export. Calls
 * reach the player through replay(), which throws when no phone is connected, so a command refused
 * there leaves state_ unchanged and emits nothing. Play and PlayAsync first bind the end-of-file
 * callback; Pause, Stop_ and that callback later move state_ on and signal it.
 */
#include "ClsReplay.h"

#include "AppError.h"
#include "FctStd.h"
#include "ReplayLink.h"

#include "VornReplay.h"

#include <QDateTime>

namespace {

// The value the exporter's playback is preceded by.
constexpr std::int32_t kAsyncValue = 1000;

} // namespace

QString ReplayTimeText(std::int64_t seconds, bool withDate)
{
    if (seconds == -1)
        return QStringLiteral("***");
    // UTC keeps the text independent of the machine's time zone: 3661 gives 01:01:01, or
    // 01/01/1970 01:01:01 with the date.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return time.toString(withDate ? QStringLiteral("dd/MM/yyyy hh:mm:ss") : QStringLiteral("hh:mm:ss"));
}

vorn::VornReplay& ClsReplay::replay() const
{
    if (!parent_ || !parent_->ConnectedPhone())
        throw AppError(-1000, QStringLiteral("ClsReplay"), QStringLiteral("No trace file is open"));
    return parent_->ReplayOfConnectedPhone();
}

QString ClsReplay::ZF2FileName() const
{
    const QString name = FctStd::FileNameOfPath(replay().FilePath());
    // Cuts a dot and a three-letter extension: run1.abc becomes run1. The floor of 0 matters
    // because left() with a negative count returns the whole name.
    return name.left(std::max<qsizetype>(0, name.size() - 4));
}

QString ClsReplay::Source() const
{
    switch (replay().SourceKind()) {
    case 1: return QStringLiteral("Halvex 4 trace file");
    case 2: return QStringLiteral("Limited stored trace file");
    case 3: return QStringLiteral("Full SD Stored trace file");
    default: return {};
    }
}

QString ClsReplay::StartDateHour() const
{
    return ReplayTimeText(replay().StartTime(), true);
}

QString ClsReplay::StartTime() const
{
    return ReplayTimeText(replay().StartTime(), false);
}

QString ClsReplay::EndDateHour() const
{
    return ReplayTimeText(replay().EndTime(), true);
}

QString ClsReplay::EndTime() const
{
    return ReplayTimeText(replay().EndTime(), false);
}

// No line break follows the last line, so text appended to the header must bring its own.
QString ClsReplay::HeaderToExport() const
{
    const QString imei = parent_->ConnectedIMEI();
    return QStringList{
        QStringLiteral("File name ;") + replay().FilePath(),
        QStringLiteral("Source ID;") + Source(),
        QStringLiteral("Start date/hour;") + StartDateHour(),
        QStringLiteral("End date/hour;") + EndDateHour(),
        QStringLiteral("IMEI;") + imei,
    }.join(QStringLiteral("\r\n"));
}

std::int32_t ClsReplay::Speed() const
{
    return replay().Speed();
}

void ClsReplay::setSpeed(std::int32_t code)
{
    replay().setSpeed(code);
}

void ClsReplay::bindMobile()
{
    // While mobile_ is set, later calls return here, so repeated plays do not register the end
    // callback again.
    if (mobile_ || !parent_ || !parent_->ConnectedPhone())
        return;
    mobile_ = parent_->ConnectedPhone();
    parent_->OnTraceFileEnded(this, [this] { Mobile_TraceFileEnded(); });
}

void ClsReplay::PlayAsync()
{
    bindMobile();
    vorn::VornReplay& r = replay();
    r.setAsyncValue(kAsyncValue);
    r.PlayAsync();
    // Set before the signal, so that directly connected slots already see the new state.
    state_ = Playing;
    emit ReplayPlay();
}

void ClsReplay::Play()
{
    bindMobile();
    replay().Play();
    state_ = Playing;
    emit ReplayPlay();
}

void ClsReplay::SetCursorOnTime(std::int32_t ms)
{
    replay().setCursorTime(ms);
}

void ClsReplay::Pause()
{
    replay().Pause();
    state_ = Paused;
    emit ReplayPause();
}

void ClsReplay::Stop_()
{
    replay().Stop();
    parent_->ResetNbFrame();
    state_ = Stopped;
    emit ReplayStop();
}

std::int32_t ClsReplay::NbFrame() const
{
    return replay().FrameCount();
}

void ClsReplay::GetNextFrame()
{
    replay().NextFrame();
}

// Unlike Stop_, this leaves the player and the parent's frame count alone.
void ClsReplay::Mobile_TraceFileEnded()
{
    // The server has stopped at the end of the file.
    state_ = Stopped;
    emit ReplayStop();
}
