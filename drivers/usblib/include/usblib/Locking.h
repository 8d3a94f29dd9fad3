#pragma once
// A spin-lock wrapper and the cancellation of an IRP while the cancel spin lock is held.
#include "hkernel/KernelApi.h"

// An IRP's cancel flag, tested or set with or without the cancel spin lock: whoever cancels sets
// it on any processor while the IRP's owner tests it, so every access is atomic.
inline BOOLEAN VexaUSB_IrpCancelled(const IRP* irp) { return __atomic_load_n(&irp->Cancel, __ATOMIC_ACQUIRE); }
inline VOID VexaUSB_MarkIrpCancelled(PIRP irp) { __atomic_store_n(&irp->Cancel, TRUE, __ATOMIC_SEQ_CST); }

typedef NTSTATUS VEXA_LOCKED_ROUTINE(PVOID context);
typedef VEXA_LOCKED_ROUTINE* PVEXA_LOCKED_ROUTINE;

// Calls the routine with the lock held (at DISPATCH_LEVEL) and returns its result.
NTSTATUS VexaUSB_CallWithSpinLock(PKSPIN_LOCK lock, PVEXA_LOCKED_ROUTINE routine, PVOID context);

// Called with the cancel spin lock held (its IRQL in *cancelIrql): marks the IRP cancelled and
// takes its cancel routine. FALSE without one (the lock stays held). Else calls it (it releases
// the lock), takes the lock again into *cancelIrql and returns TRUE.
BOOLEAN VexaUSB_CancelIrpLocked(PIRP irp, PKIRQL cancelIrql);
