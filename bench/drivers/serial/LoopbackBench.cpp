// Writes 16 MiB in 32 KiB writes to a simulated phone that sends back what it gets, and reads
// it back through the receive ring (16 KiB, so the receiver stops and restarts as the reads
// free room); every byte read must be the one written there. Reports the rate (bytes per
// second, shown as MiB/s).
#include "BytePattern.h"
#include "hkernel/DriverRegistry.h"
#include "hkernel/Kernel.h"
#include "hkernel/Loader.h"
#include "hkernel/Pnp.h"
#include "serial/ModemDriver.h"
#include "serial/RequestQueues.h"
#include "serial/SerialExtension.h"
#include "usbsim/UsbHub.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// The transfer is 512 rounds of one chunk (16 MiB / 32 KiB). kTotal has to stay a multiple of
// kChunk, because the last round writes a whole chunk and would otherwise go past the total that
// the rate is computed from.
constexpr std::size_t kTotal = 16u << 20;
constexpr std::size_t kChunk = 32u << 10;

// One read or write, sent from the constructor. It owns the buffer and the IRP, and the completion
// routine holds its address, so it must not be copied or moved, and the IRP must have completed
// before it goes out of scope.
struct Request {
    std::vector<UCHAR> buffer;
    PIRP irp = nullptr;
    bool done = false;
    ULONG_PTR information = 0;

    Request(PDEVICE_OBJECT device, UCHAR major, std::size_t length, NTSTATUS (*handler)(PDEVICE_OBJECT, PIRP),
            const UCHAR* data = nullptr)
        : buffer(data ? std::vector<UCHAR>(data, data + length) : std::vector<UCHAR>(length))
    {
        irp = IoAllocateIrp(device->StackSize, FALSE);
        irp->AssociatedIrp.SystemBuffer = buffer.data();
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = major;
        next->DeviceObject = device;
        next->Parameters.Read.Length = static_cast<ULONG>(length); // the same place for writes
        IoSetCompletionRoutine(irp, &Request::complete, this, TRUE, TRUE, TRUE);
        // The handler is called directly rather than through IoCallDriver, so the step to the
        // driver's stack location, which IoCallDriver would make, is made here. Without it the
        // handler would not find the parameters set above as its current location.
        IoSetNextIrpStackLocation(irp);
        handler(device, irp);
    }
    ~Request() { IoFreeIrp(irp); }
    // Registered for success, error and cancel alike, so done also becomes true for a read that
    // was cancelled.
    static NTSTATUS complete(PDEVICE_OBJECT, PIRP irp, PVOID context)
    {
        auto* r = static_cast<Request*>(context);
        r->done = true;
        r->information = irp->IoStatus.Information;
        // Ends the completion here, which leaves the IRP allocated for the destructor to free.
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
};

void SerialLoopback16MiB(benchmark::State& state)
{
    hkernel::Session session;
    {
        usbsim::ConfigurationInfo configuration;
        // Vendor-specific interface (0xFF) with two bulk endpoints of 64-byte packets: 0x81
        // towards the host and 0x02 towards the phone. In the second entry the first 0x02 is the
        // address and the next one the bulk type.
        configuration.interfaces = {
            usbsim::InterfaceInfo{0, 0, 0xFF, 0, 0, 0, {}, {{0x81, 0x02, 64, 0, {}}, {0x02, 0x02, 64, 0, {}}}}};
        usbsim::UsbHub hub;
        usbsim::UsbDevice phone(usbsim::deviceDescriptor({}), {usbsim::configurationDescriptor(configuration)});
        hkernel::PhysicalDevice info;
        info.instanceId = "USB\\VID_1234&PID_5678\\0";
        info.driverKeyName = "{4d36e96d-e325-11ce-bfc1-08002be10318}\\0000";
        PDEVICE_OBJECT pdo = hub.plug(phone, info);
        hkernel::setRegistryDword(hkernel::deviceKeyPath(pdo), "ReceiveQueueSize", 16384);
        PDRIVER_OBJECT driver = hkernel::createDriver("sulvarmdm", &VexaMODEM_DriverEntry).driver;
        if (!driver || !NT_SUCCESS(VexaMODEM_AddDevice(driver, pdo))) {
            state.SkipWithError("the modem device could not be created");
            return;
        }
        PDEVICE_OBJECT device = IoGetAttachedDevice(pdo);
        SerialExtension* s = VexaMODEM_Extension(device);
        USBD_PIPE_INFORMATION in{}, out{};
        // The pipes are filled in by hand and the extension keeps pointers to these locals, so
        // they must live until the driver is unloaded below.
        for (auto [pipe, address] : {std::pair{&in, UCHAR(0x81)}, std::pair{&out, UCHAR(0x02)}}) {
            pipe->MaximumPacketSize = 64;
            pipe->EndpointAddress = address;
            pipe->PipeType = UsbdPipeTypeBulk;
            pipe->PipeHandle = phone.endpoint(address);
            pipe->MaximumTransferSize = 4096;
        }
        s->InPipe = &in;
        s->OutPipe = &out;
        s->UsbExtension->Stopped = 0;
        s->Line.DataMask = 0xFF;
        s->Timeouts = {};
        phone.setRecording(false);
        // The echo is queued in the order the writes arrive, which is why the byte read at an
        // offset can be compared with the pattern at that same offset.
        phone.onOut(0x02, [&phone](const usbsim::Bytes& data) { phone.pushIn(0x81, data); });
        VexaMODEM_PrepareDataInterface(device);
        VexaMODEM_StartReceive(device);
        const benchsupport::BytePattern pattern(kChunk);

        // One pass: every chunk written and read back, each byte checked; the error, or none.
        const auto pass = [&]() -> std::string {
            for (std::size_t sent = 0; sent < kTotal; sent += kChunk) {
                {
                    Request w(device, IRP_MJ_WRITE, kChunk, &VexaMODEM_Write, pattern.at(sent));
                    hkernel::advanceMs(0);
                }
                // A read may return fewer bytes than asked. If the first returns 16384 of 32768,
                // the next asks for the remaining 16384 and is checked from sent + 16384.
                for (std::size_t got = 0; got < kChunk;) {
                    Request r(device, IRP_MJ_READ, kChunk - got, &VexaMODEM_Read);
                    hub.deliver(pdo);
                    hkernel::advanceMs(0);
                    // A read that completes with no bytes counts as a stall too, since got would
                    // never grow and the loop would not end.
                    if (!r.done || r.information == 0) {
                        IoCancelIrp(r.irp); // the read ends before it is freed
                        hkernel::advanceMs(0);
                        return "the loopback stalled";
                    }
                    const std::size_t wrong = pattern.firstDifference(sent + got, r.buffer.data(), r.information);
                    // firstDifference gives the full length when nothing differs, so any smaller
                    // value is the index of the wrong byte within this read.
                    if (wrong != r.information)
                        return "byte " + std::to_string(sent + got + wrong) + " read back is not the one written there";
                    got += r.information;
                }
            }
            return {};
        };
        for (auto _ : state) {
            const std::string error = pass();
            if (!error.empty()) {
                state.SkipWithError(error.c_str());
                break;
            }
        }
        // The receive is stopped and the driver unloaded while the hub, the phone and both pipe
        // structures still exist.
        VexaMODEM_KillRxIrp(device);
        hkernel::unloadDriver(driver);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
    (void)session.finish();
}

} // namespace

BENCHMARK(SerialLoopback16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
