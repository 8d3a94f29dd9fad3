/*
 * Keeps a tree of named keys with typed values in memory and turns it into text and back. A call
 * with a path first splits it and checks names and data, then takes the mutex and walks from the
 * top key, so a refused call leaves the tree as it was. A change ends in notify(), which passes it
 * to recorded() and then, outside a batch, to changed(); value reads go to seen(). A derived store
 * such as FileStore hooks in through these three, which do nothing here and run with the mutex
 * held.
 */
#include "RegistryStore.h"

#include "RegistryText.h"
#include "Utf8.h"

#include <memory>
#include <utility>

namespace hregistry {

// Both lists stay in insertion order, which the enumeration indexes and the saved text follow. A
// subkey is held by pointer, so it keeps its address when the list around it grows.
struct Store::Key {
    std::string name;
    std::vector<std::unique_ptr<Key>> subkeys;
    std::vector<std::pair<std::string, Value>> values;
};

namespace {

constexpr std::size_t kMaxKeyName = 255;
constexpr std::size_t kMaxValueName = 16383;

// Folds ASCII letters only: "Abc" and "ABC" are one name, while names that differ in the case of
// an accented letter are two.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

// The backslash is refused because it separates the keys of a path. The length limit goes by
// utf8::length, not by bytes.
bool validKeyName(std::string_view name)
{
    if (name.empty() || !utf8::isValid(name) || utf8::length(name) > kMaxKeyName)
        return false;
    for (unsigned char c : name)
        if (c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

// Value names are looser than key names: a backslash or a control character is allowed, since a
// value name is never part of a path.
bool validValueName(std::string_view name)
{
    return utf8::isValid(name) && utf8::length(name) <= kMaxValueName;
}

// Splits a path into key names; false when a component breaks the key-name rules.
bool splitPath(std::string_view path, std::vector<std::string_view>& parts)
{
    // The parts are views into `path`, so its text must outlive them. An empty path gives no parts
    // and stands for the top key.
    parts.clear();
    if (path.empty())
        return true;
    std::size_t start = 0;
    while (true) {
        const std::size_t sep = path.find('\\', start);
        const std::string_view part =
            path.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
        // A leading, trailing or doubled backslash makes an empty part and is refused here: "A\B"
        // gives "A" and "B", but "A\" gives "A" and then "".
        if (!validKeyName(part))
            return false;
        parts.push_back(part);
        if (sep == std::string_view::npos)
            return true;
        start = sep + 1;
    }
}

// The value with only the fields of its type, or nullopt-like false when it breaks the rules.
bool normalized(const Value& in, Value& out)
{
    // Starts from an empty value, so fields that do not belong to the type are dropped, whatever
    // the caller left in them. `out` counts only when the result is true.
    out = Value{};
    out.type = in.type;
    switch (in.type) {
    case ValueType::Sz:
    case ValueType::ExpandSz:
        out.text = in.text;
        return utf8::isValid(in.text);
    case ValueType::MultiSz:
        // An empty string is refused: in the zero-terminated form that dataSize() measures, it
        // would look like the end of the list.
        for (const std::string& s : in.strings)
            if (s.empty() || !utf8::isValid(s))
                return false;
        out.strings = in.strings;
        return true;
    case ValueType::Dword:
        out.dword = in.dword;
        return true;
    // Other types are kept as raw bytes, with no check of their content.
    default:
        out.bytes = in.bytes;
        return true;
    }
}

// A linear search that gives end() when nothing matches. The list type is a parameter, so const
// and changeable lists of keys or values share it.
template <class List, class Name>
auto findNamed(List& list, std::string_view name, Name nameOf)
{
    auto it = list.begin();
    for (; it != list.end(); ++it)
        if (sameName(nameOf(*it), name))
            break;
    return it;
}

auto keyName = [](const auto& k) -> std::string_view { return k->name; };
auto valueName = [](const auto& v) -> std::string_view { return v.first; };

} // namespace

// The texts are literals, so the pointer stays valid; a number outside the enum falls through to
// the last return.
const char* statusText(Status status)
{
    switch (status) {
    case Status::Ok: return "success";
    case Status::NotFound: return "not found";
    case Status::NoMoreItems: return "no more items";
    case Status::InvalidName: return "invalid name";
    case Status::InvalidValue: return "invalid value";
    case Status::HasSubkeys: return "the key has subkeys";
    case Status::AccessDenied: return "access denied";
    case Status::IoError: return "the store could not be saved";
    }
    return "unknown status";
}

// ---- Value ----

Value Value::sz(std::string text)
{
    Value v;
    v.type = ValueType::Sz;
    v.text = std::move(text);
    return v;
}

Value Value::expandSz(std::string text)
{
    Value v;
    v.type = ValueType::ExpandSz;
    v.text = std::move(text);
    return v;
}

Value Value::multiSz(std::vector<std::string> strings)
{
    Value v;
    v.type = ValueType::MultiSz;
    v.strings = std::move(strings);
    return v;
}

Value Value::fromDword(std::uint32_t number)
{
    Value v;
    v.type = ValueType::Dword;
    v.dword = number;
    return v;
}

Value Value::binary(std::vector<std::uint8_t> bytes)
{
    return raw(ValueType::Binary, std::move(bytes));
}

// For types kept as bytes. For text, string-list and Dword types, normalized() takes the type's
// own field and would drop these bytes.
Value Value::raw(ValueType type, std::vector<std::uint8_t> bytes)
{
    Value v;
    v.type = type;
    v.bytes = std::move(bytes);
    return v;
}

// The size with ending zeros counted, text measured in UTF-8 bytes: "abc" gives 4, and the list
// "ab", "c" gives 1 + 3 + 2 = 6.
std::size_t Value::dataSize() const
{
    switch (type) {
    case ValueType::Sz:
    case ValueType::ExpandSz:
        return text.size() + 1;
    case ValueType::MultiSz: {
        std::size_t size = 1;
        for (const std::string& s : strings)
            size += s.size() + 1;
        return size;
    }
    case ValueType::Dword:
        return 4;
    default:
        return bytes.size();
    }
}

// ---- Store ----

Store::Store() : top_(new Key) {}

// Stands here because deleting the top key needs the full definition of Key.
Store::~Store() { delete top_; }

// The mutex is recursive: FileStore holds it while it calls public methods such as loadText(),
// which lock it again.
std::recursive_mutex& Store::mutex() const { return mutex_; }

Status Store::changed() { return Status::Ok; }

void Store::recorded(const Change&) {}

void Store::seen(std::string_view, std::string_view, const Value&) const {}

// Runs under the mutex, after the tree has changed. The change refers to the caller's path, name
// and value, so recorded() must copy what it keeps. A failure from changed() reaches the caller,
// but the change stays in memory.
Status Store::notify(const Change& change)
{
    recorded(change);
    if (batchDepth_ > 0) {
        // recorded() has already had the change; only changed() is put off, so a failure there
        // comes out of endBatch().
        batchChanged_ = true;
        return Status::Ok;
    }
    return changed();
}

void Store::beginBatch()
{
    std::lock_guard lock(mutex_);
    ++batchDepth_;
}

Status Store::endBatch()
{
    std::lock_guard lock(mutex_);
    // Only the outermost end goes on: after two begins the depth falls from 2 to 1, then to 0. An
    // end without a begin, or a batch that changed nothing, is Ok.
    if (batchDepth_ == 0 || --batchDepth_ > 0 || !batchChanged_)
        return Status::Ok;
    batchChanged_ = false;
    return changed();
}

namespace {

// Walks to the key of `path`; nullptr when it does not exist.
template <class KeyT>
KeyT* walk(KeyT* top, const std::vector<std::string_view>& parts)
{
    // With no parts the result is the top key itself.
    KeyT* key = top;
    for (std::string_view part : parts) {
        auto it = findNamed(key->subkeys, part, keyName);
        if (it == key->subkeys.end())
            return nullptr;
        key = it->get();
    }
    return key;
}

} // namespace

Status Store::createKey(std::string_view path, bool* created)
{
    std::vector<std::string_view> parts;
    if (!splitPath(path, parts))
        return Status::InvalidName;
    // The empty path names the top key, which always exists and can be neither created nor
    // deleted.
    if (parts.empty())
        return Status::AccessDenied;
    std::lock_guard lock(mutex_);
    Key* key = top_;
    bool isNew = false;
    for (std::string_view part : parts) {
        auto it = findNamed(key->subkeys, part, keyName);
        // Below a new key every further part is new too, so the last round's flag tells whether
        // anything was made. With "A" present, "A\B\C" adds B and C, and one change with the full
        // path is reported.
        isNew = it == key->subkeys.end();
        if (isNew) {
            key->subkeys.push_back(std::make_unique<Key>());
            key->subkeys.back()->name = std::string(part);
            key = key->subkeys.back().get();
        } else {
            key = it->get();
        }
    }
    if (created)
        *created = isNew;
    return isNew ? notify({Change::Kind::CreateKey, path}) : Status::Ok;
}

bool Store::keyExists(std::string_view path) const
{
    std::vector<std::string_view> parts;
    if (!splitPath(path, parts))
        return false;
    std::lock_guard lock(mutex_);
    return walk(top_, parts) != nullptr;
}

Status Store::deleteKey(std::string_view path)
{
    return removeKey(path, false);
}

Status Store::deleteTree(std::string_view path)
{
    return removeKey(path, true);
}

// Shared by deleteKey and deleteTree, which differ only in whether subkeys stop the removal and in
// the kind of change reported.
Status Store::removeKey(std::string_view path, bool withSubkeys)
{
    std::vector<std::string_view> parts;
    if (!splitPath(path, parts))
        return Status::InvalidName;
    if (parts.empty())
        return Status::AccessDenied;
    std::lock_guard lock(mutex_);
    const std::string_view last = parts.back();
    // The walk stops at the parent, because the key is erased from its parent's list. `last` is a
    // view into `path`, so it survives the pop.
    parts.pop_back();
    Key* parent = walk(top_, parts);
    if (!parent)
        return Status::NotFound;
    auto it = findNamed(parent->subkeys, last, keyName);
    if (it == parent->subkeys.end())
        return Status::NotFound;
    if (!withSubkeys && !(*it)->subkeys.empty())
        return Status::HasSubkeys;
    parent->subkeys.erase(it);
    return notify({withSubkeys ? Change::Kind::DeleteTree : Change::Kind::DeleteKey, path});
}

Status Store::queryKey(std::string_view path, KeyInfo& info) const
{
    std::vector<std::string_view> parts;
    if (!splitPath(path, parts))
        return Status::InvalidName;
    std::lock_guard lock(mutex_);
    const Key* key = walk(static_cast<const Key*>(top_), parts);
    if (!key)
        return Status::NotFound;
    // Counts direct subkeys only, not the whole tree below.
    info.subkeyCount = key->subkeys.size();
    info.valueCount = key->values.size();
    return Status::Ok;
}

Status Store::enumSubkey(std::string_view path, std::size_t index, std::string& name) const
{
    std::vector<std::string_view> parts;
    if (!splitPath(path, parts))
        return Status::InvalidName;
    std::lock_guard lock(mutex_);
    const Key* key = walk(static_cast<const Key*>(top_), parts);
    if (!key)
        return Status::NotFound;
    // Indexes shift down when an earlier subkey is deleted, so a loop that deletes while it
    // enumerates should run from the last index to the first.
    if (index >= key->subkeys.size())
        return Status::NoMoreItems;
    name = key->subkeys[index]->name;
    return Status::Ok;
}

Status Store::setValue(std::string_view path, std::string_view name, const Value& value)
{
    std::vector<std::string_view> parts;
    if (!splitPath(path, parts) || !validValueName(name))
        return Status::InvalidName;
    // The cleaned copy is made before the lock and before any change, so refused data leaves the
    // old value in place.
    Value stored;
    if (!normalized(value, stored))
        return Status::InvalidValue;
    std::lock_guard lock(mutex_);
    Key* key = walk(top_, parts);
    // The top key holds no values: clear() and saveTextLocked() look only at its subkeys and would
    // miss them.
    if (!key || parts.empty())
        return parts.empty() ? Status::AccessDenied : Status::NotFound;
    // An existing value keeps its place and the spelling of its name; only its data is replaced.
    auto it = findNamed(key->values, name, valueName);
    if (it == key->values.end())
        key->values.emplace_back(std::string(name), std::move(stored));
    else
        it->second = std::move(stored);
    // Reports the caller's value, since `stored` has been moved into the key by now.
    return notify({Change::Kind::SetValue, path, name, &value});
}

Status Store::queryValue(std::string_view path, std::string_view name, Value& value) const
{
    std::vector<std::string_view> parts;
    if (!splitPath(path, parts) || !validValueName(name))
        return Status::InvalidName;
    std::lock_guard lock(mutex_);
    const Key* key = walk(static_cast<const Key*>(top_), parts);
    if (!key)
        return Status::NotFound;
    auto it = findNamed(key->values, name, valueName);
    if (it == key->values.end())
        return Status::NotFound;
    value = it->second;
    // Passes the name as stored, which may differ in case from the one asked for. FileStore uses
    // this to tell a later write of the same value from a real change.
    seen(path, it->first, value);
    return Status::Ok;
}

Status Store::deleteValue(std::string_view path, std::string_view name)
{
    std::vector<std::string_view> parts;
    if (!splitPath(path, parts) || !validValueName(name))
        return Status::InvalidName;
    std::lock_guard lock(mutex_);
    Key* key = walk(top_, parts);
    if (!key)
        return Status::NotFound;
    auto it = findNamed(key->values, name, valueName);
    if (it == key->values.end())
        return Status::NotFound;
    key->values.erase(it);
    return notify({Change::Kind::DeleteValue, path, name});
}

Status Store::enumValue(std::string_view path, std::size_t index, std::string& name, Value& value) const
{
    std::vector<std::string_view> parts;
    if (!splitPath(path, parts))
        return Status::InvalidName;
    std::lock_guard lock(mutex_);
    const Key* key = walk(static_cast<const Key*>(top_), parts);
    if (!key)
        return Status::NotFound;
    if (index >= key->values.size())
        return Status::NoMoreItems;
    name = key->values[index].first;
    value = key->values[index].second;
    // Enumerating counts as seeing the value, just as queryValue() does.
    seen(path, name, value);
    return Status::Ok;
}

void Store::clear()
{
    std::lock_guard lock(mutex_);
    // A store already empty reports no change, so clearing it again causes no save.
    if (top_->subkeys.empty())
        return;
    top_->subkeys.clear();
    notify({Change::Kind::ReplaceAll});
}

// ---- text form ----

std::string Store::saveText() const
{
    std::lock_guard lock(mutex_);
    return saveTextLocked();
}

// The caller holds the mutex. Each key gets a record, even one without values. An explicit stack
// replaces recursion, so deep trees do not use up the call stack.
std::string Store::saveTextLocked() const
{
    std::vector<text::KeyRecord> records;
    // Depth-first, parents before children, each level in insertion order.
    std::vector<std::pair<std::string, const Key*>> stack;
    // Pushed in reverse, so that the first subkey is popped first: with A, B and A's child C, the
    // records come out as A, A\C, B.
    for (auto it = top_->subkeys.rbegin(); it != top_->subkeys.rend(); ++it)
        stack.emplace_back((*it)->name, it->get());
    while (!stack.empty()) {
        // Copied, not bound by reference, because the pop destroys the entry.
        auto [path, key] = stack.back();
        stack.pop_back();
        text::KeyRecord record{path, {}, 0};
        for (const auto& [name, value] : key->values)
            record.values.push_back({name, value, 0});
        records.push_back(std::move(record));
        for (auto it = key->subkeys.rbegin(); it != key->subkeys.rend(); ++it)
            stack.emplace_back(path + "\\" + (*it)->name, it->get());
    }
    return text::format(records);
}

bool Store::loadText(std::string_view textIn, ParseError* error)
{
    ParseError localError;
    // Gives the code below one place to write the error, whether or not the caller asked for it.
    ParseError& err = error ? *error : localError;
    std::vector<text::KeyRecord> records;
    if (!text::parse(textIn, records, err))
        return false;

    // Build the new tree apart, so that a refused text leaves the store untouched.
    auto fresh = std::make_unique<Key>();
    std::vector<std::string_view> parts;
    for (const text::KeyRecord& record : records) {
        if (!splitPath(record.path, parts) || parts.empty()) {
            err = {record.line, "invalid key path \"" + record.path + "\""};
            return false;
        }
        Key* key = fresh.get();
        // Parents without a record of their own are made on the way. Records whose paths differ
        // only in ASCII case fill the same key, and a later value of the same name replaces the
        // earlier one.
        for (std::string_view part : parts) {
            auto it = findNamed(key->subkeys, part, keyName);
            if (it == key->subkeys.end()) {
                key->subkeys.push_back(std::make_unique<Key>());
                key->subkeys.back()->name = std::string(part);
                key = key->subkeys.back().get();
            } else {
                key = it->get();
            }
        }
        for (const text::ValueRecord& v : record.values) {
            Value stored;
            if (!validValueName(v.name)) {
                err = {v.line, "invalid value name"};
                return false;
            }
            if (!normalized(v.value, stored)) {
                err = {v.line, "invalid value data"};
                return false;
            }
            auto it = findNamed(key->values, v.name, valueName);
            if (it == key->values.end())
                key->values.emplace_back(v.name, std::move(stored));
            else
                it->second = std::move(stored);
        }
    }

    std::lock_guard lock(mutex_);
    // The old content moves into `fresh`, which was declared before the lock and so is freed after
    // the mutex is released.
    std::swap(top_->subkeys, fresh->subkeys);
    // Reported even when the new content equals the old; FileStore ignores it while the text comes
    // from its own file.
    notify({Change::Kind::ReplaceAll});
    return true;
}

} // namespace hregistry
