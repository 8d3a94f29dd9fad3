#pragma once
// A COM port of the CDC ACM serial driver opened as a program opens it, over the simulated plain
// CDC ACM phone: device controls with their records, reads, writes and the phone's side.
#include "AcmFixture.h"

#include "hkernel/Pool.h"
#include "hkernel/SerialApi.h"
#include "hkernel/Threads.h"
#include "hkernel/UserClient.h"

#include <algorithm>
#include <cstring>

namespace acmtest {

using usbsim::Bytes;
using usbsim::raw;

template <class T> T as(const IoResult& r)
{
    T value{};
    std::memcpy(&value, r.data.data(), std::min(sizeof(T), r.data.size()));
    return value;
}

class AcmSerialTest : public AcmDeviceTest {
public:
    void TearDown() override
    {
        if (file_.isOpen())
            file_.close();
        if (pdo_)
            remove(pdo_);
        AcmDeviceTest::TearDown();
    }
    // Plugs and starts the phone, opens COM7 and lets the reader start.
    void openPort(usbsim::PhoneOptions options = {})
    {
        pdo_ = phone("COM7", std::move(options));
        port_ = started(pdo_);
        ASSERT_EQ(UserFile::open("\\DosDevices\\COM7", file_), STATUS_SUCCESS);
        advanceMs(100);
    }
    // The program closes what it holds and the removal follows; nothing stays pending at the hub.
    void closeAndRemove()
    {
        if (file_.isOpen())
            file_.close();
        remove(pdo_);
        pdo_ = nullptr;
        settle();
        EXPECT_EQ(hub_->pendingReport(), "");
    }
    usbsim::SimPhone& sim() { return *phones_[0]; }
    IoResult control(ULONG code, const Bytes& in = {}, ULONG out = 0) { return file_.deviceControl(code, in, out); }
    NTSTATUS setTimeouts(ULONG interval, ULONG multiplier, ULONG constant, ULONG writeMultiplier = 0,
                         ULONG writeConstant = 0)
    {
        const SERIAL_TIMEOUTS t{interval, multiplier, constant, writeMultiplier, writeConstant};
        return control(IOCTL_SERIAL_SET_TIMEOUTS, raw(t)).status;
    }
    NTSTATUS setHandFlow(ULONG control_, ULONG flow, LONG xon, LONG xoff)
    {
        const SERIAL_HANDFLOW h{control_, flow, xon, xoff};
        return control(IOCTL_SERIAL_SET_HANDFLOW, raw(h)).status;
    }
    // Everything the phone received on its bulk-OUT endpoint.
    Bytes received()
    {
        Bytes all;
        for (const Bytes& b : sim().device().written(sim().function(0).bulkOut))
            all.insert(all.end(), b.begin(), b.end());
        return all;
    }
    // Class requests the phone received with this bRequest.
    std::vector<usbsim::LogEntry> classRequests(std::uint8_t request)
    {
        std::vector<usbsim::LogEntry> out;
        for (const usbsim::LogEntry& e : sim().device().log())
            if (e.kind == usbsim::LogEntry::Kind::Control && (e.setup.requestType & 0x60) == 0x20 && e.setup.request == request)
                out.push_back(e);
        return out;
    }

    PDEVICE_OBJECT pdo_ = nullptr;
    AcmPortExtension* port_ = nullptr;
    UserFile file_;
};

} // namespace acmtest
