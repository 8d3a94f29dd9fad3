// The reply filter of a driver-issued AT command: the command's echo and its reply are taken
// out of the received data, the reply collected until it ends with OK or ERROR.
#include "serial/RequestQueues.h"

namespace {

// A first transfer is analysed only up to this many bytes; a longer one is not the echo.
const ULONG kAnalysedMax = VEXA_SERIAL_AT_BUFFER - 1;

BOOLEAN startsWith(const UCHAR* data, ULONG length, const void* text, ULONG textLength)
{
    return textLength != 0 && length >= textLength && RtlCompareMemory(data, text, textLength) == textLength;
}

BOOLEAN endsWith(const UCHAR* data, ULONG length, const char* text, ULONG textLength)
{
    return length >= textLength && RtlCompareMemory(data + length - textLength, text, textLength) == textLength;
}

ULONG skipLineEnds(const UCHAR* data, ULONG length)
{
    ULONG i = 0;
    while (i < length && (data[i] == '\r' || data[i] == '\n'))
        ++i;
    return i;
}

const char kOk[] = "OK\r\n";
const char kError[] = "ERROR\r\n";
const ULONG kOkLength = sizeof(kOk) - 1;
const ULONG kErrorLength = sizeof(kError) - 1;

BOOLEAN startsAReply(const UCHAR* data, ULONG length)
{
    return startsWith(data, length, kOk, kOkLength) || startsWith(data, length, kError, kErrorLength);
}

// Appends a reply piece; a complete reply goes to the result and wakes the command.
VOID collect(SerialAtCommand* at, const UCHAR* data, ULONG length)
{
    if (length > VEXA_SERIAL_AT_BUFFER - at->CollectedLength)
        return; // a reply that does not fit is dropped; the command ends by its time-out
    RtlCopyMemory(at->Collected + at->CollectedLength, data, length);
    at->CollectedLength += length;
    BOOLEAN complete = FALSE;
    if (endsWith(at->Collected, at->CollectedLength, kOk, kOkLength)) {
        at->ReplyOk = 1;
        complete = TRUE;
    } else if (endsWith(at->Collected, at->CollectedLength, kError, kErrorLength)) {
        complete = TRUE;
    }
    if (!complete)
        return;
    RtlCopyMemory(at->Result, at->Collected, at->CollectedLength);
    at->ResultLength = at->CollectedLength;
    at->CollectedLength = 0;
    KeSetEvent(&at->Reply, IO_NO_INCREMENT, FALSE);
}

} // namespace

NTSTATUS VexaMODEM_ReceiveFilter(SerialExtension* s, PUCHAR data, ULONG length, PUCHAR consumed)
{
    SerialAtCommand* at = &s->AtCommand;
    at->ReplyOk = 0;
    *consumed = 0;
    if (at->Enabled != 0 && at->CollectedLength == 0) {
        if (length > kAnalysedMax) {
            at->EchoSeen = 0;
            return STATUS_SUCCESS;
        }
        ULONG skip = skipLineEnds(data, length);
        if (startsWith(data + skip, length - skip, at->Echo, at->EchoLength)) {
            *consumed = 1;
            at->EchoSeen = 1;
            // A reply in the same transfer as the echo is taken from behind it.
            skip += at->EchoLength;
            skip += skipLineEnds(data + skip, length - skip);
            if (startsAReply(data + skip, length - skip)) {
                collect(at, data + skip, length - skip);
                at->EchoSeen = 0;
            }
            return STATUS_SUCCESS;
        }
        if (!at->EchoSeen || !startsAReply(data + skip, length - skip)) {
            at->EchoSeen = 0;
            return STATUS_SUCCESS;
        }
    }
    *consumed = 1;
    collect(at, data, length);
    at->EchoSeen = 0;
    return STATUS_SUCCESS;
}
