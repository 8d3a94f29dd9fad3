#pragma once
// COM-port registration as the system keeps it, for tests and for the Ports class installer's
// part that runs before a serial driver's AddDevice:
// - the COM Name Arbiter's ComDB bitmap (bit b of byte i stands for COM 8i + b + 1),
// - the device's PortName ("COMn") in its hardware key, written by the class installer,
// - DEVICEMAP\SERIALCOMM, where serial drivers publish device name = COM name.
#include "hkernel/KernelApi.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hkernel {

inline constexpr const char* kComNameArbiterKey =
    "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\COM Name Arbiter";
inline constexpr const char* kSerialCommKey = "\\Registry\\Machine\\Hardware\\DeviceMap\\SERIALCOMM";
inline constexpr unsigned kComDbBytes = 32; // COM1 to COM256

// The arbiter's bitmap as stored (empty when the value does not exist).
std::vector<std::uint8_t> comDb();
void setComDb(std::vector<std::uint8_t> bitmap);
bool comNumberInUse(unsigned number);
// Claims the lowest free number (0 when all are taken); the bitmap is created when absent.
unsigned claimComNumber();
// Claims a given number: false when it is taken or out of range (1 to 256).
bool claimComNumber(unsigned number);
// Frees a number; false when it was not claimed.
bool releaseComNumber(unsigned number);

// The Ports class installer's part: claims the lowest free number and writes PortName "COMn"
// into the device's hardware key, unless it already has a PortName (its number is then kept).
// Returns the number, 0 when none could be claimed.
unsigned installComPort(PDEVICE_OBJECT pdo);
// The COM number of a device's PortName, 0 when it has none or it is not "COMn".
unsigned portNameNumber(PDEVICE_OBJECT pdo);

// DEVICEMAP\SERIALCOMM: device name -> COM name.
std::map<std::string, std::string> serialCommValues();

} // namespace hkernel
