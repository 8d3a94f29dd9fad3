/*
 * Frames are built in two layers: build packs the header values and content into a body, and
 * frameBody wraps that with start, id, length, checksum and end. The readers take raw bytes and
 * check only the size they index, so isWholeFrame belongs before them.
 */
#include "frame/ZeloFrame.h"

#include "VornError.h"

namespace vorn::zelo {

std::uint8_t checksum(std::span<const std::uint8_t> frame)
{
    std::uint8_t sum = 0;
    // Adding to i rather than subtracting from size() avoids unsigned wrap-around; spans under 4
    // bytes give 0.
    for (std::size_t i = 1; i + 2 < frame.size(); ++i)
        sum ^= frame[i];
    return sum;
}

Bytes frameBody(std::uint8_t aid, std::span<const std::uint8_t> body)
{
    if (body.size() < 2 || body.size() > 0xFFFF)
        throw VornError(VornError::InvalidArgument, "a frame body holds 2 to 65535 bytes");
    Bytes frame;
    frame.reserve(body.size() + 6);
    frame.push_back(StartByte);
    frame.push_back(aid);
    frame.push_back(static_cast<std::uint8_t>(body.size() >> 8));
    frame.push_back(static_cast<std::uint8_t>(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    // Holds the checksum's place, so the frame has its final size when checksum skips the last two
    // bytes.
    frame.push_back(0);
    frame.push_back(EndByte);
    frame[frame.size() - 2] = checksum(frame);
    return frame;
}

Bytes build(std::uint8_t aid, std::uint8_t type, std::uint8_t subtype, std::uint8_t category,
            std::span<const std::uint8_t> content)
{
    Bytes body;
    body.reserve(content.size() + 2);
    // Type 5 with category 3 gives 0x53; bit 3 stays clear.
    body.push_back(static_cast<std::uint8_t>((type & 0x0F) << 4 | (category & 0x07)));
    body.push_back(subtype & 0x1F);
    body.insert(body.end(), content.begin(), content.end());
    return frameBody(aid, body);
}

// The checksum is not compared.
bool isWholeFrame(std::span<const std::uint8_t> frame)
{
    if (frame.size() < MinFrameSize || frame.size() > MaxFrameSize)
        return false;
    const std::size_t length = std::size_t{frame[2]} << 8 | frame[3];
    return frame.front() == StartByte && frame.back() == EndByte && length + 6 == frame.size();
}

Header headerOf(std::span<const std::uint8_t> frame)
{
    if (frame.size() < 6)
        return {};
    return {frame[1], static_cast<std::uint8_t>(frame[4] >> 4), static_cast<std::uint8_t>(frame[5] & 0x1F),
            static_cast<std::uint8_t>(frame[4] & 0x07)};
}

std::span<const std::uint8_t> contentOf(std::span<const std::uint8_t> frame)
{
    if (frame.size() < MinFrameSize)
        return {};
    // A view into the caller's buffer, valid only while that lives.
    return frame.subspan(6, frame.size() - MinFrameSize);
}

std::uint32_t timeStampOf(std::span<const std::uint8_t> frame)
{
    if (frame.size() < 10)
        return 0;
    return std::uint32_t{frame[6]} << 24 | std::uint32_t{frame[7]} << 16 | std::uint32_t{frame[8]} << 8 | frame[9];
}

} // namespace vorn::zelo
