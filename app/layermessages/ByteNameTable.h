#pragma once
// A text for every value of a code byte, built once from a short list of named codes, so
// that naming a message is a single indexed read whatever the code is.
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>

struct NamedCode {
    int code;
    const char* text;
};

// A code byte named by its whole value.
inline int WholeByte(std::uint8_t b) { return b; }

// The text of `code` in `names`, or nullptr when it has none.
const char* FindName(std::span<const NamedCode> names, int code);

class ByteNameTable {
public:
    using SlotOf = std::function<int(std::uint8_t)>;

    // `slotOf` maps a byte to the code it is named by (a mask, or the byte itself), or to -1
    // when the byte lies outside the table; such a byte reads `outside`, a code without a
    // name reads `unnamed`.
    ByteNameTable(std::span<const NamedCode> names, const SlotOf& slotOf, const char* unnamed, const char* outside);
    ByteNameTable(std::initializer_list<NamedCode> names, const SlotOf& slotOf, const char* unnamed,
                  const char* outside)
        : ByteNameTable(std::span(names.begin(), names.size()), slotOf, unnamed, outside) {}
    // The text of every byte from `textOf`.
    explicit ByteNameTable(const std::function<QString(std::uint8_t)>& textOf);

    const QString& operator[](std::uint8_t code) const { return texts_[code]; }
    // The same texts behind `prefix`.
    ByteNameTable Prefixed(const QString& prefix) const;

private:
    std::array<QString, 256> texts_;
};
