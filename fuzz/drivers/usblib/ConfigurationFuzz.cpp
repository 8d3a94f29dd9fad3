// The driver library over what a device says and what a caller sends. Byte 0 of the input
// chooses the surface:
// - even: the configuration bytes a phone returns (the rest of the input). Their normalised
//   copy is a chain of whole descriptors from its header to exactly its total length, and the
//   configuration tree built over them either fails leaving nothing behind or holds settings
//   and pipes that lie inside that copy, each interface's settings ascending from 0 and each
//   setting with the endpoints its descriptor counts. Byte 1 gives the system version index and
//   whether missing interfaces are invented.
// - odd: an 8-byte setup packet (bytes 1-8) turned into a control URB: a URB is built whole
//   within the control URB length, with the caller's buffer and length, or the packet is refused.
#include "UsbDeviceFixture.h"
#include "usblib/ConfigurationTree.h"
#include "usblib/DriverRecord.h"
#include "usblib/Memory.h"
#include "usblib/UsbRequests.h"
#include "hkernel/Pool.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// The library device of the library's tests, made once for the whole run.
class Rig : public testclass::UsbDeviceTest {
public:
    void TestBody() override {}
    void start()
    {
        SetUp();
        attach();
        // The device descriptor's copy is made once and kept, as in a running device.
        if (!device_ || !x_ || !NT_SUCCESS(VexaUSB_GetDeviceDescriptor(device_)))
            fail("the library device did not start");
    }
    usbsim::UsbDevice& simulated() { return phone(); }
    PDEVICE_OBJECT device() const { return device_; }
    UsbDeviceExtension* extension() const { return x_; }
};

Rig& rig()
{
    static Rig* const rig = [] {
        auto* r = new Rig;
        r->start();
        return r;
    }();
    return *rig;
}

std::size_t poolInUse()
{
    return hkernel::poolBlocks(VEXA_USB_TAG_ZEROED) + hkernel::poolBlocks(VEXA_USB_TAG_PLAIN);
}

bool inside(const void* p, std::size_t length, PUSB_CONFIGURATION_DESCRIPTOR copy)
{
    const auto* base = reinterpret_cast<const UCHAR*>(copy);
    const auto* at = static_cast<const UCHAR*>(p);
    return at >= base && at + length <= base + copy->wTotalLength;
}

void checkNormalised(PUSB_CONFIGURATION_DESCRIPTOR copy)
{
    const auto* bytes = reinterpret_cast<const UCHAR*>(copy);
    const ULONG total = copy->wTotalLength;
    if (copy->bLength != 9 || copy->bDescriptorType != USB_CONFIGURATION_DESCRIPTOR_TYPE || total < 9)
        fail("the normalised header is not a configuration descriptor");
    ULONG at = 9;
    while (at < total) {
        if (at + 2 > total || bytes[at] < 2 || at + bytes[at] > total)
            fail("the normalised copy is not a chain of whole descriptors");
        at += bytes[at];
    }
}

void checkTree(ConfigurationTree* root)
{
    for (PLIST_ENTRY c = root->Configurations.Flink; c != &root->Configurations; c = c->Flink) {
        auto* configuration = reinterpret_cast<ConfigurationNode*>(c);
        PUSB_CONFIGURATION_DESCRIPTOR copy = configuration->Descriptor;
        checkNormalised(copy);
        ULONG interfaces = 0;
        for (PLIST_ENTRY i = configuration->Interfaces.Flink; i != &configuration->Interfaces; i = i->Flink) {
            auto* interfaceNode = reinterpret_cast<InterfaceNode*>(i);
            ++interfaces;
            LONG previous = -1;
            for (PLIST_ENTRY s = interfaceNode->Settings.Flink; s != &interfaceNode->Settings; s = s->Flink) {
                auto* setting = reinterpret_cast<SettingNode*>(s);
                if (!inside(setting->Descriptor, sizeof(USB_INTERFACE_DESCRIPTOR), copy))
                    fail("a setting's descriptor lies outside the configuration");
                if (setting->Descriptor->bInterfaceNumber != interfaceNode->InterfaceNumber)
                    fail("a setting sits under another interface");
                if (static_cast<LONG>(setting->AlternateSetting) <= previous ||
                    (previous < 0 && setting->AlternateSetting != 0))
                    fail("an interface's settings do not ascend from 0");
                previous = static_cast<LONG>(setting->AlternateSetting);
                ULONG pipes = 0;
                for (PLIST_ENTRY p = setting->Pipes.Flink; p != &setting->Pipes; p = p->Flink, ++pipes) {
                    if (!inside(reinterpret_cast<PipeNode*>(p)->Endpoint, sizeof(USB_ENDPOINT_DESCRIPTOR), copy))
                        fail("a pipe's endpoint lies outside the configuration");
                }
                if (pipes != setting->NumberOfEndpoints)
                    fail("a setting has another number of pipes than its descriptor says");
            }
        }
        if (interfaces != configuration->InterfaceCount)
            fail("a configuration has another number of interfaces than it says");
    }
}

void configurationBytes(const std::uint8_t* data, std::size_t size, std::uint8_t options)
{
    Rig& r = rig();
    UsbDeviceExtension* x = r.extension();
    x->FakeMissingInterfaces = (options & 0x80) != 0;
    x->MinimumIntPipeInterval = (options >> 4) & 7;
    x->DriverRecord->SystemVersionIndex = options & 7;
    const std::size_t before = poolInUse();

    // The normalisation alone, on exactly the bytes given.
    const std::vector<UCHAR> raw(data, data + size);
    PUSB_CONFIGURATION_DESCRIPTOR copy = nullptr;
    if (NT_SUCCESS(VexaUSB_NormalizeConfigurationDescriptor(&copy, x, raw.empty() ? nullptr : raw.data(),
                                                            static_cast<ULONG>(raw.size()), x->FakeMissingInterfaces))) {
        checkNormalised(copy);
        ExFreePool(copy);
    } else if (copy) {
        fail("a refused configuration left a copy");
    }

    // The tree, over the same bytes as the phone's only configuration.
    r.simulated().setConfiguration(0, usbsim::Bytes(data, data + size));
    NTSTATUS status = STATUS_SUCCESS;
    ConfigurationTree* root = VexaUSB_BuildConfigurationTree(r.device(), x, &status);
    if ((root != nullptr) != NT_SUCCESS(status))
        fail("the tree's status does not tell whether it was built");
    if (root) {
        checkTree(root);
        VexaUSB_FreeConfigurationTree(r.device(), root);
    }
    if (poolInUse() != before)
        fail("the configuration left pool blocks behind");
}

void setupPacket(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return;
    UCHAR packet[8];
    std::memcpy(packet, data, sizeof packet);
    // A whole URB marked past the control URB length, so that a write past that length shows.
    auto storage = std::make_unique<URB>();
    auto* urb = storage.get();
    auto* raw = reinterpret_cast<UCHAR*>(urb);
    std::memset(raw, 0xA5, sizeof(URB));
    UCHAR buffer[16];
    const ULONG length = size > 8 ? data[8] % sizeof buffer : 0;
    HandlePipeBinding binding{};
    USBD_PIPE_INFORMATION pipe{};
    pipe.EndpointAddress = 0x81;
    binding.InterfaceNumber = 2;
    binding.Pipe = &pipe;
    const bool bound = size > 9 && (data[9] & 1);
    if (!NT_SUCCESS(VexaUSB_SetupPacketToUrb(urb, packet, length ? buffer : nullptr, length, bound ? &binding : nullptr)))
        return;
    for (std::size_t i = VEXA_CONTROL_URB_LENGTH; i < sizeof(URB); ++i) {
        if (raw[i] != 0xA5)
            fail("a built URB was written past the control URB length");
    }
    if (urb->UrbHeader.Length != VEXA_CONTROL_URB_LENGTH || urb->UrbHeader.Function == 0)
        fail("a built URB has no header");
    const auto& t = urb->UrbControlTransfer;
    // Every request but the feature ones moves data: class and vendor requests, GET_STATUS,
    // GET and SET_DESCRIPTOR, GET_CONFIGURATION and GET_INTERFACE.
    const UCHAR request = packet[1];
    const bool carriesData = (packet[0] & 0x60) != 0 || request == 0 || request == 6 || request == 7 ||
                             request == 8 || request == 10;
    if (carriesData && (t.TransferBufferLength != length || t.TransferBuffer != (length ? buffer : nullptr)))
        fail("a built URB does not carry the caller's buffer");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    if (data[0] % 2 == 0)
        configurationBytes(data + 2, size - 2, data[1]);
    else
        setupPacket(data + 1, size - 1);
    return 0;
}
