// The writer's promises on every system it may run on: a kernel without faccessat2 (before
// 5.8) and a container profile that refuses that call, a system without /proc, and a disk that
// cannot flush what it was given, each made by a system-call filter or a mount namespace in a
// child process.
#include "WholeFileWriter.h"

#include "FileRights.h"
#include "FreshFileSystem.h"
#include "OtherUsers.h"
#include "Reasons.h"
#include "SystemCallFilter.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace everysystemtest {

using namespace filestest;

// The texts of steps taken in order, joined by "|".
std::string inOrder(std::initializer_list<std::function<std::string()>> steps)
{
    std::string out;
    for (const auto& step : steps)
        out += (out.empty() ? "" : "|") + step();
    return out;
}

// What a save of `text` as `path` gave: "saved", or the reason.
std::string saved(const std::string& path, const std::string& text)
{
    hfiles::WholeFileWriter file(path, hfiles::NewFile::Private);
    return file.open() && file.write(text.data(), text.size()) && file.commit() ? "saved" : file.reason();
}

std::string moved(const std::string& from, const std::string& to)
{
    hfiles::WholeFileWriter file(to, hfiles::NewFile::Private);
    return file.moveIn(from) ? "moved" : file.reason();
}

// A recording kept (moved in) on a disk that cannot flush: the keep fails with the disk's
// reason and the recording stays where and as it was, for a new name and over an older file,
// as a save through the writer does; a rename alone would have given the name to bytes that
// may never reach the disk.
TEST(EverySystem, AFileMovedInTakesItsNameOnlyOnceItsBytesReachedTheDisk)
{
    Folder dir;
    put(dir.at("older.zf2"), "older");
    const std::optional<std::string> result = testsupport::inChild([&] {
        if (!testsupport::refuseCalls({{SYS_fsync, EIO}, {SYS_fdatasync, EIO}}))
            return std::string("no filter");
        std::string seen;
        for (const char* kept : {"new.zf2", "older.zf2"}) {
            put(dir.at("Record_1.zf2"), "a recorded session");
            seen += inOrder({[&] { return moved(dir.at("Record_1.zf2"), dir.at(kept)); },
                             [&] { return read(dir.at("Record_1.zf2")); }, [&] { return read(dir.at(kept)); }})
                    + "\n";
        }
        return seen + inOrder({[&] { return saved(dir.at("saved.csv"), "rows"); }, [&] { return read(dir.at("saved.csv")); }});
    });
    ASSERT_TRUE(result);
    if (*result == "no filter")
        GTEST_SKIP() << "no system-call filter on this machine";
    const std::string failed = std::strerror(EIO);
    EXPECT_EQ(*result, failed + "|a recorded session|<missing>\n" + failed + "|a recorded session|older\n" + failed
                           + "|<missing>");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Record_1.zf2", "older.zf2"}));
}

// Before Linux 5.8 the kernel has no faccessat2 (ENOSYS), and some container profiles refuse it
// (EPERM): a user's saves and keeps over his files still go, and a file he may not write is
// still refused with the system's reason.
TEST(EverySystem, SavesWorkWhereTheKernelLacksOrAProfileRefusesTheAccessCall)
{
    Folder dir;
    ASSERT_EQ(::chmod(dir.at("").c_str(), 0711), 0);
    const bool asOther = testsupport::canMakeOthersFiles();
    const std::string his = dir.at("his");
    ASSERT_TRUE(asOther ? testsupport::makeFolderOf(his, testsupport::kOtherUser, 0700) : ::mkdir(his.c_str(), 0700) == 0);
    for (const int refusal : {ENOSYS, EPERM}) {
        SCOPED_TRACE(std::strerror(refusal));
        const std::optional<std::string> result = testsupport::inChild([&] {
            // An ordinary user, on files of his own.
            if (asOther && !testsupport::becomeUser(testsupport::kOtherUser))
                return std::string("not another user");
            for (const char* name : {"map.xml", "kept.xml", "walk.zf2"})
                put(his + "/" + name, "older");
            ::chmod((his + "/kept.xml").c_str(), 0444);
            put(his + "/Record_1.zf2", "recorded");
            if (!testsupport::refuseCalls({{SYS_faccessat2, refusal}}))
                return std::string("no filter");
            return inOrder({[&] { return saved(his + "/map.xml", "saved"); }, [&] { return saved(his + "/kept.xml", "saved"); },
                            [&] { return moved(his + "/Record_1.zf2", his + "/walk.zf2"); },
                            [&] { return saved(his + "/new.xml", "new"); },
                            [&] { return read(his + "/map.xml") + read(his + "/kept.xml") + read(his + "/walk.zf2") + read(his + "/new.xml"); }});
        });
        ASSERT_TRUE(result);
        if (*result == "no filter")
            GTEST_SKIP() << "no system-call filter on this machine";
        EXPECT_EQ(*result, "saved|" + std::string(std::strerror(EACCES)) + "|moved|saved|savedolderrecordednew");
    }
}

// Without /proc (a container that mounts none), a save names its file without it (a named
// temporary) and takes the older file's rights from the file opened to read; where the user
// may not read the older file, the save says why it cannot keep its rights.
TEST(EverySystem, SavesWorkWithoutProcAndSayWhyWhereTheyCannot)
{
    Folder dir;
    put(dir.at("map.xml"), "older");
    ::chmod(dir.at("map.xml").c_str(), 0640);
    put(dir.at("walk.zf2"), "older");
    put(dir.at("sealed.csv"), "older");
    ::chmod(dir.at("sealed.csv").c_str(), 0200);
    put(dir.at("Record_1.zf2"), "recorded");
    const std::optional<std::string> result = testsupport::onFreshFileSystem("/proc", 4096, [&] {
        struct stat proc{};
        if (::stat("/proc/self/fd", &proc) == 0)
            return std::string("/proc is still there");
        const testsupport::WithoutRightsOverride ordinaryUser;
        return inOrder({[&] { return saved(dir.at("new.csv"), "new"); }, [&] { return saved(dir.at("map.xml"), "saved"); },
                        [&] { return moved(dir.at("Record_1.zf2"), dir.at("walk.zf2")); },
                        [&] { return saved(dir.at("sealed.csv"), "saved"); }});
    });
    if (!result)
        GTEST_SKIP() << "no mount namespace on this machine";
    EXPECT_EQ(*result, "saved|saved|moved|" + hfiles::reasonText(hfiles::ProcNotMounted));
    EXPECT_EQ(hfiles::reasonText(hfiles::ProcNotMounted), "The older file's rights cannot be read without the system's /proc");
    EXPECT_EQ(read(dir.at("new.csv")), "new");
    EXPECT_EQ(modeOf(dir.at("new.csv")), 0600u);
    EXPECT_EQ(read(dir.at("map.xml")), "saved");
    EXPECT_EQ(modeOf(dir.at("map.xml")), 0640u);
    EXPECT_EQ(read(dir.at("walk.zf2")), "recorded");
    EXPECT_EQ(modeOf(dir.at("sealed.csv")), 0200u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"map.xml", "new.csv", "sealed.csv", "walk.zf2"}));
}

} // namespace everysystemtest
