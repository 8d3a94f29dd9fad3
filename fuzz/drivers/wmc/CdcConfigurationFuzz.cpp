// The WMC/CDC interface layer over the configuration bytes a phone returns (the input): the
// library's device is added and started through the CDC interface operations, which make an
// object of a master interface or refuse it. An object names at most eight subordinates, each
// an interface of the configuration, keeps a kind descriptor inside the configuration, and its
// data pipes are of the direction it gives them as; the configuration copies for every system
// version index are chains of whole descriptors; removing the phone leaves no pool behind.
#include "CdcFunctionList.h"
#include "UsbDeviceFixture.h"
#include "hkernel/Pool.h"
#include "usblib/Memory.h"
#include "usbsim/Descriptors.h"
#include "wmc/WmcInterface.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// The class driver of the library's tests with the CDC operations, loaded once for the run.
class Rig : public testclass::UsbDeviceTest {
public:
    void TestBody() override {}
    void begin()
    {
        SetUp();
        ClassDriverDescriptor d = testclass::descriptor();
        d.FunctionMatchList = kCdcList;
        driver_ = loadClass(d);
    }
    PDEVICE_OBJECT add(const std::vector<std::uint8_t>& configuration)
    {
        PDEVICE_OBJECT pdo = plugPhone(std::vector<usbsim::Bytes>{configuration});
        phone().setString(4, usbsim::stringDescriptor("0A1B2C3D4E5F"), 0);
        if (!NT_SUCCESS(addDevice(driver_, pdo)))
            fail("the library device was not added");
        return IoGetAttachedDevice(pdo);
    }
    static void remove(PDEVICE_OBJECT device) { removeDevice(device); }
};

Rig& rig()
{
    static Rig* const rig = [] {
        auto* r = new Rig;
        r->begin();
        return r;
    }();
    return *rig;
}

std::size_t poolInUse()
{
    return hkernel::poolBlocks(VEXA_USB_TAG_ZEROED) + hkernel::poolBlocks(VEXA_USB_TAG_PLAIN);
}

bool inside(const void* p, std::size_t length, PUSB_CONFIGURATION_DESCRIPTOR configuration)
{
    const auto* base = reinterpret_cast<const UCHAR*>(configuration);
    const auto* at = static_cast<const UCHAR*>(p);
    return at >= base && at + length <= base + configuration->wTotalLength;
}

void checkCopies(PUSB_CONFIGURATION_DESCRIPTOR configuration)
{
    for (ULONG index : {1u, 5u}) {
        PUSB_CONFIGURATION_DESCRIPTOR copy = nullptr;
        const NTSTATUS status = VexaCDC_CopyConfigurationDescriptor(&copy, configuration, index);
        if (NT_SUCCESS(status)) {
            const auto* bytes = reinterpret_cast<const UCHAR*>(copy);
            ULONG at = 9;
            while (at < copy->wTotalLength) {
                if (bytes[at] < 2 || at + bytes[at] > copy->wTotalLength)
                    fail("a configuration copy is not a chain of whole descriptors");
                if (index == 1 && bytes[at + 1] != USB_INTERFACE_DESCRIPTOR_TYPE &&
                    bytes[at + 1] != USB_ENDPOINT_DESCRIPTOR_TYPE)
                    fail("the legacy copy keeps a descriptor that is not an interface or endpoint");
                at += bytes[at];
            }
            if (copy->wTotalLength > configuration->wTotalLength)
                fail("a configuration copy grew");
        }
        if (copy)
            ExFreePool(copy);
    }
}

void checkObject(PDEVICE_OBJECT device)
{
    UsbDeviceExtension* x = VexaUSB_Extension(device);
    auto* object = static_cast<WmcInterfaceObject*>(x->InterfaceContext);
    if (!object || x->MatchedOps != &VexaCDC_InterfaceOps)
        return;
    ConfigurationNode* configuration = object->Master->Configuration;
    if (object->SubordinateCount > VEXA_CDC_MAX_SUBORDINATES)
        fail("more than eight subordinates");
    for (ULONG i = 0; i < object->SubordinateCount; ++i)
        if (!object->Subordinates[i] || object->Subordinates[i]->Configuration != configuration)
            fail("a subordinate is not an interface of the configuration");
    if (object->KindDescriptor && !inside(object->KindDescriptor, object->KindDescriptor[0], configuration->Descriptor))
        fail("the kind descriptor lies outside the configuration");
    WmcDataPipes pipes{};
    VexaCDC_GetDataPipes(object, &pipes);
    if (pipes.InPipe && !(pipes.InPipe->EndpointAddress & 0x80))
        fail("the IN pipe points to the device");
    if (pipes.OutPipe && (pipes.OutPipe->EndpointAddress & 0x80))
        fail("the OUT pipe points to the host");
    checkCopies(configuration->Descriptor);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < sizeof(USB_CONFIGURATION_DESCRIPTOR) || size > 4096)
        return 0;
    Rig& r = rig();
    const std::size_t before = poolInUse();
    PDEVICE_OBJECT device = r.add(std::vector<std::uint8_t>(data, data + size));
    if (NT_SUCCESS(VexaUSB_ConfigureAndStart(device)))
        checkObject(device);
    Rig::remove(device);
    if (poolInUse() != before)
        fail("the phone's removal left pool behind");
    return 0;
}
