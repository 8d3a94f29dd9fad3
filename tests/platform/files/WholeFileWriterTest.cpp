// The checked whole-or-nothing writer on real files: links followed (but not another user's in a
// sticky folder open to all, nor one that another user puts in the place of a folder while the
// save runs), files the user may not write refused, exactly the older file's access list and
// attributes kept, temporaries whose names do not grow with the file's, and killed saves that
// leave nothing the next save into the folder keeps, with unnamed temporaries and without.
#include "WholeFileWriter.h"

#include "AccessList.h"
#include "ChildProcess.h"
#include "FileRights.h"
#include "NoUnnamedFiles.h"
#include "OtherUsers.h"
#include "OwnFolder.h"
#include "Reasons.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wholefilewritertest {

using namespace filestest;
namespace fs = std::filesystem;

// 0 when `text` was saved as the whole file `path`, else the errno.
int save(const std::string& path, const std::string& text)
{
    hfiles::WholeFileWriter file(path, hfiles::NewFile::UmaskDefault);
    return file.open() && file.write(text.data(), text.size()) && file.commit() ? 0 : file.error();
}

TEST(WholeFileWriter, ASaveWritesTheFileItsLinksNameAndTheLinksStay)
{
    Folder dir;
    fs::create_directory(dir.at("real"));
    put(dir.at("real/map.xml"), "older");
    ::chmod(dir.at("real/map.xml").c_str(), 0640);
    fs::create_symlink("real/map.xml", dir.at("relative"));
    fs::create_symlink(dir.at("relative"), dir.at("chain"));
    fs::create_symlink("real/new.xml", dir.at("dangling"));
    fs::create_symlink("loop", dir.at("loop"));
    struct Case {
        const char* link;
        const char* real;
    };
    const Case cases[] = {{"relative", "real/map.xml"}, {"chain", "real/map.xml"}, {"dangling", "real/new.xml"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string text = std::string("saved through ") + c.link;
        ASSERT_EQ(save(dir.at(c.link), text), 0);
        EXPECT_TRUE(fs::is_symlink(dir.at(c.link)));
        EXPECT_EQ(read(dir.at(c.real)), text);
    }
    EXPECT_EQ(modeOf(dir.at("real/map.xml")), 0640u);
    // A whole file moved in goes where the link leads too, with the older file's permissions.
    put(dir.at("recording"), "recorded");
    ::chmod(dir.at("recording").c_str(), 0600);
    hfiles::WholeFileWriter moved(dir.at("chain"), hfiles::NewFile::UmaskDefault);
    ASSERT_TRUE(moved.moveIn(dir.at("recording")));
    EXPECT_EQ(moved.target(), dir.at("real/map.xml"));
    EXPECT_TRUE(fs::is_symlink(dir.at("chain")));
    EXPECT_EQ(read(dir.at("real/map.xml")), "recorded");
    EXPECT_EQ(modeOf(dir.at("real/map.xml")), 0640u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"chain", "dangling", "loop", "real", "relative"}));
    EXPECT_EQ(dir.names("real"), (std::vector<std::string>{"map.xml", "new.xml"}));
    EXPECT_EQ(save(dir.at("loop"), "x"), ELOOP);
    EXPECT_TRUE(fs::is_symlink(dir.at("loop")));
}

// The kernel's rule for such folders, applied whatever fs.protected_symlinks says: in a sticky
// folder open to all, a link is followed only when it belongs to the saving user or to the
// folder's owner, wherever it lies on the way (the name saved, a folder above it, a link a link
// leads to).
TEST(WholeFileWriter, ALinkOfAnotherUserInAStickyFolderOpenToAllIsNotFollowed)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can make the files of other users";
    Folder dir;
    const std::string victim = dir.at("victim.csv");
    fs::create_directory(dir.at("real"));
    using testsupport::kOtherUser, testsupport::kThirdUser;
    ASSERT_TRUE(testsupport::makeFolderOf(dir.at("shared"), kOtherUser, 01777));
    ASSERT_TRUE(testsupport::makeFolderOf(dir.at("open"), kOtherUser, 0777));      // not sticky
    ASSERT_TRUE(testsupport::makeFolderOf(dir.at("sticky"), kOtherUser, 01775));   // not open to all
    for (const char* folder : {"shared", "open", "sticky"})
        ASSERT_TRUE(testsupport::makeLinkOf(victim, dir.at(std::string(folder) + "/planted.csv"), kThirdUser));
    ASSERT_TRUE(testsupport::makeLinkOf(victim, dir.at("shared/owners.csv"), kOtherUser));
    ASSERT_TRUE(testsupport::makeLinkOf(victim, dir.at("shared/mine.csv"), ::geteuid()));
    ASSERT_TRUE(testsupport::makeLinkOf(dir.at("real"), dir.at("shared/folder"), kThirdUser));
    fs::create_symlink(dir.at("shared/planted.csv"), dir.at("chain.csv"));
    struct Case {
        const char* path;
        const char* refused;   // the link not followed, or nullptr: the save writes the victim
    };
    const Case cases[] = {
        {"shared/planted.csv", "shared/planted.csv"}, {"shared/folder/x.csv", "shared/folder"},
        {"chain.csv", "shared/planted.csv"},          {"shared/owners.csv", nullptr},
        {"shared/mine.csv", nullptr},                 {"open/planted.csv", nullptr},
        {"sticky/planted.csv", nullptr},
    };
    const testsupport::WithoutRightsOverride ordinaryUser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        put(victim, "kept");
        hfiles::WholeFileWriter file(dir.at(c.path), hfiles::NewFile::UmaskDefault);
        const bool saved = file.open() && file.write("saved", 5) && file.commit();
        if (!c.refused) {
            EXPECT_TRUE(saved) << file.reason();
            EXPECT_EQ(read(victim), "saved");
            continue;
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(file.error(), hfiles::LinkNotFollowed);
        EXPECT_EQ(file.reason(), hfiles::reasonText(hfiles::LinkNotFollowed) + " (" + dir.at(c.refused) + ")");
        EXPECT_EQ(read(victim), "kept");
        put(dir.at("recording"), "recorded");
        EXPECT_FALSE(file.moveIn(dir.at("recording")));
        EXPECT_EQ(read(dir.at("recording")), "recorded");
        EXPECT_EQ(read(victim), "kept");
    }
    EXPECT_EQ(dir.names("real"), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_symlink(dir.at("shared/planted.csv")));
}

// Another user exchanges his folder in a sticky folder open to all, into which the user saves,
// with his link to a folder of the user's own, over and over while the user saves and moves
// recordings in: whatever the moment of each exchange, nothing ever reaches the user's folder.
TEST(WholeFileWriter, AFolderExchangedForALinkDuringTheSavesNeverSendsOneThroughTheLink)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can make the files and processes of other users";
    Folder dir;
    ASSERT_EQ(::chmod(dir.at("").c_str(), 0711), 0);   // the other user reaches his folders
    fs::create_directory(dir.at("own"));
    put(dir.at("own/walk.csv"), "kept");
    const testsupport::ExchangedFolder exchanges(dir.at("tmp"), dir.at("own"));
    ASSERT_TRUE(exchanges.running());
    const testsupport::WithoutRightsOverride ordinaryUser;
    for (int i = 0; i < 200; ++i) {
        hfiles::WholeFileWriter file(dir.at("tmp/work/walk.csv"), hfiles::NewFile::UmaskDefault);
        if (i % 2 == 0) {
            file.open() && file.write("saved", 5) && file.commit();
        } else {
            put(dir.at("recording"), "recorded");
            file.moveIn(dir.at("recording"));
        }
    }
    EXPECT_EQ(read(dir.at("own/walk.csv")), "kept");
    EXPECT_EQ(dir.names("own"), std::vector<std::string>{"walk.csv"});
}

// A 0640 file that gives a named user rights too, with an attribute of its own: saved over, or
// with a recording moved in, it keeps both, and the group keeps only its own read right.
TEST(WholeFileWriter, TheNewFileKeepsTheOlderFilesAccessListAndAttributes)
{
    Folder dir;
    const std::string access = testsupport::accessListGivingToo(testsupport::kOtherUser);
    const std::string path = dir.at("walk.qm2");
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved in" : "written");
        put(path, "older");
        ::chmod(path.c_str(), 0640);
        if (!testsupport::setAttribute(path, "system.posix_acl_access", access)
            || !testsupport::setAttribute(path, "user.survey", "floor 3"))
            GTEST_SKIP() << "no access lists or user attributes on this file system";
        hfiles::WholeFileWriter file(path, hfiles::NewFile::UmaskDefault);
        if (moved) {
            put(dir.at("recording"), "recorded");
            ::chmod(dir.at("recording").c_str(), 0600);
            ASSERT_TRUE(file.moveIn(dir.at("recording"))) << file.reason();
        } else {
            ASSERT_TRUE(file.open() && file.write("saved", 5) && file.commit()) << file.reason();
        }
        EXPECT_EQ(read(path), moved ? "recorded" : "saved");
        EXPECT_EQ(testsupport::attributeOf(path, "system.posix_acl_access"), access);
        EXPECT_EQ(testsupport::attributeOf(path, "user.survey"), "floor 3");
        EXPECT_EQ(modeOf(path), 0660u);   // the group bits show the mask, as the older file's did
        EXPECT_EQ(dir.names(), std::vector<std::string>{"walk.qm2"});
    }
}

// The label a security module gives a file (a security.* attribute) is the system's: a save
// over a labelled file, by a user without the administrator's rights, neither fails trying to
// give the new file that label nor carries it over, and a recording kept over such a file is
// renamed, not copied.
TEST(WholeFileWriter, TheSystemsSecurityLabelsAreLeftToTheSystem)
{
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can give a file a security attribute";
    Folder dir;
    const std::string path = dir.at("night.xml");
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved in" : "written");
        put(path, "older");
        ::chmod(path.c_str(), 0640);
        if (!testsupport::setAttribute(path, "security.halvex-test", "label"))
            GTEST_SKIP() << "no security attributes on this file system";
        put(dir.at("recording"), "recorded");
        struct stat recording{};
        ASSERT_EQ(::stat(dir.at("recording").c_str(), &recording), 0);
        const testsupport::WithoutRightsOverride ordinaryUser(true);
        hfiles::WholeFileWriter file(path, hfiles::NewFile::UmaskDefault);
        if (moved) {
            ASSERT_TRUE(file.moveIn(dir.at("recording"))) << file.reason();
        } else {
            ASSERT_TRUE(file.open() && file.write("saved", 5) && file.commit()) << file.reason();
        }
        EXPECT_EQ(read(path), moved ? "recorded" : "saved");
        EXPECT_EQ(testsupport::attributeOf(path, "security.halvex-test"), std::nullopt);
        EXPECT_EQ(modeOf(path), 0640u);
        struct stat kept{};
        ASSERT_EQ(::stat(path.c_str(), &kept), 0);
        if (moved) {
            EXPECT_EQ(kept.st_ino, recording.st_ino) << "the recording was copied, not renamed";
        }
        const std::vector<std::string> left =
            moved ? std::vector<std::string>{"night.xml"} : std::vector<std::string>{"night.xml", "recording"};
        EXPECT_EQ(dir.names(), left);
        ::unlink(dir.at("recording").c_str());
    }
}

TEST(WholeFileWriter, ATargetThatMayNotBeReplacedIsRefusedBeforeAnythingIsWritten)
{
    Folder dir;
    put(dir.at("kept.csv"), "older");
    ::chmod(dir.at("kept.csv").c_str(), 0444);
    fs::create_directory(dir.at("folder.csv"));
    const testsupport::WithoutRightsOverride ordinaryUser;
    struct Case {
        const char* name;
        int error;
    };
    const Case cases[] = {{"kept.csv", EACCES}, {"folder.csv", EISDIR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hfiles::WholeFileWriter file(dir.at(c.name), hfiles::NewFile::UmaskDefault);
        EXPECT_FALSE(file.open());
        EXPECT_EQ(file.error(), c.error);
        EXPECT_FALSE(file.moveIn(dir.at("nothing")));
        EXPECT_EQ(file.error(), c.error);
    }
    EXPECT_EQ(read(dir.at("kept.csv")), "older");
    EXPECT_EQ(modeOf(dir.at("kept.csv")), 0444u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"folder.csv", "kept.csv"}));
}

// The longest name a file system holds is saved with unnamed temporaries and named ones.
TEST(WholeFileWriter, TheLongestNameIsSavedWhateverTheTemporaries)
{
    Folder dir;
    const std::string longest = std::string(251, 'n') + ".csv";
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporaries" : "named temporaries");
        const std::optional<std::string> result = testsupport::inChild([&] {
            if (!unnamed && !testsupport::refuseUnnamedFiles())
                return std::string("no filter");
            const int error = save(dir.at(longest), "rows");
            return std::to_string(error) + "|" + read(dir.at(longest));
        });
        ASSERT_TRUE(result);
        if (*result == "no filter")
            GTEST_SKIP() << "no system-call filter for a file system without unnamed files";
        EXPECT_EQ(*result, "0|rows");
        EXPECT_EQ(dir.names(), std::vector<std::string>{longest});
        EXPECT_EQ(save(dir.at(longest + "x"), "rows"), ENAMETOOLONG);
    }
}

// A save killed at any point, the next save into the folder leaves the folder with its files
// alone: the older file whole, or the new one.
TEST(WholeFileWriter, ASaveKilledAnywhereLeavesNothingTheNextSaveInTheFolderKeeps)
{
    Folder dir;
    const std::string block(64 * 1024, 'r');
    for (const bool unnamed : {true, false}) {
        for (int round = 1; round <= 6; ++round) {
            SCOPED_TRACE((unnamed ? "unnamed, round " : "named, round ") + std::to_string(round));
            int progress[2];
            ASSERT_EQ(::pipe(progress), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(progress[0]);
                if (!unnamed && !testsupport::refuseUnnamedFiles())
                    ::_exit(1);
                for (;;) {
                    hfiles::WholeFileWriter file(dir.at("run.csv"), hfiles::NewFile::UmaskDefault);
                    if (!file.open() || !file.write(block.data(), block.size()))
                        ::_exit(1);
                    const char inside = 1;   // the kill comes from here on, in this save or a later one
                    if (::write(progress[1], &inside, 1) != 1)
                        ::_exit(1);
                    for (int i = 0; i < 4; ++i)
                        if (!file.write(block.data(), block.size()))
                            ::_exit(1);
                    if (!file.commit())
                        ::_exit(1);
                }
            }
            ::close(progress[1]);
            char byte;
            for (int i = 0; i < round; ++i)
                ASSERT_EQ(::read(progress[0], &byte, 1), 1);
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            ::close(progress[0]);

            const std::string before = read(dir.at("run.csv"));
            EXPECT_TRUE(before == "<missing>" || before.size() == 5 * block.size());
            ASSERT_EQ(save(dir.at("other.csv"), "next"), 0);
            std::vector<std::string> expected{"other.csv"};
            if (before != "<missing>")
                expected.push_back("run.csv");
            EXPECT_EQ(dir.names(), expected);
            EXPECT_EQ(read(dir.at("run.csv")), before);
        }
    }
}

// The clean-up of a save takes only what a killed save left: the temporary of a save still
// under way, and files that only look like temporaries, stay.
TEST(WholeFileWriter, ASavesCleanUpLeavesALiveSaveAndOtherFilesAlone)
{
    Folder dir;
    const std::optional<std::string> result = testsupport::inChild([&] {
        if (!testsupport::refuseUnnamedFiles())
            return std::string("no filter");
        for (const char* name : {".halvex4-0123456789ab.tmp", "x.csv.tmp-0123abcd", ".halvex4-0123456789zz.tmp",
                                 ".halvex4-0123456789a.tmp", "halvex4-0123456789ab.tmp"})
            put(dir.at(name), "left");
        hfiles::WholeFileWriter live(dir.at("live.csv"), hfiles::NewFile::UmaskDefault);
        if (!live.open() || !live.write("rows", 4))
            return std::string("the live save did not start");
        if (save(dir.at("map.xml"), "map") != 0)
            return std::string("the second save failed");
        std::vector<std::string> names = dir.names();
        for (std::string& name : names)
            if (hfiles::isTemporaryName(name))
                name = "<temporary>";
        std::sort(names.begin(), names.end());
        std::string seen;
        for (const std::string& name : names)
            seen += name + ",";
        return seen + (live.commit() ? "|committed " + read(dir.at("live.csv")) : "|not committed");
    });
    ASSERT_TRUE(result);
    if (*result == "no filter")
        GTEST_SKIP() << "no system-call filter for a file system without unnamed files";
    EXPECT_EQ(*result, ".halvex4-0123456789a.tmp,.halvex4-0123456789zz.tmp,<temporary>,halvex4-0123456789ab.tmp,"
                       "map.xml,x.csv.tmp-0123abcd,|committed rows");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{".halvex4-0123456789a.tmp", ".halvex4-0123456789zz.tmp",
                                                      "halvex4-0123456789ab.tmp", "live.csv", "map.xml",
                                                      "x.csv.tmp-0123abcd"}));
}

// Every writer says what a file it creates may be: there is no writer without that choice, and
// a private one is the user's alone whatever the umask lets the other new files be.
static_assert(!std::is_constructible_v<hfiles::WholeFileWriter, std::string>, "a writer without the new file's rights");

TEST(WholeFileWriter, ANewFileHasTheRightsItsWriterChose)
{
    Folder dir;
    const mode_t umask = ::umask(022);
    struct Case {
        hfiles::NewFile newFile;
        unsigned mode;
    };
    for (const Case& c : {Case{hfiles::NewFile::Private, 0600}, Case{hfiles::NewFile::UmaskDefault, 0644}}) {
        const std::string path = dir.at(std::to_string(c.mode));
        hfiles::WholeFileWriter file(path, c.newFile);
        EXPECT_TRUE(file.open() && file.write("rows", 4) && file.commit()) << file.reason();
        EXPECT_EQ(modeOf(path), c.mode);
    }
    ::umask(umask);
}

// A save made to replace only the file it read (as the settings store does): a file another
// program rewrote, put in its place or made where there was none since the read stays as that
// program left it and the save says why; a file nobody touched is replaced, a missing one made.
// With unnamed temporaries and without.
TEST(WholeFileWriter, ASaveThatReplacesOnlyTheFileItReadLeavesWhatAnotherProgramWrote)
{
    enum class Meanwhile { Nothing, RewrittenInPlace, Replaced, Made };
    struct Case {
        const char* name;
        bool older;   // a file was there when the save read it
        Meanwhile meanwhile;
        const char* expected;   // what the save gives: the reason, and the file then
    };
    const std::string changed = hfiles::reasonText(hfiles::FileChangedMeanwhile);
    const Case cases[] = {
        {"untouched", true, Meanwhile::Nothing, "|saved"},
        {"rewritten", true, Meanwhile::RewrittenInPlace, "|rewritten by another program"},
        {"replaced", true, Meanwhile::Replaced, "|put there by another program"},
        {"first", false, Meanwhile::Nothing, "|saved"},
        {"made", false, Meanwhile::Made, "|made by another program"},
    };
    for (const bool unnamed : {true, false}) {
        Folder dir;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed, " : "named, ") + c.name);
            const std::string path = dir.at(c.name);
            const std::optional<std::string> result = testsupport::inChild([&] {
                if (!unnamed && !testsupport::refuseUnnamedFiles())
                    return std::string("no filter");
                struct stat looked{};
                if (c.older) {
                    put(path, "older");
                    ::stat(path.c_str(), &looked);
                }
                hfiles::WholeFileWriter file(path, hfiles::NewFile::UmaskDefault);
                file.replaceOnly(c.older ? &looked : nullptr);
                const bool opened = file.open() && file.write("saved", 5);
                if (c.meanwhile == Meanwhile::RewrittenInPlace) {
                    put(path, "rewritten by another program");
                } else if (c.meanwhile == Meanwhile::Replaced) {
                    put(path + ".other", "put there by another program");
                    ::rename((path + ".other").c_str(), path.c_str());
                } else if (c.meanwhile == Meanwhile::Made) {
                    put(path, "made by another program");
                }
                const bool committed = opened && file.commit();
                return (committed ? std::string() : file.reason()) + "|" + read(path);
            });
            ASSERT_TRUE(result);
            if (*result == "no filter")
                GTEST_SKIP() << "no system-call filter for a file system without unnamed files";
            const bool refused = c.meanwhile != Meanwhile::Nothing;
            EXPECT_EQ(*result, (refused ? changed : std::string()) + c.expected);
        }
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"first", "made", "replaced", "rewritten", "untouched"}));
    }
}

// Each refusal of the walk and the writer says what happened in the user's words, with the name
// it concerns.
TEST(WholeFileWriter, EachRefusalSaysWhatHappenedInTheUsersWords)
{
    Folder dir;
    put(dir.at("real.wav"), "older");
    fs::create_symlink("real.wav", dir.at("sound.wav"));
    hfiles::WholeFileWriter sound(dir.at("sound.wav"), hfiles::NewFile::Private, hfiles::WholeFileWriter::LastLink::Refused);
    EXPECT_FALSE(sound.open());
    EXPECT_EQ(sound.reason(), "The name is a link, which is not followed (" + dir.at("sound.wav") + ")");
    EXPECT_EQ(read(dir.at("real.wav")), "older");
    if (!testsupport::canMakeOthersFiles())
        GTEST_SKIP() << "only root can make the files of other users";
    ASSERT_TRUE(testsupport::makeFolderOf(dir.at("tmp"), testsupport::kThirdUser, 01777));
    ASSERT_TRUE(testsupport::makeLinkOf(dir.at("real.wav"), dir.at("tmp/walk.csv"), testsupport::kOtherUser));
    ASSERT_TRUE(testsupport::makeLinkOf(dir.at(""), dir.at("tmp/folder"), testsupport::kOtherUser));
    ASSERT_TRUE(testsupport::makeFolderOf(dir.at("his"), testsupport::kOtherUser, 0700));
    const testsupport::WithoutRightsOverride ordinaryUser;
    hfiles::WholeFileWriter walk(dir.at("tmp/walk.csv"), hfiles::NewFile::Private);
    EXPECT_FALSE(walk.open());
    EXPECT_EQ(walk.reason(), "The name is a link of another user, which is not followed (" + dir.at("tmp/walk.csv") + ")");
    hfiles::HeldPath held;
    const int why = hfiles::makeFolders(dir.at("tmp/folder/Traces"), 0700, &held);
    EXPECT_EQ(hfiles::walkFailure(why, held),
              "The name is a link of another user, which is not followed (" + dir.at("tmp/folder") + ")");
    EXPECT_EQ(hfiles::reasonText(hfiles::makeOwnFolder(dir.at("his"))), "The folder belongs to another user");
    EXPECT_EQ(read(dir.at("real.wav")), "older");
    EXPECT_FALSE(fs::exists(dir.at("Traces")));
}

} // namespace wholefilewritertest
