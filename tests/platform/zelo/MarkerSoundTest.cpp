// The vocal-marker player with a recording sink: only an existing ordinary file is played; and
// the program's own player, which must not outlive the application it played in.
#include "MarkerSound.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QSoundEffect>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Recorder final : public markersound::SoundSink {
public:
    Recorder(std::vector<std::string>& log, const bool& output) : log_(log), output_(output) {}
    void play(const QString& path) override { log_.push_back("play " + path.toStdString()); }
    void stop() override { log_.push_back("stop"); }
    bool hasOutput() const override { return output_; }

private:
    std::vector<std::string>& log_;
    const bool& output_;
};

class MarkerSound : public ::testing::Test {
protected:
    void SetUp() override { markersound::setSink(std::make_unique<Recorder>(log, output)); }
    void TearDown() override { markersound::setSink(nullptr); }

    std::vector<std::string> log;
    bool output = true;
    QTemporaryDir folder;
};

TEST_F(MarkerSound, PlaysOnlyAnExistingOrdinaryFileAndSaysWhetherItCanBeHeard)
{
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Marker_002.wav")));   // a folder
    QFile sound(folder.filePath(QStringLiteral("Marker_007.wav")));
    ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
    sound.close();

    using markersound::PlayResult;
    EXPECT_EQ(markersound::PlaySound(folder.filePath(QStringLiteral("Marker_001.wav"))), PlayResult::NoSound);
    EXPECT_EQ(markersound::PlaySound(folder.filePath(QStringLiteral("Marker_002.wav"))), PlayResult::NoSound);
    EXPECT_THAT(log, IsEmpty());
    EXPECT_EQ(markersound::PlaySound(folder.filePath(QStringLiteral("Marker_007.wav"))), PlayResult::Playing);
    markersound::StopSound();
    EXPECT_THAT(log, ElementsAre("play " + sound.fileName().toStdString(), "stop"));
    // Without an audio output the sound still goes to the player, and the caller learns that it
    // cannot be heard.
    output = false;
    log.clear();
    EXPECT_EQ(markersound::PlaySound(folder.filePath(QStringLiteral("Marker_007.wav"))), PlayResult::NoAudioOutput);
    EXPECT_EQ(markersound::PlaySound(folder.filePath(QStringLiteral("Marker_001.wav"))), PlayResult::NoSound);
    EXPECT_THAT(log, ElementsAre("play " + sound.fileName().toStdString()));
}

// A tenth of a second of a 440 Hz tone, 8 kHz mono 16-bit PCM, as the converter writes them.
void writeTone(const QString& path)
{
    constexpr std::int32_t rate = 8000, samples = 800;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << std::int32_t{36 + 2 * samples};
    out.writeRawData("WAVEfmt ", 8);
    out << std::int32_t{16} << std::int16_t{1} << std::int16_t{1} << rate << std::int32_t{2 * rate} << std::int16_t{2}
        << std::int16_t{16};
    out.writeRawData("data", 4);
    out << std::int32_t{2 * samples};
    for (std::int32_t i = 0; i < samples; ++i)
        out << static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * i / rate));
}

// The program plays a marker through its own player, its application ends and the process
// exits: the exit must be clean (the sanitizer builds stop on a freed or corrupted heap).
TEST(MarkerSoundPlayer, TheProcessExitsCleanlyAfterTheApplicationPlayedASound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto playThenQuit = [] {
        QTemporaryDir folder;
        writeTone(folder.filePath(QStringLiteral("Marker_001.wav")));
        {
            int argc = 1;
            char name[] = "marker_sound_tests";
            char* argv[] = {name, nullptr};
            QGuiApplication app(argc, argv);
            markersound::PlaySound(folder.filePath(QStringLiteral("Marker_001.wav")));
            // Qt Multimedia loads the file on its own thread and only then makes its audio
            // objects: the application runs until the player says the file is loaded (or cannot
            // be), as the program would.
            auto* player = qobject_cast<QSoundEffect*>(markersound::Player());
            if (!player)
                std::exit(2);
            QSignalSpy loaded(player, &QSoundEffect::statusChanged);
            while (player->status() == QSoundEffect::Null || player->status() == QSoundEffect::Loading) {
                if (!loaded.wait(10000))
                    std::exit(3);
            }
        }
        folder.remove();
        std::exit(0);
    };
    EXPECT_EXIT(playThenQuit(), ::testing::ExitedWithCode(0), "");
}

} // namespace
