// The vocal-marker player with a recording sink: the file a marker number names, and only an
// existing ordinary file is played.
#include "MarkerSound.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Recorder final : public markersound::SoundSink {
public:
    explicit Recorder(std::vector<std::string>& log) : log_(log) {}
    void play(const QString& path) override { log_.push_back("play " + path.toStdString()); }
    void stop() override { log_.push_back("stop"); }

private:
    std::vector<std::string>& log_;
};

class MarkerSound : public ::testing::Test {
protected:
    void SetUp() override { markersound::setSink(std::make_unique<Recorder>(log)); }
    void TearDown() override { markersound::setSink(nullptr); }

    std::vector<std::string> log;
    QTemporaryDir folder;
};

TEST_F(MarkerSound, TheNumberIsWrittenWithAtLeastThreeDigits)
{
    const struct {
        const char* folder;
        std::int32_t number;
        const char* path;
    } cases[] = {
        {"/t", 7, "/t/VocalMarker/Marker_007.wav"},
        {"/t", 0, "/t/VocalMarker/Marker_000.wav"},
        {"/t", 1234, "/t/VocalMarker/Marker_1234.wav"},
        {"/t", -5, "/t/VocalMarker/Marker_-005.wav"},
        {"C:\\traces\\day1", 42, "C:/traces/day1/VocalMarker/Marker_042.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(markersound::MarkerSoundPath(QString::fromLatin1(c.folder), c.number).toStdString(), c.path);
}

TEST_F(MarkerSound, PlaysOnlyAnExistingOrdinaryFile)
{
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("VocalMarker/Marker_002.wav")));   // a folder
    QFile sound(folder.filePath(QStringLiteral("VocalMarker/Marker_007.wav")));
    ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
    sound.close();

    markersound::PlayMarkerSound(folder.path(), 1);
    markersound::PlayMarkerSound(folder.path(), 2);
    EXPECT_THAT(log, IsEmpty());
    markersound::PlayMarkerSound(folder.path(), 7);
    markersound::StopSound();
    EXPECT_THAT(log, ElementsAre("play " + sound.fileName().toStdString(), "stop"));
}

} // namespace
