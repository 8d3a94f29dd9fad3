// libzelo.so loaded by absolute path: a tone encoded here comes back as a wave file of the
// right rate, length and pitch, only the user may read; damaged, foreign or overlong files give
// their error and leave no file; no link at the wave file's name or beside it is written through.
#include "AmrTone.h"
#include "Zelo.h"

#include "FileRights.h"
#include "OtherUsers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_EQ(fs::status(destination).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "the source and the wave file";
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

// A vocal marker is seconds of speech: a source longer than five minutes of it, by its size
// (a sparse file of 100 GB) or by its frames (one byte each for "no data"), is refused at once
// and leaves no file; five minutes are converted.
TEST_F(Zelo, ASourceLongerThanAVocalMarkerCanBeIsRefused)
{
    const Bytes magic{'#', '!', 'A', 'M', 'R', '\n'};
    const auto silence = [&magic](std::size_t frames) {
        Bytes bytes = magic;
        bytes.insert(bytes.end(), frames, 0x7C);   // frame type 15, "no data", quality bit set
        return bytes;
    };
    constexpr std::size_t kFiveMinutes = 5 * 60 * 50;
    writeFile(source, silence(kFiveMinutes));
    ASSERT_EQ(convert(source.c_str(), destination.c_str()), ZeloOk);
    EXPECT_EQ(readFile(destination).size(), 44u + kFiveMinutes * 320);
    fs::remove(destination);

    writeFile(source, silence(kFiveMinutes + 1));
    EXPECT_EQ(convert(source.c_str(), destination.c_str()), ZeloTooLong);
    EXPECT_FALSE(fs::exists(destination));
    writeFile(source, magic);
    fs::resize_file(source, std::uintmax_t{100} << 30);
    EXPECT_EQ(convert(source.c_str(), destination.c_str()), ZeloTooLong);
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "the source alone";
}

// A folder of another user, where the user's conversion may go (a trace's folder anyone may
// write to, sticky or not, or one the user may not write to): the links that user planted at
// the wave file's name, at a name beside it, or dangling, never get the user's file
// overwritten nor a file made where they point.
TEST_F(Zelo, NoLinkAnotherUserPlantsIsWrittenThrough)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can make the files of other users";
    ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
    const std::string victim = (folder / "notes.txt").string();
    const std::string created = (folder / "created.txt").string();
    writeFile(source, encodeTone(440, 3));
    using testsupport::kOtherUser, testsupport::kThirdUser;
    const struct {
        const char* folder;
        uid_t owner;
        mode_t mode;
    } folders[] = {{"open", kOtherUser, 0777}, {"shared", kThirdUser, 01777}, {"closed", kOtherUser, 0755}};
    for (const auto& f : folders) {
        SCOPED_TRACE(f.folder);
        const std::string theirs = (folder / f.folder).string();
        ASSERT_TRUE(testsupport::makeFolderOf(theirs, f.owner, f.mode));
        for (const char* name : {"Marker_007.wav", "Marker_007.wav.part"})
            ASSERT_TRUE(testsupport::makeLinkOf(victim, theirs + "/" + name, kOtherUser));
        ASSERT_TRUE(testsupport::makeLinkOf(created, theirs + "/Marker_008.wav", kOtherUser));
        writeFile(victim, Bytes{'m', 'i', 'n', 'e'});
        ::chmod(victim.c_str(), 0644);
        const testsupport::WithoutRightsOverride ordinaryUser;
        EXPECT_NE(convert(source.c_str(), (theirs + "/Marker_007.wav").c_str()), ZeloOk);
        EXPECT_NE(convert(source.c_str(), (theirs + "/Marker_008.wav").c_str()), ZeloOk);
        EXPECT_EQ(readFile(victim), (Bytes{'m', 'i', 'n', 'e'}));
        EXPECT_FALSE(fs::exists(created));
        EXPECT_TRUE(fs::is_symlink(theirs + "/Marker_007.wav"));
        EXPECT_EQ(std::distance(fs::directory_iterator(theirs), fs::directory_iterator()), 3);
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

// What the system or the writer said comes with a conversion that could not read its source
// or write its wave file, on the thread that converted; a conversion that succeeded, or failed
// for what its source holds, has nothing to add.
TEST_F(Zelo, AFailureToReadOrWriteKeepsWhatTheSystemOrTheWriterSaid)
{
    using LastReason = std::int32_t (*)(char*, std::int32_t);
    const auto lastReason = reinterpret_cast<LastReason>(dlsym(dlopen(ZELO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL), "Zelo_last_reason"));
    ASSERT_NE(lastReason, nullptr);
    const auto reason = [lastReason] {
        char text[128];
        std::fill(std::begin(text), std::end(text), 'x');
        const std::int32_t size = lastReason(text, sizeof text);
        return std::to_string(size) + ":" + text;
    };
    writeFile(source, encodeTone(440, 3));
    fs::create_directory(destination);
    EXPECT_EQ(convert(source.c_str(), destination.c_str()), ZeloDestinationUnwritable);
    EXPECT_EQ(reason(), "14:Is a directory");
    EXPECT_EQ(convert((folder / "none.vm2").c_str(), (folder / "none.wav").c_str()), ZeloSourceUnreadable);
    EXPECT_EQ(reason(), "25:No such file or directory");
    // Another thread's failure is its own.
    std::thread([&] {
        EXPECT_EQ(convert(source.c_str(), destination.c_str()), ZeloDestinationUnwritable);
        EXPECT_EQ(reason(), "14:Is a directory");
    }).join();
    EXPECT_EQ(reason(), "25:No such file or directory");
    // Cut to the buffer, always ended.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(lastReason(small, sizeof small), 25);
    EXPECT_STREQ(small, "No ");
    writeFile(source, Bytes{'R', 'I', 'F', 'F'});
    EXPECT_EQ(convert(source.c_str(), (folder / "none.wav").c_str()), ZeloNotAmr);
    EXPECT_EQ(reason(), "0:");
    fs::remove(destination);
    writeFile(source, encodeTone(440, 3));
    EXPECT_EQ(convert(source.c_str(), destination.c_str()), ZeloOk);
    EXPECT_EQ(reason(), "0:");
}

} // namespace
