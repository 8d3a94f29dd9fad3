// The KLSI bridge protocol's framing over what a bridge sends (the input): a received transfer
// delivers either nothing or exactly the payload its length header announces, inside the
// transfer; the whole transfer is consumed; a malformed one restarts the receive sequence. The
// input, written by a program, goes out in packets whose headers add up to the bytes taken, and
// the bytes the finished URB reports sent never exceed them.
#include "serial/SerialExtension.h"
#include "wmc/KlsiProtocol.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size == 0)
        return 0;
    static std::vector<UCHAR> writeBuffer(VEXA_KLSI_WRITE_BUFFER);
    static KlsiContext k{};
    static SerialExtension s{};
    k.WriteBuffer = writeBuffer.data();
    s.ProtocolContext = &k;
    s.RxPacketsRequested = bytes[0] & 3;
    s.RxResetRequest = 0;

    std::vector<UCHAR> transfer(bytes + 1, bytes + size);
    const ULONG length = static_cast<ULONG>(transfer.size());
    PUCHAR data = nullptr;
    ULONG dataLength = 0, consumed = 0;
    const NTSTATUS status = VexaMODEM_KlsiExtractData(&s, transfer.data(), length, &data, &dataLength, &consumed);
    if (consumed != length)
        fail("a received transfer was not consumed whole");
    if (!NT_SUCCESS(status)) {
        if (dataLength != 0)
            fail("a malformed transfer delivered data");
        if (!s.RxResetRequest)
            fail("a malformed transfer did not restart the receive sequence");
    } else if (dataLength != 0) {
        if (data != transfer.data() + 2 || dataLength > length - 2 ||
            dataLength != static_cast<ULONG>(transfer[0] | transfer[1] << 8))
            fail("the delivered payload is not the announced one inside the transfer");
    }

    URB urb{};
    if (VexaMODEM_KlsiBuildWriteUrb(&s, nullptr, &urb, transfer.data(), length) != STATUS_SUCCESS)
        fail("the write URB was not built");
    const ULONG urbLength = urb.UrbBulkOrInterruptTransfer.TransferBufferLength;
    if (urbLength % VEXA_KLSI_PACKET || urbLength > VEXA_KLSI_WRITE_BUFFER)
        fail("the write URB is not whole packets inside the buffer");
    ULONG carried = 0;
    for (ULONG at = 0; at < urbLength; at += VEXA_KLSI_PACKET) {
        const ULONG n = writeBuffer[at] | writeBuffer[at + 1] << 8;
        if (n == 0 || n > VEXA_KLSI_PAYLOAD || std::memcmp(&writeBuffer[at + 2], transfer.data() + carried, n) != 0)
            fail("a packet does not carry the next bytes of the write");
        carried += n;
    }
    if (carried != (length < VEXA_KLSI_WRITE_PACKETS * VEXA_KLSI_PAYLOAD ? length : VEXA_KLSI_WRITE_PACKETS * VEXA_KLSI_PAYLOAD))
        fail("the packets do not carry the bytes taken");
    IRP irp{};
    urb.UrbBulkOrInterruptTransfer.TransferBufferLength = (bytes[0] >> 2) * 67u % (urbLength + 1);
    VexaMODEM_KlsiWriteDone(&s, &irp, &urb);
    if (irp.IoStatus.Information > carried)
        fail("more bytes reported sent than the URB carried");
    return 0;
}
