/*
 * Exercises the text form of the store in both directions: saveText has to produce one exact
 * layout, and loadText has to take that output back, accept the variants a registry editor writes
 * and refuse malformed input. One table of values feeds both the filling of a store and the later
 * comparison, so the two cannot drift apart. The same filled store supplies the text that the
 * truncation test cuts at successive lengths. A refused load is judged by its reported line and by
 * the store's text being the same as before.
 */
#include "ProgramKey.h"

#include <RegistryStore.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace hregistry;

namespace {

struct NamedValue {
    std::string name;
    Value value;
};

// Builds the list afresh at each call. The names must stay distinct even when case is ignored,
// because the round-trip test expects the key to hold exactly as many values as this list has
// entries.
std::vector<NamedValue> EveryKindOfValue()
{
    std::vector<std::uint8_t> long_binary(300);
    // The product wraps at 256, so index 37 gives 259 and is stored as 3. With 300 bytes the value
    // is also long enough to need continuation lines in the text.
    for (std::size_t i = 0; i < long_binary.size(); ++i)
        long_binary[i] = static_cast<std::uint8_t>(i * 7);
    // The Nul entry passes its length of 3 explicitly; built from the bare literal, the string
    // would end at the zero byte and hold just "a".
    return {
        {"", Value::sz("default value")},
        {"Text", Value::sz("C:\\Traces\\day \"one\".zf2")},
        {"Empty", Value::sz("")},
        {"Lines", Value::sz("a\r\nb\tc\x01\x7f")},
        {"Nul", Value::sz(std::string("a\0b", 3))},
        {"Number", Value::fromDword(0xFFFFFFFFu)},
        {"Zero", Value::fromDword(0)},
        {"Bytes", Value::binary({0x00, 0x7F, 0x80, 0xFF})},
        {"NoBytes", Value::binary({})},
        {"Long", Value::binary(long_binary)},
        {"Expand", Value::expandSz("%HOME%\\Größe \xF0\x9F\x93\xA1")},
        {"ExpandEmpty", Value::expandSz("")},
        {"Multi", Value::multiSz({"one", "zwei drei", "\xE5\x90\x8D\xE5\x89\x8D"})},
        {"MultiEmpty", Value::multiSz({})},
        {"Qword", Value::raw(static_cast<ValueType>(11), {1, 2, 3, 4, 5, 6, 7, 8})},
        {"None", Value::raw(ValueType::None, {})},
        // Names a phone or a user could send: they must come back exactly and change nothing else.
        {"back\\slash", Value::sz("1")},
        {"equals=sign", Value::sz("2")},
        {"\"quoted\"", Value::sz("3")},
        {"[HKEY_LOCAL_MACHINE\\Evil]", Value::sz("4")},
        {"x\"=\"y\"\n[HKEY_LOCAL_MACHINE\\Evil]\n\"z", Value::sz("5")},
        {"@", Value::sz("6")},
        {"Größe 名前 \xF0\x9F\x93\xA1", Value::sz("ünïcødé")},
        {"trailing\\", Value::sz("7")},
        {"; not a comment", Value::sz("8")},
    };
}

// Returns void because the ASSERT macros need it. A failed assertion leaves this function alone,
// and the calling test goes on.
void Fill(Store& store)
{
    // Creating the subkey also creates kProgram above it. That has to come first, since setValue
    // refuses a key that does not exist.
    ASSERT_EQ(store.createKey(kProgram + "\\FrmLM"), Status::Ok);
    ASSERT_EQ(store.createKey(kProgram + "\\IMEI"), Status::Ok);
    // The name itself ends in a bracket, so its section line ends in "]]" and a reader cannot stop
    // at the first closing bracket.
    ASSERT_EQ(store.createKey("HKEY_CURRENT_USER\\Ünïcødé key [1]"), Status::Ok);
    for (const NamedValue& v : EveryKindOfValue())
        ASSERT_EQ(store.setValue(kProgram, v.name, v.value), Status::Ok) << v.name;
    ASSERT_EQ(store.setValue(kProgram + "\\FrmLM", "Top", Value::fromDword(1200)), Status::Ok);
}

} // namespace

// Keys are written depth first, each with its values ahead of its subkeys, and the two roots in
// the order they were created. Any change to spacing, digit case or escaping breaks the
// comparison.
TEST(RegistryText, WritesTheRegistryExportFormat)
{
    Store store;
    ASSERT_EQ(store.createKey(kProgram + "\\MDI"), Status::Ok);
    ASSERT_EQ(store.createKey("HKEY_CURRENT_USER"), Status::Ok);
    ASSERT_EQ(store.setValue(kProgram, "WorkDir", Value::sz("C:\\a \"b\"")), Status::Ok);
    // The empty name is written as @. It is set after WorkDir and appears after it, so it gets no
    // place of its own at the front.
    ASSERT_EQ(store.setValue(kProgram, "", Value::sz("x")), Status::Ok);
    ASSERT_EQ(store.setValue(kProgram, "TSFormat", Value::fromDword(12)), Status::Ok);
    ASSERT_EQ(store.setValue(kProgram, "B", Value::binary({1, 0xab})), Status::Ok);
    // Expandable strings are written as UTF-16 little-endian bytes with a terminator: three
    // characters and the zero make four units, hence eight bytes.
    ASSERT_EQ(store.setValue(kProgram, "E", Value::expandSz("%A%")), Status::Ok);
    // Each string ends in a zero unit and the list in one more: 2 + 2 units for "a" and "b" plus 1
    // makes ten bytes.
    ASSERT_EQ(store.setValue(kProgram, "M", Value::multiSz({"a", "b"})), Status::Ok);
    // The type number goes between the parentheses in hexadecimal, so 11 becomes hex(b).
    ASSERT_EQ(store.setValue(kProgram, "Q", Value::raw(static_cast<ValueType>(11), {1, 2})), Status::Ok);
    // Control characters are escaped as \x and two digits, which keeps a value on its own line
    // whatever its name holds.
    ASSERT_EQ(store.setValue(kProgram, "line\nbreak", Value::sz("tab\there")), Status::Ok);
    ASSERT_EQ(store.setValue(kProgram + "\\MDI", "DefaultPanel", Value::fromDword(0)), Status::Ok);

    EXPECT_EQ(store.saveText(),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_LOCAL_MACHINE]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUELM]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUELM\\Halvex4]\n"
              "\"WorkDir\"=\"C:\\\\a \\\"b\\\"\"\n"
              "@=\"x\"\n"
              "\"TSFormat\"=dword:0000000c\n"
              "\"B\"=hex:01,ab\n"
              "\"E\"=hex(2):25,00,41,00,25,00,00,00\n"
              "\"M\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
              "\"Q\"=hex(b):01,02\n"
              "\"line\\x0abreak\"=\"tab\\x09here\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUELM\\Halvex4\\MDI]\n"
              "\"DefaultPanel\"=dword:00000000\n"
              "\n"
              "[HKEY_CURRENT_USER]\n"
              "\n"
              "; end of registry file\n");
}

TEST(RegistryText, ASavedStoreReadsBackIdentically)
{
    Store original;
    Fill(original);
    const std::string text = original.saveText();

    Store copy;
    ParseError error;
    ASSERT_TRUE(copy.loadText(text, &error)) << error.line << ": " << error.reason;
    // Comparing the texts also covers the order of keys and values, which the queries by name
    // below cannot see.
    EXPECT_EQ(copy.saveText(), text);
    for (const NamedValue& v : EveryKindOfValue()) {
        Value read;
        ASSERT_EQ(copy.queryValue(kProgram, v.name, read), Status::Ok) << v.name;
        EXPECT_EQ(read, v.value) << v.name;
    }
    // No crafted name added a key or a value of its own.
    EXPECT_FALSE(copy.keyExists("HKEY_LOCAL_MACHINE\\Evil"));
    KeyInfo info;
    ASSERT_EQ(copy.queryKey(kProgram, info), Status::Ok);
    EXPECT_EQ(info.valueCount, EveryKindOfValue().size());
    // The two are FrmLM and IMEI from Fill.
    EXPECT_EQ(info.subkeyCount, 2u);
    EXPECT_TRUE(copy.keyExists("HKEY_CURRENT_USER\\Ünïcødé key [1]"));
}

TEST(RegistryText, LongByteListsContinueOnIndentedLines)
{
    Store store;
    ASSERT_EQ(store.createKey(kProgram), Status::Ok);
    ASSERT_EQ(store.setValue(kProgram, "Long", Value::binary(std::vector<std::uint8_t>(100, 0x5a))), Status::Ok);
    const std::string text = store.saveText();
    // Measures each line that ends in a newline; start moves to just past the one last found.
    std::size_t lines = 0, longest = 0, start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        longest = std::max(longest, line.size());
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test. The value's first line starts with its name and is not counted.
        if (line.rfind("  5a", 0) == 0)
            ++lines;
    }
    // A hundred bytes at two digits and a comma take about 300 characters. Three lines of 80 hold
    // 240, so at least three continuation lines must follow the first.
    EXPECT_GE(lines, 3u);
    EXPECT_LE(longest, 80u);
    Store copy;
    ASSERT_TRUE(copy.loadText(text));
    Value read;
    ASSERT_EQ(copy.queryValue(kProgram, "Long", read), Status::Ok);
    EXPECT_EQ(read.bytes, std::vector<std::uint8_t>(100, 0x5a));
}

TEST(RegistryText, ReadsWhatARegistryEditorWrites)
{
    // This input differs from the store's own output in ways the reader must accept: a byte order
    // mark, CRLF line ends, upper-case digits, a dword shorter than eight digits, a space between
    // bytes, and a section name in another case.
    const std::string text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUELM\\Halvex4]\r\n"
        "\"A\"=dword:0000000C\r\n"
        "\"S\"=hex(1):48,00,69,00,00,00\r\n"
        "\"D\"=hex(4):0c,00,00,00\r\n"
        "\"B\"=hex:01, 02,\\\r\n"
        "  03\r\n"
        "\"A\"=dword:1\r\n"
        "\r\n"
        "[hkey_local_machine\\software\\quelm\\halvex4]\r\n"
        "\"C\"=\"\"\r\n"
        "; end of registry file\r\n";
    Store store;
    ParseError error;
    ASSERT_TRUE(store.loadText(text, &error)) << error.line << ": " << error.reason;
    Value v;
    ASSERT_EQ(store.queryValue(kProgram, "A", v), Status::Ok);
    EXPECT_EQ(v, Value::fromDword(1)); // the later line wins
    ASSERT_EQ(store.queryValue(kProgram, "S", v), Status::Ok);
    // The bytes are "H", "i" and a terminator in UTF-16 little-endian; the result must equal a
    // string written in quotes.
    EXPECT_EQ(v, Value::sz("Hi"));
    ASSERT_EQ(store.queryValue(kProgram, "D", v), Status::Ok);
    // Here the number is given as little-endian bytes, so 0c,00,00,00 reads as 12.
    EXPECT_EQ(v, Value::fromDword(12));
    ASSERT_EQ(store.queryValue(kProgram, "B", v), Status::Ok);
    EXPECT_EQ(v, Value::binary({1, 2, 3}));
    ASSERT_EQ(store.queryValue(kProgram, "C", v), Status::Ok); // a repeated section adds to its key
    KeyInfo info;
    ASSERT_EQ(store.queryKey(kProgram, info), Status::Ok);
    // A, S, D, B and C: the second line for A replaces the first instead of adding a value.
    EXPECT_EQ(info.valueCount, 5u);
}

TEST(RegistryText, RefusesABrokenTextAndKeepsTheStoreAsItWas)
{
    const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n";
    const std::string end = "; end of registry file\n";
    struct {
        std::string text;
        std::size_t line;
    } cases[] = {
        {"", 0},
        {"REGEDIT4\n\n" + end, 1},
        {"Windows Registry Editor Version 5.00\n\"A\"=\"b\"\n" + end, 2},
        {head + "garbage\n" + end, 4},
        {head + "\"A\"=\"unterminated\n" + end, 4},
        {head + "\"A\"=\"bad \\q escape\"\n" + end, 4},
        {head + "\"A\"=\"x\" trailing\n" + end, 4},
        {head + "\"A\"=dword:xyz\n" + end, 4},
        {head + "\"A\"=dword:123456789\n" + end, 4},
        {head + "\"A\"=dword:\n" + end, 4},
        {head + "\"A\"=hex:1,02\n" + end, 4},
        {head + "\"A\"=hex:01,,02\n" + end, 4},
        {head + "\"A\"=hex(2):41,00,00\n" + end, 4},
        {head + "\"A\"=hex(2):00,d8,00,00\n" + end, 4},
        {head + "\"A\"=hex(4):01,02\n" + end, 4},
        {head + "\"A\"=hex(zz):01\n" + end, 4},
        {head + "\"A\"=-\n" + end, 4},
        {head + "\"A\"\n" + end, 4},
        {head + "\"\xff\"=\"x\"\n" + end, 4},
        {head + "\"A\"=\"\xc3\"\n" + end, 4},
        {head + "[HKEY_LOCAL_MACHINE\\\\K]\n" + end, 4},
        {head + "[HKEY_LOCAL_MACHINE\\K\n" + end, 4},
        {head + "\"A\"=hex:01,\\\n", 4},
        {head, 0},
        {head + end + "[HKEY_LOCAL_MACHINE\\L]\n", 5},
    };
    for (const auto& c : cases) {
        Store store;
        ASSERT_EQ(store.createKey("HKEY_LOCAL_MACHINE\\Before"), Status::Ok);
        const std::string before = store.saveText();
        ParseError error;
        EXPECT_FALSE(store.loadText(c.text, &error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text << " -> " << error.reason;
        EXPECT_FALSE(error.reason.empty());
        // Many cases hold a valid section K ahead of the fault, so a loader that applied sections
        // while reading would leave K behind and fail here.
        EXPECT_EQ(store.saveText(), before);
    }
}

// The closing comment makes this possible: without it, a text cut between two sections would look
// complete.
TEST(RegistryText, EveryTruncationOfASavedTextIsRefused)
{
    Store original;
    Fill(original);
    const std::string text = original.saveText();
    // Only the final newline may go missing.
    for (std::size_t size = 0; size + 1 < text.size(); ++size) {
        Store store;
        EXPECT_FALSE(store.loadText(text.substr(0, size))) << "accepted a text cut at " << size;
    }
}
