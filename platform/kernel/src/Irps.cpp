// IRPs: allocation, the call down a stack, completion with its routines, cancellation,
// threaded IRPs and MDLs.
#include "Irps.h"

#include "Devices.h"
#include "FaultReport.h"
#include "IrpRules.h"
#include "Objects.h"
#include "Pool.h"
#include "Scheduler.h"
#include "Session.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <unordered_map>

using namespace hkernel;
using namespace hkernel::detail;

namespace {

// One lock serves the cancellation of every IRP. IoCancelIrp holds it when it enters a cancel
// routine, and the routine has to give it back through IoReleaseCancelSpinLock.
KSPIN_LOCK cancelLock = 0;

struct IrpState {
    std::mutex mutex;
    std::unordered_map<PIRP, TopCompletion> top;
};

// The state is created on first use and never destroyed, so it stays usable for code that still
// runs while static objects are torn down at exit.
IrpState& state()
{
    static IrpState* s = new IrpState;
    return *s;
}

// Finds and erases the registration under one lock, so a registration serves a single completion;
// an IRP sent again needs a new setTopCompletion. Returns an empty function when nothing was
// registered, which IofCompleteRequest tests for.
TopCompletion takeTopCompletion(PIRP irp)
{
    std::lock_guard lock(state().mutex);
    const auto it = state().top.find(irp);
    if (it == state().top.end())
        return {};
    TopCompletion completion = std::move(it->second);
    state().top.erase(it);
    return completion;
}

// Shared by driver and kernel allocations: Injectable tells the pool whether this request may be
// failed on purpose, and caller is the address it is attributed to. A stack size below 1 is a
// fault, since an IRP without a location could not be sent to any device.
PIRP allocateIrp(CCHAR stackSize, Injectable injectable, const void* caller)
{
    if (stackSize < 1) {
        fault(FaultKind::Io, format("an IRP with %d stack locations", stackSize));
        return nullptr;
    }
    const USHORT size = IoSizeOfIrp(stackSize);
    auto* irp = static_cast<PIRP>(poolAllocate(size, kTagIrp, injectable, false, caller));
    if (!irp)
        return nullptr;
    IoInitializeIrp(irp, size, stackSize);
    return irp;
}

// Compares the thread with the IRQL and lock count saved before a driver routine was called. After
// reporting a difference it puts the saved values back, so that one faulty routine does not make
// the checks of its callers fail as well.
void checkLevel(ThreadRecord& t, KIRQL irql, int locks, const char* what, const void* routine)
{
    if (t.irql != irql || t.spinLocksHeld != locks) {
        fault(FaultKind::Irql, format("%s %s returned at IRQL %d holding %d spin lock(s) (called at "
                                      "IRQL %d holding %d)",
                                      what, describeAddress(routine).c_str(), t.irql,
                                      t.spinLocksHeld, irql, locks));
        t.irql = irql;
        t.spinLocksHeld = locks;
    }
}

// Completion past the top of a threaded IRP: the caller's status block and event.
struct ThreadedIrp {
    // METHOD_NEITHER as the default makes completeThreaded leave SystemBuffer alone. Only
    // METHOD_BUFFERED says that the buffer was allocated here and has to be copied back and freed.
    ULONG method = METHOD_NEITHER;
    PVOID output = nullptr;
    ULONG outputLength = 0;
};

// Delivers the result in a fixed order: output data, status block, release of the IRP, and the
// event last. The waiter may return as soon as the event is set, and its buffer, status block and
// event may go away with its stack frame.
void completeThreaded(PIRP irp, const ThreadedIrp& info)
{
    const NTSTATUS status = irp->IoStatus.Status;
    if (info.method == METHOD_BUFFERED && irp->AssociatedIrp.SystemBuffer) {
        // NT_ERROR rather than !NT_SUCCESS: a warning status such as STATUS_BUFFER_OVERFLOW still
        // delivers the partial data.
        if (!NT_ERROR(status) && info.output) {
            ULONG_PTR n = irp->IoStatus.Information;
            // Information comes from the driver and may exceed the caller's buffer. With
            // Information 100 and outputLength 64, 64 bytes are copied, while the status block
            // below still reports 100.
            if (n > info.outputLength)
                n = info.outputLength;
            memcpy(info.output, irp->AssociatedIrp.SystemBuffer, n);
        }
        poolFree(irp->AssociatedIrp.SystemBuffer, kTagKernel, true, nullptr);
        irp->AssociatedIrp.SystemBuffer = nullptr;
    }
    if (irp->MdlAddress) {
        freeMappedMdl(irp->MdlAddress);
        irp->MdlAddress = nullptr;
    }
    if (irp->UserIosb) {
        irp->UserIosb->Status = status;
        irp->UserIosb->Information = irp->IoStatus.Information;
    }
    // Read before the IRP is freed, because the event is signalled only afterwards.
    PKEVENT event = irp->UserEvent;
    freeKernelIrp(irp);
    if (event)
        KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

} // namespace

namespace hkernel::detail {

PIRP allocateKernelIrp(CCHAR stackSize)
{
    return allocateIrp(stackSize, Injectable::No, nullptr);
}

void setTopCompletion(PIRP irp, TopCompletion completion)
{
    std::lock_guard lock(state().mutex);
    // A second registration for the same IRP replaces the first.
    state().top[irp] = std::move(completion);
}

void freeKernelIrp(PIRP irp)
{
    irpForgotten(irp);
    pnpIrpFreed(irp);
    poolFree(irp, kTagIrp, true, nullptr);
}

// The buffer's own address serves as its system mapping, so no separate mapping has to be undone;
// freeMappedMdl only releases the descriptor.
PMDL buildMappedMdl(PVOID buffer, ULONG length)
{
    auto* mdl = static_cast<PMDL>(poolAllocate(sizeof(MDL), kTagKernel, Injectable::No, true, nullptr));
    mdl->Size = sizeof(MDL);
    mdl->StartVa = PAGE_ALIGN(buffer);
    mdl->ByteOffset = BYTE_OFFSET(buffer);
    mdl->ByteCount = length;
    mdl->MappedSystemVa = buffer;
    mdl->MdlFlags = MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA;
    return mdl;
}

// Walks the whole chain, because a driver may have appended MDLs to the first with IoAllocateMdl.
// Next is read before the free, and an entry the pool does not recognise as its own is passed
// over.
void freeMappedMdl(PMDL mdl)
{
    while (mdl) {
        PMDL next = mdl->Next;
        if (poolSize(mdl) && poolOwns(mdl))
            poolFree(mdl, 0, false, nullptr);
        mdl = next;
    }
}

// The event and status block live in this frame, which is valid because the function does not
// return before completeThreaded has signalled the event. The result is read from the status
// block, which is filled before that signal. The IRP has been freed by then, so the caller must
// not touch it again.
NTSTATUS callAndWait(PDEVICE_OBJECT device, PIRP irp, const char* label, ULONG_PTR* information)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    iosb.Status = STATUS_PENDING;
    irp->UserEvent = &event;
    irp->UserIosb = &iosb;
    // The default ThreadedIrp means that a SystemBuffer set by the caller is neither copied nor
    // freed at completion and remains the caller's to release. An MDL on the IRP is freed.
    setTopCompletion(irp, [](PIRP done) { completeThreaded(done, ThreadedIrp{}); });
    IofCallDriver(device, irp);
    currentThread().nextLabel = label;
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    if (information)
        *information = iosb.Information;
    return iosb.Status;
}

} // namespace hkernel::detail

// ---- Allocation ----

PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN)
{
    if (currentThread().irql > DISPATCH_LEVEL)
        fault(FaultKind::Irql, "IoAllocateIrp above DISPATCH_LEVEL");
    return allocateIrp(stackSize, Injectable::Yes, __builtin_return_address(0));
}

// The cancel flag and routine are cleared atomically, as IoCancelIrp sets and takes them: a
// driver may cancel a request of its own on one processor while the request's completion makes
// it ready for the next use on another.
void IoInitializeIrp(PIRP irp, USHORT packetSize, CCHAR stackSize)
{
    irpForgotten(irp);
    auto* bytes = reinterpret_cast<unsigned char*>(irp);
    // Wipes the packet in three ranges around Cancel and CancelRoutine, so that a plain memset
    // never touches the two fields that another processor may be accessing atomically.
    const auto zero = [bytes](std::size_t from, std::size_t to) { memset(bytes + from, 0, to - from); };
    zero(0, offsetof(IRP, Cancel));
    __atomic_store_n(&irp->Cancel, FALSE, __ATOMIC_SEQ_CST);
    zero(offsetof(IRP, Cancel) + sizeof irp->Cancel, offsetof(IRP, CancelRoutine));
    __atomic_store_n(&irp->CancelRoutine, nullptr, __ATOMIC_SEQ_CST);
    zero(offsetof(IRP, CancelRoutine) + sizeof irp->CancelRoutine, packetSize);
    irp->Type = IO_TYPE_IRP;
    irp->Size = packetSize;
    irp->StackCount = stackSize;
    // The IRP starts one position above its highest location. With stackSize 3, CurrentLocation is
    // 4 and the pointer below stands just past the third location; the first IofCallDriver moves
    // both down to location 3. The number and the pointer must always move together.
    irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
    InitializeListHead(&irp->ThreadListEntry);
    irp->Tail.Overlay.CurrentStackLocation = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) + stackSize;
}

void IoReuseIrp(PIRP irp, NTSTATUS status)
{
    if (__atomic_load_n(&irp->CancelRoutine, __ATOMIC_SEQ_CST))
        fault(FaultKind::Io, "IoReuseIrp of an IRP whose cancel routine is still set");
    // IoInitializeIrp zeroes the whole packet, so the flags are saved across it, and the new
    // status can only be stored afterwards.
    const UCHAR allocationFlags = irp->AllocationFlags;
    IoInitializeIrp(irp, irp->Size, irp->StackCount);
    irp->AllocationFlags = allocationFlags;
    irp->IoStatus.Status = status;
}

void IoFreeIrp(PIRP irp)
{
    if (!irp || irp->Type != IO_TYPE_IRP) {
        fault(FaultKind::Io, format("IoFreeIrp of %p, which is not an IRP", (void*)irp));
        return;
    }
    if (__atomic_load_n(&irp->CancelRoutine, __ATOMIC_SEQ_CST)) {
        fault(FaultKind::Io, "IoFreeIrp of an IRP whose cancel routine is still set");
        return;
    }
    // Clearing the type lets the checks here, in IofCallDriver and in IofCompleteRequest recognise
    // a stale pointer for as long as the memory keeps this value.
    irp->Type = 0;
    irpForgotten(irp);
    pnpIrpFreed(irp);
    poolFree(irp, kTagIrp, true, __builtin_return_address(0));
}

// ---- Call and completion ----

NTSTATUS IofCallDriver(PDEVICE_OBJECT device, PIRP irp)
{
    ThreadRecord& t = currentThread();
    if (t.irql > DISPATCH_LEVEL)
        fault(FaultKind::Irql, format("IoCallDriver at IRQL %d", t.irql));
    if (!irp || irp->Type != IO_TYPE_IRP) {
        fault(FaultKind::Io, format("IoCallDriver with %p, which is not an IRP (freed?)", (void*)irp));
        return STATUS_INVALID_PARAMETER;
    }
    if (!device || !objectIs(device, ObjectKind::Device)) {
        fault(FaultKind::Io, format("IoCallDriver to %p, which is not a device", (void*)device));
        return STATUS_INVALID_PARAMETER;
    }
    // Locations are used from StackCount down to 1. An IRP with one location starts at 2, its
    // first call uses location 1, and a second call one level down would reach 0 and is refused,
    // with the count restored.
    irp->CurrentLocation--;
    if (irp->CurrentLocation <= 0) {
        fault(FaultKind::Io, format("no stack location left for %s: the IRP has %d (sent to a "
                                    "stack deeper than it was allocated for)",
                                    describeDevice(device).c_str(), irp->StackCount));
        irp->CurrentLocation++;
        return STATUS_INVALID_PARAMETER;
    }
    irp->Tail.Overlay.CurrentStackLocation--;
    PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(irp);
    // Remembered in the location because completion routines and cancel routines are later handed
    // the device found here.
    sp->DeviceObject = device;
    const UCHAR major = sp->MajorFunction;
    if (major > IRP_MJ_MAXIMUM_FUNCTION) {
        fault(FaultKind::Io, format("IRP with major function %#x", major));
        return STATUS_INVALID_PARAMETER;
    }
    // Cleanup and close are exempt, since a handle opened earlier can still be closed after the
    // device was deleted. For other requests the fault is reported and the dispatch goes ahead.
    if (deviceRecord(device)->deleted && major != IRP_MJ_CLEANUP && major != IRP_MJ_CLOSE)
        fault(FaultKind::Io, format("IRP (major %#x) sent to %s after IoDeleteDevice", major,
                                    describeDevice(device).c_str()));
    const PDRIVER_DISPATCH dispatch = device->DriverObject->MajorFunction[major];
    // All that the checks after the dispatch need is captured now, in locals and the frame. The
    // driver may complete the IRP and have it freed before it returns, so the IRP must not be read
    // after the call.
    const KIRQL irql = t.irql;
    const int locks = t.spinLocksHeld;
    DispatchFrame frame;
    frame.irp = irp;
    frame.location = irp->CurrentLocation;
    frame.routine = (const void*)dispatch;
    frame.markedBefore = (sp->Control & SL_PENDING_RETURNED) != 0;
    dispatchStarted(frame);
    const NTSTATUS status = dispatch(device, irp);
    dispatchReturned(frame, status);
    checkLevel(t, irql, locks, "dispatch routine", (const void*)dispatch);
    return status;
}

void IofCompleteRequest(PIRP irp, CCHAR)
{
    ThreadRecord& t = currentThread();
    if (t.irql > DISPATCH_LEVEL)
        fault(FaultKind::Irql, format("IoCompleteRequest at IRQL %d", t.irql));
    if (!irp || irp->Type != IO_TYPE_IRP) {
        fault(FaultKind::Io, format("IoCompleteRequest of %p, which is not an IRP (freed?)", (void*)irp));
        return;
    }
    // One test catches two mistakes: an IRP never sent stands at StackCount + 1, and one whose top
    // routine is about to run is set to StackCount + 2 at the end of this function.
    if (irp->CurrentLocation > irp->StackCount) {
        fault(FaultKind::Io, "IoCompleteRequest of an IRP that has already been completed (the "
                             "request is completed twice) or was never sent");
        return;
    }
    if (irp->IoStatus.Status == STATUS_PENDING) {
        fault(FaultKind::Io, "IoCompleteRequest with the status STATUS_PENDING");
        return;
    }
    if (__atomic_load_n(&irp->CancelRoutine, __ATOMIC_SEQ_CST)) {
        fault(FaultKind::Io, "IoCompleteRequest of an IRP whose cancel routine is still set");
        return;
    }
    // The value identifies this walk and is handed to routineLetsWalkGoOn after each completion
    // routine; zero means that the walk must not begin.
    const unsigned completion = completionStarts(irp);
    if (!completion)
        return;
    // Walks from the completing driver up to the top. With two locations and completion at 1, the
    // first turn takes the routine from location 1, moves to 2 and calls it with the device of
    // location 2. The second turn takes the routine from location 2, moves to 3 and passes a null
    // device, because the one who set that routine has no location.
    while (irp->CurrentLocation <= irp->StackCount) {
        PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(irp);
        irp->PendingReturned = (sp->Control & SL_PENDING_RETURNED) != 0;
        locationCompleted(irp, irp->CurrentLocation, irp->PendingReturned);
        // Moves up before the routine runs, so that the routine sees its own driver's location as
        // current. If it keeps the IRP, a later IofCompleteRequest resumes from there. The pointer
        // sp still refers to the location just left.
        IoSkipCurrentIrpStackLocation(irp);
        const PIO_COMPLETION_ROUTINE routine = sp->CompletionRoutine;
        PVOID context = sp->Context;
        // Copied and then cleared, so a reused location does not run an old routine, and the call
        // below needs nothing more from the location.
        const UCHAR control = sp->Control;
        sp->Control = 0;
        sp->CompletionRoutine = nullptr;
        sp->Context = nullptr;
        const NTSTATUS status = irp->IoStatus.Status;
        const bool cancelled = __atomic_load_n(&irp->Cancel, __ATOMIC_SEQ_CST);
        // The cancel condition is independent of the status: an IRP that succeeded although Cancel
        // was set still runs a routine registered for cancellation only.
        const bool invoke = routine && ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                        (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
                                        (cancelled && (control & SL_INVOKE_ON_CANCEL)));
        if (!invoke) {
            // With no routine to pass the pending mark on, the walk does it itself. Past the top
            // there is no location to mark, hence the bound.
            if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount)
                IoMarkIrpPending(irp);
            continue;
        }
        PDEVICE_OBJECT above = irp->CurrentLocation > irp->StackCount
                                   ? nullptr
                                   : IoGetCurrentIrpStackLocation(irp)->DeviceObject;
        const KIRQL irql = t.irql;
        const int locks = t.spinLocksHeld;
        routineStarts(irp);
        const NTSTATUS result = routine(above, irp, context);
        checkLevel(t, irql, locks, "completion routine", (const void*)routine);
        if (result == STATUS_MORE_PROCESSING_REQUIRED) {
            completionEnds(irp, false);
            return; // the IRP now belongs to whoever returned it
        }
        // The routine may have given the IRP away without saying so in its result, so the walk
        // asks before it touches the IRP again.
        if (!routineLetsWalkGoOn(irp, completion, (const void*)routine))
            return;
    }
    completionEnds(irp, true);
    // Removed from the table before it is called, so it runs without the table's lock and may
    // itself register or send IRPs.
    TopCompletion top = takeTopCompletion(irp);
    if (!top) {
        fault(FaultKind::Io, "a driver's own IRP was completed past its top location (its "
                             "completion routine must return STATUS_MORE_PROCESSING_REQUIRED and "
                             "free it)");
        return;
    }
    // Set before the call because the top routine may free the IRP.
    irp->CurrentLocation = static_cast<CHAR>(irp->StackCount + 2); // completed
    top(irp);
}

// ---- Cancellation ----

void IoAcquireCancelSpinLock(PKIRQL irql) { KeAcquireSpinLock(&cancelLock, irql); }

void IoReleaseCancelSpinLock(KIRQL irql) { KeReleaseSpinLock(&cancelLock, irql); }

// Returns TRUE only if a cancel routine was there to run. Otherwise the Cancel flag stays set and
// it is left to the driver holding the IRP to notice it.
BOOLEAN IoCancelIrp(PIRP irp)
{
    ThreadRecord& t = currentThread();
    const KIRQL callerIrql = t.irql;
    const int locks = t.spinLocksHeld;
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // The flag is set before the routine is taken. A driver that sets its routine first and then
    // tests Cancel therefore either sees the flag or has its routine called.
    __atomic_store_n(&irp->Cancel, TRUE, __ATOMIC_SEQ_CST);
    // The exchange with null gives the routine to one side only: a driver that clears it at the
    // same moment gets null and knows that the cancel routine will run.
    const PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    if (!routine) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    // The routine needs the IRQL from before the lock was taken, to pass to
    // IoReleaseCancelSpinLock.
    irp->CancelIrql = irql;
    PDEVICE_OBJECT device = irp->CurrentLocation <= irp->StackCount
                                ? IoGetCurrentIrpStackLocation(irp)->DeviceObject
                                : nullptr;
    routine(device, irp); // releases the cancel spin lock
    // Uses saved locals only, since the cancel routine has normally completed the IRP and it may
    // already be freed.
    if (t.irql != callerIrql || t.spinLocksHeld != locks) {
        fault(FaultKind::Irql, format("cancel routine %s did not release the cancel spin lock "
                                      "(IoReleaseCancelSpinLock(Irp->CancelIrql))",
                                      describeAddress((const void*)routine).c_str()));
        t.irql = callerIrql;
        t.spinLocksHeld = locks;
    }
    return TRUE;
}

NTSTATUS IoSetCompletionRoutineEx(PDEVICE_OBJECT, PIRP irp, PIO_COMPLETION_ROUTINE routine,
                                  PVOID context, BOOLEAN onSuccess, BOOLEAN onError, BOOLEAN onCancel)
{
    IoSetCompletionRoutine(irp, routine, context, onSuccess, onError, onCancel);
    return STATUS_SUCCESS;
}

// ---- Threaded IRPs ----

PIRP IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID input, ULONG inputLength,
                                   PVOID output, ULONG outputLength, BOOLEAN internal, PKEVENT event,
                                   PIO_STATUS_BLOCK iosb)
{
    PIRP irp = allocateIrp(device->StackSize, Injectable::Yes, __builtin_return_address(0));
    if (!irp)
        return nullptr;
    // The next location is the one that IofCallDriver makes current for the target device, so the
    // parameters go there.
    PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
    sp->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    sp->Parameters.DeviceIoControl.IoControlCode = code;
    sp->Parameters.DeviceIoControl.InputBufferLength = inputLength;
    sp->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
    ThreadedIrp info;
    info.method = METHOD_FROM_CTL_CODE(code);
    info.output = output;
    info.outputLength = outputLength;
    switch (info.method) {
    case METHOD_BUFFERED: {
        // Input and output share one buffer, sized for the larger. With 16 bytes in and 64 out, 64
        // are allocated and 16 copied in; completeThreaded copies the result back and frees it.
        // With both lengths zero there is no buffer.
        const ULONG size = inputLength > outputLength ? inputLength : outputLength;
        if (size) {
            void* buffer = poolAllocate(size, kTagKernel, Injectable::No, true, nullptr);
            if (input && inputLength)
                memcpy(buffer, input, inputLength);
            irp->AssociatedIrp.SystemBuffer = buffer;
        }
        break;
    }
    case METHOD_IN_DIRECT:
    case METHOD_OUT_DIRECT:
        // In the direct methods the caller's input is used in place and only the output gets an
        // MDL. The input must stay valid until completion, and completeThreaded does not free it
        // because the method is not METHOD_BUFFERED.
        irp->AssociatedIrp.SystemBuffer = input;
        if (output && outputLength)
            irp->MdlAddress = buildMappedMdl(output, outputLength);
        break;
    default:
        sp->Parameters.DeviceIoControl.Type3InputBuffer = input;
        irp->UserBuffer = output;
        break;
    }
    irp->UserEvent = event;
    irp->UserIosb = iosb;
    irp->RequestorMode = KernelMode;
    // The details are captured by value, because this function has returned long before the
    // completion runs.
    setTopCompletion(irp, [info](PIRP done) { completeThreaded(done, info); });
    return irp;
}

PIRP IoBuildSynchronousFsdRequest(ULONG major, PDEVICE_OBJECT device, PVOID buffer, ULONG length,
                                  PLARGE_INTEGER offset, PKEVENT event, PIO_STATUS_BLOCK iosb)
{
    PIRP irp = allocateIrp(device->StackSize, Injectable::Yes, __builtin_return_address(0));
    if (!irp)
        return nullptr;
    PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
    sp->MajorFunction = static_cast<UCHAR>(major);
    ThreadedIrp info;
    if (major == IRP_MJ_READ || major == IRP_MJ_WRITE) {
        // Writes are filled in through Parameters.Read too, which relies on the read and write
        // parameters having the same layout.
        sp->Parameters.Read.Length = length;
        if (offset)
            sp->Parameters.Read.ByteOffset = *offset;
        if (device->Flags & DO_BUFFERED_IO) {
            // A zero-length transfer still gets one byte, so a driver doing buffered I/O finds a
            // non-null SystemBuffer.
            void* system = poolAllocate(length ? length : 1, kTagKernel, Injectable::No, true, nullptr);
            if (major == IRP_MJ_WRITE)
                memcpy(system, buffer, length);
            irp->AssociatedIrp.SystemBuffer = system;
            // Chosen to make completeThreaded free the buffer. Output stays null for a write, so
            // nothing is copied back over the caller's data.
            info.method = METHOD_BUFFERED;
            info.output = major == IRP_MJ_READ ? buffer : nullptr;
            info.outputLength = length;
        } else if (device->Flags & DO_DIRECT_IO) {
            irp->MdlAddress = buildMappedMdl(buffer, length);
        } else {
            irp->UserBuffer = buffer;
        }
    }
    irp->UserEvent = event;
    irp->UserIosb = iosb;
    setTopCompletion(irp, [info](PIRP done) { completeThreaded(done, info); });
    return irp;
}

// ---- MDLs ----

PMDL IoAllocateMdl(PVOID address, ULONG length, BOOLEAN secondary, BOOLEAN, PIRP irp)
{
    auto* mdl = static_cast<PMDL>(poolAllocate(sizeof(MDL), kTagMdl, Injectable::Yes, true,
                                               __builtin_return_address(0)));
    if (!mdl)
        return nullptr;
    mdl->Size = sizeof(MDL);
    mdl->StartVa = PAGE_ALIGN(address);
    mdl->ByteOffset = BYTE_OFFSET(address);
    mdl->ByteCount = length;
    if (irp) {
        // A secondary MDL goes to the end of the IRP's chain. Any other takes the place of
        // MdlAddress, as does a secondary one when the chain is empty.
        if (!secondary || !irp->MdlAddress) {
            irp->MdlAddress = mdl;
        } else {
            PMDL last = irp->MdlAddress;
            while (last->Next)
                last = last->Next;
            last->Next = mdl;
        }
    }
    return mdl;
}

void IoFreeMdl(PMDL mdl)
{
    // A partial MDL is exempt, since the lock belongs to the MDL it was built from. Only this MDL
    // is freed, not those linked behind it.
    if ((mdl->MdlFlags & MDL_PAGES_LOCKED) && !(mdl->MdlFlags & MDL_PARTIAL)) {
        fault(FaultKind::Io, "IoFreeMdl of an MDL whose pages are still locked (MmUnlockPages first)");
        return;
    }
    poolFree(mdl, kTagMdl, true, __builtin_return_address(0));
}

void IoBuildPartialMdl(PMDL source, PMDL target, PVOID address, ULONG length)
{
    char* begin = static_cast<char*>(MmGetMdlVirtualAddress(source));
    char* at = static_cast<char*>(address);
    // Zero means up to the end of the source: for a source of 0x300 bytes and an address 0x100
    // into it, the length becomes 0x200.
    if (length == 0)
        length = static_cast<ULONG>(begin + source->ByteCount - at);
    if (at < begin || at + length > begin + source->ByteCount) {
        fault(FaultKind::Io, "IoBuildPartialMdl outside the source MDL");
        return;
    }
    target->StartVa = PAGE_ALIGN(address);
    target->ByteOffset = BYTE_OFFSET(address);
    target->ByteCount = length;
    // Assigned rather than added, so a target used again loses the flags of its previous range.
    target->MdlFlags = static_cast<CSHORT>(MDL_PARTIAL | (source->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL));
    if (source->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) {
        // The part lies as far into the source's mapping as its address lies into the source's
        // range, so no mapping of its own is needed.
        target->MappedSystemVa = static_cast<char*>(source->MappedSystemVa) + (at - begin);
        target->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
    }
}

void MmBuildMdlForNonPagedPool(PMDL mdl)
{
    // Nonpaged pool is already addressable by the kernel, so its own address is the mapping. The
    // flag also lets MmMapLockedPagesSpecifyCache accept the MDL without a lock.
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
    mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
}

// Locking is pure bookkeeping in the flags, which the other MDL routines check; the memory itself
// is not touched. Locks do not nest.
void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE, LOCK_OPERATION operation)
{
    if (mdl->MdlFlags & MDL_PAGES_LOCKED) {
        fault(FaultKind::Io, "MmProbeAndLockPages of an MDL that is already locked");
        return;
    }
    mdl->MdlFlags |= MDL_PAGES_LOCKED;
    if (operation != IoReadAccess)
        mdl->MdlFlags |= MDL_WRITE_OPERATION;
}

void MmUnlockPages(PMDL mdl)
{
    if (!(mdl->MdlFlags & MDL_PAGES_LOCKED)) {
        fault(FaultKind::Io, "MmUnlockPages of an MDL that is not locked");
        return;
    }
    // The mapping ends together with the lock, so the MDL has to be locked and mapped again before
    // further use.
    mdl->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA | MDL_WRITE_OPERATION);
}

PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE, MEMORY_CACHING_TYPE, PVOID, ULONG, ULONG)
{
    if (!(mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_SOURCE_IS_NONPAGED_POOL | MDL_PARTIAL))) {
        fault(FaultKind::Io, "mapping an MDL whose pages are not locked");
        return nullptr;
    }
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
    mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
    return mdl->MappedSystemVa;
}

SIZE_T MmSizeOfMdl(PVOID base, SIZE_T length)
{
    // Counts the pages touched, not just the length. With 4096-byte pages, 200 bytes at offset
    // 4000 give (4000 + 200 + 4095) / 4096 = 2 pages.
    const SIZE_T pages = (BYTE_OFFSET(base) + length + PAGE_SIZE - 1) / PAGE_SIZE;
    return sizeof(MDL) + pages * sizeof(ULONG_PTR);
}
