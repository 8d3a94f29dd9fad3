// The configuration tree and the configuration requests on the simulated phone: normalised bytes,
// malformed descriptors, the configuration choice, the match rule, SELECT_CONFIGURATION and
// SELECT_INTERFACE, the generic pipe choice, deconfiguration and restart, and a bounded run of
// randomly damaged configuration descriptors.
#include "ScriptedSupport.h"
#include "UsbDeviceFixture.h"
#include "hkernel/Pool.h"
#include "usblib/ConfigurationTree.h"
#include "usblib/DeviceDeletion.h"
#include "usblib/DriverRecord.h"
#include "usblib/Memory.h"
#include "usbsim/Expect.h"

#include <random>

namespace {

using namespace testclass;
using usbsim::Bytes;
using usbsim::LogEntry;

// A configuration descriptor from raw descriptors: the header's total length is computed.
Bytes configuration(std::uint8_t interfaces, std::vector<Bytes> descriptors, std::uint8_t value = 1,
                    std::uint8_t attributes = 0x80)
{
    // The number of interfaces is taken as given and not counted from the descriptors, so that
    // tests can build configurations whose header does not fit their contents.
    Bytes out = {9, 2, 0, 0, interfaces, value, 0, attributes, 50};
    for (const Bytes& d : descriptors)
        out.insert(out.end(), d.begin(), d.end());
    // wTotalLength is little-endian: a header with one bare interface is 18 bytes long and gets
    // 0x12, 0x00.
    out[2] = static_cast<std::uint8_t>(out.size());
    out[3] = static_cast<std::uint8_t>(out.size() >> 8);
    return out;
}
// The endpoints argument becomes bNumEndpoints without a check against the endpoint descriptors
// that follow; some tests rely on the two disagreeing.
Bytes interface(std::uint8_t number, std::uint8_t alternate, std::uint8_t endpoints, std::uint8_t cls,
                std::uint8_t sub = 0, std::uint8_t protocol = 0)
{
    return {9, 4, number, alternate, endpoints, cls, sub, protocol, 0};
}
// Bit 7 of the address means IN, and type 2 is bulk and 3 is interrupt. The packet size is fixed
// at 64 bytes, stored low byte first.
Bytes endpoint(std::uint8_t address, std::uint8_t type, std::uint8_t interval = 0)
{
    return {7, 5, address, type, 64, 0, interval};
}

// The normalisation works on bytes and a few fields of the extension, so a kernel session is
// enough and no phone is attached.
class NormalizeTest : public hkernel::testing::KernelTest {};

// The normalised copy, byte for byte.
TEST_F(NormalizeTest, ProducesTheExactBytes)
{
    struct Case {
        const char* what;
        ULONG index;
        ULONG minimumInterval;
        bool fakeMissing;
        Bytes raw, expected;
    };
    // In the first row interface 1 is missing, so an interface descriptor without endpoints is
    // inserted: the count goes from 2 to 3 and the total from 34 to 43 bytes. With a minimum of 8
    // on index 5, interval 1 becomes 8, while 16 and the bulk endpoint stay. On index 1 the first
    // interface without endpoints gains one, its bNumEndpoints goes from 0 to 1, and the interrupt
    // interval 1 becomes 2 although the minimum is 0.
    const Case cases[] = {
        {"a fake interface 1 between 0 and 2", 6, 0, true,
         configuration(2, {interface(0, 0, 1, 2, 2, 1), endpoint(0x81, 3, 1), interface(2, 0, 0, 0x0A)}),
         configuration(3, {interface(0, 0, 1, 2, 2, 1), endpoint(0x81, 3, 1), {9, 4, 1, 0, 0, 0x46, 0x41, 0x4B, 0},
                           interface(2, 0, 0, 0x0A)})},
        {"no fakes unless asked", 6, 0, false, configuration(2, {interface(0, 0, 0, 2), interface(2, 0, 0, 0x0A)}),
         configuration(2, {interface(0, 0, 0, 2), interface(2, 0, 0, 0x0A)})},
        {"interrupt intervals raised on index 5", 5, 8, false,
         configuration(1, {interface(0, 0, 3, 0xFF), endpoint(0x81, 3, 1), endpoint(0x82, 3, 16), endpoint(0x83, 2, 0)}),
         configuration(1, {interface(0, 0, 3, 0xFF), endpoint(0x81, 3, 8), endpoint(0x82, 3, 16), endpoint(0x83, 2, 0)})},
        {"intervals unchanged on index 6", 6, 8, false,
         configuration(1, {interface(0, 0, 1, 0xFF), endpoint(0x81, 3, 1)}),
         configuration(1, {interface(0, 0, 1, 0xFF), endpoint(0x81, 3, 1)})},
        {"legacy endpoint on index 1", 1, 0, false,
         configuration(2, {interface(0, 0, 0, 0xFF), interface(1, 0, 1, 0xFF), endpoint(0x81, 3, 1)}),
         configuration(2, {interface(0, 0, 1, 0xFF), {7, 5, 0x8F, 2, 0x10, 0, 0}, interface(1, 0, 1, 0xFF),
                           endpoint(0x81, 3, 2)})},
        {"legacy endpoint at the end", 1, 0, false, configuration(1, {interface(0, 0, 0, 0xFF)}),
         configuration(1, {interface(0, 0, 1, 0xFF), {7, 5, 0x8F, 2, 0x10, 0, 0}})},
    };
    for (const Case& c : cases) {
        // Only the system index, the minimum interval and the link between the two records are
        // set; everything else stays zero.
        DriverRecord record{};
        record.SystemVersionIndex = c.index;
        UsbDeviceExtension x{};
        x.DriverRecord = &record;
        x.MinimumIntPipeInterval = c.minimumInterval;
        PUSB_CONFIGURATION_DESCRIPTOR copy = nullptr;
        ASSERT_EQ(VexaUSB_NormalizeConfigurationDescriptor(&copy, &x, c.raw.data(), static_cast<ULONG>(c.raw.size()),
                                                           c.fakeMissing),
                  STATUS_SUCCESS)
            << c.what;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(copy);
        // Takes the length from the copy's own header, so a total that was not adjusted to
        // inserted descriptors shows up as a difference too.
        EXPECT_TRUE(usbsim::sameBytes(c.expected, Bytes(bytes, bytes + copy->wTotalLength))) << c.what;
        // The copy belongs to the caller, who has to free it.
        ExFreePool(copy);
    }
}

TEST_F(NormalizeTest, RefusesMalformedDescriptors)
{
    // 25 bytes: the header at 0, the interface at 9 and the endpoint at 18. The damaged variants
    // below are made by changing single bytes at these offsets.
    const Bytes good = configuration(1, {interface(0, 0, 1, 0xFF), endpoint(0x81, 2)});
    struct Case {
        const char* what;
        Bytes raw;
        ULONG length; // 0: all of it
    };
    Bytes zeroLength = good;
    // The interface's bLength. A walk that advanced by it would stay on the same descriptor for
    // good.
    zeroLength[9] = 0;
    Bytes oneLength = good;
    // A length of 1 does not even cover the descriptor's own type byte.
    oneLength[9] = 1;
    Bytes pastTheEnd = good;
    // From offset 18 only 7 bytes are left, so a length of 9 would end at 27, two bytes past the
    // total of 25.
    pastTheEnd[18] = 9; // the endpoint claims more than is left
    Bytes shortHeader = good;
    shortHeader[0] = 8;
    Bytes wrongType = good;
    wrongType[1] = 4;
    Bytes tinyTotal = good;
    // The low byte of wTotalLength; the high byte is already 0, so the total becomes 8, less than
    // the header itself.
    tinyTotal[2] = 8;
    const Case cases[] = {
        {"descriptor of length 0", zeroLength, 0},
        {"descriptor of length 1", oneLength, 0},
        {"descriptor past the total length", pastTheEnd, 0},
        {"header shorter than 9", shortHeader, 0},
        {"not a configuration", wrongType, 0},
        {"total length below 9", tinyTotal, 0},
        {"fewer bytes than the total length", good, 20},
        {"fewer bytes than a header", good, 8},
    };
    for (const Case& c : cases) {
        // A non-null start value shows that a refusal sets the pointer to null itself, so that a
        // caller cannot free a stray address.
        PUSB_CONFIGURATION_DESCRIPTOR copy = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(1);
        const ULONG length = c.length ? c.length : static_cast<ULONG>(c.raw.size());
        // Copied to a block of exactly that length, so that any read beyond it is caught.
        std::vector<std::uint8_t> exact(c.raw.begin(), c.raw.begin() + length);
        // No device extension is passed, so these cases have to be refused on the strength of the
        // bytes alone.
        EXPECT_EQ(VexaUSB_NormalizeConfigurationDescriptor(&copy, nullptr, exact.data(), length, TRUE),
                  STATUS_INVALID_PARAMETER)
            << c.what;
        EXPECT_EQ(copy, nullptr) << c.what;
    }
}

// ---- on the phone ----

struct Seen {
    std::vector<std::pair<ULONG, ULONG>> settings; // (interface, alternate) offered to CreateInterface
    std::vector<std::string> probes;
    // The answer probeA will give. As a failure by default it sends the matching on to the next
    // entry; a test sets it to success to let the first probe win.
    NTSTATUS probeA = STATUS_UNSUCCESSFUL;
};
// The callbacks below are plain functions in constant tables, so they leave their record in a
// static. SetUp and the matching test reset it by assigning a fresh one.
Seen& seen()
{
    static Seen s;
    return s;
}

// Accepts whatever setting it is offered and leaves the context pointer alone; the order of the
// offers is what the tests look at.
NTSTATUS createInterface(PDEVICE_OBJECT, SettingNode* setting, PVOID*)
{
    seen().settings.emplace_back(setting->Interface->InterfaceNumber, setting->AlternateSetting);
    return STATUS_SUCCESS;
}
// Notes its name before answering, so that a refused probe can be seen in the record as well.
NTSTATUS probeA(UsbDeviceExtension*, const FunctionMatchEntry*, SettingNode*)
{
    seen().probes.push_back("A");
    return seen().probeA;
}
NTSTATUS probeB(UsbDeviceExtension*, const FunctionMatchEntry*, SettingNode*)
{
    seen().probes.push_back("B");
    return STATUS_SUCCESS;
}

// A subclass or protocol of -1 matches any value. Members not set here stay null, so
// CreateInterface is the one operation these tables offer.
InterfaceClassOps ops(ULONG cls, SHORT sub, SHORT protocol)
{
    InterfaceClassOps o{};
    o.Tag = VEXA_INTERFACE_OPS_TAG;
    o.InterfaceClass = cls;
    o.InterfaceSubClass = sub;
    o.InterfaceProtocol = protocol;
    o.CreateInterface = &createInterface;
    return o;
}

// These tables live for the whole program, because match entries and descriptors refer to them by
// address.
const InterfaceClassOps kCdc = ops(2, -1, -1);
const InterfaceClassOps kVendor = ops(0xFF, -1, -1);
const InterfaceClassOps kCdcAcmOnly = ops(2, 2, -1);
// The modem-style list: a CDC entry, then two probes.
const FunctionMatchEntry kModemList[] = {
    {&kCdc, nullptr, nullptr, nullptr, nullptr, {}},
    {&kVendor, nullptr, &probeA, nullptr, nullptr, {}},
    {&kVendor, nullptr, &probeB, nullptr, nullptr, {}},
    {nullptr, nullptr, nullptr, nullptr, nullptr, {}},
};
// Like each list here it ends with an entry whose members are all null, which stops the search.
const FunctionMatchEntry kVendorList[] = {
    {&kVendor, nullptr, nullptr, nullptr, nullptr, {}},
    {nullptr, nullptr, nullptr, nullptr, nullptr, {}},
};
// Uses the library's own generic operations together with a Detach callback that is recorded, so
// that tests can follow the order of a teardown.
const FunctionMatchEntry kDetachingFunctions[] = {
    {&VexaUSB_GenericInterfaceOps, nullptr, nullptr, nullptr, &detach, {}},
    {nullptr, nullptr, nullptr, nullptr, nullptr, {}},
};

class ConfigurationTest : public UsbDeviceTest {
protected:
    void SetUp() override
    {
        UsbDeviceTest::SetUp();
        seen() = Seen{};
    }
    // Copies the descriptor, but stores just the address of the list, which therefore has to
    // outlive the device attached with it.
    ClassDriverDescriptor withList(const FunctionMatchEntry* list)
    {
        ClassDriverDescriptor d = descriptor();
        d.FunctionMatchList = list;
        return d;
    }
    // Counts the GET_DESCRIPTOR requests seen so far. Equal values before and after an operation
    // mean that it read no descriptor from the phone.
    std::size_t descriptorReads()
    {
        std::size_t n = 0;
        for (const LogEntry& e : phone().controlLog())
            n += e.setup.request == USB_REQUEST_GET_DESCRIPTOR;
        return n;
    }
};

TEST_F(ConfigurationTest, MatchingFollowsTheListWithProbesDecidingAlone)
{
    // The configuration serves only to get a device; the settings to be matched are built by hand
    // below and do not come from the phone.
    attach(withList(kModemList), {configuration(1, {interface(0, 0, 0, 2)})});
    struct Case {
        const char* what;
        std::uint8_t cls, sub;
        NTSTATUS probeA;
        int entry; // -1: none
        std::vector<std::string> probes;
    };
    // An entry without a probe compares the class. An entry with one leaves the decision to the
    // probe: in the last row class 3 is accepted by the second probe although its entry names
    // class 0xFF.
    const Case cases[] = {
        {"CDC interface: the class entry", 2, 2, STATUS_SUCCESS, 0, {}},
        {"vendor interface: probes in order", 0xFF, 0, STATUS_UNSUCCESSFUL, 2, {"A", "B"}},
        {"the first probe that accepts", 0xFF, 0, STATUS_SUCCESS, 1, {"A"}},
        {"another class is left to the probes", 3, 2, STATUS_UNSUCCESSFUL, 2, {"A", "B"}},
    };
    for (const Case& c : cases) {
        // Clears the probes recorded by the row before; the answer of the first probe has to be
        // set after this.
        seen() = Seen{};
        seen().probeA = c.probeA;
        USB_INTERFACE_DESCRIPTOR d{9, 4, 0, 0, 0, c.cls, c.sub, 0, 0};
        SettingNode setting{};
        setting.Descriptor = &d;
        const FunctionMatchEntry* match = VexaUSB_MatchFunction(device_, &setting);
        // Compares addresses, so matching an entry with equal contents elsewhere in the list would
        // not do.
        EXPECT_EQ(match, c.entry < 0 ? nullptr : &kModemList[c.entry]) << c.what;
        EXPECT_EQ(seen().probes, c.probes) << c.what;
    }
    // Subclass exact unless -1.
    const FunctionMatchEntry acmList[] = {{&kCdcAcmOnly, nullptr, nullptr, nullptr, nullptr, {}}, {}};
    ClassDriverDescriptor d = withList(acmList);
    // Points the device at a local descriptor. The old pointer has to be restored before the test
    // returns, or teardown would use a dead object.
    x_->Descriptor = &d;
    USB_INTERFACE_DESCRIPTOR other{9, 4, 0, 0, 0, 2, 3, 0, 0};
    SettingNode setting{};
    setting.Descriptor = &other;
    EXPECT_EQ(VexaUSB_MatchFunction(device_, &setting), nullptr);
    // The setting refers to this descriptor by address, so changing the subclass from 3 to 2 is
    // enough for the second attempt.
    other.bInterfaceSubClass = 2;
    EXPECT_EQ(VexaUSB_MatchFunction(device_, &setting), &acmList[0]);
    x_->Descriptor = &descriptors_.back();
}

TEST_F(ConfigurationTest, SettingZeroIsOfferedBeforeSettingOne)
{
    // Setting 1 comes first in the raw bytes. Setting 0 has class 0x0A, which the list does not
    // match, so only setting 1 reaches CreateInterface.
    attach(withList(kVendorList), {configuration(1, {interface(0, 1, 0, 0xFF), interface(0, 0, 0, 0x0A)})});
    ASSERT_EQ(VexaUSB_ConfigureAndStart(device_), STATUS_SUCCESS);
    EXPECT_EQ(seen().settings, (std::vector<std::pair<ULONG, ULONG>>{{0, 1}}));
    EXPECT_EQ(x_->MatchedEntry, &kVendorList[0]);
    // The casts from a list link to its node work because the links are at the start of each node.
    ConfigurationNode* node = reinterpret_cast<ConfigurationNode*>(x_->ConfigurationTree->Configurations.Flink);
    InterfaceNode* i = reinterpret_cast<InterfaceNode*>(node->Interfaces.Flink);
    EXPECT_EQ(reinterpret_cast<SettingNode*>(i->Settings.Flink)->AlternateSetting, 0u); // sorted
    EXPECT_EQ(i->SettingCount, 2u);
}

TEST_F(ConfigurationTest, TheConfigurationComesFromTheRegistryThenTheFirstThatMatches)
{
    const Bytes vendor1 = configuration(1, {interface(0, 0, 0, 0xFF)}, 1);
    const Bytes vendor2 = configuration(1, {interface(0, 0, 0, 0xFF)}, 2);
    // Its class 1 is not in the vendor list, so a device that has just this configuration to offer
    // first must move on to another.
    const Bytes audio1 = configuration(1, {interface(0, 0, 0, 0x01)}, 1);
    struct Case {
        const char* what;
        std::vector<Bytes> configurations;
        std::optional<ULONG> registry;
        ULONG expected;
    };
    // The registry value counts from 1 in descriptor order, and 0 or a number beyond the last
    // selects the last one. If no function matches in the chosen configuration the others are
    // tried: in the last row value 2 picks the audio one, and the start ends with configuration 1.
    const Case cases[] = {
        {"no value: the first", {vendor1, vendor2}, std::nullopt, 1},
        {"the value", {vendor1, vendor2}, 2, 2},
        {"0: the last", {vendor1, vendor2}, 0, 2},
        {"too large: the last", {vendor1, vendor2}, 5, 2},
        {"2 of 1: the last", {vendor1}, 2, 1},
        {"first without a function: the second", {audio1, vendor2}, std::nullopt, 2},
        {"chosen without a function: the others in order", {vendor1, configuration(1, {interface(0, 0, 0, 1)}, 2)}, 2, 1},
    };
    for (const Case& c : cases) {
        attach(withList(kVendorList), c.configurations);
        // Has to be written between attach() and the start, which is when the value is read.
        // Without it the default applies.
        if (c.registry)
            setDword(pdo_, "Configuration", *c.registry);
        ASSERT_EQ(VexaUSB_ConfigureAndStart(device_), STATUS_SUCCESS) << c.what;
        ASSERT_NE(x_->ConfigurationDescriptor, nullptr) << c.what;
        EXPECT_EQ(x_->ConfigurationDescriptor->bConfigurationValue, c.expected) << c.what;
        // Each row gets a fresh driver and device. The pointer is cleared so that it does not go
        // on naming a driver that has been unloaded.
        unload(driver_);
        driver_ = nullptr;
    }
}

TEST_F(ConfigurationTest, MalformedConfigurationsFailTheStartAndLeaveNothing)
{
    struct Case {
        const char* what;
        Bytes raw;
        NTSTATUS expected;
    };
    // The last descriptor claims a length of 0. This is refused while the bytes are normalised,
    // hence STATUS_INVALID_PARAMETER; the other rows are well formed byte by byte and fail with
    // STATUS_UNSUCCESSFUL when their structure is checked.
    Bytes zeroLength = configuration(1, {interface(0, 0, 0, 0xFF), {0, 0x24, 1}});
    const Case cases[] = {
        {"two settings with the same number",
         configuration(1, {interface(0, 0, 0, 0xFF), interface(0, 0, 0, 0xFF)}), STATUS_UNSUCCESSFUL},
        {"fewer endpoints than bNumEndpoints", configuration(1, {interface(0, 0, 2, 0xFF), endpoint(0x81, 2)}),
         STATUS_UNSUCCESSFUL},
        {"more endpoints than bNumEndpoints",
         configuration(1, {interface(0, 0, 1, 0xFF), endpoint(0x81, 2), endpoint(0x02, 2)}), STATUS_UNSUCCESSFUL},
        {"no setting 0", configuration(1, {interface(0, 1, 0, 0xFF)}), STATUS_UNSUCCESSFUL},
        {"an interface more than counted", configuration(1, {interface(0, 0, 0, 0xFF), interface(1, 0, 0, 0xFF)}),
         STATUS_UNSUCCESSFUL},
        {"fewer interfaces than counted", configuration(3, {interface(0, 0, 0, 0xFF), interface(1, 0, 0, 0xFF)}),
         STATUS_UNSUCCESSFUL},
        {"a descriptor of length 0", zeroLength, STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        attach(withList(kVendorList), {c.raw});
        EXPECT_EQ(VexaUSB_ConfigureAndStart(device_), c.expected) << c.what;
        // No partly built tree may stay on the device, and it has to count as stopped after the
        // failure.
        EXPECT_EQ(x_->ConfigurationTree, nullptr) << c.what;
        EXPECT_EQ(x_->Stopped, 1) << c.what;
        unload(driver_);
        driver_ = nullptr;
    }
}

// The generic operations on a phone whose data interface has interrupt IN, bulk IN and bulk OUT,
// with a second interface and a second setting.
class GenericConfigurationTest : public ConfigurationTest {
protected:
    // Ends with the device started. It builds the tree itself beforehand, because the transfer
    // sizes have to be in the pipes before the configuration is selected.
    void start(bool cr3329)
    {
        attach(withList(kDetachingFunctions),
               {configuration(2, {interface(0, 0, 3, 0), endpoint(0x83, 3, 1), endpoint(0x81, 2), endpoint(0x02, 2),
                                  interface(0, 1, 2, 0), endpoint(0x84, 2), endpoint(0x05, 2),
                                  interface(1, 0, 2, 0x0A), endpoint(0x86, 2), endpoint(0x07, 2)})},
               true);
        // Looks at the requests on their way down; an internal USB request carries its URB in
        // Argument1 of the stack location. Only the lengths of the two select requests are kept,
        // as they show how many interfaces and pipes were described.
        filterSees = [this](PIRP irp) {
            auto* urb = static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
            if (urb->UrbHeader.Function == URB_FUNCTION_SELECT_CONFIGURATION ||
                urb->UrbHeader.Function == URB_FUNCTION_SELECT_INTERFACE)
                selectLengths.push_back(urb->UrbHeader.Length);
        };
        // Set before the start, in which the rule takes effect on the pipes' transfer sizes.
        x_->EnableCR3329 = cr3329;
        NTSTATUS status;
        x_->ConfigurationTree = VexaUSB_BuildConfigurationTree(device_, x_, &status);
        ASSERT_EQ(status, STATUS_SUCCESS);
        // As a class would: every pipe asks for 4096 bytes.
        forEachPipe([](PipeNode* p) { p->MaximumTransferSize = 4096; });
        ASSERT_EQ(VexaUSB_ConfigureAndStart(device_), STATUS_SUCCESS);
    }
    // Visits the pipes of all settings of the first configuration, not just the current ones. It
    // needs a built tree, and each cast relies on the links being at the start of the node.
    void forEachPipe(const std::function<void(PipeNode*)>& f)
    {
        auto* c = reinterpret_cast<ConfigurationNode*>(x_->ConfigurationTree->Configurations.Flink);
        for (PLIST_ENTRY i = c->Interfaces.Flink; i != &c->Interfaces; i = i->Flink)
            for (PLIST_ENTRY s = reinterpret_cast<InterfaceNode*>(i)->Settings.Flink;
                 s != &reinterpret_cast<InterfaceNode*>(i)->Settings; s = s->Flink)
                for (PLIST_ENTRY p = reinterpret_cast<SettingNode*>(s)->Pipes.Flink;
                     p != &reinterpret_cast<SettingNode*>(s)->Pipes; p = p->Flink)
                    f(reinterpret_cast<PipeNode*>(p));
    }
    InterfaceNode* firstInterface()
    {
        auto* c = reinterpret_cast<ConfigurationNode*>(x_->ConfigurationTree->Configurations.Flink);
        return reinterpret_cast<InterfaceNode*>(c->Interfaces.Flink);
    }
    // One entry for each select request, in order. Tests clear it after start() to see just their
    // own requests.
    std::vector<USHORT> selectLengths;
};

TEST_F(GenericConfigurationTest, SelectsTheConfigurationAndFindsTheBulkPipes)
{
    start(true);
    // 40 + 24 x (2 interfaces + 3 + 2 pipes of their current settings); setting 0 was current.
    EXPECT_EQ(selectLengths, std::vector<USHORT>{40 + 24 * 7});
    // The phone's own view, as proof that the request really reached it.
    EXPECT_EQ(phone().currentConfiguration(), 1);
    EXPECT_NE(x_->ConfigurationHandle, nullptr);
    GenericPipes pipes{};
    ASSERT_EQ(VexaUSB_GenericGetPipes(device_, &pipes), STATUS_SUCCESS);
    EXPECT_EQ(pipes.Count, 255u);
    ASSERT_NE(pipes.InPipe, nullptr);
    ASSERT_NE(pipes.OutPipe, nullptr);
    EXPECT_EQ(pipes.InPipe->EndpointAddress, 0x81); // the bulk IN replaces the interrupt IN taken first
    EXPECT_EQ(pipes.OutPipe->EndpointAddress, 0x02);
    EXPECT_EQ(pipes.InPipe->PipeHandle, phone().endpoint(0x81));
    ASSERT_NE(pipes.Information, nullptr);
    EXPECT_EQ(pipes.Information->NumberOfPipes, 3u);
    // EnableCR3329: bulk pipes ask for 0xFFFFFFFF, the interrupt pipe keeps its size.
    std::map<UCHAR, ULONG> asked;
    // Pipes of settings that were not selected have no handle. Endpoints 0x84 and 0x05 of setting
    // 1 therefore do not appear in the map.
    forEachPipe([&](PipeNode* p) {
        if (p->PipeInformation->PipeHandle)
            asked[p->PipeInformation->EndpointAddress] = p->PipeInformation->MaximumTransferSize;
    });
    EXPECT_EQ(asked, (std::map<UCHAR, ULONG>{{0x83, 4096}, {0x81, 0xFFFFFFFF}, {0x02, 0xFFFFFFFF},
                                              {0x86, 0xFFFFFFFF}, {0x07, 0xFFFFFFFF}}));
}

TEST_F(GenericConfigurationTest, WithoutTheRuleEveryPipeKeepsItsSize)
{
    start(false);
    forEachPipe([](PipeNode* p) {
        // Skips the pipes of setting 1 of the first interface, which has not been selected.
        if (p->PipeInformation->PipeHandle) {
            EXPECT_EQ(p->PipeInformation->MaximumTransferSize, 4096u);
        }
    });
}

TEST_F(GenericConfigurationTest, AlternateSettingsAreSelectedOnlyWhenNeededAndNeverUnderAPipeInUse)
{
    start(false);
    // Forgets the select request of the start, so that an empty list below means that nothing was
    // sent.
    selectLengths.clear();
    EXPECT_EQ(VexaUSB_SelectAlternateSetting(device_, 0, 0), STATUS_SUCCESS);
    EXPECT_TRUE(selectLengths.empty()); // already current: nothing sent
    // An unknown setting and, below, an unknown interface are both refused without changing the
    // current setting.
    EXPECT_EQ(VexaUSB_SelectAlternateSetting(device_, 0, 7), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(VexaUSB_SelectAlternateSetting(device_, 9, 0), STATUS_UNSUCCESSFUL);

    InterfaceNode* i = firstInterface();
    PipeNode* first = reinterpret_cast<PipeNode*>(i->CurrentSetting->Pipes.Flink);
    // A single pipe in use is enough to block the change, because selecting another setting would
    // invalidate its handle under whoever is using it.
    first->InUse = 1;
    EXPECT_EQ(VexaUSB_SelectAlternateSetting(device_, 0, 1), STATUS_DEVICE_BUSY);
    // The check comes before the request: the phone has not been asked and keeps its setting.
    EXPECT_TRUE(selectLengths.empty());
    first->InUse = 0;
    ASSERT_EQ(VexaUSB_SelectAlternateSetting(device_, 0, 1), STATUS_SUCCESS);
    // 104 bytes: 56 for the request with its interface and 24 for each of the two pipes of setting
    // 1.
    EXPECT_EQ(selectLengths, std::vector<USHORT>{56 + 24 * 2});
    EXPECT_EQ(phone().alternateSetting(0), 1);
    EXPECT_EQ(i->CurrentSetting->AlternateSetting, 1u);
    // Fetched again, since the current setting is now another node with its own list of pipes.
    PipeNode* newFirst = reinterpret_cast<PipeNode*>(i->CurrentSetting->Pipes.Flink);
    EXPECT_EQ(newFirst->PipeInformation->EndpointAddress, 0x84);
    EXPECT_EQ(newFirst->PipeInformation->PipeHandle, phone().endpoint(0x84));
}

TEST_F(GenericConfigurationTest, DeconfigurationUndoesTheStartAndARestartReadsNothingAgain)
{
    start(false);
    // The descriptors were read during start(); this is the figure the restart must not raise.
    const std::size_t reads = descriptorReads();
    clearCalls();
    selectLengths.clear();
    EXPECT_EQ(VexaUSB_Deconfigure(device_), STATUS_SUCCESS);
    EXPECT_EQ(calls(), (Calls{"StopDevice", "Detach"})); // the generic DestroyInterface records nothing
    EXPECT_EQ(x_->InterfaceContext, nullptr);
    EXPECT_EQ(x_->MatchedOps, nullptr);
    EXPECT_EQ(x_->ConfigurationHandle, nullptr);
    // One select request goes out, and after it the phone is back in configuration 0, the
    // unconfigured state.
    EXPECT_EQ(selectLengths, std::vector<USHORT>{88});
    EXPECT_EQ(phone().currentConfiguration(), 0);

    // The configuration tree outlived the deconfiguration, so the restart can select from it
    // without asking the phone.
    ASSERT_EQ(VexaUSB_ConfigureAndStart(device_), STATUS_SUCCESS);
    EXPECT_EQ(descriptorReads(), reads);
    EXPECT_EQ(phone().currentConfiguration(), 1);
    EXPECT_EQ(VexaUSB_ConfigureAndStart(device_), STATUS_SUCCESS); // started: nothing done

    // With requests refused the deconfiguration sends nothing, yet it still succeeds and clears
    // its handle, so that the device's own state is undone in any case.
    x_->RejectUrbs = 1;
    selectLengths.clear();
    EXPECT_EQ(VexaUSB_Deconfigure(device_), STATUS_SUCCESS);
    EXPECT_TRUE(selectLengths.empty());
    EXPECT_EQ(x_->ConfigurationHandle, nullptr);
}

TEST_F(ConfigurationTest, AFailedStartDeconfigures)
{
    attach(withList(kDetachingFunctions),
           {configuration(1, {interface(0, 0, 2, 0), endpoint(0x81, 2), endpoint(0x02, 2)})});
    // The failure comes at the last step, when the configuration has been selected and the
    // interface created, so there is something to undo.
    script("StartDevice", STATUS_DEVICE_NOT_READY);
    clearCalls();
    EXPECT_EQ(VexaUSB_ConfigureAndStart(device_), STATUS_DEVICE_NOT_READY);
    // Neither StopDevice nor Detach follows: a class whose StartDevice failed is not asked to
    // stop.
    EXPECT_EQ(calls(), Calls{"StartDevice"});
    EXPECT_EQ(x_->Stopped, 1);
    EXPECT_EQ(x_->ConfigurationHandle, nullptr);
    EXPECT_EQ(x_->InterfaceContext, nullptr); // the generic record is freed (leak check)
    EXPECT_EQ(phone().currentConfiguration(), 0);
    const std::vector<LogEntry> log = phone().log();
    ASSERT_FALSE(log.empty());
    // The last request on the wire is the one that deselects the configuration.
    EXPECT_EQ(log.back().kind, LogEntry::Kind::SelectConfiguration);
}

// The search works on lists in memory, so interface, setting and pipes are built by hand and no
// phone is needed.
TEST(GenericFindPipes, ChoosesABulkInOverAnEarlierInterruptInOnlyBeforeTheOutPipe)
{
    hkernel::Session session;
    struct Case {
        const char* what;
        std::vector<std::pair<UCHAR, UCHAR>> endpoints; // (address, type)
        NTSTATUS expected;
        UCHAR in, out;
    };
    // The search ends as soon as it has an IN and an OUT pipe. In the second row the interrupt IN
    // and the bulk OUT complete the pair, so the bulk IN at 0x81 after them is not considered.
    const Case cases[] = {
        {"interrupt IN, bulk IN, bulk OUT", {{0x83, 3}, {0x81, 2}, {0x02, 2}}, STATUS_SUCCESS, 0x81, 0x02},
        {"interrupt IN, bulk OUT, bulk IN", {{0x83, 3}, {0x02, 2}, {0x81, 2}}, STATUS_SUCCESS, 0x83, 0x02},
        {"no OUT pipe", {{0x81, 2}, {0x83, 3}}, STATUS_NO_SUCH_DEVICE, 0, 0},
        {"no IN pipe", {{0x01, 2}, {0x02, 2}}, STATUS_NO_SUCH_DEVICE, 0, 0},
    };
    for (const Case& c : cases) {
        // Filled completely before any address is taken from it, because growing the vector would
        // move its elements.
        std::vector<USB_ENDPOINT_DESCRIPTOR> descriptors;
        for (const auto& [address, type] : c.endpoints)
            descriptors.push_back({7, 5, address, type, 64, 0});
        // Has its final size from the start: the list links hold the addresses of its elements.
        std::vector<PipeNode> pipes(descriptors.size());
        InterfaceNode node{};
        SettingNode setting{};
        // The heads must be initialised before anything is inserted, as an empty list is one whose
        // head points to itself.
        InitializeListHead(&node.Settings);
        InitializeListHead(&setting.Pipes);
        InsertTailList(&node.Settings, &setting.Links);
        for (std::size_t i = 0; i < pipes.size(); ++i) {
            pipes[i].Endpoint = &descriptors[i];
            // Points at the pipe's own information block, since no configuration has been selected
            // that would supply another.
            pipes[i].PipeInformation = &pipes[i].Information;
            pipes[i].Information.EndpointAddress = descriptors[i].bEndpointAddress;
            InsertTailList(&setting.Pipes, &pipes[i].Links);
        }
        node.CurrentSetting = &setting;
        GenericInterfaceRecord record{};
        record.Interface = &node;
        UsbDeviceExtension x{};
        x.InterfaceContext = &record;
        DEVICE_OBJECT device{};
        device.DeviceExtension = &x;
        EXPECT_EQ(VexaUSB_GenericFindPipes(&device), c.expected) << c.what;
        // On failure the record is not looked at, which is why the in and out values of those rows
        // are 0.
        if (c.expected == STATUS_SUCCESS) {
            EXPECT_EQ(record.InPipe->EndpointAddress, c.in) << c.what;
            EXPECT_EQ(record.OutPipe->EndpointAddress, c.out) << c.what;
        }
    }
    EXPECT_EQ(session.finish(), "");
}

TEST_F(ConfigurationTest, OnTheLegacySystemAnEndpointlessFirstInterfaceIsCopiedIntoTheStacksRecord)
{
    // Has to come before attach(), because the driver's record takes its index from the reported
    // version. The assertion below confirms that it did.
    scriptedsupport::reportSystemVersion(1);
    attach(withList(kVendorList), {configuration(1, {interface(0, 0, 0, 0xFF)})});
    ASSERT_EQ(x_->DriverRecord->SystemVersionIndex, 1u);
    const Bytes two = configuration(2, {interface(0, 0, 0, 2, 2, 1), interface(1, 0, 2, 0x0A), endpoint(0x81, 2),
                                        endpoint(0x02, 2)});
    const Bytes firstWithPipe = configuration(2, {interface(0, 0, 1, 2, 2, 1), endpoint(0x83, 3, 16), interface(1, 0, 0, 0x0A)});
    const Bytes one = configuration(1, {interface(0, 0, 0, 2, 2, 1)});
    struct Case {
        const char* what;
        ULONG index;
        const Bytes* configuration;
        ULONG configurationSignature, interfaceSignature;
        UCHAR needsDescriptor;
        bool copied;
    };
    const ULONG conf = VEXA_LEGACY_CONFIGURATION_SIGNATURE, ifc = VEXA_LEGACY_INTERFACE_SIGNATURE;
    // The first row meets every condition. Each of the others differs from it in one: the system,
    // the number of interfaces, the first interface's endpoints, either signature, or the flag
    // that asks for the descriptor.
    const Case cases[] = {
        {"copied", 1, &two, conf, ifc, 1, true},
        {"not on a later system", 6, &two, conf, ifc, 1, false},
        {"one interface", 1, &one, conf, ifc, 1, false},
        {"the first interface has an endpoint", 1, &firstWithPipe, conf, ifc, 1, false},
        {"not the stack's configuration record", 1, &two, 0x12345678, ifc, 1, false},
        {"not the stack's interface record", 1, &two, conf, 0x12345678, 1, false},
        {"the interface record does not ask", 1, &two, conf, ifc, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x_->DriverRecord->SystemVersionIndex = c.index;
        // Zeroed for each row, so a descriptor field of nine zero bytes afterwards means that
        // nothing was copied.
        VexaLegacyInterfaceRecord interfaceRecord{};
        interfaceRecord.Signature = c.interfaceSignature;
        interfaceRecord.NeedsDescriptor = c.needsDescriptor;
        VexaLegacyConfigurationRecord configurationRecord{c.configurationSignature, &interfaceRecord};
        // A copy for each row, because the function takes a pointer to writable data and the
        // originals are shared between rows.
        Bytes descriptor = *c.configuration;
        VexaUSB_FixupLegacyConfiguration(device_, &configurationRecord,
                                         reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(descriptor.data()));
        const Bytes stored(interfaceRecord.Descriptor, interfaceRecord.Descriptor + 9);
        // Bytes 9 to 17 are the first interface descriptor, directly behind the 9-byte header.
        EXPECT_EQ(stored, c.copied ? Bytes(descriptor.begin() + 9, descriptor.begin() + 18) : Bytes(9, 0));
    }
    // Puts back the index the device was attached with, so that teardown runs under the same one.
    x_->DriverRecord->SystemVersionIndex = 1;
}

// Damaged configuration descriptors from the device: the tree is built or refused, never read out
// of bounds (the sanitiser build), and nothing is left behind.
TEST_F(ConfigurationTest, RandomlyDamagedDescriptorsAreBuiltOrRefusedSafely)
{
    // Has something for each part of the parser: an interface association, a class-specific
    // descriptor, an alternate setting, and a gap at interface 2 that asks for a fake one.
    const Bytes good = configuration(
        3, {{8, 0x0B, 0, 2, 2, 2, 1, 0}, interface(0, 0, 1, 2, 2, 1), {5, 0x24, 0, 0x10, 1}, endpoint(0x83, 3, 16),
            interface(1, 0, 2, 0x0A), endpoint(0x81, 2), endpoint(0x02, 2), interface(1, 1, 0, 0x0A),
            interface(3, 0, 0, 0xFF)});
    attach(withList(kVendorList), {good});
    x_->FakeMissingInterfaces = 1;
    x_->MinimumIntPipeInterval = 4;
    // A fixed seed makes each run the same, so a failure can be repeated.
    std::mt19937 random(20261215);
    const std::size_t before = hkernel::poolBlocks(VEXA_USB_TAG_ZEROED) + hkernel::poolBlocks(VEXA_USB_TAG_PLAIN);
    int built = 0;
    for (int run = 0; run < 300; ++run) {
        Bytes damaged = good;
        // One to four bytes are changed. About a quarter of them become 0, 1 or 2, values that are
        // hard on length and count fields.
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < changes; ++k)
            damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random() % 4 == 0 ? random() % 3 : random());
        // In about a fifth of the runs the end is cut off as well, possibly down to no bytes at
        // all, so the header may claim more than is there.
        if (random() % 5 == 0)
            damaged.resize(random() % damaged.size());
        phone().setConfiguration(0, damaged);
        NTSTATUS status;
        ConfigurationTree* root = VexaUSB_BuildConfigurationTree(device_, x_, &status);
        // A tree and a success status have to come together; a tree with a failure would be leaked
        // by callers that look at the status.
        EXPECT_EQ(root != nullptr, NT_SUCCESS(status));
        if (root) {
            ++built;
            VexaUSB_FreeConfigurationTree(device_, root);
        }
        // The normalisation alone, on exactly the bytes given.
        PUSB_CONFIGURATION_DESCRIPTOR copy = nullptr;
        // Called directly as well, since here the length passed is the vector's own size and does
        // not depend on how the tree's builder fetches the bytes.
        if (NT_SUCCESS(VexaUSB_NormalizeConfigurationDescriptor(&copy, x_, damaged.data(),
                                                                static_cast<ULONG>(damaged.size()), TRUE)))
            ExFreePool(copy);
    }
    // Without this the test would also pass if every descriptor were refused and the building and
    // freeing of trees had not been exercised.
    EXPECT_GT(built, 0);
    // One block more than before the loop, whatever the number of runs; a leak in any run would
    // raise the figure further.
    EXPECT_EQ(hkernel::poolBlocks(VEXA_USB_TAG_ZEROED) + hkernel::poolBlocks(VEXA_USB_TAG_PLAIN), before + 1)
        << "only the device descriptor copy stays";
}

} // namespace
