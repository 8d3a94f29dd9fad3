#include "FileStore.h"

#include "FileRead.h"
#include "SaveLock.h"

#include "FollowLinks.h"
#include "HeldEntries.h"
#include "OwnFolder.h"
#include "Reasons.h"
#include "WholeFileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <time.h>

namespace hregistry {
namespace {

// A store file this big is not ours: refuse it rather than read it all.
constexpr std::size_t kMaxFileSize = 64u << 20;
// How long a save waits for a lock of the file that another program holds: far longer than
// another instance's save takes, short enough to tell the user.
constexpr std::int64_t kLockWaitMs = 5000;
// The saves of one change, each made anew on the file another program changed meanwhile.
constexpr int kMerges = 5;

void sleepFor(std::int64_t ms)
{
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Renames the file `path` names (its links followed, as a save follows them) aside, in the
// folder where it is: "<name>.bad-YYYYMMDD-HHMMSS", with "-2", "-3" ... when that name is
// taken, never over an earlier one. 0 with its new path in `aside`, else why not.
int moveAside(const std::string& path, std::string& aside)
{
    hfiles::HeldPath held;
    int why = 0;
    if (!hfiles::holdPath(path, held, why))
        return why;
    if (!held.exists())
        return ENOENT;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = held.name() + ".bad-" + stamp;
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        const int renamed = hfiles::renameWithoutReplacing(held.folder(), held.name(), name);
        if (renamed == 0) {
            aside = held.path().substr(0, held.path().size() - held.name().size()) + name;
            return 0;
        }
        if (renamed != EEXIST)
            return renamed;
    }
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

// Makes the folder of the store file and the folders above it (mode 0700 for new ones), walked
// as a save walks; false with `why` when it cannot.
bool makeFolderOf(const std::string& filePath, std::string& why)
{
    const std::size_t slash = filePath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    const std::string folder = filePath.substr(0, slash);
    hfiles::HeldPath held;
    if (const int error = hfiles::makeFolders(folder, 0700, &held); error != 0) {
        why = "cannot create the folder \"" + folder + "\": " + hfiles::walkFailure(error, held);
        return false;
    }
    return true;
}

} // namespace

FileStore::FileStore(std::string filePath) : filePath_(std::move(filePath)), lockWait_{kLockWaitMs, sleepFor} {}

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
    std::string aside;
    if (const int why = moveAside(filePath_, aside); why == 0) {
        report.outcome = LoadReport::Outcome::MovedAside;
        report.movedTo = aside;
        report.message = error + "; it was moved to \"" + aside + "\" and the defaults are used";
    } else {
        savingAllowed_ = false;
        report.outcome = LoadReport::Outcome::KeptInPlace;
        report.message = error + "; it could not be moved aside (" + hfiles::reasonText(why)
                         + "), the defaults are used and nothing will be saved";
    }
    return report;
}

Status FileStore::save(std::string* error)
{
    std::lock_guard lock(mutex());
    return saveLocked(error, true);
}

Status FileStore::saveLocked(std::string* error, bool waitForLock)
{
    std::string why;
    if (!savingAllowed_) {
        why = "saving is off: \"" + filePath_ + "\" could not be read and is kept as it is";
    } else if (makeFolderOf(filePath_, why)) {
        const LockWait wait{waitForLock ? lockWait_.boundMs : 0, lockWait_.pause};
        for (int merge = 1;; ++merge) {
            SaveLock lock;
            const bool taken = lock.take(filePath_, wait, kMaxFileSize, why);
            lockRefused_ = lock.lockedByAnother();
            std::string text;
            if (!taken || !mergedText(lock, text, why))
                break;
            hfiles::WholeFileWriter file(filePath_, hfiles::NewFile::Private);
            file.replaceOnly(lock.exists() ? &lock.state() : nullptr);
            if (file.open() && file.write(text.data(), text.size()) && file.commit()) {
                adopt(text);
                changes_.clear();
                replacesAll_ = false;
                lastSaveError_.clear();
                failureTold_ = false;
                return Status::Ok;
            }
            // Another program changed the file since it was read, or made it where there was
            // none: the changes are made again on the file as it is now.
            if (file.error() == hfiles::FileChangedMeanwhile && merge < kMerges)
                continue;
            why = "cannot write \"" + filePath_ + "\": " + file.reason();
            break;
        }
    }
    lastSaveError_ = why;
    if (error)
        *error = why;
    return Status::IoError;
}

bool FileStore::mergedText(const SaveLock& file, std::string& text, std::string& why) const
{
    if (replacesAll_) {
        text = saveTextLocked();
        return true;
    }
    Store merged;
    if (file.exists()) {
        if (file.read() == ReadResult::Failed) {
            why = file.readError();
            return false;
        }
        ParseError parseError;
        if (!merged.loadText(file.content(), &parseError)) {
            why = notRegistryFile(filePath_, parseError);
            return false;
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

void FileStore::setLockWait(std::int64_t boundMs, std::function<void(std::int64_t ms)> pause)
{
    std::lock_guard lock(mutex());
    lockWait_ = {boundMs, std::move(pause)};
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
    // After a save the lock of another program refused, the next ones do not wait for it again:
    // each change would hold the program up as long.
    const Status status = saveLocked(nullptr, !lockRefused_);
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

} // namespace hregistry
