#pragma once
// A writer of bit fields, most significant bit first, for the messages whose fields do not
// keep to octets: the measurement results, the rest octets of system information and the
// RLC/MAC control messages. Their optional parts and their ends are coded against the spare
// padding, 0x2B repeated from an octet boundary: L is the bit the padding has at that
// position and H its opposite, and the padding fills what the message leaves of its octets.
#include "frame/ZeloFrame.h"

namespace vorn::report {

class BitWriter {
public:
    static constexpr std::uint8_t SparePadding = 0x2B;

    // The low `width` bits of `value`.
    BitWriter& put(unsigned value, int width)
    {
        for (int i = width - 1; i >= 0; --i)
            append((value >> i & 1) != 0);
        return *this;
    }
    BitWriter& bit(bool on) { return put(on ? 1 : 0, 1); }
    // 0 for an absent optional field; else 1 and the field.
    template <typename F> BitWriter& optional(bool present, F&& field)
    {
        bit(present);
        if (present)
            field(*this);
        return *this;
    }
    // The bits `other` holds so far.
    BitWriter& bits(const BitWriter& other)
    {
        for (int i = 0; i < other.used_; ++i)
            append((other.bytes_[static_cast<std::size_t>(i / 8)] >> (7 - i % 8) & 1) != 0);
        return *this;
    }
    BitWriter& low() { return bit(paddingBit()); }
    BitWriter& high() { return bit(!paddingBit()); }
    template <typename F> BitWriter& optionalLH(bool present, F&& field)
    {
        if (!present)
            return low();
        high();
        field(*this);
        return *this;
    }

    int size() const { return used_; }
    // The message in whole octets, the last one completed with zero bits.
    Bytes take() { return std::move(bytes_); }
    // The message completed with the spare padding to `octets` octets (none when it is longer).
    Bytes padded(std::size_t octets)
    {
        while (used_ % 8 != 0)
            bit(paddingBit());
        while (bytes_.size() < octets)
            bytes_.push_back(SparePadding);
        return take();
    }

private:
    bool paddingBit() const { return (SparePadding >> (7 - used_ % 8) & 1) != 0; }
    void append(bool on)
    {
        if (used_ % 8 == 0)
            bytes_.push_back(0);
        if (on)
            bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
        ++used_;
    }

    Bytes bytes_;
    int used_ = 0;
};

} // namespace vorn::report
