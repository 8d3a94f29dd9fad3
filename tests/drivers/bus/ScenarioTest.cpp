// Scenario overrides from the driver key and the system registry updates with their records.
#include "BusFixture.h"
#include "usblib/BuildVariant.h"

namespace bustest {
namespace {

// Five interfaces with no association or union, so each is a function of its own. The Mi_ numbers
// left in a result then show directly which interfaces were hidden or absorbed by another.
const usbsim::ConfigurationInfo kFive = configuration({interface(0, 0xFF), interface(1, 0xFF), interface(2, 0xFF), interface(3, 0xFF), interface(4, 0xFF)});

// Keeps the order in which the bus reports the children, so the comparisons below check the order
// as well as the names.
std::vector<std::string> deviceIds(const std::vector<usbsim::ChildDevice>& kids)
{
    std::vector<std::string> out;
    for (const auto& k : kids)
        out.push_back(k.deviceId);
    return out;
}

// The zero before the number is fixed text, so this holds for interfaces 0 to 9 only.
std::string mi(int n) { return "USB\\Vid_1234&Pid_5678&Mi_0" + std::to_string(n); }

class ScenarioTest : public BusTest {};

TEST_F(ScenarioTest, InterfaceSwitchesHideAndGroupFunctions)
{
    // In the last case interface 0 takes 1 and 2 from values 0000 and 0001. Value 0002 is missing,
    // so 0003 is not reached and interface 4 stays on its own. The 300 under ifc_03 matches no
    // interface, which leaves 3 alone too.
    const struct {
        const char* name;
        // When false, no Scenario number is written and the values go under scenario_0, which
        // tests the fallback.
        bool scenarioValue;
        std::vector<std::tuple<std::string, const char*, std::uint32_t>> values; // subkey of the scenario, name, value
        std::vector<std::string> ids;
    } cases[] = {
        {"DisableIfc 1 hides, 2 does not", true,
         {{"ifc_01", "DisableIfc", 1}, {"ifc_02", "DisableIfc", 2}},
         {mi(0), mi(2), mi(3), mi(4)}},
        {"without a scenario number, scenario 0 applies", false, {{"ifc_03", "DisableIfc", 1}}, {mi(0), mi(1), mi(2), mi(4)}},
        {"AdditionalIfcs stop at the first missing number", true,
         {{"ifc_00\\AdditionalIfcs", "0000", 1}, {"ifc_00\\AdditionalIfcs", "0001", 2}, {"ifc_00\\AdditionalIfcs", "0003", 4},
          {"ifc_03\\AdditionalIfcs", "0000", 300}},
         {mi(0), mi(3), mi(4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDEVICE_OBJECT pdo = plug(kFive);
        const std::string scenario = c.scenarioValue ? "Scenarios\\Scenario_4\\" : "Scenarios\\scenario_0\\";
        if (c.scenarioValue)
            seed(pdo, "Scenarios", "Scenario", 4);
        for (const auto& [subkey, name, value] : c.values)
            seed(pdo, scenario + subkey, name, value);
        ASSERT_EQ(start(pdo), STATUS_SUCCESS);
        EXPECT_EQ(deviceIds(children(pdo)), c.ids);
    }
}

TEST_F(ScenarioTest, APlaceholderForAMissingInterfaceGetsAChildOnlyWithADisableIfcOtherThanOne)
{
    // Interfaces 0 and 2: the library puts a placeholder without endpoints at 1, which the hub
    // takes in the configuration it selects.
    const usbsim::ConfigurationInfo gap = configuration({interface(0, 0xFF), interface(2, 0xFF)});
    const struct {
        const char* name;
        // An empty list leaves DisableIfc unset, which is not the same as 0: unset gives the
        // placeholder no child, while 0 gives it one.
        std::vector<std::pair<const char*, std::uint32_t>> ifc01; // values of ifc_01
        std::vector<std::string> ids;
    } cases[] = {
        {"no DisableIfc: the placeholder gets no child", {}, {mi(0), mi(2)}},
        {"DisableIfc 0: the placeholder gets a child", {{"DisableIfc", 0}}, {mi(0), mi(1), mi(2)}},
        {"DisableIfc 2 changes nothing: a child", {{"DisableIfc", 2}}, {mi(0), mi(1), mi(2)}},
        {"DisableIfc 1: no child", {{"DisableIfc", 1}}, {mi(0), mi(2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDEVICE_OBJECT pdo = plug(gap);
        seed(pdo, "Scenarios", "Scenario", 3);
        // The placeholder is switched on in every case, so a missing Mi_01 can only come from
        // DisableIfc. This key and the one seeded below differ in case but are the same key, since
        // registry key names ignore case.
        seed(pdo, "Scenarios\\scenario_3", "FakeMissingInterfaces", 1);
        for (const auto& [name, value] : c.ifc01)
            seed(pdo, "Scenarios\\Scenario_3\\ifc_01", name, value);
        ASSERT_EQ(start(pdo), STATUS_SUCCESS);
        EXPECT_EQ(deviceIds(children(pdo)), c.ids);
    }
}

TEST_F(ScenarioTest, TemplatesFromTheScenarioNameTheChildAndMarkMtp)
{
    // Both interfaces have the same class codes, so any difference between the two children comes
    // from their templates.
    const usbsim::ConfigurationInfo two = configuration({interface(0, 6, 1, 1), interface(1, 6, 1, 1)});
    PDEVICE_OBJECT pdo = plug(two);
    seed(pdo, "Scenarios", "Scenario", 2);
    const std::string ifc0 = "Scenarios\\Scenario_2\\ifc_00", ifc1 = "Scenarios\\Scenario_2\\ifc_01";
    seedString(pdo, ifc0, "HardwareId", "USB\\Custom_$VID&$PID$,");
    // In a template $VID and $PID stand for the device's numbers, "$," ends a string and a further
    // "$," ends the list. This one gives "USB\MS_COMP_MTP&Vid_1234" and "USB\Other".
    seedString(pdo, ifc0, "HardwareIdList", "USB\\MS_COMP_MTP&Vid_$VID$,USB\\Other$,$,");
    seedString(pdo, ifc0, "CompatibleIdList", "USB\\MS_COMP_MTP$,$,");
    // Only the hardware ID list is given for interface 1, and in lower case. Its device ID must
    // then be the default one, and the list must keep its spelling.
    seedString(pdo, ifc1, "HardwareIdList", "usb\\ms_comp_mtp&Vid_$VID$,$,");
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);
    const auto kids = children(pdo);
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0].deviceId, "USB\\Custom_1234&5678");
    EXPECT_EQ(kids[0].hardwareIds, (std::vector<std::string>{"USB\\MS_COMP_MTP&Vid_1234", "USB\\Other"}));
    EXPECT_EQ(kids[0].compatibleIds, (std::vector<std::string>{"USB\\MS_COMP_MTP"}));
    // Missing templates of a kind take the defaults.
    EXPECT_EQ(kids[1].deviceId, mi(1));
    EXPECT_EQ(kids[1].hardwareIds, (std::vector<std::string>{"usb\\ms_comp_mtp&Vid_1234"}));
    const auto nodes = functions(pdo);
    EXPECT_EQ(nodes[0]->MtpChild, 1);
    EXPECT_EQ(nodes[1]->MtpChild, 0) << "the MTP mark is case-sensitive";
}

TEST_F(ScenarioTest, TerminalAdapterLinkAndModeComeFromTheScenario)
{
    const usbsim::ConfigurationInfo ta = configuration({interface(0, 2, 0x88, 0, taList(0x11, {0x11, 0x12})),
                                                      interface(1, 2, 0x88, 0, taList(0x11, {0x31}))});
    PDEVICE_OBJECT pdo = plug(ta);
    seed(pdo, "Scenarios", "Scenario", 1);
    seed(pdo, "Scenarios\\Scenario_1\\ifc_00", "link", 1);
    // Mode 0x40 is not in the adapter's own list of 0x11 and 0x12. The scenario's value is used
    // all the same, and the child is named Link_01 and Mode_40 instead of Link_00 and Mode_11.
    seed(pdo, "Scenarios\\Scenario_1\\ifc_00", "mode", 0x40);
    // 256 is the first value that no longer fits in a byte. It is not cut down to 0, and the
    // function gets no child.
    seed(pdo, "Scenarios\\Scenario_1\\ifc_01", "mode", 256);
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);
    EXPECT_EQ(deviceIds(children(pdo)), (std::vector<std::string>{"USB\\Vid_1234&Pid_5678&Mi_00&Link_01&Mode_40"}))
        << "a mode above 255 hides the child";
}

TEST_F(ScenarioTest, PerInterfaceChildPerTaModeSwitchesTheGroup)
{
    const usbsim::ConfigurationInfo ta = configuration({interface(0, 2, 0x88, 0, taList(0x11, {0x11, 0x12}))});
    for (ULONG perTa : {0u, 1u}) {
        SCOPED_TRACE(perTa);
        PDEVICE_OBJECT pdo = plug(ta);
        seed(pdo, "", "EnableChildPerTAMode", perTa);
        // The interface's value is always the opposite of the device-wide one, so each round shows
        // that the interface's value wins: device 0 with interface 1 gives both modes, device 1
        // with interface 0 gives one.
        seed(pdo, "Scenarios\\scenario_0\\ifc_00", "EnableChildPerTAMode", perTa ? 0 : 1);
        ASSERT_EQ(start(pdo), STATUS_SUCCESS);
        const std::string base = "USB\\Vid_1234&Pid_5678&Mi_00&Link_00&Mode_";
        const std::vector<std::string> one{base + "11"}, both{base + "11", base + "12"};
        EXPECT_EQ(deviceIds(children(pdo)), perTa ? one : both);
        auto* g = static_cast<TaGroup*>(functions(pdo)[0]->Interface->ClassRecord);
        // The group counts as changed in both directions, whether it was split or joined.
        EXPECT_EQ(g->Changed, 1);
        // A group with a single child belongs to its head node; once each mode has its own child
        // it has no owner.
        EXPECT_EQ(g->Owner, perTa ? functions(pdo)[0] : nullptr);
    }
}

// ---- system updates ----

const std::string kTcpip = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Tcpip\\Parameters";
// Used both as the key to change and, with the value's name added, as the name under which a
// change is recorded.
const std::string kMediaCenter = "\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Media Center";

TEST_F(ScenarioTest, TcpWindowMinimumIsWrittenOnlyWhenItRaisesTheValue)
{
    // The registry keeps its values from case to case and nothing here deletes one, so the case
    // without a value works only as the first. A value equal to the minimum, 65535, is left alone
    // like the larger 70000; 8192 is raised and recorded as the original.
    const struct {
        std::optional<std::uint32_t> current;
        bool written;
    } cases[] = {{std::nullopt, true}, {65535, false}, {8192, true}, {70000, false}}; // the absent value first
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current ? *c.current : 0);
        hkernel::setRegistryString(kTcpip, "Hostname", "halvex"); // the key is always there
        if (c.current)
            hkernel::setRegistryDword(kTcpip, "GlobalMaxTcpWindowSize", *c.current);
        // Each case has a new device, whose record keys start empty. A record left by an earlier
        // case would break the checks that expect none.
        PDEVICE_OBJECT pdo = plug(configuration({interface(0, 0xFF)}));
        seed(pdo, "", "Vexa_TCPWindowSizeFix_MinValue", 65535);
        ASSERT_EQ(start(pdo), STATUS_SUCCESS);
        // A record is a value named by the full path of the changed value, kept in a subkey of the
        // device's driver key.
        const std::string record = kTcpip + "\\GlobalMaxTcpWindowSize";
        const auto original = hkernel::registryDword(key(pdo, "SystemUpdates_OriginalValues"), record);
        const auto written = hkernel::registryDword(key(pdo, "SystemUpdates_NewValues"), record);
        EXPECT_EQ(hkernel::registryDword(kTcpip, "GlobalMaxTcpWindowSize"),
                  c.written ? std::optional<std::uint32_t>(65535) : c.current);
        EXPECT_EQ(written, c.written ? std::optional<std::uint32_t>(65535) : std::nullopt);
        EXPECT_EQ(original, c.written ? c.current : std::nullopt) << "an old value is recorded only when there was one";
        EXPECT_TRUE(hkernel::registryValue(key(pdo, "SystemUpdates_NewValues"), "x") == std::nullopt);
    }
}

TEST_F(ScenarioTest, TcpWindowOverrideAndMediaCenterFixesAreRecorded)
{
    hkernel::setRegistryString(kTcpip, "Hostname", "halvex");
    // Creates the Media Center key, so that the fix finds it installed.
    hkernel::setRegistryString(kMediaCenter, "Ident", "5.0");
    hkernel::setRegistryDword(kMediaCenter + "\\Service", "UseTelephony", 1);
    // Two users, so that a fix which stops after the first one fails the test.
    for (const char* sid : {"S-1-5-21-1", "S-1-5-21-2"})
        hkernel::setRegistryDword(std::string("\\Registry\\User\\") + sid +
                                      "\\Software\\Microsoft\\Windows\\CurrentVersion\\Media Center",
                                  "EnableTelephonyNotifications", 1);
    PDEVICE_OBJECT pdo = plug(configuration({interface(0, 0xFF)}));
    seed(pdo, "", "Vexa_TcpWindowSize_Override", 131072);
    // With 6 both changes are expected: the service's UseTelephony and every user's
    // EnableTelephonyNotifications go to 0.
    seed(pdo, "", "Vexa_MCECIDFix", 6);
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);

    EXPECT_EQ(hkernel::registryDword(kTcpip, "TcpWindowSize"), 131072u);
    EXPECT_EQ(hkernel::registryDword(key(pdo, "SystemUpdates_NewValues"), kTcpip + "\\TcpWindowSize"), 131072u);
    EXPECT_EQ(hkernel::registryDword(kMediaCenter + "\\Service", "UseTelephony"), 0u);
    // The value was 1 before the start, and that old value must be kept next to the new one.
    EXPECT_EQ(hkernel::registryDword(key(pdo, "SystemUpdates_OriginalValues"), kMediaCenter + "\\Service\\UseTelephony"), 1u);
    for (const char* sid : {"S-1-5-21-1", "S-1-5-21-2"}) {
        const std::string path = std::string("\\Registry\\User\\") + sid +
                                 "\\Software\\Microsoft\\Windows\\CurrentVersion\\Media Center";
        EXPECT_EQ(hkernel::registryDword(path, "EnableTelephonyNotifications"), 0u) << sid;
        EXPECT_EQ(hkernel::registryDword(key(pdo, "SystemUpdates_NewValues"), path + "\\EnableTelephonyNotifications"), 0u);
    }
}

TEST_F(ScenarioTest, EachGenerationHasTheScenarioValuesAndSystemUpdatesOfItsBuild)
{
    // The window override and NoDisplayInUI take effect in the first generation only. The last one
    // applies none of the four, although every round seeds the same values.
    const struct {
        VexaGeneration generation;
        const char* name;
        bool updates, windowOverride, noDisplay, mtp;
    } cases[] = {
        {VexaGenerationSulvar, "sulvar", true, true, true, true},
        {VexaGenerationMaddex, "maddex", true, false, false, true},
        {VexaGenerationQuorin, "quorin", true, false, false, true},
        {VexaGenerationPellan, "pellan", true, false, false, true},
        {VexaGenerationVostri, "vostri", false, false, false, false},
    };
    hkernel::setRegistryString(kTcpip, "Hostname", "halvex");
    hkernel::setRegistryString(kMediaCenter, "Ident", "5.0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The generation has to be chosen before the device is plugged and started, as the results
        // of that start are what is compared.
        VexaUSB_SelectGeneration(c.generation);
        // Set back to 1 in every round, because the previous generation's start may have turned it
        // to 0. Without this the last row, which expects 1, would see the 0 left by the row
        // before.
        hkernel::setRegistryDword(kMediaCenter + "\\Service", "UseTelephony", 1);
        PDEVICE_OBJECT pdo = plug(configuration({interface(0, 6, 1, 1)}));
        seed(pdo, "", "Vexa_TcpWindowSize_Override", 131072);
        seed(pdo, "", "Vexa_MCECIDFix", 4); // the Media Center service's telephony off
        // No Scenario number is seeded, so the values under scenario_0 apply.
        seed(pdo, "Scenarios\\scenario_0\\ifc_00", "NoDisplayInUI", 1);
        seedString(pdo, "Scenarios\\scenario_0\\ifc_00", "HardwareIdList", "USB\\MS_COMP_MTP&Vid_$VID$,$,");
        ASSERT_EQ(start(pdo), STATUS_SUCCESS);
        EXPECT_EQ(hkernel::registryDword(kMediaCenter + "\\Service", "UseTelephony"), c.updates ? 0u : 1u);
        // The record in this device's own key is checked, not TcpWindowSize itself, which still
        // holds 131072 from the first round.
        EXPECT_EQ(hkernel::registryDword(key(pdo, "SystemUpdates_NewValues"), kTcpip + "\\TcpWindowSize").has_value(),
                  c.windowOverride);
        // Stops the test before the first function is used below if there is none.
        ASSERT_EQ(functions(pdo).size(), 1u);
        EXPECT_EQ(functions(pdo)[0]->NoDisplayInUI, c.noDisplay);
        EXPECT_EQ(functions(pdo)[0]->MtpChild, c.mtp);
    }
}

TEST_F(ScenarioTest, WithoutMediaCenterNothingIsChanged)
{
    PDEVICE_OBJECT pdo = plug(configuration({interface(0, 0xFF)}));
    // The same number changes the service and user values in the test above. Here no Media Center
    // key has been created.
    seed(pdo, "", "Vexa_MCECIDFix", 6);
    ASSERT_EQ(start(pdo), STATUS_SUCCESS) << "a failed system update never fails the device";
    // The value must stay absent; creating it with 0 would also be a change.
    EXPECT_EQ(hkernel::registryDword(kMediaCenter + "\\Service", "UseTelephony"), std::nullopt);
}

} // namespace
} // namespace bustest
