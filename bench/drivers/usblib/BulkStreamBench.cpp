// Streams 64 MiB through a bulk stream with 4 reads in flight on the simulated phone's bulk-IN
// endpoint, in 4096-byte transfers; every byte delivered must be the one the phone sent there.
// Reports the rate (bytes per second, shown as MiB/s) and the pool allocations per transfer
// once the stream exists (the goal is zero).
#include "BytePattern.h"
#include "hkernel/Kernel.h"
#include "hkernel/Loader.h"
#include "hkernel/Pool.h"
#include "usblib/AddDevice.h"
#include "usblib/BulkStream.h"
#include "usblib/DriverEntry.h"
#include "usbsim/UsbHub.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// With 4096-byte transfers a pass is 16384 transfers, sent as 64 batches of 256 (1 MiB each). The
// size must stay a multiple of a batch, or the phone would send more than the total checked at the
// end.
constexpr std::size_t kStreamBytes = 64u << 20;
constexpr std::size_t kTransfer = VEXA_BULK_STREAM_READ_SIZE;
constexpr std::size_t kBatch = 256; // transfers scripted before each delivery

// Kept at file scope because the lambdas given as AddDevice and driver entry become plain function
// pointers, which cannot capture anything.
ClassDriverDescriptor benchDescriptor;
const benchsupport::BytePattern streamed(kTransfer); // what the phone sends
// The data callback gets no context pointer, so its position and its result are shared with the
// benchmark through these two variables, which are reset before each pass.
std::uint64_t delivered = 0;
std::uint64_t firstWrong = UINT64_MAX; // the first byte delivered other than it was sent

// Takes the count of bytes delivered so far as the stream offset of this piece. With 8192 bytes
// already delivered and a difference at index 10, firstWrong becomes 8202. Later differences do
// not replace it, and the count still advances, so the total stays meaningful after an error.
VOID checkData(PDEVICE_OBJECT, PUCHAR data, ULONG length)
{
    const std::size_t wrong = streamed.firstDifference(delivered, data, length);
    if (wrong != length && firstWrong == UINT64_MAX)
        firstWrong = delivered + wrong;
    delivered += length;
}

void BulkStream64MiB(benchmark::State& state)
{
    hkernel::Session session;
    // The library may call this function several times while it settles the iteration count, so
    // each call starts from a fresh descriptor.
    benchDescriptor = ClassDriverDescriptor{};
    benchDescriptor.Tag = VEXA_CLASS_DESCRIPTOR_TAG;
    benchDescriptor.AddDevice = [](PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
        return VexaUSB_AddDevice(&benchDescriptor, driver, pdo);
    };
    benchDescriptor.SymbolicLinkTemplate = HX_WTEXT("\\DosDevices\\sulvarbench###");
    benchDescriptor.DeviceNameTemplate = HX_WTEXT("\\Device\\sulvarbench###");
    benchDescriptor.DeviceType = FILE_DEVICE_UNKNOWN;
    benchDescriptor.Reserved51 = 1;

    usbsim::ConfigurationInfo configuration;
    configuration.interfaces = {usbsim::InterfaceInfo{0, 0, 0xFF, 0, 0, 0, {}, {{0x81, 0x02, 512, 0, {}}}}};
    std::size_t allocations = 0, transfers = 0;
    {
        usbsim::UsbHub hub;
        usbsim::UsbDevice phone(usbsim::deviceDescriptor({}), {usbsim::configurationDescriptor(configuration)});
        PDEVICE_OBJECT pdo = hub.plug(phone);
        phone.setRecording(false); // the log of 16384 transfers a pass is the simulator's cost, not the stream's
        PDRIVER_OBJECT driver = hkernel::createDriver("sulvarbench", [](PDRIVER_OBJECT object, PUNICODE_STRING path) {
                                    return VexaUSB_DriverEntry(&benchDescriptor, object, path);
                                }).driver;
        if (!driver || !NT_SUCCESS(benchDescriptor.AddDevice(driver, pdo))) {
            state.SkipWithError("the library device could not be created");
            return;
        }
        PDEVICE_OBJECT device = IoGetAttachedDevice(pdo);
        USBD_PIPE_INFORMATION in{};
        in.MaximumPacketSize = 512;
        in.EndpointAddress = 0x81;
        in.PipeType = UsbdPipeTypeBulk;
        in.PipeHandle = phone.endpoint(0x81);

        for (auto _ : state) {
            // Creating and destroying the stream are left out of the time. The allocation count is
            // read after the creation and again before the destruction, so only allocations made
            // while streaming are counted.
            state.PauseTiming();
            BulkStream* stream = nullptr;
            VexaUSB_CreateBulkStream(device, &checkData, &in, kTransfer, 4, &stream);
            delivered = 0;
            firstWrong = UINT64_MAX;
            const std::size_t before = hkernel::allocationCount();
            state.ResumeTiming();
            for (std::size_t sent = 0; sent < kStreamBytes; sent += kTransfer * kBatch) {
                for (std::size_t i = 0; i < kBatch; ++i) {
                    // The piece is taken at its offset in the whole stream, the same offset
                    // checkData reaches through its running count, so a lost or repeated transfer
                    // can show up as a difference.
                    const std::uint8_t* piece = streamed.at(sent + i * kTransfer);
                    phone.pushIn(0x81, usbsim::Bytes(piece, piece + kTransfer));
                }
                // The phone's queue is drained after every batch, so no more than 1 MiB has to be
                // scripted ahead at a time.
                hub.deliver(pdo);
            }
            state.PauseTiming();
            allocations += hkernel::allocationCount() - before;
            transfers += kStreamBytes / kTransfer;
            VexaUSB_DestroyBulkStream(device, stream);
            // A wrong byte is reported before a short or long total, as it says where the stream
            // first went astray.
            const std::string error =
                firstWrong != UINT64_MAX ? "byte " + std::to_string(firstWrong) + " was delivered other than the phone sent it"
                : delivered != kStreamBytes ? std::string("not every byte was delivered")
                                            : std::string();
            if (!error.empty()) {
                state.SkipWithError(error.c_str());
                // By now the stream is already destroyed, so leaving early does not leave it
                // behind for the unload.
                break;
            }
            state.ResumeTiming();
        }
        hkernel::unloadDriver(driver);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kStreamBytes));
    // Averaged over every pass of this call; 0 when no pass ran, which avoids a division by zero.
    state.counters["allocations_per_transfer"] =
        transfers ? static_cast<double>(allocations) / static_cast<double>(transfers) : 0.0;
    // Checked only after the block above has closed, when the driver is unloaded and the phone and
    // hub are gone, so that what they held is not taken for a leftover.
    if (!session.finish().empty())
        state.SkipWithError("the session ended with something left behind");
}

} // namespace

BENCHMARK(BulkStream64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
