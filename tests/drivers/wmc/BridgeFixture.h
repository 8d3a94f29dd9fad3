/*
 * Gives tests a loaded modem driver and one simulated phone at a time. SetUp loads the driver,
 * plugBridge builds a phone and starts the driver above it, and open puts a COM7 handle in file_,
 * which control then uses. The current phone lives in sim_, pdo_ and file_, and unplug closes the
 * port and removes the device before the next phone takes over. Requests reach the tests through
 * the phone's log, which reading consumes.
 */
#pragma once
// The modem driver with its three protocols above a simulated USB-serial bridge: plugging with
// driver-key values, opening COM7 and reading the vendor requests the bridge got.
#include "ScriptedSupport.h"
#include "TestClassDriver.h"
#include "hkernel/DriverRegistry.h"
#include "hkernel/SerialApi.h"
#include "hkernel/Kernel.h"
#include "hkernel/UserClient.h"
#include "serial/ModemDriver.h"
#include "usbsim/Phones.h"
#include "usbsim/PnpHarness.h"
#include "usbsim/UsbHub.h"
#include "wmc/ModemProtocols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace bridgetest {

using usbsim::raw;

// One of the modem driver's personalities: the phone that brings it and the driver-key values
// that select its protocol.
struct Kind {
    const char* name;
    usbsim::PhoneOptions options;
    std::vector<std::pair<const char*, ULONG>> values;
};

inline usbsim::PhoneOptions onePhoneFunction(usbsim::Personality personality)
{
    usbsim::PhoneOptions o;
    usbsim::FunctionOptions f;
    f.personality = personality;
    if (personality == usbsim::Personality::Klsi)
        f.klsiProtocol = 4;
    // Replaces whatever functions PhoneOptions starts with, so the phone has exactly this one.
    o.functions = {f};
    return o;
}

inline const Kind kCdcModem{"CDC modem", usbsim::PhoneOptions{}, {}};
inline const Kind kKlsiBridge{"KLSI bridge", onePhoneFunction(usbsim::Personality::Klsi), {{"KlsiProtocol", 1}}};
inline const Kind kVendorBridge{"vendor bridge", onePhoneFunction(usbsim::Personality::VendorBridge), {}};

class BridgeTest : public testclass::UsbLibTest {
protected:
    void SetUp() override
    {
        UsbLibTest::SetUp();
        scriptedsupport::reset();
        scriptedsupport::reportSystemVersion(5);
        VexaMODEM_SetFunctionMatchList(VexaMODEM_ModemMatchList);
        driver_ = loadClass(*VexaMODEM_Descriptor());
    }
    void TearDown() override
    {
        // The device goes first, while the match list and the scripted support it was started with
        // are still in place.
        unplug();
        hkernel::settle();
        scriptedsupport::reset();
        VexaMODEM_SetFunctionMatchList(nullptr);
        UsbLibTest::TearDown();
    }
    // A new bridge with these driver-key values (and KLSI register contents); the PnP start's status.
    NTSTATUS plugBridge(const usbsim::PhoneOptions& options, const std::vector<std::pair<const char*, ULONG>>& values,
                        const std::vector<std::pair<std::uint16_t, std::uint32_t>>& registers = {})
    {
        // Must precede the new SimPhone: the assignment to sim_ destroys the old phone, which the
        // port and device stack still use.
        unplug();
        sim_ = std::make_unique<usbsim::SimPhone>(options);
        for (const auto& [address, value] : registers)
            sim_->setKlsiRegister(0, address, value);
        pdo_ = sim_->plugInto(*hub_);
        // The key path comes from pdo_, so the values can be written only after plugging, and they
        // must be there before addDevice and start run.
        hkernel::setRegistryString(hkernel::deviceKeyPath(pdo_), "PortName", "COM7");
        for (const auto& [name, value] : values)
            setDword(pdo_, name, value);
        usbsim::PnpHarness pnp(driver_, pdo_);
        const NTSTATUS added = pnp.addDevice();
        return NT_SUCCESS(added) ? pnp.start() : added;
    }
    void unplug()
    {
        if (file_.isOpen())
            file_.close();
        // A null pdo_ means nothing is plugged, so a second call does nothing. sim_ is kept, so
        // the requests sent during close and removal can still be read.
        if (pdo_)
            usbsim::PnpHarness(driver_, pdo_).remove();
        pdo_ = nullptr;
    }
    void open()
    {
        ASSERT_EQ(hkernel::UserFile::open("\\DosDevices\\COM7", file_), STATUS_SUCCESS);
        // A read gets 2000 ms in total whatever its length (0 per byte plus the constant); writes
        // have no time-out.
        const SERIAL_TIMEOUTS timeouts{0, 0, 2000, 0, 0};
        ASSERT_EQ(control(IOCTL_SERIAL_SET_TIMEOUTS, raw(timeouts)).status, STATUS_SUCCESS);
    }
    hkernel::IoResult control(ULONG code, const usbsim::Bytes& in = {}, ULONG out = 0)
    {
        return file_.deviceControl(code, in, out);
    }
    // The vendor requests since the last call, without those of request `skipped` (the modem-status
    // poll's; 0 keeps all).
    std::vector<usbsim::LogEntry> vendorRequests(std::uint8_t skipped = 0)
    {
        // Bits 5 and 6 of the request type hold its class: 0xC1 & 0x60 is 0x40, vendor, while 0x21
        // gives 0x20 and is dropped. Only 0xC1 reads of `skipped` are left out; a 0x41 request
        // with the same number stays.
        std::vector<usbsim::LogEntry> out;
        for (usbsim::LogEntry& e : sim_->device().takeLog())
            if (e.kind == usbsim::LogEntry::Kind::Control && (e.setup.requestType & 0x60) == 0x40 &&
                (skipped == 0 || e.setup.request != skipped || e.setup.requestType != 0xC1))
                out.push_back(std::move(e));
        return out;
    }
    // Counts through vendorRequests and so empties the log: a second call sees only newer polls,
    // and other requests logged before are lost to later checks.
    std::size_t pollCount(std::uint8_t request)
    {
        std::size_t n = 0;
        for (const usbsim::LogEntry& e : vendorRequests())
            n += e.setup.requestType == 0xC1 && e.setup.request == request;
        return n;
    }

    std::unique_ptr<usbsim::SimPhone> sim_;
    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT pdo_ = nullptr;
    hkernel::UserFile file_;
};

} // namespace bridgetest
