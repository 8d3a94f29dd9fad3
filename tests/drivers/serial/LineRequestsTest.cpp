// Serial settings as SERIAL_COMMPROP bits, the strict and lenient reporting of failed control
// requests, and the purge worker with every purge bit and purge heuristic.
#include "ModemFixture.h"

#include "hkernel/Kernel.h"
#include "usbsim/Descriptors.h"

#include <gtest/gtest.h>

#include <memory>

namespace serialtest {
namespace {

// The conversions are pure functions, so no driver or device is set up.
TEST(LineConversions, BaudDataAndParityMasks)
{
    // The bits do not follow the order of the rates: 57600 has a higher bit than 115200. A rate
    // without a bit of its own, 0 included, maps to SERIAL_BAUD_USER.
    const struct { ULONG rate, mask; } bauds[] = {
        {75, 0x1}, {134, 0x4}, {9600, 0x800}, {57600, 0x40000}, {115200, 0x20000}, {128000, 0x10000},
        {250000, SERIAL_BAUD_USER}, {0, SERIAL_BAUD_USER},
    };
    for (const auto& b : bauds)
        EXPECT_EQ(VexaMODEM_BaudRateToMask(b.rate), b.mask) << b.rate;

    // Despite its name the function returns a status: whether a rate is allowed by a set of
    // settable bits. 1800 has its own bit, 0x80, which 0x10067F60 lacks, so it is refused although
    // the user bit is set. 250000 has no bit and passes through the user bit, but 0 is refused all
    // the same.
    const struct { ULONG rate, settable; NTSTATUS status; } checks[] = {
        {57600, 0x10067F60, STATUS_SUCCESS},
        {1800, 0x10067F60, STATUS_INVALID_PARAMETER},
        {250000, 0x10067F60, STATUS_SUCCESS}, // any rate under SERIAL_BAUD_USER
        {230400, 0x20000, STATUS_INVALID_PARAMETER}, // above the single bit's rate
        {115200, 0x20000, STATUS_SUCCESS},
        {0, 0x10067F60, STATUS_INVALID_PARAMETER},
    };
    for (const auto& c : checks)
        EXPECT_EQ(VexaMODEM_BaudMaskToRate(c.rate, c.settable), c.status) << c.rate << " " << c.settable;

    const struct { UCHAR in; USHORT mask; } bits[] = {{5, 0x1}, {6, 0x2}, {7, 0x4}, {8, 0x8}, {16, 0x10}, {9, 0}};
    // The cast prints the value as a number in a failure message; a UCHAR would come out as a
    // character.
    for (const auto& b : bits)
        EXPECT_EQ(VexaMODEM_DataBitsToMask(b.in), b.mask) << int(b.in);
    // Parity n maps to 0x100 shifted left by n, so 4 gives 0x1000, and 5 is out of range and gives
    // 0.
    const struct { UCHAR in; USHORT mask; } parities[] = {{0, 0x100}, {1, 0x200}, {2, 0x400}, {3, 0x800}, {4, 0x1000}, {5, 0}};
    for (const auto& p : parities)
        EXPECT_EQ(VexaMODEM_ParityToMask(p.in), p.mask) << int(p.in);
}

// Calls the two mappings directly with a null device and hand-made blocks. The strict one also
// rewrites the URB status: a cancelled or gone transfer reads as a stall afterwards, while success
// and a real stall stay as they were. Without a URB there is nothing to rewrite, and the IRP
// status alone decides.
TEST(LineConversions, FailedRequestsAreReportedStrictlyOrLeniently)
{
    const struct {
        const char* name;
        NTSTATUS irpStatus;
        bool withUrb;
        USBD_STATUS usbd;
        NTSTATUS strict, lenient;
        USBD_STATUS strictUsbd;
    } cases[] = {
        {"success", STATUS_SUCCESS, true, USBD_STATUS_SUCCESS, STATUS_SUCCESS, STATUS_SUCCESS, USBD_STATUS_SUCCESS},
        {"stall", STATUS_UNSUCCESSFUL, true, USBD_STATUS_STALL_PID, STATUS_INVALID_PARAMETER, STATUS_SUCCESS,
         USBD_STATUS_STALL_PID},
        {"timed out", STATUS_IO_TIMEOUT, true, USBD_STATUS_CANCELED, STATUS_DELETE_PENDING, STATUS_SUCCESS,
         USBD_STATUS_STALL_PID},
        {"device gone", STATUS_UNSUCCESSFUL, true, USBD_STATUS_DEVICE_GONE, STATUS_DELETE_PENDING, STATUS_SUCCESS,
         USBD_STATUS_STALL_PID},
        {"no request block", STATUS_INSUFFICIENT_RESOURCES, false, 0, STATUS_DELETE_PENDING, STATUS_SUCCESS, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IRP irp{};
        irp.IoStatus.Status = c.irpStatus;
        URB urb{};
        urb.UrbHeader.Status = c.usbd;
        EXPECT_EQ(VexaMODEM_RequestStatusStrict(nullptr, &irp, c.withUrb ? &urb : nullptr), c.strict);
        if (c.withUrb) {
            EXPECT_EQ(urb.UrbHeader.Status, c.strictUsbd);
        }
        // The strict call may have changed the status, so it is put back before the lenient
        // mapping sees it.
        urb.UrbHeader.Status = c.usbd;
        EXPECT_EQ(VexaMODEM_RequestStatusLenient(nullptr, &irp, c.withUrb ? &urb : nullptr), c.lenient);
    }
}

// Runs the purge worker within the request's own call instead of from a queue. The worker finds
// its request in CurrentPurgeIrp and leaves the completion to its caller. The status is read
// before IoCompleteRequest, since the IRP must not be touched once it has been completed.
NTSTATUS purgeNow(PDEVICE_OBJECT device, PIRP irp)
{
    SerialExtension* s = VexaMODEM_Extension(device);
    s->CurrentPurgeIrp = irp;
    VexaMODEM_PurgeDevice(s);
    s->CurrentPurgeIrp = nullptr;
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

class PurgeTest : public ModemTest {};

TEST_F(PurgeTest, EachPurgeBitUnderEachHeuristic)
{
    // With heuristic 1 a receive clear empties the ring only if the application was last told of
    // queued bytes: a count of 0 keeps the data and 5 clears it. With heuristic 2 the ring is kept
    // even at 5. A receive abort ends the read but leaves the ring alone, and the transmit bits
    // affect neither.
    const struct {
        ULONG mask, heuristics, lastInQueue;
        bool ringCleared, readCancelled;
    } cases[] = {
        {SERIAL_PURGE_RXCLEAR, 0, 0, true, false},
        {SERIAL_PURGE_RXCLEAR, 1, 0, false, false},
        {SERIAL_PURGE_RXCLEAR, 1, 5, true, false},
        {SERIAL_PURGE_RXCLEAR, 2, 5, false, false},
        {SERIAL_PURGE_TXCLEAR, 0, 0, false, false},
        {SERIAL_PURGE_RXABORT, 0, 0, false, true},
        {SERIAL_PURGE_TXABORT, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mask << "/" << c.heuristics << "/" << c.lastInQueue);
        SerialExtension* s = add([&](PDEVICE_OBJECT pdo) { setDword(pdo, "EnablePurgeHeuristics", c.heuristics); });
        ASSERT_NE(s, nullptr);
        // Zero timeouts keep the read from ending on time, so it can end only by being filled or
        // cancelled.
        s->Timeouts = {};
        s->LastReportedInQueue = c.lastInQueue;
        // Eight bytes are asked for and only six arrive below, so the read is still pending when
        // the purge runs. The pointer allows it to be destroyed before the device is removed.
        auto read = std::make_unique<SerialRequest>(s->DeviceObject, IRP_MJ_READ, 0, 8, &VexaMODEM_Read);
        s->Line.DataMask = 0xFF;
        UCHAR bytes[] = {'a', 'b', 'c'};
        VexaMODEM_ReceiveData(s, bytes, 3); // the pending read takes them
        ASSERT_FALSE(read->completed);
        VexaMODEM_ReceiveData(s, bytes, 3);
        ULONG mask = c.mask;
        // Taken just before the purge, as the level that rows without a clear must still find.
        const ULONG before = VexaMODEM_RingCount(s);
        SerialRequest purge(s->DeviceObject, IRP_MJ_DEVICE_CONTROL, IOCTL_SERIAL_PURGE, sizeof(mask), &purgeNow, &mask);
        ASSERT_TRUE(purge.completed);
        EXPECT_EQ(purge.status, STATUS_SUCCESS);
        EXPECT_EQ(purge.information, 0u);
        hkernel::advanceMs(0);
        EXPECT_EQ(read->completed, c.readCancelled);
        EXPECT_EQ(VexaMODEM_RingCount(s), c.ringCleared ? 0u : before);
        // A read the purge left alone is ended here, because the request's destructor reports one
        // that is still pending.
        if (!read->completed) {
            read->cancel();
            hkernel::advanceMs(0);
        }
        EXPECT_TRUE(read->completed);
        read.reset();
        remove(s);
    }
}

} // namespace
} // namespace serialtest
