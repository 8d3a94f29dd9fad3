// The worker that makes the vocal markers' sounds, run under ThreadSanitizer by the test
// command: a request superseded while its sounds are made stops between two markers and the
// worker goes on to the newer one. The conversions go to a converter of this test that waits,
// inside the conversion it is told, until the test lets it go on: every step is driven,
// nothing sleeps.
#include "VocalMarkerSounds.h"

#include "EnvironmentGuard.h"
#include "FctStdFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The converter of these tests: it notes each source, writes a small wave file at the
// destination and, at the conversion it is told to stop in, waits until it is let go on.
class Gate {
public:
    static Gate& instance()
    {
        static Gate gate;
        return gate;
    }

    void holdAt(std::size_t conversion)
    {
        const std::lock_guard lock(mutex_);
        holdAt_ = conversion;
        released_ = false;
        sources_.clear();
    }
    // Waits until the conversion held has begun.
    void waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return sources_.size() >= holdAt_; });
    }
    void release()
    {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> sources()
    {
        const std::lock_guard lock(mutex_);
        return sources_;
    }

    static std::int32_t convert(const char* source, const char* destination)
    {
        std::ofstream(destination, std::ios::binary) << "RIFF";
        Gate& gate = instance();
        std::unique_lock lock(gate.mutex_);
        gate.sources_.push_back(QFileInfo(QString::fromLocal8Bit(source)).fileName().toStdString());
        gate.changed_.notify_all();
        if (gate.sources_.size() == gate.holdAt_)
            gate.changed_.wait(lock, [&gate] { return gate.released_; });
        return 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t holdAt_ = 0;
    bool released_ = true;
    std::vector<std::string> sources_;
};

class SoundWorker : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    void TearDown() override
    {
        Gate::instance().release();
        VocalMarkerSounds::WaitForSounds();
    }

    // A trace folder with the recordings of markers 1 to `count`.
    QString traceWith(const QString& name, int count)
    {
        const QString folder = tmp.filePath(name);
        EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/VocalMarker")));
        for (int marker = 1; marker <= count; ++marker) {
            QFile recording(FctStd::MarkerRecordingFile(folder, marker));
            EXPECT_TRUE(recording.open(QIODevice::WriteOnly));
            recording.write("#!AMR\n");
        }
        return folder;
    }

    static std::vector<std::int32_t> markers(int count)
    {
        std::vector<std::int32_t> numbers;
        for (int marker = 1; marker <= count; ++marker)
            numbers.push_back(marker);
        return numbers;
    }

    QFuture<QString> start(const QString& folder, int count, std::shared_ptr<std::atomic<bool>> superseded = nullptr)
    {
        return VocalMarkerSounds::Start(
            {{&Gate::convert, nullptr}, folder, FctStd::MarkerSoundFolder(folder), markers(count), std::move(superseded)});
    }

    static QStringList soundsOf(const QString& folder)
    {
        return QDir(FctStd::MarkerSoundFolder(folder)).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir tmp;
    testsupport::EnvironmentGuard cache{"XDG_CACHE_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("cache")))};
};

TEST_F(SoundWorker, ARequestSupersededWhileItsSoundsAreMadeStopsBeforeItsNextMarker)
{
    const QString first = traceWith(QStringLiteral("first"), 10);
    const QString newer = traceWith(QStringLiteral("newer"), 2);
    auto superseded = std::make_shared<std::atomic<bool>>(false);
    Gate::instance().holdAt(1);
    QFuture<QString> earlier = start(first, 10, superseded);
    Gate::instance().waitUntilHeld();
    // What a window does when a newer replay takes the place of the one whose sounds these are.
    superseded->store(true);
    QFuture<QString> later = start(newer, 2);
    Gate::instance().release();
    later.waitForFinished();

    EXPECT_EQ(Gate::instance().sources(),
              (std::vector<std::string>{"Marker_001.vm2", "Marker_001.vm2", "Marker_002.vm2"}));
    ASSERT_EQ(soundsOf(first).size(), 1);
    EXPECT_TRUE(soundsOf(first).front().startsWith(QStringLiteral("Marker_001_")));
    EXPECT_EQ(soundsOf(newer).size(), 2);
    EXPECT_EQ(earlier.result(), QString()) << "a superseded request tells nothing";
    EXPECT_EQ(later.result(), QString());
}

} // namespace
