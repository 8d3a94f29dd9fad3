// What the writer moves in, what is removed and the folders made go where the walk checked: a
// file moved in or removed is walked, renamed and removed in the folder its walk holds, and
// every folder made is made in the folder the walk holds and entered from there, against
// another user's links planted in a sticky folder open to all and links he puts in the place of
// a folder just made.
#include "WholeFileWriter.h"

#include "FileRights.h"
#include "OtherUsers.h"
#include "OwnFolder.h"
#include "Reasons.h"
#include "RemoveFile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace heldfolderstest {

using namespace filestest;

// A recording removed (not kept) through another user's link in a sticky folder open to all, on
// the way to it, is refused naming the link and the user's file of that name stays; a link at
// the name is itself removed, not the file it names; a recording of the user's goes.
TEST(HeldFolders, AFileRemovedGoesFromTheFolderTheWalkChecked)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can make the files of other users";
    Folder dir;
    ASSERT_EQ(::mkdir(dir.at("own").c_str(), 0700), 0);
    put(dir.at("own/Record_1.zf2"), "the user's own trace");
    using testsupport::kOtherUser, testsupport::kThirdUser;
    ASSERT_TRUE(testsupport::makeFolderOf(dir.at("tmp"), kThirdUser, 01777));
    ASSERT_TRUE(testsupport::makeLinkOf(dir.at("own"), dir.at("tmp/records"), kOtherUser));
    ASSERT_EQ(::symlink(dir.at("own/Record_1.zf2").c_str(), dir.at("link.zf2").c_str()), 0);
    put(dir.at("Record_2.zf2"), "recorded");
    const testsupport::WithoutRightsOverride ordinaryUser;
    EXPECT_EQ(hfiles::removeFile(dir.at("tmp/records/Record_1.zf2")), hfiles::LinkNotFollowed);
    EXPECT_EQ(hfiles::removeFile(dir.at("link.zf2")), 0);
    EXPECT_EQ(hfiles::removeFile(dir.at("Record_2.zf2")), 0);
    EXPECT_EQ(hfiles::removeFile(dir.at("own")), EISDIR);
    EXPECT_EQ(read(dir.at("own/Record_1.zf2")), "the user's own trace");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"own", "tmp"}));
}

// A recording to keep named through another user's link in a sticky folder open to all (as
// the name itself, or as a folder on the way) to a file or folder of the user's own: the keep
// is refused naming the link, the user's file stays where it was with its rights, and nothing
// is kept.
TEST(HeldFolders, AFileMovedInThroughAnotherUsersLinkIsRefusedAndTheFileItNamesStays)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can make the files of other users";
    Folder dir;
    ASSERT_EQ(::mkdir(dir.at("own").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.at("kept").c_str(), 0700), 0);
    put(dir.at("own/precious.zf2"), "the user's own trace");
    ::chmod(dir.at("own/precious.zf2").c_str(), 0640);
    put(dir.at("own/Record_1.zf2"), "another of his traces");
    using testsupport::kOtherUser, testsupport::kThirdUser;
    ASSERT_TRUE(testsupport::makeFolderOf(dir.at("tmp"), kThirdUser, 01777));
    ASSERT_TRUE(testsupport::makeLinkOf(dir.at("own/precious.zf2"), dir.at("tmp/Record_1.zf2"), kOtherUser));
    ASSERT_TRUE(testsupport::makeLinkOf(dir.at("own"), dir.at("tmp/records"), kOtherUser));
    struct Case {
        const char* from;
        const char* link;
    };
    const testsupport::WithoutRightsOverride ordinaryUser;
    for (const Case& c : {Case{"tmp/Record_1.zf2", "tmp/Record_1.zf2"}, Case{"tmp/records/Record_1.zf2", "tmp/records"}}) {
        SCOPED_TRACE(c.from);
        hfiles::WholeFileWriter file(dir.at("kept/walk.zf2"), hfiles::NewFile::Private);
        EXPECT_FALSE(file.moveIn(dir.at(c.from)));
        EXPECT_EQ(file.reason(), hfiles::reasonText(hfiles::LinkNotFollowed) + " (" + dir.at(c.link) + ")");
    }
    EXPECT_EQ(dir.names("kept"), std::vector<std::string>{});
    EXPECT_EQ(dir.names("own"), (std::vector<std::string>{"Record_1.zf2", "precious.zf2"}));
    EXPECT_EQ(read(dir.at("own/precious.zf2")), "the user's own trace");
    EXPECT_EQ(read(dir.at("own/Record_1.zf2")), "another of his traces");
    EXPECT_EQ(modeOf(dir.at("own/precious.zf2")), 0640u);
}

// Another user who may write the folder the user makes his folders in (mode 0777) puts, over and
// over, his link to a folder of the user's own in the place of each folder as soon as the user
// made it: whatever the moment, no folder is ever made in the user's own folder.
TEST(HeldFolders, FoldersAreMadeWhereTheWalkCheckedWhileAnotherUserPutsLinksInTheirPlace)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can make the files and processes of other users";
    Folder dir;
    ASSERT_EQ(::chmod(dir.at("").c_str(), 0711), 0);   // the other user reaches his folder
    ASSERT_EQ(::mkdir(dir.at("own").c_str(), 0700), 0);
    using testsupport::kOtherUser;
    ASSERT_TRUE(testsupport::makeFolderOf(dir.at("open"), kOtherUser, 0777));
    const std::string open = dir.at("open");
    const std::string own = dir.at("own");
    const testsupport::OthersLoop links(kOtherUser, [&open, &own] {
        static const int folder = ::open(open.c_str(), O_RDONLY | O_DIRECTORY);
        static int n = 0;
        DIR* list = ::fdopendir(::dup(folder));
        if (!list)
            return;
        ::rewinddir(list);
        while (const dirent* entry = ::readdir(list)) {
            struct stat info{};
            if (entry->d_name[0] != 'x' || ::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0
                || !S_ISDIR(info.st_mode))
                continue;
            const std::string gone = "gone-" + std::to_string(++n);
            if (::renameat(folder, entry->d_name, folder, gone.c_str()) == 0)
                ::symlinkat(own.c_str(), folder, entry->d_name);
        }
        ::closedir(list);
    });
    ASSERT_TRUE(links.running());
    for (int i = 0; i < 200; ++i)
        hfiles::makeFolders(open + "/x" + std::to_string(i) + "/Halvex4/Traces/day", 0700);
    EXPECT_EQ(dir.names("own"), std::vector<std::string>{});
}

} // namespace heldfolderstest
