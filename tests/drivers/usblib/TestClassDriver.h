#pragma once
// A class driver for the library tests: its descriptor's hooks and handlers record their calls
// and return scripted statuses, and a fixture plays the PnP manager above the simulated hub.
//
//     ClassDriverDescriptor d = testclass::descriptor();   // every hook and handler slot set
//     PDRIVER_OBJECT driver = loadClass(d);                  // VexaUSB_DriverEntry with it
//     PDEVICE_OBJECT pdo = plugPhone();
//     ASSERT_EQ(addDevice(driver, pdo), STATUS_SUCCESS);     // VexaUSB_AddDevice
//     EXPECT_EQ(calls(), (Calls{"DriverRecordCreated", "DeviceInit"}));
#include "KernelTest.h"
#include "usblib/AddDevice.h"
#include "usblib/DriverRecord.h"
#include "usbsim/UsbHub.h"

#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testclass {

using Calls = std::vector<std::string>;

// The descriptor with every hook of the test class and the given templates. CreateSymbolicLink
// and RemoveSymbolicLinks are left empty (the library makes and removes the links).
ClassDriverDescriptor descriptor(PCWSTR linkTemplate = HX_WTEXT("\\DosDevices\\sulvarmdm###"),
                                 PCWSTR nameTemplate = HX_WTEXT("\\Device\\sulvarmdm###"));

// The hooks' record: one entry per call ("DeviceInit", "Read" ...), in order.
Calls calls();
void clearCalls();
// The next calls of the named hook return the status (hooks without a result ignore it).
void script(const std::string& hook, NTSTATUS status);
// DeviceInit registers and enables one device interface on the physical device object.
void registerInterfaceInDeviceInit(bool on);
void reset();

// Optional hooks a test may put into a descriptor.
NTSTATUS createLink(PDEVICE_OBJECT device);
NTSTATUS removeLinks(PDEVICE_OBJECT device);
NTSTATUS createInterface(PDEVICE_OBJECT device, SettingNode* setting, PVOID* context);
NTSTATUS destroyInterface(PDEVICE_OBJECT device);
VOID detach(UsbDeviceExtension* extension);

class UsbLibTest : public hkernel::testing::KernelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A driver object for the descriptor, its entry being VexaUSB_DriverEntry; none when the
    // driver entry failed (its status in *status).
    PDRIVER_OBJECT loadClass(const ClassDriverDescriptor& d, const char* service = "sulvarmdm",
                             NTSTATUS* status = nullptr);
    // A phone on the hub, with a driver key of its own (one configuration without interfaces
    // unless given).
    PDEVICE_OBJECT plugPhone();
    PDEVICE_OBJECT plugPhone(const usbsim::ConfigurationInfo& configuration);
    // A phone with these raw configuration descriptors (its device descriptor counts them).
    PDEVICE_OBJECT plugPhone(std::vector<usbsim::Bytes> configurations);
    // The phone plugged last.
    usbsim::UsbDevice& phone() { return phones_.back(); }
    NTSTATUS addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo);
    // The library device attached above the physical device object.
    static PDEVICE_OBJECT deviceAbove(PDEVICE_OBJECT pdo) { return pdo->AttachedDevice; }
    static UsbDeviceExtension* extensionAbove(PDEVICE_OBJECT pdo) { return VexaUSB_Extension(deviceAbove(pdo)); }
    // What REMOVE does to a device: deconfigure, unlink and delete it.
    static void removeDevice(PDEVICE_OBJECT device);
    void setDword(PDEVICE_OBJECT pdo, const char* name, ULONG value);
    std::optional<std::uint32_t> dword(PDEVICE_OBJECT pdo, const char* name);
    void setString(PDEVICE_OBJECT pdo, const char* name, const std::string& value);
    std::size_t deviceCount(PDRIVER_OBJECT driver) const;
    void unload(PDRIVER_OBJECT driver);

    std::optional<usbsim::UsbHub> hub_;
    std::list<usbsim::UsbDevice> phones_;
    std::list<ClassDriverDescriptor> descriptors_;
    std::vector<PDRIVER_OBJECT> drivers_;
    unsigned phonesPlugged_ = 0;
};

} // namespace testclass
