/*
 * Loads the dissector library once per process and turns its raw output into items a test can
 * compare. library() creates the single Loaded object on first use; run() hands a message to the
 * decode export, checks that it kept to the buffer it was given, and passes the bytes to parse().
 * Failures to load, overruns and malformed output are thrown as exceptions, while the library's
 * own result code is only stored in Decoded.
 */
#pragma once
// libpexl.so as the program uses it: loaded by its full path, called through its exports, and
// its output read back into items.
#include "Pexl.h"

#include <dlfcn.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace pexltest {

struct Item {
    std::string text;
    std::int32_t id = 0;
    std::int32_t parentId = 0;
    std::int32_t offset = 0;
    std::int32_t length = 0;
};

struct Decoded {
    std::int32_t result = 0;
    std::vector<std::uint8_t> output;
    std::vector<Item> items;
};

class Loaded {
public:
    Loaded()
    {
        handle_ = dlopen(PEXL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            throw std::runtime_error(dlerror());
        decode_ = reinterpret_cast<PexlDecodeFunction>(dlsym(handle_, "Pexl_Decode_General_bin"));
        info_ = reinterpret_cast<PexlInfoFunction>(dlsym(handle_, "Pexl_Info"));
    }
    // The dissector library cannot be started twice in one process: the library stays loaded.
    Loaded(const Loaded&) = delete;

    PexlDecodeFunction decode() const { return decode_; }
    PexlInfoFunction info() const { return info_; }

    Decoded run(std::span<const std::uint8_t> message, std::int32_t category, std::int32_t direction,
                std::int32_t capacity = 1 << 20) const
    {
        Decoded d;
        // With a capacity of 100 the buffer has 116 bytes, and the last 16 must still be 0xEE
        // after the call.
        d.output.assign(static_cast<std::size_t>(capacity) + 16, 0xEE);   // guard bytes past the capacity
        // Goes in as the capacity and comes back as the number of bytes written.
        std::int32_t count = capacity;
        d.result = decode_(message.data(), static_cast<std::int32_t>(message.size()), category, -1, direction, 0,
                           d.output.data(), &count);
        for (std::size_t i = static_cast<std::size_t>(capacity); i < d.output.size(); ++i) {
            if (d.output[i] != 0xEE)
                throw std::runtime_error("written past the capacity");
        }
        if (count < 0 || count > capacity)
            throw std::runtime_error("output count outside the capacity");
        d.output.resize(static_cast<std::size_t>(count));
        d.items = parse(d.output);
        return d;
    }

    // An item is 0x02, five fields separated by 0xA4, then 0x03. The bytes 02 41 A4 31 A4 30 A4 30
    // A4 32 03 give text "A", id 1, parent 0, offset 0, length 2. Empty output gives no items.
    static std::vector<Item> parse(const std::vector<std::uint8_t>& out)
    {
        std::vector<Item> items;
        std::size_t i = 0;
        while (i < out.size()) {
            if (out[i] != 0x02)
                throw std::runtime_error("output item does not start with 0x02");
            // Starts with one empty field, so four separators make five.
            std::vector<std::string> fields(1);
            for (++i; i < out.size() && out[i] != 0x03; ++i) {
                if (out[i] == 0xA4)
                    fields.emplace_back();
                else
                    fields.back().push_back(static_cast<char>(out[i]));
            }
            if (i == out.size() || fields.size() != 5)
                throw std::runtime_error("incomplete output item");
            ++i;
            items.push_back({fields[0], std::stoi(fields[1]), std::stoi(fields[2]), std::stoi(fields[3]), std::stoi(fields[4])});
        }
        return items;
    }

private:
    void* handle_ = nullptr;
    PexlDecodeFunction decode_ = nullptr;
    PexlInfoFunction info_ = nullptr;
};

inline const Loaded& library()
{
    static const Loaded loaded;
    return loaded;
}

} // namespace pexltest
