#pragma once
// A folder the program holds open (a HeldPath's file(), FollowLinks.h) as the working folder of
// one thread, so that a library taking paths is handed names relative to that very folder,
// never its path walked again: a folder of the path exchanged for a link meanwhile sends
// nothing elsewhere.

namespace hfiles {

// The folder open as `folder` as the working folder of the calling thread alone, for as long
// as the object lives: a relative name that the thread hands to a library taking paths (the
// vocal-marker converter) is looked up in that very folder. The first use on a thread gives it
// a working folder, file-creation mask and root of its own (unshare(CLONE_FS)), so that the
// process's and its other threads' stay as they are; afterwards the thread's working folder is
// "/". error() is 0, or why the folder could not be entered (EPERM where the system refuses a
// thread a working folder of its own, as some container profiles do): relative names then
// still name what they named before.
class ThreadInFolder {
public:
    explicit ThreadInFolder(int folder);
    ~ThreadInFolder();
    ThreadInFolder(const ThreadInFolder&) = delete;
    ThreadInFolder& operator=(const ThreadInFolder&) = delete;

    int error() const { return error_; }

private:
    int error_ = 0;
};

} // namespace hfiles
