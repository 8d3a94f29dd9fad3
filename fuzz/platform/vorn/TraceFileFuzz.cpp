// The trace-file reader: each input is a whole ".zf2" file. A file either fails to open with
// the server's error, or opens with an index whose every frame reads back whole.
#include "FuzzSupport.h"

#include "VornError.h"
#include "tracefile/TraceFileReader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureCoreApp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = fuzz::scratchFile(QStringLiteral("input.zf2"), {data, size});
    try {
        vorn::TraceFileReader reader(path);
        const std::int32_t count = reader.frameCount();
        for (std::int32_t position = -1; position <= count; ++position) {
            const vorn::Bytes frame = reader.readFrame(position);
            (void)reader.elapsed(position);
            const bool inside = position >= 0 && position < count;
            if (inside != !frame.empty())
                fuzz::fail("a frame of the index is missing or one outside it was read");
            if (!inside)
                continue;
            if (!vorn::zelo::isWholeFrame(frame))
                fuzz::fail("the index holds a frame that is not whole");
            const vorn::zelo::Header h = vorn::zelo::headerOf(frame);
            const std::vector<std::int32_t> found = reader.findFrames(h.aid, h.category, h.type, h.subtype, 0, count - 1);
            if (std::find(found.begin(), found.end(), position) == found.end())
                fuzz::fail("a frame is not found by its own header values");
        }
        (void)reader.findFrames(2, 3, 7, 0, count, -5);
    } catch (const vorn::VornError&) {
    }
    return 0;
}
