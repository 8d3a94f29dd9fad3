// The bulk stream on the simulated phone's bulk-IN endpoint: reads in flight after creation,
// delivery and resubmission without allocation, short and underrun reads, unplugging, halts and
// the restart, pausing, destruction (also above PASSIVE_LEVEL with reads in flight), completions
// from several threads, and an allocation failure at every allocation of requests and streams.
#include "ScriptedSupport.h"
#include "UsbDeviceFixture.h"
#include "hkernel/DriverRegistry.h"
#include "hkernel/Loader.h"
#include "hkernel/Pnp.h"
#include "hkernel/Pool.h"
#include "usblib/BulkStream.h"
#include "usblib/DriverEntry.h"
#include "usblib/Memory.h"
#include "usbsim/Expect.h"

#include <cstring>
#include <functional>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace testclass;
using usbsim::Bytes;
using usbsim::InStep;
using usbsim::LogEntry;

// What the data routine received, in order.
struct Delivered {
    // routine, lengths() and clear() hold this around both vectors, because completions delivered
    // from two threads may reach the data routine on either of them.
    std::mutex mutex;
    std::vector<Bytes> reads;
    // Filled together with reads under one lock, so devices[i] is the device that was given with
    // reads[i].
    std::vector<PDEVICE_OBJECT> devices;

    // One record for the whole process: the data routine is a plain function pointer without a
    // context argument, so it can find its record only through a static. Tests therefore have to
    // clear it between them.
    static Delivered& get()
    {
        static Delivered d;
        return d;
    }
    std::function<void(const Bytes&)> onDelivery; // runs inside the delivery, after the record

    // Copies the bytes into the record, so that a later check does not depend on what becomes of
    // the buffer once the routine has returned.
    static VOID routine(PDEVICE_OBJECT device, PUCHAR buffer, ULONG length)
    {
        {
            // The inner scope releases the mutex before the hook runs. std::mutex is not
            // recursive, so a hook that called lengths() or set off another delivery on this
            // thread could otherwise block on itself.
            std::lock_guard lock(get().mutex);
            get().reads.emplace_back(buffer, buffer + length);
            get().devices.push_back(device);
        }
        if (get().onDelivery)
            get().onDelivery(Bytes(buffer, buffer + length));
    }
    std::vector<std::size_t> lengths()
    {
        std::lock_guard lock(mutex);
        std::vector<std::size_t> out;
        for (const Bytes& b : reads)
            out.push_back(b.size());
        return out;
    }
    // Drops the hook as well as the data, since a hook may capture locals of the test that
    // installed it by reference.
    void clear()
    {
        std::lock_guard lock(mutex);
        reads.clear();
        devices.clear();
        onDelivery = nullptr;
    }
};

// Pool blocks held under either of the library's two tags. Taken before and after an operation,
// equal values show that it freed as many blocks as it allocated.
std::size_t libraryBlocks() { return hkernel::poolBlocks(VEXA_USB_TAG_ZEROED) + hkernel::poolBlocks(VEXA_USB_TAG_PLAIN); }

// Bytes counting up from the seed and wrapping at 256: with seed 1, byte 254 is 255 and byte 255
// is 0. Different seeds make reads of the same size distinguishable.
Bytes pattern(std::size_t size, std::uint8_t seed)
{
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i);
    return b;
}

std::size_t count(const std::vector<LogEntry>& log, LogEntry::Kind kind)
{
    std::size_t n = 0;
    for (const LogEntry& e : log)
        n += e.kind == kind;
    return n;
}

// Each test first calls attach(), then fills in_ from pipe(0x81), and then creates its stream,
// because create() passes the address of in_ as it stands. The test also destroys the stream
// itself; the fixture keeps no pointer to it.
class BulkStreamTest : public UsbDeviceTest {
protected:
    void SetUp() override
    {
        UsbDeviceTest::SetUp();
        Delivered::get().clear();
    }
    // The record goes first, so that nothing the base class does during teardown can run a hook
    // whose captured locals no longer exist.
    void TearDown() override
    {
        Delivered::get().clear();
        UsbDeviceTest::TearDown();
    }
    // Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
    // returns a value. The callers check the pointer with ASSERT_NE before they use it.
    BulkStream* create(USHORT reads)
    {
        BulkStream* stream = nullptr;
        EXPECT_EQ(VexaUSB_CreateBulkStream(device_, &Delivered::routine, &in_, VEXA_BULK_STREAM_READ_SIZE, reads, &stream),
                  STATUS_SUCCESS);
        return stream;
    }
    // Queues one step on the endpoint and lets the hub match it with a pending read. Tests look at
    // the record straight after push(), so the delivery is expected to be complete when this
    // returns.
    void push(InStep::Kind kind, Bytes data)
    {
        phone().pushIn(0x81, InStep{kind, std::move(data)});
        hub_->deliver(pdo_);
    }
    // A member rather than a local of create(), because the library goes on using it: its
    // PipeFlags become 1 at creation and return to 0 at destruction, so it has to outlive the
    // stream.
    USBD_PIPE_INFORMATION in_{};
};

TEST_F(BulkStreamTest, CreationResetsThePipeAndPutsEveryReadInFlight)
{
    attach();
    in_ = pipe(0x81);
    // Taken after attach(), so that the blocks the device itself holds are part of the baseline.
    const std::size_t before = libraryBlocks();
    BulkStream* stream = create(4);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(in_.PipeFlags, 1u);
    const std::vector<LogEntry> log = phone().log();
    ASSERT_EQ(log.size(), 6u);
    // The setup packet is a standard CLEAR_FEATURE (0x01) to an endpoint (0x02) with feature 0,
    // ENDPOINT_HALT, and index 0x0081. The device's side of the halt is thus cleared before the
    // host's pipe is reset, and both come before the first read.
    EXPECT_TRUE(usbsim::sameBytes({0x02, 0x01, 0, 0, 0x81, 0, 0, 0}, log[0].setup.bytes()));
    EXPECT_EQ(log[1].kind, LogEntry::Kind::ResetPipe);
    for (std::size_t i = 2; i < 6; ++i) {
        EXPECT_EQ(log[i].kind, LogEntry::Kind::Bulk);
        EXPECT_EQ(log[i].endpoint, 0x81);
        EXPECT_EQ(log[i].requested, 4096u);
    }
    EXPECT_EQ(hub_->pendingCount(pdo_), 4u);
    for (ULONG i = 0; i < 4; ++i) {
        const BulkStreamRead* read = stream->Reads[i];
        EXPECT_EQ(read->Urb->UrbHeader.Function, URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
        // The size of the bulk URB on a 64-bit build: 24 bytes of header, 40 of pipe handle,
        // flags, length, buffer, MDL and link, and 64 reserved for the host controller.
        EXPECT_EQ(read->Urb->UrbHeader.Length, 128);
        // USBD_TRANSFER_DIRECTION_IN (1) together with USBD_SHORT_TRANSFER_OK (2). Without the
        // second flag a transfer shorter than the buffer would count as an error.
        EXPECT_EQ(read->Urb->UrbBulkOrInterruptTransfer.TransferFlags, 3u);
        // One stack location more than the lower device needs for itself.
        EXPECT_EQ(read->Irp->StackCount, x_->LowerDeviceObject->StackSize + 1);
        EXPECT_EQ(read->InFlight, 1);
    }

    // Emptied so that the abort counted below can only come from the destruction.
    phone().clearLog();
    EXPECT_EQ(VexaUSB_DestroyBulkStream(device_, stream), STATUS_SUCCESS);
    EXPECT_EQ(in_.PipeFlags, 0u);
    EXPECT_EQ(hub_->pendingCount(pdo_), 0u);
    EXPECT_EQ(count(phone().log(), LogEntry::Kind::AbortPipe), 1u);
    EXPECT_EQ(libraryBlocks(), before);
    EXPECT_TRUE(Delivered::get().reads.empty()); // aborted reads deliver nothing
}

TEST_F(BulkStreamTest, ReadsAreDeliveredAndResubmittedWithoutAllocating)
{
    attach();
    in_ = pipe(0x81);
    BulkStream* stream = create(4);
    ASSERT_NE(stream, nullptr);
    // Read after the creation, whose own allocations are permitted; from here on the count must
    // stand still.
    const std::size_t allocations = hkernel::allocationCount();
    push(InStep::Kind::Data, pattern(4096, 1));
    push(InStep::Kind::Short, pattern(100, 2));
    push(InStep::Kind::Underrun, pattern(50, 3));
    // Together with the three pushes above this makes 43 deliveries on four reads, so at least 39
    // of them depend on a read having been resubmitted.
    for (int i = 0; i < 40; ++i)
        push(InStep::Kind::Data, pattern(4096, static_cast<std::uint8_t>(i)));
    EXPECT_EQ(hkernel::allocationCount(), allocations);
    const std::vector<std::size_t> lengths = Delivered::get().lengths();
    ASSERT_EQ(lengths.size(), 43u);
    EXPECT_EQ(lengths[0], 4096u);
    EXPECT_EQ(lengths[1], 100u); // the short read with its real length
    EXPECT_EQ(lengths[2], 50u);  // the underrun counts as data
    EXPECT_EQ(Delivered::get().reads[1], pattern(100, 2));
    EXPECT_EQ(Delivered::get().devices[0], device_);
    // 4246 is 4096 + 100 + 50 from the first three reads. With the 40 full reads the total is
    // 168086, which counts the bytes received and not the 4096 requested each time.
    EXPECT_EQ(stream->TotalBytes, 4246u + 40u * 4096u);
    EXPECT_EQ(hub_->pendingCount(pdo_), 4u);
    EXPECT_EQ(VexaUSB_DestroyBulkStream(device_, stream), STATUS_SUCCESS);
}

// Reads that complete while an earlier one is being delivered wait for it, and then go in the
// order they were submitted, not in the order of their indexes.
TEST_F(BulkStreamTest, ReadsCompletingDuringADeliveryFollowInSubmissionOrder)
{
    attach();
    in_ = pipe(0x81);
    BulkStream* stream = create(3);
    ASSERT_NE(stream, nullptr);
    // Uses strlen, so the terminating zero is not part of the data.
    const auto text = [](const char* t) { return Bytes(t, t + std::strlen(t)); };
    push(InStep::Kind::Short, text("A")); // read 0 goes out again behind reads 1 and 2
    // Acts on "B" alone. "C" and "D" are delivered while the hook is still installed, and without
    // this test they would queue further data.
    Delivered::get().onDelivery = [&](const Bytes& data) {
        if (data != text("B"))
            return;
        // Read 2 and then the resubmitted read 0 complete while read 1 is being delivered.
        phone().pushIn(0x81, InStep{InStep::Kind::Short, text("C")});
        phone().pushIn(0x81, InStep{InStep::Kind::Short, text("D")});
        // This call is nested inside the delivery of "B". The two reads complete here, but their
        // data has to wait until the outer delivery has returned from the hook.
        hub_->deliver(pdo_);
    };
    // After "A" the submission order is 1, 2, 0. Going by index would hand over read 0 with "D"
    // before read 2 with "C", and the order checked below would become A, B, D, C, E.
    push(InStep::Kind::Short, text("B"));
    Delivered::get().onDelivery = nullptr;
    push(InStep::Kind::Short, text("E"));
    std::vector<std::string> order;
    for (const Bytes& b : Delivered::get().reads)
        order.emplace_back(b.begin(), b.end());
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(hub_->pendingCount(pdo_), 3u);
    EXPECT_EQ(VexaUSB_DestroyBulkStream(device_, stream), STATUS_SUCCESS);
}

TEST_F(BulkStreamTest, UnpluggingDrainsTheReadsAndDestructionSendsNoAbort)
{
    attach();
    in_ = pipe(0x81);
    BulkStream* stream = create(4);
    ASSERT_NE(stream, nullptr);
    // Completes the pending reads without data. None of them may be submitted again, which is why
    // the count of outstanding reads has to reach 0 and stay there.
    hub_->unplug(pdo_);
    EXPECT_EQ(hub_->pendingCount(pdo_), 0u);
    EXPECT_EQ(stream->OutstandingReads, 0);
    // Whatever the log holds after this was sent by the destruction. The stream still has to be
    // destroyed by its owner although its device is gone.
    phone().clearLog();
    EXPECT_EQ(VexaUSB_DestroyBulkStream(device_, stream), STATUS_SUCCESS);
    EXPECT_TRUE(phone().log().empty());
    EXPECT_TRUE(Delivered::get().reads.empty());
}

TEST_F(BulkStreamTest, AHaltStopsResubmissionUntilTheRestart)
{
    attach();
    in_ = pipe(0x81);
    BulkStream* stream = create(2);
    ASSERT_NE(stream, nullptr);
    push(InStep::Kind::Stall, {});
    EXPECT_EQ(stream->Halted, 1);
    EXPECT_EQ(hub_->pendingCount(pdo_), 0u); // both reads met the halted endpoint
    // A halt does not end the stream: it remains active, which is what allows it to be restarted
    // below instead of being created anew.
    EXPECT_EQ(stream->Active, 1);

    // Has to come before the restart. Reads submitted to an endpoint that is still halted would
    // fail like the two before them.
    ASSERT_EQ(VexaUSB_ResetPipe(device_, &in_), STATUS_SUCCESS); // what the stream's owner does
    EXPECT_TRUE(VexaUSB_RestartBulkStream(stream));
    hkernel::settle();
    EXPECT_EQ(stream->Halted, 0);
    EXPECT_EQ(hub_->pendingCount(pdo_), 2u);
    push(InStep::Kind::Data, pattern(10, 0));
    EXPECT_EQ(Delivered::get().lengths(), std::vector<std::size_t>{10});
    EXPECT_EQ(VexaUSB_DestroyBulkStream(device_, stream), STATUS_SUCCESS);
}

TEST_F(BulkStreamTest, APausedStreamDeliversButResubmitsOnlyAfterTheRestart)
{
    attach();
    in_ = pipe(0x81);
    BulkStream* stream = create(3);
    ASSERT_NE(stream, nullptr);
    // Set directly on the stream with an interlocked exchange, as a field shared with the
    // completion path.
    InterlockedExchange(&stream->Paused, 1);
    push(InStep::Kind::Data, pattern(20, 0));
    push(InStep::Kind::Data, pattern(30, 0));
    EXPECT_EQ(Delivered::get().lengths(), (std::vector<std::size_t>{20, 30}));
    // Three reads were in flight and two have completed without being submitted again, which
    // leaves one. The restart brings the two back.
    EXPECT_EQ(hub_->pendingCount(pdo_), 1u);
    EXPECT_TRUE(VexaUSB_RestartBulkStream(stream));
    hkernel::settle();
    EXPECT_EQ(stream->Paused, 0);
    EXPECT_EQ(hub_->pendingCount(pdo_), 3u);
    EXPECT_EQ(VexaUSB_DestroyBulkStream(device_, stream), STATUS_SUCCESS);
}

TEST_F(BulkStreamTest, InsideTheWakeHookThePipeIsNotReset)
{
    attach();
    in_ = pipe(0x81);
    // Set before the creation, which looks at it to decide about the reset. The log then holds the
    // single bulk read, without the CLEAR_FEATURE and the pipe reset that come first in an
    // ordinary creation.
    x_->InWakeHook = 1;
    BulkStream* stream = create(1);
    ASSERT_NE(stream, nullptr);
    const std::vector<LogEntry> log = phone().log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, LogEntry::Kind::Bulk);
    EXPECT_EQ(VexaUSB_DestroyBulkStream(device_, stream), STATUS_SUCCESS);
}

TEST_F(BulkStreamTest, OnlyTheStreamsOwnDeviceDestroysIt)
{
    attach();
    in_ = pipe(0x81);
    PDEVICE_OBJECT otherPdo = plugPhone();
    ASSERT_EQ(addDevice(driver_, otherPdo), STATUS_SUCCESS);
    BulkStream* stream = create(2);
    ASSERT_NE(stream, nullptr);
    // The top of the second phone's stack is a valid device of the same driver, so the refusal has
    // to come from comparing it with the stream's own device.
    EXPECT_EQ(VexaUSB_DestroyBulkStream(IoGetAttachedDevice(otherPdo), stream), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(VexaUSB_DestroyBulkStream(device_, nullptr), STATUS_INVALID_PARAMETER);
    // The refused calls must not have begun any teardown: the pipe is still marked and both reads
    // are still pending.
    EXPECT_EQ(in_.PipeFlags, 1u);
    EXPECT_EQ(hub_->pendingCount(pdo_), 2u);
    EXPECT_EQ(VexaUSB_DestroyBulkStream(device_, stream), STATUS_SUCCESS);
}

TEST_F(BulkStreamTest, CreationFailuresLeaveNothingBehind)
{
    attach();
    in_ = pipe(0x81);
    const std::size_t before = libraryBlocks();
    struct Case {
        const char* what;
        USHORT reads;
        bool routine, rejecting, inWakeHook;
        NTSTATUS expected;
    };
    // The last two rows both refuse URBs. Outside the wake hook the pipe reset is the first
    // request and fails with STATUS_DEVICE_BUSY; inside it the reset is skipped, so the reads
    // themselves are the first to be refused.
    const Case cases[] = {
        {"no reads", 0, true, false, false, STATUS_INVALID_PARAMETER},
        {"more reads than mask bits", 32, true, false, false, STATUS_INVALID_PARAMETER},
        {"no data routine", 2, false, false, false, STATUS_INVALID_PARAMETER},
        {"pipe reset refused", 2, true, true, false, STATUS_DEVICE_BUSY},
        {"reads refused", 2, true, true, true, STATUS_UNSUCCESSFUL},
    };
    for (const Case& c : cases) {
        x_->RejectUrbs = c.rejecting;
        x_->InWakeHook = c.inWakeHook;
        // Starts as a non-null value, so that the null expected below must have been written by
        // the creation, also when it refuses its parameters.
        BulkStream* stream = reinterpret_cast<BulkStream*>(1);
        EXPECT_EQ(VexaUSB_CreateBulkStream(device_, c.routine ? &Delivered::routine : nullptr, &in_, 4096, c.reads,
                                           &stream),
                  c.expected)
            << c.what;
        EXPECT_EQ(stream, nullptr) << c.what;
        EXPECT_EQ(in_.PipeFlags, 0u) << c.what;
        EXPECT_EQ(libraryBlocks(), before) << c.what;
    }
    x_->RejectUrbs = 0;
    EXPECT_EQ(hub_->pendingCount(pdo_), 0u);
}

// Destruction above PASSIVE_LEVEL cannot wait: it hands the abort, the wait and the freeing to a
// worker, and frees nothing while reads are still with the USB stack.
TEST_F(BulkStreamTest, DestructionAtDispatchLevelFinishesInAWorker)
{
    attach();
    in_ = pipe(0x81);
    const std::size_t before = libraryBlocks();
    BulkStream* stream = create(4);
    ASSERT_NE(stream, nullptr);
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    // Success here means that the destruction was accepted, not that it has finished. The stream
    // belongs to the worker from this call on and must not be touched again.
    EXPECT_EQ(VexaUSB_DestroyBulkStream(device_, stream), STATUS_SUCCESS);
    KeLowerIrql(irql);
    // Waits for the worker, which can run once the IRQL has been lowered. The counts below would
    // mean nothing before that.
    hkernel::settle();
    EXPECT_EQ(hub_->pendingCount(pdo_), 0u);
    EXPECT_EQ(in_.PipeFlags, 0u);
    EXPECT_EQ(libraryBlocks(), before);
}

// Completions arriving on two threads at once: every byte is delivered once and the stream is
// processed by one of them at a time.
TEST_F(BulkStreamTest, CompletionsFromSeveralThreadsAreProcessedOneAtATime)
{
    attach();
    in_ = pipe(0x81);
    BulkStream* stream = create(8);
    ASSERT_NE(stream, nullptr);
    constexpr int kPerThread = 200;
    std::vector<std::thread> devices;
    for (int t = 0; t < 2; ++t)
        devices.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Sizes run from 1 to at most 4096, so no transfer is empty and each fits into one
                // read: i = 199 and t = 0 give 1 + 7363 % 4096 = 3268.
                phone().pushIn(0x81, pattern(static_cast<std::size_t>(1 + (i * 37 + t) % 4096), 0));
                // Either thread may deliver what the other has queued, so the order is not fixed
                // and the test compares the number of deliveries and the sum of bytes instead.
                hub_->deliver(pdo_);
            }
        });
    for (std::thread& d : devices)
        d.join();
    std::uint64_t expected = 0;
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < kPerThread; ++i)
            expected += static_cast<std::uint64_t>(1 + (i * 37 + t) % 4096);
    EXPECT_EQ(Delivered::get().lengths().size(), 2u * kPerThread);
    EXPECT_EQ(stream->TotalBytes, expected);
    // Back at 0 once both threads have left the processing; a count that stayed up would keep
    // later completions from being processed.
    EXPECT_EQ(stream->EntryCount, 0);
    EXPECT_EQ(hub_->pendingCount(pdo_), 8u);
    EXPECT_EQ(VexaUSB_DestroyBulkStream(device_, stream), STATUS_SUCCESS);
}

// Every allocation of the request routines, the stall recovery and the bulk stream may fail: each
// caller then gets a failure (a completion routine is still called exactly once) and the session
// ends with no pool, IRP, work item or pending request left.
TEST(UsbRequestSweep, EveryAllocationFailureLeavesNothingBehind)
{
    const std::size_t sites = hkernel::forEachAllocationSite([](const std::string& failingSite) {
        // Each run builds its own session, hub, phone and driver, so that a failure at one site
        // leaves no state for the next run.
        hkernel::Session session;
        testclass::reset();
        scriptedsupport::reset();
        Delivered::get().clear();
        {
            // Declared in an inner scope so that the hub and the phone are destroyed before
            // session.finish() looks for leftovers.
            usbsim::UsbHub hub;
            usbsim::ConfigurationInfo c;
            c.interfaces = {usbsim::InterfaceInfo{0, 0, 0xFF, 0, 0, 0, {}, {{0x81, 0x02, 64, 0, {}}}}};
            usbsim::UsbDevice phone(usbsim::deviceDescriptor({}), {usbsim::configurationDescriptor(c)});
            PDEVICE_OBJECT pdo = hub.plug(phone);
            // Static because the two lambdas below must convert to plain function pointers and so
            // cannot capture it. It is filled afresh in each run.
            static ClassDriverDescriptor d;
            d = descriptor();
            d.AddDevice = [](PDRIVER_OBJECT object, PDEVICE_OBJECT physical) {
                return VexaUSB_AddDevice(&d, object, physical);
            };
            // Stays null when plugging in the phone already failed. Every later step is guarded in
            // the same way, since the failing allocation may belong to any of them.
            PDRIVER_OBJECT driver = nullptr;
            if (pdo)
                driver = hkernel::createDriver("sulvarmdm", [](PDRIVER_OBJECT object, PUNICODE_STRING path) {
                             return VexaUSB_DriverEntry(&d, object, path);
                         }).driver;
            if (driver && NT_SUCCESS(d.AddDevice(driver, pdo))) {
                PDEVICE_OBJECT device = IoGetAttachedDevice(pdo);
                UCHAR byte;
                phone.scriptControl(0xC0, 1, usbsim::ControlAnswer::stall());
                URB urb = vendorIn(1, &byte, 1);
                // The phone stalls the request, so a failure is right at every site: either the
                // stall itself or the allocation that failed on the way.
                EXPECT_NE(VexaUSB_CallUSBD_UnStall(device, &urb), STATUS_SUCCESS) << failingSite;

                phone.scriptControl(0xC0, 1, usbsim::ControlAnswer::stall());
                AsyncResult timed;
                VexaUSB_CallUSBD_UnStall_Async_Timed(device, &urb, &AsyncResult::routine, &timed);
                timed.wait();
                // Lets remaining work run before the count is read, so that a second call of the
                // routine would show as well.
                hkernel::settle();
                EXPECT_EQ(timed.calls, 1) << failingSite;

                phone.scriptControl(0xC0, 1, usbsim::ControlAnswer::never());
                AsyncResult timedOut;
                // The phone does not answer this request, so the timeout has to end it. In units
                // of 100 ns, 1000000 is the 100 ms by which the clock is advanced next.
                VexaUSB_SubmitUrbAsync(device, &urb, &AsyncResult::routine, &timedOut, 1000000);
                hkernel::advanceMs(100);
                EXPECT_EQ(timedOut.calls, 1) << failingSite;

                // Filled in by hand with the phone's endpoint as its handle, because this run does
                // not select a configuration that would supply one.
                USBD_PIPE_INFORMATION in{};
                in.EndpointAddress = 0x81;
                in.PipeType = UsbdPipeTypeBulk;
                in.PipeHandle = phone.endpoint(0x81);
                BulkStream* stream = nullptr;
                if (NT_SUCCESS(VexaUSB_CreateBulkStream(device, &Delivered::routine, &in, 4096, 3, &stream))) {
                    phone.pushIn(0x81, pattern(64, 0));
                    hub.deliver(pdo);
                    EXPECT_EQ(VexaUSB_DestroyBulkStream(device, stream), STATUS_SUCCESS) << failingSite;
                } else {
                    EXPECT_EQ(stream, nullptr) << failingSite;
                }
                // Holds on both paths: the destruction clears the mark, and a failed creation must
                // not leave it set.
                EXPECT_EQ(in.PipeFlags, 0u) << failingSite;
                EXPECT_EQ(hub.pendingReport(), "") << failingSite;
            }
            if (driver)
                hkernel::unloadDriver(driver);
        }
        testclass::reset();
        Delivered::get().clear();
        EXPECT_EQ(session.finish(), "") << "failing " << failingSite;
    });
    // Guards the sweep itself: if the setup stopped early in every run, few sites would be reached
    // and the checks above would prove little.
    EXPECT_GE(sites, 20u);
}

} // namespace
