#pragma once
// The program's persistent store: a Store kept in one text file in the registry-export format
// (docs/registry-file.md).
//
// - load() reads the file. A missing file is an empty store. A file that cannot be read or
//   parsed is renamed aside in its folder ("<file>.bad-<date>-<time>", never over an earlier
//   one), the store starts empty so that the program runs on its defaults, and the report says
//   what happened. When the bad file cannot even be moved aside, saving is switched off so that
//   it is never overwritten.
// - Every successful change is saved at once (or once per StoreBatch). A value written with the
//   value this store already had (as loaded, read or last written) is no change, and a run of
//   writes that changed nothing saves nothing. A save writes what this store changed since its
//   last load or save into the file as it is now, as a registry's per-key writes would: under
//   an exclusive lock (flock) of the file itself (SaveLock.h), it reads the file again, makes
//   this store's sets and deletes on it, writes the result through hfiles::WholeFileWriter and
//   takes it as its own content. So two program instances on one file keep each other's
//   settings: keys and values the other wrote stay, a value both wrote holds the later save's,
//   and one that writes back all it holds undoes nothing of the other's. A clear() or
//   loadText() replaces the file's content with this store's. The file on disk is always either
//   the previous or the new complete store, a link to the file stays a link, a file the user may
//   not write is not replaced, and the temporaries of saves killed before their rename (and
//   only those) are removed. The file's folders and a first file are made through the walk that
//   holds their folders (hfiles::makeFolders, the writer).
// - Another program: a lock of the file it holds is waited for a bounded time (5 s), and the
//   save then fails with "The settings are locked by another program"; the automatic saves after
//   such a failure try the lock once without waiting, until a save succeeds. A file it changed
//   or replaced since the save read it (another device, inode, size or change time at the
//   rename) is not overwritten: the changes are made again on the file as it is now. A file that
//   another program made unreadable or unparseable since the load is not overwritten: the save
//   fails with the reason. After a failed save the changes wait for the next one.
#include "RegistryStore.h"
#include "SaveLock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hregistry {

struct LoadReport {
    enum class Outcome {
        Loaded,       // the file was read
        Missing,      // no file yet: empty store
        MovedAside,   // unreadable or unparseable: moved to movedTo, empty store
        KeptInPlace,  // unreadable and could not be moved: empty store, saving switched off
    };
    Outcome outcome = Outcome::Missing;
    std::string movedTo;  // MovedAside: where the bad file now is
    std::string message;  // for MovedAside and KeptInPlace: what was wrong, in English
};

class FileStore : public Store {
public:
    explicit FileStore(std::string filePath);

    const std::string& filePath() const { return filePath_; }

    // Replaces the content with the file's (see above).
    LoadReport load();
    // Saves now (see above), also with nothing changed. Fails (IoError, with `error` set) when
    // the file cannot be locked, read or written or saving is switched off.
    Status save(std::string* error = nullptr);
    // Text of the last failed save, empty after a successful one.
    std::string lastSaveError() const;

    // Save after every change (the default). Off, the file is written only by save().
    void setAutoSave(bool on);
    // How long a save waits for a lock of the file another program holds, and how: `pause` waits
    // the milliseconds it is given (a real sleep unless set here).
    void setLockWait(std::int64_t boundMs, std::function<void(std::int64_t ms)> pause);
    // Called with the reason when a save after a change fails, once for a run of failures (the
    // next failure after a save that succeeded is told again). It runs with the store locked:
    // it may not use the store.
    void setSaveFailureHandler(std::function<void(const std::string& error)> handler);

protected:
    Status changed() override;
    void recorded(const Change& change) override;
    void seen(std::string_view path, std::string_view name, const Value& value) const override;

private:
    struct Kept {
        Change::Kind kind;
        std::string path;
        std::string name;
        Value value;
    };

    LoadReport loadLocked();
    // With `waitForLock` false, a lock another program holds is tried once.
    Status saveLocked(std::string* error, bool waitForLock);
    // Takes `value` as the one this instance has seen; true when it differs from the one it
    // had seen before (or it had seen none).
    bool see(std::string_view path, std::string_view name, const Value& value) const;
    // The text to save: the file as the save read it with this store's changes made on it.
    bool mergedText(const SaveLock& file, std::string& text, std::string& why) const;
    // Replaces the content with `text` without recording or saving it.
    void adopt(const std::string& text);

    std::string filePath_;
    // The changes since the last load or save, in order; after a clear() or loadText() only
    // the later ones, the whole content standing for the rest.
    std::vector<Kept> changes_;
    bool replacesAll_ = false;
    // The keys and values as this instance last saw them: as loaded, read or written by it. A
    // save takes the other instances' settings into the content, not into what was seen.
    mutable Store seen_;
    // Set while the content comes from the file (load, adopt): nothing is recorded or saved.
    bool fromFile_ = false;
    bool autoSave_ = true;
    bool savingAllowed_ = true;
    LockWait lockWait_;
    bool lockRefused_ = false;   // the last save failed on another program's lock
    std::string lastSaveError_;
    std::function<void(const std::string&)> onSaveFailure_;
    bool failureTold_ = false;
};

// Where the program's store lives: $HALVEX4_REGISTRY when set and not empty, else
// "$XDG_CONFIG_HOME/halvex4/registry.reg", else "$HOME/.config/halvex4/registry.reg".
// Returns an empty text when none of these variables is set.
std::string defaultStorePath();

} // namespace hregistry
