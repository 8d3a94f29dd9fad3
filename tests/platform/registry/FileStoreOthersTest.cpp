// The settings store against other programs and users on a machine with several users: another
// user's lock of a store the user let others read, another program that writes the file while a
// save runs, another user who exchanges a folder of the store's path for his link while the
// store is first made, and a system without /proc.
#include "FileRights.h"
#include "FreshFileSystem.h"
#include "OtherUsers.h"
#include "ProgramKey.h"
#include "SystemCallFilter.h"
#include "TempFolder.h"

#include <FileStore.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace filestoreotherstest {

using namespace hregistry;

std::optional<std::uint32_t> NumberInFile(const std::string& path, const std::string& name)
{
    FileStore file(path);
    Value v;
    if (file.load().outcome != LoadReport::Outcome::Loaded || file.queryValue(kProgram, name, v) != Status::Ok
        || v.type != ValueType::Dword)
        return std::nullopt;
    return v.dword;
}

// A process of another user that holds a lock (flock `kind`) of the file `path` from its start
// until it is told to let go. It lets go by itself after ten seconds, so that a save that waits
// for it without end ends all the same, and fails the test that it held up.
class OthersLock {
public:
    OthersLock(const std::string& path, int kind)
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            const int fd = testsupport::becomeUser(testsupport::kOtherUser) ? ::open(path.c_str(), O_RDONLY) : -1;
            const char held = fd >= 0 && ::flock(fd, kind | LOCK_NB) == 0 ? 1 : 0;
            pollfd told{pair[1], POLLIN, 0};
            if (::write(pair[1], &held, 1) == 1)
                ::poll(&told, 1, 10000);
            ::flock(fd, LOCK_UN);
            const char released = 1;
            ::_exit(::write(pair[1], &released, 1) == 1 ? 0 : 1);
        }
        ::close(pair[1]);
        channel_ = pair[0];
        char held = 0;
        holding_ = child_ > 0 && ::read(channel_, &held, 1) == 1 && held == 1;
    }
    ~OthersLock()
    {
        release();
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
        if (channel_ >= 0)
            ::close(channel_);
    }
    OthersLock(const OthersLock&) = delete;
    OthersLock& operator=(const OthersLock&) = delete;

    bool holding() const { return holding_; }
    // Lets go, and waits until he did.
    void release()
    {
        if (!holding_)
            return;
        holding_ = false;
        char byte = 0;
        if (::send(channel_, "r", 1, MSG_NOSIGNAL) != 1 || ::read(channel_, &byte, 1) != 1)
            ::kill(child_, SIGKILL);
    }

private:
    pid_t child_ = -1;
    int channel_ = -1;
    bool holding_ = false;
};

// The user let others read his store (mode 0644, which every save keeps), and another user holds
// a lock of it, shared or exclusive: a save waits for it a bounded time only (on the store's
// clock) and fails with the reason, told once; the next changes wait no more; an explicit save
// waits again, and goes on once he lets go, with every change that waited.
TEST(FileStoreOthers, AnotherUsersLockOfAStoreOthersMayReadHoldsUpNoSaveForLong)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can be another user";
    for (const int kind : {LOCK_SH, LOCK_EX}) {
        SCOPED_TRACE(kind == LOCK_SH ? "shared lock" : "exclusive lock");
        TempFolder tmp;
        ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
        const std::string path = tmp.file("registry.reg");
        FileStore store(path);
        store.load();
        ASSERT_EQ(store.createKey(kProgram), Status::Ok);
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        std::vector<std::string> told;
        store.setSaveFailureHandler([&](const std::string& error) { told.push_back(error); });
        OthersLock lock(path, kind);
        ASSERT_TRUE(lock.holding());
        std::int64_t waited = 0, releaseAt = -1;
        store.setLockWait(5000, [&](std::int64_t ms) {
            waited += ms;
            if (waited == releaseAt)
                lock.release();
        });

        EXPECT_EQ(store.setValue(kProgram, "First", Value::fromDword(1)), Status::IoError);
        EXPECT_EQ(waited, 5000);
        EXPECT_EQ(store.lastSaveError(), "cannot lock \"" + path + "\": The settings are locked by another program");
        EXPECT_EQ(told, std::vector<std::string>{store.lastSaveError()});
        waited = 0;
        EXPECT_EQ(store.setValue(kProgram, "Second", Value::fromDword(2)), Status::IoError);
        EXPECT_EQ(waited, 0);
        EXPECT_EQ(told.size(), 1u);

        releaseAt = 1000;
        EXPECT_EQ(store.save(), Status::Ok) << store.lastSaveError();
        EXPECT_EQ(waited, 1000);
        EXPECT_EQ(NumberInFile(path, "First"), 1u);
        EXPECT_EQ(NumberInFile(path, "Second"), 2u);
        struct stat info{};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
    }
}

// Another program (one that takes no lock) writes the store file at the moment a save flushes
// its new file: rewritten in place or replaced by a new file, its values are in the file after
// the save with the save's own; made into something that is no registry file, it is not
// overwritten and the save says why.
TEST(FileStoreOthers, AFileAnotherProgramWritesDuringASaveIsNotOverwritten)
{
    const auto textOf = [](const std::vector<const char*>& names) {
        Store store;
        store.createKey(kProgram);
        std::uint32_t n = 0;
        for (const char* name : names)
            store.setValue(kProgram, name, Value::fromDword(++n));
        return store.saveText();
    };
    const std::string foreign = textOf({"Start", "Foreign"});
    enum class Writes { InPlace, Replacing, Spoiling };
    for (const Writes writes : {Writes::InPlace, Writes::Replacing, Writes::Spoiling}) {
        SCOPED_TRACE(static_cast<int>(writes));
        TempFolder tmp;
        const std::string path = tmp.file("registry.reg");
        TempFolder::write(path, textOf({"Start"}));
        const std::string text = writes == Writes::Spoiling ? std::string("spoiled by another program") : foreign;
        const std::optional<std::string> result = testsupport::inChild([&] {
            FileStore store(path);
            store.load();
            const bool hooked = testsupport::runBeforeEachCall(SYS_fsync, [&](int n) {
                if (n != 1)
                    return;
                if (writes == Writes::Replacing) {
                    TempFolder::write(path + ".new", text);
                    ::rename((path + ".new").c_str(), path.c_str());
                } else {
                    TempFolder::write(path, text);
                }
            });
            if (!hooked)
                return std::string("no filter");
            return store.setValue(kProgram, "Ours", Value::fromDword(2)) == Status::Ok ? std::string("saved")
                                                                                       : store.lastSaveError();
        });
        ASSERT_TRUE(result);
        if (*result == "no filter")
            GTEST_SKIP() << "no system-call notifications on this machine";
        if (writes == Writes::Spoiling) {
            EXPECT_EQ(*result, "\"" + path + "\" is not a valid registry file (line 1: the file does not start with \"Windows Registry Editor Version 5.00\")");
            EXPECT_EQ(TempFolder::read(path), text);
            continue;
        }
        EXPECT_EQ(*result, "saved");
        EXPECT_EQ(NumberInFile(path, "Foreign"), 2u);
        EXPECT_EQ(NumberInFile(path, "Ours"), 2u);
        EXPECT_EQ(NumberInFile(path, "Start"), 1u);
    }
}

// Another user exchanges his folder in a sticky folder open to all, in which the user's store
// is made for the first time with its own folder, with his link to a folder of the user's own,
// over and over: no folder and no store of the user's ever appears in the user's folder.
TEST(FileStoreOthers, AFolderExchangedForALinkWhileTheStoreIsFirstMadeNeverSendsItThroughTheLink)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can make the files and processes of other users";
    TempFolder tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0711), 0);   // the other user reaches his folders
    const std::string own = tmp.file("own");
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    TempFolder::write(own + "/registry.reg", "kept");
    const std::string shared = tmp.file("tmp");
    const testsupport::ExchangedFolder exchanges(shared, own);
    ASSERT_TRUE(exchanges.running());
    const testsupport::WithoutRightsOverride ordinaryUser;
    for (int i = 0; i < 200; ++i) {
        FileStore store(shared + "/work/config-" + std::to_string(i) + "/registry.reg");
        store.load();
        store.createKey(kProgram);
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(own))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"registry.reg"});
    EXPECT_EQ(TempFolder::read(own + "/registry.reg"), "kept");
}

// Without /proc (a container that mounts none), the store is made and saved again.
TEST(FileStoreOthers, TheStoreIsMadeAndSavedWithoutProc)
{
    TempFolder tmp;
    const std::string path = tmp.file("config/halvex4/registry.reg");
    const std::optional<std::string> result = testsupport::onFreshFileSystem("/proc", 4096, [&] {
        FileStore store(path);
        store.load();
        std::string seen = store.createKey(kProgram) == Status::Ok ? "made|" : store.lastSaveError() + "|";
        return seen + (store.setValue(kProgram, "Saves", Value::fromDword(2)) == Status::Ok ? "saved" : store.lastSaveError());
    });
    if (!result)
        GTEST_SKIP() << "no mount namespace on this machine";
    EXPECT_EQ(*result, "made|saved");
    EXPECT_EQ(NumberInFile(path, "Saves"), 2u);
}

} // namespace filestoreotherstest
