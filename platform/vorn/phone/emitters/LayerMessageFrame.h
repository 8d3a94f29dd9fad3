#pragma once
// The content of a layer-message trace frame (application 2, type 0): the header byte
// (channel code in bits 4-1, direction in bit 0, bit 5 when the serving BCCH follows), the
// message length, the message and the serving cell's BCCH carrier.
#include "ReportBytes.h"

namespace vorn::layermessage {

// Channel codes of the header, as the phone reports the logical channel.
enum Channel : unsigned {
    NoChannel = 0,
    ChannelRequest = 2,   // the access burst of a channel request
    Bcch = 3,
    Pch = 4,
    Sdcch = 7,
    Sacch = 8,
    FacchFull = 9,
    Ccch = 11,
    Agch = 12,
};

struct Message {
    Channel channel = NoChannel;
    bool uplink = false;
    Bytes bytes;
};

inline Bytes frameContent(const Message& message, unsigned bcchArfcn)
{
    report::Writer w;
    w.u8(0x20 | (static_cast<unsigned>(message.channel) & 0x0F) << 1 | (message.uplink ? 1 : 0));
    w.u16(static_cast<unsigned>(message.bytes.size())).bytes(message.bytes);
    w.arfcn(bcchArfcn);
    return w.take();
}

// Fills a radio block of `size` octets with the 0x2B filler.
inline Bytes padded(Bytes bytes, std::size_t size)
{
    if (bytes.size() < size)
        bytes.resize(size, 0x2B);
    return bytes;
}

} // namespace vorn::layermessage
