// USB request submission on the simulated phone: the IRP each URB travels on, time-outs on the
// virtual clock, refusal, stall recovery, the synchronous routines' IRQL rule, the setup-packet
// translation and the control transfers of the private IOCTLs.
#include "ScriptedSupport.h"
#include "UsbDeviceFixture.h"
#include "hkernel/Pool.h"
#include "usblib/Memory.h"
#include "usbsim/Expect.h"

#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace testclass;
using usbsim::Bytes;
using usbsim::ControlAnswer;
using usbsim::LogEntry;

class UsbRequestTest : public UsbDeviceTest {};

constexpr UCHAR kVendorIn = 0xC0;
// Host-to-device standard request to an endpoint (0x02), CLEAR_FEATURE (0x01), feature 0, which is
// ENDPOINT_HALT. wIndex is 0x0080, low byte first: the IN side of endpoint 0.
const Bytes kClearHaltOfControlPipe = {0x02, 0x01, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00};

// The filter below the library device is the only place where the IRP can be looked at on its way
// down. Pool counts taken before and after the call then show that the IRP and the library's own
// blocks were given back.
TEST_F(UsbRequestTest, EveryUrbGoesDownOnALibraryIrpThatIsFreedAfterwards)
{
    attach(true);
    struct Seen {
        UCHAR major;
        ULONG code;
        PVOID urb;
        CCHAR stackCount;
    };
    std::vector<Seen> seen;
    // Copies the values instead of keeping the IRP pointer, because the IRP has been freed by the
    // time the checks run.
    filterSees = [&](PIRP irp) {
        PIO_STACK_LOCATION s = IoGetCurrentIrpStackLocation(irp);
        seen.push_back({s->MajorFunction, s->Parameters.DeviceIoControl.IoControlCode, s->Parameters.Others.Argument1,
                        irp->StackCount});
    };
    UCHAR buffer[18];
    ULONG got = 0;
    // Sums both library tags, so that a block left behind under either one shows.
    const auto libraryBlocks = [] {
        return hkernel::poolBlocks(VEXA_USB_TAG_ZEROED) + hkernel::poolBlocks(VEXA_USB_TAG_PLAIN);
    };
    // Both counts are taken after attach, so what the device holds for its lifetime is part of the
    // baseline.
    const std::size_t irpsBefore = hkernel::poolStats(HX_TAG('I', 'r', 'p', ' ')).blocks;
    const std::size_t blocksBefore = libraryBlocks();
    ASSERT_EQ(VexaUSB_GetDescriptor(device_, USB_DEVICE_DESCRIPTOR_TYPE, buffer, sizeof buffer, &got), STATUS_SUCCESS);
    EXPECT_EQ(got, 18u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].major, IRP_MJ_INTERNAL_DEVICE_CONTROL);
    EXPECT_EQ(seen[0].code, 0x220003u);
    EXPECT_NE(seen[0].urb, nullptr);
    // The lower device is the filter here. The library allocates one stack location more than the
    // devices from there down need.
    EXPECT_EQ(seen[0].stackCount, x_->LowerDeviceObject->StackSize + 1);
    EXPECT_EQ(hkernel::poolStats(HX_TAG('I', 'r', 'p', ' ')).blocks, irpsBefore);
    EXPECT_EQ(libraryBlocks(), blocksBefore);
    // Equal block counts would also be seen if no IRP were counted under this tag, so this checks
    // that some allocation was.
    EXPECT_GT(hkernel::poolStats(HX_TAG('I', 'r', 'p', ' ')).allocations, 0u);
}

// The time-out on the virtual clock: none for 0, at least 50 ms, and the request's own answer
// when it comes first. Each case: still waiting at `pendingAt`, finished at `doneAt`.
TEST_F(UsbRequestTest, TimeOutsRunOnTheVirtualClock)
{
    attach();
    struct Case {
        const char* what;
        LONGLONG timeout;
        ControlAnswer answer;
        std::int64_t pendingAt, doneAt;
        NTSTATUS expected;
    };
    // The time-outs are in units of 100 ns: 100000 is 10 ms and is raised to 50 ms, 2000000 is 200
    // ms and loses to the answer at 100 ms, 1000000 is 100 ms and beats the answer due at 300 ms.
    // pendingAt is 1 ms before doneAt in each row, which pins the end to the exact millisecond.
    const Case cases[] = {
        {"no time-out", 0, ControlAnswer::late(10000, {7}), 9999, 10000, STATUS_SUCCESS},
        {"10 ms raised to 50 ms", 100000, ControlAnswer::never(), 49, 50, STATUS_IO_TIMEOUT},
        {"answer before the time-out", 2000000, ControlAnswer::late(100, {7}), 99, 100, STATUS_SUCCESS},
        {"answer after the time-out", 1000000, ControlAnswer::late(300), 99, 100, STATUS_IO_TIMEOUT},
    };
    for (const Case& c : cases) {
        phone().scriptControl(kVendorIn, 1, c.answer);
        UCHAR byte = 0;
        URB urb = vendorIn(1, &byte, 1);
        AsyncResult result;
        EXPECT_EQ(VexaUSB_SubmitUrbAsync(device_, &urb, &AsyncResult::routine, &result, c.timeout), STATUS_PENDING)
            << c.what;
        // The clock runs on from case to case, so the end is measured from here and not from zero.
        const std::int64_t start = hkernel::nowMs();
        hkernel::advanceMs(c.pendingAt);
        EXPECT_EQ(result.calls, 0) << c.what;
        hkernel::advanceMs(c.doneAt - c.pendingAt);
        ASSERT_EQ(result.calls, 1) << c.what;
        EXPECT_EQ(result.ioStatus.Status, c.expected) << c.what;
        // 1 is expected for time-outs too, since the cancelled IRP still completes. A request
        // refused before any IRP is sent reports 0, as the test of a rejecting device shows.
        EXPECT_EQ(result.fromIrp, 1) << c.what;
        EXPECT_EQ(hkernel::nowMs() - start, c.doneAt) << c.what;
        hkernel::advanceMs(1000); // a late answer the time-out cancelled never arrives
        EXPECT_EQ(result.calls, 1) << c.what;
    }
}

// Leaves a bulk read waiting on an endpoint without data, then ends it by aborting the pipe. The
// library has to tell this cancellation from the one its own timer would cause, which is reported
// as STATUS_IO_TIMEOUT.
TEST_F(UsbRequestTest, ARequestCancelledByOthersReportsCancelledNotTimeOut)
{
    attach();
    USBD_PIPE_INFORMATION in = pipe(0x81);
    UCHAR data[64];
    URB read{};
    auto& t = read.UrbBulkOrInterruptTransfer;
    t.Hdr.Length = sizeof t;
    t.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    t.PipeHandle = in.PipeHandle;
    t.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    t.TransferBuffer = data;
    t.TransferBufferLength = sizeof data;
    AsyncResult result;
    // 10000000 units are 1 s. The clock does not advance before the abort, so the time-out cannot
    // be what ends the read.
    ASSERT_EQ(VexaUSB_SubmitUrbAsync(device_, &read, &AsyncResult::routine, &result, 10000000), STATUS_PENDING);
    // Needs no clearing, as VexaUSB_PipeRequest builds the whole request in it.
    URB abort;
    EXPECT_EQ(VexaUSB_PipeRequest(device_, &abort, URB_FUNCTION_ABORT_PIPE, &in), STATUS_SUCCESS);
    // The aborted read has already completed when the abort request returns, so no wait is needed.
    ASSERT_EQ(result.calls, 1);
    EXPECT_EQ(result.ioStatus.Status, STATUS_CANCELLED);
    EXPECT_EQ(read.UrbHeader.Status, USBD_STATUS_CANCELED);
    // Goes past the 1 s time-out, to show that the timer does not report the finished request a
    // second time.
    hkernel::advanceMs(2000);
    EXPECT_EQ(result.calls, 1);
}

// The refusal reaches the caller twice, as the return value and through the routine, so a caller
// that cleans up in its routine must not clean up again on the returned status.
TEST_F(UsbRequestTest, ADeviceRejectingUrbsAnswersBusyThroughTheCompletionAndSendsNothing)
{
    attach();
    x_->RejectUrbs = 1;
    UCHAR byte;
    URB urb = vendorIn(1, &byte, 1);
    // A leftover value, so that the zero checked below proves that the library cleared the status
    // and did not just leave it alone.
    urb.UrbHeader.Status = 0x1234;
    AsyncResult result;
    EXPECT_EQ(VexaUSB_SubmitUrbAsync(device_, &urb, &AsyncResult::routine, &result, 0), STATUS_DEVICE_BUSY);
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.ioStatus.Status, STATUS_DEVICE_BUSY);
    EXPECT_EQ(result.ioStatus.Information, 0u);
    EXPECT_EQ(result.fromIrp, 0);
    EXPECT_EQ(urb.UrbHeader.Status, 0);
    // A warning-severity failure is no stall: nothing is sent to recover either.
    EXPECT_EQ(VexaUSB_CallUSBD_UnStall(device_, &urb), STATUS_DEVICE_BUSY);
    EXPECT_TRUE(phone().log().empty());
}

// Unlike a rejecting device, which reports through the routine, a missing argument is reported by
// the return value alone. The caller has to handle this case itself, even when it did pass a
// routine.
TEST_F(UsbRequestTest, MissingDeviceUrbOrRoutineIsRefusedWithoutCallingAnything)
{
    attach();
    UCHAR byte;
    URB urb = vendorIn(1, &byte, 1);
    AsyncResult result;
    EXPECT_EQ(VexaUSB_SubmitUrbAsync(nullptr, &urb, &AsyncResult::routine, &result, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(VexaUSB_SubmitUrbAsync(device_, nullptr, &AsyncResult::routine, &result, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(VexaUSB_SubmitUrbAsync(device_, &urb, nullptr, &result, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(VexaUSB_CallUSBD(device_, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(VexaUSB_CallUSBD_UnStall(nullptr, &urb), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(result.calls, 0);
    EXPECT_TRUE(phone().log().empty());
}

// Which failures are followed by CLEAR_FEATURE(ENDPOINT_HALT) to endpoint 0x80 before the
// synchronous caller is released, and what the caller then gets.
TEST_F(UsbRequestTest, StallRecoveryRunsForStallsAndHaltsOnly)
{
    attach();
    struct Case {
        const char* what;
        ControlAnswer answer;
        NTSTATUS status;
        USBD_STATUS usbd;
        bool recovered;
    };
    // The gone case has to stay last, because the loop stops after it and a row placed behind it
    // would not run. Recovery does not depend on the returned status alone: a stall and a phone
    // that does not respond both give STATUS_UNSUCCESSFUL, and the URB status tells them apart.
    const Case cases[] = {
        {"answered", ControlAnswer::ok({5}), STATUS_SUCCESS, USBD_STATUS_SUCCESS, false},
        {"stall", ControlAnswer::stall(), STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID, true},
        {"not responding", ControlAnswer::noResponse(), STATUS_UNSUCCESSFUL, USBD_STATUS_DEV_NOT_RESPONDING, true},
        {"device gone", ControlAnswer::gone(), STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE, false},
    };
    // What vendorIn(1, &byte, 1) looks like on the bus: request 1, value and index 0, and wLength
    // 1 in byte 6, low byte first.
    const Bytes vendorSetup = {kVendorIn, 1, 0, 0, 0, 0, 1, 0};
    for (const Case& c : cases) {
        usbsim::UsbDevice& p = phone();
        // One phone serves all the cases, so the log is emptied to keep the setups of the previous
        // case out of the comparison.
        p.clearLog();
        p.scriptControl(kVendorIn, 1, c.answer);
        UCHAR byte = 0;
        URB urb = vendorIn(1, &byte, 1);
        EXPECT_EQ(VexaUSB_CallUSBD_UnStall(device_, &urb), c.status) << c.what;
        EXPECT_EQ(urb.UrbHeader.Status, c.usbd) << c.what; // the request is not repeated
        // The order counts: the failed request comes first and the recovery after it. For the
        // stall row the list is the vendor setup followed by CLEAR_FEATURE; for the answered row
        // it is the vendor setup alone.
        std::vector<Bytes> expected = {vendorSetup};
        if (c.recovered)
            expected.push_back(kClearHaltOfControlPipe);
        EXPECT_TRUE(usbsim::sameSetups(expected, p.controlLog())) << c.what;
        if (c.answer.outcome == usbsim::Outcome::Gone)
            break; // the phone has left the bus
    }
}

// Only some entry points recover from a stall. VexaUSB_CallUSBD does not, and neither do the two
// asynchronous forms when they are given neither a routine nor a record.
TEST_F(UsbRequestTest, PlainCallsAndTheOwnRecordModeRecoverNothing)
{
    attach();
    // Makes one call against a stalling phone and returns how many control transfers the phone
    // saw: 1 is the request alone, 2 would mean that a recovery followed.
    const auto stalled = [&](const std::function<NTSTATUS(PURB)>& call) {
        phone().clearLog();
        phone().scriptControl(kVendorIn, 1, ControlAnswer::stall());
        UCHAR byte;
        URB urb = vendorIn(1, &byte, 1);
        EXPECT_EQ(call(&urb), STATUS_UNSUCCESSFUL);
        return phone().controlLog().size();
    };
    EXPECT_EQ(stalled([&](PURB u) { return VexaUSB_CallUSBD(device_, u); }), 1u);
    // With both pointers null the call waits on a record of its own, so the stall comes back as
    // the return value.
    EXPECT_EQ(stalled([&](PURB u) { return VexaUSB_CallUSBD_UnStall_Async(device_, u, nullptr, nullptr); }), 1u);
    EXPECT_EQ(stalled([&](PURB u) { return VexaUSB_CallUSBD_UnStall_Async_Timed(device_, u, nullptr, nullptr); }), 1u);
}

// The timed form: 800 ms whatever UrbTimeout says, and the caller's routine called once, after
// the recovery, with the flag 0.
TEST_F(UsbRequestTest, TimedRequestsEndAfter800MsAndReportAfterRecovery)
{
    attach();
    x_->UrbTimeout = 50000000; // 5 s: not used by the timed form
    phone().scriptControl(kVendorIn, 1, ControlAnswer::never());
    UCHAR byte;
    URB urb = vendorIn(1, &byte, 1);
    AsyncResult result;
    // Lets the routine note the length of the phone's log at the moment it runs, which is how the
    // test proves that the recovery went out first.
    result.phone = &phone();
    EXPECT_EQ(VexaUSB_CallUSBD_UnStall_Async_Timed(device_, &urb, &AsyncResult::routine, &result), STATUS_PENDING);
    // 799 ms and then 1 ms more: the end has to fall on 800 ms exactly, although UrbTimeout is set
    // to 5 s.
    hkernel::advanceMs(799);
    EXPECT_EQ(result.calls, 0);
    hkernel::advanceMs(1);
    // The recovery still has to run after the time-out, so the routine may not have been called
    // yet when advanceMs returns.
    result.wait();
    EXPECT_EQ(result.calls, 1);
    // The caller gets the outcome of its own request, not that of the CLEAR_FEATURE sent
    // afterwards.
    EXPECT_EQ(result.ioStatus.Status, STATUS_IO_TIMEOUT);
    // A plain asynchronous request that times out reports 1. Here the routine is called after the
    // recovery, with 0.
    EXPECT_EQ(result.fromIrp, 0);
    EXPECT_EQ(result.logSize, 2u); // the request and the recovery's CLEAR_FEATURE
    EXPECT_TRUE(usbsim::sameBytes(kClearHaltOfControlPipe, phone().controlLog().back().setup.bytes()));

    // With a caller's record the call returns at once and the record is finished after recovery.
    phone().clearLog();
    phone().scriptControl(kVendorIn, 1, ControlAnswer::stall());
    NTSTATUS status;
    // The caller owns this record: it allocates the record, waits on it and frees it.
    UrbCompletionRecord* record = VexaUSB_AllocateCompletionRecord(device_, &status);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(VexaUSB_CallUSBD_UnStall_Async_Timed(device_, &urb, nullptr, record), STATUS_UNSUCCESSFUL);
    // The call above has already returned the failure, but the record is finished only after the
    // recovery. This wait therefore makes sure that both transfers are in the log when it is
    // counted.
    EXPECT_EQ(VexaUSB_WaitForCompletion(record, nullptr, "test"), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(phone().controlLog().size(), 2u);
    // Must come after the wait, since the library still uses the record until the recovery has
    // ended.
    VexaUSB_FreeCompletionRecord(record);
}

// A request whose stall the library recovers from is handed back only once the recovery's own
// pool is free again: a caller that removes the device as soon as it hears of the end finds
// nothing of the request left. The recovery's reset is answered late, so that everything else
// the request used has gone when the routine runs.
TEST_F(UsbRequestTest, ARecoveredRequestIsHandedBackWithItsPoolFree)
{
    attach();
    phone().scriptControl(kVendorIn, 1, ControlAnswer::stall());
    phone().scriptControl(0x02, USB_REQUEST_CLEAR_FEATURE, ControlAnswer::late(1));
    struct Seen {
        std::size_t blocks = 0;
        KEVENT done;
    } seen;
    KeInitializeEvent(&seen.done, NotificationEvent, FALSE);
    // Counts all tags, not just the library's, so the comparison covers the IRPs as well. The
    // device's own blocks are part of this number.
    const std::size_t before = hkernel::poolBlocks();
    UCHAR byte;
    URB urb = vendorIn(1, &byte, 1);
    const auto routine = [](PDEVICE_OBJECT, PURB, PVOID context, PIO_STATUS_BLOCK, UCHAR) -> NTSTATUS {
        auto* s = static_cast<Seen*>(context);
        // Has to be counted inside the routine. A count taken after the wait could miss a block
        // that was freed just after the routine was called, which is the very mistake this test
        // looks for.
        s->blocks = hkernel::poolBlocks();
        KeSetEvent(&s->done, IO_NO_INCREMENT, FALSE);
        return STATUS_SUCCESS;
    };
    EXPECT_EQ(VexaUSB_CallUSBD_UnStall_Async_Timed(device_, &urb, routine, &seen), STATUS_UNSUCCESSFUL);
    // Waiting in the kernel lets the virtual clock move, and the reset's answer, 1 ms late,
    // depends on that.
    KeWaitForSingleObject(&seen.done, Executive, KernelMode, FALSE, nullptr);
    EXPECT_EQ(phone().controlLog().size(), 2u) << "the request and the recovery's CLEAR_FEATURE";
    EXPECT_EQ(seen.blocks, before);
}

// A routine that may block must not do so at DISPATCH_LEVEL. Each one has to refuse with its own
// status before anything is sent, including the asynchronous forms when they have no routine and
// no record to report to.
TEST_F(UsbRequestTest, SynchronousRoutinesAbovePassiveLevelSendNothing)
{
    attach();
    UCHAR buffer[18];
    ULONG got;
    USBD_PIPE_INFORMATION in = pipe(0x81);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER zero{};
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    URB urb = vendorIn(1, buffer, 1);
    // The calls are made while the level is raised. Their results are kept in the array and
    // compared after KeLowerIrql, so the checks themselves run at the old level.
    const NTSTATUS results[] = {
        VexaUSB_CallUSBD(device_, &urb),
        VexaUSB_CallUSBD_UnStall(device_, &urb),
        VexaUSB_CallUSBD_UnStall_Async(device_, &urb, nullptr, nullptr),
        VexaUSB_CallUSBD_UnStall_Async_Timed(device_, &urb, nullptr, nullptr),
        VexaUSB_ResetPipe(device_, &in),
        VexaUSB_GetDescriptor(device_, USB_DEVICE_DESCRIPTOR_TYPE, buffer, sizeof buffer, &got),
        VexaUSB_WaitForObject(&event, nullptr, nullptr, "test"),
    };
    // A zero time-out only polls and does not block, so it is allowed at this level. The event is
    // not set, hence STATUS_TIMEOUT and not the refusal.
    const NTSTATUS poll = VexaUSB_WaitForObject(&event, &zero, nullptr, "test");
    KeLowerIrql(irql);
    for (NTSTATUS s : results)
        EXPECT_EQ(s, STATUS_NONCONTINUABLE_EXCEPTION);
    EXPECT_EQ(poll, STATUS_TIMEOUT);
    EXPECT_TRUE(phone().log().empty());
}

// Synchronous callers on several threads, answered late by the phone: the answers complete on the
// simulated processors while the callers wait.
TEST_F(UsbRequestTest, LateAnswersReleaseConcurrentCallers)
{
    attach();
    // The delay varies with the value so that answers overtake each other: 5 to 11 ms, and the
    // value itself comes back as the data. Value 23 is answered after 5 + 23 % 7 = 7 ms with the
    // byte 23.
    phone().onControl(kVendorIn, 2, [](const usbsim::SetupPacket& s, const Bytes&) {
        return ControlAnswer::late(5 + s.value % 7, {static_cast<std::uint8_t>(s.value)});
    });
    x_->UrbTimeout = 1000000; // 100 ms, never reached
    std::atomic<int> wrong{0}, running{4}, registered{0};
    KEVENT allDone; // the test thread waits in the kernel, so that the clock can move
    KeInitializeEvent(&allDone, NotificationEvent, FALSE);
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            KeGetCurrentIrql(); // the first kernel call makes the thread one the kernel knows
            ++registered;
            for (int i = 0; i < 20; ++i) {
                UCHAR byte = 0xFF;
                URB urb = vendorIn(2, &byte, 1);
                // Gives each of the 80 requests its own value from 0 to 79, which fits in the
                // single answer byte. Thread 2 in round 5 sends 45, so an answer delivered to the
                // wrong caller is noticed.
                urb.UrbControlVendorClassRequest.Value = static_cast<USHORT>(t * 20 + i);
                if (VexaUSB_CallUSBD_UnStall(device_, &urb) != STATUS_SUCCESS || byte != t * 20 + i)
                    ++wrong;
            }
            // The decrement is atomic, so exactly one thread sees zero and sets the event.
            if (--running == 0)
                KeSetEvent(&allDone, IO_NO_INCREMENT, FALSE);
        });
    // Spins outside the kernel until each caller has made its first kernel call, so that the
    // kernel knows all four threads before the test thread starts its own wait.
    while (registered < 4)
        std::this_thread::yield();
    // Has to come before the joins: join does not wait in the kernel, so the clock could stand
    // still while the callers wait for their late answers.
    KeWaitForSingleObject(&allDone, Executive, KernelMode, FALSE, nullptr);
    for (std::thread& c : callers)
        c.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(hub_->pendingCount(pdo_), 0u);
}

// The length asked for on the bus is the smaller of the buffer and the fixed size of the
// descriptor. The phone's log shows the wLength sent for each read.
TEST_F(UsbRequestTest, DescriptorReadsAskForNoMoreThanTheDescriptorItself)
{
    attach();
    phone().setString(2, usbsim::stringDescriptor("Phone"));
    UCHAR buffer[255];
    // Starts with a value that no read here returns, so that a count left unwritten would be
    // noticed.
    ULONG got = 99;
    ASSERT_EQ(VexaUSB_GetDescriptor(device_, USB_DEVICE_DESCRIPTOR_TYPE, buffer, sizeof buffer, &got), STATUS_SUCCESS);
    EXPECT_EQ(got, 18u);
    ASSERT_EQ(VexaUSB_GetDescriptor(device_, USB_CONFIGURATION_DESCRIPTOR_TYPE, buffer, sizeof buffer, &got),
              STATUS_SUCCESS);
    EXPECT_EQ(got, 9u);
    ASSERT_EQ(VexaUSB_GetDescriptor(device_, USB_CONFIGURATION_DESCRIPTOR_TYPE, buffer, 4, &got), STATUS_SUCCESS);
    EXPECT_EQ(got, 4u);
    ASSERT_EQ(VexaUSB_GetStringDescriptor(device_, 2, 0x0409, sizeof buffer, &got, buffer), STATUS_SUCCESS);
    // Two header bytes and five UTF-16 characters: 2 + 5 * 2 = 12. The phone sends fewer than the
    // 255 bytes asked for, and the count is what actually arrived.
    EXPECT_EQ(got, 12u);
    EXPECT_EQ(buffer[2], 'P');
    const std::vector<LogEntry> log = phone().controlLog();
    ASSERT_EQ(log.size(), 4u);
    // Byte 6 is the low byte of wLength: 18 for the device descriptor, 9 for the configuration
    // header, 4 where the buffer is smaller. The string read asks for the full 255, as a string
    // has no fixed size. Its wValue 0x0302 means type 3, index 2, and its wIndex is the language
    // 0x0409.
    EXPECT_TRUE(usbsim::sameSetups({{0x80, 6, 0, 1, 0, 0, 18, 0},
                                    {0x80, 6, 0, 2, 0, 0, 9, 0},
                                    {0x80, 6, 0, 2, 0, 0, 4, 0},
                                    {0x80, 6, 2, 3, 0x09, 0x04, 255, 0}},
                                   log));

    got = 99;
    // A string also needs an index and a language, which this function has no parameters for, so
    // the type is refused.
    EXPECT_EQ(VexaUSB_GetDescriptor(device_, USB_STRING_DESCRIPTOR_TYPE, buffer, sizeof buffer, &got),
              STATUS_INVALID_PARAMETER);
    // The count is set to 0 on a refusal too, so a caller that ignores the status does not use an
    // old length.
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(VexaUSB_GetDescriptor(device_, USB_DEVICE_DESCRIPTOR_TYPE, nullptr, 18, &got), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(VexaUSB_GetStringDescriptor(device_, 2, 0x0409, 0, &got, buffer), STATUS_INVALID_PARAMETER);
    // Still the four successful reads: none of the three refusals reached the phone.
    EXPECT_EQ(phone().controlLog().size(), 4u);
}

// Resetting a pipe takes two steps, and the log shows their order: first CLEAR_FEATURE to the
// endpoint, then the URB that resets the pipe on the host's side.
TEST_F(UsbRequestTest, PipeResetClearsTheHaltAndResetsThePipe)
{
    attach();
    USBD_PIPE_INFORMATION in = pipe(0x81);
    phone().halt(0x81);
    EXPECT_EQ(VexaUSB_ResetPipe(device_, &in), STATUS_SUCCESS);
    EXPECT_FALSE(phone().halted(0x81));
    // A null pipe stands for the control pipe. It gets the CLEAR_FEATURE to 0x80 but no pipe reset
    // URB, which is why the log has three entries and not four.
    EXPECT_EQ(VexaUSB_ResetPipe(device_, nullptr), STATUS_SUCCESS);
    const std::vector<LogEntry> log = phone().log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(usbsim::sameBytes({0x02, 0x01, 0, 0, 0x81, 0, 0, 0}, log[0].setup.bytes()));
    EXPECT_EQ(log[1].urbFunction, URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL);
    EXPECT_EQ(log[1].endpoint, 0x81);
    EXPECT_TRUE(usbsim::sameBytes(kClearHaltOfControlPipe, log[2].setup.bytes()));
}

TEST_F(UsbRequestTest, PipeRequestsAreShorterOnTheLegacyIndex)
{
    // Set before attach, so that the library device is already added under this version.
    scriptedsupport::reportSystemVersion(1);
    attach();
    USBD_PIPE_INFORMATION in = pipe(0x81);
    URB urb;
    // Fills the URB with a marker, so that a write past the shorter request is visible in the byte
    // that follows it.
    std::memset(&urb, 0xAB, sizeof urb);
    EXPECT_EQ(VexaUSB_PipeRequest(device_, &urb, URB_FUNCTION_ABORT_PIPE, &in), STATUS_SUCCESS);
    EXPECT_EQ(urb.UrbHeader.Length, 32);
    EXPECT_EQ(reinterpret_cast<const UCHAR*>(&urb)[32], 0xAB); // nothing written past the 32 bytes
}

// The URB a raw setup packet becomes: its function (0xFFFF refused) and the index it carries.
TEST(SetupPacketToUrb, TranslatesTheRequestTable)
{
    constexpr USHORT refused = 0xFFFF;
    USBD_PIPE_INFORMATION boundPipe{};
    // Endpoint 0x83 and interface 2 differ from the wIndex of each bound row below, so the index
    // found in the URB tells whether the binding or the packet supplied it.
    boundPipe.EndpointAddress = 0x83;
    HandlePipeBinding binding{};
    binding.InterfaceNumber = 2;
    binding.Pipe = &boundPipe;
    struct Case {
        UCHAR setup[8];
        bool bound;
        USHORT function;
        int index; // -1: not checked
    };
    // In the first byte, bit 7 is the direction, bits 5 and 6 are the type (standard, class,
    // vendor) and the low bits are the recipient (device, interface, endpoint, other). With a
    // binding, an interface or endpoint request takes its index from there: 0x82 with wIndex 0x81
    // becomes GET_STATUS_FROM_ENDPOINT with 0x83. Refused are standard requests sent in the wrong
    // direction or to the wrong recipient, SET_ADDRESS (5), SET_CONFIGURATION (9), the reserved
    // type (0x60) and recipient 4.
    const Case cases[] = {
        {{0x80, 0x00, 0, 0, 0, 0, 2, 0}, false, URB_FUNCTION_GET_STATUS_FROM_DEVICE, 0},
        {{0x81, 0x00, 0, 0, 5, 0, 2, 0}, false, URB_FUNCTION_GET_STATUS_FROM_INTERFACE, 5},
        {{0x81, 0x00, 0, 0, 5, 0, 2, 0}, true, URB_FUNCTION_GET_STATUS_FROM_INTERFACE, 2},
        {{0x82, 0x00, 0, 0, 0x81, 0, 2, 0}, true, URB_FUNCTION_GET_STATUS_FROM_ENDPOINT, 0x83},
        {{0x83, 0x00, 0, 0, 1, 0, 4, 0}, false, URB_FUNCTION_GET_STATUS_FROM_OTHER, 1},
        {{0x00, 0x01, 1, 0, 0, 0, 0, 0}, false, URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE, 0},
        {{0x01, 0x01, 0, 0, 1, 0, 0, 0}, false, URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE, 1},
        {{0x02, 0x01, 0, 0, 0x81, 0, 0, 0}, false, URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT, 0x81},
        {{0x03, 0x01, 0, 0, 1, 0, 0, 0}, false, URB_FUNCTION_CLEAR_FEATURE_TO_OTHER, 1},
        {{0x00, 0x03, 1, 0, 0, 0, 0, 0}, false, URB_FUNCTION_SET_FEATURE_TO_DEVICE, 0},
        {{0x01, 0x03, 0, 0, 0, 0, 0, 0}, false, URB_FUNCTION_SET_FEATURE_TO_INTERFACE, 0},
        {{0x02, 0x03, 0, 0, 0x02, 0, 0, 0}, true, URB_FUNCTION_SET_FEATURE_TO_ENDPOINT, 0x83},
        {{0x03, 0x03, 0, 0, 0, 0, 0, 0}, false, URB_FUNCTION_SET_FEATURE_TO_OTHER, 0},
        {{0x80, 0x06, 0, 1, 0, 0, 18, 0}, false, URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, -1},
        {{0x81, 0x06, 0, 0x22, 0, 0, 64, 0}, false, refused, -1},
        {{0x82, 0x06, 0, 1, 0, 0, 18, 0}, false, refused, -1},
        {{0x00, 0x07, 0, 2, 0, 0, 9, 0}, false, URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE, -1},
        {{0x80, 0x08, 0, 0, 0, 0, 1, 0}, false, URB_FUNCTION_GET_CONFIGURATION, -1},
        {{0x00, 0x08, 0, 0, 0, 0, 1, 0}, false, refused, -1},
        {{0x81, 0x0A, 0, 0, 3, 0, 1, 0}, false, URB_FUNCTION_GET_INTERFACE, 3},
        {{0x81, 0x0A, 0, 0, 3, 0, 1, 0}, true, URB_FUNCTION_GET_INTERFACE, 2},
        {{0x80, 0x0A, 0, 0, 0, 0, 1, 0}, false, refused, -1},
        {{0x01, 0x0A, 0, 0, 0, 0, 1, 0}, false, refused, -1},
        {{0x00, 0x05, 3, 0, 0, 0, 0, 0}, false, refused, -1},
        {{0x00, 0x09, 1, 0, 0, 0, 0, 0}, false, refused, -1},
        {{0x21, 0x20, 0, 0, 1, 0, 7, 0}, false, URB_FUNCTION_CLASS_INTERFACE, 1},
        {{0x21, 0x20, 0, 0, 1, 0, 7, 0}, true, URB_FUNCTION_CLASS_INTERFACE, 2},
        {{0xA0, 0x01, 0, 0, 0, 0, 4, 0}, false, URB_FUNCTION_CLASS_DEVICE, 0},
        {{0x22, 0x01, 0, 0, 0x81, 0, 0, 0}, false, URB_FUNCTION_CLASS_ENDPOINT, 0x81},
        {{0x23, 0x01, 0, 0, 0, 0, 0, 0}, false, URB_FUNCTION_CLASS_OTHER, 0},
        {{0xC0, 0x05, 0, 0, 9, 0, 4, 0}, false, URB_FUNCTION_VENDOR_DEVICE, 9},
        {{0x41, 0x05, 0, 0, 0, 0, 0, 0}, false, URB_FUNCTION_VENDOR_INTERFACE, 0},
        {{0xC2, 0x05, 0, 0, 0, 0, 4, 0}, true, URB_FUNCTION_VENDOR_ENDPOINT, 0x83},
        {{0x43, 0x05, 0, 0, 0, 0, 0, 0}, false, URB_FUNCTION_VENDOR_OTHER, 0},
        {{0x60, 0x01, 0, 0, 0, 0, 0, 0}, false, refused, -1},
        {{0x44, 0x01, 0, 0, 0, 0, 0, 0}, false, refused, -1},
        {{0x04, 0x01, 0, 0, 0, 0, 0, 0}, false, refused, -1},
    };
    for (const Case& c : cases) {
        const std::string what = usbsim::hex(Bytes(c.setup, c.setup + 8)) + (c.bound ? " bound" : "");
        UCHAR data[64];
        URB urb;
        // Byte 6 is enough for the length, as wLength is below 256 in each row.
        const NTSTATUS status = VexaUSB_SetupPacketToUrb(&urb, c.setup, data, c.setup[6], c.bound ? &binding : nullptr);
        if (c.function == refused) {
            EXPECT_EQ(status, STATUS_INVALID_PARAMETER) << what;
            continue;
        }
        ASSERT_EQ(status, STATUS_SUCCESS) << what;
        EXPECT_EQ(urb.UrbHeader.Function, c.function) << what;
        // The length is the same for each accepted request, whichever member of the union it fills
        // in.
        EXPECT_EQ(urb.UrbHeader.Length, 0x88) << what;
        if (c.index < 0)
            continue;
        USHORT index = 0;
        // The index sits in a different member of the URB union for each group of functions, so it
        // has to be read through the matching one.
        switch (c.function) {
        case URB_FUNCTION_GET_INTERFACE:
            index = urb.UrbControlGetInterfaceRequest.Interface;
            break;
        case URB_FUNCTION_GET_STATUS_FROM_DEVICE: case URB_FUNCTION_GET_STATUS_FROM_INTERFACE:
        case URB_FUNCTION_GET_STATUS_FROM_ENDPOINT: case URB_FUNCTION_GET_STATUS_FROM_OTHER:
            index = urb.UrbControlGetStatusRequest.Index;
            break;
        case URB_FUNCTION_CLASS_DEVICE: case URB_FUNCTION_CLASS_INTERFACE: case URB_FUNCTION_CLASS_ENDPOINT:
        case URB_FUNCTION_CLASS_OTHER: case URB_FUNCTION_VENDOR_DEVICE: case URB_FUNCTION_VENDOR_INTERFACE:
        case URB_FUNCTION_VENDOR_ENDPOINT: case URB_FUNCTION_VENDOR_OTHER: {
            const auto& v = urb.UrbControlVendorClassRequest;
            index = v.Index;
            // Class and vendor requests keep the whole first byte of the packet: 0x21 arrives as
            // 0x21, with direction, type and recipient.
            EXPECT_EQ(v.RequestTypeReservedBits, c.setup[0]) << what;
            EXPECT_EQ(v.Request, c.setup[1]) << what;
            // The direction flag follows bit 7: 0xC0 sets it, 0x41 leaves the flags at 0.
            EXPECT_EQ(v.TransferFlags, (c.setup[0] & 0x80) ? ULONG(USBD_TRANSFER_DIRECTION_IN) : 0u) << what;
            EXPECT_EQ(v.TransferBufferLength, c.setup[6]) << what;
            break;
        }
        // Of the rows with an index to check, only the set and clear feature requests are left
        // here. A new kind of row would need a case of its own.
        default:
            index = urb.UrbControlFeatureRequest.Index;
            EXPECT_EQ(urb.UrbControlFeatureRequest.FeatureSelector, c.setup[2]) << what;
            break;
        }
        EXPECT_EQ(index, c.index) << what;
    }
    // Descriptor requests: index and type from wValue, language from wIndex.
    const UCHAR stringRequest[8] = {0x80, 0x06, 0x02, 0x03, 0x09, 0x04, 0xFF, 0x00};
    URB urb;
    // wValue is 0x0302, low byte first in the packet, and splits into index 2 and type 3. wIndex
    // 0x0409 becomes the language. The buffer may be null, since the translation sends nothing.
    ASSERT_EQ(VexaUSB_SetupPacketToUrb(&urb, stringRequest, nullptr, 255, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(urb.UrbControlDescriptorRequest.Index, 2);
    EXPECT_EQ(urb.UrbControlDescriptorRequest.DescriptorType, 3);
    EXPECT_EQ(urb.UrbControlDescriptorRequest.LanguageId, 0x0409);
    EXPECT_EQ(urb.UrbControlDescriptorRequest.TransferBufferLength, 255u);
}

// A METHOD_BUFFERED request as the private IOCTL dispatch hands it on.
struct BufferedRequest {
    PIRP irp;
    std::vector<UCHAR> buffer;

    BufferedRequest(std::vector<UCHAR> content, ULONG inLength, ULONG outLength) : buffer(std::move(content))
    {
        // Makes room for the content and for both stated lengths, with zeros behind the content:
        // 11 bytes with an output length of 12 become 12. At least one byte is kept, so that there
        // is a buffer to point to. This has to happen before data() is taken below, as resizing
        // can move the bytes.
        buffer.resize(std::max<std::size_t>({buffer.size(), inLength, outLength, 1}));
        irp = IoAllocateIrp(1, FALSE);
        // The IRP is handed straight to the library function and not sent with IoCallDriver, so
        // its only stack location has to be made the current one by hand.
        IoSetNextIrpStackLocation(irp);
        PIO_STACK_LOCATION s = IoGetCurrentIrpStackLocation(irp);
        s->MajorFunction = IRP_MJ_DEVICE_CONTROL;
        s->Parameters.DeviceIoControl.InputBufferLength = inLength;
        s->Parameters.DeviceIoControl.OutputBufferLength = outLength;
        irp->AssociatedIrp.SystemBuffer = buffer.data();
    }
    // Frees the IRP only: the system buffer is the vector's memory and goes with it.
    ~BufferedRequest() { IoFreeIrp(irp); }
};

// The buffer holds the 8-byte setup packet followed by the data. Each refused row breaks one of
// the rules, and the phone's log then shows that only the valid row was sent.
TEST_F(UsbRequestTest, ControlTransferOutChecksItsLengthsAndSendsOnlyTheCallersData)
{
    attach();
    Bytes sent;
    phone().onControl(0x40, 6, [&](const usbsim::SetupPacket&, const Bytes& out) {
        sent = out;
        return ControlAnswer::ok();
    });
    // wLength is 3 and three data bytes follow, so the complete request is 8 + 3 = 11 bytes long.
    const std::vector<UCHAR> packet = {0x40, 6, 0, 0, 0, 0, 3, 0, 0xA1, 0xA2, 0xA3};
    struct Case {
        const char* what;
        std::vector<UCHAR> content;
        ULONG in, out;
        NTSTATUS expected;
    };
    const Case cases[] = {
        {"output shorter than a setup packet", packet, 11, 7, STATUS_INVALID_PARAMETER},
        {"output not wLength + 8", packet, 11, 12, STATUS_INVALID_PARAMETER},
        {"device-to-host packet", {0xC0, 6, 0, 0, 0, 0, 3, 0, 1, 2, 3}, 11, 11, STATUS_INVALID_PARAMETER},
        {"input without the data", packet, 8, 11, STATUS_INVALID_PARAMETER},
        {"valid", packet, 11, 11, STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        BufferedRequest r(c.content, c.in, c.out);
        EXPECT_EQ(VexaUSB_ControlTransferOut(device_, r.irp, nullptr), c.expected) << c.what;
    }
    ASSERT_EQ(phone().controlLog().size(), 1u); // only the valid one reached the phone
    // The setup packet at the front of the buffer is not part of the data: of the 11 bytes, the
    // phone receives the last three.
    EXPECT_TRUE(usbsim::sameBytes({0xA1, 0xA2, 0xA3}, sent));
}

// The same buffer carries the setup packet in and the answer out, so both lengths have to be equal
// and must hold the packet plus wLength bytes. The phone answers with 3 bytes where 8 are asked
// for, which keeps the requested and the actual length apart.
TEST_F(UsbRequestTest, ControlTransferInReportsTheRequestedLengthAndWritesBackTheActualOne)
{
    attach();
    phone().onControl(kVendorIn, 5, [](const usbsim::SetupPacket&, const Bytes&) { return ControlAnswer::ok({1, 2, 3}); });
    struct Case {
        const char* what;
        std::vector<UCHAR> content;
        ULONG in, out;
        NTSTATUS expected;
    };
    // The third row asks for 9 bytes where a buffer of 16 leaves 16 - 8 = 8 behind the setup
    // packet, so it is one byte too long.
    const Case cases[] = {
        {"lengths differ", {kVendorIn, 5, 0, 0, 0, 0, 8, 0}, 16, 17, STATUS_INVALID_PARAMETER},
        {"shorter than a setup packet", {kVendorIn, 5, 0, 0, 0, 0, 0, 0}, 7, 7, STATUS_INVALID_PARAMETER},
        {"wLength beyond the buffer", {kVendorIn, 5, 0, 0, 0, 0, 9, 0}, 16, 16, STATUS_INVALID_PARAMETER},
        {"host-to-device packet", {0x40, 5, 0, 0, 0, 0, 8, 0}, 16, 16, STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        BufferedRequest r(c.content, c.in, c.out);
        EXPECT_EQ(VexaUSB_ControlTransferIn(device_, r.irp, nullptr), c.expected) << c.what;
        EXPECT_EQ(r.irp->IoStatus.Information, 0u) << c.what;
    }
    EXPECT_TRUE(phone().controlLog().empty());

    BufferedRequest r({kVendorIn, 5, 0, 0, 0, 0, 8, 0}, 16, 16);
    ASSERT_EQ(VexaUSB_ControlTransferIn(device_, r.irp, nullptr), STATUS_SUCCESS);
    // 8 bytes of setup packet and the 8 requested, not 8 + 3 = 11. A caller must not take this
    // value for the amount of data received.
    EXPECT_EQ(r.irp->IoStatus.Information, 16u);
    // The actual count is written over wLength in the returned packet, low byte first, so the
    // caller learns from bytes 6 and 7 that 3 bytes arrived.
    EXPECT_EQ(r.buffer[6], 3);
    EXPECT_EQ(r.buffer[7], 0);
    // The answer is placed behind the setup packet, from byte 8 on.
    EXPECT_TRUE(usbsim::sameBytes({1, 2, 3}, Bytes(r.buffer.begin() + 8, r.buffer.begin() + 11)));
}

} // namespace
