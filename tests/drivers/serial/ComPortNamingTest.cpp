// The port's COM identity after the modem's AddDevice: the COM link, the SERIALCOMM value, the
// COM-port interface, the port defaults written once, the library's own link when registration
// is off, and their removal with the device.
#include "ModemFixture.h"

#include "hkernel/ComPorts.h"
#include "hkernel/Namespace.h"
#include "hkernel/SerialApi.h"

#include <gtest/gtest.h>

#include <cstring>

namespace serialtest {
namespace {

const char* kPortsKey = "\\Registry\\Machine\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Ports";

class ComPortNamingTest : public ModemTest {
protected:
    static std::vector<hkernel::DeviceInterface> comInterfaces()
    {
        std::vector<hkernel::DeviceInterface> found;
        for (const auto& i : hkernel::deviceInterfaces())
            if (std::memcmp(&i.guid, &GUID_DEVINTERFACE_COMPORT, sizeof(GUID)) == 0)
                found.push_back(i);
        return found;
    }
    static std::size_t enabledComInterfaces()
    {
        std::size_t n = 0;
        for (const auto& i : comInterfaces())
            n += i.enabled ? 1 : 0;
        return n;
    }
};

TEST_F(ComPortNamingTest, PortNameGivesLinkSerialCommInterfaceAndDefaultsOnce)
{
    SerialExtension* s = add([&](PDEVICE_OBJECT pdo) {
        setHardwareString(pdo, "PortName", "COM7");
        setDword(pdo, "OverrideDefaultPortSettings", 0);
    });
    ASSERT_NE(s, nullptr);
    PDEVICE_OBJECT pdo = s->UsbExtension->PhysicalDeviceObject;
    EXPECT_EQ(hkernel::symbolicLinkTarget("\\DosDevices\\COM7"), "\\Device\\sulvarmdm0");
    EXPECT_EQ(hkernel::symbolicLinkTarget("\\DosDevices\\sulvarmdm0"), std::nullopt);
    EXPECT_EQ(hkernel::serialCommValues(), (std::map<std::string, std::string>{{"\\Device\\sulvarmdm0", "COM7"}}));
    const auto value = hkernel::registryValue(hkernel::kSerialCommKey, "\\Device\\sulvarmdm0");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, static_cast<ULONG>(REG_SZ));
    EXPECT_EQ(value->data.size(), 10u); // "COM7" and its terminator
    const auto interfaces = comInterfaces();
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_TRUE(interfaces[0].enabled);
    EXPECT_EQ(interfaces[0].pdo, pdo);
    EXPECT_EQ(hkernel::registryString(kPortsKey, "COM7:"), "1200,N,7,1");
    EXPECT_EQ(dword(pdo, "OverrideDefaultPortSettings"), std::nullopt);

    // Removal: the link and the SERIALCOMM value go, the interface is disabled.
    remove(s);
    EXPECT_EQ(hkernel::symbolicLinkTarget("\\DosDevices\\COM7"), std::nullopt);
    EXPECT_TRUE(hkernel::serialCommValues().empty());
    for (const auto& i : comInterfaces())
        EXPECT_FALSE(i.enabled);

    // The defaults are written only while OverrideDefaultPortSettings exists.
    hkernel::setRegistryString(kPortsKey, "COM7:", "kept");
    SerialExtension* again = add([&](PDEVICE_OBJECT p) { setHardwareString(p, "PortName", "COM7"); });
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(hkernel::registryString(kPortsKey, "COM7:"), "kept");
}

TEST_F(ComPortNamingTest, PortDefaultsFollowTheInitialSettings)
{
    struct Case {
        const char* lineControl;
        ULONG baud;
        const char* expected;
    };
    const Case cases[] = {
        {"8N1.5", 9600, "9600,N,8,1.5"},
        {"7E2", 1200, "1200,E,7,2"},
        {"8O1", 115200, "115200,O,8,1"},
        {"6M1", 300, "300,M,6,1"},
        {"5S1", 300, "300,S,5,1"},
    };
    unsigned n = 10;
    for (const Case& c : cases) {
        const std::string com = "COM" + std::to_string(n++);
        SerialExtension* s = add([&](PDEVICE_OBJECT pdo) {
            setHardwareString(pdo, "PortName", com);
            setString(pdo, "InitialLineControl", c.lineControl);
            setDword(pdo, "InitialBaudRate", c.baud);
            setDword(pdo, "OverrideDefaultPortSettings", 1);
        });
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(hkernel::registryString(kPortsKey, com + ":"), c.expected) << c.lineControl;
        remove(s);
    }
}

TEST_F(ComPortNamingTest, IdentifierNoNameAndRegistrationOff)
{
    // Identifier stands in for an absent PortName.
    SerialExtension* byIdentifier = add([&](PDEVICE_OBJECT pdo) { setHardwareString(pdo, "Identifier", "COM3"); });
    ASSERT_NE(byIdentifier, nullptr);
    EXPECT_EQ(hkernel::symbolicLinkTarget("\\DosDevices\\COM3"), "\\Device\\sulvarmdm0");
    remove(byIdentifier);

    // Neither: SERIALCOMM names the library's DOS name, which is never made a link.
    SerialExtension* unnamed = add();
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(hkernel::serialCommValues(), (std::map<std::string, std::string>{{"\\Device\\sulvarmdm0", "sulvarmdm1"}}));
    EXPECT_EQ(hkernel::symbolicLinkTarget("\\DosDevices\\sulvarmdm0"), std::nullopt);
    EXPECT_EQ(enabledComInterfaces(), 1u);
    remove(unnamed);

    // Registration off: the library's own link, no SERIALCOMM value, no COM-port interface.
    add([&](PDEVICE_OBJECT pdo) { setHardwareString(pdo, "PortName", "COM7"); });
    SerialExtension* off = add([&](PDEVICE_OBJECT pdo) {
        setHardwareString(pdo, "PortName", "COM8");
        setDword(pdo, "DisableCommPortRegistration", 1);
    });
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(hkernel::symbolicLinkTarget("\\DosDevices\\sulvarmdm2"), "\\Device\\sulvarmdm1");
    EXPECT_EQ(hkernel::symbolicLinkTarget("\\DosDevices\\COM8"), std::nullopt);
    EXPECT_EQ(hkernel::serialCommValues(), (std::map<std::string, std::string>{{"\\Device\\sulvarmdm0", "COM7"}}));
    EXPECT_EQ(enabledComInterfaces(), 1u);
    remove(off);
    EXPECT_EQ(hkernel::symbolicLinkTarget("\\DosDevices\\sulvarmdm2"), std::nullopt);
    EXPECT_EQ(hkernel::serialCommValues().size(), 1u);
}

// A port name is taken only as "COM" and digits: a registry text cannot steer the link into
// another part of the object namespace.
TEST_F(ComPortNamingTest, NamesOtherThanComAndDigitsAreNotLinked)
{
    const char* names[] = {"..\\Device\\Other", "COM7\\..\\X", "COM", "COM1234", "LPT1", "COM7a", "/COM7"};
    for (const char* name : names) {
        SerialExtension* s = add([&](PDEVICE_OBJECT pdo) { setHardwareString(pdo, "PortName", name); });
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(hkernel::serialCommValues(),
                  (std::map<std::string, std::string>{{"\\Device\\sulvarmdm0", "sulvarmdm1"}}))
            << name;
        for (const auto& entry : hkernel::namespaceEntries())
            EXPECT_EQ(entry.name.find("COM"), std::string::npos) << name << ": " << entry.name;
        remove(s);
    }
    EXPECT_TRUE(VexaMODEM_IsComName(HX_WTEXT("COM256")));
    EXPECT_TRUE(VexaMODEM_IsComName(HX_WTEXT("COM1")));
}

} // namespace
} // namespace serialtest
