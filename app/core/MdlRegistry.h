#pragma once
// The only code that touches the registry: read one value, read one with a default, write one,
// list the values of a key. Failures come back as result codes, never as errors (the one
// exception: a number outside the signed 32-bit range written as kind 4).
//
// The procedures work on the store handed to UseStore (the program's file store, opened once at
// start by OpenProgramStore; tests hand in a store of their own). Without a store every read
// fails with -1000 and every write with -1003.
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>

namespace hregistry {
class Store;
}

namespace MdlRegistry {

enum RootKey { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

// Value kinds: the registry's own type codes.
enum Kind : int { KindNone = 0, KindText = 1, KindBinary = 3, KindNumber = 4 };

// Result codes.
enum : int {
    RegOk = 0,
    RegKeyNotOpened = -1000,
    RegValueNotQueried = -1001,
    RegKeyNotClosed = -1002,
    RegKeyNotCreated = -1003,
    RegValueNotWritten = -1004,
    RegEnumFailed = -1005,
};

// One row of RegEnumValues: columns 0 (name), 1 (data) and 2 (type).
struct RegValueRow {
    QString Name;
    QString Data;
    int Type = 0;
    bool operator==(const RegValueRow&) const = default;
};

// value receives a QString (REG_SZ, and REG_BINARY as one character a byte) or an int (REG_DWORD);
// kind receives the type found (0 when nothing was found). -1000: key missing, value and kind
// untouched except kind = 0; -1001: value missing, value unset (QVariant()) and kind 0.
int RegReadValue(RootKey root, const QString& key, const QString& name, QVariant& value, int& kind);
// RegReadValue, and value = def when it failed.
void RegReadValueOrDefault(RootKey root, const QString& key, const QString& name, QVariant& value,
                           int& kind, const QVariant& def);
// kind 1 stores the text, 3 the text one byte a character, 4 the value read as a decimal number
// and rounded ties to even (AppError 6 when outside the signed 32-bit range). Missing keys are
// created.
int RegWriteValue(RootKey root, const QString& key, const QString& name, const QVariant& value, int kind);
// values is left untouched when the key cannot be opened, else set to the rows found (empty when none).
int RegEnumValues(RootKey root, const QString& key, QList<RegValueRow>& values);

// Typed reads for settings: the stored REG_DWORD (or REG_SZ) value, or def when it is missing or
// of another type.
std::int32_t RegReadNumber(RootKey root, const QString& key, const QString& name, std::int32_t def);
QString RegReadText(RootKey root, const QString& key, const QString& name, const QString& def);

// "SOFTWARE\QUELM\" and the running executable's file name without its extension.
QString ProgramKey();
// The folder of the running executable.
QString ProgramFolder();
// The user's own folders of the program, outside the program's folder (which a rebuild or an
// update may replace): the user parameters in the user's data folder
// ($XDG_DATA_HOME/Halvex4, by default ~/.local/share/Halvex4), the saved traces in its
// subfolder "Traces". Neither is created here.
QString UserParamFolder();
QString UserTraceFolder();

// The store the procedures use from now on (nullptr: none). The caller keeps it alive.
void UseStore(hregistry::Store* store);
hregistry::Store* CurrentStore();

// Opens the program's file store (hregistry::defaultStorePath()) and uses it. Returns an empty
// text when all went well, otherwise what the user should be told (a bad file moved aside,
// the defaults used). `tellFailedSave` gets the text to tell the user when a change cannot be
// saved, once for a run of failed saves; it is called inside the write that failed.
QString OpenProgramStore(std::function<void(const QString& text)> tellFailedSave = {});

// Inside a WriteBatch the file store is saved once, when the outermost batch ends.
class WriteBatch {
public:
    WriteBatch();
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

private:
    hregistry::Store* store_;
};

} // namespace MdlRegistry
