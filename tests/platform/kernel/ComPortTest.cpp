// COM-port registration: the arbiter's bitmap, the Ports class installer's PortName and the
// SERIALCOMM values a serial driver publishes.
#define INITGUID
#include "KernelTest.h"

#include "hkernel/ComPorts.h"
#include "hkernel/SerialApi.h"
#include "hkernel/DriverRegistry.h"
#include "hkernel/Pnp.h"

namespace {

using namespace hkernel;
using namespace hkernel::testing;

// Checks how COM numbers are handed out from a bitmap in which number n is bit (n - 1) % 8 of byte
// (n - 1) / 8, with 0 standing for no number. The tests edit that bitmap through comDb and
// setComDb to stand for ports held elsewhere, then watch which number the next claim gives. The
// device test builds on this, since installing a port claims a number only when the device has no
// PortName yet. The other tests check the published SERIALCOMM values and the constants of the
// serial interface.
class ComPortTest : public KernelTest {};

TEST_F(ComPortTest, ClaimsTakeTheLowestFreeNumberAndReleasesFreeIt)
{
    EXPECT_TRUE(comDb().empty());
    EXPECT_EQ(claimComNumber(), 1u) << "the bitmap is created on the first claim";
    EXPECT_EQ(comDb().size(), kComDbBytes);
    // COM2 and COM9 held elsewhere: bit 1 of byte 0, bit 0 of byte 1.
    std::vector<std::uint8_t> db = comDb();
    db[0] |= 0x02;
    db[1] |= 0x01;
    setComDb(db);
    EXPECT_EQ(claimComNumber(), 3u);
    EXPECT_FALSE(claimComNumber(9u));
    EXPECT_TRUE(claimComNumber(8u));
    // Numbers 1, 2 and 3 set bits 0 to 2 (0x07) and 8 sets bit 7 (0x80); 9 lies in the next byte.
    EXPECT_EQ(comDb()[0], 0x87) << "COM1-3 and COM8";
    EXPECT_TRUE(releaseComNumber(2u));
    EXPECT_FALSE(releaseComNumber(2u)) << "a second release of the same number";
    EXPECT_EQ(claimComNumber(), 2u);
    EXPECT_FALSE(claimComNumber(0u));
    // The first number past the bitmap, whose last bit stands for kComDbBytes * 8.
    EXPECT_FALSE(claimComNumber(kComDbBytes * 8 + 1));
    EXPECT_FALSE(releaseComNumber(0u));
}

TEST_F(ComPortTest, ClaimsStopWhenEveryNumberIsTaken)
{
    setComDb(std::vector<std::uint8_t>(kComDbBytes, 0xFF));
    EXPECT_EQ(claimComNumber(), 0u);
    // A short bitmap written by someone else: the numbers past it are free.
    setComDb({0xFF});
    EXPECT_EQ(claimComNumber(), 9u);
}

TEST_F(ComPortTest, ClassInstallerWritesPortNameOnce)
{
    TestDriver bus("bus");
    PDEVICE_OBJECT first = bus.createDevice();
    PDEVICE_OBJECT second = bus.createDevice();
    registerPhysicalDevice(first, {"USB\\VID_1234&PID_0001\\1", "{4d36e978-e325-11ce-bfc1-08002be10318}\\0001"});
    registerPhysicalDevice(second, {"USB\\VID_1234&PID_0001\\2", "{4d36e978-e325-11ce-bfc1-08002be10318}\\0002"});
    ASSERT_TRUE(claimComNumber(1u));
    EXPECT_EQ(installComPort(first), 2u);
    EXPECT_EQ(registryString(deviceKeyPath(first), "PortName"), std::optional<std::string>("COM2"));
    EXPECT_EQ(installComPort(first), 2u) << "a device keeps its number";
    // A PortName set by hand is kept as it is.
    setRegistryString(deviceKeyPath(second), "PortName", "COM7");
    EXPECT_EQ(installComPort(second), 7u);
    // With 1 claimed by hand and 2 by the first device, getting 3 shows that the repeated install
    // used up no number.
    EXPECT_EQ(claimComNumber(), 3u);
    setRegistryString(deviceKeyPath(second), "PortName", "LPT1");
    EXPECT_EQ(portNameNumber(second), 0u);
    bus.deleteDevice(second);
    bus.deleteDevice(first);
}

TEST_F(ComPortTest, SerialCommListsWhatDriversPublish)
{
    Unicode device("\\Device\\DIV_Uzerez0");
    const char16_t com[] = u"COM7";
    // The size passed counts the terminating null too, as a REG_SZ value needs: five characters of
    // two bytes, 10 in all.
    ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_DEVICEMAP, HX_WTEXT("SERIALCOMM"), device.c_str(), REG_SZ,
                                    (PVOID)com, sizeof com),
              STATUS_SUCCESS);
    EXPECT_EQ(serialCommValues(), (std::map<std::string, std::string>{{"\\Device\\DIV_Uzerez0", "COM7"}}));
    ASSERT_EQ(RtlDeleteRegistryValue(RTL_REGISTRY_DEVICEMAP, HX_WTEXT("SERIALCOMM"), device.c_str()),
              STATUS_SUCCESS);
    EXPECT_TRUE(serialCommValues().empty());
}

TEST(SerialApiTest, ControlCodesAndInterfaceClassHaveTheirSystemValues)
{
    // A control code is device type << 16 | access << 14 | function << 2 | method: device type
    // 0x1B with function 1 gives 0x1B0004, and with function 18 gives 0x1B0048.
    EXPECT_EQ(IOCTL_SERIAL_SET_BAUD_RATE, 0x1B0004u);
    EXPECT_EQ(IOCTL_SERIAL_WAIT_ON_MASK, 0x1B0048u);
    EXPECT_EQ(IOCTL_SERIAL_INTERNAL_RESTORE_SETTINGS, 0x1B0010u);
    const GUID comPort = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
    EXPECT_TRUE(IsEqualGUID(GUID_DEVINTERFACE_COMPORT, comPort));
}

} // namespace
