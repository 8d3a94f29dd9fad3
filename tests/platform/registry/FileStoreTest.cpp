#include "OtherUsers.h"
#include "ProgramKey.h"
#include "TempFolder.h"

#include <FileStore.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace filestoretest {

using namespace hregistry;

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<std::uint32_t> Number(const Store& store, const std::string& key, const std::string& name)
{
    Value v;
    if (store.queryValue(key, name, v) != Status::Ok || v.type != ValueType::Dword)
        return std::nullopt;
    return v.dword;
}

// The number as the file holds it now.
std::optional<std::uint32_t> NumberInFile(const std::string& path, const std::string& name)
{
    FileStore file(path);
    if (file.load().outcome != LoadReport::Outcome::Loaded)
        return std::nullopt;
    return Number(file, kProgram, name);
}

TEST(FileStore, AMissingFileIsAnEmptyStoreAndTheFirstChangeCreatesIt)
{
    TempFolder tmp;
    const std::string path = tmp.file("config/halvex4/registry.reg");
    FileStore store(path);
    const LoadReport report = store.load();
    EXPECT_EQ(report.outcome, LoadReport::Outcome::Missing);
    EXPECT_TRUE(report.message.empty());
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_EQ(store.createKey(kProgram), Status::Ok);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    EXPECT_EQ(TempFolder::read(path), store.saveText());
}

TEST(FileStore, EveryChangeIsOnDiskAtOnceAndReloadsIdentically)
{
    TempFolder tmp;
    const std::string path = tmp.file("registry.reg");
    FileStore store(path);
    store.load();
    ASSERT_EQ(store.createKey(kProgram + "\\IMEI"), Status::Ok);
    ASSERT_EQ(store.setValue(kProgram + "\\IMEI", "35 ÿ\"=\\\n", Value::sz("Alias é")), Status::Ok);
    ASSERT_EQ(store.setValue(kProgram, "File_1", Value::sz("/t/a.zf2")), Status::Ok);
    ASSERT_EQ(store.setValue(kProgram, "Bin", Value::binary({0, 255})), Status::Ok);
    ASSERT_EQ(store.setValue(kProgram, "Gone", Value::fromDword(1)), Status::Ok);
    ASSERT_EQ(store.deleteValue(kProgram, "Gone"), Status::Ok);

    FileStore reloaded(path);
    EXPECT_EQ(reloaded.load().outcome, LoadReport::Outcome::Loaded);
    EXPECT_EQ(reloaded.saveText(), store.saveText());
    Value v;
    ASSERT_EQ(reloaded.queryValue(kProgram + "\\IMEI", "35 ÿ\"=\\\n", v), Status::Ok);
    EXPECT_EQ(v.text, "Alias é");
    EXPECT_EQ(reloaded.queryValue(kProgram, "Gone", v), Status::NotFound);

    // Loading does not write the file it reads.
    const auto before = std::filesystem::last_write_time(path);
    FileStore again(path);
    again.load();
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
    EXPECT_EQ(FilesIn(tmp.path()).size(), 1u); // no temporary file left behind
}

TEST(FileStore, ABatchWritesTheFileOnceAtItsEnd)
{
    TempFolder tmp;
    const std::string path = tmp.file("registry.reg");
    FileStore store(path);
    store.load();
    {
        StoreBatch batch(store);
        store.createKey(kProgram);
        for (int i = 0; i < 50; ++i)
            store.setValue(kProgram, "v" + std::to_string(i), Value::fromDword(static_cast<std::uint32_t>(i)));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    FileStore reloaded(path);
    ASSERT_EQ(reloaded.load().outcome, LoadReport::Outcome::Loaded);
    EXPECT_EQ(Number(reloaded, kProgram, "v49"), 49u);

    // Without automatic saving only save() writes.
    store.setAutoSave(false);
    store.setValue(kProgram, "late", Value::fromDword(1));
    FileStore before(path);
    before.load();
    EXPECT_FALSE(Number(before, kProgram, "late"));
    ASSERT_EQ(store.save(), Status::Ok);
    FileStore after(path);
    after.load();
    EXPECT_EQ(Number(after, kProgram, "late"), 1u);
}

TEST(FileStore, ABadFileIsMovedAsideWhole)
{
    Store good;
    good.createKey(kProgram);
    good.setValue(kProgram, "WorkDir", Value::sz("/data/traces"));
    const std::string valid = good.saveText();
    const std::string cases[] = {
        std::string("\x00\x01\x02garbage\xff", 11),
        valid.substr(0, valid.size() / 2), // truncated
        valid.substr(0, valid.find("; end")),  // truncated at a line end
        "",
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE]\n\"A\"=dword:zz\n; end of registry file\n",
    };
    for (const std::string& bad : cases) {
        TempFolder tmp;
        const std::string path = tmp.file("registry.reg");
        TempFolder::write(path, bad);
        FileStore store(path);
        const LoadReport report = store.load();
        EXPECT_EQ(report.outcome, LoadReport::Outcome::MovedAside);
        EXPECT_NE(report.message.find(path), std::string::npos) << report.message;
        EXPECT_EQ(TempFolder::read(report.movedTo), bad); // kept byte for byte
        EXPECT_EQ(report.movedTo.rfind(path + ".bad-", 0), 0u) << report.movedTo;
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(store.keyExists("HKEY_LOCAL_MACHINE")); // the program runs on its defaults

        // Saving starts a new valid file and leaves the bad one alone.
        ASSERT_EQ(store.createKey(kProgram), Status::Ok);
        FileStore reloaded(path);
        EXPECT_EQ(reloaded.load().outcome, LoadReport::Outcome::Loaded);
        EXPECT_EQ(TempFolder::read(report.movedTo), bad);
    }
}

TEST(FileStore, ASecondBadFileDoesNotReplaceTheFirstOneMovedAside)
{
    TempFolder tmp;
    const std::string path = tmp.file("registry.reg");
    TempFolder::write(path, "first");
    FileStore store(path);
    const LoadReport first = store.load();
    TempFolder::write(path, "second");
    const LoadReport second = store.load();
    ASSERT_EQ(first.outcome, LoadReport::Outcome::MovedAside);
    ASSERT_EQ(second.outcome, LoadReport::Outcome::MovedAside);
    EXPECT_NE(first.movedTo, second.movedTo);
    EXPECT_EQ(TempFolder::read(first.movedTo), "first");
    EXPECT_EQ(TempFolder::read(second.movedTo), "second");
}

// A FIFO in the store's place is no store: refused with its reason and moved aside, where the
// open waited for a writer and held the program's start.
TEST(FileStore, AFifoInTheStoresPlaceIsRefusedAtOnceAndMovedAside)
{
    TempFolder tmp;
    const std::string path = tmp.file("registry.reg");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    FileStore store(path);
    const LoadReport report = store.load();
    EXPECT_EQ(report.outcome, LoadReport::Outcome::MovedAside);
    EXPECT_EQ(report.message.rfind("cannot open \"" + path + "\": Not a regular file; ", 0), 0u) << report.message;
    EXPECT_TRUE(std::filesystem::is_fifo(report.movedTo));
    ASSERT_EQ(store.createKey(kProgram), Status::Ok);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST(FileStore, ABadFileThatCannotBeMovedIsNeverOverwritten)
{
    // A file of /proc reads fine, is no registry file, and cannot be renamed.
    const std::string path = "/proc/self/status";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no /proc";
    FileStore store(path);
    const LoadReport report = store.load();
    EXPECT_EQ(report.outcome, LoadReport::Outcome::KeptInPlace);
    EXPECT_FALSE(report.message.empty());
    EXPECT_EQ(store.createKey(kProgram), Status::IoError); // kept in memory, not saved
    EXPECT_TRUE(store.keyExists(kProgram));
    std::string error;
    EXPECT_EQ(store.save(&error), Status::IoError);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(store.lastSaveError(), error);
}

TEST(FileStore, AFailedSaveIsReported)
{
    TempFolder tmp;
    const std::string blocker = tmp.file("file");
    TempFolder::write(blocker, "x");
    FileStore store(blocker + "/registry.reg"); // its folder would have to be a file
    store.load();
    EXPECT_EQ(store.createKey(kProgram), Status::IoError);
    EXPECT_NE(store.lastSaveError().find("file"), std::string::npos);
    EXPECT_TRUE(store.keyExists(kProgram));
}

// A process killed at any moment of a save leaves the previous or the new file, whole.
TEST(FileStore, AKilledSaveLeavesTheLastCompleteFile)
{
    TempFolder tmp;
    const std::string path = tmp.file("registry.reg");
    constexpr int kValues = 500;
    for (int round = 1; round <= 6; ++round) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            FileStore store(path);
            store.load();
            store.createKey(kProgram);
            for (std::uint32_t generation = 1; generation < 1000; ++generation) {
                {
                    StoreBatch batch(store); // one save per generation
                    for (int i = 0; i < kValues; ++i)
                        store.setValue(kProgram, "v" + std::to_string(i), Value::fromDword(generation));
                }
                const char done = 1;
                if (::write(pipeFds[1], &done, 1) != 1)
                    ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        // Let the child finish `round` saves, then kill it in the middle of the next one.
        char byte;
        for (int i = 0; i < round; ++i)
            ASSERT_EQ(::read(pipeFds[0], &byte, 1), 1);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipeFds[0]);

        FileStore store(path);
        ASSERT_EQ(store.load().outcome, LoadReport::Outcome::Loaded) << "round " << round;
        const auto first = Number(store, kProgram, "v0");
        ASSERT_TRUE(first);
        EXPECT_GE(*first, 1u);
        for (int i = 1; i < kValues; ++i)
            ASSERT_EQ(Number(store, kProgram, "v" + std::to_string(i)), first) << "mixed file, value " << i;
    }
}

TEST(FileStore, TheProgramsStoreLivesWhereTheEnvironmentSays)
{
    const char* names[] = {"HALVEX4_REGISTRY", "XDG_CONFIG_HOME", "HOME"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* v = std::getenv(name);
        saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
    const auto set = [&](const char* registry, const char* xdg, const char* home) {
        const char* values[] = {registry, xdg, home};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                ::setenv(names[i], values[i], 1);
            else
                ::unsetenv(names[i]);
        }
    };
    struct {
        const char* registry;
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/tmp/own.reg", "/x", "/h", "/tmp/own.reg"},
        {"", "/x/config", "/h", "/x/config/halvex4/registry.reg"},
        {nullptr, "relative", "/h", "/h/.config/halvex4/registry.reg"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/halvex4/registry.reg"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        set(c.registry, c.xdg, c.home);
        EXPECT_EQ(defaultStorePath(), c.expected);
    }
    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            ::setenv(names[i], saved[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}

// Two instances of the program share the store: neither's load or save ever removes a
// temporary the other is about to rename, so every save of both is made.
TEST(FileStore, AnotherInstancesLoadsAndSavesNeverCostASaveInProgress)
{
    TempFolder tmp;
    const std::string path = tmp.file("registry.reg");
    {
        FileStore store(path);
        store.load();
        ASSERT_EQ(store.createKey(kProgram), Status::Ok);
    }
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(result[0]);
        FileStore store(path);
        store.load();
        char failed = 0;
        for (std::uint32_t generation = 1; generation <= 150; ++generation) {
            {
                StoreBatch batch(store);
                for (int i = 0; i < 200; ++i)
                    store.setValue(kProgram, "v" + std::to_string(i), Value::fromDword(generation));
            }
            if (!store.lastSaveError().empty() && failed < 100)
                ++failed;
        }
        ::_exit(::write(result[1], &failed, 1) == 1 ? 0 : 1);
    }
    ::close(result[1]);
    int otherFailed = 0;
    for (std::uint32_t n = 0;; ++n) {
        pollfd done{result[0], POLLIN, 0};
        if (::poll(&done, 1, 0) == 1)
            break;
        FileStore other(path);
        if (other.load().outcome != LoadReport::Outcome::Loaded
            || other.setValue(kProgram, "other", Value::fromDword(n)) != Status::Ok)
            ++otherFailed;
    }
    char failed = -1;
    ASSERT_EQ(::read(result[0], &failed, 1), 1);
    ::close(result[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(failed, 0) << "saves of the first instance lost";
    EXPECT_EQ(otherFailed, 0) << "saves of the second instance lost";
}

// Two instances of the program on one file: each save writes what that instance changed into
// the file as the other left it, and takes the other's settings in.
TEST(FileStore, TwoInstancesOnOneFileKeepEachOthersSettings)
{
    TempFolder tmp;
    const std::string path = tmp.file("registry.reg");
    {
        FileStore start(path);
        start.load();
        StoreBatch batch(start);
        start.createKey(kProgram);
        start.setValue(kProgram, "Shared", Value::fromDword(1));
        start.setValue(kProgram, "Gone", Value::fromDword(1));
        start.createKey(kProgram + "\\Old\\Child");
    }
    FileStore first(path), second(path);
    first.load();
    second.load();
    const std::string imei = kProgram + "\\IMEI";
    const std::string layout = kProgram + "\\FrmLM";
    // The first saves an alias, the second a window layout, a delete and a value both write.
    ASSERT_EQ(first.createKey(imei), Status::Ok);
    ASSERT_EQ(first.setValue(imei, "004401000000014", Value::sz("Test phone")), Status::Ok);
    ASSERT_EQ(first.setValue(kProgram, "Shared", Value::fromDword(2)), Status::Ok);
    ASSERT_EQ(second.createKey(layout), Status::Ok);
    ASSERT_EQ(second.setValue(layout, "Top", Value::fromDword(100)), Status::Ok);
    ASSERT_EQ(second.deleteValue(kProgram, "Gone"), Status::Ok);
    ASSERT_EQ(second.deleteTree(kProgram + "\\Old"), Status::Ok);
    ASSERT_EQ(second.setValue(kProgram, "Shared", Value::fromDword(3)), Status::Ok);
    // The first writes once more after the second: the second's changes stay.
    ASSERT_EQ(first.createKey(kProgram + "\\MDI"), Status::Ok);

    FileStore reloaded(path);
    ASSERT_EQ(reloaded.load().outcome, LoadReport::Outcome::Loaded);
    Value alias;
    ASSERT_EQ(reloaded.queryValue(imei, "004401000000014", alias), Status::Ok);
    EXPECT_EQ(alias.text, "Test phone");
    EXPECT_EQ(Number(reloaded, layout, "Top"), 100u);
    EXPECT_EQ(Number(reloaded, kProgram, "Shared"), 3u) << "the later save's value";
    EXPECT_FALSE(Number(reloaded, kProgram, "Gone"));
    EXPECT_FALSE(reloaded.keyExists(kProgram + "\\Old"));
    EXPECT_TRUE(reloaded.keyExists(kProgram + "\\MDI"));
    // Each instance holds the store as its last save left it: the second has the first's alias.
    EXPECT_EQ(first.saveText(), reloaded.saveText());
    EXPECT_EQ(second.queryValue(imei, "004401000000014", alias), Status::Ok);

    // A store that replaces its whole content writes it as it is.
    Store replacement;
    replacement.createKey(kProgram);
    replacement.setValue(kProgram, "Only", Value::fromDword(1));
    ASSERT_TRUE(second.loadText(replacement.saveText()));
    FileStore replaced(path);
    replaced.load();
    EXPECT_EQ(replaced.saveText(), replacement.saveText());
}

// Two instances saving at the same moment: every value either wrote is in the file.
TEST(FileStore, SavesOfTwoInstancesAtOnceLoseNothing)
{
    TempFolder tmp;
    const std::string path = tmp.file("registry.reg");
    constexpr int kSaves = 60;
    const auto saveEach = [&path](const char* prefix) {
        FileStore store(path);
        store.load();
        store.createKey(kProgram);
        for (int i = 0; i < kSaves; ++i)
            if (store.setValue(kProgram, prefix + std::to_string(i), Value::fromDword(1)) != Status::Ok)
                return false;
        return true;
    };
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte;
        ::close(go[1]);
        if (::read(go[0], &byte, 1) != 1)
            ::_exit(2);
        ::_exit(saveEach("child") ? 0 : 1);
    }
    ::close(go[0]);
    ASSERT_EQ(::write(go[1], "x", 1), 1);   // both start together
    ::close(go[1]);
    const bool saved = saveEach("parent");
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    FileStore reloaded(path);
    ASSERT_EQ(reloaded.load().outcome, LoadReport::Outcome::Loaded);
    std::vector<std::string> lost;
    for (const char* prefix : {"child", "parent"})
        for (int i = 0; i < kSaves; ++i)
            if (!Number(reloaded, kProgram, prefix + std::to_string(i)))
                lost.push_back(prefix + std::to_string(i));
    EXPECT_TRUE(lost.empty()) << lost.size() << " values lost, the first " << lost.front();
}

// A file another program spoiled since the load is neither overwritten nor merged: the save
// fails with the reason and its changes wait for the next save.
TEST(FileStore, AFileSpoiledSinceTheLoadIsNotOverwritten)
{
    TempFolder tmp;
    const std::string path = tmp.file("registry.reg");
    FileStore store(path);
    store.load();
    ASSERT_EQ(store.createKey(kProgram), Status::Ok);
    const std::string good = TempFolder::read(path);
    TempFolder::write(path, "not a registry file");
    std::string error;
    EXPECT_EQ(store.setValue(kProgram, "a", Value::fromDword(1)), Status::IoError);
    EXPECT_NE(store.lastSaveError().find("is not a valid registry file"), std::string::npos) << store.lastSaveError();
    EXPECT_EQ(TempFolder::read(path), "not a registry file");
    TempFolder::write(path, good);
    ASSERT_EQ(store.save(), Status::Ok);
    FileStore reloaded(path);
    reloaded.load();
    EXPECT_EQ(Number(reloaded, kProgram, "a"), 1u);
}

// However many changes a failure costs, it is told once, until a save succeeds again.
TEST(FileStore, AFailedSaveAfterAChangeIsToldOnceUntilASaveSucceeds)
{
    TempFolder tmp;
    const std::string path = tmp.file("registry.reg");
    FileStore store(path);
    store.load();
    std::vector<std::string> told;
    store.setSaveFailureHandler([&](const std::string& error) { told.push_back(error); });
    ASSERT_EQ(store.createKey(kProgram), Status::Ok);
    const auto blockTheFile = [&](bool blocked) {
        std::filesystem::remove_all(path);
        if (blocked)
            std::filesystem::create_directory(path);
    };
    blockTheFile(true);
    EXPECT_EQ(store.setValue(kProgram, "a", Value::fromDword(1)), Status::IoError);
    EXPECT_EQ(store.setValue(kProgram, "b", Value::fromDword(2)), Status::IoError);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("Is a directory"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(path), std::string::npos) << told[0];
    blockTheFile(false);
    EXPECT_EQ(store.setValue(kProgram, "c", Value::fromDword(3)), Status::Ok);
    blockTheFile(true);
    EXPECT_EQ(store.setValue(kProgram, "d", Value::fromDword(4)), Status::IoError);
    EXPECT_EQ(told.size(), 2u);
    std::string error;
    EXPECT_EQ(store.save(&error), Status::IoError);   // an explicit save answers for itself
    EXPECT_EQ(told.size(), 2u);
}

// Another user who may read the store's folder (mode 0755) takes every lock of it he can and
// keeps them: the saves go on as if he were not there.
TEST(FileStore, AnotherUserHoldingWhatLocksHeMayTakeStallsNoSave)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can be another user";
    TempFolder tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const std::string folder = tmp.file("config");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/registry.reg";
    FileStore store(path);
    store.load();
    ASSERT_EQ(store.createKey(kProgram), Status::Ok);

    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::close(release[1]);
        // What he got: the folder locked ('F') and the file refused to him ('R').
        std::string got;
        if (::setresgid(testsupport::kOtherUser, testsupport::kOtherUser, testsupport::kOtherUser) == 0
            && ::setresuid(testsupport::kOtherUser, testsupport::kOtherUser, testsupport::kOtherUser) == 0) {
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            if (dir >= 0 && ::flock(dir, LOCK_EX | LOCK_NB) == 0)
                got += 'F';
            const int file = ::open(path.c_str(), O_RDONLY);
            if (file < 0 && errno == EACCES)
                got += 'R';
            else if (file >= 0 && ::flock(file, LOCK_EX | LOCK_NB) == 0)
                got += 'L';
        }
        char byte;
        if (::write(ready[1], got.data(), got.size() + 1) < 0 || ::read(release[0], &byte, 1) < 0)
            ::_exit(1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char got[8] = {};
    ASSERT_GT(::read(ready[0], got, sizeof got), 0);
    EXPECT_STREQ(got, "FR");

    EXPECT_EQ(store.setValue(kProgram, "WhileHeHolds", Value::fromDword(1)), Status::Ok) << store.lastSaveError();
    {
        StoreBatch batch(store);
        store.setValue(kProgram, "InABatch", Value::fromDword(2));
    }
    ::close(release[1]);
    ::close(ready[0]);
    ::waitpid(other, nullptr, 0);
    EXPECT_EQ(NumberInFile(path, "WhileHeHolds"), 1u);
    EXPECT_EQ(NumberInFile(path, "InABatch"), 2u);
}

// An instance that writes back the values it holds (as a dialog's OK writes every setting)
// undoes nothing another instance saved since: only the values it changed reach the file.
// Setting one back to what it was before its own change is a change too.
TEST(FileStore, WritingBackTheValueAnInstanceHadUndoesNothingOfAnothers)
{
    TempFolder tmp;
    const std::string path = tmp.file("registry.reg");
    {
        FileStore start(path);
        start.load();
        StoreBatch batch(start);
        start.createKey(kProgram);
        start.setValue(kProgram, "TSFormat", Value::fromDword(1));
        start.setValue(kProgram, "Forcing", Value::fromDword(0));
    }
    FileStore first(path), second(path);
    first.load();
    second.load();
    const auto inFile = [&path](const std::string& name) { return NumberInFile(path, name); };
    const auto writeBack = [&first](std::uint32_t format, std::uint32_t forcing) {
        StoreBatch batch(first);
        first.setValue(kProgram, "TSFormat", Value::fromDword(format));
        first.setValue(kProgram, "Forcing", Value::fromDword(forcing));
    };

    ASSERT_EQ(second.setValue(kProgram, "TSFormat", Value::fromDword(0)), Status::Ok);
    writeBack(1, 1);   // the first changes only the forcing flag
    EXPECT_EQ(inFile("TSFormat"), 0u);
    EXPECT_EQ(inFile("Forcing"), 1u);
    writeBack(1, 1);   // again, now holding the second's format since its save
    EXPECT_EQ(inFile("TSFormat"), 0u);

    // Changed and set back: the first's own word.
    writeBack(0, 1);
    writeBack(1, 1);
    EXPECT_EQ(inFile("TSFormat"), 1u);
    ASSERT_EQ(second.setValue(kProgram, "TSFormat", Value::fromDword(3)), Status::Ok);
    {
        StoreBatch batch(first);
        first.setValue(kProgram, "TSFormat", Value::fromDword(0));
        first.setValue(kProgram, "TSFormat", Value::fromDword(1));
    }
    EXPECT_EQ(inFile("TSFormat"), 1u);
    ASSERT_EQ(second.setValue(kProgram, "TSFormat", Value::fromDword(5)), Status::Ok);
    writeBack(1, 1);
    EXPECT_EQ(inFile("TSFormat"), 5u);

    // A value read is one seen: written back as read, it is no change either.
    ASSERT_EQ(second.setValue(kProgram, "TSFormat", Value::fromDword(7)), Status::Ok);
    ASSERT_EQ(first.setValue(kProgram, "Other", Value::fromDword(1)), Status::Ok);   // takes the 7 in
    const auto read = Number(first, kProgram, "TSFormat");
    ASSERT_EQ(read, 7u);
    ASSERT_EQ(second.setValue(kProgram, "TSFormat", Value::fromDword(8)), Status::Ok);
    writeBack(*read, 1);
    EXPECT_EQ(inFile("TSFormat"), 8u);
}

} // namespace filestoretest
