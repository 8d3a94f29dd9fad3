#include "FileStore.h"

#include "FileRead.h"

#include "OpenToRead.h"
#include "WholeFileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hregistry {
namespace {

// A store file this big is not ours: refuse it rather than read it all.
constexpr std::size_t kMaxFileSize = 64u << 20;

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// "<file>.bad-YYYYMMDD-HHMMSS", with "-2", "-3" ... when that name is taken.
std::string asideName(const std::string& path)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".bad-" + stamp;
    std::string name = base;
    for (int n = 2; exists(name); ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

std::string notRegistryFile(const std::string& path, const ParseError& parseError)
{
    std::string error = "\"" + path + "\" is not a valid registry file";
    if (parseError.line > 0)
        error += " (line " + std::to_string(parseError.line) + ": " + parseError.reason + ")";
    else
        error += " (" + parseError.reason + ")";
    return error;
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes `target` a file holding an empty store, in one step and only where there is none: an
// unnamed file in its folder, written, flushed and then named, so that no instance ever reads
// it half made and another instance's file of that name is never replaced. False where it
// cannot be made (a file system without unnamed files, a folder the user may not write).
bool makeEmptyStore(const std::string& target)
{
    const int fd = ::open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string text = Store().saveText();
    bool made = true;
    for (std::size_t done = 0; made && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        made = n > 0;
        done += made ? static_cast<std::size_t>(n) : 0;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    made = made && ::fdatasync(fd) == 0
           && (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0 || errno == EEXIST);
    ::close(fd);
    return made;
}

// An exclusive lock (flock) of the store file itself while it lives, so that the saves of every
// instance on the file run one at a time. Only who may open the file can take it, and the file
// is its user's alone (mode 0600) unless he gave it to others; a lock of its folder could be
// taken by anyone who may read the folder, and held for as long as he liked while every save
// waited on the window's thread. The file is the real one, links followed, so that instances
// naming it by different paths share it. Each save replaces the file: a save that got the lock
// of a file replaced meanwhile takes the lock of the new one. A missing file is first made,
// holding an empty store, so that there is a file to lock. Where there is none to lock (it
// cannot be made or opened, or its file system has no such locks), the save goes on unlocked
// and its own read or write tells what stops it, if anything does.
class SaveLock {
public:
    explicit SaveLock(const std::string& storePath) { take(storePath); }
    ~SaveLock() { release(); }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

    // Empty when the save may go on.
    const std::string& error() const { return error_; }

private:
    void take(const std::string& storePath)
    {
        for (;;) {
            std::string target;
            if (!fileSaved(storePath, target, true))
                return;
            int reason = 0;
            fd_ = hfiles::openToRead(target, reason);
            if (fd_ < 0) {
                if (reason == ENOENT)   // removed meanwhile: made again
                    continue;
                return;
            }
            int got;
            while ((got = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
            }
            if (got != 0) {
                const int why = errno;
                release();
                if (why != EBADF && why != ENOLCK && why != EOPNOTSUPP && why != EINVAL)
                    fail("cannot lock \"" + target + "\"", why);
                return;
            }
            // Still the file a save of the path writes: no other save replaced it meanwhile and
            // no link changed.
            struct stat locked{}, now{};
            std::string current;
            if (!fileSaved(storePath, current, false))
                return;
            if (::fstat(fd_, &locked) == 0 && ::stat(current.c_str(), &now) == 0 && locked.st_dev == now.st_dev
                && locked.st_ino == now.st_ino)
                return;
            release();
        }
    }
    // The file a save of `storePath` writes, made when missing and `make` is set; false with
    // error_ set when the links cannot be followed, or without (the save unlocked) when the
    // missing file cannot be made.
    bool fileSaved(const std::string& storePath, std::string& target, bool make)
    {
        std::string why;
        bool exists = false;
        if (!hfiles::savedFileOf(storePath, target, exists, why)) {
            release();
            error_ = "cannot follow the links of \"" + storePath + "\": " + why;
            return false;
        }
        return exists || !make || makeEmptyStore(target);
    }
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    void fail(const std::string& what, int why)
    {
        release();
        error_ = what + ": " + std::strerror(why);
    }

    int fd_ = -1;
    std::string error_;
};

} // namespace

FileStore::FileStore(std::string filePath) : filePath_(std::move(filePath)) {}

LoadReport FileStore::load()
{
    std::lock_guard lock(mutex());
    const LoadReport report = loadLocked();
    seen_.loadText(saveTextLocked());
    return report;
}

LoadReport FileStore::loadLocked()
{
    LoadReport report;
    savingAllowed_ = true;
    changes_.clear();
    replacesAll_ = false;
    // Loading replaces the content but must not write the file it comes from.
    fromFile_ = true;
    struct Restore {
        bool& flag;
        ~Restore() { flag = false; }
    } restore{fromFile_};

    std::string data, error;
    switch (readWholeFile(filePath_, kMaxFileSize, data, error)) {
    case ReadResult::Missing:
        clear();
        report.outcome = LoadReport::Outcome::Missing;
        return report;
    case ReadResult::Ok: {
        ParseError parseError;
        if (loadText(data, &parseError)) {
            report.outcome = LoadReport::Outcome::Loaded;
            return report;
        }
        error = notRegistryFile(filePath_, parseError);
        break;
    }
    case ReadResult::Failed:
        break;
    }

    clear();
    const std::string aside = asideName(filePath_);
    if (::rename(filePath_.c_str(), aside.c_str()) == 0) {
        report.outcome = LoadReport::Outcome::MovedAside;
        report.movedTo = aside;
        report.message = error + "; it was moved to \"" + aside + "\" and the defaults are used";
    } else {
        savingAllowed_ = false;
        report.outcome = LoadReport::Outcome::KeptInPlace;
        report.message = error + "; it could not be moved aside (" + std::strerror(errno)
                         + "), the defaults are used and nothing will be saved";
    }
    return report;
}

Status FileStore::save(std::string* error)
{
    std::lock_guard lock(mutex());
    return saveLocked(error);
}

Status FileStore::saveLocked(std::string* error)
{
    std::string why;
    if (!savingAllowed_) {
        why = "saving is off: \"" + filePath_ + "\" could not be read and is kept as it is";
    } else if (createParentFolders(filePath_, &why)) {
        const SaveLock lock(filePath_);
        std::string text;
        if (!lock.error().empty()) {
            why = lock.error();
        } else if (mergedText(text, why)) {
            hfiles::WholeFileWriter file(filePath_, hfiles::NewFile::Private);
            if (file.open() && file.write(text.data(), text.size()) && file.commit()) {
                adopt(text);
                changes_.clear();
                replacesAll_ = false;
                lastSaveError_.clear();
                failureTold_ = false;
                return Status::Ok;
            }
            why = "cannot write \"" + filePath_ + "\": " + file.reason();
        }
    }
    lastSaveError_ = why;
    if (error)
        *error = why;
    return Status::IoError;
}

bool FileStore::mergedText(std::string& text, std::string& why) const
{
    if (replacesAll_) {
        text = saveTextLocked();
        return true;
    }
    Store merged;
    std::string data;
    switch (readWholeFile(filePath_, kMaxFileSize, data, why)) {
    case ReadResult::Missing:
        break;
    case ReadResult::Failed:
        return false;
    case ReadResult::Ok: {
        ParseError parseError;
        if (!merged.loadText(data, &parseError)) {
            why = notRegistryFile(filePath_, parseError);
            return false;
        }
        break;
    }
    }
    // A change the file no longer allows (a value of a key another instance deleted, a key it
    // gave subkeys) is made as far as it goes, as a registry call would be refused.
    for (const Kept& change : changes_) {
        switch (change.kind) {
        case Change::Kind::CreateKey:
            merged.createKey(change.path);
            break;
        case Change::Kind::DeleteKey:
            merged.deleteKey(change.path);
            break;
        case Change::Kind::DeleteTree:
            merged.deleteTree(change.path);
            break;
        case Change::Kind::SetValue:
            merged.createKey(change.path);
            merged.setValue(change.path, change.name, change.value);
            break;
        case Change::Kind::DeleteValue:
            merged.deleteValue(change.path, change.name);
            break;
        case Change::Kind::ReplaceAll:
            break;   // never kept: replacesAll_ stands for it
        }
    }
    text = merged.saveText();
    return true;
}

void FileStore::adopt(const std::string& text)
{
    fromFile_ = true;
    loadText(text);
    fromFile_ = false;
}

std::string FileStore::lastSaveError() const
{
    std::lock_guard lock(mutex());
    return lastSaveError_;
}

void FileStore::setAutoSave(bool on)
{
    std::lock_guard lock(mutex());
    autoSave_ = on;
}

void FileStore::setSaveFailureHandler(std::function<void(const std::string& error)> handler)
{
    std::lock_guard lock(mutex());
    onSaveFailure_ = std::move(handler);
}

bool FileStore::see(std::string_view path, std::string_view name, const Value& value) const
{
    Value before, now;
    const bool had = seen_.queryValue(path, name, before) == Status::Ok;
    seen_.createKey(path);
    seen_.setValue(path, name, value);
    seen_.queryValue(path, name, now);
    return !had || !(before == now);
}

void FileStore::seen(std::string_view path, std::string_view name, const Value& value) const
{
    see(path, name, value);
}

void FileStore::recorded(const Change& change)
{
    if (fromFile_)
        return;
    switch (change.kind) {
    case Change::Kind::ReplaceAll:
        changes_.clear();
        replacesAll_ = true;
        seen_.loadText(saveTextLocked());
        return;
    case Change::Kind::SetValue:
        // Writing the value this instance already had changes nothing of its own: saved, it
        // would undo what another instance saved meanwhile. A value set back to what it was
        // before this instance's own change is a change, as that change is.
        if (!see(change.path, change.name, *change.value))
            return;
        break;
    case Change::Kind::CreateKey:
        seen_.createKey(change.path);
        break;
    case Change::Kind::DeleteKey:
    case Change::Kind::DeleteTree:
        seen_.deleteTree(change.path);
        break;
    case Change::Kind::DeleteValue:
        seen_.deleteValue(change.path, change.name);
        break;
    }
    changes_.push_back({change.kind, std::string(change.path), std::string(change.name),
                        change.value ? *change.value : Value{}});
}

Status FileStore::changed()
{
    if (fromFile_ || !autoSave_ || (changes_.empty() && !replacesAll_))
        return Status::Ok;
    const Status status = saveLocked(nullptr);
    if (status != Status::Ok && !failureTold_ && onSaveFailure_) {
        failureTold_ = true;
        onSaveFailure_(lastSaveError_);
    }
    return status;
}

std::string defaultStorePath()
{
    const auto env = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    if (std::string explicitPath = env("HALVEX4_REGISTRY"); !explicitPath.empty())
        return explicitPath;
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    if (std::string config = env("XDG_CONFIG_HOME"); !config.empty() && config.front() == '/')
        return config + "/halvex4/registry.reg";
    if (std::string home = env("HOME"); !home.empty())
        return home + "/.config/halvex4/registry.reg";
    return {};
}

bool createParentFolders(const std::string& filePath, std::string* error)
{
    const std::size_t slash = filePath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    const std::string folder = filePath.substr(0, slash);
    for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/')
            continue;
        const std::string part = folder.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            if (error)
                *error = "cannot create the folder \"" + part + "\": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

} // namespace hregistry
