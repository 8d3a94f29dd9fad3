/*
 * Pins down how the store behaves through its public calls: how names compare, the order of
 * listings, the life of keys, the limits on names and values, and who is told about changes. Small
 * helpers turn the index-based enumeration into vectors, so that a whole listing can be compared
 * at once. For notifications a derived store counts calls of the changed hook, and the batch test
 * reads that count before, during and after nested batches. Tests that need a store build their
 * own, so they can run in any order.
 */
#include "ProgramKey.h"

#include <RegistryStore.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace hregistry;

namespace {

// Stops at the first status other than Ok, so a missing key gives an empty list just as a key
// without subkeys does. Tests that need to tell the two apart call enumSubkey themselves.
std::vector<std::string> SubkeyNames(const Store& store, const std::string& path)
{
    std::vector<std::string> names;
    std::string name;
    for (std::size_t i = 0; store.enumSubkey(path, i, name) == Status::Ok; ++i)
        names.push_back(name);
    return names;
}

// Lists the values by position until the store reports anything but Ok. The two locals are
// overwritten by each call, so the vector takes copies.
std::vector<std::pair<std::string, Value>> Values(const Store& store, const std::string& path)
{
    std::vector<std::pair<std::string, Value>> values;
    std::string name;
    Value value;
    for (std::size_t i = 0; store.enumValue(path, i, name, value) == Status::Ok; ++i)
        values.emplace_back(name, value);
    return values;
}

} // namespace

TEST(Store, NamesCompareWithoutCaseAndKeepTheirFirstSpelling)
{
    Store store;
    bool created = false;
    ASSERT_EQ(store.createKey(kProgram, &created), Status::Ok);
    EXPECT_TRUE(created);
    EXPECT_TRUE(store.keyExists("hkey_local_machine\\software\\quelm\\HALVEX4"));
    // Opening an existing key in another spelling succeeds and reports that nothing was created.
    // The listing below must still show QUELM, not Quelm.
    ASSERT_EQ(store.createKey("HKEY_LOCAL_MACHINE\\software\\Quelm\\halvex4", &created), Status::Ok);
    EXPECT_FALSE(created);
    EXPECT_EQ(SubkeyNames(store, "HKEY_LOCAL_MACHINE\\SOFTWARE"), std::vector<std::string>{"QUELM"});

    ASSERT_EQ(store.setValue(kProgram, "File_1", Value::sz("a")), Status::Ok);
    ASSERT_EQ(store.setValue(kProgram, "FILE_1", Value::sz("b")), Status::Ok);
    const auto values = Values(store, kProgram);
    ASSERT_EQ(values.size(), 1u);
    // The second setValue replaced the data but not the name: the first spelling stays while the
    // value is now "b".
    EXPECT_EQ(values[0].first, "File_1");
    EXPECT_EQ(values[0].second, Value::sz("b"));
    Value read;
    ASSERT_EQ(store.queryValue(kProgram, "file_1", read), Status::Ok);
    EXPECT_EQ(read.text, "b");
}

TEST(Store, EnumeratesInInsertionOrderAndReplacingKeepsThePlace)
{
    Store store;
    ASSERT_EQ(store.createKey(kProgram + "\\Zeta"), Status::Ok);
    ASSERT_EQ(store.createKey(kProgram + "\\Alpha"), Status::Ok);
    ASSERT_EQ(store.createKey(kProgram + "\\Mid"), Status::Ok);
    EXPECT_EQ(SubkeyNames(store, kProgram), (std::vector<std::string>{"Zeta", "Alpha", "Mid"}));

    for (const char* name : {"b", "a", "c"})
        ASSERT_EQ(store.setValue(kProgram, name, Value::fromDword(1)), Status::Ok);
    // Replacing "a" must leave it between "b" and "c"; storing it as a new entry would move it
    // behind "c".
    ASSERT_EQ(store.setValue(kProgram, "a", Value::fromDword(2)), Status::Ok);
    // Removing "b" moves the later values down by one, so "a" goes from index 1 to index 0. A
    // caller that deletes while enumerating has to allow for this.
    ASSERT_EQ(store.deleteValue(kProgram, "b"), Status::Ok);
    const auto values = Values(store, kProgram);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].first, "a");
    EXPECT_EQ(values[0].second.dword, 2u);
    EXPECT_EQ(values[1].first, "c");

    std::string name;
    Value value;
    // An index equal to the count ends the listing with NoMoreItems, while a missing key gives
    // NotFound, so a caller can tell the end from an error.
    EXPECT_EQ(store.enumValue(kProgram, 2, name, value), Status::NoMoreItems);
    EXPECT_EQ(store.enumSubkey(kProgram, 3, name), Status::NoMoreItems);
    EXPECT_EQ(store.enumValue(kProgram + "\\Missing", 0, name, value), Status::NotFound);
    KeyInfo info;
    ASSERT_EQ(store.queryKey(kProgram, info), Status::Ok);
    EXPECT_EQ(info.subkeyCount, 3u);
    EXPECT_EQ(info.valueCount, 2u);
    // The top of the store lists the roots.
    EXPECT_EQ(SubkeyNames(store, ""), std::vector<std::string>{"HKEY_LOCAL_MACHINE"});
}

TEST(Store, KeysAreCreatedWithTheirParentsAndDeletedOnlyWithoutSubkeys)
{
    Store store;
    Value value;
    // Setting a value does not create its key; createKey has to come first.
    EXPECT_EQ(store.setValue(kProgram, "x", Value::sz("")), Status::NotFound);
    EXPECT_EQ(store.queryValue(kProgram, "x", value), Status::NotFound);
    ASSERT_EQ(store.createKey(kProgram + "\\FrmLM"), Status::Ok);
    EXPECT_TRUE(store.keyExists("HKEY_LOCAL_MACHINE\\SOFTWARE"));
    ASSERT_EQ(store.setValue(kProgram, "x", Value::sz("")), Status::Ok);
    EXPECT_EQ(store.queryValue(kProgram, "missing", value), Status::NotFound);

    // The key is refused as long as FrmLM is below it, and the refusal leaves both in place, as
    // the next deletion shows.
    EXPECT_EQ(store.deleteKey(kProgram), Status::HasSubkeys);
    EXPECT_EQ(store.deleteKey(kProgram + "\\FrmLM"), Status::Ok);
    EXPECT_EQ(store.deleteKey(kProgram + "\\FrmLM"), Status::NotFound);
    ASSERT_EQ(store.createKey(kProgram + "\\A\\B"), Status::Ok);
    // Unlike deleteKey, this takes the named key and the whole branch under it, here down to A\B,
    // but leaves the parent.
    EXPECT_EQ(store.deleteTree("HKEY_LOCAL_MACHINE\\SOFTWARE"), Status::Ok);
    EXPECT_FALSE(store.keyExists(kProgram));
    EXPECT_TRUE(store.keyExists("HKEY_LOCAL_MACHINE"));
    EXPECT_EQ(store.deleteValue("HKEY_LOCAL_MACHINE", "x"), Status::NotFound);

    // The top of the store is not a key of its own.
    EXPECT_EQ(store.createKey(""), Status::AccessDenied);
    EXPECT_EQ(store.deleteTree(""), Status::AccessDenied);
    EXPECT_EQ(store.setValue("", "x", Value::sz("")), Status::AccessDenied);
}

TEST(Store, RefusesNamesAndValuesItCouldNotSaveAndReadBack)
{
    Store store;
    ASSERT_EQ(store.createKey(kProgram), Status::Ok);
    const std::string longest(255, 'k');
    // Together with the plain 255-letter name this shows that the limit counts characters and not
    // bytes.
    const std::string multiByteLongest = [] {
        std::string s;
        for (int i = 0; i < 255; ++i)
            s += "\xC3\xA9"; // é: 255 characters, 510 bytes
        return s;
    }();
    // Empty parts are refused wherever they occur: before the first separator, after the last or
    // between two. Control characters are refused as well, but brackets, quotes and equals signs
    // are allowed.
    struct PathCase {
        std::string path;
        Status expected;
    } paths[] = {
        {"HKEY_LOCAL_MACHINE\\" + longest, Status::Ok},
        {"HKEY_LOCAL_MACHINE\\" + multiByteLongest, Status::Ok},
        {"HKEY_LOCAL_MACHINE\\" + longest + "k", Status::InvalidName},
        {"\\HKEY_LOCAL_MACHINE", Status::InvalidName},
        {"HKEY_LOCAL_MACHINE\\", Status::InvalidName},
        {"HKEY_LOCAL_MACHINE\\\\SOFTWARE", Status::InvalidName},
        {"HKEY_LOCAL_MACHINE\\a\nb", Status::InvalidName},
        {"HKEY_LOCAL_MACHINE\\a\x7f", Status::InvalidName},
        {"HKEY_LOCAL_MACHINE\\\xff", Status::InvalidName},
        {"HKEY_LOCAL_MACHINE\\[a]=\"b\"", Status::Ok},
    };
    for (const auto& c : paths)
        EXPECT_EQ(store.createKey(c.path), c.expected) << c.path;

    // Value names have a higher limit than key names, 16383 characters, and may contain line
    // breaks and backslashes, which the text form escapes. In a list of strings an empty entry is
    // refused, because it would read as the end of the list; an empty list is fine.
    struct ValueCase {
        std::string name;
        Value value;
        Status expected;
    } values[] = {
        {"", Value::sz("default"), Status::Ok},
        {std::string(16383, 'n'), Value::fromDword(1), Status::Ok},
        {std::string(16384, 'n'), Value::fromDword(1), Status::InvalidName},
        {"\xc3", Value::fromDword(1), Status::InvalidName},
        {"\xed\xa0\x80", Value::fromDword(1), Status::InvalidName}, // an encoded surrogate
        {"a\nb\\c\"=", Value::fromDword(1), Status::Ok},
        {"t", Value::sz("\xc0\xaf"), Status::InvalidValue}, // overlong "/"
        {"e", Value::expandSz("%X%\xff"), Status::InvalidValue},
        {"m", Value::multiSz({"a", "", "b"}), Status::InvalidValue},
        {"m", Value::multiSz({}), Status::Ok},
    };
    for (const auto& c : values)
        EXPECT_EQ(store.setValue(kProgram, c.name, c.value), c.expected) << c.name.substr(0, 20);
}

// Text counts as its UTF-8 bytes plus one terminator, so "é" is 2 + 1 = 3. A list adds a
// terminator for each string and one for the list: 2 + 3 + 1 = 6 for "a" and "bc". These sizes
// differ from the UTF-16 bytes in the saved text, where "%A%" takes eight instead of four.
TEST(Store, DataSizeCountsAsAnEightBitInterfaceReportsIt)
{
    struct {
        Value value;
        std::size_t size;
    } cases[] = {
        {Value::sz(""), 1},
        {Value::sz("abc"), 4},
        {Value::sz("\xc3\xa9"), 3},
        {Value::expandSz("%A%"), 4},
        {Value::multiSz({"a", "bc"}), 6},
        {Value::multiSz({}), 1},
        {Value::fromDword(7), 4},
        {Value::binary({1, 2, 3}), 3},
        {Value::raw(static_cast<ValueType>(11), std::vector<std::uint8_t>(8)), 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.dataSize(), c.size);
}

TEST(Store, StoresOnlyTheFieldsOfAValuesType)
{
    Store store;
    ASSERT_EQ(store.createKey(kProgram), Status::Ok);
    Value mixed = Value::fromDword(12);
    // These fields do not belong to a number, and its dword line in the saved text has no place
    // for them. The store must drop them on the way in, so that a value reads the same before and
    // after a reload.
    mixed.text = "ignored";
    mixed.bytes = {1};
    ASSERT_EQ(store.setValue(kProgram, "n", mixed), Status::Ok);
    Value read;
    ASSERT_EQ(store.queryValue(kProgram, "n", read), Status::Ok);
    EXPECT_EQ(read, Value::fromDword(12));
}

namespace {

// Stands in where a test needs to see notifications. The counter is a plain int, which is enough
// because the test using it stays on one thread.
class CountingStore : public Store {
public:
    int changes = 0;

protected:
    Status changed() override
    {
        ++changes;
        return Status::Ok;
    }
};

} // namespace

TEST(Store, ABatchNotifiesOnceAndOnlyWhenSomethingChanged)
{
    CountingStore store;
    ASSERT_EQ(store.createKey(kProgram), Status::Ok);
    // The call created the key and its three parents, yet it counts as one change.
    EXPECT_EQ(store.changes, 1);
    ASSERT_EQ(store.createKey(kProgram), Status::Ok); // opening changes nothing
    Value value;
    store.queryValue(kProgram, "x", value);
    store.setValue(kProgram + "\\Missing", "x", Value::sz("")); // a failure changes nothing
    EXPECT_EQ(store.changes, 1);

    {
        // Batches nest: the end of the inner one must stay silent while the outer is open, so the
        // count is still 1 after it. The three changes are then announced together when the outer
        // one ends.
        StoreBatch outer(store);
        store.setValue(kProgram, "a", Value::fromDword(1));
        {
            StoreBatch inner(store);
            store.setValue(kProgram, "b", Value::fromDword(2));
        }
        store.deleteValue(kProgram, "a");
        EXPECT_EQ(store.changes, 1);
    }
    EXPECT_EQ(store.changes, 2);
    {
        // A batch that ends without a change must not notify.
        StoreBatch idle(store);
        store.queryValue(kProgram, "b", value);
    }
    EXPECT_EQ(store.changes, 2);
}

TEST(Store, ManyThreadsWriteAtOnceWithoutLosingAValue)
{
    Store store;
    ASSERT_EQ(store.createKey(kProgram), Status::Ok);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&store, t] {
            const std::string key = kProgram + "\\T" + std::to_string(t);
            store.createKey(key);
            // The statuses are not checked inside the threads. A write that failed or was lost
            // shows up in the count of 200 afterwards.
            for (int i = 0; i < 200; ++i)
                store.setValue(key, "v" + std::to_string(i), Value::fromDword(static_cast<std::uint32_t>(i)));
        });
    // All writers must have finished before the counts are read.
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t) {
        KeyInfo info;
        ASSERT_EQ(store.queryKey(kProgram + "\\T" + std::to_string(t), info), Status::Ok);
        EXPECT_EQ(info.valueCount, 200u);
    }
}
