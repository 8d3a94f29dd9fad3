#pragma once
// Whole-file reads for the file-backed store (its saves go through hfiles::WholeFileWriter).
#include <cstddef>
#include <string>

namespace hregistry {

enum class ReadResult { Ok, Missing, Failed };

// Reads a whole file of at most `maxSize` bytes; a bigger file fails.
ReadResult readWholeFile(const std::string& path, std::size_t maxSize, std::string& data, std::string& error);

// The same for the file open as `fd` (read from where it stands), named `path` in the messages.
ReadResult readOpenFile(int fd, const std::string& path, std::size_t maxSize, std::string& data, std::string& error);

} // namespace hregistry
