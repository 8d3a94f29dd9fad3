// Child ids, instance ids and texts: the bus relations of a composite phone with their exact id
// strings, the template language, the instance-id hash and its policy, and the device texts.
#include "BusFixture.h"

#include "usblib/DriverRecord.h"
#include "usbsim/Phones.h"

namespace bustest {
namespace {

using Strings = std::vector<std::string>;

// Lists the ten hardware ids expected of a plain child, narrowest first: four by interface number,
// then six by class. Each id follows its twin that ends in &Os_NT. The order matters, as the
// caller compares whole lists. For "02", "02", "09", "00" the list runs from
// USB\Vid_1234&Pid_5678&Rev_0100&Mi_02&Os_NT down to USB\Vid_1234&Pid_5678&Class_02.
Strings plainHardwareIds(const std::string& ifc, const std::string& cls, const std::string& sub, const std::string& prot)
{
    const std::string vp = "USB\\Vid_1234&Pid_5678";
    const std::string c = vp + "&Class_" + cls;
    return {vp + "&Rev_0100&Mi_" + ifc + "&Os_NT", vp + "&Rev_0100&Mi_" + ifc, vp + "&Mi_" + ifc + "&Os_NT",
            vp + "&Mi_" + ifc, c + "&SubClass_" + sub + "&Prot_" + prot + "&Os_NT", c + "&SubClass_" + sub + "&Prot_" + prot,
            c + "&SubClass_" + sub + "&Os_NT", c + "&SubClass_" + sub, c + "&Os_NT", c};
}

// Compatible ids name no vendor, product or system, so they match by class alone. They widen from
// protocol to subclass to class.
Strings plainCompatibleIds(const std::string& cls, const std::string& sub, const std::string& prot)
{
    const std::string c = "USB\\Class_" + cls;
    return {c + "&SubClass_" + sub + "&Prot_" + prot, c + "&SubClass_" + sub, c};
}

TEST(ChildIdsHash, DeviatesFromTheStandardTableOnlyInItsLastHighEntry)
{
    // Each row starts from zero, so the empty input must give zero back. The single byte 0xF0 has
    // a zero low half and picks just the last high entry, which makes its expected hash that
    // entry's own value.
    const struct {
        std::string bytes;
        USHORT hash;
    } cases[] = {
        {"\xF0", 0x4600},      // the standard CRC-16/ARC gives 0x4400
        {"123456789", 0x593C}, // standard check value 0xBB3D
        {"abc", 0x9738},       // no step uses the last high entry: as the standard
        {"", 0x0000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VexaCDCBUS_DescriptorHash(reinterpret_cast<const UCHAR*>(c.bytes.data()), ULONG(c.bytes.size()), 0),
                  c.hash)
            << c.bytes;
    // Hashing in two steps continues from the first result.
    const USHORT first = VexaCDCBUS_DescriptorHash(reinterpret_cast<const UCHAR*>("1234"), 4, 0);
    // The expected value is the table's for "123456789": cutting the input after four bytes must
    // not change the hash, provided the first result is passed on as the start value.
    EXPECT_EQ(VexaCDCBUS_DescriptorHash(reinterpret_cast<const UCHAR*>("56789"), 5, first), 0x593C);
}

TEST(ChildIdsHash, PolicyTwoHashesDummySerialNumbers)
{
    // Policy 1 hashes even an ordinary id, while 0 and 3 leave even DUMMY alone. Policy 2 looks at
    // the text after the last backslash, without regard to case: USB\VID_1\Dummy is hashed and
    // DUMMY\0001 is not. DUMMY must match in full, so DUMMY2 fails, whereas INST_ is a prefix
    // whose underscore is required.
    const struct {
        ULONG policy;
        const char16_t* id;
        bool hash;
    } cases[] = {
        {2, u"DUMMY", true},           {2, u"dummy", true},        {2, u"SERIAL NUMBER", true},
        {2, u"INST_0042", true},       {2, u"inst_x", true},       {2, u"USB\\VID_1\\Dummy", true},
        {2, u"5&1a2b&0&1", false},     {2, u"DUMMY2", false},      {2, u"INST", false},
        {2, u"DUMMY\\0001", false},    {1, u"5&1a2b&0&1", true},   {0, u"DUMMY", false},
        {3, u"DUMMY", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bool(VexaCDCBUS_UseDescriptorHash(c.policy, reinterpret_cast<PCWSTR>(c.id))), c.hash)
            << c.policy << " " << std::string(c.id, c.id + std::char_traits<char16_t>::length(c.id));
}

TEST(ChildIdsTemplate, ExpandsVariablesEscapesAndFailsOnBadNames)
{
    FunctionNode plain{};
    FunctionNode ta{};
    ta.Kind = VEXA_BUS_NODE_CDC;
    ta.Link = 0;
    ta.Mode = 0x12;
    InterfaceNode ifc{};
    ifc.InterfaceNumber = 3;
    plain.Interface = ta.Interface = &ifc;
    // A node without link and mode makes x$LINK fail, while the other node's link 0 is a real
    // value and expands to 00. Zero therefore can't stand for "none" here.
    plain.Link = plain.Mode = VEXA_TA_NONE;
    plain.Class = 0x02;
    USB_DEVICE_DESCRIPTOR device{};
    device.bLength = 18;
    device.idVendor = 0x12AB;
    device.idProduct = 0x5678;
    device.bcdDevice = 0x0100;
    // The extension is filled by hand with just a device descriptor and a driver record. No device
    // is plugged or started for the template tests.
    UsbDeviceExtension x{};
    x.DeviceDescriptor = &device;
    DriverRecord record{};
    record.SystemVersionIndex = 5;
    x.DriverRecord = &record;

    // In the first row ${VID} gives 12ab, $$ gives a dollar sign and $, gives a zero character
    // that counts in the length, six characters in all. An underscore ends an unbraced name, so
    // $VID_X is the vendor id followed by _X. Numbers come out in lower-case hexadecimal, padded
    // to two digits for interface, class, link and mode.
    const struct {
        const FunctionNode* node;
        const char16_t* text;
        NTSTATUS status;
        std::u16string out;
    } cases[] = {
        {&plain, u"${VID}$$$,", STATUS_SUCCESS, std::u16string(u"12ab$") + u'\0'},
        {&plain, u"$VID_X", STATUS_SUCCESS, u"12ab_X"},
        {&plain, u"Mi_$IFC&C_$CLASS", STATUS_SUCCESS, u"Mi_03&C_02"},
        {&plain, u"$OS", STATUS_SUCCESS, u"NT"},
        {&ta, u"L$LINK&M${MODE}", STATUS_SUCCESS, u"L00&M12"},
        {&plain, u"${VID", STATUS_UNSUCCESSFUL, u""},
        {&plain, u"x$LINK", STATUS_UNSUCCESSFUL, u"x"},
        {&plain, u"$vid", STATUS_UNSUCCESSFUL, u""},   // names are case-sensitive
        {&plain, u"${}", STATUS_UNSUCCESSFUL, u""},
        {&plain, u"${V-D}", STATUS_UNSUCCESSFUL, u""},
        {&plain, u"a$", STATUS_UNSUCCESSFUL, u"a"},
        {&plain, u"$-", STATUS_UNSUCCESSFUL, u""},
    };
    for (const auto& c : cases) {
        IdVariables v;
        // The variables depend on the node, so they are built anew for each row.
        ASSERT_EQ(VexaCDCBUS_BuildIdVariables(&x, c.node, &v), STATUS_SUCCESS);
        UNICODE_STRING out{};
        EXPECT_EQ(VexaCDCBUS_ExpandIdTemplate(&out, &v, reinterpret_cast<PCWSTR>(c.text)), c.status)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        // The text is compared for rows that succeed. A failing row is held to its status and to
        // the zero that closes its buffer.
        if (c.status == STATUS_SUCCESS) {
            const std::u16string got(reinterpret_cast<const char16_t*>(out.Buffer), out.Length / 2);
            EXPECT_EQ(got, c.out);
        }
        ASSERT_NE(out.Buffer, nullptr);
        EXPECT_EQ(out.Buffer[out.Length / 2], 0) << "a zero follows the text in every case";
        // The expansion allocates the buffer from pool and the caller frees it, after a failed
        // expansion as well as a good one.
        ExFreePool(out.Buffer);
    }
    IdVariables v;
    VexaCDCBUS_BuildIdVariables(&x, &plain, &v);
    UNICODE_STRING none{};
    // A missing template has a status of its own, apart from the STATUS_UNSUCCESSFUL that a
    // malformed one gives.
    EXPECT_EQ(VexaCDCBUS_ExpandIdTemplate(&none, &v, nullptr), STATUS_INVALID_PARAMETER);
}

TEST(ChildIdsTemplate, AFullOutputDropsItsLastCharacterAndFails)
{
    // 40000 characters take 80000 bytes, more than the 16-bit byte length of a UNICODE_STRING can
    // express, so the expansion must stop early.
    std::u16string big(40000, u'A');
    FunctionNode node{};
    InterfaceNode ifc{};
    node.Interface = &ifc;
    USB_DEVICE_DESCRIPTOR device{};
    UsbDeviceExtension x{};
    x.DeviceDescriptor = &device;
    IdVariables v;
    VexaCDCBUS_BuildIdVariables(&x, &node, &v);
    UNICODE_STRING out{};
    EXPECT_EQ(VexaCDCBUS_ExpandIdTemplate(&out, &v, reinterpret_cast<PCWSTR>(big.c_str())), STATUS_UNSUCCESSFUL);
    // 32765 characters are 65530 bytes. With the closing zero the buffer uses 65532, still within
    // the 16-bit limit.
    EXPECT_EQ(out.Length / 2, 32765u);
    EXPECT_EQ(out.Buffer[out.Length / 2], 0);
    ExFreePool(out.Buffer);
}

class ChildIdsTest : public BusTest {};

// The composite phone: a CDC ACM modem (interfaces 0-1), device management (2) and a terminal
// adapter with three modes (3).
TEST_F(ChildIdsTest, BusRelationsListTheFunctionsWithTheirExactIds)
{
    PDEVICE_OBJECT pdo = plugPhone({.functions = {{usbsim::Personality::AcmModem},
                                                  {usbsim::Personality::DeviceManagement},
                                                  {usbsim::Personality::TerminalAdapter}}});
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);

    // The start shared by the ids of the terminal adapter's child. That child's ids also carry its
    // link and mode, and its class ids have no revision.
    const std::string ta = "USB\\Vid_1234&Pid_5678";
    // The rows are in the order the bus reports its children. Interface 1 has no row because it
    // belongs to the modem, so Mi_02 comes straight after Mi_00. Each instance id ends in the
    // number of the function's first interface.
    const struct {
        std::string deviceId;
        Strings hardwareIds, compatibleIds;
        std::string instanceId;
    } expected[] = {
        {"USB\\Vid_1234&Pid_5678&Mi_00", plainHardwareIds("00", "02", "02", "01"), plainCompatibleIds("02", "02", "01"),
         "5&1a2b&0&1_00"},
        {"USB\\Vid_1234&Pid_5678&Mi_02", plainHardwareIds("02", "02", "09", "00"), plainCompatibleIds("02", "09", "00"),
         "5&1a2b&0&1_02"},
        {ta + "&Mi_03&Link_00&Mode_11",
         {ta + "&Mi_03&Link_00&Mode_11&Os_NT", ta + "&Class_02&SubClass_88&Prot_00&Link_00&Mode_11&Os_NT",
          ta + "&Class_02&SubClass_88&Link_00&Mode_11&Os_NT"},
         {"USB\\Class_02&SubClass_88&Prot_00&Link_00&Mode_11", "USB\\Class_02&SubClass_88&Link_00&Mode_11"},
         "5&1a2b&0&1_03"},
    };
    const auto kids = children(pdo);
    // A differing count must stop the test here, since the loop uses the same index for both
    // lists.
    ASSERT_EQ(kids.size(), std::size(expected));
    for (std::size_t i = 0; i < kids.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kids[i].deviceId, expected[i].deviceId);
        EXPECT_EQ(kids[i].hardwareIds, expected[i].hardwareIds);
        EXPECT_EQ(kids[i].compatibleIds, expected[i].compatibleIds);
        EXPECT_EQ(kids[i].instanceId, expected[i].instanceId);
        EXPECT_EQ(kids[i].description, "");
        EXPECT_EQ(kids[i].location, "");
    }

    // The FDO's names, and its three device interfaces enabled on the phone's PDO.
    UsbDeviceExtension* x = extensionAbove(pdo);
    // A UNICODE_STRING length is in bytes, hence the halving to get characters.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(x->DeviceName.Buffer), x->DeviceName.Length / 2),
              u"\\Device\\sulvarb000");
    // The link's number is one above the device name's: 001 against 000.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(x->SymbolicLinkName.Buffer), x->SymbolicLinkName.Length / 2),
              u"\\DosDevices\\sulvarb001");
    std::size_t enabled = 0;
    // The list isn't limited to this phone, so entries are filtered by PDO, and a registered
    // interface that is still disabled doesn't count.
    for (const auto& i : hkernel::deviceInterfaces())
        enabled += i.pdo == pdo && i.enabled;
    EXPECT_EQ(enabled, 3u);
}

TEST_F(ChildIdsTest, HashPolicyGivesStableHashedInstanceIds)
{
    // Both rounds plug the same descriptor bytes, so any difference between their ids would have
    // to come from the port or the order of plugging.
    const auto bytes = usbsim::configurationDescriptor(configuration({interface(0, 0xFF), interface(1, 0xFF)}));
    std::vector<std::string> ids[2];
    for (int round = 0; round < 2; ++round) {
        PDEVICE_OBJECT pdo = plug({bytes}, "USB\\VID_1234&PID_5678\\DUMMY");
        // The setting is stored before the start. Policy 2 applies the hash because the instance
        // part of this id is DUMMY.
        seed(pdo, "", "IdDescriptorHashPolicy", 2);
        ASSERT_EQ(start(pdo), STATUS_SUCCESS);
        for (const auto& c : children(pdo))
            ids[round].push_back(c.instanceId);
    }
    ASSERT_EQ(ids[0].size(), 2u);
    const std::string& first = ids[0][0];
    // The length is checked first because the cuts below rely on it: DUMMY&Hash_ takes places 0 to
    // 10, the four hash digits 11 to 14, and the interface suffix starts at 15. The digits
    // themselves are not compared with a fixed value.
    ASSERT_EQ(first.size(), std::string("DUMMY&Hash_0000&Ifc_00").size()) << first;
    EXPECT_EQ(first.substr(0, 11), "DUMMY&Hash_");
    EXPECT_EQ(first.substr(15), "&Ifc_00");
    EXPECT_EQ(ids[0][1].substr(0, 15), first.substr(0, 15)) << "one hash for the whole device";
    EXPECT_EQ(ids[0][1].substr(15), "&Ifc_01");
    EXPECT_EQ(ids[1], ids[0]) << "the same phone on another port gets the same instance ids";
}

TEST_F(ChildIdsTest, TextsComeFromStringDescriptorsElseFromTheScenario)
{
    usbsim::ConfigurationInfo c;
    c.interfaces = {interface(0, 0xFF), interface(1, 0xFF), interface(2, 0xFF)};
    // Interface 0 names string 4 and the device names string 2 as its product. The other two
    // interfaces name no string, so their texts must come from the scenario.
    c.interfaces[0].stringIndex = 4;
    usbsim::DeviceInfo device;
    device.product = 2;
    PDEVICE_OBJECT pdo = plug({usbsim::configurationDescriptor(c)}, "USB\\VID_1234&PID_5678\\7", "", device);
    phones_.back().setString(0, usbsim::languageDescriptor(0x0409), 0);
    phones_.back().setString(2, usbsim::stringDescriptor("Halvex phone"));
    phones_.back().setString(4, usbsim::stringDescriptor("Modem function"));
    seed(pdo, "Scenarios", "Scenario", 1);
    // Interface 1 has both a text for language 0409 and a default, and the language must win.
    // Interface 2 has just the default to fall back on.
    seedString(pdo, "Scenarios\\Scenario_1\\ifc_01\\Description", "lang_0409", "English text");
    seedString(pdo, "Scenarios\\Scenario_1\\ifc_01\\Description", "default", "Any text");
    seedString(pdo, "Scenarios\\Scenario_1\\ifc_02\\Description", "default", "Default text");
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);
    const auto kids = children(pdo);
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[0].description, "Modem function");
    EXPECT_EQ(kids[1].description, "English text");
    EXPECT_EQ(kids[2].description, "Default text");
    // The location is the product string, one text shared by all children of the phone.
    for (const auto& k : kids)
        EXPECT_EQ(k.location, "Halvex phone");
}

} // namespace
} // namespace bustest
