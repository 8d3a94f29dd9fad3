// The vocal-marker sounds of FctStd, played by the marker-sound player. A build without the
// player (no Qt Multimedia) keeps every marker silent, as a machine without audio output does.
#include "FctStdFiles.h"

#ifdef HALVEX_MARKER_SOUND
#include "MarkerSound.h"
#endif

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdlib>

namespace FctStd {

QString MarkerSoundFolder(const QString& traceFolder)
{
    QString folder = traceFolder;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QByteArray name =
        QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(QDir().absoluteFilePath(folder))), QCryptographicHash::Sha1)
            .toHex();
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Halvex4/VocalMarkers/")
           + QString::fromLatin1(name);
}

QString MarkerSoundFile(const QString& traceFolder, std::int32_t number)
{
    const QString digits = QString::number(std::llabs(number)).rightJustified(3, QLatin1Char('0'));
    return MarkerSoundFolder(traceFolder) + QStringLiteral("/Marker_") + (number < 0 ? QStringLiteral("-") : QString())
           + digits + QStringLiteral(".wav");
}

MarkerSound PlayMarkerSound(const QString& folder, std::int32_t number)
{
#ifdef HALVEX_MARKER_SOUND
    switch (markersound::PlaySound(MarkerSoundFile(folder, number))) {
    case markersound::PlayResult::Playing: return MarkerSound::Playing;
    case markersound::PlayResult::NoSound: return MarkerSound::NoSound;
    case markersound::PlayResult::NoAudioOutput: break;
    }
#else
    (void)folder;
    (void)number;
#endif
    return MarkerSound::NoAudioOutput;
}

QString MarkerSoundProblem(MarkerSound result, std::int32_t number)
{
    switch (result) {
    case MarkerSound::Playing: break;
    case MarkerSound::NoSound:
        return QStringLiteral("Vocal marker #%1 has no sound.\r\n"
                              "Only the vocal markers of a session retrieved from the phone's storage have one.")
            .arg(number);
    case MarkerSound::NoAudioOutput:
        return QStringLiteral("No audio device: the sound of vocal marker #%1 cannot be heard.").arg(number);
    }
    return {};
}

void StopMarkerSound()
{
#ifdef HALVEX_MARKER_SOUND
    markersound::StopSound();
#endif
}

} // namespace FctStd
