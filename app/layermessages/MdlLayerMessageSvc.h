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

} // namespace MdlLayerMessageSvc
