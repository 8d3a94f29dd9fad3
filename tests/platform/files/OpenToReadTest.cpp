// Opening a file to read: what is not a regular file is refused at once, with no open that could
// wait (a FIFO without a writer would hold the open for good), and a regular file reads as usual.
#include "OpenToRead.h"

#include "Reasons.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace opentoreadtest {

namespace fs = std::filesystem;

// Runs one table of paths through openToRead, each with the reason it must report; 0 marks the one
// path that must open.
TEST(OpenToRead, WhatIsNotARegularFileIsRefusedAtOnce)
{
    // mkdtemp writes the name it chose over the X's in this string, so the folder's path is taken
    // from it only afterwards.
    std::string pattern = (fs::temp_directory_path() / "hfiles-read-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    std::ofstream(dir / "trace.zf2") << "frames";
    // Nothing ever opens this FIFO to write, so a plain blocking open to read it would hang the
    // test rather than fail it.
    ASSERT_EQ(::mkfifo((dir / "fifo.zf2").c_str(), 0600), 0);
    fs::create_symlink(dir / "fifo.zf2", dir / "link.zf2");
    fs::create_directory(dir / "folder.zf2");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir / "socket.zf2").string();
    // strcpy also copies the closing null, hence strictly less: with Linux's 108 bytes, a path of
    // 107 still fits.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        std::string path;
        int reason;
    };
    const Case cases[] = {
        {(dir / "fifo.zf2").string(), hfiles::NotARegularFile},
        {(dir / "link.zf2").string(), hfiles::NotARegularFile},
        {socketPath, hfiles::NotARegularFile},
        {"/dev/null", hfiles::NotARegularFile},
        {(dir / "folder.zf2").string(), EISDIR},
        {(dir / "missing.zf2").string(), ENOENT},
        {(dir / "trace.zf2").string(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts at neither 0 nor an expected reason, so a call that leaves it unset fails.
        int reason = -1;
        const int fd = hfiles::openToRead(c.path, reason);
        EXPECT_EQ(reason, c.reason);
        if (c.reason != 0) {
            EXPECT_EQ(fd, -1);
            continue;
        }
        ASSERT_GE(fd, 0);
        char text[16] = {};
        // Six bytes into sixteen zeroed ones leave a null after "frames", which the string
        // comparison below needs.
        EXPECT_EQ(::read(fd, text, sizeof text), 6);
        EXPECT_STREQ(text, "frames");
        ::close(fd);
    }
    EXPECT_EQ(hfiles::reasonText(hfiles::NotARegularFile), "Not a regular file");
    EXPECT_EQ(hfiles::reasonText(EISDIR), "Is a directory");
    ::close(listening);
    fs::remove_all(dir);
}

} // namespace opentoreadtest
