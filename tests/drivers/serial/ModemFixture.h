#pragma once
// The modem driver loaded on the kernel substitute, its devices added above simulated phones.
#include "ScriptedSupport.h"
#include "TestClassDriver.h"
#include "hkernel/DriverRegistry.h"
#include "hkernel/Pnp.h"
#include "serial/ModemDriver.h"
#include "serial/SerialExtension.h"

namespace serialtest {

class ModemTest : public testclass::UsbLibTest {
protected:
    void SetUp() override
    {
        UsbLibTest::SetUp();
        scriptedsupport::reset();
    }
    void TearDown() override
    {
        for (PDEVICE_OBJECT device : added_)
            removeDevice(device);
        added_.clear();
        scriptedsupport::reset();
        UsbLibTest::TearDown();
    }
    // Loads the modem driver (once per test) on the given system version index.
    PDRIVER_OBJECT driver(ULONG index = 5)
    {
        if (!driver_) {
            scriptedsupport::reportSystemVersion(index);
            driver_ = loadClass(*VexaMODEM_Descriptor());
        }
        return driver_;
    }
    // A phone whose driver key the test seeds in `seed` before the modem's AddDevice runs.
    template <typename Seed>
    SerialExtension* add(Seed seed, ULONG index = 5, NTSTATUS expected = STATUS_SUCCESS)
    {
        PDRIVER_OBJECT d = driver(index);
        PDEVICE_OBJECT pdo = plugPhone();
        seed(pdo);
        EXPECT_EQ(addDevice(d, pdo), expected);
        if (expected != STATUS_SUCCESS)
            return nullptr;
        added_.push_back(deviceAbove(pdo));
        return VexaMODEM_Extension(deviceAbove(pdo));
    }
    SerialExtension* add(ULONG index = 5)
    {
        return add([](PDEVICE_OBJECT) {}, index);
    }
    void remove(SerialExtension* s)
    {
        PDEVICE_OBJECT device = s->DeviceObject;
        std::erase(added_, device);
        removeDevice(device);
    }
    void setHardwareString(PDEVICE_OBJECT pdo, const char* name, const std::string& value)
    {
        hkernel::setRegistryString(hkernel::deviceKeyPath(pdo), name, value);
    }

    PDRIVER_OBJECT driver_ = nullptr;
    std::vector<PDEVICE_OBJECT> added_;
};

} // namespace serialtest
