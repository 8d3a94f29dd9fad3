// The WMC/CDC interface layer above a simulated phone: which master interfaces become objects,
// the subordinates and data pipes they find, the one SELECT_CONFIGURATION of a function, the MAC
// address of an Ethernet-model function, the requests built for the master, and the copy of a
// configuration descriptor.
#include "CdcFunctionList.h"
#include "UsbDeviceFixture.h"
#include "hkernel/Pool.h"
#include "usblib/Memory.h"
#include "usbsim/Descriptors.h"
#include "wmc/WmcInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace testclass;
using usbsim::Bytes;
using usbsim::EndpointInfo;
using usbsim::InterfaceInfo;
using usbsim::LogEntry;

// The version goes out low byte first: the default 0x0110 gives the bytes 10 01, and 0x00FF gives
// FF 00, the highest value still below 1.00.
Bytes header(std::uint16_t bcd = 0x0110) { return {5, 0x24, 0x00, std::uint8_t(bcd), std::uint8_t(bcd >> 8)}; }
// Byte 3, the controlling interface, is left at zero, the number that master() uses. The length
// byte follows the list: unionOf({1}) is 05 24 06 00 01, while unionOf({}) is four bytes long and
// names no subordinate.
Bytes unionOf(std::vector<std::uint8_t> subordinates)
{
    Bytes b(4 + subordinates.size());
    b[0] = std::uint8_t(b.size());
    b[1] = 0x24;
    b[2] = 0x06;
    std::copy(subordinates.begin(), subordinates.end(), b.begin() + 4);
    return b;
}
// Joins functional descriptors in the order written, so a case can leave one out simply by not
// adding it.
Bytes operator+(const Bytes& a, const Bytes& b)
{
    Bytes out(a.size() + b.size());
    std::copy(a.begin(), a.end(), out.begin());
    std::copy(b.begin(), b.end(), out.begin() + std::ptrdiff_t(a.size()));
    return out;
}
const Bytes kAcm{4, 0x24, 0x02, 0x02};
const Bytes kDeviceManagement{7, 0x24, 0x14, 0x00, 0x01, 0x00, 0x02};
// Byte 3 is the index of the string holding the MAC address. It has to stay 4, the index under
// which start() stores that string. The bytes EA 05 are a maximum segment size of 0x05EA, or 1514.
const Bytes kEthernet{13, 0x24, 0x0F, 4, 0, 0, 0, 0, 0xEA, 0x05, 0, 0, 0};

// Interface 0 of the communications class (2) with one interrupt IN endpoint, 0x83. The subclass
// and the functional descriptors are what the cases vary.
InterfaceInfo master(std::uint8_t subClass, Bytes functional)
{
    return InterfaceInfo{0, 0, 2, subClass, 1, 0, std::move(functional), {EndpointInfo{0x83, 0x03, 16, 10, {}}}};
}
// A data class (0x0A) interface with one bulk endpoint in each direction: 0x81 is IN because bit 7
// is set, 0x02 is OUT.
InterfaceInfo dataInterface(std::uint8_t number)
{
    return InterfaceInfo{number, 0, 0x0A, 0, 0, 0, {}, {EndpointInfo{0x81, 0x02, 64, 0, {}}, EndpointInfo{0x02, 0x02, 64, 0, {}}}};
}

class WmcInterfaceTest : public UsbDeviceTest {
protected:
    // The phone with these interfaces, configured by the library through the CDC operations.
    NTSTATUS start(std::vector<InterfaceInfo> interfaces, const Bytes& macString = {})
    {
        // The match list must be in the descriptor before attach(), and the string must be in the
        // phone before the start, because the start is what reads the MAC address. An empty
        // macString leaves string 4 unset.
        ClassDriverDescriptor d = descriptor();
        d.FunctionMatchList = kCdcList;
        usbsim::ConfigurationInfo c;
        c.interfaces = std::move(interfaces);
        attach(d, {usbsim::configurationDescriptor(c)});
        if (!macString.empty())
            phone().setString(4, macString, 0);
        return VexaUSB_ConfigureAndStart(device_);
    }
    // Null when the start was refused, so a test has to check it before looking inside.
    WmcInterfaceObject* object() const { return static_cast<WmcInterfaceObject*>(x_->InterfaceContext); }
    // Adds one for each SELECT_CONFIGURATION in the phone's log; the comparison counts as 0 or 1.
    std::size_t selections()
    {
        std::size_t n = 0;
        for (const LogEntry& e : phone().log())
            n += e.kind == LogEntry::Kind::SelectConfiguration;
        return n;
    }
};

TEST_F(WmcInterfaceTest, MasterInterfacesBecomeObjectsOfTheirKind)
{
    // A union naming ten interfaces of which the configuration has the first eight: only those
    // eight are looked for.
    std::vector<InterfaceInfo> eightOfTen{master(0x02, header() + kAcm + unionOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})),
                                          dataInterface(1)};
    // Interfaces 2 to 8 need no endpoints, as only their presence matters here. Numbers 9 and 10
    // stay absent, and since an ACM union naming a missing interface is refused, acceptance shows
    // that they were not looked up.
    for (std::uint8_t i = 2; i <= 8; ++i)
        eightOfTen.push_back(InterfaceInfo{i, 0, 0x0A, 0, 0, 0, {}, {}});
    struct Case {
        const char* what;
        std::vector<InterfaceInfo> interfaces;
        bool accepted;
        // Compared for accepted cases only; a refused case has no object to hold a count.
        ULONG subordinates;
    };
    // The same fault weighs differently by subclass: ACM (0x02) is refused when its union names
    // nobody or a missing interface, while device management (0x09) is accepted with no
    // subordinates in the same situation.
    const Case cases[] = {
        {"ACM with its data interface", {master(0x02, header() + kAcm + unionOf({1})), dataInterface(1)}, true, 1},
        {"CDC 1.10 is taken, below 1.00 not", {master(0x02, header(0x00FF) + kAcm + unionOf({1})), dataInterface(1)}, false, 0},
        {"no header", {master(0x02, kAcm + unionOf({1})), dataInterface(1)}, false, 0},
        {"ACM without its descriptor", {master(0x02, header() + unionOf({1})), dataInterface(1)}, false, 0},
        {"ACM union naming nobody", {master(0x02, header() + kAcm + unionOf({})), dataInterface(1)}, false, 0},
        {"ACM union naming a missing interface", {master(0x02, header() + kAcm + unionOf({5})), dataInterface(1)}, false, 0},
        {"device management without a union", {master(0x09, header() + kDeviceManagement)}, true, 0},
        {"device management naming a missing interface", {master(0x09, header() + kDeviceManagement + unionOf({5}))}, true, 0},
        {"an unknown subclass", {master(0x77, header() + kAcm + unionOf({1})), dataInterface(1)}, false, 0},
        {"ten subordinates named, eight used", eightOfTen, true, 8},
        {"MCPC with an MDLM descriptor", {master(0x88, header() + Bytes{5, 0x44, 0x12, 1, 0})}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NTSTATUS status = start(c.interfaces);
        EXPECT_EQ(NT_SUCCESS(status), c.accepted) << std::hex << status;
        if (c.accepted) {
            ASSERT_NE(object(), nullptr);
            EXPECT_EQ(object()->SubordinateCount, c.subordinates);
            EXPECT_EQ(object()->Master->InterfaceNumber, 0u);
            EXPECT_EQ(selections(), 1u);
        } else {
            EXPECT_EQ(object(), nullptr);
        }
        // Every case attaches its own device, so this one has to go first. The pool count below
        // then covers both outcomes: an accepted object is released by the removal, a refused one
        // must already have been released by the failed start.
        UsbLibTest::removeDevice(device_);
        device_ = nullptr;
        EXPECT_EQ(hkernel::poolBlocks(VEXA_USB_TAG_ZEROED), 0u); // nothing of a refused object stays
    }
}

TEST_F(WmcInterfaceTest, TheDataPipesAreTheFirstSubordinatesAndASecondObjectSendsNoSelection)
{
    ASSERT_EQ(start({master(0x02, header() + kAcm + unionOf({1})), dataInterface(1)}), STATUS_SUCCESS);
    WmcDataPipes pipes{};
    // Goes through the operations of the matched list entry, the way a caller without knowledge of
    // the CDC layer would, and not by calling VexaCDC_GetDataPipes directly.
    ASSERT_EQ(x_->MatchedOps->GetInterfaceInfo(device_, &pipes), STATUS_SUCCESS);
    EXPECT_EQ(pipes.Count, 2u);
    ASSERT_NE(pipes.Interface, nullptr);
    EXPECT_EQ(pipes.Interface->InterfaceNumber, 1);
    ASSERT_NE(pipes.InPipe, nullptr);
    ASSERT_NE(pipes.OutPipe, nullptr);
    EXPECT_EQ(pipes.InPipe->EndpointAddress, 0x81);
    EXPECT_EQ(pipes.OutPipe->EndpointAddress, 0x02);
    EXPECT_NE(object()->NotificationIrp, nullptr); // configured: the notification resources exist
    EXPECT_EQ(object()->KindDescriptor[2], 0x02);   // the ACM descriptor is kept

    // A second object of the same master finds the configuration already selected.
    WmcInterfaceObject* second = nullptr;
    // The second object is handed back through the pointer only and does not replace the one in
    // InterfaceContext, so the test has to destroy it itself.
    EXPECT_EQ(VexaCDC_CreateInterfaceObject(device_, object()->Master->CurrentSetting, &second), STATUS_SUCCESS);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(selections(), 1u);
    VexaCDC_DestroyInterfaceObject(second);

    // Without an object the call still succeeds and still writes a count of 2, but leaves the
    // pipes null. A caller therefore has to test the pipe pointers, not the status or the count.
    WmcDataPipes none{};
    EXPECT_EQ(VexaCDC_GetDataPipes(nullptr, &none), STATUS_SUCCESS);
    EXPECT_EQ(none.Count, 2u);
    EXPECT_EQ(none.InPipe, nullptr);
}

TEST_F(WmcInterfaceTest, AnEthernetFunctionReadsItsMacAddress)
{
    // Twelve hexadecimal digits make six bytes, two digits each: "0A" becomes 0x0A and "5F"
    // becomes 0x5F.
    ASSERT_EQ(start({master(0x06, header() + kEthernet + unionOf({1})), dataInterface(1)},
                    usbsim::stringDescriptor("0A1B2C3D4E5F")),
              STATUS_SUCCESS);
    ASSERT_NE(object(), nullptr);
    EXPECT_EQ(object()->EthernetModel, 1);
    EXPECT_EQ(Bytes(object()->MacAddress, object()->MacAddress + 6), (Bytes{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
    UsbLibTest::removeDevice(device_);
    // The same address in lower case: a string that cannot be parsed fails the whole start, not
    // just the address.
    EXPECT_NE(start({master(0x06, header() + kEthernet + unionOf({1})), dataInterface(1)},
                    usbsim::stringDescriptor("0a1b2c3d4e5f")),
              STATUS_SUCCESS);
    EXPECT_EQ(object(), nullptr);

    struct Case {
        const char16_t* text;
        NTSTATUS status;
    };
    // The refused texts also have twelve characters, so it is a character that fails them and not
    // the length: a lower case f or a G in the last place, or a space in the fifth.
    const Case cases[] = {{u"0A1B2C3D4E5F", STATUS_SUCCESS}, {u"FFFFFFFFFFFF", STATUS_SUCCESS},
                          {u"0A1B2C3D4E5f", STATUS_UNSUCCESSFUL}, {u"0A1B2C3D4E5G", STATUS_UNSUCCESSFUL},
                          {u"0A1B 2C3D4E5", STATUS_UNSUCCESSFUL}};
    for (const Case& c : cases) {
        UCHAR mac[6] = {};
        EXPECT_EQ(VexaCDC_ParseMacString(reinterpret_cast<const WCHAR*>(c.text), mac), c.status);
    }
}

TEST_F(WmcInterfaceTest, RequestsForTheMasterInterface)
{
    ASSERT_EQ(start({master(0x02, header() + kAcm + unionOf({1})), dataInterface(1)}), STATUS_SUCCESS);
    struct Case {
        UCHAR type;
        ULONG length;
        bool buffer;
        NTSTATUS status;
        USHORT function;
    };
    UCHAR given[7] = {};
    // Bits 5 and 6 of the request type choose the URB function. In 0x21 they are 1 (class), in
    // 0xC1 they are 2 (vendor); 0x01 has 0 (standard) and 0x61 has 3 (reserved), and neither of
    // those gets a URB.
    const Case cases[] = {
        {0x21, 7, true, STATUS_SUCCESS, URB_FUNCTION_CLASS_INTERFACE},
        {0xC1, 4, false, STATUS_SUCCESS, URB_FUNCTION_VENDOR_INTERFACE},
        {0x01, 0, false, STATUS_INVALID_PARAMETER, 0},
        {0x61, 0, false, STATUS_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        // Starts with a value that no case expects, so a status left unwritten would show.
        NTSTATUS status = STATUS_PENDING;
        PURB urb = VexaCDC_BuildInterfaceRequest(object(), &status, c.type, 0x20, 0x1234, c.buffer ? given : nullptr, c.length);
        EXPECT_EQ(status, c.status);
        if (!NT_SUCCESS(c.status)) {
            EXPECT_EQ(urb, nullptr);
            continue;
        }
        ASSERT_NE(urb, nullptr);
        const auto& r = urb->UrbControlVendorClassRequest;
        EXPECT_EQ(r.Hdr.Function, c.function);
        EXPECT_EQ(r.Request, 0x20);
        EXPECT_EQ(r.Value, 0x1234);
        // The index is the number of the master interface, which is 0 in this configuration.
        EXPECT_EQ(r.Index, 0);
        EXPECT_EQ(r.TransferFlags, 0u);
        EXPECT_EQ(r.TransferBufferLength, c.length);
        // A buffer passed in is used in place and stays the caller's. With a null buffer and a
        // length of 4 the builder allocates one, which the caller must free apart from the URB,
        // and first, since the URB holds the only pointer to it.
        if (c.buffer) {
            EXPECT_EQ(r.TransferBuffer, given);
        } else {
            ASSERT_NE(r.TransferBuffer, nullptr);
            ExFreePool(r.TransferBuffer);
        }
        ExFreePool(urb);
    }
    // The request type is a valid one, so the refusal comes from this flag alone, and
    // STATUS_CANCELLED tells it apart from the invalid parameter above.
    x_->RejectUrbs = 1;
    NTSTATUS status = STATUS_PENDING;
    EXPECT_EQ(VexaCDC_BuildInterfaceRequest(object(), &status, 0x21, 0x22, 3, nullptr, 0), nullptr);
    EXPECT_EQ(status, STATUS_CANCELLED);
    x_->RejectUrbs = 0;
}

TEST_F(WmcInterfaceTest, ConfigurationCopiesAreWalkedByLength)
{
    usbsim::ConfigurationInfo c;
    c.interfaces = {master(0x02, header() + kAcm + unionOf({1})), dataInterface(1)};
    const Bytes raw = usbsim::configurationDescriptor(c);
    // Takes the bytes by value because the callee wants a non-const pointer. The result is
    // measured by the copy's own wTotalLength, and a copy is freed even if the status is a
    // failure.
    const auto copyOf = [](Bytes bytes, ULONG index, NTSTATUS* status) {
        PUSB_CONFIGURATION_DESCRIPTOR copy = nullptr;
        *status = VexaCDC_CopyConfigurationDescriptor(&copy, reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.data()), index);
        Bytes out;
        if (copy) {
            if (NT_SUCCESS(*status))
                out.assign(reinterpret_cast<PUCHAR>(copy), reinterpret_cast<PUCHAR>(copy) + copy->wTotalLength);
            ExFreePool(copy);
        }
        return out;
    };
    NTSTATUS status;
    EXPECT_EQ(copyOf(raw, 5, &status), raw);
    EXPECT_EQ(status, STATUS_SUCCESS);

    // The legacy index keeps the header, the interfaces and the endpoints only.
    const Bytes legacy = copyOf(raw, 1, &status);
    EXPECT_EQ(status, STATUS_SUCCESS);
    // The three class-specific descriptors take 5 + 4 + 5 = 14 bytes, so the copy must be exactly
    // 14 bytes shorter than the source.
    const std::size_t functionalBytes = header().size() + kAcm.size() + unionOf({1}).size();
    EXPECT_EQ(legacy.size(), raw.size() - functionalBytes);
    EXPECT_EQ(legacy[2] | (legacy[3] << 8), static_cast<int>(legacy.size()));
    // Starts behind the 9-byte configuration descriptor and steps by each bLength. Only types 4
    // (interface) and 5 (endpoint) may turn up.
    for (std::size_t at = 9; at < legacy.size(); at += legacy[at])
        EXPECT_TRUE(legacy[at + 1] == 4 || legacy[at + 1] == 5);

    Bytes shortOne = raw;
    // A descriptor needs at least two bytes, for its length and its type, so a walk cannot go on
    // from a length of 1.
    shortOne[9] = 1; // the first interface descriptor's bLength
    copyOf(shortOne, 5, &status);
    EXPECT_EQ(status, STATUS_INVALID_PARAMETER);
    Bytes past = raw;
    // An endpoint descriptor is 7 bytes long, so this is the bLength of the last one; 40 reaches
    // 33 bytes beyond the end.
    past[raw.size() - 7] = 40; // the last endpoint runs past wTotalLength
    copyOf(past, 5, &status);
    EXPECT_EQ(status, STATUS_INVALID_PARAMETER);
    Bytes notAConfiguration = raw;
    // Byte 1 is the descriptor type: 4 marks an interface, where a configuration has 2.
    notAConfiguration[1] = 4;
    copyOf(notAConfiguration, 5, &status);
    EXPECT_EQ(status, STATUS_INVALID_PARAMETER);
}

} // namespace
