// Registry readers and writer on a physical device's keys in the kernel's registry.
#include "KernelTest.h"
#include "usblib/Memory.h"
#include "usblib/Registry.h"

#include "hkernel/DriverRegistry.h"
#include "hkernel/Pnp.h"
#include "hkernel/Pool.h"

#include <string>
#include <vector>

namespace {

using namespace hkernel;
using namespace hkernel::testing;

// The fixture gives each test one device registered as a physical device, which is what lets
// driverKeyPath and deviceKeyPath name its two separate keys. The tests plant values in those keys
// directly and then go through the library, or write through the library and look at the key.
class UsbRegistryTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        driver_.emplace("usbpdo");
        pdo_ = driver_->createDevice();
        registerPhysicalDevice(pdo_);
    }
    void TearDown() override
    {
        // The driver goes before the simulated kernel it was created in, the reverse of SetUp.
        driver_.reset();
        KernelTest::TearDown();
    }
    std::optional<TestDriver> driver_;
    PDEVICE_OBJECT pdo_ = nullptr;
};

TEST_F(UsbRegistryTest, ReadDwordTakesDwordsAndShortBinaryValues)
{
    struct Case {
        const char* name;
        ULONG type;
        std::vector<std::uint8_t> data;
        NTSTATUS status;
        ULONG value; // 0xDEFA17 when the default must be kept
    };
    // A REG_DWORD needs at least four bytes and only its first four count, so LongDword reads 1.
    // REG_BINARY may be shorter: {0x01, 0x02} is read as little-endian and zero-extended to
    // 0x0201, while five bytes are cut to four, 0x04030201. No bytes at all, or a string type, is
    // a failure.
    const Case cases[] = {
        {"Dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}, STATUS_SUCCESS, 0x12345678},
        {"LongDword", REG_DWORD, {1, 0, 0, 0, 2, 0, 0, 0}, STATUS_SUCCESS, 1},
        {"ShortDword", REG_DWORD, {1, 2, 3}, STATUS_UNSUCCESSFUL, 0xDEFA17},
        {"Binary", REG_BINARY, {0x01, 0x02}, STATUS_SUCCESS, 0x0201},
        {"LongBinary", REG_BINARY, {1, 2, 3, 4, 5}, STATUS_SUCCESS, 0x04030201},
        {"EmptyBinary", REG_BINARY, {}, STATUS_UNSUCCESSFUL, 0xDEFA17},
        {"Text", REG_SZ, {'1', 0, 0, 0}, STATUS_UNSUCCESSFUL, 0xDEFA17},
    };
    for (const Case& c : cases)
        setRegistryValue(driverKeyPath(pdo_), c.name, c.type, c.data);
    for (const Case& c : cases) {
        // The starting value doubles as a marker: a failing read must leave it as it was.
        ULONG value = 0xDEFA17;
        const std::u16string name(c.name, c.name + std::string(c.name).size());
        EXPECT_EQ(VexaUSB_ReadRegistryDword(pdo_, 0, name.c_str(), &value), c.status) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

TEST_F(UsbRegistryTest, ReadDwordFailuresKeepTheDefault)
{
    setRegistryDword(driverKeyPath(pdo_), "Flaky", 5);
    failRegistryValue("Flaky", STATUS_INSUFFICIENT_RESOURCES);
    // The reads below pass 0 and so look in the driver key; a value present only in the device key
    // must stay unfound.
    setRegistryDword(deviceKeyPath(pdo_), "OnlyInDeviceKey", 5);
    const std::u16string tooLong(80, u'N'); // name and data do not fit the 128-byte query
    // Eighty UTF-16 units take 160 bytes, so the name alone is already larger than the query.
    setRegistryDword(driverKeyPath(pdo_), std::string(80, 'N'), 5);
    struct Case {
        std::u16string name;
        NTSTATUS status;
    };
    const Case cases[] = {
        {u"Missing", STATUS_OBJECT_NAME_NOT_FOUND},
        {u"OnlyInDeviceKey", STATUS_OBJECT_NAME_NOT_FOUND},
        {u"Flaky", STATUS_INSUFFICIENT_RESOURCES},
    };
    for (const Case& c : cases) {
        ULONG value = 77;
        EXPECT_EQ(VexaUSB_ReadRegistryDword(pdo_, 0, c.name.c_str(), &value), c.status);
        EXPECT_EQ(value, 77u);
    }
    ULONG value = 77;
    // Only failure is required here, not a particular status.
    EXPECT_FALSE(NT_SUCCESS(VexaUSB_ReadRegistryDword(pdo_, 0, tooLong.c_str(), &value)));
    EXPECT_EQ(value, 77u);

    // At passive level this missing name gives STATUS_OBJECT_NAME_NOT_FOUND, so the different
    // status shows that the raised IRQL is refused before any look-up.
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    EXPECT_EQ(VexaUSB_ReadRegistryDword(pdo_, 0, u"Missing", &value), STATUS_NONCONTINUABLE_EXCEPTION);
    KeLowerIrql(irql);
}

TEST_F(UsbRegistryTest, ReadValueTakesOnlyStrings)
{
    setRegistryString(deviceKeyPath(pdo_), "PublishedDeviceName", "Modem#");
    setRegistryString(driverKeyPath(pdo_), "Expand", "%SystemRoot%", REG_EXPAND_SZ);
    setRegistryValue(driverKeyPath(pdo_), "Odd", REG_SZ, {'A', 0, 'B'}); // no terminator, odd length

    PWSTR text = nullptr;
    ASSERT_EQ(VexaUSB_ReadRegistryValue(pdo_, PLUGPLAY_REGKEY_DEVICE, u"PublishedDeviceName", &text),
              STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"Modem#");
    // The string comes back in a single pool block that the caller owns and must free.
    EXPECT_EQ(poolBlocks(VEXA_USB_TAG_ZEROED), 1u);
    ExFreePool(text);

    ASSERT_EQ(VexaUSB_ReadRegistryValue(pdo_, PLUGPLAY_REGKEY_DRIVER, u"Odd", &text), STATUS_SUCCESS);
    // The three bytes 41 00 42 make one whole character and half of another. The missing high byte
    // is taken as zero, giving "AB", and the result is terminated although the stored data is not.
    EXPECT_EQ(std::u16string(text), std::u16string(u"A") + char16_t(u'B'));
    ExFreePool(text);

    // The pointer still holds the freed block; clearing it lets the last check prove that neither
    // failure stored anything.
    text = nullptr;
    EXPECT_EQ(VexaUSB_ReadRegistryValue(pdo_, PLUGPLAY_REGKEY_DRIVER, u"Expand", &text), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(VexaUSB_ReadRegistryValue(pdo_, PLUGPLAY_REGKEY_DRIVER, u"Missing", &text),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(text, nullptr);
}

TEST_F(UsbRegistryTest, WriteDwordWritesOrDeletes)
{
    const ULONG seven = 7;
    ASSERT_EQ(VexaUSB_WriteRegistryDword(pdo_, 0, u"SavedInstanceNumber", &seven), STATUS_SUCCESS);
    EXPECT_EQ(registryDword(driverKeyPath(pdo_), "SavedInstanceNumber"), 7u);
    // A null value pointer means delete, and deleting a value that is already gone is reported,
    // not ignored.
    ASSERT_EQ(VexaUSB_WriteRegistryDword(pdo_, 0, u"SavedInstanceNumber", nullptr), STATUS_SUCCESS);
    EXPECT_FALSE(registryValue(driverKeyPath(pdo_), "SavedInstanceNumber").has_value());
    EXPECT_EQ(VexaUSB_WriteRegistryDword(pdo_, 0, u"SavedInstanceNumber", nullptr),
              STATUS_OBJECT_NAME_NOT_FOUND);
}

} // namespace
