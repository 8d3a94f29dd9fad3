#include "VocalMarkerSounds.h"

#include "FctStdFiles.h"
#include "FollowLinks.h"
#include "HeldEntries.h"
#include "OwnFolder.h"
#include "OwnRoute.h"
#include "Reasons.h"
#include "SameFile.h"
#include "ThreadInFolder.h"
#include "Zelo.h"

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QStringList>
#include <QThreadPool>

#include <set>
#include <utility>

#include <sys/stat.h>

namespace VocalMarkerSounds {

namespace {

// What the converter's results mean to the user.
constexpr struct {
    std::int32_t result;
    const char* text;
} kResults[] = {
    {ZeloSourceUnreadable, "its recording cannot be read"},
    {ZeloNotAmr, "its recording is no AMR speech"},
    {ZeloTruncated, "its recording is cut short"},
    {ZeloBadFrame, "its recording holds a frame of no AMR type"},
    {ZeloDestinationUnwritable, "its sound file cannot be written"},
    {ZeloTooLong, "its recording is longer than a vocal marker can be (five minutes)"},
    {ZeloDecoderUnavailable, "the speech decoder cannot start"},
};

// What the conversion's result means, with what the system or the writer said, when it said.
QString resultText(const Converter& converter, std::int32_t result)
{
    QString text = QStringLiteral("the converter gave the result %1").arg(result);
    for (const auto& entry : kResults)
        if (entry.result == result)
            text = QLatin1String(entry.text);
    char reason[512] = {};
    if (converter.lastReason && converter.lastReason(reason, sizeof reason) > 0)
        text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(reason));
    return text;
}

bool isSoundName(const std::string& name)
{
    return name.starts_with("Marker_") && name.ends_with(".wav");
}

bool superseded(const Request& request)
{
    return request.superseded && request.superseded->load();
}

QString local(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str());
}

// Runs on the worker thread: the sounds of the markers of `request`, and the message that tells
// what could not be made (empty when everything was).
QString makeSounds(const Request& request)
{
    if (superseded(request))
        return {};
    const auto folderProblem = [&](const QString& why) {
        return QStringLiteral("The sounds of the vocal markers cannot be made in the folder \"%1\": %2")
            .arg(QDir::toNativeSeparators(request.soundFolder), why);
    };
    const std::string sounds = QFile::encodeName(request.soundFolder).toStdString();
    // Nothing is made on a way another user could have led elsewhere; on the user's own way,
    // what is checked stays where it is.
    if (const std::string why = hfiles::routeOpenToOthers(sounds); !why.empty())
        return folderProblem(local(why));
    hfiles::HeldPath held;
    if (const int why = hfiles::makeOwnFolder(sounds, &held); why != 0)
        return folderProblem(local(hfiles::reasonText(why)));
    QStringList problems;
    // The sounds made before go, from the folder held: none of them is needed for a recording
    // that changed, and the others are made again.
    if (const int why = hfiles::removeEntriesAt(held.file(), isSoundName); why != 0)
        problems << QStringLiteral("The sounds of the vocal markers made before cannot be removed from the folder \"%1\": %2.")
                        .arg(QDir::toNativeSeparators(request.soundFolder), local(hfiles::reasonText(why)));
    // The converter takes paths: a sound's bare name, looked up in the folder held, where the
    // system gives this thread a working folder of its own; elsewhere the path of that folder,
    // which stays the folder held since no other user can change its way.
    const hfiles::ThreadInFolder inSounds(held.file());
    const QString into = inSounds.error() == 0 ? QString() : request.soundFolder + QLatin1Char('/');
    for (const std::int32_t marker : std::set<std::int32_t>(request.markers.begin(), request.markers.end())) {
        if (superseded(request))
            return {};
        const QByteArray source = QFile::encodeName(FctStd::MarkerRecordingFile(request.traceFolder, marker));
        struct stat recording{};
        if (::stat(source.constData(), &recording) != 0 || !S_ISREG(recording.st_mode))
            continue;   // a marker without its recording has no sound, as the phone made it
        const QString name = FctStd::MarkerSoundName(marker, recording);
        const std::int32_t result = request.converter.convert(source.constData(), QFile::encodeName(into + name).constData());
        const auto cannot = QStringLiteral("The sound of vocal marker #%1 cannot be made: %2.").arg(marker);
        if (result != ZeloOk) {
            problems << cannot.arg(resultText(request.converter, result));
            continue;
        }
        // A sound is named after the recording it was made from: one made while the recording
        // changed stands for neither.
        struct stat after{};
        if (::stat(source.constData(), &after) != 0 || !hfiles::sameState(recording, after)) {
            hfiles::removeEntryAt(held.file(), name.toStdString());
            problems << cannot.arg(QStringLiteral("its recording changed while its sound was made"));
        }
    }
    return problems.join(QStringLiteral("\r\n"));
}

} // namespace

QFuture<QString> Start(Request request)
{
    // The worker's working folder is not the program's: its paths are whole.
    request.traceFolder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    request.traceFolder = QDir::cleanPath(QDir().absoluteFilePath(request.traceFolder));
    request.soundFolder = QDir::cleanPath(QDir().absoluteFilePath(request.soundFolder));
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    Workers().start([promise, request = std::move(request)] {
        promise->start();
        promise->addResult(makeSounds(request));
        promise->finish();
    });
    return future;
}

void WaitForSounds()
{
    Workers().waitForDone();
}

QThreadPool& Workers()
{
    // One conversion at a time, in the order asked: a trace opened again waits for the sounds
    // of its last opening to be made before it makes them anew.
    static QThreadPool pool;
    static const bool one = (pool.setMaxThreadCount(1), true);
    (void)one;
    return pool;
}

} // namespace VocalMarkerSounds
