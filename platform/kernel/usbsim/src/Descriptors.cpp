/*
 * Serialises plain descriptions of a device, its configuration and its strings into the byte
 * layout of USB descriptors, with 16-bit fields low byte first. The first byte of a descriptor is
 * its own length and the second its type. Each builder returns a new buffer and keeps no state.
 */
#include "usbsim/Descriptors.h"

#include <cstring>
#include <set>

namespace usbsim {

namespace {

void put16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

} // namespace

Bytes deviceDescriptor(const DeviceInfo& d)
{
    Bytes out{18, 0x01};
    put16(out, d.bcdUsb);
    out.insert(out.end(), {d.deviceClass, d.deviceSubClass, d.deviceProtocol, d.maxPacketSize0});
    put16(out, d.vendorId);
    put16(out, d.productId);
    put16(out, d.bcdDevice);
    out.insert(out.end(), {d.manufacturer, d.product, d.serialNumber, d.configurations});
    return out;
}

Bytes configurationDescriptor(const ConfigurationInfo& c)
{
    Bytes body = c.prefix;
    std::set<std::uint8_t> numbers;
    for (const InterfaceInfo& i : c.interfaces) {
        numbers.insert(i.number);
        body.insert(body.end(), {9, 0x04, i.number, i.alternate, static_cast<std::uint8_t>(i.endpoints.size()),
                                 i.interfaceClass, i.subClass, i.protocol, i.stringIndex});
        append(body, i.classDescriptors);
        for (const EndpointInfo& e : i.endpoints) {
            body.insert(body.end(), {7, 0x05, e.address, e.attributes});
            put16(body, e.maxPacketSize);
            body.push_back(e.interval);
            append(body, e.extra);
        }
    }
    // The header comes after the body because it holds the total length. The interface count is
    // the number of distinct interface numbers, so two alternates of interface 1 count once.
    Bytes out{9, 0x02};
    put16(out, static_cast<std::uint16_t>(9 + body.size()));
    out.insert(out.end(), {static_cast<std::uint8_t>(numbers.size()), c.value, c.stringIndex, c.attributes, c.maxPower});
    append(out, body);
    return out;
}

Bytes languageDescriptor(std::uint16_t languageId)
{
    Bytes out{4, 0x03};
    put16(out, languageId);
    return out;
}

Bytes stringDescriptor(const char* ascii)
{
    // The one-byte length field caps the text: 126 characters give 2 + 2 * 126 = 254, and longer
    // text is cut.
    const std::size_t length = std::min<std::size_t>(std::strlen(ascii), 126);
    Bytes out{static_cast<std::uint8_t>(2 + 2 * length), 0x03};
    for (std::size_t i = 0; i < length; ++i)
        put16(out, static_cast<unsigned char>(ascii[i]));
    return out;
}

} // namespace usbsim
