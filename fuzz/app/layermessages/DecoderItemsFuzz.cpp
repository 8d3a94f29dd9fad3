// The message decoder window's byte routines over what the decoder returns and what a user
// types: byte 0 of the input chooses the surface. The item reader cuts a decoder output into
// items the way the window fills its tree: the loop ends, every item lies inside the output and
// the buffer only shrinks. The hex-text reader turns a typed text into bytes: one byte per
// digit pair, never more than half the text.
#include "FuzzSupport.h"
#include "MdlLayerMessageSvc.h"

#include <cstdint>

using namespace MdlLayerMessageSvc;

namespace {

void readItems(const std::uint8_t* data, std::size_t size, std::int32_t claimed)
{
    DecoderBytes output(data, data + size);
    // The count the caller passes may say more or less than the buffer holds.
    std::int32_t count = claimed;
    std::size_t rounds = 0;
    while (count > 0) {
        if (++rounds > size + 1)
            fuzz::fail("the item loop does not end");
        const std::int32_t before = count;
        const std::size_t held = output.size();
        std::int32_t itemCount = 0;
        const DecoderBytes item = NextDecoderItem(output, count, itemCount);
        if (count == before)
            break;
        if (itemCount < 0 || static_cast<std::size_t>(itemCount) != item.size())
            fuzz::fail("an item's count is not its size");
        if (count < 0 || count >= before || output.size() >= held || static_cast<std::size_t>(count) > output.size())
            fuzz::fail("the buffer did not shrink to what is left");
        // Parts of the item, with counts that lie as well.
        for (const std::int32_t n : {itemCount, itemCount + 7, itemCount / 2, -1}) {
            const DecoderItem fields = SplitDecoderItem(item, n);
            if (fields.Text.size() > static_cast<qsizetype>(item.size()))
                fuzz::fail("a caption is longer than its item");
            if (fields.Id < 0 || fields.ParentId < 0 || fields.Offset < 0 || fields.Length < 0)
                fuzz::fail("a field number is negative");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t choice = data[0];
    ++data;
    --size;
    if (choice % 2 == 0) {
        const auto whole = static_cast<std::int32_t>(size);
        const std::int32_t claimed = choice % 8 == 0 ? whole + choice : choice % 8 == 2 ? whole / 2 : whole;
        readItems(data, size, claimed);
        return 0;
    }
    const QString text = choice % 4 == 1
        ? QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))
        : QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::int32_t count = -1;
    const DecoderBytes bytes = HexTextToBytes(text, count);
    if (count < 0 || static_cast<std::size_t>(count) != bytes.size() || bytes.size() > static_cast<std::size_t>(text.size() / 2))
        fuzz::fail("the hex text gave another number of bytes than its digit pairs");
    return 0;
}
