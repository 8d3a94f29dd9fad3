// Instance numbers and the device and link names made from them.
#include "TestClassDriver.h"
#include "hkernel/Namespace.h"

#include <string>

namespace {

using namespace testclass;

// Length counts bytes, so dividing by sizeof(WCHAR) gives the character count, and a terminator
// beyond Length is left out. Each character is narrowed to a char, which suits the plain ASCII
// names used here.
std::string text(const UNICODE_STRING& s)
{
    return std::string(s.Buffer, s.Buffer + s.Length / sizeof(WCHAR));
}

// The formatter works in place and returns the new length in characters. The test therefore builds
// its own writable buffer for each case and checks both the text and the terminator.
TEST(FormatInstanceNumber, FillsTheHashesOrTheLastThreeCharacters)
{
    struct Case {
        const char* in;
        ULONG number;
        const char* out;
    };
    // Three trailing hashes become the number without padding, so 12 gives "12". From 1000 on only
    // the last three digits remain, zeros included: 1005 gives "005". A template without three
    // hashes loses its last three characters to a padded number, so "sulvarbus#" with 1 drops
    // "us#" and ends in "b001". Text shorter than three characters limits the digits: "ab" with 45
    // gives "45", and an empty string stays empty.
    const Case cases[] = {
        {"\\Device\\sulvarmdm###", 0, "\\Device\\sulvarmdm0"},
        {"\\Device\\sulvarmdm###", 12, "\\Device\\sulvarmdm12"},
        {"\\Device\\sulvarmdm###", 345, "\\Device\\sulvarmdm345"},
        {"\\Device\\sulvarmdm###", 1005, "\\Device\\sulvarmdm005"},
        {"\\Device\\sulvarbus#", 0, "\\Device\\sulvarb000"},
        {"\\DosDevices\\sulvarbus#", 1, "\\DosDevices\\sulvarb001"},
        {"MODEMxxx", 7, "MODEM007"},
        {"MODEMxxx", 1000, "MODEM000"},
        {"ab", 45, "45"},
        {"###", 9, "9"},
        {"", 3, ""},
    };
    for (const Case& c : cases) {
        std::u16string buffer(c.in, c.in + std::string(c.in).size());
        buffer.push_back(0);
        // Length leaves out the terminator pushed above and MaximumLength includes it, both in
        // bytes.
        UNICODE_STRING s{USHORT((buffer.size() - 1) * 2), USHORT(buffer.size() * 2), reinterpret_cast<PWCH>(buffer.data())};
        const ULONG length = VexaUSB_FormatInstanceNumber(&s, c.number);
        // The result is in characters, so it is doubled to bytes before text() reads the string.
        s.Length = USHORT(length * 2);
        EXPECT_EQ(text(s), c.out) << c.in << " " << c.number;
        // The terminator has to follow the shortened text. With number 0, "\Device\sulvarmdm###"
        // shrinks from 20 characters to 18, so the zero must be at index 18.
        EXPECT_EQ(buffer[length], 0) << "terminated: " << c.in;
    }
    EXPECT_EQ(VexaUSB_FormatInstanceNumber(nullptr, 1), 0u);
}

class DeviceNamingTest : public UsbLibTest {};

TEST_F(DeviceNamingTest, FirstDeviceOfTheModemTakesNumberZeroAndWritesNothing)
{
    PDRIVER_OBJECT driver = loadClass(descriptor());
    PDEVICE_OBJECT pdo = plugPhone();
    ASSERT_EQ(addDevice(driver, pdo), STATUS_SUCCESS);
    const UsbDeviceExtension* x = extensionAbove(pdo);
    EXPECT_EQ(x->InstanceNumber, 0u);
    EXPECT_EQ(text(x->DeviceName), "\\Device\\sulvarmdm0");
    // By default the link carries the instance number plus one, so device 0 is reached through
    // link 1.
    EXPECT_EQ(text(x->SymbolicLinkName), "\\DosDevices\\sulvarmdm1");
    EXPECT_EQ(hkernel::deviceByName("\\Device\\sulvarmdm0"), deviceAbove(pdo));
    EXPECT_EQ(hkernel::symbolicLinkTarget("\\DosDevices\\sulvarmdm1"), "\\Device\\sulvarmdm0");
    // A lone device keeps its number only in the extension; nothing is stored until a second one
    // is live.
    EXPECT_FALSE(dword(pdo, "SavedInstanceNumber"));

    // Removing the device takes its name and link away.
    removeDevice(deviceAbove(pdo));
    EXPECT_EQ(hkernel::deviceByName("\\Device\\sulvarmdm0"), nullptr);
    EXPECT_FALSE(hkernel::symbolicLinkTarget("\\DosDevices\\sulvarmdm1"));
}

TEST_F(DeviceNamingTest, BusTemplateOverwritesItsLastThreeCharacters)
{
    // With a single trailing hash the templates take the padded form, so "us#" is replaced as a
    // whole by three digits.
    ClassDriverDescriptor d = descriptor(HX_WTEXT("\\DosDevices\\sulvarbus#"), HX_WTEXT("\\Device\\sulvarbus#"));
    d.DeviceType = FILE_DEVICE_UNKNOWN;
    PDRIVER_OBJECT driver = loadClass(d, "sulvarbus");
    PDEVICE_OBJECT pdo = plugPhone();
    ASSERT_EQ(addDevice(driver, pdo), STATUS_SUCCESS);
    EXPECT_EQ(text(extensionAbove(pdo)->DeviceName), "\\Device\\sulvarb000");
    EXPECT_EQ(hkernel::symbolicLinkTarget("\\DosDevices\\sulvarb001"), "\\Device\\sulvarb000");
    EXPECT_EQ(deviceAbove(pdo)->DeviceType, ULONG(FILE_DEVICE_UNKNOWN));
}

TEST_F(DeviceNamingTest, SecondLiveDeviceMakesBothNumbersPersistent)
{
    PDRIVER_OBJECT driver = loadClass(descriptor());
    PDEVICE_OBJECT first = plugPhone(), second = plugPhone();
    ASSERT_EQ(addDevice(driver, first), STATUS_SUCCESS);
    ASSERT_EQ(addDevice(driver, second), STATUS_SUCCESS);
    EXPECT_EQ(extensionAbove(second)->InstanceNumber, 1u);
    EXPECT_EQ(text(extensionAbove(second)->DeviceName), "\\Device\\sulvarmdm1");
    EXPECT_EQ(dword(second, "SavedInstanceNumber"), 1u);
    // The first device had nothing stored when it was added alone, so its 0 must have been written
    // when the second one arrived.
    EXPECT_EQ(dword(first, "SavedInstanceNumber"), 0u);
}

TEST_F(DeviceNamingTest, SavedNumbersAreKeptUnlessTakenOrOutOfRange)
{
    struct Case {
        const char* what;
        std::vector<std::optional<ULONG>> saved; // per device, in creation order
        std::vector<ULONG> numbers;
    };
    // A saved number is kept if it is below 1024 and free, even when lower ones are free, as with
    // the 5. Otherwise the lowest free number is taken: with 3 live, a second saved 3 becomes 0.
    // In the last case 0 to 7 are live and the saved 1 is taken, so the search has to go on to 8.
    const Case cases[] = {
        {"devices 0 and 2 live, the new one's candidate 0 is taken", {0u, 2u, std::nullopt}, {0, 2, 1}},
        {"a saved 5 above the numbers in use", {std::nullopt, std::nullopt, std::nullopt, 5u}, {0, 1, 2, 5}},
        {"a saved number held by a live device", {3u, 3u}, {3, 0}},
        {"a negative saved number counts as 0", {0xFFFFFFFFu}, {0}},
        {"a saved 2000 is treated as absent", {0u, 2000u}, {0, 1}},
        {"a saved 1024 is treated as absent", {1024u, std::nullopt}, {0, 1}},
        {"eight numbers in use: the next byte", {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 1u}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        PDRIVER_OBJECT driver = loadClass(descriptor());
        std::vector<PDEVICE_OBJECT> pdos;
        for (std::size_t i = 0; i < c.saved.size(); ++i) {
            PDEVICE_OBJECT pdo = plugPhone();
            if (c.saved[i])
                setDword(pdo, "SavedInstanceNumber", *c.saved[i]);
            ASSERT_EQ(addDevice(driver, pdo), STATUS_SUCCESS) << c.what;
            EXPECT_EQ(extensionAbove(pdo)->InstanceNumber, c.numbers[i]) << c.what << ", device " << i;
            pdos.push_back(pdo);
        }
        // Every number is stored once two devices live; one out of range is replaced.
        for (std::size_t i = 0; pdos.size() > 1 && i < pdos.size(); ++i) {
            // Only absent or out-of-range values are compared with the store. The single-device
            // case with 0xFFFFFFFF never gets here, because the loop needs at least two devices.
            if (!c.saved[i] || *c.saved[i] >= 1024) {
                EXPECT_EQ(dword(pdos[i], "SavedInstanceNumber"), c.numbers[i]) << c.what << ", device " << i;
            }
        }
        // Each case counts from an empty set of live numbers, so the driver and its devices must
        // be gone before the next one starts.
        unload(driver);
        for (PDEVICE_OBJECT pdo : pdos)
            hub_->deletePdo(pdo);
    }
}

TEST_F(DeviceNamingTest, LinkNumberAndPublishedNames)
{
    struct Case {
        const char* published; // none: the templates
        ULONG useInstanceNumber;
        const char* device;
        const char* link;
    };
    // With the flag at 1 the link repeats the device's number; with 0 it is one higher. A
    // published name replaces the part after the directory. One or three trailing hashes give way
    // to the plain number, while a name with none or two keeps all its characters and gets three
    // digits appended: "MODEM##" becomes "MODEM##000". A refused name falls back to the templates.
    const Case cases[] = {
        {nullptr, 1, "\\Device\\sulvarmdm0", "\\DosDevices\\sulvarmdm0"},
        {"MODEM", 0, "\\Device\\MODEM000", "\\DosDevices\\MODEM001"},
        {"MODEM#", 0, "\\Device\\MODEM0", "\\DosDevices\\MODEM1"},
        {"MODEM###", 1, "\\Device\\MODEM0", "\\DosDevices\\MODEM0"},
        {"MODEM##", 0, "\\Device\\MODEM##000", "\\DosDevices\\MODEM##001"},
        // Names that would reach elsewhere in the namespace, or are not sane, are not taken.
        {"..\\GLOBAL??\\COM1", 0, "\\Device\\sulvarmdm0", "\\DosDevices\\sulvarmdm1"},
        {"", 0, "\\Device\\sulvarmdm0", "\\DosDevices\\sulvarmdm1"},
        {"NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", 0,
         "\\Device\\sulvarmdm0", "\\DosDevices\\sulvarmdm1"},
    };
    for (const Case& c : cases) {
        PDRIVER_OBJECT driver = loadClass(descriptor());
        PDEVICE_OBJECT pdo = plugPhone();
        // A null entry leaves the value unset, whereas the empty string is really stored and has
        // to be refused.
        if (c.published)
            setString(pdo, "PublishedDeviceName", c.published);
        setDword(pdo, "UseInstanceNumberForSymLink", c.useInstanceNumber);
        ASSERT_EQ(addDevice(driver, pdo), STATUS_SUCCESS) << c.device;
        EXPECT_EQ(text(extensionAbove(pdo)->DeviceName), c.device);
        EXPECT_EQ(hkernel::symbolicLinkTarget(c.link), c.device);
        EXPECT_EQ(extensionAbove(pdo)->LinkUsesInstanceNumber, c.useInstanceNumber);
        unload(driver);
        hub_->deletePdo(pdo);
    }
}

} // namespace
