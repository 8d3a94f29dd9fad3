// The control requests of the serial protocols on the modem's device: what each synchronous
// routine sends, and how an asynchronous one carried by the application's request ends with the
// strict and the lenient mapping, a phone that did not respond or went away, and the port-status
// check.
#include "ModemFixture.h"

#include "hkernel/Kernel.h"
#include "serial/ControlRequests.h"

#include <gtest/gtest.h>

#include <vector>

namespace serialtest {
namespace {

using usbsim::Bytes;
using usbsim::ControlAnswer;
using usbsim::LogEntry;

// Tests drive the request routines directly and then read the simulated phone's log, so each
// expectation is about the setup packet that reached the phone and not just the returned status.
// The log must be cleared before each case, because the counts below cover everything since the
// last clear.
class ControlRequestsTest : public ModemTest {
protected:
    // The two interface numbers differ on purpose: the index field of a logged request then shows
    // whether a routine addressed the data interface (1) or the communication interface (0).
    SerialExtension* port()
    {
        SerialExtension* s = add();
        EXPECT_NE(s, nullptr);
        s->UsbExtension->Stopped = 0;
        s->DataInterface = 1;
        s->CommInterface = 0;
        return s;
    }
    std::vector<LogEntry> controls()
    {
        std::vector<LogEntry> out;
        // Bits 0x60 of the request type hold its category, and zero there is a standard request.
        // 0x41 & 0x60 gives 0x40 and is kept, while an enumeration request such as 0x80 gives 0
        // and is dropped.
        for (const LogEntry& e : phone().controlLog())
            if ((e.setup.requestType & 0x60) != 0) // vendor and class requests only
                out.push_back(e);
        return out;
    }
    std::size_t portStatusRequests()
    {
        std::size_t n = 0;
        // The comparison adds 0 or 1. Port-status checks are looked for in the whole log, not in
        // the control log that controls() reads.
        for (const LogEntry& e : phone().log())
            n += e.kind == LogEntry::Kind::PortStatus;
        return n;
    }
};

TEST_F(ControlRequestsTest, SynchronousRequestsAddressTheirInterface)
{
    SerialExtension* s = port();
    // Sixteen type and request pairs are answered alike, so a routine that picks the wrong pair
    // among them still succeeds and the mismatch shows in the setup packet comparison.
    for (std::uint8_t type : {0x41, 0xC1, 0x21, 0xA1})
        for (std::uint8_t request : {0x02, 0x05, 0x0F, 0x22})
            phone().onControl(type, request, [](const usbsim::SetupPacket&, const Bytes&) { return ControlAnswer::ok(Bytes(576, 0x5A)); });
    UCHAR two[2] = {1, 2};
    std::vector<UCHAR> block(576);
    // The lambdas capture nothing and so convert to plain function pointers. Each is given both
    // buffers and uses the one its request needs.
    struct Case {
        const char* what;
        NTSTATUS (*send)(SerialExtension*, PUCHAR, PUCHAR);
        std::uint8_t type, request;
        std::uint16_t value, index, length;
    };
    // Vendor requests are expected at the data interface and class requests at the communication
    // interface, except the "interface in" row, whose index 3 comes straight from its argument.
    // The "class out" row expects value 1 although no argument of that call is 1: the routine
    // supplies it.
    const Case cases[] = {
        {"vendor out", [](SerialExtension* s, PUCHAR b, PUCHAR) { return VexaMODEM_VendorRequestOut(s, 0x05, 0x1234, b, 2); },
         0x41, 0x05, 0x1234, 1, 2},
        {"vendor block", [](SerialExtension* s, PUCHAR, PUCHAR k) { return VexaMODEM_ReadVendorBlock(s, k); },
         0xC1, 0x0F, 0, 1, 576},
        {"class out, value 1", [](SerialExtension* s, PUCHAR b, PUCHAR) { return VexaMODEM_ClassRequestOutSync(s, 0x02, 0, b, 2); },
         0x21, 0x02, 1, 0, 2},
        {"interface in", [](SerialExtension* s, PUCHAR b, PUCHAR) {
             return VexaMODEM_InterfaceRequestSync(s, 0x05, 7, 3, b, 2, URB_FUNCTION_CLASS_INTERFACE);
         }, 0xA1, 0x05, 7, 3, 2},
        {"control lines", [](SerialExtension* s, PUCHAR, PUCHAR) { return VexaCDC_SetControlLineState(s, 3); },
         0x21, 0x22, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        phone().clearLog();
        EXPECT_EQ(c.send(s, two, block.data()), STATUS_SUCCESS);
        const auto sent = controls();
        // This must stop the test on failure, since the lines below index the first entry.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].setup.requestType, c.type);
        EXPECT_EQ(sent[0].setup.request, c.request);
        EXPECT_EQ(sent[0].setup.value, c.value);
        EXPECT_EQ(sent[0].setup.index, c.index);
        EXPECT_EQ(sent[0].setup.length, c.length);
    }
    // Checking the last of the 576 bytes shows that the block was filled to its end.
    EXPECT_EQ(block[575], 0x5A);
    // While the library rejects URBs nothing goes out.
    phone().clearLog();
    // With the flag set both a class and a vendor routine must fail before anything reaches the
    // phone.
    s->UsbExtension->RejectUrbs = 1;
    EXPECT_EQ(VexaCDC_SetControlLineState(s, 1), STATUS_CANCELLED);
    EXPECT_EQ(VexaMODEM_VendorRequestOut(s, 0x05, 0, two, 2), STATUS_CANCELLED);
    EXPECT_TRUE(controls().empty());
    s->UsbExtension->RejectUrbs = 0;
}

// SerialRequest takes a bare handler with only a device and an IRP, so the port and the completion
// mapping travel through these globals. Both must be set before a SerialRequest is constructed,
// because its constructor already calls the handler.
VEXA_SERIAL_REQUEST_COMPLETION* g_completion = nullptr;
SerialExtension* g_port = nullptr;
// Static storage keeps the bytes valid after sendClassRequest has returned, while the transfer may
// still be under way.
UCHAR g_coding[7] = {0x80, 0x25, 0, 0, 0, 0, 8};

NTSTATUS sendClassRequest(PDEVICE_OBJECT, PIRP irp)
{
    return VexaMODEM_ClassRequestAsync(g_port, irp, 0x20, 0, g_coding, sizeof g_coding, g_completion);
}

TEST_F(ControlRequestsTest, AnAsynchronousRequestEndsTheApplicationsRequest)
{
    SerialExtension* s = port();
    g_port = s;
    struct Case {
        const char* what;
        ControlAnswer answer;
        VEXA_SERIAL_REQUEST_COMPLETION* completion;
        ULONG heuristics;
        ULONG portStatus;
        bool rejecting;
        NTSTATUS status;
        std::size_t sent, portChecks;
    };
    const ULONG connected = USBD_PORT_ENABLED | USBD_PORT_CONNECTED;
    // The phone leaves on the last but one and stays away.
    const Case cases[] = {
        {"taken", ControlAnswer::ok(), &VexaMODEM_RequestStatusStrict, 0, connected, false, STATUS_SUCCESS, 1, 0},
        {"stall, strict", ControlAnswer::stall(), &VexaMODEM_RequestStatusStrict, 0, connected, false, STATUS_INVALID_PARAMETER, 1, 0},
        {"stall, lenient", ControlAnswer::stall(), &VexaMODEM_RequestStatusLenient, 0, connected, false, STATUS_SUCCESS, 1, 0},
        {"not answered, strict", ControlAnswer::noResponse(), &VexaMODEM_RequestStatusStrict, 0, connected, false, STATUS_IO_TIMEOUT, 1, 0},
        {"not answered, lenient", ControlAnswer::noResponse(), &VexaMODEM_RequestStatusLenient, 0, connected, false, STATUS_IO_TIMEOUT, 1, 0},
        {"not answered, port gone", ControlAnswer::noResponse(), &VexaMODEM_RequestStatusStrict, 0x2, 0, false, STATUS_SUCCESS, 1, 1},
        {"stall, port still connected", ControlAnswer::stall(), &VexaMODEM_RequestStatusStrict, 0x2, connected, false, STATUS_INVALID_PARAMETER, 1, 1},
        {"stall, port gone", ControlAnswer::stall(), &VexaMODEM_RequestStatusStrict, 0x2, 0, false, STATUS_SUCCESS, 1, 1},
        {"rejecting URBs", ControlAnswer::ok(), &VexaMODEM_RequestStatusStrict, 0, connected, true, STATUS_CANCELLED, 0, 0},
        {"the phone leaves, strict", ControlAnswer::gone(), &VexaMODEM_RequestStatusStrict, 0, connected, false, STATUS_DEVICE_NOT_CONNECTED, 1, 0},
        {"the phone gone, lenient", ControlAnswer::ok(), &VexaMODEM_RequestStatusLenient, 0, connected, false, STATUS_DEVICE_NOT_CONNECTED, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        phone().clearLog();
        // The rejecting row sends nothing, so an answer scripted for it would find no request to
        // take it.
        if (!c.rejecting)
            phone().scriptControl(0x21, 0x20, c.answer);
        hub_->setPortStatus(s->UsbExtension->PhysicalDeviceObject, c.portStatus);
        // Bit 0x1 stays on in each row; a row with 0x2 therefore runs with 0x3.
        s->Parameters.EnableSurpriseRemovalHeuristics = 0x1 | c.heuristics;
        s->UsbExtension->RejectUrbs = c.rejecting;
        g_completion = c.completion;
        {
            // The inner block destroys the request before the log is counted. Its destructor frees
            // the IRP and records a failure if the request never completed.
            SerialRequest r(s->DeviceObject, IRP_MJ_DEVICE_CONTROL, IOCTL_SERIAL_SET_LINE_CONTROL, 0, &sendClassRequest);
            hkernel::settle();
            ASSERT_TRUE(r.completed);
            EXPECT_EQ(r.status, c.status);
        }
        EXPECT_EQ(controls().size(), c.sent);
        EXPECT_EQ(portStatusRequests(), c.portChecks);
    }
    s->UsbExtension->RejectUrbs = 0;
}

} // namespace
} // namespace serialtest
