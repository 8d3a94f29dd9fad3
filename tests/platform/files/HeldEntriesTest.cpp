// Removals and listings in a folder held open, on real files: a removal takes the entry named in
// the folder held, whatever was put in the place of that folder's path since, a link itself and
// never what it names, and only while the name still stands for the file expected; a folder
// goes only empty.
#include "HeldEntries.h"

#include "FollowLinks.h"
#include "Reasons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace heldentriestest {

namespace fs = std::filesystem;

class HeldEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "hfiles-held-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directory(at("held"));
        put("held/file", "held");
        int why = 0;
        ASSERT_TRUE(hfiles::holdPath(at("held"), held_, why)) << why;
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string at(const std::string& name) const { return (root_ / name).string(); }
    void put(const std::string& name, const std::string& text) const { std::ofstream(at(name), std::ios::binary) << text; }
    std::string read(const std::string& name) const
    {
        std::ifstream in(at(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The folder held, open without access.
    int folder() const { return held_.file(); }

    fs::path root_;
    hfiles::HeldPath held_;
};

TEST_F(HeldEntries, ARemovalGoesToTheFolderHeldWhateverTookItsPath)
{
    // The folder's path now leads elsewhere, through a link: the removal stays in the folder held.
    fs::create_directory(at("elsewhere"));
    put("elsewhere/file", "elsewhere");
    fs::rename(at("held"), at("moved"));
    fs::create_directory_symlink(at("elsewhere"), at("held"));
    hfiles::FileIdentity held, moved;
    ASSERT_TRUE(hfiles::identityOf(folder(), held));
    ASSERT_TRUE(hfiles::identityAt(held_.folder(), "moved", moved));
    EXPECT_EQ(held, moved);
    EXPECT_EQ(hfiles::removeEntryAt(folder(), "file"), 0);
    EXPECT_FALSE(fs::exists(at("moved/file")));
    EXPECT_TRUE(fs::exists(at("elsewhere/file")));
}

TEST_F(HeldEntries, ALinkIsRemovedAndNotWhatItNames)
{
    put("target", "kept");
    fs::create_symlink(at("target"), at("held/link"));
    fs::create_symlink(at("nowhere"), at("held/dangling"));
    fs::create_directory(at("held/sub"));
    EXPECT_EQ(hfiles::removeEntryAt(folder(), "link"), 0);
    EXPECT_EQ(hfiles::removeEntryAt(folder(), "dangling"), 0);
    EXPECT_EQ(hfiles::removeEntryAt(folder(), "sub"), EISDIR);
    EXPECT_EQ(hfiles::removeEntryAt(folder(), "missing"), ENOENT);
    EXPECT_TRUE(fs::exists(at("target")));
    EXPECT_TRUE(fs::is_directory(at("held/sub")));
    std::vector<std::string> names;
    ASSERT_TRUE(hfiles::namesIn(folder(), names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file", "sub"}));
}

TEST_F(HeldEntries, OnlyTheFileExpectedGoes)
{
    hfiles::FileIdentity file;
    ASSERT_TRUE(hfiles::identityAt(folder(), "file", file));
    // Another file took the name: it stays.
    fs::rename(at("held/file"), at("held/older"));
    put("held/file", "another");
    EXPECT_EQ(hfiles::removeEntryAt(folder(), "file", &file), hfiles::FileChangedMeanwhile);
    EXPECT_TRUE(fs::exists(at("held/file")));
    EXPECT_EQ(hfiles::removeEntryAt(folder(), "older", &file), 0);
    EXPECT_FALSE(fs::exists(at("held/older")));
}

TEST_F(HeldEntries, AFolderGoesOnlyEmptyAndOnlyTheOneExpected)
{
    fs::create_directory(at("held/sub"));
    put("held/sub/inside", "x");
    hfiles::FileIdentity sub;
    ASSERT_TRUE(hfiles::identityAt(folder(), "sub", sub));
    EXPECT_EQ(hfiles::removeFolderAt(folder(), "sub", &sub), ENOTEMPTY);
    fs::remove(at("held/sub/inside"));
    fs::rename(at("held/sub"), at("held/old"));
    fs::create_directory(at("held/sub"));
    EXPECT_EQ(hfiles::removeFolderAt(folder(), "sub", &sub), hfiles::FileChangedMeanwhile);
    EXPECT_TRUE(fs::is_directory(at("held/sub")));
    EXPECT_EQ(hfiles::removeFolderAt(folder(), "old", &sub), 0);
    EXPECT_FALSE(fs::exists(at("held/old")));
}

TEST_F(HeldEntries, TheEntriesWantedGoFromTheFolderHeldFoldersAndOtherNamesStay)
{
    for (const char* name : {"Marker_001.wav", "Marker_002.wav", "notes.txt"})
        put(std::string("held/") + name, name);
    fs::create_directory(at("victim"));
    put("victim/Marker_001.wav", "victim");
    put("victim/kept.txt", "kept");
    fs::create_symlink(at("victim/kept.txt"), at("held/Marker_003.wav"));
    fs::create_directory(at("held/Marker_004.wav"));
    // The folder's path leads to the victim's folder now: the removals stay in the folder held.
    fs::rename(at("held"), at("moved"));
    fs::create_directory_symlink(at("victim"), at("held"));

    EXPECT_EQ(hfiles::removeEntriesAt(folder(), [](const std::string& name) { return name.starts_with("Marker_"); }), 0);
    std::vector<std::string> names;
    ASSERT_TRUE(hfiles::namesIn(folder(), names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Marker_004.wav", "file", "notes.txt"}));
    std::vector<std::string> victim;
    for (const auto& entry : fs::directory_iterator(at("victim")))
        victim.push_back(entry.path().filename().string());
    std::sort(victim.begin(), victim.end());
    EXPECT_EQ(victim, (std::vector<std::string>{"Marker_001.wav", "kept.txt"}));
    EXPECT_EQ(read("victim/Marker_001.wav"), "victim");
    EXPECT_EQ(read("victim/kept.txt"), "kept");
}

} // namespace heldentriestest
