#pragma once
// GoogleTest assertions on the request log: byte-exact comparison of setup packets and data,
// printing both sides in hex on a mismatch.
//     EXPECT_TRUE(usbsim::sameBytes({0x21, 0x20, 0, 0, 0, 0, 7, 0}, entry.setup.bytes()));
#include "usbsim/UsbDevice.h"

#include <gtest/gtest.h>

namespace usbsim {

::testing::AssertionResult sameBytes(const Bytes& expected, const Bytes& actual);
// The setup packets of the control requests in the log, in order, against the expected ones.
::testing::AssertionResult sameSetups(const std::vector<Bytes>& expected, const std::vector<LogEntry>& log);

} // namespace usbsim
