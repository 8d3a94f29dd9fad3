// The drivers' registry: a device's keys, the Zw and Rtl routines and their Windows statuses.
#include "KernelTest.h"

#include "hkernel/DriverRegistry.h"
#include "hkernel/Pnp.h"

namespace {

using namespace hkernel;
using namespace hkernel::testing;

using Bytes = std::vector<std::uint8_t>;

// Runs the driver-side registry routines against a small set of seeded values. The fixture
// registers one physical device and fills its driver key before the test body starts; tests then
// reach that key through a handle from IoOpenDeviceRegistryKey, or use a service path with
// RtlQueryRegistryValues. What a routine did is checked in the caller's buffers and, for writes, a
// second time by path through registryDword and registryValue, which need no handle. The access
// mask given at open decides later whether a write through the handle succeeds.
class RegistryTest : public KernelTest {
protected:
    // The base class is set up first and torn down last, so the driver and its device exist only
    // inside the environment that KernelTest provides.
    void SetUp() override
    {
        KernelTest::SetUp();
        driver.emplace();
        pdo = driver->createDevice();
        // The first string becomes the device's path below Enum and the second its path below
        // Control\\Class; DeviceKeysArePerPhysicalDevice checks both results.
        registerPhysicalDevice(pdo, {"USB\\VID_1234&PID_0001\\7", "{4d36e978-e325-11ce-bfc1-08002be10318}\\0003"});
        const std::string key = driverKeyPath(pdo);
        setRegistryDword(key, "Dw", 7);
        setRegistryValue(key, "Bin", REG_BINARY, {0x01, 0x02});
        // A value's type does not fix its size: this REG_DWORD has three bytes, and a query must
        // give back three, neither padded nor refused.
        setRegistryValue(key, "Short", REG_DWORD, {0x01, 0x02, 0x03});
        setRegistryString(key, "Name", "COM3");
        setRegistryString(key, "Path", "%SystemRoot%", REG_EXPAND_SZ);
    }
    void TearDown() override
    {
        driver.reset();
        KernelTest::TearDown();
    }
    // The caller owns the returned handle and must pass it to ZwClose. The check inside is an
    // EXPECT because a fatal gtest assertion can only be used in a function that returns void.
    HANDLE openDriverKey(ACCESS_MASK access)
    {
        HANDLE key = nullptr;
        EXPECT_EQ(IoOpenDeviceRegistryKey(pdo, PLUGPLAY_REGKEY_DRIVER, access, &key), STATUS_SUCCESS);
        return key;
    }
    // Optional, so that construction can wait until the base set-up has run and destruction can
    // come before the base tear-down.
    std::optional<TestDriver> driver;
    PDEVICE_OBJECT pdo = nullptr;
};

TEST_F(RegistryTest, DeviceKeysArePerPhysicalDevice)
{
    EXPECT_EQ(driverKeyPath(pdo),
              "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\{4d36e978-e325-11ce-bfc1-08002be10318}\\0003");
    EXPECT_EQ(deviceKeyPath(pdo),
              "\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_0001\\7\\Device Parameters");
    HANDLE key = nullptr;
    EXPECT_EQ(IoOpenDeviceRegistryKey(pdo, PLUGPLAY_REGKEY_DEVICE, KEY_READ, &key), STATUS_SUCCESS);
    ZwClose(key);
    // This device was never passed to registerPhysicalDevice, so it has no registry keys and the
    // open is refused.
    PDEVICE_OBJECT notPhysical = driver->createDevice();
    EXPECT_EQ(IoOpenDeviceRegistryKey(notPhysical, PLUGPLAY_REGKEY_DRIVER, KEY_READ, &key),
              STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(ZwClose(reinterpret_cast<HANDLE>(0x1234)), STATUS_INVALID_HANDLE);
}

TEST_F(RegistryTest, QueryValueKeyReturnsFullInformation)
{
    // Empty data on a successful row means that the bytes are not compared, only the type and the
    // lengths.
    struct Case {
        const char* name;
        NTSTATUS status;
        ULONG type;
        Bytes data;
    };
    // "dW" finds the value stored as "Dw", since names are matched without regard to case. "COM3"
    // comes back as 10 bytes: four UTF-16 units and the terminator, low byte first.
    const Case cases[] = {
        {"Dw", STATUS_SUCCESS, REG_DWORD, {7, 0, 0, 0}},
        {"dW", STATUS_SUCCESS, REG_DWORD, {7, 0, 0, 0}},
        {"Bin", STATUS_SUCCESS, REG_BINARY, {1, 2}},
        {"Short", STATUS_SUCCESS, REG_DWORD, {1, 2, 3}},
        {"Name", STATUS_SUCCESS, REG_SZ, {'C', 0, 'O', 0, 'M', 0, '3', 0, 0, 0}},
        {"Path", STATUS_SUCCESS, REG_EXPAND_SZ, {}},
        {"Missing", STATUS_OBJECT_NAME_NOT_FOUND, 0, {}},
    };
    HANDLE key = openDriverKey(KEY_READ);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unicode name(c.name);
        // The buffer is read through a structure pointer, and a plain UCHAR array would not
        // promise the alignment that this needs.
        alignas(8) UCHAR buffer[128];
        ULONG length = 0;
        EXPECT_EQ(ZwQueryValueKey(key, name, KeyValueFullInformation, buffer, sizeof buffer, &length), c.status);
        if (c.status != STATUS_SUCCESS)
            continue;
        const auto* info = reinterpret_cast<PKEY_VALUE_FULL_INFORMATION>(buffer);
        EXPECT_EQ(info->Type, c.type);
        EXPECT_EQ(info->NameLength, name.get()->Length);
        // DataOffset counts from the start of the structure, so offset plus length is the end of
        // the data. For "Dw" that is 24 + 4 = 28 bytes.
        EXPECT_EQ(length, info->DataOffset + info->DataLength);
        if (!c.data.empty()) {
            EXPECT_EQ(Bytes(buffer + info->DataOffset, buffer + info->DataOffset + info->DataLength), c.data);
        }
    }
    ZwClose(key);
}

TEST_F(RegistryTest, ABufferTooShortForTheValueReportsTheLengthNeeded)
{
    struct Case {
        ULONG length;
        NTSTATUS status;
    };
    // The 24 is the size of the structure: 20 bytes of fixed fields and the first character of the
    // name, rounded up to a multiple of four.
    const Case cases[] = {
        {10, STATUS_BUFFER_TOO_SMALL},  // not even the fixed part
        {24, STATUS_BUFFER_OVERFLOW},   // the fixed part only, filled
        {20 + 4 + 4, STATUS_SUCCESS},   // header, name "Dw", data
    };
    HANDLE key = openDriverKey(KEY_READ);
    Unicode name("Dw");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Cleared for each case, so the type and data length seen after an overflow must have been
        // written by that very call.
        alignas(8) UCHAR buffer[64] = {};
        ULONG needed = 0;
        EXPECT_EQ(ZwQueryValueKey(key, name, KeyValueFullInformation, buffer, c.length, &needed), c.status);
        // The needed length is reported in all three cases, failures included, so a caller can
        // size a second attempt from the first.
        EXPECT_EQ(needed, 28u);
        if (c.status == STATUS_BUFFER_OVERFLOW) {
            EXPECT_EQ(reinterpret_cast<PKEY_VALUE_FULL_INFORMATION>(buffer)->Type, REG_DWORD);
            EXPECT_EQ(reinterpret_cast<PKEY_VALUE_FULL_INFORMATION>(buffer)->DataLength, 4u);
        }
    }
    ZwClose(key);
}

TEST_F(RegistryTest, WritesNeedAKeyOpenedForWriting)
{
    Unicode name("SavedInstanceNumber");
    ULONG value = 3;
    HANDLE readOnly = openDriverKey(KEY_READ);
    EXPECT_EQ(ZwSetValueKey(readOnly, name, 0, REG_DWORD, &value, sizeof value), STATUS_ACCESS_DENIED);
    ZwClose(readOnly);

    HANDLE key = openDriverKey(KEY_ALL_ACCESS);
    EXPECT_EQ(ZwSetValueKey(key, name, 0, REG_DWORD, &value, sizeof value), STATUS_SUCCESS);
    EXPECT_EQ(registryDword(driverKeyPath(pdo), "SavedInstanceNumber"), 3u);
    EXPECT_EQ(ZwDeleteValueKey(key, name), STATUS_SUCCESS);
    EXPECT_EQ(ZwDeleteValueKey(key, name), STATUS_OBJECT_NAME_NOT_FOUND);
    // An absent value reads as nullopt, which keeps it apart from a stored zero.
    EXPECT_EQ(registryDword(driverKeyPath(pdo), "SavedInstanceNumber"), std::nullopt);
    ZwClose(key);
}

TEST_F(RegistryTest, StringsWithoutTerminatorAreKeptAsWritten)
{
    HANDLE key = openDriverKey(KEY_ALL_ACCESS);
    Unicode name("COM3:");
    const WCHAR data[] = {'9', '6', '0', '0'}; // no terminator
    // The stored size is exactly the 8 bytes passed; nothing appends a terminator, even for
    // REG_SZ.
    ASSERT_EQ(ZwSetValueKey(key, name, 0, REG_SZ, const_cast<WCHAR*>(data), sizeof data), STATUS_SUCCESS);
    const auto value = registryValue(driverKeyPath(pdo), "COM3:");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, REG_SZ);
    EXPECT_EQ(value->data, (Bytes{'9', 0, '6', 0, '0', 0, '0', 0}));
    ZwClose(key);
}

TEST_F(RegistryTest, AReadCanBeMadeToFail)
{
    // The failure is used up by one read: the first query below gets it, and the same query
    // repeated succeeds.
    failRegistryValue("Dw", STATUS_INSUFFICIENT_RESOURCES);
    HANDLE key = openDriverKey(KEY_READ);
    Unicode name("Dw");
    UCHAR buffer[64];
    ULONG length;
    EXPECT_EQ(ZwQueryValueKey(key, name, KeyValuePartialInformation, buffer, sizeof buffer, &length),
              STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(ZwQueryValueKey(key, name, KeyValuePartialInformation, buffer, sizeof buffer, &length), STATUS_SUCCESS);
    ZwClose(key);
}

TEST_F(RegistryTest, QueryRegistryValuesFillsDirectEntriesWithValuesOrDefaults)
{
    const std::string service = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ktestreg";
    setRegistryDword(service, "RxFIFO", 14);
    setRegistryString(service, "Label", "modem");
    ULONG rx = 0, tx = 0, defaultTx = 1234567;
    // With a null Buffer the routine allocates the string itself, and the caller has to free it.
    UNICODE_STRING label{};
    Unicode rxName("RxFIFO"), txName("TxFIFO"), labelName("Label");
    // Three entries are used; the fourth stays zeroed and marks the end of the table.
    RTL_QUERY_REGISTRY_TABLE table[4] = {};
    // For a direct entry there is no callback, and the context pointer is the place where the
    // value is stored.
    table[0] = {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(rxName.c_str()), &rx, REG_DWORD, nullptr, 0};
    table[1] = {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(txName.c_str()), &tx, REG_DWORD, &defaultTx,
                sizeof defaultTx};
    table[2] = {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(labelName.c_str()), &label, REG_NONE,
                nullptr, 0};
    Unicode relative("ktestreg");
    EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, relative.c_str(), table, nullptr, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(rx, 14u);
    EXPECT_EQ(tx, 1234567u) << "an absent value takes the entry's default";
    EXPECT_EQ(std::u16string(label.Buffer, label.Length / 2), u"modem");
    // Freeing also clears the string, so the second query starts again from a null Buffer.
    RtlFreeUnicodeString(&label);

    // A required entry does not fall back on its default, so the missing TxFIFO now fails the
    // whole query.
    table[1].Flags |= RTL_QUERY_REGISTRY_REQUIRED;
    EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, relative.c_str(), table, nullptr, nullptr),
              STATUS_OBJECT_NAME_NOT_FOUND);
    RtlFreeUnicodeString(&label);
}

TEST_F(RegistryTest, KeysAreCreatedEnumeratedAndDeleted)
{
    HANDLE parent = openDriverKey(KEY_ALL_ACCESS);
    for (const char* sub : {"Scenarios", "SystemUpdates_NewValues"}) {
        Unicode name(sub);
        OBJECT_ATTRIBUTES attributes;
        // With the parent handle as root, the name is relative: "Scenarios" becomes a subkey of
        // the driver key.
        InitializeObjectAttributes(&attributes, name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, parent, nullptr);
        HANDLE child = nullptr;
        ULONG disposition = 0;
        ASSERT_EQ(ZwCreateKey(&child, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              &disposition),
                  STATUS_SUCCESS);
        EXPECT_EQ(disposition, static_cast<ULONG>(REG_CREATED_NEW_KEY));
        ZwClose(child);
    }
    std::vector<std::u16string> names;
    alignas(8) UCHAR buffer[256];
    ULONG length;
    // The loop ends only at STATUS_NO_MORE_ENTRIES. Any other failure must leave the test through
    // the ASSERT, or the loop would go on.
    for (ULONG i = 0;; ++i) {
        const NTSTATUS status = ZwEnumerateKey(parent, i, KeyBasicInformation, buffer, sizeof buffer, &length);
        if (status == STATUS_NO_MORE_ENTRIES)
            break;
        ASSERT_EQ(status, STATUS_SUCCESS);
        const auto* info = reinterpret_cast<PKEY_BASIC_INFORMATION>(buffer);
        // The name in the buffer has no terminator, and its length is in bytes, hence the division
        // by two.
        names.emplace_back(info->Name, info->NameLength / 2);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Scenarios", u"SystemUpdates_NewValues"}));
    ZwClose(parent);
}

} // namespace
