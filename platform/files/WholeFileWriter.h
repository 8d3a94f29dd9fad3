#pragma once
// Saving a user file so that it is either whole or not there. The bytes go into a new temporary
// file in the folder of the file saved, with exact-count unbuffered writes, are flushed to the
// disk, and only then does the file take its name: an older file of that name is replaced in
// one step, or stays byte-identical when anything failed. Every failure keeps its reason: the
// system's (errno), or the writer's own (Reasons.h).
//
// - Where the name is a symbolic link, the save writes the file the link names (a link that
//   names no file yet gets that file): the temporary and the rename go beside the real file and
//   the link stays a link. In a sticky folder open to all (the system's temporary folder), a
//   link of another user than the saving one and the folder's owner is not followed, whatever
//   the system's fs.protected_symlinks (FollowLinks.h). A writer made with LastLink::Refused
//   writes through no link at the last name: such a save fails (LinkAtTheName) and the link
//   stays.
// - The path is walked once, from folder to folder, and the folder it ends in is held open:
//   the temporary is made, named and renamed in that very folder, so that another user who
//   exchanges a folder of the path for a link while the save runs cannot send it elsewhere. A
//   file moved in is walked, renamed and removed the same way, in the folder its walk holds.
// - An older file the user may not write (mode 0444, a read-only file system) is refused before
//   anything is written, and so is a folder in the way or a name the file system cannot hold.
//   The check works on kernels without faccessat2 and under profiles that refuse it (Access.h).
// - The new file gets exactly the rights of the older file it replaces: its permissions, access
//   list and extended attributes, and none the folder would give a new file (a default access
//   list); where they cannot be given to it, the save fails and the older file stays. The
//   labels of a security module are the system's to give (Attributes.h). A first save creates
//   the file with the mode its writer was made with: NewFile::Private (0600) for what carries
//   trace content or settings, NewFile::UmaskDefault (0666) for the other files, less the umask.
// - A temporary is unnamed where the file system allows it and /proc reaches it (to give it a
//   name: the calls to do so need /proc); elsewhere (FAT and exFAT sticks, most network shares,
//   a system without /proc) it is named ".halvex4-<12 hexadecimal digits>.tmp", whatever the
//   length of the file's own name, and the unnamed one takes such a name just before its
//   rename. Either is created anew, never opened where a file or a link already is. The saving
//   process holds a lock on it until the rename: a temporary nobody holds is what a killed save
//   left, and every save removes those of its folder before it starts.
// - A save may be made to replace only the file it read (replaceOnly): when another program
//   changed that file or took its name meanwhile, the commit fails with FileChangedMeanwhile and
//   leaves what is there.
//
// Plain C++ on the POSIX calls, no Qt: the registry store uses it, as do the program's Qt
// writers through AtomicFileWriter and the vocal-marker converter.
#include "FollowLinks.h"

#include <cstddef>
#include <string>

#include <sys/stat.h>

namespace hfiles {

// The rights of a file a first save creates, less the umask: the choice of every writer.
enum class NewFile {
    Private,        // 0600: the user's alone (trace content, settings)
    UmaskDefault,   // 0666: as the umask lets any new file be
};

class WholeFileWriter {
public:
    // What a link at the last name of the path does.
    enum class LastLink { Followed, Refused };

    WholeFileWriter(std::string path, NewFile newFile, LastLink lastLink = LastLink::Followed);
    ~WholeFileWriter();   // an uncommitted file is discarded
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Makes the save replace only `older` (as fstat gave it when the file was read: the same
    // file, size and change time), or for nullptr create a file where none is: a commit that
    // finds anything else at the name fails with FileChangedMeanwhile and leaves it as it is.
    void replaceOnly(const struct stat* older);
    // Checks the target and creates the temporary file; false with the reason when it cannot.
    bool open();
    // Writes every byte or fails; after a failure the writer stays failed.
    bool write(const void* data, std::size_t size);
    // Flushes the written bytes to the disk.
    bool sync();
    // sync, then the file takes its name. After a failure nothing is left but the older file.
    bool commit();
    // Removes the temporary file; the older file stays as it was.
    void discard();
    // Instead of writing: moves the whole file `from` into the target's place, checked as
    // open() checks, with the rights of the older file it replaces or else its own, exactly.
    // `from` is walked as the target is, and its bytes reach the disk before it has its new
    // name. One rename where it can; on another file system, or where the older file or `from`
    // has attributes a rename would not give the new file as the older file's, a copy saved as
    // by open, write and commit, after which `from` is removed (only while its name still gives
    // the file copied). `from` is not changed before it has its new name: a failed move leaves
    // it as it was.
    bool moveIn(const std::string& from);
    // Instead of writing: saves a copy of the whole file `from` (a regular file, opened as
    // OpenToRead.h opens) as open, write and commit would. `from` stays as it is.
    bool copyFrom(const std::string& from);

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // The file saved: the path with its links followed, once open() or moveIn() checked it.
    const std::string& target() const { return target_; }
    // The reason of the last failure (an errno, or a Reason of Reasons.h), 0 when there was none.
    int error() const { return error_; }
    // Its text, with what it concerns where there is more to say (the link not followed, the
    // attribute not kept); empty when there was none.
    std::string reason() const;

private:
    bool prepare();
    bool createTemporary();
    bool createNamed();
    bool takeRightsOf(int file, unsigned mode);
    bool takeOlderRights();
    bool copyIn(int from);
    bool copyBytes(int from);
    bool stillExpected() const;
    bool name();
    bool nameWithoutReplacing();
    bool fail(int error);
    bool fail(int error, std::string detail);

    std::string path_;
    unsigned newFileMode_;
    LastLink lastLink_;
    bool expects_ = false;       // replaceOnly was given
    bool expectsOlder_ = false;  // and names an older file
    struct stat expected_{};
    HeldPath held_;              // the folder of the file saved, and the older file
    std::string target_;
    bool replaces_ = false;      // an older file is there
    unsigned olderMode_ = 0;
    std::string temporary_;      // the temporary's name in the held folder, once it has one
    int fd_ = -1;
    bool synced_ = false;
    int error_ = 0;
    std::string detail_;
};

// Whether `name` (without folder) is the name of one of this program's temporaries.
bool isTemporaryName(const std::string& name);

} // namespace hfiles
