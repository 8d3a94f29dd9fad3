/*
 * Builds configuration descriptors from small pieces, plugs phones that carry them into the
 * simulated hub and runs the bus driver on the resulting PDOs. A test plugs a phone, seeds
 * registry values under the PDO's driver key and then calls start(), which loads the driver on
 * first use; values the driver reads while starting must be seeded before that. Afterwards the
 * test looks at the children reported to the PnP manager substitute, or at the driver's own
 * function tree. Started devices are remembered so that TearDown can remove them while the manager
 * and the phones still exist.
 */
#pragma once
// The bus driver loaded on the kernel substitute above composite phones on the simulated hub,
// with the PnP manager substitute enumerating its children (no class driver bound, so every
// child stays a bare PDO the tests can look at).
#include "ScriptedSupport.h"
#include "TestClassDriver.h"
#include "bus/BusDriver.h"
#include "hkernel/DriverRegistry.h"
#include "hkernel/Pnp.h"
#include "usbsim/Descriptors.h"
#include "usbsim/Phones.h"
#include "usbsim/PnpManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bustest {

using usbsim::Bytes;

// Lets descriptor pieces be chained in the order they should appear. The left side is taken by
// value, so neither operand changes.
inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Descriptor pieces of composite configurations.
inline Bytes iad(std::uint8_t first, std::uint8_t count, std::uint8_t cls = 0, std::uint8_t sub = 0,
                 std::uint8_t prot = 0, std::uint8_t string = 0)
{
    // An interface association descriptor: 8 bytes, type 0x0B, covering count interfaces from
    // first on.
    return {8, 0x0B, first, count, cls, sub, prot, string};
}
inline Bytes unionOf(std::uint8_t master, std::vector<std::uint8_t> subordinates)
{
    // The length counts the four leading bytes and one byte for each subordinate: unionOf(0, {7})
    // gives 05 24 06 00 07.
    Bytes out = {std::uint8_t(4 + subordinates.size()), 0x24, 0x06, master};
    return out + Bytes(subordinates.begin(), subordinates.end());
}
inline Bytes taList(std::uint8_t subtype, std::vector<std::uint8_t> modes)
{
    // The same length rule as for the union: taList(0x11, {0x11}) gives 05 44 11 01 11.
    Bytes out = {std::uint8_t(4 + modes.size()), 0x44, subtype, 0x01};
    return out + Bytes(modes.begin(), modes.end());
}
// Attribute 0x02 marks a bulk endpoint with 64-byte packets. Bit 7 of the address makes it an IN
// endpoint.
inline usbsim::EndpointInfo bulk(std::uint8_t address) { return {address, 0x02, 64, 0, {}}; }
inline usbsim::InterfaceInfo interface(std::uint8_t number, std::uint8_t cls, std::uint8_t sub = 0,
                                       std::uint8_t prot = 0, Bytes classDescriptors = {},
                                       std::vector<usbsim::EndpointInfo> endpoints = {})
{
    usbsim::InterfaceInfo i;
    i.number = number;
    i.interfaceClass = cls;
    i.subClass = sub;
    i.protocol = prot;
    i.classDescriptors = std::move(classDescriptors);
    i.endpoints = std::move(endpoints);
    return i;
}

// A configuration with the interfaces, the descriptors right after its header (associations)
// and its value.
inline usbsim::ConfigurationInfo configuration(std::vector<usbsim::InterfaceInfo> interfaces, Bytes prefix = {},
                                               std::uint8_t value = 1)
{
    usbsim::ConfigurationInfo c;
    c.value = value;
    c.prefix = std::move(prefix);
    c.interfaces = std::move(interfaces);
    return c;
}

class BusTest : public testclass::UsbLibTest {
protected:
    void SetUp() override
    {
        UsbLibTest::SetUp();
        // Created only after the base class has set up its part, and destroyed in TearDown before
        // the base class takes that part down.
        pnp_.emplace();
    }
    void TearDown() override
    {
        // The devices go first, while the manager that removes them and the phones below them
        // still exist. The simulated phones are freed only after the manager.
        for (PDEVICE_OBJECT pdo : started_)
            pnp_->removeDevice(pdo);
        started_.clear();
        pnp_.reset();
        simPhones_.clear();
        UsbLibTest::TearDown();
    }
    PDRIVER_OBJECT driver(ULONG index = 5)
    {
        // The driver is loaded once per test, so the index counts only on the first call; a
        // different one later has no effect.
        if (!driver_) {
            scriptedsupport::reportSystemVersion(index);
            driver_ = loadClass(*VexaCDCBUS_Descriptor(), "sulvarbus");
        }
        return driver_;
    }
    // A simulated composite phone, plugged; it lives until the end of the test.
    PDEVICE_OBJECT plugPhone(usbsim::PhoneOptions options, std::string instance = "USB\\VID_1234&PID_5678\\5&1a2b&0&1")
    {
        // Held through a unique_ptr, so the phone keeps its address when the vector grows.
        usbsim::SimPhone& phone = *simPhones_.emplace_back(std::make_unique<usbsim::SimPhone>(std::move(options)));
        char key[64];
        // The running number gives each phone its own driver key, which keeps it out of the other
        // phones' instance groups.
        std::snprintf(key, sizeof key, "{36fc9e60-c465-11cf-8056-444553540000}\\%04u", phonesPlugged_++);
        hkernel::PhysicalDevice info;
        info.instanceId = std::move(instance);
        info.driverKeyName = key;
        return phone.plugInto(*hub_, info);
    }
    // A phone with the raw configurations; the device descriptor counts them.
    PDEVICE_OBJECT plug(std::vector<Bytes> configurations, std::string instance = "USB\\VID_1234&PID_5678\\5&1a2b&0&1",
                        std::string driverKey = "", usbsim::DeviceInfo device = {})
    {
        // Overrides whatever count the caller's device information holds, so that it matches the
        // descriptors passed in.
        device.configurations = std::uint8_t(configurations.size());
        usbsim::UsbDevice& phone = phones_.emplace_back(usbsim::deviceDescriptor(device), std::move(configurations));
        // A test passes a key of its own to put two phones into one instance group; otherwise a
        // fresh one is made.
        if (driverKey.empty()) {
            char key[64];
            std::snprintf(key, sizeof key, "{36fc9e60-c465-11cf-8056-444553540000}\\%04u", phonesPlugged_++);
            driverKey = key;
        }
        hkernel::PhysicalDevice info;
        info.instanceId = std::move(instance);
        info.driverKeyName = std::move(driverKey);
        return hub_->plug(phone, info);
    }
    PDEVICE_OBJECT plug(const usbsim::ConfigurationInfo& configuration)
    {
        return plug(std::vector<Bytes>{usbsim::configurationDescriptor(configuration)});
    }
    // AddDevice, START and the first bus relations of the bus driver over the phone.
    NTSTATUS start(PDEVICE_OBJECT pdo, ULONG index = 5)
    {
        PDRIVER_OBJECT d = driver(index);
        const NTSTATUS status = pnp_->startDevice(pdo, d);
        // What counts is the attached device, not the status: a start that failed after attaching
        // still leaves a device for TearDown to remove.
        if (pdo->AttachedDevice)
            started_.push_back(pdo);
        return status;
    }
    void seed(PDEVICE_OBJECT pdo, const std::string& subkey, const char* name, std::uint32_t value)
    {
        hkernel::setRegistryDword(key(pdo, subkey), name, value);
    }
    void seedString(PDEVICE_OBJECT pdo, const std::string& subkey, const char* name, const std::string& value)
    {
        hkernel::setRegistryString(key(pdo, subkey), name, value);
    }
    void seedBinary(PDEVICE_OBJECT pdo, const std::string& subkey, const char* name, Bytes value)
    {
        hkernel::setRegistryValue(key(pdo, subkey), name, REG_BINARY, std::move(value));
    }
    static std::string key(PDEVICE_OBJECT pdo, const std::string& subkey)
    {
        // An empty subkey means the driver key itself; "Scenarios" gives the driver key's path
        // followed by \Scenarios.
        return hkernel::driverKeyPath(pdo) + (subkey.empty() ? "" : "\\" + subkey);
    }
    std::vector<usbsim::ChildDevice> children(PDEVICE_OBJECT pdo) { return pnp_->children(pdo); }
    // Needs a device attached to the PDO, so call it only after start(). It takes the one directly
    // above the PDO to be the bus FDO.
    static BusExtension* bus(PDEVICE_OBJECT pdo) { return VexaCDCBUS_Bus(pdo->AttachedDevice); }
    // The top-level function nodes, in order.
    static std::vector<FunctionNode*> functions(PDEVICE_OBJECT pdo)
    {
        std::vector<FunctionNode*> out;
        FunctionNode* root = bus(pdo)->FunctionTree;
        FunctionNode* head = root ? root->Children : nullptr;
        // The siblings form a ring, so the walk ends when the next node is the head again: with
        // nodes a and b, b's next is a and the loop stops. A missing root or child list gives an
        // empty result.
        for (FunctionNode* n = head; n; n = n->SiblingNext == head ? nullptr : n->SiblingNext)
            out.push_back(n);
        return out;
    }
    // The configuration descriptor a function's child sees.
    static Bytes childConfiguration(const FunctionNode* node)
    {
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        // The built descriptor is pool memory that the caller frees. Its wTotalLength bytes are
        // copied out first, and a failed build gives an empty result.
        PUSB_CONFIGURATION_DESCRIPTOR c = VexaCDCBUS_BuildChildConfiguration(&status, node);
        if (!c)
            return {};
        const auto* p = reinterpret_cast<const std::uint8_t*>(c);
        Bytes out(p, p + c->wTotalLength);
        ExFreePool(c);
        return out;
    }
    // The descriptor types in a configuration's bytes, in order.
    static std::vector<int> types(const Bytes& configuration)
    {
        std::vector<int> out;
        // Each descriptor starts with its length and type, and the length leads to the next one. A
        // length below 2 ends the walk, as a zero would never move it on. A 9-byte configuration
        // header followed by one interface descriptor gives 2, 4.
        for (std::size_t at = 0; at + 2 <= configuration.size() && configuration[at] >= 2; at += configuration[at])
            out.push_back(configuration[at + 1]);
        return out;
    }

    // Optional so that its lifetime runs from SetUp to TearDown and not with the fixture object.
    std::optional<usbsim::PnpManager> pnp_;
    PDRIVER_OBJECT driver_ = nullptr;
    std::vector<PDEVICE_OBJECT> started_;
    std::vector<std::unique_ptr<usbsim::SimPhone>> simPhones_;
};

} // namespace bustest
