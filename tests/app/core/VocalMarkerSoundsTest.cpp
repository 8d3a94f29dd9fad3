// The worker that makes the vocal markers' sounds, run under ThreadSanitizer by the test
// command: a request superseded while its sounds are made stops between two markers and the
// worker goes on to the newer one; and the message decoder's first start, on the asking
// thread while a conversion runs, leaves the process's environment as it is and the sounds
// where they were asked for. The conversions go to a converter of this test that waits, inside
// the conversion it is told, until the test lets it go on: every step is driven, nothing sleeps.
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
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#ifdef PEXL_LIBRARY_PATH
#include "PexlLoaded.h"
#endif

namespace {

// Every change of the process's environment while `watching` is set, however it is made: the
// program's own calls and a library's reach these before the C library's.
std::atomic<bool> watching = false;
std::atomic<int> environmentWrites = 0;

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void noteWrite()
{
    if (watching)
        ++environmentWrites;
}

} // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite)
{
    noteWrite();
    static const auto real = next<int (*)(const char*, const char*, int)>("setenv");
    return real(name, value, overwrite);
}

extern "C" int unsetenv(const char* name)
{
    noteWrite();
    static const auto real = next<int (*)(const char*)>("unsetenv");
    return real(name);
}

extern "C" int putenv(char* text)
{
    noteWrite();
    static const auto real = next<int (*)(char*)>("putenv");
    return real(text);
}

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

#ifdef PEXL_LIBRARY_PATH
// The decoder's first start while a conversion runs on the worker: no variable of the
// environment is set, changed or removed, the environment's table stays where it was, and the
// sounds go into the cache asked for.
TEST_F(SoundWorker, TheDecodersFirstStartBesideARunningConversionLeavesTheEnvironmentAsItIs)
{
    if (dlopen(PEXL_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD))
        GTEST_SKIP() << "the decoder was started in this process already: run this test in a process of its own";
    const QString trace = traceWith(QStringLiteral("drive"), 3);
    const QString asked = FctStd::MarkerSoundFolder(trace);
    const char* const variables[] = {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "WIRESHARK_CONFIG_DIR", "HOME"};
    std::vector<QByteArray> before;
    for (const char* name : variables)
        before.push_back(qgetenv(name));
    char** const table = environ;

    Gate::instance().holdAt(2);
    QFuture<QString> sounds = start(trace, 3);
    Gate::instance().waitUntilHeld();
    watching = true;
    const pexltest::Decoded decoded = pexltest::library().run(std::vector<std::uint8_t>{0x05, 0x18, 0x01}, PexlLayer3, 1);
    watching = false;
    Gate::instance().release();
    sounds.waitForFinished();

    EXPECT_EQ(decoded.result, PexlOk);
    EXPECT_FALSE(decoded.items.empty());
    EXPECT_EQ(environmentWrites, 0);
    EXPECT_EQ(environ, table);
    for (std::size_t i = 0; i < std::size(variables); ++i)
        EXPECT_EQ(qgetenv(variables[i]), before[i]) << variables[i];
    EXPECT_EQ(QDir(asked).entryList(QDir::Files).size(), 3);
    EXPECT_EQ(sounds.result(), QString());
}
#endif

} // namespace
