/*
 * Converts between a list of key records and the line-based registry-export text, in both
 * directions. Writing walks the records in order and appends to one string, picking a notation for
 * each value from its type. Reading cuts the text into lines, joins continued byte lists, and
 * passes each value line through readers that share a cursor and so must run in textual order:
 * name, equals sign, data. The readers return false with a reason, and parse adds the line number
 * and empties the result, so a caller gets either the whole content or none of it. Anything the
 * writer emits has to stay readable here, so a change to one side needs its counterpart in the
 * other.
 */
#include "RegistryText.h"

#include "Utf8.h"

#include <cstdio>

namespace hregistry::text {
namespace {

// A threshold for breaking, not a hard maximum: it is tested after a byte and its comma are
// written. A full continuation line holds 2 columns of indent and 25 bytes of 3 columns each,
// which is 77, and the backslash makes it 78.
constexpr std::size_t kHexLineWidth = 76;

// The mask keeps the low four bits, so a caller may pass a whole byte to get its second digit.
char hexDigit(unsigned v) { return "0123456789abcdef"[v & 0xF]; }

// Returns -1 for anything that is not a hexadecimal digit. Both cases are accepted, although the
// writer emits lower case only.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A quoted text: backslash and quote escaped with a backslash, control characters as \xHH,
// so no name or text can end its line or its quotes early.
void appendQuoted(std::string_view s, std::string& out)
{
    out += '"';
    for (char c : s) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, pass the
        // test for control characters and be escaped. As it is, UTF-8 sequences go out unchanged,
        // while a tab becomes \x09.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += hexDigit(u >> 4);
            out += hexDigit(u);
        } else {
            out += c;
        }
    }
    out += '"';
}

// Appends the prefix and the bytes as a comma-separated list, broken over several lines when long.
// Empty data leaves just the prefix, which readHexList takes back as no bytes.
void appendHexList(std::string_view prefix, const std::vector<std::uint8_t>& bytes, std::string& out)
{
    out += prefix;
    // Counts what already stands on the line, the value name included. If the output has no
    // newline yet, rfind gives npos and the unsigned arithmetic wraps round to out.size(), which
    // is the right width.
    std::size_t width = out.size() - out.rfind('\n') - 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += hexDigit(bytes[i] >> 4);
        out += hexDigit(bytes[i]);
        width += 2;
        // Comma and line break are written only between two bytes, so a list never ends in a comma
        // or a backslash, both of which the reader would misread.
        if (i + 1 < bytes.size()) {
            out += ',';
            ++width;
            if (width > kHexLineWidth) {
                out += "\\\n  ";
                width = 2;
            }
        }
    }
}

std::vector<std::uint8_t> utf16Terminated(std::string_view s)
{
    std::vector<std::uint8_t> bytes;
    utf8::appendUtf16le(s, bytes);
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Writes one value line, with @ standing for the empty name. A Dword of 31 named Port becomes
// "Port"=dword:0000001f.
void appendValue(const ValueRecord& record, std::string& out)
{
    if (record.name.empty())
        out += '@';
    else
        appendQuoted(record.name, out);
    out += '=';
    const Value& v = record.value;
    switch (v.type) {
    case ValueType::Sz:
        appendQuoted(v.text, out);
        break;
    case ValueType::Dword: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(v.dword));
        out += buf;
        break;
    }
    case ValueType::Binary:
        appendHexList("hex:", v.bytes, out);
        break;
    case ValueType::ExpandSz:
        appendHexList("hex(2):", utf16Terminated(v.text), out);
        break;
    // Each element gets its own terminator and the list one more. An empty list is therefore
    // written as hex(7):00,00, which utf16List reads back as no elements.
    case ValueType::MultiSz: {
        std::vector<std::uint8_t> bytes;
        for (const std::string& s : v.strings) {
            utf8::appendUtf16le(s, bytes);
            bytes.push_back(0);
            bytes.push_back(0);
        }
        bytes.push_back(0);
        bytes.push_back(0);
        appendHexList("hex(7):", bytes, out);
        break;
    }
    // Other types keep their raw bytes, with the type code in hexadecimal: type 11 gives hex(b):.
    // The longest prefix has 14 characters, so it fits the buffer.
    default: {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
        appendHexList(buf, v.bytes, out);
        break;
    }
    }
    out += '\n';
}

// ---- reading ----

struct Cursor {
    std::string_view s;
    std::size_t pos = 0;
    bool atEnd() const { return pos >= s.size(); }
    bool take(std::string_view word)
    {
        if (s.substr(pos, word.size()) != word)
            return false;
        pos += word.size();
        return true;
    }
};

// Reads a quoted text and leaves the cursor behind the closing quote. It appends to out without
// clearing it, so callers pass an empty string; after a failure out may hold part of the text.
bool readQuoted(Cursor& c, std::string& out, std::string& reason)
{
    if (!c.take("\"")) {
        reason = "a quoted text was expected";
        return false;
    }
    while (!c.atEnd()) {
        const char ch = c.s[c.pos++];
        if (ch == '"')
            return true;
        if (ch != '\\') {
            out += ch;
            continue;
        }
        if (c.atEnd())
            break;
        const char e = c.s[c.pos++];
        if (e == '\\' || e == '"') {
            out += e;
        } else if (e == 'x' && c.pos + 2 <= c.s.size() && hexValue(c.s[c.pos]) >= 0
                   && hexValue(c.s[c.pos + 1]) >= 0) {
            // The condition above has made sure that both digits exist. For \x0a this gives 0 * 16
            // + 10 = 10, a newline.
            out += static_cast<char>(hexValue(c.s[c.pos]) * 16 + hexValue(c.s[c.pos + 1]));
            c.pos += 2;
        } else {
            reason = "unknown escape in a quoted text";
            return false;
        }
    }
    reason = "unterminated quoted text";
    return false;
}

// Blanks around each byte are ignored. A doubled or trailing comma yields an empty token and is
// refused, whereas a wholly blank list is valid and means no data.
bool readHexList(std::string_view list, std::vector<std::uint8_t>& bytes, std::string& reason)
{
    const auto trim = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
            t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
            t.remove_suffix(1);
        return t;
    };
    list = trim(list);
    if (list.empty())
        return true;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        const std::string_view token =
            trim(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (token.size() != 2 || hexValue(token[0]) < 0 || hexValue(token[1]) < 0) {
            reason = "a byte list holds something other than two-digit hexadecimal bytes";
            return false;
        }
        bytes.push_back(static_cast<std::uint8_t>(hexValue(token[0]) * 16 + hexValue(token[1])));
        if (comma == std::string_view::npos)
            return true;
        start = comma + 1;
    }
}

bool readUtf16Units(const std::vector<std::uint8_t>& bytes, std::vector<char16_t>& units, std::string& reason)
{
    if (bytes.size() % 2 != 0) {
        reason = "text data of odd length";
        return false;
    }
    // Low byte first: 41,00 becomes 0x0041. The check for even length above keeps bytes[i + 1]
    // inside the vector.
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return true;
}

bool utf16Text(const std::vector<std::uint8_t>& bytes, std::string& out, std::string& reason)
{
    std::vector<char16_t> units;
    if (!readUtf16Units(bytes, units, reason))
        return false;
    // Removes one terminator at most. Data without one is accepted, and further zero units remain
    // part of the text, so a text that itself ends in NUL survives saving and loading.
    if (!units.empty() && units.back() == 0)
        units.pop_back();
    auto text = utf8::fromUtf16(units);
    if (!text) {
        reason = "text data with a lone surrogate";
        return false;
    }
    out = std::move(*text);
    return true;
}

bool utf16List(const std::vector<std::uint8_t>& bytes, std::vector<std::string>& out, std::string& reason)
{
    std::vector<char16_t> units;
    if (!readUtf16Units(bytes, units, reason))
        return false;
    std::vector<char16_t> element;
    // Runs one step past the last unit, so the end of the data closes an element just as a zero
    // does. The units A 0 B 0 0 give A and B, then stop at the empty element; a list lacking its
    // final zeros still keeps its last element.
    for (std::size_t i = 0; i <= units.size(); ++i) {
        if (i < units.size() && units[i] != 0) {
            element.push_back(units[i]);
            continue;
        }
        if (element.empty())
            break; // an empty element ends the list
        auto text = utf8::fromUtf16(element);
        if (!text) {
            reason = "text data with a lone surrogate";
            return false;
        }
        out.push_back(std::move(*text));
        element.clear();
    }
    return true;
}

// Turns the bytes of any hex notation into the field that belongs to the type, so
// hex(4):1f,00,00,00 yields the same value as dword:0000001f. Unlisted types keep their bytes
// untouched.
bool typedFromHex(std::uint32_t type, std::vector<std::uint8_t> bytes, Value& value, std::string& reason)
{
    value = Value{};
    value.type = static_cast<ValueType>(type);
    switch (value.type) {
    case ValueType::Sz:
    case ValueType::ExpandSz:
        return utf16Text(bytes, value.text, reason);
    case ValueType::MultiSz:
        return utf16List(bytes, value.strings, reason);
    case ValueType::Dword:
        if (bytes.size() != 4) {
            reason = "a number that is not 4 bytes long";
            return false;
        }
        // The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24
        // does not fit a signed int.
        value.dword = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
        return true;
    default:
        value.bytes = std::move(bytes);
        return true;
    }
}

// Chooses the reader by the prefix of the data. Each branch consumes the line to its end or fails,
// so trailing characters are never silently dropped.
bool readData(Cursor& c, Value& value, std::string& reason)
{
    if (c.take("-")) {
        reason = "deleting values is not supported";
        return false;
    }
    if (!c.atEnd() && c.s[c.pos] == '"') {
        value = Value{};
        value.type = ValueType::Sz;
        if (!readQuoted(c, value.text, reason))
            return false;
        if (!c.atEnd()) {
            reason = "unexpected characters after a text";
            return false;
        }
        return true;
    }
    if (c.take("dword:")) {
        const std::string_view digits = c.s.substr(c.pos);
        // The limit of 8 digits is what keeps n from overflowing 32 bits. Fewer are accepted: 1f
        // is 1 * 16 + 15 = 31.
        if (digits.empty() || digits.size() > 8) {
            reason = "a dword needs 1 to 8 hexadecimal digits";
            return false;
        }
        std::uint32_t n = 0;
        for (char d : digits) {
            if (hexValue(d) < 0) {
                reason = "a dword needs 1 to 8 hexadecimal digits";
                return false;
            }
            n = n * 16 + static_cast<std::uint32_t>(hexValue(d));
        }
        value = Value::fromDword(n);
        return true;
    }
    std::uint32_t type = static_cast<std::uint32_t>(ValueType::Binary);
    if (c.take("hex(")) {
        const std::size_t close = c.s.find(')', c.pos);
        // A missing parenthesis is turned into empty digits and refused by the next check, so
        // close is a real position by the time the cursor is moved behind it.
        const std::string_view digits =
            close == std::string_view::npos ? std::string_view{} : c.s.substr(c.pos, close - c.pos);
        if (digits.empty() || digits.size() > 8) {
            reason = "a value type needs 1 to 8 hexadecimal digits";
            return false;
        }
        type = 0;
        for (char d : digits) {
            if (hexValue(d) < 0) {
                reason = "a value type needs 1 to 8 hexadecimal digits";
                return false;
            }
            type = type * 16 + static_cast<std::uint32_t>(hexValue(d));
        }
        c.pos = close + 1;
        if (!c.take(":")) {
            reason = "':' expected after the value type";
            return false;
        }
    } else if (!c.take("hex:")) {
        reason = "unknown kind of value data";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!readHexList(c.s.substr(c.pos), bytes, reason))
        return false;
    return typedFromHex(type, std::move(bytes), value, reason);
}

bool readValueLine(std::string_view line, ValueRecord& record, std::string& reason)
{
    Cursor c{line};
    if (c.take("@")) {
        record.name.clear();
    } else if (!readQuoted(c, record.name, reason)) {
        reason = "a key, a value or a comment was expected";
        return false;
    }
    if (!c.take("=")) {
        reason = "'=' expected after the value name";
        return false;
    }
    return readData(c, record.value, reason);
}

// Dropping the carriage return makes files with CRLF line ends readable, and dropping blanks lets
// a continuation backslash be recognised when spaces follow it. Blanks inside a quoted text are
// protected by its closing quote.
std::string_view rtrim(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string_view ltrim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

} // namespace

// Values belong to the key line above them, so the order of the records is kept. Paths are written
// without escaping and must hold no line breaks; an empty path would give [], which parse refuses.
std::string format(const std::vector<KeyRecord>& keys)
{
    std::string out;
    out += kHeader;
    out += "\n\n";
    for (const KeyRecord& key : keys) {
        out += '[';
        out += key.path;
        out += "]\n";
        for (const ValueRecord& value : key.values)
            appendValue(value, out);
        out += '\n';
    }
    out += kEndMarker;
    out += '\n';
    return out;
}

// Fills keys in file order, with repeated paths left as separate records and paths and names
// handed over as written. On failure keys is empty and error is set; on success error is not
// touched.
bool parse(std::string_view text, std::vector<KeyRecord>& keys, ParseError& error)
{
    keys.clear();
    const auto fail = [&](std::size_t line, std::string reason) {
        error.line = line;
        error.reason = std::move(reason);
        keys.clear();
        return false;
    };
    // Skips a UTF-8 byte order mark, which would otherwise make the comparison with the header
    // fail.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    std::vector<std::string_view> lines;
    // A last line without a newline still counts, and a final newline adds no empty line.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(rtrim(text.substr(start, end - start)));
        start = end + 1;
    }

    std::size_t i = 0;
    while (i < lines.size() && lines[i].empty())
        ++i;
    if (i == lines.size() || lines[i] != kHeader)
        return fail(i < lines.size() ? i + 1 : 0, "the file does not start with \"" + std::string(kHeader) + "\"");
    ++i;

    bool ended = false;
    for (; i < lines.size(); ++i) {
        // Taken before the continuation loop advances i, so an error in a continued byte list is
        // reported at the line where the value begins.
        const std::size_t lineNo = i + 1;
        std::string_view line = lines[i];
        if (line.empty())
            continue;
        // Tested before comments are skipped, so after the end marker only blank lines are
        // allowed.
        if (ended)
            return fail(lineNo, "text after the end marker");
        if (line == kEndMarker) {
            ended = true;
            continue;
        }
        if (line.front() == ';')
            continue;
        if (line.front() == '[') {
            // The minimum of 3 characters refuses [] and so an empty path. Just the outer brackets
            // are removed, which lets a path contain ] itself.
            if (line.back() != ']' || line.size() < 3)
                return fail(lineNo, "a key line must be \"[path]\"");
            keys.push_back({std::string(line.substr(1, line.size() - 2)), {}, lineNo});
            continue;
        }
        // A value; byte lists may continue on the following lines after a final backslash.
        std::string joined(line);
        // Joining is limited to lines with =hex, so a stray backslash at the end of another line
        // does not swallow the next one. The test repeats on the joined text, which allows any
        // number of continuation lines.
        while (!joined.empty() && joined.back() == '\\' && joined.find("=hex") != std::string::npos) {
            joined.pop_back();
            if (++i >= lines.size())
                return fail(lineNo, "the file ends inside a continued byte list");
            joined += ltrim(lines[i]);
        }
        if (keys.empty())
            return fail(lineNo, "a value before the first key");
        ValueRecord record;
        record.line = lineNo;
        std::string reason;
        if (!readValueLine(joined, record, reason))
            return fail(lineNo, reason);
        keys.back().values.push_back(std::move(record));
    }
    // The marker is how a file cut off between two lines is told from a complete one, since the
    // part that is left would parse without error.
    if (!ended)
        return fail(0, "the file is truncated: its end marker is missing");
    return true;
}

} // namespace hregistry::text
