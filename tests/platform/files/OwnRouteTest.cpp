// The route of a path the program keeps the user's files below, on real folders and links of
// the user's and of other users: refused where another user can change where it leads, with
// the folder or link named; and the files of a held folder written in that very folder by a
// thread in it, after its path was exchanged for a link to another.
#include "OwnRoute.h"
#include "ThreadInFolder.h"

#include "FollowLinks.h"
#include "OtherUsers.h"
#include "WholeFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ownroutetest {

namespace fs = std::filesystem;
using testsupport::kOtherUser;

class Folder {
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "ownroute-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    ~Folder() { fs::remove_all(path_); }
    std::string at(const std::string& name) const { return (path_ / name).string(); }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void put(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

bool makeFolder(const std::string& path, mode_t mode)
{
    return ::mkdir(path.c_str(), 0700) == 0 && ::chmod(path.c_str(), mode) == 0;
}

// Each route below the test's own folder "cache" (the user's, 0700) to "cache/Halvex4/sounds",
// with what is in the way, and what is said of it.
TEST(OwnRoute, ARouteAnotherUserCanChangeIsRefusedWithWhatIsInTheWay)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can make the files of other users";
    const struct {
        const char* name;
        std::function<bool(const Folder&)> make;
        std::string refusal;   // with "@" for the test's folder; empty: the route is the user's
    } cases[] = {
        {"the user's folders", [](const Folder& d) { return makeFolder(d.at("cache/Halvex4"), 0700); }, ""},
        {"a name still to make", [](const Folder&) { return true; }, ""},
        {"a sticky folder open to all on the way",
         [](const Folder& d) { return makeFolder(d.at("cache/Halvex4"), 01777); }, ""},
        {"a folder of the user's own group",
         [](const Folder& d) { return makeFolder(d.at("cache/Halvex4"), 0770) && ::chown(d.at("cache/Halvex4").c_str(), 0, ::getegid()) == 0; },
         ""},
        {"a link of the user's in a folder of his",
         [](const Folder& d) { return makeFolder(d.at("elsewhere"), 0700) && ::symlink(d.at("elsewhere").c_str(), d.at("cache/Halvex4").c_str()) == 0; },
         ""},
        {"a folder others may write, not sticky",
         [](const Folder& d) { return makeFolder(d.at("cache/Halvex4"), 0777); },
         "Other users may write in the folder \"@/cache/Halvex4\""},
        {"a folder another group may write",
         [](const Folder& d) { return makeFolder(d.at("cache/Halvex4"), 0770) && ::chown(d.at("cache/Halvex4").c_str(), 0, kOtherUser) == 0; },
         "Other users may write in the folder \"@/cache/Halvex4\""},
        {"a folder of another user", [](const Folder& d) { return testsupport::makeFolderOf(d.at("cache/Halvex4"), kOtherUser, 0755); },
         "The folder \"@/cache/Halvex4\" belongs to another user"},
        {"a link of another user in the user's folder",
         [](const Folder& d) {
             return makeFolder(d.at("elsewhere"), 0700) && testsupport::makeLinkOf(d.at("elsewhere"), d.at("cache/Halvex4"), kOtherUser);
         },
         "\"@/cache/Halvex4\" is a link of another user, which is not followed"},
        {"a link of the user's leading through a folder others may write",
         [](const Folder& d) {
             return makeFolder(d.at("open"), 0777) && makeFolder(d.at("open/mine"), 0700)
                    && ::symlink("../open/mine", d.at("cache/Halvex4").c_str()) == 0;
         },
         "Other users may write in the folder \"@/open\""},
        {"the folder it ends in open to others",
         [](const Folder& d) { return makeFolder(d.at("cache/Halvex4"), 0700) && makeFolder(d.at("cache/Halvex4/sounds"), 0777); },
         "Other users may write in the folder \"@/cache/Halvex4/sounds\""},
        {"a file in the way", [](const Folder& d) { put(d.at("cache/Halvex4"), "x"); return true; }, "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder dir;
        ASSERT_TRUE(makeFolder(dir.at("cache"), 0700));
        ASSERT_TRUE(c.make(dir));
        std::string expected = c.refusal;
        if (const std::size_t at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, dir.path());
        EXPECT_EQ(hfiles::routeOpenToOthers(dir.at("cache/Halvex4/sounds")), expected);
    }
}

// A folder open to all on the way to the user's cache, as a cache given in /tmp-like folders:
// another user replaces the folder of the program's there by a link to a folder of the user's.
// The walk to the user's own folder above is refused there, whoever owns the link.
TEST(OwnRoute, AFolderOthersMayWriteAboveRefusesTheLinksOfTheUserToo)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can make the files of other users";
    const Folder dir;
    ASSERT_TRUE(makeFolder(dir.at("open"), 0777));
    ASSERT_TRUE(makeFolder(dir.at("mine"), 0700));
    ASSERT_EQ(::symlink(dir.at("mine").c_str(), dir.at("open/Halvex4").c_str()), 0);   // moved there by the other user
    EXPECT_EQ(hfiles::routeOpenToOthers(dir.at("open/Halvex4/VocalMarkers")), "Other users may write in the folder \"" + dir.at("open") + "\"");
}

class HeldFolderThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeFolder(dir.at("sounds"), 0700));
        ASSERT_TRUE(makeFolder(dir.at("victim"), 0700));
    }
    // Holds the folder "sounds", then its path is exchanged for a link to "victim": the folder
    // held is "moved" now.
    void holdThenExchange()
    {
        int why = 0;
        ASSERT_TRUE(hfiles::holdPath(dir.at("sounds"), held, why));
        fs::rename(dir.at("sounds"), dir.at("moved"));
        ASSERT_EQ(::symlink(dir.at("victim").c_str(), dir.at("sounds").c_str()), 0);
    }

    const Folder dir;
    hfiles::HeldPath held;
};

// A library that takes a file name writes into the folder held through a relative name, on
// the calling thread alone: the process's working folder stays, and the path exchanged for a
// link meanwhile sends nothing to where it leads.
TEST_F(HeldFolderThread, ARelativeNameOfAThreadInTheHeldFolderNamesAFileOfThatFolder)
{
    holdThenExchange();
    char before[PATH_MAX];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);

    std::atomic<int> entered = -1;
    std::string working;
    std::thread writer([&] {
        {
            const hfiles::ThreadInFolder in(held.file());
            entered = in.error();
            hfiles::WholeFileWriter file("Marker_001.wav", hfiles::NewFile::Private);
            const std::string text = "sound";
            if (!file.open() || !file.write(text.data(), text.size()) || !file.commit())
                entered = file.error();
        }
        char now[PATH_MAX];
        working = ::getcwd(now, sizeof now) ? now : "";
    });
    writer.join();
    ASSERT_EQ(entered, 0) << "a thread may have a working folder of its own here";
    EXPECT_EQ(read(dir.at("moved/Marker_001.wav")), "sound");
    EXPECT_TRUE(namesIn(dir.at("victim")).empty());
    EXPECT_EQ(working, "/");
    char after[PATH_MAX];
    ASSERT_NE(::getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, before);
}

} // namespace ownroutetest
