#pragma once
// The store file as one save finds it, for that save alone: walked as the writer walks it
// (links followed, the rule for sticky folders applied), opened in the folder the walk holds,
// locked and read, with its state when read (device, inode, size and change time), so that the
// save puts its new file in the place of that very file only (WholeFileWriter::replaceOnly).
//
// The lock is an exclusive flock of the file itself, so that the saves of every instance of the
// program on the file run one at a time. Whoever may open the file can lock it too (another
// user, where the user made the file readable by others) and hold the lock as long as he likes:
// a save waits for it a bounded time, and then fails with SettingsLocked. A save that got the
// lock of a file another save replaced meanwhile takes the new file's. A missing file has no
// lock to take: the first saves of two instances take turns by the writer's creation, which
// never puts a file in the place of one another instance made meanwhile. Where the file system
// has no such locks, the save goes on unlocked.
#include "FileRead.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <sys/stat.h>

namespace hregistry {

// How long a save waits for a lock that another program holds, and how it waits: `pause` is
// called with the milliseconds to wait before the next try.
struct LockWait {
    std::int64_t boundMs = 0;
    std::function<void(std::int64_t ms)> pause;
};

class SaveLock {
public:
    SaveLock() = default;
    ~SaveLock() { release(); }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

    // Takes the file `path` names, reading at most `maxSize` bytes of it; false with `error`
    // when it cannot be walked, opened or locked.
    bool take(const std::string& path, const LockWait& wait, std::size_t maxSize, std::string& error);

    // Whether the lock was refused because another program holds it.
    bool lockedByAnother() const { return lockedByAnother_; }
    // Whether there is a file (else the save creates it).
    bool exists() const { return exists_; }
    // The file's state when it was read, its content, and whether that could be read (the
    // error when it could not).
    const struct stat& state() const { return state_; }
    const std::string& content() const { return content_; }
    ReadResult read() const { return read_; }
    const std::string& readError() const { return readError_; }

private:
    // Locks the open file within what is left of the wait; false with `error` set.
    bool lock(const std::string& target, const LockWait& wait, std::int64_t& waited, std::string& error);
    void release();

    int fd_ = -1;
    bool lockedByAnother_ = false;
    bool exists_ = false;
    struct stat state_{};
    std::string content_;
    ReadResult read_ = ReadResult::Missing;
    std::string readError_;
};

} // namespace hregistry
