/*
 * Resolves a name for each of the 256 byte values at construction, so later lookups need no search
 * and no range check.
 */
#include "ByteNameTable.h"

const char* FindName(std::span<const NamedCode> names, int code)
{
    // With duplicate codes the first entry wins.
    for (const NamedCode& n : names) {
        if (n.code == code)
            return n.text;
    }
    return nullptr;
}

ByteNameTable::ByteNameTable(const std::function<QString(std::uint8_t)>& textOf)
{
    for (std::size_t b = 0; b < texts_.size(); ++b)
        texts_[b] = textOf(static_cast<std::uint8_t>(b));
}

ByteNameTable::ByteNameTable(std::span<const NamedCode> names, const SlotOf& slotOf, const char* unnamed,
                             const char* outside)
    : ByteNameTable([&](std::uint8_t b) {
          // A negative slot skips the search and reads `outside`. A slot that is searched but not
          // found reads `unnamed`.
          const int slot = slotOf(b);
          const char* name = slot < 0 ? nullptr : FindName(names, slot);
          return QString::fromLatin1(name ? name : slot < 0 ? outside : unnamed);
      })
{
}

ByteNameTable ByteNameTable::Prefixed(const QString& prefix) const
{
    // Builds a separate table and leaves this one unchanged.
    return ByteNameTable([&](std::uint8_t b) { return prefix + texts_[b]; });
}
