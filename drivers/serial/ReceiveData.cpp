// The receive side's ring writer: every byte the phone sends reaches the application through
// here, stored as a 16550 port would store it.
#include "serial/RequestQueues.h"

namespace {

PUCHAR advance(const SerialRing* r, PUCHAR p, ULONG n)
{
    p += n;
    return p >= r->End ? r->Start + (p - r->End) : p;
}

// Contiguous free bytes at put; the ring never fills its last byte. Under the extension lock.
ULONG contiguousRoom(const SerialRing* r)
{
    if (r->Get > r->Put)
        return static_cast<ULONG>(r->Get - r->Put - 1);
    ULONG room = static_cast<ULONG>(r->End - r->Put);
    if (r->Get == r->Start)
        --room;
    return room;
}

} // namespace

ULONG VexaMODEM_ReceiveData(SerialExtension* s, PUCHAR data, ULONG length)
{
    SerialRing* r = s->Ring;
    ULONG events = 0;
    BOOLEAN overrun = FALSE;
    BOOLEAN flagCounted = FALSE;
    s->Perf.ReceivedCount += length;

    KIRQL irql;
    KeAcquireSpinLock(&s->Lock, &irql);
    const UCHAR mask = s->Line.DataMask;
    const BOOLEAN stripNul = (s->HandFlow.FlowReplace & SERIAL_NULL_STRIPPING) != 0;
    const BOOLEAN watchFlag = (s->WaitMask & SERIAL_EV_RXFLAG) != 0;
    const UCHAR eventChar = s->Chars.EventChar;
    const UCHAR escape = s->EscapeChar;
    const BOOLEAN fast = mask == 0xFF && !stripNul && !watchFlag && escape == 0;
    while (length != 0) {
        ULONG room = contiguousRoom(r);
        if (room > length)
            room = length;
        if (room == 0) {
            overrun = TRUE;
            break;
        }
        ULONG stored = room;
        ULONG consumed = room;
        BOOLEAN escaped = FALSE;
        if (fast) {
            if (data != r->Put)
                RtlCopyMemory(r->Put, data, room);
        } else {
            stored = 0;
            while (stored < room) {
                const UCHAR b = static_cast<UCHAR>(data[stored] & mask);
                if (b == 0 && stripNul)
                    break;
                if (watchFlag && b == eventChar) {
                    InterlockedIncrement(&s->EventCharsPending);
                    flagCounted = TRUE;
                    events |= SERIAL_EV_RXFLAG;
                }
                r->Put[stored++] = b;
                if (escape != 0 && b == escape) {
                    escaped = TRUE;
                    break;
                }
            }
            consumed = stored < room && !escaped ? stored + 1 : stored; // a stripped NUL is skipped
        }
        r->Put = advance(r, r->Put, stored);
        data += consumed;
        length -= consumed;
        if (stored != 0)
            events |= SERIAL_EV_RXCHAR;
        if (escaped) {
            // The application reads a received escape character as the escape character
            // followed by SERIAL_LSRMST_ESCAPE.
            if (contiguousRoom(r) == 0) {
                r->Put = r->Put == r->Start ? r->End - 1 : r->Put - 1;
                overrun = TRUE;
                break;
            }
            *r->Put = SERIAL_LSRMST_ESCAPE;
            r->Put = advance(r, r->Put, 1);
        }
    }
    const BOOLEAN feedRead = s->ReadGiven != 0;
    if (feedRead)
        s->ReadGiven = 0;
    KeReleaseSpinLock(&s->Lock, irql);

    if (feedRead) {
        // The receive side holds the current read: the cancel and time-out paths leave it alone
        // while the flag is clear, so the copy needs no further guard.
        const ULONG copied = VexaMODEM_CopyFromRing(s);
        KeAcquireSpinLock(&s->Lock, &irql);
        s->ReadByReceiver += copied;
        if (s->NumberNeededForRead != 0 && s->CountOnLastRead >= 0) {
            s->ReadGiven = 1;
            KeReleaseSpinLock(&s->Lock, irql);
        } else {
            // Done, or its cancel or time-out came during the copy: the completion DPC ends
            // it with the bytes it holds.
            KeReleaseSpinLock(&s->Lock, irql);
            KeInsertQueueDpc(&s->CompleteReadDpc, NULL, NULL);
        }
    }

    KeAcquireSpinLock(&s->Lock, &irql);
    const ULONG count = VexaMODEM_RingCount(s);
    const ULONG size = s->RingSize;
    if (count >= (size / 4) * 3 + size / 16)
        events |= SERIAL_EV_RX80FULL;
    if (overrun) {
        ++s->Perf.BufferOverrunErrorCount;
        s->ErrorWord |= SERIAL_ERROR_QUEUEOVERRUN;
        if ((s->HandFlow.FlowReplace & SERIAL_ERROR_CHAR) && r->Put != r->Get) {
            PUCHAR last = r->Put == r->Start ? r->End - 1 : r->Put - 1;
            *last = s->Chars.ErrorChar;
        }
    }
    const BOOLEAN abort = overrun && (s->HandFlow.ControlHandShake & SERIAL_ERROR_ABORT) != 0;
    const ULONG room = static_cast<ULONG>(r->End - r->Start) - count - 1;
    KeReleaseSpinLock(&s->Lock, irql);

    if (flagCounted)
        InterlockedDecrement(&s->EventCharsPending);
    if (events)
        VexaMODEM_SignalEvents(s, events);
    if (abort)
        KeInsertQueueDpc(&s->ErrorAbortDpc, NULL, NULL);
    return room;
}

VOID NTAPI VexaMODEM_ErrorAbortDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    VexaMODEM_KillAllQueues(static_cast<SerialExtension*>(context));
}
