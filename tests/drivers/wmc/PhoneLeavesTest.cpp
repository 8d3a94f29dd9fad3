// A program's requests outstanding on the modem driver's port when the phone leaves, in both
// orders: the phone off the bus and then the surprise removal, or the removal while the phone
// still answers. A request that failed because the phone went ends as failed, whichever way it
// reached the phone: a baud rate carried by a control request the phone never answered, as the
// immediate character the phone never took. The read that waited for bytes is cancelled, and so
// is the write when the removal comes first (the removal ends the queued and current transfers
// before the phone hears of it). Each ends once, before the program closes the handle. And a
// baud rate the phone, still on the bus, did not answer or refused fails, the port reporting
// the rate the phone has.
#include "BridgeFixture.h"

#include "hkernel/Kernel.h"

#include <cstring>
#include <string>

namespace {

using bridgetest::Kind;
using usbsim::raw;

class PhoneLeavesTest : public bridgetest::BridgeTest {};

// The request that carries a baud rate on each personality.
const struct {
    const Kind* kind;
    std::uint8_t requestType, request;
} kRateCarriers[] = {{&bridgetest::kCdcModem, 0x21, usbsim::cdc::kSetLineCoding},
                     {&bridgetest::kKlsiBridge, 0x41, 0x01}};

TEST_F(PhoneLeavesTest, ARequestThePhoneLeftUnansweredFailsAsTheWriteDoes)
{
    for (const auto& p : kRateCarriers) {
        for (const bool goneFirst : {true, false}) {
            SCOPED_TRACE(std::string(p.kind->name) + (goneFirst ? ", phone gone first" : ", removal first"));
            ASSERT_EQ(plugBridge(p.kind->options, p.kind->values), STATUS_SUCCESS);
            open();
            const SERIAL_TIMEOUTS waitForBytes{0, 0, 0, 0, 0};
            ASSERT_EQ(control(IOCTL_SERIAL_SET_TIMEOUTS, raw(waitForBytes)).status, STATUS_SUCCESS);
            sim_->device().scriptControl(p.requestType, p.request, usbsim::ControlAnswer::never());
            sim_->nak(sim_->function(0).bulkOut, 0);
            auto baud = file_.startDeviceControl(IOCTL_SERIAL_SET_BAUD_RATE, raw<ULONG>(57600), 0);
            auto write = file_.startWrite(usbsim::Bytes(64, 'x'));
            auto immediate = file_.startDeviceControl(IOCTL_SERIAL_IMMEDIATE_CHAR, usbsim::Bytes{'Z'}, 0);
            auto read = file_.startRead(16);
            hkernel::settle();
            for (const auto* r : {baud.get(), write.get(), immediate.get(), read.get()})
                ASSERT_FALSE(r->done());

            if (goneFirst)
                sim_->unplug();
            ASSERT_EQ(usbsim::PnpHarness(driver_, pdo_).surpriseRemoval(), STATUS_SUCCESS);
            hkernel::settle();
            const struct {
                const char* what;
                hkernel::PendingRequest* request;
                NTSTATUS status;
            } ends[] = {{"baud rate", baud.get(), STATUS_DEVICE_NOT_CONNECTED},
                        {"write", write.get(), goneFirst ? STATUS_DEVICE_NOT_CONNECTED : STATUS_CANCELLED},
                        {"immediate character", immediate.get(), STATUS_DEVICE_NOT_CONNECTED},
                        {"read", read.get(), STATUS_CANCELLED}};
            for (const auto& e : ends) {
                ASSERT_TRUE(e.request->done()) << e.what;
                EXPECT_EQ(e.request->wait().status, e.status) << e.what;
                EXPECT_EQ(e.request->wait().information, 0u) << e.what;
            }
            unplug();
            hkernel::settle();
            EXPECT_EQ(hub_->pendingReport(), "");
        }
    }
}

TEST_F(PhoneLeavesTest, ARateThePhoneDidNotTakeFailsAndIsNotReported)
{
    const struct {
        const char* what;
        usbsim::ControlAnswer answer;
        NTSTATUS status;
    } answers[] = {{"not answered", usbsim::ControlAnswer::noResponse(), STATUS_IO_TIMEOUT},
                   {"refused", usbsim::ControlAnswer::stall(), STATUS_INVALID_PARAMETER}};
    for (const auto& p : kRateCarriers) {
        ASSERT_EQ(plugBridge(p.kind->options, p.kind->values), STATUS_SUCCESS);
        open();
        ASSERT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw<ULONG>(19200)).status, STATUS_SUCCESS);
        for (const auto& a : answers) {
            SCOPED_TRACE(std::string(p.kind->name) + ", " + a.what);
            sim_->device().scriptControl(p.requestType, p.request, a.answer);
            EXPECT_EQ(control(IOCTL_SERIAL_SET_BAUD_RATE, raw<ULONG>(57600)).status, a.status);
            const hkernel::IoResult rate = control(IOCTL_SERIAL_GET_BAUD_RATE, {}, sizeof(ULONG));
            ASSERT_EQ(rate.status, STATUS_SUCCESS);
            ULONG reported = 0;
            std::memcpy(&reported, rate.data.data(), sizeof(reported));
            EXPECT_EQ(reported, 19200u) << "the rate the phone has";
        }
    }
}

} // namespace
