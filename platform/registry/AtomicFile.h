#pragma once
// Whole-file reads and crash-safe whole-file writes for the file-backed store.
#include <cstddef>
#include <string>
#include <string_view>

namespace hregistry {

enum class ReadResult { Ok, Missing, Failed };

// Reads a whole file of at most `maxSize` bytes; a bigger file fails.
ReadResult readWholeFile(const std::string& path, std::size_t maxSize, std::string& data, std::string& error);

// Writes a temporary file beside `path` (mode 0600), flushes it to disk and renames it over
// `path`: a reader, or the next run after a crash, sees either the old or the new file whole.
bool writeFileAtomically(const std::string& path, std::string_view data, std::string& error);

// Removes the temporaries of `path` ("<path>.tmp-XXXXXX") that writes killed before their
// rename left behind.
void removeStaleTemporaries(const std::string& path);

} // namespace hregistry
