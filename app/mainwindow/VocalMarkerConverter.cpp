#include "VocalMarkerConverter.h"

#include "DialogService.h"
#include "FctStdFiles.h"
#include "OwnFolder.h"
#include "Reasons.h"
#include "Zelo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLibrary>
#include <QPointer>
#include <QPromise>
#include <QStringList>
#include <QThreadPool>
#include <QWidget>

#include <memory>
#include <set>

#include <sys/stat.h>

namespace VocalMarkerConverter {

namespace {

using ConvertFunction = std::int32_t (*)(const char*, const char*);

struct Loaded {
    QString path;   // what `library` was loaded from (or tried)
    std::unique_ptr<QLibrary> library;
    ConvertFunction convert = nullptr;
};

QString& chosenPath()
{
    static QString path;
    return path;
}

Loaded& loaded()
{
    static Loaded state;
    return state;
}

ConvertFunction converter()
{
    const QString wanted = chosenPath().isEmpty()
        ? QCoreApplication::applicationDirPath() + QStringLiteral("/libzelo.so")
        : chosenPath();
    Loaded& state = loaded();
    if (state.path != wanted || !state.library) {
        state.path = wanted;
        state.library = std::make_unique<QLibrary>(wanted);
        state.convert = reinterpret_cast<ConvertFunction>(state.library->resolve("Zelo_convert_amr2pcm_file"));
    }
    return state.convert;
}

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

QString resultText(std::int32_t result)
{
    for (const auto& entry : kResults)
        if (entry.result == result)
            return QLatin1String(entry.text);
    return QStringLiteral("the converter gave the result %1").arg(result);
}

// Makes the folders of the sounds, each of them the user's own: the program's folder of the
// cache, its folder of sounds and the trace's. Empty when they are, else what went wrong.
QString makeSoundFolder(const QString& sounds)
{
    const QString vocalMarkers = QFileInfo(sounds).path();
    for (const QString& folder : {QFileInfo(vocalMarkers).path(), vocalMarkers, sounds})
        if (const int why = hfiles::makeOwnFolder(QFile::encodeName(folder).toStdString()); why != 0)
            return QStringLiteral("The sounds of the vocal markers cannot be made in the folder \"%1\": %2")
                .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(hfiles::reasonText(why)));
    return {};
}

// Runs on the worker thread: the sounds of `markers` of `folder`, and the message that tells
// those that could not be made (empty when every one was).
QString makeSounds(ConvertFunction convert, const QString& folder, const std::set<std::int32_t>& markers)
{
    const QString sounds = FctStd::MarkerSoundFolder(folder);
    if (QString problem = makeSoundFolder(sounds); !problem.isEmpty())
        return problem;
    // The sounds made before go: a marker whose recording went or changed has none of its old.
    QDir made(sounds);
    for (const QString& name : made.entryList({QStringLiteral("Marker_*.wav")}, QDir::Files | QDir::System))
        made.remove(name);
    QStringList failed;
    for (const std::int32_t marker : markers) {
        const QByteArray source = QFile::encodeName(FctStd::MarkerRecordingFile(folder, marker));
        struct stat recording{};
        if (::stat(source.constData(), &recording) != 0 || !S_ISREG(recording.st_mode))
            continue;   // a marker without its recording has no sound, as the phone made it
        // Named after the very recording it is made from.
        const std::int32_t result = convert(
            source.constData(), QFile::encodeName(sounds + QLatin1Char('/') + FctStd::MarkerSoundName(marker, recording)).constData());
        if (result != ZeloOk)
            failed << QStringLiteral("The sound of vocal marker #%1 cannot be made: %2.").arg(marker).arg(resultText(result));
    }
    return failed.join(QStringLiteral("\r\n"));
}

const char kWatcherName[] = "VocalMarkerSounds";

} // namespace

void MakeSounds(QWidget* window, const QString& folder, const std::vector<std::int32_t>& markers,
                std::function<bool()> current)
{
    // The one in progress for this window is not told any more.
    for (QObject* earlier : window->findChildren<QObject*>(QLatin1String(kWatcherName), Qt::FindDirectChildrenOnly))
        delete earlier;
    const ConvertFunction convert = converter();
    if (!convert || markers.empty())
        return;
    auto promise = std::make_shared<QPromise<QString>>();
    auto* watcher = new QFutureWatcher<QString>(window);
    watcher->setObjectName(QLatin1String(kWatcherName));
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, window, [window, watcher, current = std::move(current)] {
        const QString problem = watcher->future().resultCount() > 0 ? watcher->result() : QString();
        watcher->deleteLater();
        if (!problem.isEmpty() && current())
            MsgBox(problem, MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, {}, window);
    });
    watcher->setFuture(promise->future());
    const std::set<std::int32_t> wanted(markers.begin(), markers.end());
    Workers().start([promise, convert, folder, wanted] {
        promise->start();
        promise->addResult(makeSounds(convert, folder, wanted));
        promise->finish();
    });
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

void setLibraryPath(const QString& path)
{
    chosenPath() = path;
}

} // namespace VocalMarkerConverter
