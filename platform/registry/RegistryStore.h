#pragma once
// A hierarchical store of keys and typed values with the rules of the Windows registry:
// key and value names compare case-insensitively but keep the case they were created with,
// subkeys and values enumerate by index in insertion order, and every value carries a type.
//
// Used in memory by the drivers' kernel substitute and, through FileStore, as the program's
// persistent store. Plain C++, no Qt. Every public member is safe to call from several threads
// (one mutex per store).
//
// Paths: key names joined by single backslashes, for example
// "HKEY_LOCAL_MACHINE\SOFTWARE\QUELM\Halvex4". The empty path is the unnamed top of the store;
// its subkeys are the roots ("HKEY_LOCAL_MACHINE", ...). A path with an empty component
// (leading, trailing or doubled backslash) is refused with Status::InvalidName.
//
// Names and string data are UTF-8. A key name is 1 to 255 characters without backslash or
// control characters; a value name is 0 to 16383 characters of any kind (the empty name is
// the key's default value). Case folding covers ASCII letters only. Text that is not valid
// UTF-8 is refused (InvalidName / InvalidValue), so that every store can be saved and read back.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hregistry {

// The registry's own type codes. Types other than these five are kept as raw bytes
// (Value::raw), for example static_cast<ValueType>(11) for a 64-bit number.
enum class ValueType : std::uint32_t {
    None = 0,
    Sz = 1,       // text
    ExpandSz = 2, // text with %VARIABLE% references (never expanded by the store)
    Binary = 3,   // bytes
    Dword = 4,    // unsigned 32-bit number (callers reinterpret it as signed where they need to)
    MultiSz = 7,  // list of texts
};

enum class Status {
    Ok,
    NotFound,      // the key or value does not exist
    NoMoreItems,   // enumeration index past the last entry
    InvalidName,   // a key path or value name breaks the rules above
    InvalidValue,  // string data that is not valid UTF-8, or an empty element inside a MultiSz
    HasSubkeys,    // deleteKey of a key that still has subkeys
    AccessDenied,  // deleting or creating at the top of the store
    IoError,       // FileStore only: the change is made in memory but saving the file failed
};

// Short English text of a status, for logs and messages.
const char* statusText(Status status);

struct Value {
    ValueType type = ValueType::None;
    std::string text;                 // Sz, ExpandSz
    std::vector<std::string> strings; // MultiSz (no element may be empty: an empty one ends the list on Windows)
    std::uint32_t dword = 0;          // Dword
    std::vector<std::uint8_t> bytes;  // Binary, and the data of every other type code

    static Value sz(std::string text);
    static Value expandSz(std::string text);
    static Value multiSz(std::vector<std::string> strings);
    static Value fromDword(std::uint32_t number);
    static Value binary(std::vector<std::uint8_t> bytes);
    static Value raw(ValueType type, std::vector<std::uint8_t> bytes);

    // Data size in bytes as an 8-bit registry interface reports it: texts count their UTF-8
    // bytes plus the terminating NUL (an empty Sz is 1), a MultiSz each element plus its NUL plus
    // the final NUL, a Dword 4, binary and raw data their byte count.
    std::size_t dataSize() const;

    bool operator==(const Value&) const = default;
};

struct KeyInfo {
    std::size_t subkeyCount = 0;
    std::size_t valueCount = 0;
};

// Why loadText refused a text: 1-based line number (0 for the whole text) and a reason.
struct ParseError {
    std::size_t line = 0;
    std::string reason;
};

// One change a store made, as Store::recorded() tells it: enough to make the same change again
// on another store. The views live only during the call.
struct Change {
    enum class Kind {
        CreateKey,    // path: the key made (the keys above it too)
        DeleteKey,    // path: a key without subkeys
        DeleteTree,   // path: a key and everything below it
        SetValue,     // path, name, value
        DeleteValue,  // path, name
        ReplaceAll,   // clear() or loadText(): the whole content was replaced
    };
    Kind kind;
    std::string_view path{};
    std::string_view name{};
    const Value* value = nullptr;
};

class Store {
public:
    Store();
    virtual ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Creates the key and every missing key above it; opening an existing key is success.
    // `created` (optional) tells whether the last component was new.
    Status createKey(std::string_view path, bool* created = nullptr);
    bool keyExists(std::string_view path) const;
    // Deletes a key without subkeys, with its values. HasSubkeys when it still has subkeys.
    Status deleteKey(std::string_view path);
    // Deletes a key with everything below it.
    Status deleteTree(std::string_view path);
    Status queryKey(std::string_view path, KeyInfo& info) const;
    // Name of the index-th subkey (0-based, insertion order); NoMoreItems past the last.
    Status enumSubkey(std::string_view path, std::size_t index, std::string& name) const;

    // Sets a value of an existing key (NotFound otherwise). Replacing a value keeps its place in
    // the enumeration order and the case of its first name.
    Status setValue(std::string_view path, std::string_view name, const Value& value);
    Status queryValue(std::string_view path, std::string_view name, Value& value) const;
    Status deleteValue(std::string_view path, std::string_view name);
    // Name and value of the index-th value (0-based, insertion order); NoMoreItems past the last.
    Status enumValue(std::string_view path, std::size_t index, std::string& name, Value& value) const;

    // Removes every key.
    void clear();

    // The whole store in the registry-export text format (docs/registry-file.md).
    std::string saveText() const;
    // Replaces the whole store with the keys and values of a text in that format. On failure
    // the store is left as it was and `error` (optional) tells the line and reason.
    bool loadText(std::string_view text, ParseError* error = nullptr);

    // Defers the change notification of FileStore (its save) until the outermost batch ends:
    // a run of writes then costs one save. Use through StoreBatch.
    void beginBatch();
    Status endBatch();

protected:
    // Called, with the store's mutex held, after every change that succeeded (or once at the end
    // of a batch that changed something). FileStore saves here; the in-memory store does nothing.
    virtual Status changed();
    // Called, with the store's mutex held, with each change that succeeded, batched or not,
    // before changed(). FileStore keeps them for its next save; the in-memory store ignores them.
    virtual void recorded(const Change& change);
    // Called, with the store's mutex held, with each value a query or an enumeration returned.
    // FileStore keeps what its instance has seen; the in-memory store ignores it.
    virtual void seen(std::string_view path, std::string_view name, const Value& value) const;
    // saveText() for callers that already hold the mutex.
    std::string saveTextLocked() const;
    std::recursive_mutex& mutex() const;

private:
    struct Key;
    Status notify(const Change& change);
    Status removeKey(std::string_view path, bool withSubkeys);

    mutable std::recursive_mutex mutex_;
    Key* top_;
    int batchDepth_ = 0;
    bool batchChanged_ = false;
};

// RAII batch: every write inside costs no save until the outermost StoreBatch is destroyed.
class StoreBatch {
public:
    explicit StoreBatch(Store& store) : store_(store) { store_.beginBatch(); }
    ~StoreBatch() { store_.endBatch(); }
    StoreBatch(const StoreBatch&) = delete;
    StoreBatch& operator=(const StoreBatch&) = delete;

private:
    Store& store_;
};

} // namespace hregistry
