// CDC notifications of a started ACM function: reassembly of split notifications, the hooks
// the dispatch chooses, what is ignored or dropped, the statuses that keep or end the read loop,
// and stopping with a read outstanding.
#include "CdcFunctionList.h"
#include "UsbDeviceFixture.h"
#include "hkernel/Kernel.h"
#include "hkernel/Pool.h"
#include "usblib/Memory.h"
#include "usbsim/Descriptors.h"
#include "wmc/WmcInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace testclass;
using usbsim::Bytes;
using usbsim::EndpointInfo;
using usbsim::InStep;
using usbsim::InterfaceInfo;

// The hooks append here in the order they run, so comparing the whole vector checks order and
// number as well as content.
std::vector<std::string> g_hooks;
// Set by start() and used only as addresses to compare with, never dereferenced.
const void* g_object = nullptr;
const void* g_device = nullptr;

// Tells which slot a hook was called from by the context it received. Any other pointer gives "?",
// which matches no expected text.
std::string who(PVOID context)
{
    return context == g_object ? "object" : context == g_device ? "device" : "?";
}
// Serves hooks that carry a 16-bit value; a SERIAL_STATE bitmap of 0B 00 is recorded as "object
// value 0 11".
VOID onValue(PVOID context, USHORT index, USHORT value)
{
    g_hooks.push_back(who(context) + " value " + std::to_string(index) + " " + std::to_string(value));
}
VOID onIndex(PVOID context, USHORT index)
{
    g_hooks.push_back(who(context) + " index " + std::to_string(index));
}
// Copies the bytes into the record at once, so the record does not depend on the buffer after the
// hook returns.
VOID onData(PVOID context, USHORT index, USHORT length, PUCHAR data)
{
    g_hooks.push_back(who(context) + " data " + std::to_string(index) + " " + std::string(data, data + length));
}

// The device slots are filled in either case. With objectSlots false the object's slots stay null,
// which is how a case makes the dispatch fall back to the device.
NotificationHandlerTable table(bool objectSlots)
{
    NotificationHandlerTable t{};
    t.Tag = VEXA_CDC_NOTIFICATION_TABLE_TAG;
    // The second entry is null when the object's slots are to stay empty, hence the test in the
    // loop.
    for (NotificationHooks* h : {&t.Device, objectSlots ? &t.Object : nullptr}) {
        if (!h)
            continue;
        h->NetworkConnection = &onValue;
        h->ResponseAvailable = &onIndex;
        h->AuxJackHookState = &onValue;
        h->RingDetect = &onIndex;
        h->SerialState = &onValue;
        h->CallStateChange = &onData;
        h->LineStateChange = &onData;
        h->ConnectionSpeedChange = &onData;
    }
    return t;
}

// The length field is separate from the data, so a header can promise more or less than follows.
// notification(0xA1, 0x20, 0, 2) is eight bytes that announce two more, and the next transfer has
// to bring them.
Bytes notification(std::uint8_t type, std::uint8_t code, std::uint16_t value, std::uint16_t length, Bytes data = {})
{
    Bytes b(8 + data.size());
    const std::uint8_t header[8] = {type, code, std::uint8_t(value), std::uint8_t(value >> 8), 0, 0,
                                    std::uint8_t(length), std::uint8_t(length >> 8)};
    std::copy(header, header + 8, b.begin());
    std::copy(data.begin(), data.end(), b.begin() + 8);
    return b;
}

class WmcNotificationsTest : public UsbDeviceTest {
protected:
    void SetUp() override
    {
        UsbDeviceTest::SetUp();
        // The record is global and would otherwise carry over from the test before.
        g_hooks.clear();
    }
    // Starts an ACM function with data interface 1 and returns its object. An empty endpoint list
    // gives a master without a notification pipe. Reading notifications is left to the test, which
    // has to start it itself.
    WmcInterfaceObject* start(std::vector<EndpointInfo> masterEndpoints = {EndpointInfo{0x83, 0x03, 16, 10, {}}})
    {
        ClassDriverDescriptor d = descriptor();
        d.FunctionMatchList = kCdcList;
        usbsim::ConfigurationInfo c;
        c.interfaces = {
            InterfaceInfo{0, 0, 2, 2, 1, 0, Bytes{5, 0x24, 0, 0x10, 1, 4, 0x24, 2, 2, 5, 0x24, 6, 0, 1}, masterEndpoints},
            InterfaceInfo{1, 0, 0x0A, 0, 0, 0, {}, {EndpointInfo{0x81, 0x02, 64, 0, {}}, EndpointInfo{0x02, 0x02, 64, 0, {}}}}};
        attach(d, {usbsim::configurationDescriptor(c)});
        EXPECT_EQ(VexaUSB_ConfigureAndStart(device_), STATUS_SUCCESS);
        auto* object = static_cast<WmcInterfaceObject*>(x_->InterfaceContext);
        // Must be set before any notification is delivered, or who() would answer "?".
        g_object = object;
        g_device = device_;
        return object;
    }
    // One call is one transfer on the interrupt pipe: the step is queued first, then the hub
    // completes the outstanding read with it. A split notification therefore takes two calls.
    void send(const Bytes& transfer, InStep::Kind kind = InStep::Kind::Data)
    {
        phone().pushIn(0x83, InStep{kind, transfer});
        hub_->deliver(pdo_);
    }
};

TEST_F(WmcNotificationsTest, NotificationsReachTheHooksTheDispatchChooses)
{
    WmcInterfaceObject* object = start();
    ASSERT_NE(object, nullptr);
    const NotificationHandlerTable both = table(true), deviceOnly = table(false);
    object->NotificationHandlers = &both;
    ASSERT_EQ(VexaCDC_StartNotificationProcessing(object), STATUS_SUCCESS);
    EXPECT_EQ(hub_->pendingCount(pdo_), 1u);
    EXPECT_EQ(phone().resetCount(0x83), 1u); // the pipe is reset before the first read
    struct Case {
        const char* what;
        const NotificationHandlerTable* table;
        std::vector<Bytes> transfers;
        std::vector<std::string> hooks;
    };
    // With a 16-byte packet, the row for wLength 10 expects 18 bytes in all but gets 16 + 16,
    // which is too many. The row for wLength 20 expects 28 but gets 16 + 4, and the short packet
    // ends it early. The last three rows belong together and must keep their order: after a
    // 12-byte transfer announcing only 10, the next notification has to be read as a new one.
    const Case cases[] = {
        {"SERIAL_STATE split 8 + 2", &both, {notification(0xA1, 0x20, 0, 2), {0x0B, 0x00}}, {"object value 0 11"}},
        {"SERIAL_STATE to the device slot", &deviceOnly, {notification(0xA1, 0x20, 0, 2, {0x03, 0x00})}, {"device value 0 3"}},
        {"SERIAL_STATE without its bitmap", &both, {notification(0xA1, 0x20, 0, 1, {0x03})}, {}},
        {"RESPONSE_AVAILABLE: the object's slot alone", &both, {notification(0xA1, 0x01, 0, 0)}, {"object index 0"}},
        {"NETWORK_CONNECTION", &deviceOnly, {notification(0xA1, 0x00, 1, 0)}, {"device value 0 1"}},
        {"LINE_STATE_CHANGE: both slots, the object's first", &both, {notification(0xA1, 0x29, 0, 4, {'a', 'b', 'c', 'd'})},
         {"object data 0 abcd", "device data 0 abcd"}},
        {"host to device is ignored", &both, {notification(0x21, 0x20, 0, 2, {1, 0})}, {}},
        {"a vendor notification runs no hook", &both, {notification(0xC1, 0x31, 0, 0)}, {}},
        {"too long for its wLength: dropped", &both, {notification(0xA1, 0x29, 0, 10, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}), Bytes(16, 'x')}, {}},
        {"ended by a short packet", &both, {notification(0xA1, 0x29, 0, 20, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}), Bytes(4, 'x')}, {}},
        {"longer than the buffer: dropped", &both, {notification(0xA1, 0x29, 0, 200, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'})}, {}},
        {"a first transfer longer than its wLength: dropped at once", &both,
         {notification(0xA1, 0x20, 0, 2, {0x03, 0x00, 'x', 'x'})}, {}},
        {"the next one is not taken for its rest", &both, {notification(0xA1, 0x20, 0, 2, {0x0B, 0x00})},
         {"object value 0 11"}},
        {"then the next one again", &both, {notification(0xA1, 0x09, 0, 0)}, {"object index 0"}},
    };
    // All rows share one object and one read loop, so reassembly state left behind by a dropped
    // notification would spoil the row after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A read is already outstanding when the table changes, so the dispatch has to look the
        // table up when the data arrives, not when the read is sent.
        object->NotificationHandlers = c.table;
        g_hooks.clear();
        for (const Bytes& t : c.transfers)
            send(t);
        EXPECT_EQ(g_hooks, c.hooks);
        EXPECT_EQ(hub_->pendingCount(pdo_), 1u); // the read goes out again
    }
    // A data underrun is data; a stall ends the loop.
    g_hooks.clear();
    send(notification(0xA1, 0x01, 0, 0), InStep::Kind::Underrun);
    EXPECT_EQ(g_hooks, std::vector<std::string>{"object index 0"});
    EXPECT_EQ(hub_->pendingCount(pdo_), 1u);
    // No new read follows a stall, so both the hub and the object's own count must be down to
    // zero, and the status is kept for later.
    send({}, InStep::Kind::Stall);
    EXPECT_EQ(hub_->pendingCount(pdo_), 0u);
    EXPECT_EQ(object->Outstanding, 0);
    EXPECT_EQ(object->LastInterruptStatus, USBD_STATUS_STALL_PID);
    // Stopping is still valid when the loop has ended by itself, and afterwards the object no
    // longer has a reassembly buffer.
    EXPECT_EQ(VexaCDC_StopNotificationProcessingExGen(object), STATUS_SUCCESS);
    EXPECT_EQ(object->ReassemblyBuffer, nullptr);
}

TEST_F(WmcNotificationsTest, StoppingEndsTheOutstandingReadAndAFunctionWithoutPipeHasNone)
{
    WmcInterfaceObject* object = start();
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(VexaCDC_StartNotificationProcessing(object), STATUS_SUCCESS);
    EXPECT_EQ(hub_->pendingCount(pdo_), 1u);
    // When the call returns, the read is already gone from the hub and from the count; the caller
    // has nothing left to wait for.
    EXPECT_EQ(VexaCDC_StopNotificationProcessingExGen(object), STATUS_SUCCESS);
    EXPECT_EQ(hub_->pendingCount(pdo_), 0u);
    EXPECT_EQ(object->Outstanding, 0);
    // Started again, the loop runs; the device's removal stops it with the object.
    ASSERT_EQ(VexaCDC_StartNotificationProcessing(object), STATUS_SUCCESS);
    EXPECT_EQ(hub_->pendingCount(pdo_), 1u);
    // No stop comes before the removal, so the removal has to deal with a read that is still
    // outstanding.
    removeDevice(device_);
    EXPECT_EQ(hkernel::poolBlocks(VEXA_USB_TAG_ZEROED), 0u);

    // The function starts and gets its object without an interrupt endpoint; only the notification
    // loop is refused. The status differs from the one for a null object, so a caller can tell the
    // two apart.
    WmcInterfaceObject* bulkOnly = start({});
    ASSERT_NE(bulkOnly, nullptr);
    EXPECT_EQ(VexaCDC_StartNotificationProcessing(bulkOnly), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(VexaCDC_StartNotificationProcessing(nullptr), STATUS_UNSUCCESSFUL);
}

} // namespace

namespace {

// Eight bytes with no data behind them. As a vendor notification it runs no hook, so a registered
// waiter is what can notice it.
Bytes acknowledgement() { return notification(0xC1, 0x31, 0, 0); }

// Reuses the notification fixture with a function of subclass 0x88, whose vendor requests count as
// done only when an acknowledgement arrives on the interrupt pipe.
class WmcMcpcTest : public WmcNotificationsTest {
protected:
    // The read loop is started here because without an outstanding read no acknowledgement could
    // come in. Unlike start(), this leaves g_object and g_device alone, so hook records would not
    // be told apart here.
    WmcInterfaceObject* mcpc()
    {
        ClassDriverDescriptor d = descriptor();
        d.FunctionMatchList = kCdcList;
        usbsim::ConfigurationInfo c;
        c.interfaces = {InterfaceInfo{0, 0, 2, 0x88, 0, 0, Bytes{5, 0x24, 0, 0x10, 1, 5, 0x44, 0x11, 1, 0},
                                      {EndpointInfo{0x83, 0x03, 16, 10, {}}}}};
        attach(d, {usbsim::configurationDescriptor(c)});
        EXPECT_EQ(VexaUSB_ConfigureAndStart(device_), STATUS_SUCCESS);
        auto* object = static_cast<WmcInterfaceObject*>(x_->InterfaceContext);
        EXPECT_NE(object, nullptr);
        EXPECT_EQ(object->McpcEnabled, 1);
        EXPECT_EQ(VexaCDC_StartNotificationProcessing(object), STATUS_SUCCESS);
        return object;
    }
    // The phone answers the vendor request and, when asked, acknowledges it on the interrupt pipe.
    void answer(std::uint8_t request, bool acknowledge)
    {
        // The acknowledgement is queued while the control request is still being answered, so the
        // waiter has to be registered before the request is sent. A later call for the same
        // request takes the place of the earlier answer.
        phone().onControl(0x41, request, [this, acknowledge](const usbsim::SetupPacket&, const Bytes&) {
            if (acknowledge)
                phone().pushIn(0x83, acknowledgement());
            return usbsim::ControlAnswer::ok();
        });
    }
    // Type 0x41 is a vendor request from host to interface, which leaves out the standard requests
    // of the start.
    std::vector<usbsim::LogEntry> vendorRequests()
    {
        std::vector<usbsim::LogEntry> out;
        for (const usbsim::LogEntry& e : phone().controlLog())
            if (e.setup.requestType == 0x41)
                out.push_back(e);
        return out;
    }
};

TEST_F(WmcMcpcTest, LinkAndModeRequestsWaitForTheirAcknowledgement)
{
    WmcInterfaceObject* object = mcpc();
    ASSERT_NE(object, nullptr);
    // Both values have to be in place before VexaCDC_SetupMcpc reads them. Only the low 16 bits of
    // the link value reach the request, so 0x10007 is sent as 0x0007, and 0x305 shows up as 0x05
    // in the second data byte.
    setDword(pdo_, "MCPCOperationalLink", 0x10007);
    setDword(pdo_, "MCPCOperationalMode", 0x305);
    answer(0x62, true);
    answer(0x60, true);
    answer(0x63, true);
    VexaCDC_SetupMcpc(object);
    const auto sent = vendorRequests();
    // The setup sends the link request alone; the mode is activated by the separate call below,
    // although its answer is ready already.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].setup.request, 0x62);
    EXPECT_EQ(sent[0].setup.value, 0x0007);
    EXPECT_EQ(sent[0].data, (Bytes{0x02, 0x05}));
    EXPECT_EQ(object->LinkSet, 1);
    EXPECT_EQ(object->LinkValue, 7);

    EXPECT_EQ(VexaCDC_MCPCActivateMode_Sync(object, 5), STATUS_SUCCESS);
    EXPECT_EQ(object->ModeActive, 1);
    EXPECT_EQ(object->ActiveMode, 5);
    // Clearing the link ends the active mode too, with no request of its own for that.
    EXPECT_EQ(VexaCDC_MCPCClearLink_Sync(object, 7), STATUS_SUCCESS);
    EXPECT_EQ(object->LinkSet, 0);
    EXPECT_EQ(object->ModeActive, 0);

    // No acknowledgement: a time-out after one second, and the link stays clear.
    answer(0x62, false);
    const std::int64_t before = hkernel::nowMs();
    UCHAR data[2] = {0x02, 0x05};
    EXPECT_EQ(VexaCDC_MCPCSetLink_Sync(object, 7, 2, data), STATUS_IO_TIMEOUT);
    // Simulated time, so the wait is exactly 1000 ms and not merely about that.
    EXPECT_EQ(hkernel::nowMs() - before, 1000);
    EXPECT_EQ(object->LinkSet, 0);
    EXPECT_EQ(object->Outstanding, 1); // the read loop alone
}

// A waiter already registered for the acknowledgement keeps a second request from being sent.
TEST_F(WmcMcpcTest, ASecondRequestWhileOneWaitsSendsNothing)
{
    WmcInterfaceObject* object = mcpc();
    ASSERT_NE(object, nullptr);
    struct Recorded {
        static VOID done(NotificationWaiter* w, NTSTATUS status) { w->Status = status; }
    };
    // The type and code are those of acknowledgement(). They decide which notification ends the
    // wait.
    NotificationWaiter waiter{};
    waiter.RequestType = 0xC1;
    waiter.Code = 0x31;
    waiter.Completion = &Recorded::done;
    ASSERT_EQ(VexaCDC_RegisterNotificationWaiter(object, &waiter), STATUS_SUCCESS);
    EXPECT_EQ(VexaCDC_RegisterNotificationWaiter(object, &waiter), STATUS_DEVICE_BUSY);
    waiter.Status = STATUS_PENDING;
    // Empties the log so that a vendor request found afterwards can only come from the call below.
    phone().clearLog();
    // The busy waiter surfaces here as STATUS_UNSUCCESSFUL, not as the STATUS_DEVICE_BUSY of the
    // registration.
    EXPECT_EQ(VexaCDC_MCPCActivateMode_Sync(object, 1), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(vendorRequests().empty());
    // Stopping ends the waiting one with STATUS_CANCELLED.
    EXPECT_EQ(VexaCDC_StopNotificationProcessingExGen(object), STATUS_SUCCESS);
    EXPECT_EQ(waiter.Status, STATUS_CANCELLED);
    EXPECT_EQ(object->Outstanding, 0);
    // A waiter whose notification comes gets a copy of it.
    ASSERT_EQ(VexaCDC_StartNotificationProcessing(object), STATUS_SUCCESS);
    // Deliberately smaller than the notification. Four bytes are copied but Received reports all
    // 8, so a reader of the buffer must limit itself to BufferSize.
    UCHAR copy[4] = {};
    // Cleared as a whole before it is used again, which is allowed because the stop has already
    // ended the earlier wait.
    waiter = NotificationWaiter{};
    waiter.RequestType = 0xC1;
    waiter.Code = 0x31;
    waiter.Completion = &Recorded::done;
    waiter.Buffer = copy;
    waiter.BufferSize = sizeof copy;
    ASSERT_EQ(VexaCDC_RegisterNotificationWaiter(object, &waiter), STATUS_SUCCESS);
    phone().pushIn(0x83, acknowledgement());
    hub_->deliver(pdo_);
    EXPECT_EQ(waiter.Status, STATUS_SUCCESS);
    EXPECT_EQ(waiter.Received, 8u);
    EXPECT_EQ(Bytes(copy, copy + 4), (Bytes{0xC1, 0x31, 0, 0}));
}

// The one-second timer fires just as the acknowledgement comes: the acknowledgement takes the
// waiter first, so the late time-out neither ends it again nor reports a time-out.
TEST_F(WmcMcpcTest, ATimeOutThatLosesToTheAcknowledgementRecordsNothing)
{
    WmcInterfaceObject* object = mcpc();
    ASSERT_NE(object, nullptr);
    struct Recorded {
        static VOID done(NotificationWaiter* w, NTSTATUS status)
        {
            // The acknowledgement stores its length before the completion runs, so one end gives 8
            // + 1 = 9 and a second would give 10.
            w->Status = status;
            ++w->Received; // counts the ends; an acknowledgement sets it to its length
        }
    };
    // Starts as success, so a late time-out writing through RequestStatus would be seen.
    NTSTATUS requestStatus = STATUS_SUCCESS;
    NotificationWaiter waiter{};
    waiter.RequestType = 0xC1;
    waiter.Code = 0x31;
    waiter.Completion = &Recorded::done;
    waiter.RequestStatus = &requestStatus;
    ASSERT_EQ(VexaCDC_RegisterNotificationWaiter(object, &waiter), STATUS_SUCCESS);
    // The timer has expired (it is off the queue) and its routine has not run yet.
    ASSERT_TRUE(KeCancelTimer(&waiter.Timer));
    phone().pushIn(0x83, acknowledgement());
    hub_->deliver(pdo_);
    EXPECT_EQ(waiter.Status, STATUS_SUCCESS);
    // Runs the timer's routine by hand with its stored context, after the waiter has been taken.
    // It must find nothing to end.
    waiter.Dpc.DeferredRoutine(&waiter.Dpc, waiter.Dpc.DeferredContext, nullptr, nullptr);
    EXPECT_EQ(requestStatus, STATUS_SUCCESS);
    EXPECT_EQ(waiter.Status, STATUS_SUCCESS);
    EXPECT_EQ(waiter.Received, 9u); // the copy's 8 bytes and one end
    EXPECT_EQ(object->Outstanding, 1); // the read loop alone

    // A timer that wins records the time-out and ends the waiter as cancelled.
    waiter = NotificationWaiter{};
    waiter.RequestType = 0xC1;
    waiter.Code = 0x31;
    waiter.Completion = &Recorded::done;
    waiter.RequestStatus = &requestStatus;
    ASSERT_EQ(VexaCDC_RegisterNotificationWaiter(object, &waiter), STATUS_SUCCESS);
    // No acknowledgement is queued, so the timer wins. The completion sees only STATUS_CANCELLED,
    // just as after a stop; the time-out itself is found through RequestStatus alone. Received is
    // 1 because nothing was copied and the waiter ended once.
    hkernel::advanceMs(1000);
    EXPECT_EQ(requestStatus, STATUS_IO_TIMEOUT);
    EXPECT_EQ(waiter.Status, STATUS_CANCELLED);
    EXPECT_EQ(waiter.Received, 1u);
    EXPECT_EQ(object->Outstanding, 1);
}

} // namespace
