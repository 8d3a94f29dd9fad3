/*
 * Runs one background conversion of marker sounds per window and reports its problem text there.
 * MakeSounds drops the window's earlier request, fetches the library functions from converter()
 * and hands them to VocalMarkerSounds::Start, with a SoundsWatcher carrying the outcome back. The
 * watcher and the request share a flag that tells the request it is no longer wanted.
 */
#include "VocalMarkerConverter.h"

#include "DialogService.h"
#include "FctStdFiles.h"
#include "VocalMarkerSounds.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QLibrary>
#include <QWidget>

#include <atomic>
#include <memory>

namespace VocalMarkerConverter {

namespace {

struct Loaded {
    QString path;   // what `library` was loaded from (or tried)
    std::unique_ptr<QLibrary> library;
    VocalMarkerSounds::Converter converter;
};

QString& chosenPath()
{
    static QString path;
    return path;
}

VocalMarkerSounds::Converter converter()
{
    static Loaded state;
    const QString wanted = chosenPath().isEmpty()
        ? QCoreApplication::applicationDirPath() + QStringLiteral("/libzelo.so")
        : chosenPath();
    // A failed load is remembered too: library is set either way, so the next attempt comes only
    // with a different path.
    if (state.path != wanted || !state.library) {
        state.path = wanted;
        // Replacing the QLibrary object does not unload the old library, so function pointers
        // already copied into a running request stay valid.
        state.library = std::make_unique<QLibrary>(wanted);
        state.converter.convert =
            reinterpret_cast<decltype(state.converter.convert)>(state.library->resolve("Zelo_convert_amr2pcm_file"));
        state.converter.lastReason =
            reinterpret_cast<decltype(state.converter.lastReason)>(state.library->resolve("Zelo_last_reason"));
    }
    return state.converter;
}

const char kWatcherName[] = "VocalMarkerSounds";

// The outcome of one request, a child of its window: gone (taken over by a newer request, or
// with its window), it stops the request before its next marker.
class SoundsWatcher final : public QFutureWatcher<QString> {
public:
    explicit SoundsWatcher(QWidget* window) : QFutureWatcher<QString>(window) { setObjectName(QLatin1String(kWatcherName)); }
    ~SoundsWatcher() override { superseded_->store(true); }
    SoundsWatcher(const SoundsWatcher&) = delete;
    SoundsWatcher& operator=(const SoundsWatcher&) = delete;

    std::shared_ptr<const std::atomic<bool>> superseded() const { return superseded_; }

private:
    // Shared ownership lets the request read the flag after the watcher is destroyed.
    std::shared_ptr<std::atomic<bool>> superseded_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace

void MakeSounds(QWidget* window, const QString& folder, const std::vector<std::int32_t>& markers,
                std::function<bool()> current)
{
    // Deleted at once, not later, so the old flag is set and its finished handler disconnected
    // before a new request starts. This also happens when there are no markers or no library.
    for (QObject* earlier : window->findChildren<QObject*>(QLatin1String(kWatcherName), Qt::FindDirectChildrenOnly))
        delete earlier;
    const VocalMarkerSounds::Converter convert = converter();
    if (!convert.convert || markers.empty())
        return;
    auto* watcher = new SoundsWatcher(window);
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, window, [window, watcher, current = std::move(current)] {
        const QString problem = watcher->future().resultCount() > 0 ? watcher->result() : QString();
        // The watcher is still emitting finished here, so it cannot be deleted directly.
        watcher->deleteLater();
        if (!problem.isEmpty() && current())
            MsgBox(problem, MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, {}, window);
    });
    // Set after connecting, so that a future finishing at once is not missed.
    watcher->setFuture(VocalMarkerSounds::Start(
        {convert, folder, FctStd::MarkerSoundFolder(folder), markers, watcher->superseded()}));
}

void setLibraryPath(const QString& path)
{
    chosenPath() = path;
}

} // namespace VocalMarkerConverter
