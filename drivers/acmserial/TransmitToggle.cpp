// Transmit-toggle RTS: in this RTS mode the line is raised before the port transmits and
// lowered once the last byte has left the emulated transmitter, one character time after the
// transmission looked finished, re-armed while bytes are still on their way.
#include "AcmPort.h"

ULONG AcmCharacterTime(const AcmPortExtension* port);

namespace {

bool toggleMode(const AcmPortExtension* port)
{
    return (port->HandFlow.FlowReplace & SERIAL_RTS_MASK) == SERIAL_TRANSMIT_TOGGLE;
}

// The emulated transmitter is empty when the transmit ring is and no bulk-out transfer is out.
bool transmitterEmpty(const AcmUartState* uart)
{
    return uart->TransmitRing.Count == 0 && !AcmMark(&uart->BulkOutInProgress);
}

void lowerRtsTimerDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    AcmPerhapsLowerRts(static_cast<AcmPortExtension*>(context));
}

} // namespace

void AcmInitTransmitToggle(AcmPortExtension* port)
{
    KeInitializeTimer(&port->LowerRtsTimer);
    KeInitializeDpc(&port->LowerRtsTimerDpc, &lowerRtsTimerDpc, port);
    KeInitializeDpc(&port->StartLowerRtsDpc, &AcmStartLowerRtsTimer, port);
    port->LowerRtsAttempts = 0;
}

void AcmStopTransmitToggle(AcmPortExtension* port)
{
    KeRemoveQueueDpc(&port->StartLowerRtsDpc);
    KeCancelTimer(&port->LowerRtsTimer);
    KeFlushQueuedDpcs(); // a timer start already running may arm the timer once more
    KeCancelTimer(&port->LowerRtsTimer);
    KeRemoveQueueDpc(&port->LowerRtsTimerDpc);
    InterlockedExchange(&port->LowerRtsAttempts, 0);
}

void AcmRaiseToggleRts(AcmPortExtension* port)
{
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    const bool raise = toggleMode(port) && !(port->Uart->Mcr & 0x02);
    const UCHAR mcr = static_cast<UCHAR>(port->Uart->Mcr | 0x02);
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    if (raise)
        AcmWriteModemControl(port, mcr);
}

void AcmQueueLowerRts(AcmPortExtension* port)
{
    if (toggleMode(port) && KeInsertQueueDpc(&port->StartLowerRtsDpc, NULL, NULL))
        InterlockedIncrement(&port->LowerRtsAttempts);
}

void AcmStartLowerRtsTimer(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* port = static_cast<AcmPortExtension*>(context);
    KIRQL irql;
    KeAcquireSpinLock(&port->Uart->DeviceLock, &irql);
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(AcmCharacterTime(port));
    KeReleaseSpinLock(&port->Uart->DeviceLock, irql);
    if (KeSetTimer(&port->LowerRtsTimer, due, &port->LowerRtsTimerDpc))
        InterlockedDecrement(&port->LowerRtsAttempts); // the armed timer already stands for one
}

void AcmPerhapsLowerRts(AcmPortExtension* port)
{
    AcmUartState* uart = port->Uart;
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    KIRQL irql;
    KeAcquireSpinLock(&uart->DeviceLock, &irql);
    const bool idle = AcmMark(&port->PortOpen) && toggleMode(port) &&
                      !(port->TransmitHoldReasons & ACM_TX_BREAK) && !port->WriteQueue.Current &&
                      !port->TransmitImmediate && (IsListEmpty(&port->WriteQueue.List) || port->TransmitHoldReasons);
    bool lower = false;
    if (idle) {
        if (transmitterEmpty(uart))
            lower = (uart->Mcr & 0x02) != 0;
        else
            AcmQueueLowerRts(port); // bytes still on their way: look again a character time later
    }
    const UCHAR mcr = static_cast<UCHAR>(uart->Mcr & ~0x02);
    KeReleaseSpinLock(&uart->DeviceLock, irql);
    IoReleaseCancelSpinLock(cancelIrql);
    InterlockedDecrement(&port->LowerRtsAttempts);
    if (lower)
        AcmWriteModemControl(port, mcr);
}

void AcmTryLowerRts(AcmPortExtension* port)
{
    if (!toggleMode(port))
        return;
    InterlockedIncrement(&port->LowerRtsAttempts);
    AcmPerhapsLowerRts(port);
}
