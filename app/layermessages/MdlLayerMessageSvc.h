#pragma once
// Names of layer messages for display: GSM/GPRS layer-3 messages by protocol discriminator
// and message type, LAPDm frames on the logical channels, GAN messages and RLC/MAC control
// blocks. Message bytes are numbered from 1 in the comments ("byte 2" is bytes[1]).
//
// Every operation is a pure function of its arguments except `LapdmMessageName`, which
// follows segmented layer-3 messages across calls with one state for the whole program.
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace MdlLayerMessageSvc {

using MessageBytes = std::span<const std::uint8_t>;

// Layer-3 names. `pd` counts by its low four bits only; `rpType` is the RP message type
// of an SMS CP-DATA.
QString L3MessageName(MessageBytes bytes);
QString MessageNameByPD(std::int32_t pd, std::uint8_t mt, std::optional<std::uint8_t> rpType = std::nullopt);
QString CCMessageName(std::uint8_t mt);
QString MMMessageName(std::uint8_t mt);
QString RRMessageName(std::uint8_t mt);
QString GMMMessageName(std::uint8_t mt);
QString SMMessageName(std::uint8_t mt);
QString SMSMessageName(std::uint8_t mt, std::optional<std::uint8_t> rpType = std::nullopt);

// LAPDm. The segmentation state: a segmented layer-3 message is open (`InSegment`) on the
// SAPI bits `SegmentSapi` of the frame that opened it, named `SegmentName`.
struct LapdmSegmentation {
    bool InSegment = false;
    std::int32_t SegmentSapi = 0;
    QString SegmentName;
};
// The program's one segmentation state, shared by all records and channels; nothing but
// `LapdmMessageName` changes it (tests start from a fresh one by assigning `{}`).
LapdmSegmentation& ProgramLapdmSegmentation();

QString LapdmFrameName(std::uint8_t control);
// Names a LAPDm frame of logical channel `channel` and moves the program's segmentation state.
QString LapdmMessageName(std::int32_t channel, MessageBytes bytes);
// The same on an explicit state.
QString LapdmMessageName(LapdmSegmentation& state, std::int32_t channel, MessageBytes bytes);

// GAN. `pd` is the whole discriminator byte.
QString GANMessageName(std::int32_t pd, std::uint8_t mt, bool combined);
QString GARCMessageName(std::uint8_t mt);
QString GACSRMessageName(std::uint8_t mt);
QString GAPSRMessageName(std::uint8_t mt);
QString GANCombinedMessageName(std::uint8_t mt);

// RLC/MAC control blocks. The tables are constant and built at their first use.
const std::array<QString, 14>& RlcMacUplinkNames();
const std::array<QString, 64>& RlcMacDownlinkNames();
QString RlcMacUplinkName(MessageBytes bytes);
QString RlcMacDownlinkName(MessageBytes bytes);

// The message decoder's output. An item is 0x02, five fields separated by 0xA4, and 0x03:
// the caption (one byte per character, Windows-1252), then `Id`, `ParentId`, `Offset` and
// `Length` in decimal digits.
struct DecoderItem {
    QString Text;
    std::int32_t Id = 0;
    std::int32_t ParentId = 0;     // 0 for a field at the top
    std::int32_t Offset = 0;
    std::int32_t Length = 0;       // 0: the field gets no offset and length nodes
};
using DecoderBytes = std::vector<std::uint8_t>;

// The bytes of a text of hexadecimal digit pairs ("0A FF 12" or "0AFF12"): blanks between
// pairs are skipped and a lone digit at the end is ignored. A pair that is not hexadecimal
// reads as the value of its leading hexadecimal digits (none: 0).
DecoderBytes HexTextToBytes(const QString& text, std::int32_t& count);
// Cuts the next item off the front of `buffer` (bytes before its 0x02 are dropped with it)
// and returns its bytes between the markers; with no complete item left, returns nothing,
// `itemCount` 0, and leaves the buffer as it is.
DecoderBytes NextDecoderItem(DecoderBytes& buffer, std::int32_t& bufferCount, std::int32_t& itemCount);
DecoderItem SplitDecoderItem(const DecoderBytes& item, std::int32_t itemCount);
// Index of the first byte equal to `value` from `start` to `count`-1 (never past the
// buffer), or -1.
std::int32_t FindDecoderByte(std::int32_t start, const DecoderBytes& buffer, std::int32_t count, std::uint8_t value);
// `count` bytes from `start`, never past `total` nor the buffer; `count` is clipped in place.
DecoderBytes CopyDecoderBytes(const DecoderBytes& buffer, std::int32_t total, std::int32_t start, std::int32_t& count);
QString DecoderBytesToText(const DecoderBytes& bytes, std::int32_t count);

} // namespace MdlLayerMessageSvc
