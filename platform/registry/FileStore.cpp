#include "FileStore.h"

#include "FileRead.h"

#include "WholeFileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

} // namespace

FileStore::FileStore(std::string filePath) : filePath_(std::move(filePath)) {}

LoadReport FileStore::load()
{
    std::lock_guard lock(mutex());
    LoadReport report;
    savingAllowed_ = true;
    // Loading replaces the content but must not write the file it comes from.
    const bool autoSave = autoSave_;
    autoSave_ = false;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{autoSave_, autoSave};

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
        error = "\"" + filePath_ + "\" is not a valid registry file";
        if (parseError.line > 0)
            error += " (line " + std::to_string(parseError.line) + ": " + parseError.reason + ")";
        else
            error += " (" + parseError.reason + ")";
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
        const std::string text = saveTextLocked();
        hfiles::WholeFileWriter file(filePath_, 0600);
        if (file.open() && file.write(text.data(), text.size()) && file.commit()) {
            lastSaveError_.clear();
            failureTold_ = false;
            return Status::Ok;
        }
        why = "cannot write \"" + filePath_ + "\": " + file.reason();
    }
    lastSaveError_ = why;
    if (error)
        *error = why;
    return Status::IoError;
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

Status FileStore::changed()
{
    if (!autoSave_)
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
