#pragma once
// Files and folders of the tests of the files library: a temporary folder of the test's own,
// and what a file holds.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace filestest {

class Folder {
public:
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "hfiles-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    std::string at(const std::string& name) const { return (path_ / name).string(); }
    // The names in the folder (or a subfolder), sorted.
    std::vector<std::string> names(const std::string& sub = {}) const
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(sub.empty() ? path_ : path_ / sub))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path path_;
};

inline std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void put(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline unsigned modeOf(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace filestest
