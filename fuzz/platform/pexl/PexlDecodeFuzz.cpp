// The message decoder over arbitrary messages: byte 0 chooses the category, byte 1 the
// direction, byte 2 the output capacity (up to 127 bytes as is, above in steps of 64 bytes), the
// rest is the message. The decoder never writes past the capacity nor says it did, and what it
// writes reads back as whole items whose ids are unique and whose parents come first. The
// dissector library starts at the first input and stays for the whole run.
#include "Pexl.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

constexpr std::size_t kGuard = 16;
constexpr std::uint8_t kGuardByte = 0xEE;

// Reads the items of the output, failing at anything else than a sequence of whole items.
void checkItems(const std::uint8_t* out, std::size_t count)
{
    std::set<long> ids{0};
    std::size_t i = 0;
    while (i < count) {
        if (out[i] != 0x02)
            fail("an output item does not start with 0x02");
        std::vector<std::string> fields(1);
        for (++i; i < count && out[i] != 0x03; ++i) {
            if (out[i] == 0x02)
                fail("an item starts inside another");
            if (out[i] == 0xA4)
                fields.emplace_back();
            else
                fields.back().push_back(static_cast<char>(out[i]));
        }
        if (i == count || fields.size() != 5)
            fail("an output item is not whole");
        ++i;
        long numbers[4];
        for (int f = 0; f < 4; ++f) {
            const std::string& text = fields[static_cast<std::size_t>(f + 1)];
            if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
                fail("an item's number is not decimal digits");
            numbers[f] = std::stol(text);
        }
        if (numbers[0] == 0 || !ids.insert(numbers[0]).second)
            fail("an item's id is 0 or repeated");
        if (!ids.contains(numbers[1]) || numbers[1] == numbers[0])
            fail("an item comes before its parent");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::int32_t category = data[0] % 9;
    const std::int32_t direction = data[1] % 3 == 2 ? static_cast<std::int32_t>(data[1]) : data[1] % 3;
    const std::int32_t capacity = data[2] < 128 ? data[2] : (data[2] - 127) * 64;
    // The message in a buffer of its own, so that a read past its end is caught.
    const std::vector<std::uint8_t> message(data + 3, data + size);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(capacity) + kGuard, kGuardByte);
    std::int32_t count = capacity;
    const std::int32_t result =
        Pexl_Decode_General_bin(message.empty() ? nullptr : message.data(), static_cast<std::int32_t>(message.size()),
                                category, -1, direction, 0, out.data(), &count);
    for (std::size_t i = static_cast<std::size_t>(capacity); i < out.size(); ++i) {
        if (out[i] != kGuardByte)
            fail("the decoder wrote past the capacity");
    }
    if (count < 0 || count > capacity)
        fail("the written count is outside the capacity");
    if (result != PexlOk && count != 0)
        fail("a failed decode says it wrote something");
    checkItems(out.data(), static_cast<std::size_t>(count));
    return 0;
}
