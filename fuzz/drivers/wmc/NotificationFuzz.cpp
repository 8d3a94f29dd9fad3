// The CDC notification reassembly and dispatch over what a phone sends on its interrupt pipe.
// Byte 0 gives the pipe's packet size (1-64) and byte 1 the size of a waiter's copy buffer
// (0-31); the rest is a sequence of transfers, each a length byte (cut to the packet size) and
// that many bytes. Every hook checks that what it was given lies inside the reassembly buffer
// and inside the notification's header and data, and reads all of it; a waiter for SERIAL_STATE
// sees its copy cut to its buffer. The reassembly buffer, each transfer and the copy buffer are
// blocks of their exact size, so that the sanitizer sees any access past them.
#include "hkernel/Kernel.h"
#include "wmc/WmcInterface.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

WmcInterfaceObject* current = nullptr;
volatile unsigned sink = 0;

VOID valueHook(PVOID, USHORT, USHORT) {}
VOID indexHook(PVOID, USHORT) {}
VOID stateHook(PVOID, USHORT, USHORT)
{
    if (current->Received < 10)
        fail("a serial state ran without its bitmap");
}
VOID dataHook(PVOID, USHORT, USHORT length, PUCHAR data)
{
    if (data != current->ReassemblyBuffer + 8 || length > current->Received - 8)
        fail("a hook got data outside the notification received");
    for (USHORT i = 0; i < length; ++i)
        sink = sink + data[i];
}

const NotificationHandlerTable kTable = {
    VEXA_CDC_NOTIFICATION_TABLE_TAG,
    {&valueHook, &indexHook, &valueHook, &indexHook, &stateHook, &dataHook, &dataHook, &dataHook},
    {&valueHook, &indexHook, &valueHook, &indexHook, &stateHook, &dataHook, &dataHook, &dataHook},
};

int waiterEnds = 0;
VOID waiterDone(NotificationWaiter* waiter, NTSTATUS status)
{
    waiter->Status = status;
    ++waiterEnds;
}
VOID armedRoutine(NotificationWaiter*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static hkernel::Session* session = new hkernel::Session;
    (void)session;
    if (size < 2)
        return 0;
    const ULONG packet = static_cast<ULONG>(data[0] % 64) + 1;
    const ULONG copySize = data[1] % 32;

    auto holder = std::make_unique<WmcInterfaceObject>();
    WmcInterfaceObject* object = holder.get();
    *object = WmcInterfaceObject{};
    current = object;
    KeInitializeSpinLock(&object->Lock);
    KeInitializeEvent(&object->IdleEvent, NotificationEvent, FALSE);
    auto reassembly = std::make_unique<UCHAR[]>(VEXA_CDC_REASSEMBLY_BUFFER);
    object->ReassemblyBuffer = reassembly.get();
    USBD_PIPE_INFORMATION pipe{};
    pipe.MaximumPacketSize = static_cast<USHORT>(packet);
    object->InterruptPipe = &pipe;
    object->NotificationHandlers = &kTable;

    // A waiter for SERIAL_STATE, armed again after each end.
    auto copy = std::make_unique<UCHAR[]>(copySize ? copySize : 1);
    NotificationWaiter waiter{};
    waiter.RequestType = 0xA1;
    waiter.Code = 0x20;
    waiter.Completion = &waiterDone;
    waiter.Buffer = copySize ? copy.get() : nullptr;
    waiter.BufferSize = copySize;
    waiter.Object = object;
    KeInitializeTimer(&waiter.Timer);
    const auto arm = [&] {
        waiter.CancelRoutine = reinterpret_cast<PVOID>(&armedRoutine);
        waiter.Status = STATUS_PENDING;
        object->Waiters[0x20] = &waiter;
        object->Outstanding = 1;
    };
    arm();

    std::size_t at = 2;
    while (at < size) {
        ULONG length = data[at++];
        if (length > packet)
            length = packet;
        if (length > size - at)
            length = static_cast<ULONG>(size - at);
        auto transfer = std::make_unique<UCHAR[]>(length ? length : 1);
        std::memcpy(transfer.get(), data + at, length);
        at += length;
        const int before = waiterEnds;
        VexaCDC_ReassembleNotification(object, transfer.get(), length);
        if (object->Received > VEXA_CDC_REASSEMBLY_BUFFER || object->Expected > VEXA_CDC_REASSEMBLY_BUFFER)
            fail("the reassembly went past its buffer");
        if (waiterEnds != before) {
            if (waiterEnds != before + 1)
                fail("a waiter ended more than once");
            if (waiter.Received < 8 || waiter.Received > VEXA_CDC_REASSEMBLY_BUFFER || waiter.Status != STATUS_SUCCESS)
                fail("a waiter ended with a length outside the notification");
            arm();
        }
    }
    current = nullptr;
    return 0;
}
