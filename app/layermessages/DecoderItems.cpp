// The byte routines of the message decoder window: hex text to bytes and the cutting of the
// decoder's output into items and fields.
#include "MdlLayerMessageSvc.h"

#include "FctStdText.h"

#include <algorithm>

namespace MdlLayerMessageSvc {
namespace {

// Gives -1 for a character that is no hexadecimal digit, so that callers can tell it from the
// digit 0.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// A field's leading decimal digits; none gives 0. Values past 32 bits stop growing.
std::int32_t leadingNumber(const DecoderBytes& bytes, std::size_t from, std::size_t to)
{
    // Capping at each step keeps the next value * 10 + 9 well inside 64 bits, however many digits
    // follow.
    std::int64_t value = 0;
    for (std::size_t i = from; i < to && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (bytes[i] - '0'), INT32_MAX);
    return static_cast<std::int32_t>(value);
}

} // namespace

// Takes two characters at a time and trims blanks between the pairs. "1A 2 3F" gives 1A, 02, 3F:
// the blank after the 2 is a bad second digit, so the 2 stands alone. A bad first character makes
// the byte 0.
DecoderBytes HexTextToBytes(const QString& text, std::int32_t& count)
{
    DecoderBytes bytes;
    QString rest = text.trimmed();
    // A single character left at the end is dropped: "1A 2" gives just 1A.
    while (rest.size() > 1) {
        const int high = hexDigit(rest[0]);
        const int low = hexDigit(rest[1]);
        const int value = high < 0 ? 0 : low < 0 ? high : high * 16 + low;
        bytes.push_back(static_cast<std::uint8_t>(value));
        rest = rest.mid(2).trimmed();
    }
    count = static_cast<std::int32_t>(bytes.size());
    return bytes;
}

std::int32_t FindDecoderByte(std::int32_t start, const DecoderBytes& buffer, std::int32_t count, std::uint8_t value)
{
    // `count` may be larger than the buffer; the smaller of the two bounds the search.
    const std::int32_t end = std::min<std::int32_t>(count, static_cast<std::int32_t>(buffer.size()));
    for (std::int32_t i = std::max(start, 0); i < end; ++i) {
        if (buffer[static_cast<std::size_t>(i)] == value)
            return i;
    }
    return -1;
}

// `count` is the wanted length on entry and the copied length on return: a total of 10, start 8
// and count 5 copy 2 bytes. A start outside the data gives no bytes and count 0.
DecoderBytes CopyDecoderBytes(const DecoderBytes& buffer, std::int32_t total, std::int32_t start, std::int32_t& count)
{
    total = std::min<std::int32_t>(total, static_cast<std::int32_t>(buffer.size()));
    if (start < 0 || start >= total || count <= 0) {
        count = 0;
        return {};
    }
    count = std::min(count, total - start);
    return DecoderBytes(buffer.begin() + start, buffer.begin() + start + count);
}

// Cuts out the bytes between the first 0x02 and the next 0x03, and removes everything up to that
// 0x03 from the buffer. 00 02 41 42 03 02 gives the item 41 42 and leaves 02.
DecoderBytes NextDecoderItem(DecoderBytes& buffer, std::int32_t& bufferCount, std::int32_t& itemCount)
{
    itemCount = 0;
    const std::int32_t s = FindDecoderByte(0, buffer, bufferCount, 0x02);
    const std::int32_t e = s < 0 ? -1 : FindDecoderByte(s, buffer, bufferCount, 0x03);
    // Without a complete item the buffer and its count stay untouched, so more output can be
    // appended. An empty item also gives itemCount 0, but it does shorten the buffer.
    if (e < 0)
        return {};
    std::int32_t count = e - s - 1;
    DecoderBytes item = CopyDecoderBytes(buffer, bufferCount, s + 1, count);
    itemCount = count;
    std::int32_t left = bufferCount - e - 1;
    // The copy is complete before it is assigned, so the buffer can be both source and target.
    buffer = CopyDecoderBytes(buffer, bufferCount, e + 1, left);
    bufferCount = left;
    return item;
}

// Cuts an item at its 0xA4 bytes into a text and four numbers. With | for 0xA4, "Cell|7|2|16|8"
// gives Text "Cell", Id 7, ParentId 2, Offset 16 and Length 8. What follows a fifth separator is
// ignored.
DecoderItem SplitDecoderItem(const DecoderBytes& item, std::int32_t itemCount)
{
    DecoderItem result;
    // A count past the item or below 0 is cut to the item's bytes.
    itemCount = std::clamp<std::int32_t>(itemCount, 0, static_cast<std::int32_t>(item.size()));
    std::int32_t p = 0;
    for (int field = 1; field <= 5; ++field) {
        const std::int32_t f = FindDecoderByte(p, item, itemCount, 0xA4);
        const std::int32_t end = f < 0 ? itemCount : f;
        // Once the separators run out, p equals itemCount and both ends meet there, so a missing
        // number reads as 0.
        const auto from = static_cast<std::size_t>(std::min(p, itemCount));
        const auto to = static_cast<std::size_t>(std::max(end, p));
        switch (field) {
        case 1: result.Text = DecoderBytesToText(DecoderBytes(item.begin() + from, item.begin() + to), end - p); break;
        case 2: result.Id = leadingNumber(item, from, to); break;
        case 3: result.ParentId = leadingNumber(item, from, to); break;
        case 4: result.Offset = leadingNumber(item, from, to); break;
        default: result.Length = leadingNumber(item, from, to); break;
        }
        if (f < 0)
            p = itemCount;   // the fields that follow are empty
        else
            p = f + 1;
    }
    return result;
}

QString DecoderBytesToText(const DecoderBytes& bytes, std::int32_t count)
{
    const auto n = static_cast<std::size_t>(std::clamp<std::int32_t>(count, 0, static_cast<std::int32_t>(bytes.size())));
    return FctStd::Windows1252Text(std::span<const std::uint8_t>(bytes.data(), n));
}

} // namespace MdlLayerMessageSvc
