#pragma once
// A file's access list (POSIX ACL) and extended attributes for tests, through the attribute
// the kernel keeps an access list in (system.posix_acl_access), without the acl tools.
#include <cstdint>
#include <optional>
#include <string>

#include <sys/xattr.h>

namespace testsupport {

// The attribute value of the access list of a file of mode 0640 that also gives the user
// `named` read and write rights: user::rw-, user:<named>:rw-, group::r--, mask::rw-, other::---.
inline std::string accessListGivingToo(std::uint32_t named)
{
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    constexpr std::uint32_t kNoId = 0xFFFFFFFF;
    const Entry entries[] = {{0x01, 6, kNoId}, {0x02, 6, named}, {0x04, 4, kNoId}, {0x10, 6, kNoId}, {0x20, 0, kNoId}};
    std::string value("\x02\x00\x00\x00", 4);   // the format's version, little-endian as every field
    const auto put = [&value](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            value.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    };
    for (const Entry& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return value;
}

inline bool setAttribute(const std::string& path, const char* name, const std::string& value)
{
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// The attribute's value; nothing when the file has none of that name.
inline std::optional<std::string> attributeOf(const std::string& path, const char* name)
{
    char value[4096];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    if (n < 0)
        return std::nullopt;
    return std::string(value, static_cast<std::size_t>(n));
}

} // namespace testsupport
