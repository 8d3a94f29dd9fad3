// The interrupt service of the emulated UART with its per-source steps (transmit, receive, line
// status, modem status), the port reset, and the handshake rules around them: flow control by
// DTR, RTS and XON/XOFF, break, wait-on-mask events and the transmit-empty check.
#include "AcmPort.h"

namespace {

// Emulates a UART's interrupts in software: a source bit set in PendingSources together with a
// signalled UartEvent stands for an interrupt, and AcmServiceInterrupt serves one source after
// another until AcmReadIir reports none. Written bytes move from the current request into
// TransmitRing; received ones leave ReceiveRing through readRbr for AcmReceiveChar.
// TransmitHoldReasons and ReceiveHoldReasons gate the two directions, and code that clears the
// last transmit hold kicks the transmitter, or a waiting write would stall. This state is shared
// under DeviceLock. Handshake code therefore only notes its wishes for DTR and RTS in WantedMcr,
// and AcmSyncLines applies them once the lock is dropped.
void raise(AcmUartState* uart, UCHAR sources)
{
    uart->PendingSources = static_cast<UCHAR>(uart->PendingSources | sources);
    KeSetEvent(&uart->UartEvent, IO_NO_INCREMENT, FALSE);
}

// A requested XON or XOFF does not count here; AcmRequestXonXoff kicks the transmitter for those
// itself.
bool writePending(const AcmPortExtension* port) { return port->WriteLeft || port->TransmitImmediate; }

// Reads the receive buffer register: a byte when the USB receive ring holds one.
bool readRbr(AcmPortExtension* port, UCHAR* byte)
{
    AcmUartState* uart = port->Uart;
    // An empty ring clears the data-ready bit and hands out 0, so only the return value tells a
    // received zero byte from no byte.
    if (AcmRingGet(&uart->ReceiveRing, byte, 1) == 0) {
        uart->Lsr = static_cast<UCHAR>(uart->Lsr & ~0x01);
        port->ReceivedValid = 0;
        *byte = 0;
        return false;
    }
    port->ReceivedValid = 1;
    return true;
}

// Drops the result of AcmReceiveChar, which only the main path of stepReceive uses to decide
// whether to read on.
void putChar(AcmPortExtension* port, UCHAR ch) { AcmReceiveChar(port, ch); }

// The phone has left the bus (device lock held): the current write ends as not connected with
// the bytes of it that went out, and no more of it enters the transmit ring. The bytes lost when
// the phone left were the last ones put, this write's among them.
void endWriteOfGonePhone(AcmPortExtension* port)
{
    PIRP irp = port->IsrWrite;
    // Needs IsrWrite to be an IRP_MJ_WRITE, which the caller checks. With Length 1000, WriteLeft
    // 300 and 200 bytes lost, 700 were put and 500 are reported; with 900 lost the result is 0
    // instead of a wrapped unsigned value.
    const ULONG put = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length - port->WriteLeft;
    const ULONG lost = port->Uart->LostAtGone;
    // The request is detached before its DPC is queued, so no later transmit step can finish it a
    // second time.
    port->IsrWrite = NULL;
    port->WriteLeft = 0;
    irp->IoStatus.Information = put > lost ? put - lost : 0;
    irp->IoStatus.Status = STATUS_DEVICE_NOT_CONNECTED;
    KeInsertQueueDpc(&port->WriteDoneDpc, NULL, NULL);
}

// Sends one kind of thing per call, in the order XON, XOFF, immediate character, write data.
// Progress counts only write data put into the ring, and 0 keeps AcmServiceInterrupt from spinning
// on a full ring.
void stepTransmit(AcmPortExtension* port, ULONG* progress)
{
    AcmUartState* uart = port->Uart;
    // A write's cancel takes it back under the device lock, so the look at what waits is taken
    // there too; the raise itself takes the lock.
    KIRQL irql;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    const bool sending = port->WriteLeft || port->SendXon || port->SendXoff;
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    if (sending)
        AcmRaiseToggleRts(port); // before the bytes reach the ring
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    // The transmit source means the register is empty; each branch below clears this again once it
    // has put something.
    port->HoldingEmpty = 1;
    port->TxFifoCurrent = 256;
    *progress = 0;
    // Tested anew because the lock was dropped for the RTS raise, and a cancel may have taken the
    // write back meanwhile.
    if (!(port->WriteLeft || port->TransmitImmediate || port->SendXon || port->SendXoff)) {
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        return;
    }
    // Parameters.Write.Length has meaning only for a write, so a request of another kind goes on
    // through the normal path.
    if (AcmMark(&uart->PhoneGone) && port->WriteLeft && port->IsrWrite &&
        IoGetCurrentIrpStackLocation(port->IsrWrite)->MajorFunction == IRP_MJ_WRITE) {
        endWriteOfGonePhone(port);
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        return;
    }
    // Lets AcmCheckTransmitEmpty report SERIAL_EV_TXEMPTY, which it does only after there was
    // something to send.
    port->EmptiedTransmit = 1;
    // Brings the line holds up to date before they are read below. Passing true keeps it from
    // kicking the transmitter that is being served right now.
    if (port->HandFlow.ControlHandShake & SERIAL_OUT_HANDSHAKEMASK)
        AcmProcessModemStatus(port, true);
    const ULONG holds = port->TransmitHoldReasons;
    // An XON may go out although the other side has sent XOFF, but not against a line hold or a
    // break. Sending it ends the XOFF holds of both directions.
    if (port->SendXon && !(holds & ~ACM_TX_XOFF)) {
        AcmTransmitLocked(port, &port->Chars.XonChar, 1);
        ++port->Stats.TransmittedCount;
        port->TransmitHoldReasons &= ~ACM_TX_XOFF;
        port->ReceiveHoldReasons &= ~ACM_RX_XOFF;
        port->SendXon = 0;
        port->HoldingEmpty = 0;
        AcmQueueLowerRts(port);
    } else if (port->SendXoff && !holds) {
        AcmTransmitLocked(port, &port->Chars.XoffChar, 1);
        ++port->Stats.TransmittedCount;
        port->SendXoff = 0;
        port->HoldingEmpty = 0;
        // Without SERIAL_XOFF_CONTINUE the XOFF just sent also stops this side's own data, until
        // for example an XON is sent.
        if (!(port->HandFlow.FlowReplace & SERIAL_XOFF_CONTINUE))
            port->TransmitHoldReasons |= ACM_TX_XOFF;
        AcmQueueLowerRts(port);
    } else if (port->TransmitImmediate && !(holds & ~ACM_TX_XOFF)) {
        // Like the XON, the immediate character passes an XOFF hold but no other.
        port->TransmitImmediate = 0;
        AcmTransmitLocked(port, &port->ImmediateChar, 1);
        ++port->Stats.TransmittedCount;
        port->HoldingEmpty = 0;
        KeInsertQueueDpc(&port->ImmediateDoneDpc, NULL, NULL);
    } else if (!holds && port->WriteLeft) {
        // A write of 600 bytes goes as 256, 256 and 88 when the ring has room. A TxFifoAmount of 0
        // or 1 makes it one byte at a time unless ForceFifoEnable is set.
        ULONG n = port->WriteLeft < port->TxFifoCurrent ? port->WriteLeft : port->TxFifoCurrent;
        if (port->TxFifoAmount <= 1 && !AcmDriver.Defaults.ForceFifoEnable)
            n = 1;
        ULONG put = 0;
        // The exchange of 0 for 0 is an atomic read. While a cancel is under way nothing more is
        // put, and WriteLeft and WriteNext stay as they are.
        if (!InterlockedCompareExchange(&port->WriteCancelling, 0, 0))
            put = AcmTransmitLocked(port, port->WriteNext, n);
        port->WriteLeft -= put;
        port->WriteNext += put;
        port->Stats.TransmittedCount += put;
        if (put) // a full ring leaves the register empty: the transmit thread offers it again
            port->HoldingEmpty = 0;
        AcmQueueLowerRts(port);
        // Dropping the rest lets the test below finish the request in this same pass.
        if (port->PurgeCurrentWrite)
            port->WriteLeft = 0;
        *progress = put;
        // The request ends when its last byte is in the ring, not when the phone has taken it.
        // Only an IRP_MJ_WRITE reports a byte count.
        if (port->WriteLeft == 0 && port->IsrWrite) {
            PIRP irp = port->IsrWrite;
            port->IsrWrite = NULL;
            PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
            irp->IoStatus.Information = stack->MajorFunction == IRP_MJ_WRITE ? stack->Parameters.Write.Length : 1;
            if (stack->MajorFunction != IRP_MJ_WRITE)
                irp->IoStatus.Information = 0;
            irp->IoStatus.Status = STATUS_SUCCESS;
            KeInsertQueueDpc(&port->WriteDoneDpc, NULL, NULL);
        }
    }
    KeReleaseSpinLock(&uart->DeviceLock, irql);
}

void stepReceive(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    KIRQL irql;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    // Under an RTS hold the bytes stay in ReceiveRing; AcmReleaseReceiveHolds clears the hold and
    // resumes reception when the reader has made room.
    if (port->ReceiveHoldReasons & ACM_RX_RTS) {
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        return;
    }
    for (;;) {
        UCHAR b = 0;
        // Stays true for stripped nulls and for XON or XOFF, which take no room in the reader's
        // buffer, so the loop goes on after them.
        bool shortOf = true;
        if (readRbr(port, &b)) {
            ++port->Stats.ReceivedCount;
            // Masked before any comparison: with a mask of 0x7F a received 0x93 becomes 0x13 and
            // is matched against the special characters as that.
            b = static_cast<UCHAR>(b & port->ValidDataMask);
            const ULONG flow = port->HandFlow.FlowReplace;
            if (b == 0 && (flow & SERIAL_NULL_STRIPPING)) {
                // dropped
            } else if ((flow & SERIAL_AUTO_TRANSMIT) && (b == port->Chars.XoffChar || b == port->Chars.XonChar)) {
                if (b == port->Chars.XoffChar) {
                    port->TransmitHoldReasons |= ACM_TX_XOFF;
                    AcmQueueLowerRts(port);
                } else {
                    // The kick needs all holds gone and an empty register; if a byte is still on
                    // its way, the next transmit-empty source carries on with the write.
                    port->TransmitHoldReasons &= ~ACM_TX_XOFF;
                    if (!port->TransmitHoldReasons && writePending(port) && port->HoldingEmpty)
                        AcmKickTransmitter(port);
                }
            } else {
                shortOf = AcmReceiveChar(port, b);
                ULONG events = port->WaitMask & SERIAL_EV_RXCHAR;
                if (b == port->Chars.EventChar)
                    events |= port->WaitMask & SERIAL_EV_RXFLAG;
                if (events)
                    AcmSatisfyWait(port, events);
                // A data byte that equals EscapeChar is followed by SERIAL_LSRMST_ESCAPE, so the
                // reader can tell it from the start of an inserted status sequence.
                if (port->EscapeChar && b == port->EscapeChar)
                    putChar(port, SERIAL_LSRMST_ESCAPE);
            }
        }
        // Run after each byte, as it refreshes the data-ready bit from the ring and handles
        // errors. The loop ends when no data is left, when AcmReceiveChar returned false, or after
        // an error reported by escape sequence.
        const UCHAR lsr = AcmProcessLineStatus(port);
        if (!(lsr & 0x01) || !shortOf)
            break;
        if ((lsr & 0x9E) && port->EscapeChar)
            break;
    }
    AcmResumeThrottledReceive(port);
    KeReleaseSpinLock(&uart->DeviceLock, irql);
}

// One character time in 100 ns units at the configured rate and framing.
ULONG characterTime(const AcmPortExtension* port)
{
    // A rate of 0 counts as 1 to avoid a division by zero.
    const ULONG baud = port->BaudRate ? port->BaudRate : 1;
    // The low two bits give 5 to 8 data bits, plus start and stop bit; parity and a second stop
    // bit add one each. For 9600 baud and LineControl 0x03 that is 10 bits of 1042 units, rounded
    // up, so 10420 or about 1.04 ms.
    ULONG bits = static_cast<ULONG>((port->LineControl & 0x03) + 5) + 2;
    if (port->LineControl & 0x08)
        ++bits;
    if (port->LineControl & 0x04)
        ++bits;
    return ((10000000 + baud - 1) / baud) * bits;
}

} // namespace

ULONG AcmCharacterTime(const AcmPortExtension* port) { return characterTime(port); }

// The caller holds the device lock and must go by the returned count, which can be less than asked
// for, or 0 while the current write is being purged.
ULONG AcmTransmitLocked(AcmPortExtension* port, const UCHAR* bytes, ULONG count)
{
    AcmUartState* uart = port->Uart;
    ULONG put = 0;
    if (!AcmMark(&port->PurgeInProgress) || !port->PurgeCurrentWrite)
        put = AcmRingPut(&uart->TransmitRing, bytes, count);
    // CTS is derived from the fill of the ring: with a Size of 4096 it drops at 3277 bytes. The
    // delta bit 0x01 makes AcmProcessModemStatus see a change, and testing for CTS on first raises
    // it only once per drop.
    if ((uart->Msr & 0x10) && uart->TransmitRing.Count > uart->TransmitRing.Size * 80 / 100) {
        uart->Msr = static_cast<UCHAR>((uart->Msr & ~0x10) | 0x01);
        raise(uart, ACM_SOURCE_MODEM_STATUS);
    }
    // Up to 128 bytes gather in the ring without a wake-up from here.
    if (uart->TransmitRing.Count > 128)
        KeSetEvent(&uart->TransmitWork, IO_NO_INCREMENT, FALSE);
    return put;
}

// Sends nothing itself, so it can be used in the middle of a step. Call it with the device lock
// held, because raise changes PendingSources by a plain read and write.
void AcmKickTransmitter(AcmPortExtension* port) { raise(port->Uart, ACM_SOURCE_TRANSMIT_EMPTY); }

void AcmSyncLines(AcmPortExtension* port)
{
    // Until the lines are what the engine wants: a wish that changes while a request is out is
    // applied by the next turn instead of being overwritten by the value sent.
    for (;;) {
        KIRQL irql;
        KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
        const UCHAR mcr = port->Uart->Mcr;
        // Only DTR (0x01) and RTS (0x02) come from the wish: Mcr 0x0B with WantedMcr 0x01 gives
        // 0x09. The loop ends only when Mcr carries the wanted bits.
        const UCHAR value = static_cast<UCHAR>((mcr & ~0x03) | (port->WantedMcr & 0x03));
        KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
        if (value == mcr)
            return;
        AcmApplyModemControl(port, value);
    }
}

// Events gather in History until a wait is pending, then all go out together. Clearing WaitResult
// makes each wait complete once. Callers hold the device lock and pass only events that are in
// WaitMask.
void AcmSatisfyWait(AcmPortExtension* port, ULONG events)
{
    port->History |= events;
    if (port->History && port->WaitResult) {
        *port->WaitResult = port->History;
        port->WaitResult = NULL;
        port->History = 0;
        KeInsertQueueDpc(&port->WaitDoneDpc, NULL, NULL);
    }
}

UCHAR AcmProcessLineStatus(AcmPortExtension* port) { return AcmProcessLineStatusEx(port, true); }

// Works like a read of the real register: the error bits are taken from Lsr and cleared there, so
// each error is handled once. The caller holds the device lock.
UCHAR AcmProcessLineStatusEx(AcmPortExtension* port, bool kick)
{
    AcmUartState* uart = port->Uart;
    const UCHAR old = uart->Lsr;
    const bool data = uart->ReceiveRing.Count != 0;
    uart->Lsr = data ? 0x61 : 0x60;
    // Errors come from the old value, data-ready from the ring: an old 0x63 with an empty ring
    // stores 0x60 and yields 0x62, an overrun without data.
    const UCHAR value = static_cast<UCHAR>((old & ~0x01) | (data ? 0x01 : 0x00));
    port->HoldingEmpty = (value & 0x20) ? 1 : 0;
    if (value & 0x9E) {
        UCHAR byte = 0;
        // Ensures that at most one byte is read here, however many error bits are set and whether
        // or not the escape sequence has already passed it on.
        bool taken = false;
        if (port->EscapeChar) {
            putChar(port, port->EscapeChar);
            putChar(port, data ? SERIAL_LSRMST_LSR_DATA : SERIAL_LSRMST_LSR_NODATA);
            putChar(port, value);
            if (data && readRbr(port, &byte)) {
                ++port->Stats.ReceivedCount;
                putChar(port, byte);
                taken = true;
            }
        }
        const bool errorChar = (port->HandFlow.FlowReplace & SERIAL_ERROR_CHAR) != 0;
        // An error replaces the byte that came with it by ErrorChar, or passes it on.
        auto replace = [&]() {
            if (errorChar) {
                putChar(port, port->Chars.ErrorChar);
                // The faulty byte is read only to remove it from the ring; it is counted but not
                // passed on.
                if (data && !taken && readRbr(port, &byte)) {
                    ++port->Stats.ReceivedCount;
                    taken = true;
                }
            } else if (data && !taken && readRbr(port, &byte)) {
                ++port->Stats.ReceivedCount;
                putChar(port, byte);
                taken = true;
            }
        };
        if (value & 0x02) {
            ++port->Stats.SerialOverrunErrorCount;
            port->ErrorWord |= SERIAL_ERROR_OVERRUN;
            replace();
        }
        // A break normally shows as a framing error too, so parity and framing are looked at only
        // without one.
        if (value & 0x10) {
            port->ErrorWord |= SERIAL_ERROR_BREAK;
            if (port->HandFlow.FlowReplace & SERIAL_BREAK_CHAR)
                putChar(port, port->Chars.BreakChar);
        } else {
            if (value & 0x04) {
                ++port->Stats.ParityErrorCount;
                port->ErrorWord |= SERIAL_ERROR_PARITY;
                replace();
            }
            if (value & 0x08) {
                ++port->Stats.FrameErrorCount;
                port->ErrorWord |= SERIAL_ERROR_FRAMING;
                replace();
            }
        }
        if (port->HandFlow.ControlHandShake & SERIAL_ERROR_ABORT)
            KeInsertQueueDpc(&port->ErrorDpc, NULL, NULL);
        ULONG events = 0;
        // Overrun, parity and framing make up 0x0E; a break has its own event. Bit 0x80 alone sets
        // neither.
        if (value & 0x0E)
            events |= port->WaitMask & SERIAL_EV_ERR;
        if (value & 0x10)
            events |= port->WaitMask & SERIAL_EV_BREAK;
        if (events)
            AcmSatisfyWait(port, events);
    }
    if (kick && (value & 0x20) && writePending(port))
        AcmKickTransmitter(port);
    return value;
}

// Returns the status as it was and clears its four delta bits, so a change is reported once: 0x21
// is a CTS drop with DSR on, and 0x20 is stored. The caller holds the device lock.
UCHAR AcmProcessModemStatus(AcmPortExtension* port, bool doingTransmit)
{
    AcmUartState* uart = port->Uart;
    const UCHAR msr = uart->Msr;
    uart->Msr = static_cast<UCHAR>(msr & 0xF0);
    if (port->EscapeChar && (msr & 0x0F)) {
        putChar(port, port->EscapeChar);
        putChar(port, SERIAL_LSRMST_MST);
        putChar(port, msr);
    }
    const ULONG control = port->HandFlow.ControlHandShake;
    if (control & SERIAL_DSR_SENSITIVITY) {
        if (msr & 0x20)
            port->ReceiveHoldReasons &= ~ACM_RX_DSR;
        else
            port->ReceiveHoldReasons |= ACM_RX_DSR;
    }
    ULONG events = 0;
    if (msr & 0x01)
        events |= SERIAL_EV_CTS;
    if (msr & 0x02)
        events |= SERIAL_EV_DSR;
    if (msr & 0x04)
        events |= SERIAL_EV_RING;
    if (msr & 0x08)
        events |= SERIAL_EV_RLSD;
    events &= port->WaitMask;
    if (events)
        AcmSatisfyWait(port, events);
    // Remembered before the holds change, so that only the step into a hold lowers RTS and only
    // the step out of it kicks the transmitter.
    const bool wasHeld = port->TransmitHoldReasons != 0;
    if (control & SERIAL_OUT_HANDSHAKEMASK) {
        const struct {
            ULONG mode;
            UCHAR line;
            ULONG hold;
        } lines[] = {{SERIAL_CTS_HANDSHAKE, 0x10, ACM_TX_CTS},
                     {SERIAL_DSR_HANDSHAKE, 0x20, ACM_TX_DSR},
                     {SERIAL_DCD_HANDSHAKE, 0x80, ACM_TX_DCD}};
        // A hold is also cleared when its mode is off, so a changed handshake leaves no stale hold
        // behind.
        for (const auto& l : lines) {
            if ((control & l.mode) && !(msr & l.line))
                port->TransmitHoldReasons |= l.hold;
            else
                port->TransmitHoldReasons &= ~l.hold;
        }
        if (!wasHeld && port->TransmitHoldReasons)
            AcmQueueLowerRts(port);
        if (!doingTransmit && wasHeld && !port->TransmitHoldReasons && writePending(port) && port->HoldingEmpty)
            AcmKickTransmitter(port);
    } else {
        // Without output handshake the lines cannot hold anything; only XOFF or a break still
        // keeps the transmitter from being kicked.
        port->TransmitHoldReasons &= ~(ACM_TX_CTS | ACM_TX_DSR | ACM_TX_DCD);
        if (!doingTransmit && !(port->TransmitHoldReasons & (ACM_TX_XOFF | ACM_TX_BREAK)) && wasHeld &&
            writePending(port) && port->HoldingEmpty)
            AcmKickTransmitter(port);
    }
    return msr;
}

void AcmServiceInterrupt(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    KIRQL irql;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    UCHAR iir = AcmReadIir(uart);
    if (iir & 0x01) {
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        AcmSyncLines(port); // woken only to apply lines a read released
        return;
    }
    // Sources raised while the port is closed are read away without being served, so they do not
    // come up later.
    if (!AcmMark(&port->PortOpen)) {
        while (!(AcmReadIir(uart) & 0x01)) {
        }
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        return;
    }
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    ULONG progress = 1;
    for (;;) {
        while (!(iir & 0x01)) {
            ++uart->InterruptsServiced;
            // Bit 0 set means nothing is pending, and bits 1 and 2 name the source. Bit 3 is
            // masked off, so 0x0C is served as receive just like 0x04.
            switch (iir & 0x06) {
            case 0x00:
                KeAcquireSpinLock(&uart->DeviceLock, &irql);
                AcmProcessModemStatus(port, false);
                KeReleaseSpinLock(&uart->DeviceLock, irql);
                // A line change may have released the transmitter, so it is worth another look
                // even if the last transmit step put nothing.
                progress = 1;
                break;
            case 0x02:
                stepTransmit(port, &progress);
                break;
            case 0x04:
                stepReceive(port);
                break;
            default:
                KeAcquireSpinLock(&uart->DeviceLock, &irql);
                AcmProcessLineStatus(port);
                KeReleaseSpinLock(&uart->DeviceLock, irql);
                break;
            }
            KeAcquireSpinLock(&uart->DeviceLock, &irql);
            iir = AcmReadIir(uart);
            KeReleaseSpinLock(&uart->DeviceLock, irql);
        }
        KeAcquireSpinLock(&uart->DeviceLock, &irql);
        // The service itself decides below whether the transmitter is looked at again.
        const UCHAR lsr = AcmProcessLineStatusEx(port, false);
        // Goes back to the transmit step without a new source as long as the last one moved data.
        // When the ring is full, progress is 0 and the loop can end.
        const bool again = (lsr & 0x20) && progress && !port->TransmitHoldReasons &&
                           (port->WriteLeft || port->TransmitImmediate);
        // Line status may have raised the transmit source again: it is served by the next pass.
        iir = again ? 0x02 : AcmReadIir(uart);
        KeReleaseSpinLock(&uart->DeviceLock, irql);
        if (iir & 0x01)
            break;
    }
    AcmSyncLines(port);
}

void AcmResetPort(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    KIRQL irql;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    const UCHAR mcr = static_cast<UCHAR>(uart->Mcr & ~0x08);
    // With the wish equal to the register, the next AcmSyncLines finds nothing to change. The lock
    // is dropped around the calls that set lines, coding and rate.
    port->WantedMcr = mcr;
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    AcmWriteModemControl(port, mcr);
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    UCHAR byte;
    readRbr(port, &byte);
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    AcmGetLineCoding(port);
    AcmApplyLineControl(port);
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    AcmProcessModemStatus(port, false);
    const ULONG rate = port->BaudRate;
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    AcmSetBaudRate(port, rate);
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    // Clears left-over sources, with a bound so that the loop cannot run on under the lock if one
    // keeps coming back.
    for (int i = 0; i < 5 && !(AcmReadIir(uart) & 0x01); ++i) {
    }
    // Needed for the first write, as several kicks are given only while the register counts as
    // empty.
    port->HoldingEmpty = 1;
    KeReleaseSpinLock(&uart->DeviceLock, irql);
}

// ---- Handshake ----

void AcmRequestXonXoff(AcmPortExtension* port, bool xon)
{
    // An earlier request still waiting has the transmitter's attention already. The flags may
    // follow the kick, since the caller holds the lock that stepTransmit needs.
    if (!port->SendXon && !port->SendXoff && port->HoldingEmpty)
        AcmKickTransmitter(port);
    // The newest request replaces one not yet sent: an XON asked for after an unsent XOFF goes out
    // alone.
    port->SendXon = xon ? 1 : 0;
    port->SendXoff = xon ? 0 : 1;
}

void AcmReleaseReceiveHolds(AcmPortExtension* port)
{
    if (!port->ReceiveHoldReasons)
        return;
    // Holds end only at XonLimit, well apart from the level that set them, so the lines do not
    // flip with each byte read.
    if (port->RxHeld <= static_cast<ULONG>(port->HandFlow.XonLimit)) {
        const UCHAR wanted = port->WantedMcr;
        if (port->ReceiveHoldReasons & ACM_RX_DTR) {
            port->ReceiveHoldReasons &= ~ACM_RX_DTR;
            port->WantedMcr |= 0x01;
        }
        if (port->ReceiveHoldReasons & ACM_RX_RTS) {
            port->ReceiveHoldReasons &= ~ACM_RX_RTS;
            port->WantedMcr |= 0x02;
        }
        // The lines go out once the lock is dropped: the interrupt thread applies them, as a
        // read that frees room may find no interrupt service running to do it.
        if (port->WantedMcr != wanted)
            KeSetEvent(&port->Uart->UartEvent, IO_NO_INCREMENT, FALSE);
        // The XOFF hold stays set here; stepTransmit clears it when the XON really goes out.
        if (port->ReceiveHoldReasons & ACM_RX_XOFF)
            AcmRequestXonXoff(port, true);
        AcmResumeThrottledReceive(port);
    }
}

// Takes the device lock itself. Each mode is worked out again only if it changed, or in any case
// with asNew.
void AcmApplyHandFlow(AcmPortExtension* port, const SERIAL_HANDFLOW& flow, bool asNew)
{
    AcmUartState* uart = port->Uart;
    bool tryLower = false;
    KIRQL irql;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    const SERIAL_HANDFLOW old = port->HandFlow;
    // The fill level at which reception is stopped: RxSize 4096 and XoffLimit 512 give 3584.
    // XoffLimit must not exceed RxSize, or the unsigned difference wraps.
    const ULONG below = port->RxSize - static_cast<ULONG>(flow.XoffLimit);
    if (asNew || ((old.ControlHandShake ^ flow.ControlHandShake) & SERIAL_DTR_MASK)) {
        switch (flow.ControlHandShake & SERIAL_DTR_MASK) {
        case 0:
            port->ReceiveHoldReasons &= ~ACM_RX_DTR;
            port->WantedMcr &= ~0x01;
            break;
        case SERIAL_DTR_HANDSHAKE:
            // With a stop level of 3584 and an XonLimit of 2048, 3000 bytes held leave an existing
            // hold in place, but raise DTR if there is none. RTS handshake below follows the same
            // rule.
            if (port->RxHeld < below) {
                if (!(port->ReceiveHoldReasons & ACM_RX_DTR))
                    port->WantedMcr |= 0x01;
                else if (port->RxHeld <= static_cast<ULONG>(flow.XonLimit)) {
                    port->ReceiveHoldReasons &= ~ACM_RX_DTR;
                    port->WantedMcr |= 0x01;
                }
            } else {
                port->ReceiveHoldReasons |= ACM_RX_DTR;
                port->WantedMcr &= ~0x01;
            }
            break;
        default:
            port->ReceiveHoldReasons &= ~ACM_RX_DTR;
            port->WantedMcr |= 0x01;
            break;
        }
    }
    if (asNew || ((old.FlowReplace ^ flow.FlowReplace) & SERIAL_RTS_MASK)) {
        switch (flow.FlowReplace & SERIAL_RTS_MASK) {
        case SERIAL_RTS_HANDSHAKE:
            if (port->RxHeld < below) {
                if (!(port->ReceiveHoldReasons & ACM_RX_RTS))
                    port->WantedMcr |= 0x02;
                else if (port->RxHeld <= static_cast<ULONG>(flow.XonLimit)) {
                    port->ReceiveHoldReasons &= ~ACM_RX_RTS;
                    port->WantedMcr |= 0x02;
                }
            } else {
                port->ReceiveHoldReasons |= ACM_RX_RTS;
                port->WantedMcr &= ~0x02;
            }
            break;
        case SERIAL_RTS_CONTROL:
            port->ReceiveHoldReasons &= ~ACM_RX_RTS;
            port->WantedMcr |= 0x02;
            break;
        case SERIAL_TRANSMIT_TOGGLE:
            // RTS on while something is to be sent or still in the transmitter, else lowered.
            port->ReceiveHoldReasons &= ~ACM_RX_RTS;
            // Both 0x20 and 0x40 must be set: the holding register can be empty while the last
            // byte is still being shifted out.
            if ((port->TransmitHoldReasons & ACM_TX_BREAK) || (uart->Lsr & 0x60) != 0x60 || writePending(port))
                port->WantedMcr |= 0x02;
            else
                tryLower = true;
            break;
        default:
            port->ReceiveHoldReasons &= ~ACM_RX_RTS;
            port->WantedMcr &= ~0x02;
            break;
        }
    }
    const bool autoReceive = (flow.FlowReplace & SERIAL_AUTO_RECEIVE) != 0;
    if (asNew || autoReceive != ((old.FlowReplace & SERIAL_AUTO_RECEIVE) != 0)) {
        // The RxSize test matters when there is no buffer yet: 0 held against a level of 0 would
        // ask for an XOFF.
        if (autoReceive && port->RxSize && port->RxHeld >= below) {
            port->ReceiveHoldReasons |= ACM_RX_XOFF;
            AcmRequestXonXoff(port, false);
        } else if (!autoReceive && (port->ReceiveHoldReasons & ACM_RX_XOFF)) {
            // The other side was stopped by an XOFF and would stay so, as nothing else sends the
            // XON once automatic control is off.
            port->ReceiveHoldReasons &= ~ACM_RX_XOFF;
            AcmRequestXonXoff(port, true);
        }
    }
    // With SERIAL_AUTO_TRANSMIT off a received XON is plain data and could no longer end this
    // hold.
    if (!(flow.FlowReplace & SERIAL_AUTO_TRANSMIT) && (port->TransmitHoldReasons & ACM_TX_XOFF)) {
        port->TransmitHoldReasons &= ~ACM_TX_XOFF;
        AcmRequestXonXoff(port, true);
    }
    // Stored under the same lock as the holds, so no step sees new settings with old holds.
    port->HandFlow = flow;
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    // Called after the lock is dropped, as at the other places that use it.
    if (tryLower)
        AcmTryLowerRts(port);
}

void AcmBreakOn(AcmPortExtension* port)
{
    // Comes before the hold is set, so that in toggle mode RTS is already on when the break
    // begins.
    AcmRaiseToggleRts(port);
    AcmGetLineCoding(port);
    AcmUartState* uart = port->Uart;
    KIRQL irql;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    uart->Lcr |= 0x40; // the break bit: nothing goes to the phone for it
    // This hold blocks all four branches of stepTransmit, the XON included.
    port->TransmitHoldReasons |= ACM_TX_BREAK;
    KeReleaseSpinLock(&uart->DeviceLock, irql);
}

void AcmBreakOff(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    KIRQL irql;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    // The hold bit doubles as the record that a break is on; without one there is nothing to undo.
    const bool held = (port->TransmitHoldReasons & ACM_TX_BREAK) != 0;
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    if (!held)
        return;
    AcmGetLineCoding(port);
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    uart->Lcr = static_cast<UCHAR>(uart->Lcr & ~0x40);
    port->TransmitHoldReasons &= ~ACM_TX_BREAK;
    // Waiting data is sent on if no other hold remains; otherwise RTS may have been up only for
    // the break and is tried for lowering.
    const bool kick = !port->TransmitHoldReasons && writePending(port) && port->HoldingEmpty;
    if (kick)
        AcmKickTransmitter(port);
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    if (!kick)
        AcmTryLowerRts(port);
}

void AcmCheckTransmitEmpty(AcmPortExtension* port)
{
    KIRQL cancelIrql;
    // The cancel lock guards the look at the write queue and is taken before the device lock; code
    // needing both must keep this order or risk a deadlock.
    IoAcquireCancelSpinLock(&cancelIrql);
    const bool idle = !port->WriteQueue.Current && IsListEmpty(&port->WriteQueue.List);
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    // A queue that is empty from the start raises no event: something must have gone through
    // stepTransmit first, and no immediate character may be waiting.
    const bool empty =
        idle && (port->WaitMask & SERIAL_EV_TXEMPTY) && port->EmptiedTransmit && !port->TransmitImmediate;
    if (empty)
        AcmSatisfyWait(port, SERIAL_EV_TXEMPTY);
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    IoReleaseCancelSpinLock(cancelIrql);
    if (idle) // nothing left to write: RTS goes off once the transmitter has emptied
        AcmTryLowerRts(port);
}
