// The replay controls of the main window: the replay toolbar's buttons, the replay bar with
// the file's start, end and frame count, and the speed menu, shown for a trace file.
#include "MDI.h"

#include "ClsQuelmZeloConnector.h"
#include "ClsReplay.h"
#include "KeyedToolBar.h"
#include "cOptionsMAnager.h"

#include <QLabel>

namespace {

constexpr int kNormalSpeedItem = 3;   // "1:1"

} // namespace

void MDI::ShowReplayControls()
{
    // "Speed" is not a button of the replay toolbar; keys it does not hold change nothing.
    for (const char* key : {"Play", "Pause", "Stop", "GetNextFrame", "Speed", "Audio"})
        tbrReplay_->setButtonEnabled(QString::fromLatin1(key), true);
    AppOptions_AudioModeChange();
    control(QStringLiteral("PicReplay"))->show();
    item(QStringLiteral("MnuFileReplaySpeed"))->setEnabled(true);
    for (std::size_t i = 0; i < speedValues_.size(); ++i)
        speedValues_[i]->setChecked(static_cast<int>(i) == kNormalSpeedItem);
    connector_.ResetNbFrame();
    auto* frames = static_cast<QLabel*>(control(QStringLiteral("LblNbFrame")));
    QString count;
    try {
        count = QString::number(connector_.Replay().NbFrame());
    } catch (const std::exception&) {
        // No trace file is open (any more): the count stays empty.
    }
    frames->setText(count);
    frames->show();
    auto* lblTime = static_cast<QLabel*>(control(QStringLiteral("LblTime")));
    lblTime->clear();
    lblTime->show();
}

void MDI::HideReplayControls()
{
    for (const char* key : {"Play", "Pause", "Stop", "GetNextFrame", "Extend", "Speed", "Audio"})
        tbrReplay_->setButtonEnabled(QString::fromLatin1(key), false);
    control(QStringLiteral("PicReplay"))->hide();
    item(QStringLiteral("MnuFileReplaySpeed"))->setEnabled(false);
    control(QStringLiteral("LblNbFrame"))->hide();
}

void MDI::AppOptions_AudioModeChange()
{
    const bool on = appOptions_ && appOptions_->AudioEnabled();
    tbrReplay_->setButtonImage(QStringLiteral("Audio"), on ? QStringLiteral("AudioOn") : QStringLiteral("AudioOff"));
}
