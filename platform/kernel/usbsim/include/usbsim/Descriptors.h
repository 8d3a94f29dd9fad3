#pragma once
// Building descriptor tables for simulated devices: well-formed bytes from a few fields, which a
// test may then damage on purpose (a wrong length, a truncated endpoint) to script a malformed
// device.
#include <cstdint>
#include <cstring>
#include <vector>

namespace usbsim {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a value as it lies in memory: a structure a request or a device carries.
template <class T> Bytes raw(const T& value)
{
    Bytes b(sizeof(T));
    std::memcpy(b.data(), &value, sizeof(T));
    return b;
}

struct DeviceInfo {
    std::uint16_t bcdUsb = 0x0200;
    std::uint8_t deviceClass = 0, deviceSubClass = 0, deviceProtocol = 0;
    std::uint8_t maxPacketSize0 = 64;
    std::uint16_t vendorId = 0x1234, productId = 0x5678, bcdDevice = 0x0100;
    std::uint8_t manufacturer = 0, product = 0, serialNumber = 0;
    std::uint8_t configurations = 1;
};
Bytes deviceDescriptor(const DeviceInfo& info);

struct EndpointInfo {
    std::uint8_t address = 0x81;     // bit 7 set: IN
    std::uint8_t attributes = 0x02;  // bulk
    std::uint16_t maxPacketSize = 64;
    std::uint8_t interval = 0;
    Bytes extra;                     // class descriptors after the endpoint
};

struct InterfaceInfo {
    std::uint8_t number = 0, alternate = 0;
    std::uint8_t interfaceClass = 0xFF, subClass = 0, protocol = 0;
    std::uint8_t stringIndex = 0;
    Bytes classDescriptors;          // functional descriptors between the interface and its endpoints
    std::vector<EndpointInfo> endpoints;
};

// A configuration descriptor with its interfaces and endpoints; wTotalLength and bNumInterfaces
// (distinct interface numbers) are computed. `prefix` goes right after the configuration
// descriptor (interface association descriptors, for example).
struct ConfigurationInfo {
    std::uint8_t value = 1;
    std::uint8_t attributes = 0x80;
    std::uint8_t maxPower = 50;
    std::uint8_t stringIndex = 0;
    Bytes prefix;
    std::vector<InterfaceInfo> interfaces;
};
Bytes configurationDescriptor(const ConfigurationInfo& info);

// String descriptor 0 (the language list) and a string from ASCII text.
Bytes languageDescriptor(std::uint16_t languageId = 0x0409);
Bytes stringDescriptor(const char* ascii);

} // namespace usbsim
