// The CDC ACM serial driver over what a phone says. Byte 0 of the input chooses the surface:
// - even: the phone's configuration bytes (from byte 3 on). A phone with them is added and
//   started, an alternate setting (interface byte 1, setting byte 2) is switched, and the phone
//   is removed: every pipe the driver took is of the kind it took it as, and nothing the driver
//   allocated is left behind.
// - odd: interrupt transfers on a started phone's notification pipe, each one as long as the
//   next byte says (the bytes after it). The serial state the driver keeps is one that a
//   transfer of a whole notification carried, and the emulated modem and line status show it.
#include "AcmFixture.h"
#include "hkernel/Pool.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// The driver and the hub of the driver's tests, made once for the whole run.
class Rig : public acmtest::AcmDeviceTest {
public:
    void TestBody() override {}
    void begin() { SetUp(); }
    PDEVICE_OBJECT plug() { return phone("COM7"); }
    usbsim::SimPhone& simulated(std::size_t i) { return *phones_.at(i); }
    std::size_t phones() const { return phones_.size(); }
    NTSTATUS add(PDEVICE_OBJECT pdo) { return usbsim::PnpHarness(driver_, pdo).addDevice(); }
    NTSTATUS start(PDEVICE_OBJECT pdo) { return usbsim::PnpHarness(driver_, pdo).start(); }
    void unplug(PDEVICE_OBJECT pdo)
    {
        if (port(pdo) && !NT_SUCCESS(usbsim::PnpHarness(driver_, pdo).remove()))
            fail("a phone could not be removed");
        hub_->deletePdo(pdo);
    }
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

void checkPipes(const AcmUartState* uart)
{
    if (uart->InterruptPipe.PipeHandle && uart->InterruptPipe.PipeType != UsbdPipeTypeInterrupt)
        fail("the interrupt pipe is not an interrupt pipe");
    if (uart->BulkInPipe.PipeHandle &&
        (uart->BulkInPipe.PipeType != UsbdPipeTypeBulk || !(uart->BulkInPipe.EndpointAddress & 0x80)))
        fail("the bulk-in pipe is not a bulk pipe towards the host");
    if (uart->BulkOutPipe.PipeHandle &&
        (uart->BulkOutPipe.PipeType != UsbdPipeTypeBulk || (uart->BulkOutPipe.EndpointAddress & 0x80)))
        fail("the bulk-out pipe is not a bulk pipe towards the phone");
}

void configuration(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return;
    Rig& r = rig();
    const std::size_t before = hkernel::poolBlocks(ACM_POOL_TAG);
    PDEVICE_OBJECT pdo = r.plug();
    r.simulated(r.phones() - 1).device().setConfiguration(0, usbsim::Bytes(data + 2, data + size));
    if (NT_SUCCESS(r.add(pdo)) && NT_SUCCESS(r.start(pdo))) {
        AcmPortExtension* port = Rig::port(pdo);
        checkPipes(port->Uart);
        AcmSelectAlternateSetting(port, data[0], data[1]);
        checkPipes(port->Uart);
    }
    r.unplug(pdo);
    if (hkernel::poolBlocks(ACM_POOL_TAG) != before)
        fail("a phone left the driver's allocations behind");
}

// The emulated registers a serial state bitmap gives: modem status DCD, RI and DSR, line status
// overrun, parity, framing and break.
void checkRegisters(const AcmUartState* uart)
{
    const USHORT s = uart->LastSerialState;
    const UCHAR msr = static_cast<UCHAR>((s & 0x01 ? 0x80 : 0) | (s & 0x08 ? 0x40 : 0) | (s & 0x02 ? 0x20 : 0));
    const UCHAR lsr = static_cast<UCHAR>((s & 0x40 ? 0x02 : 0) | (s & 0x20 ? 0x04 : 0) | (s & 0x10 ? 0x08 : 0) |
                                         (s & 0x04 ? 0x10 : 0));
    if ((uart->Msr & 0xE0) != msr || (uart->Lsr & 0x1E) != lsr)
        fail("the modem or line status does not show the serial state");
}

void notifications(const std::uint8_t* data, std::size_t size)
{
    Rig& r = rig();
    static PDEVICE_OBJECT pdo = nullptr;
    static std::size_t index = 0;
    // A started phone whose notifications run; a new one when a transfer stopped them.
    if (!pdo || !Rig::port(pdo)->Uart->NotificationActive) {
        if (pdo)
            r.unplug(pdo);
        pdo = r.plug();
        index = r.phones() - 1;
        if (!NT_SUCCESS(r.add(pdo)) || !NT_SUCCESS(r.start(pdo)))
            fail("a phone with the standard configuration did not start");
        Rig::port(pdo)->Uart->LastSerialState = 0;
        Rig::port(pdo)->Uart->Msr &= 0x1F;
        Rig::port(pdo)->Uart->Lsr &= static_cast<UCHAR>(~0x1E);
    }
    AcmUartState* uart = Rig::port(pdo)->Uart;
    usbsim::SimPhone& phone = r.simulated(index);
    std::set<USHORT> carried = {uart->LastSerialState};
    std::size_t at = 0;
    for (int transfers = 0; at < size && transfers < 16; ++transfers) {
        const std::size_t length = std::min<std::size_t>(data[at] % 24, size - at - 1);
        const usbsim::Bytes transfer(data + at + 1, data + at + 1 + length);
        at += 1 + length;
        if (transfer.size() >= 10)
            carried.insert(static_cast<USHORT>(transfer[8] | transfer[9] << 8));
        phone.device().pushIn(phone.function(0).interruptIn, transfer);
        if (!uart->NotificationActive)
            break;
    }
    if (!carried.contains(uart->LastSerialState))
        fail("the serial state is none that a whole notification carried");
    checkRegisters(uart);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    if (data[0] % 2 == 0)
        configuration(data + 1, size - 1);
    else
        notifications(data + 1, size - 1);
    return 0;
}
