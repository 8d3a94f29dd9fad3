#pragma once
// libpexl.so: decodes one GSM/GPRS/EDGE layer message into a flat list of named fields.
//
// Pexl_Decode_General_bin(message, count, category, channel, direction, options, out, outCount)
//   message, count  the message bytes;
//   category        2 layer 3, 3 RLC/MAC control block, 4 LAPDm frame, 5 LLC frame,
//                   6 RATSCCH (no decoder: -1002), 7 GAN (protocol discriminator first);
//   channel         -1: the library tells the layer-3 channel from the bytes (no other value yet);
//   direction       1 downlink, 0 uplink;
//   options         0 (no other value yet);
//   out, outCount   on entry *outCount is the capacity of `out`; on return it is the number of
//                   bytes written, never more than the capacity.
// The output is a sequence of items: 0x02, the caption (Windows-1252), 0xA4, the field's id,
// 0xA4, its parent's id (0 at the top), 0xA4, its offset in the message, 0xA4, its length in
// bytes (0: no position), 0x03; the numbers in decimal ASCII. Parents come before their
// children and ids are unique. When the capacity runs out the output ends after the last
// whole item that fits.
//
// Pexl_Info(name, version, comment) fills caller buffers of 20, 20 and 50 bytes with
// zero-terminated texts; the version names the dissector library the decoder runs on.
//
// Calls from several threads are made one at a time. The dissector library is started at the
// first decode (a fraction of a second); its start leaves the process's environment as it is.
#include <cstdint>

extern "C" {

enum PexlResult : std::int32_t {
    PexlOk = 0,
    PexlNotAvailable = -1000,      // no message bytes, or the decoder could not start
    PexlUnknownMessage = -1001,
    PexlUnknownCategory = -1002,   // RATSCCH and categories the library does not know
    PexlUnknownDirection = -1003,
};

enum PexlCategory : std::int32_t {
    PexlLayer3 = 2,
    PexlRlcMac = 3,
    PexlLapdm = 4,
    PexlLlc = 5,
    PexlRatscch = 6,
    PexlGan = 7,
};

inline constexpr std::int32_t PexlInfoNameSize = 20;
inline constexpr std::int32_t PexlInfoVersionSize = 20;
inline constexpr std::int32_t PexlInfoCommentSize = 50;

std::int32_t Pexl_Decode_General_bin(const std::uint8_t* message, std::int32_t count, std::int32_t category,
                                     std::int32_t channel, std::int32_t direction, std::int32_t options,
                                     std::uint8_t* out, std::int32_t* outCount);

std::int32_t Pexl_Info(char* name, char* version, char* comment);

using PexlDecodeFunction = decltype(&Pexl_Decode_General_bin);
using PexlInfoFunction = decltype(&Pexl_Info);

} // extern "C"
