// A child's internal IOCTLs and URBs as a class driver above it sends them: what the child answers
// itself, what it refuses, what it rewrites and what reaches the phone, and the one-at-a-time
// queue of the children's control requests.
#include "BusFixture.h"

#include "hkernel/Faults.h"
#include "hkernel/Kernel.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace bustest {
namespace {

// The two functions have different endpoint addresses, so a test can tell whose pipes it was
// given. The top bit marks an IN endpoint: 0x81 is endpoint 1 in, 0x02 endpoint 2 out.
const usbsim::ConfigurationInfo kTwoFunctionsWithPipes = configuration({interface(0, 0xFF, 0, 0, {}, {bulk(0x81), bulk(0x02)}),
                                                                interface(1, 0xFF, 0, 0, {}, {bulk(0x83), bulk(0x04)})});

// An internal IOCTL sent to a device; `wait` collects it when it was left pending.
struct Request {
    KEVENT done;
    IO_STATUS_BLOCK io{};
    PIRP irp = nullptr;
    NTSTATUS returned = STATUS_PENDING;

    // Builds and sends the request. The completion writes to done and io and frees the IRP, so the
    // object must outlive the request and irp may be used just while the request is pending. A
    // call passes either an argument or an output buffer, because the argument would overwrite the
    // output length.
    Request(PDEVICE_OBJECT target, ULONG code, PVOID argument, PVOID out = nullptr, ULONG outLength = 0)
    {
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        irp = IoBuildDeviceIoControlRequest(code, target, nullptr, 0, out, outLength, TRUE, &done, &io);
        if (argument) // the URB; Argument1 shares its place with the output length
            IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = argument;
        returned = IoCallDriver(target, irp);
    }
    // A request that didn't return pending has already ended. Otherwise the event tells, and this
    // check never waits.
    bool finished() { return returned != STATUS_PENDING || KeReadStateEvent(&done) != 0; }
    // Waits without a time limit when the request was left pending, so something must be on the
    // way to end it: an answer, an abort or a cancel.
    NTSTATUS status()
    {
        hkernel::settle();
        if (returned == STATUS_PENDING)
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        return io.Status;
    }
};

// Waits for the end of the request, so a URB on the caller's stack is fine. A request that stays
// unanswered needs a named Request instead.
NTSTATUS submit(PDEVICE_OBJECT child, URB& urb) { return Request(child, IOCTL_INTERNAL_USB_SUBMIT_URB, &urb).status(); }

// The buffer stays the caller's. After the request TransferBufferLength holds the number of bytes
// returned, so a caller that reuses the URB has to build it again.
URB descriptorRequest(UCHAR type, PVOID buffer, ULONG length)
{
    URB urb{};
    urb.UrbHeader.Length = sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST);
    urb.UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    urb.UrbControlDescriptorRequest.DescriptorType = type;
    urb.UrbControlDescriptorRequest.TransferBuffer = buffer;
    urb.UrbControlDescriptorRequest.TransferBufferLength = length;
    return urb;
}

// Builds a request without a data stage. The function decides the request type the phone sees:
// URB_FUNCTION_VENDOR_INTERFACE arrives as 0x41 and URB_FUNCTION_CLASS_INTERFACE as 0x21, the
// values the tests script their answers under.
URB vendorRequest(USHORT function, UCHAR request, USHORT index = 0)
{
    URB urb{};
    urb.UrbHeader.Length = sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    urb.UrbHeader.Function = function;
    urb.UrbControlVendorClassRequest.Request = request;
    urb.UrbControlVendorClassRequest.Index = index;
    return urb;
}

class ChildRequestsTest : public BusTest {
protected:
    // The checks in here report a failure without stopping, so each test asserts the number of
    // children before it indexes the list.
    std::vector<PDEVICE_OBJECT> plugAndList(const usbsim::ConfigurationInfo& c)
    {
        PDEVICE_OBJECT pdo = plug(c);
        EXPECT_EQ(start(pdo), STATUS_SUCCESS);
        parent_ = pdo;
        std::vector<PDEVICE_OBJECT> out;
        for (const auto& k : children(pdo))
            out.push_back(k.pdo);
        return out;
    }
    usbsim::UsbDevice& phone() { return phones_.back(); }
    PDEVICE_OBJECT parent_ = nullptr;
};

TEST_F(ChildRequestsTest, PortRequestsThatWouldDisturbTheSiblingsAreAnsweredAtTheChild)
{
    const auto kids = plugAndList(kTwoFunctionsWithPipes);
    ASSERT_EQ(kids.size(), 2u);
    // Plugging and starting have already produced traffic, which must not be taken for the
    // child's.
    phone().clearLog();
    // The port reset is reported as done although nothing was reset, while the other requests are
    // refused. A real reset would hit the sibling as well.
    const struct {
        ULONG code;
        NTSTATUS status;
    } cases[] = {
        {IOCTL_INTERNAL_USB_RESET_PORT, STATUS_SUCCESS},
        {IOCTL_INTERNAL_USB_ENABLE_PORT, STATUS_INVALID_PARAMETER},
        {IOCTL_INTERNAL_USB_CYCLE_PORT, STATUS_INVALID_PARAMETER},
        {0x22280F, STATUS_INVALID_PARAMETER},
        {0x222813, STATUS_INVALID_PARAMETER},
        {0x222817, STATUS_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Request(kids[0], c.code, nullptr).status(), c.status);
    }
    // The text after the check is evaluated just when the check fails, that is, when the log has a
    // first entry.
    EXPECT_TRUE(phone().log().empty()) << "nothing reached the phone: " << phone().log().front().text();

    // The private cycle is the composite device's own.
    EXPECT_EQ(Request(kids[0], 0x222807, nullptr).status(), STATUS_SUCCESS);
    const auto log = phone().log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, usbsim::LogEntry::Kind::CyclePort);
}

TEST_F(ChildRequestsTest, AChildReadsTheCompositeConfigurationButSeesItselfAsAOneConfigurationDevice)
{
    const auto kids = plugAndList(kTwoFunctionsWithPipes);
    const Bytes composite = usbsim::configurationDescriptor(kTwoFunctionsWithPipes);
    // The buffer is larger than the descriptor, so the returned length shows the true size instead
    // of a cut.
    UCHAR whole[512] = {};
    Request r(kids[1], 0x22280B, nullptr, whole, sizeof whole);
    ASSERT_EQ(r.status(), STATUS_SUCCESS);
    ASSERT_EQ(r.io.Information, composite.size());
    EXPECT_EQ(Bytes(whole, whole + composite.size()), composite);

    USB_DEVICE_DESCRIPTOR device{};
    URB urb = descriptorRequest(USB_DEVICE_DESCRIPTOR_TYPE, &device, sizeof device);
    ASSERT_EQ(submit(kids[1], urb), STATUS_SUCCESS);
    EXPECT_EQ(device.bNumConfigurations, 1);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_SUCCESS);

    // Nine bytes of its own configuration give the size to ask for next.
    const Bytes own = childConfiguration(functions(parent_)[1]);
    UCHAR head[9] = {};
    // The URB is built again because the first request changed it.
    urb = descriptorRequest(USB_CONFIGURATION_DESCRIPTOR_TYPE, head, sizeof head);
    ASSERT_EQ(submit(kids[1], urb), STATUS_SUCCESS);
    // Asking for just the header is a success, not a short-buffer error. Bytes 2 and 3 of the
    // header hold the total length for the second request.
    EXPECT_EQ(urb.UrbControlDescriptorRequest.TransferBufferLength, 9u);
    EXPECT_EQ(Bytes(head, head + 9), Bytes(own.begin(), own.begin() + 9));
    EXPECT_EQ(head[4], 1) << "bNumInterfaces: the child's own";

    // The helper fills in a read, so the function code is replaced to make it a write. A child may
    // not change descriptors that it shares with its siblings.
    URB set = descriptorRequest(USB_CONFIGURATION_DESCRIPTOR_TYPE, head, sizeof head);
    set.UrbHeader.Function = URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE;
    EXPECT_EQ(submit(kids[1], set), STATUS_NOT_SUPPORTED);
}

TEST_F(ChildRequestsTest, MalformedOrForeignUrbsAndChainsAreHandledSafely)
{
    const auto kids = plugAndList(kTwoFunctionsWithPipes);
    phone().clearLog();

    // A function beyond the table, or a URB shorter than its structure, goes down unchanged.
    URB beyond = vendorRequest(0x2A, 0);
    submit(kids[0], beyond);
    URB shortUrb = vendorRequest(URB_FUNCTION_VENDOR_DEVICE, 0x42);
    shortUrb.UrbHeader.Length = 0x40;
    submit(kids[0], shortUrb);
    EXPECT_NE(shortUrb.UrbHeader.Status, USBD_STATUS_PENDING) << "the hub answered it";

    // A bulk transfer whose chain links a SELECT_INTERFACE is refused.
    URB select{};
    select.UrbHeader.Length = sizeof(struct _URB_SELECT_INTERFACE);
    select.UrbHeader.Function = URB_FUNCTION_SELECT_INTERFACE;
    URB bulkUrb{};
    UCHAR data[4] = {};
    bulkUrb.UrbHeader.Length = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER);
    bulkUrb.UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    bulkUrb.UrbBulkOrInterruptTransfer.TransferBuffer = data;
    bulkUrb.UrbBulkOrInterruptTransfer.TransferBufferLength = sizeof data;
    // The link hides a request that the child would have to rewrite behind one that it would pass
    // on.
    bulkUrb.UrbBulkOrInterruptTransfer.UrbLink = &select;
    EXPECT_EQ(submit(kids[0], bulkUrb), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(bulkUrb.UrbHeader.Status, USBD_STATUS_REQUEST_FAILED);
    // A length of zero tells the caller that no data moved.
    EXPECT_EQ(bulkUrb.UrbBulkOrInterruptTransfer.TransferBufferLength, 0u);
    // The chain is refused as a whole: the leading transfer, though valid by itself, must not
    // reach the phone either.
    for (const auto& e : phone().log())
        EXPECT_NE(e.kind, usbsim::LogEntry::Kind::Bulk) << e.text();

    // A configuration value other than the composite device's.
    auto foreign = usbsim::configurationDescriptor(kTwoFunctionsWithPipes);
    // Byte 5 of a configuration descriptor is the configuration value. The rest stays correct, so
    // the value alone causes the refusal.
    foreign[5] = 7;
    // The bytes are used as a URB, so they need its alignment.
    alignas(URB) UCHAR space[sizeof(struct _URB_SELECT_CONFIGURATION) + 64] = {};
    auto* sc = reinterpret_cast<PURB>(space);
    sc->UrbHeader.Length = sizeof space;
    sc->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    sc->UrbSelectConfiguration.ConfigurationDescriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(foreign.data());
    // The handle starts out as a made-up value so that the null check below proves the child
    // cleared it.
    sc->UrbSelectConfiguration.ConfigurationHandle = reinterpret_cast<USBD_CONFIGURATION_HANDLE>(1);
    EXPECT_EQ(submit(kids[0], *sc), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(sc->UrbHeader.Status, USBD_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(sc->UrbSelectConfiguration.ConfigurationHandle, nullptr);
}

TEST_F(ChildRequestsTest, AChildSelectsItsOwnInterfacesAndGetsTheirPipes)
{
    const auto kids = plugAndList(kTwoFunctionsWithPipes);
    const Bytes own = childConfiguration(functions(parent_)[1]);
    // The request's own size, in a buffer that holds a whole URB as the compiler sees one.
    constexpr USHORT kSize = GET_SELECT_CONFIGURATION_REQUEST_SIZE(1, 2);
    alignas(URB) UCHAR space[std::max<std::size_t>(kSize, sizeof(URB))] = {};
    auto* sc = reinterpret_cast<PURB>(space);
    sc->UrbHeader.Length = kSize;
    sc->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    sc->UrbSelectConfiguration.ConfigurationDescriptor =
        reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(const_cast<std::uint8_t*>(own.data()));
    // The interface block is part of the URB and extends past the declared structure by its second
    // pipe, so its own length has to cover both.
    PUSBD_INTERFACE_INFORMATION block = &sc->UrbSelectConfiguration.Interface;
    block->Length = USHORT(GET_USBD_INTERFACE_SIZE(2));
    // The number is the one on the phone. It isn't renumbered to 0, although this is the child's
    // first and sole interface.
    block->InterfaceNumber = 1;
    block->NumberOfPipes = 2;
    ASSERT_EQ(submit(kids[1], *sc), STATUS_SUCCESS);
    EXPECT_NE(sc->UrbSelectConfiguration.ConfigurationHandle, nullptr);
    // The caller left the pipes blank. The child fills them in the order of the endpoint
    // descriptors.
    EXPECT_EQ(block->Pipes[0].EndpointAddress, 0x83);
    EXPECT_EQ(block->Pipes[1].EndpointAddress, 0x04);
    EXPECT_NE(block->Pipes[0].PipeHandle, nullptr);

    // 0xEE is neither of the expected answers, so it shows up if the child doesn't write the byte.
    // It is set again before the second request for the same reason.
    UCHAR value = 0xEE;
    URB get{};
    get.UrbHeader.Length = sizeof(struct _URB_CONTROL_GET_CONFIGURATION_REQUEST);
    get.UrbHeader.Function = URB_FUNCTION_GET_CONFIGURATION;
    get.UrbControlGetConfigurationRequest.TransferBuffer = &value;
    get.UrbControlGetConfigurationRequest.TransferBufferLength = 1;
    ASSERT_EQ(submit(kids[1], get), STATUS_SUCCESS);
    EXPECT_EQ(value, 1);
    value = 0xEE;
    // Each child keeps a selection of its own, although the phone has a single configuration for
    // both. Zero means not configured.
    ASSERT_EQ(submit(kids[0], get), STATUS_SUCCESS);
    EXPECT_EQ(value, 0) << "the other child selected nothing";
}

TEST_F(ChildRequestsTest, ControlRequestsOfAllChildrenReachThePhoneOneAtATimeInArrivalOrder)
{
    const auto kids = plugAndList(kTwoFunctionsWithPipes);
    // The first answer takes 50 ms, which gives the other two requests time to pile up behind it.
    phone().scriptControl(0x41, 0x10, usbsim::ControlAnswer::late(50));
    phone().scriptControl(0x41, 0x11, usbsim::ControlAnswer::ok());
    phone().scriptControl(0x41, 0x12, usbsim::ControlAnswer::ok());
    phone().clearLog();
    URB first = vendorRequest(URB_FUNCTION_VENDOR_INTERFACE, 0x10);
    URB second = vendorRequest(URB_FUNCTION_VENDOR_INTERFACE, 0x11);
    URB third = vendorRequest(URB_FUNCTION_VENDOR_INTERFACE, 0x12);
    // The two children take turns, so a queue kept per child would give a different order from the
    // one checked below.
    Request a(kids[0], IOCTL_INTERNAL_USB_SUBMIT_URB, &first);
    Request b(kids[1], IOCTL_INTERNAL_USB_SUBMIT_URB, &second);
    Request c(kids[0], IOCTL_INTERNAL_USB_SUBMIT_URB, &third);
    hkernel::settle();
    EXPECT_FALSE(b.finished());
    EXPECT_EQ(phone().controlLog().size(), 1u) << "the others wait behind the first";
    BusExtension* q = bus(parent_);
    // The count includes the request at the phone as well as the two that wait.
    EXPECT_EQ(q->RequestQueue.InQueue, 3);

    // Just enough time for the first answer. The others need none, as each completion sends the
    // next request down.
    hkernel::advanceMs(50);
    EXPECT_EQ(a.status(), STATUS_SUCCESS);
    EXPECT_EQ(b.status(), STATUS_SUCCESS);
    EXPECT_EQ(c.status(), STATUS_SUCCESS);
    const auto log = phone().controlLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].setup.request, 0x10);
    EXPECT_EQ(log[1].setup.request, 0x11);
    EXPECT_EQ(log[2].setup.request, 0x12);
    EXPECT_EQ(q->RequestQueue.InQueue, 0);
    EXPECT_EQ(q->RequestQueue.Current, nullptr);
}

TEST_F(ChildRequestsTest, AbortingTheDefaultPipeCancelsOnlyThatChildsQueuedRequests)
{
    const auto kids = plugAndList(kTwoFunctionsWithPipes);
    // With no answer ever coming, the abort is the one thing that can end the first request and
    // free the queue.
    phone().scriptControl(0x41, 0x10, usbsim::ControlAnswer::never());
    phone().scriptControl(0x41, 0x11, usbsim::ControlAnswer::ok());
    phone().scriptControl(0x41, 0x12, usbsim::ControlAnswer::ok());
    URB atDevice = vendorRequest(URB_FUNCTION_VENDOR_INTERFACE, 0x10);
    URB waitingMine = vendorRequest(URB_FUNCTION_VENDOR_INTERFACE, 0x11);
    URB waitingOther = vendorRequest(URB_FUNCTION_VENDOR_INTERFACE, 0x12);
    Request a(kids[0], IOCTL_INTERNAL_USB_SUBMIT_URB, &atDevice);
    Request b(kids[0], IOCTL_INTERNAL_USB_SUBMIT_URB, &waitingMine);
    Request c(kids[1], IOCTL_INTERNAL_USB_SUBMIT_URB, &waitingOther);
    hkernel::settle();

    // The pipe handle stays null, which is how this request names the default pipe.
    URB abort{};
    abort.UrbHeader.Length = sizeof(struct _URB_PIPE_REQUEST);
    abort.UrbHeader.Function = URB_FUNCTION_ABORT_PIPE;
    EXPECT_EQ(submit(kids[0], abort), STATUS_SUCCESS);
    // Both places are covered: the first request was already at the phone, the second was still
    // waiting in the queue.
    EXPECT_EQ(a.status(), STATUS_CANCELLED);
    EXPECT_EQ(b.status(), STATUS_CANCELLED);
    EXPECT_EQ(c.status(), STATUS_SUCCESS) << "the other child's request went on to the phone";
    EXPECT_EQ(bus(parent_)->RequestQueue.InQueue, 0);

    // A request cancelled while it waits never reaches the phone.
    phone().scriptControl(0x41, 0x10, usbsim::ControlAnswer::late(10));
    phone().clearLog();
    Request d(kids[1], IOCTL_INTERNAL_USB_SUBMIT_URB, &atDevice);
    Request e(kids[0], IOCTL_INTERNAL_USB_SUBMIT_URB, &waitingMine);
    // The IRP is still waiting behind the other child's request, so it is valid to cancel. The log
    // then holds one entry, the request that was at the phone.
    IoCancelIrp(e.irp);
    EXPECT_EQ(e.status(), STATUS_CANCELLED);
    hkernel::advanceMs(10);
    EXPECT_EQ(d.status(), STATUS_SUCCESS);
    EXPECT_EQ(phone().controlLog().size(), 1u);
}

// A request that finds the queue busy and was cancelled before it came is completed at once and
// returned with that status (not marked pending); one cancelled by another thread while it is
// being queued ends exactly once, however the two meet.
TEST_F(ChildRequestsTest, ARequestCancelledAsItIsQueuedEndsOnceAndIsNotLeftMarkedPending)
{
    const auto kids = plugAndList(kTwoFunctionsWithPipes);
    // The first request is never answered, so the queue stays busy for the whole test and later
    // arrivals have to wait in it.
    phone().scriptControl(0x41, 0x10, usbsim::ControlAnswer::never());
    phone().scriptControl(0x41, 0x11, usbsim::ControlAnswer::ok());
    phone().clearLog();
    URB atDevice = vendorRequest(URB_FUNCTION_VENDOR_INTERFACE, 0x10);
    Request busy(kids[0], IOCTL_INTERNAL_USB_SUBMIT_URB, &atDevice);
    hkernel::settle();
    ASSERT_FALSE(busy.finished());

    hkernel::FaultCapture faults;
    URB waiting = vendorRequest(URB_FUNCTION_VENDOR_INTERFACE, 0x11);
    // All rounds share one URB, which works because a round ends before the next begins. The event
    // and the status block are the caller's and new for each IRP.
    const auto build = [&](KEVENT& done, IO_STATUS_BLOCK& io) {
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        // Starts as pending so that a block nobody wrote to can't pass for a finished request.
        io.Status = STATUS_PENDING;
        PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, kids[1], nullptr, 0, nullptr, 0, TRUE, &done, &io);
        IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &waiting;
        return irp;
    };
    {
        KEVENT done;
        IO_STATUS_BLOCK io{};
        PIRP irp = build(done, io);
        // Sets the flag directly, as if the cancel had come before the driver saw the IRP. No
        // cancel routine will run later, so the driver has to notice the flag itself.
        irp->Cancel = TRUE;
        // The returned status has to be final, because a caller that gets STATUS_PENDING would go
        // on to wait.
        EXPECT_EQ(IoCallDriver(kids[1], irp), STATUS_CANCELLED);
        EXPECT_EQ(io.Status, STATUS_CANCELLED);
    }
    // Many rounds give the cancel a chance to land before, during and after the queueing.
    for (int round = 0; round < 200; ++round) {
        KEVENT done;
        IO_STATUS_BLOCK io{};
        PIRP irp = build(done, io);
        // Only a cancel ends the request (the queue stays busy), so the IRP lives until then.
        std::atomic<bool> go{false};
        std::thread canceller([&] {
            KeGetCurrentIrql(); // a kernel thread before the race starts
            while (!go)
                std::this_thread::yield();
            IoCancelIrp(irp);
        });
        go = true;
        // The result may be pending or cancelled, depending on who wins, so it isn't checked. The
        // status block decides.
        IoCallDriver(kids[1], irp);
        // The thread uses this round's locals by reference, so it must be finished before they go
        // out of scope.
        canceller.join();
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        ASSERT_EQ(io.Status, STATUS_CANCELLED) << "round " << round;
    }
    // Completing an IRP twice would not show in its status, so the collected kernel faults are
    // checked as well.
    EXPECT_TRUE(faults.faults().empty()) << faults.faults().front().message;
    EXPECT_EQ(bus(parent_)->RequestQueue.InQueue, 1) << "only the request at the device is left";
    EXPECT_EQ(phone().controlLog().size(), 1u) << "no cancelled request reached the phone";

    // Ends the request that kept the queue busy, so that nothing still points at the URB and the
    // event when the test returns.
    URB abort{};
    abort.UrbHeader.Length = sizeof(struct _URB_PIPE_REQUEST);
    abort.UrbHeader.Function = URB_FUNCTION_ABORT_PIPE;
    EXPECT_EQ(submit(kids[0], abort), STATUS_SUCCESS);
    EXPECT_EQ(busy.status(), STATUS_CANCELLED);
}

TEST_F(ChildRequestsTest, OneTerminalAdapterChildAtATimeHoldsTheLink)
{
    // The adapter offers three modes on one link. Interface 1 is joined to interface 0 by the
    // union and gets no child.
    const usbsim::ConfigurationInfo ta = configuration(
        {interface(0, 2, 0x88, 0, unionOf(0, {1}) + taList(0x11, {0x11, 0x12, 0x13})), interface(1, 0x0A)});
    PDEVICE_OBJECT pdo = plug(ta);
    // With this setting each mode becomes a child of its own, which gives three children on the
    // same interface.
    seed(pdo, "", "EnableChildPerTAMode", 1);
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);
    const auto kids = children(pdo);
    ASSERT_EQ(kids.size(), 3u);
    // The phone accepts all three requests, so a busy status can come from the bus alone.
    for (UCHAR r : {0x60, 0x62, 0x63})
        phone().onControl(0x41, r, [](const usbsim::SetupPacket&, const Bytes&) { return usbsim::ControlAnswer::ok(); });

    // The rows depend on their order. Child 0 holds the link from its first request until 0x63,
    // and meanwhile child 1 gets busy for each request it tries. After the release the same 0x60
    // that was refused in the second row succeeds.
    const struct {
        int child;
        UCHAR request;
        NTSTATUS status;
    } steps[] = {
        {0, 0x60, STATUS_SUCCESS},     // the first activate mode claims the link
        {1, 0x60, STATUS_DEVICE_BUSY}, // the second child is refused
        {1, 0x62, STATUS_DEVICE_BUSY},
        {1, 0x63, STATUS_DEVICE_BUSY},
        {0, 0x62, STATUS_SUCCESS},
        {0, 0x63, STATUS_SUCCESS},     // released
        {1, 0x60, STATUS_SUCCESS},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(testing::Message() << st.child << " " << int(st.request));
        URB urb = vendorRequest(URB_FUNCTION_VENDOR_INTERFACE, st.request);
        EXPECT_EQ(submit(kids[std::size_t(st.child)].pdo, urb), st.status);
        if (st.status == STATUS_DEVICE_BUSY) {
            // The URB has to show the failure too, as a class driver may look there and not at the
            // IRP.
            EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_REQUEST_FAILED);
        }
    }
}

TEST_F(ChildRequestsTest, AnMtpChildsClassRequestsReachItsOwnInterface)
{
    const usbsim::ConfigurationInfo two = configuration({interface(0, 0xFF), interface(1, 6, 1, 1)});
    PDEVICE_OBJECT pdo = plug(two);
    seed(pdo, "Scenarios", "Scenario", 2);
    // This list makes the second child an MTP one. Each $, becomes a zero: the first closes the id
    // and the second closes the list.
    seedString(pdo, "Scenarios\\Scenario_2\\ifc_01", "HardwareIdList", "USB\\MS_COMP_MTP&Vid_$VID$,$,");
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);
    const auto kids = children(pdo);
    ASSERT_EQ(kids.size(), 2u);
    phone().onControl(0x21, 0x66, [](const usbsim::SetupPacket&, const Bytes&) { return usbsim::ControlAnswer::ok(); });
    phone().clearLog();
    for (const auto& k : kids) {
        // Both children send index 0, which is right for the first and names the sibling's
        // interface for the second.
        URB urb = vendorRequest(URB_FUNCTION_CLASS_INTERFACE, 0x66, 0);
        EXPECT_EQ(submit(k.pdo, urb), STATUS_SUCCESS);
    }
    const auto log = phone().controlLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].setup.index, 0) << "a plain child's request is left alone";
    // The bus replaced the 0 with the child's interface number. Without that the request would
    // reach interface 0, which belongs to the other function.
    EXPECT_EQ(log[1].setup.index, 1) << "the MTP child's goes to its interface";
}

} // namespace
} // namespace bustest
