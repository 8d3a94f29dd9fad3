// libzelo.so loaded by absolute path: a tone encoded here comes back as a wave file of the
// right rate, length and pitch; damaged or foreign files give their error and leave no file.
#include "AmrTone.h"
#include "Zelo.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace amrtone;

class Zelo : public ::testing::Test {
protected:
    void SetUp() override
    {
        convert = loadConverter();
        ASSERT_NE(convert, nullptr) << dlerror();
        folder = fs::temp_directory_path() / ("zelo-test-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        source = (folder / "Marker_001.vm2").string();
        destination = (folder / "Marker_001.wav").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    Convert convert = nullptr;
    fs::path folder;
    std::string source;
    std::string destination;
};

TEST_F(Zelo, ConvertsAnEncodedToneToAWaveOfTheSameLengthAndPitch)
{
    writeFile(source, encodeTone(1000, 50));   // one second
    ASSERT_EQ(convert(source.c_str(), destination.c_str()), ZeloOk);
    const Bytes wave = readFile(destination);
    ASSERT_EQ(wave.size(), 44u + 50 * 320);
    EXPECT_EQ(std::string(wave.begin(), wave.begin() + 4), "RIFF");
    EXPECT_EQ(le32(wave, 4), 36u + 50 * 320);
    EXPECT_EQ(std::string(wave.begin() + 8, wave.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(wave, 20), 0x00010001u) << "PCM, mono";
    EXPECT_EQ(le32(wave, 24), 8000u);
    EXPECT_EQ(le32(wave, 28), 16000u);
    EXPECT_EQ(le32(wave, 32), 0x00100002u) << "2-byte blocks of 16 bits";
    EXPECT_EQ(le32(wave, 40), 50u * 320);
    // Past the codec's start-up, the tone stands far above its neighbours.
    std::vector<double> x = samples(wave);
    x.erase(x.begin(), x.begin() + 800);
    EXPECT_GT(power(x, 1000), 50 * power(x, 600));
    EXPECT_GT(power(x, 1000), 50 * power(x, 1500));
    EXPECT_FALSE(fs::exists(destination + ".part"));
}

TEST_F(Zelo, DamagedOrForeignSourcesGiveTheirErrorAndLeaveNoFile)
{
    const Bytes tone = encodeTone(1000, 5);
    Bytes badType = tone;
    badType[6 + 32] = 0x4C;   // the second frame's header names frame type 9
    const struct {
        const char* what;
        Bytes bytes;
        std::int32_t result;
    } cases[] = {
        {"cut inside the last frame", Bytes(tone.begin(), tone.end() - 1), ZeloTruncated},
        {"cut inside the magic", Bytes(tone.begin(), tone.begin() + 3), ZeloNotAmr},
        {"empty", {}, ZeloNotAmr},
        {"a wave file", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, ZeloNotAmr},
        {"the wide-band magic", Bytes{'#', '!', 'A', 'M', 'R', '-', 'W', 'B', '\n'}, ZeloNotAmr},
        {"an unknown frame type", badType, ZeloBadFrame},
    };
    for (const auto& c : cases) {
        writeFile(source, c.bytes);
        EXPECT_EQ(convert(source.c_str(), destination.c_str()), c.result) << c.what;
        EXPECT_FALSE(fs::exists(destination)) << c.what;
        EXPECT_FALSE(fs::exists(destination + ".part")) << c.what;
    }
}

TEST_F(Zelo, MissingPathsAndUnwritableDestinationsAreReported)
{
    EXPECT_EQ(convert((folder / "none.vm2").c_str(), destination.c_str()), ZeloSourceUnreadable);
    EXPECT_EQ(convert(nullptr, destination.c_str()), ZeloSourceUnreadable);
    EXPECT_EQ(convert(source.c_str(), ""), ZeloSourceUnreadable);
    writeFile(source, encodeTone(440, 3));
    EXPECT_EQ(convert(source.c_str(), (folder / "no-such-folder" / "x.wav").c_str()), ZeloDestinationUnwritable);

    // A FIFO or a folder in the marker's place is refused at once: the open waited for a writer.
    const fs::path fifo = folder / "Marker_002.vm2";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder / "Marker_003.vm2");
    for (const fs::path& notAFile : {fifo, folder / "Marker_003.vm2"}) {
        EXPECT_EQ(convert(notAFile.c_str(), destination.c_str()), ZeloSourceUnreadable) << notAFile;
        EXPECT_FALSE(fs::exists(destination)) << notAFile;
    }

    // A header alone is a marker of no sound: a valid, empty wave file.
    writeFile(source, Bytes{'#', '!', 'A', 'M', 'R', '\n'});
    ASSERT_EQ(convert(source.c_str(), destination.c_str()), ZeloOk);
    EXPECT_EQ(readFile(destination).size(), 44u);
}

} // namespace
