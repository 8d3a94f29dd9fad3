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

namespace {

// A marker's number with at least three digits: "007", "1234", "-005".
QString markerDigits(std::int32_t number)
{
    // llabs widens the number first, so the most negative 32-bit value still has a magnitude. The
    // sign goes on after the padding: -5 becomes "005", then "-005".
    const QString digits = QString::number(std::llabs(number)).rightJustified(3, QLatin1Char('0'));
    return number < 0 ? QLatin1Char('-') + digits : digits;
}

// Trace folders may be written with backslashes, which Linux would take as part of a file name, so
// they become "/" before a path is built.
QString slashed(const QString& folder)
{
    QString path = folder;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

} // namespace

// The cache folder's name is the SHA-1 of the cleaned absolute path, so "a/../b", "b/" and the
// absolute spelling of b share one folder. A relative path depends on the current directory, and
// symbolic links are not resolved: a folder reached through a link gets a cache folder of its own.
QString MarkerSoundFolder(const QString& traceFolder)
{
    const QByteArray name =
        QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(QDir().absoluteFilePath(slashed(traceFolder)))),
                                 QCryptographicHash::Sha1)
            .toHex();
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Halvex4/VocalMarkers/")
           + QString::fromLatin1(name);
}

QString MarkerRecordingFile(const QString& traceFolder, std::int32_t number)
{
    return slashed(traceFolder) + QStringLiteral("/VocalMarker/Marker_") + markerDigits(number) + QStringLiteral(".vm2");
}

// The name ties a sound to one state of its recording: if the recording is replaced or rewritten,
// its hash differs and an earlier sound file no longer matches. Marker 7 gives "Marker_007_", 16
// hexadecimal digits (the first 8 digest bytes) and ".wav".
QString MarkerSoundName(std::int32_t number, const struct stat& recording)
{
    // Five 64-bit values leave no padding between them, so the raw bytes hashed below depend on
    // nothing but the values. Changing their order, width or number would rename the sound of
    // every recording.
    const std::int64_t identity[] = {static_cast<std::int64_t>(recording.st_dev), static_cast<std::int64_t>(recording.st_ino),
                                     static_cast<std::int64_t>(recording.st_size), static_cast<std::int64_t>(recording.st_ctim.tv_sec),
                                     static_cast<std::int64_t>(recording.st_ctim.tv_nsec)};
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(identity), sizeof identity), QCryptographicHash::Sha1);
    return QStringLiteral("Marker_") + markerDigits(number) + QLatin1Char('_') + QString::fromLatin1(digest.left(8).toHex())
           + QStringLiteral(".wav");
}

// Works out the path without checking that the sound file exists. The result is empty when the
// recording itself cannot be queried, for instance because it is missing.
QString MarkerSoundFile(const QString& traceFolder, std::int32_t number)
{
    struct stat recording{};
    if (::stat(QFile::encodeName(MarkerRecordingFile(traceFolder, number)).constData(), &recording) != 0)
        return {};
    return MarkerSoundFolder(traceFolder) + QLatin1Char('/') + MarkerSoundName(number, recording);
}

MarkerSound PlayMarkerSound(const QString& folder, std::int32_t number)
{
#ifdef HALVEX_MARKER_SOUND
    switch (markersound::PlaySound(MarkerSoundFile(folder, number))) {
    case markersound::PlayResult::Playing: return MarkerSound::Playing;
    case markersound::PlayResult::NoSound: return MarkerSound::NoSound;
    // Leaves the switch for the return at the end, which a build without the player reaches
    // directly, so callers see the same result in both cases.
    case markersound::PlayResult::NoAudioOutput: break;
    }
#else
    (void)folder;
    (void)number;
#endif
    return MarkerSound::NoAudioOutput;
}

// An empty text means there is nothing to tell the user, which is the case while the sound plays.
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
