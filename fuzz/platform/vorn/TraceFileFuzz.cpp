// The trace-file reader: each input is a whole ".zf2" file. A file either fails to open with
// the server's error, or opens with an index whose every frame reads back whole, is found by
// its own header values and by its replay time, the latest elapsed time up to it.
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
        // Each frame's elapsed time is asked once before its frame is read (after the frame
        // before it, as a replay does) and once after.
        std::int32_t ahead = reader.elapsed(0);
        for (std::int32_t position = -1; position <= count; ++position) {
            const vorn::Bytes frame = reader.readFrame(position);
            const std::int32_t elapsed = reader.elapsed(position);
            if (position >= 0 && elapsed != ahead)
                fuzz::fail("a frame's elapsed time differs before and after its frame is read");
            ahead = reader.elapsed(position + 1);
            const bool inside = position >= 0 && position < count;
            if (inside != !frame.empty())
                fuzz::fail("a frame of the index is missing or one outside it was read");
            if (!inside) {
                if (elapsed != vorn::tracefile::UnknownElapsed)
                    fuzz::fail("a position outside the index has an elapsed time");
                continue;
            }
            if (!vorn::zelo::isWholeFrame(frame))
                fuzz::fail("the index holds a frame that is not whole");
            const vorn::zelo::Header h = vorn::zelo::headerOf(frame);
            const std::vector<std::int32_t> found = reader.findFrames(h.aid, h.category, h.type, h.subtype, 0, count - 1);
            if (std::find(found.begin(), found.end(), position) == found.end())
                fuzz::fail("a frame is not found by its own header values");
            const std::int32_t at = reader.replayTime(position);
            if (at != std::max(position > 0 ? reader.replayTime(position - 1) : 0, elapsed))
                fuzz::fail("a replay time is not the latest elapsed time up to its frame");
            const std::int32_t first = reader.firstFrameAt(at);
            if (first > position || reader.replayTime(first) != at || (first > 0 && reader.replayTime(first - 1) >= at))
                fuzz::fail("a frame's replay time does not find the first frame at that time");
        }
        if (reader.firstFrameAt(count > 0 ? std::int64_t{reader.replayTime(count - 1)} + 1 : 0) != count)
            fuzz::fail("a time after the last frame finds a frame");
        (void)reader.findFrames(2, 3, 7, 0, count, -5);
    } catch (const vorn::VornError&) {
    }
    return 0;
}
