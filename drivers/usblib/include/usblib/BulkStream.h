#pragma once
// A bulk stream keeps several bulk-IN reads outstanding on one pipe, so that data from the device
// is taken without gaps: each read that completes hands its data to the stream's data routine and
// is submitted again at once. Every IRP, URB and buffer is allocated at creation and reused.
//
// Completions run the stream's processing one processor at a time: a completion marks its read in
// the completion mask and, when another processor is already processing, leaves it to that one.
// A read ending on a halted endpoint sets Halted and is not resubmitted until the owner resets the
// pipe and calls VexaUSB_RestartBulkStream; a read failing twice in one processing run, or with a
// device-gone status, lets the stream drain.
#include "hkernel/KernelApi.h"
#include "hkernel/UsbApi.h"

#define VEXA_BULK_STREAM_MAX_READS 31
#define VEXA_BULK_STREAM_READ_SIZE 4096

// Called at DISPATCH_LEVEL with each successful read's data.
typedef VOID VEXA_BULK_DATA_ROUTINE(PDEVICE_OBJECT device, PUCHAR buffer, ULONG length);
typedef VEXA_BULK_DATA_ROUTINE* PVEXA_BULK_DATA_ROUTINE;

struct BulkStream;

struct BulkStreamRead {
    BulkStream* Stream;
    ULONG Index;
    PIRP Irp;     // sized for the lower device's stack plus one
    PURB Urb;     // "VUgp"
    PUCHAR Buffer; // the read size, "VUgp"
    UCHAR InFlight;
    UCHAR Completed; // under the stream's lock
    ULONG Sequence;  // its place in the order of submission
};

struct BulkStream {
    PDEVICE_OBJECT DeviceObject;
    PUSBD_PIPE_INFORMATION Pipe;
    volatile LONG OutstandingReads;
    volatile LONG EntryCount; // processing runs while above 0, by whoever raised it from 0
    PVEXA_BULK_DATA_ROUTINE DataRoutine;
    ULONGLONG TotalBytes; // delivered to the data routine
    USHORT ReadSize;
    USHORT ReadCount;
    // Flags shared between processors: read and written with interlocked operations.
    volatile LONG Active;  // from creation until destruction starts
    volatile LONG Paused;  // set by the owner: completed reads are not resubmitted
    volatile LONG Halted;  // a read ended on a halted endpoint
    volatile LONG RestartRequested;
    LONG CompletionMask; // bit i: read i completed and waits for processing; under Lock
    KSPIN_LOCK Lock;
    KDPC RestartDpc;
    KEVENT IdleEvent;      // the last outstanding read finished and none was resubmitted
    KEVENT AbortDoneEvent; // the abort request came back
    PIRP AbortIrp;
    PURB AbortUrb;
    PIO_WORKITEM DestroyWorkItem; // destruction asked for above PASSIVE_LEVEL finishes here
    BulkStreamRead* Reads[VEXA_BULK_STREAM_MAX_READS];
    ULONG NextSequence; // given to the next read submitted (by the processing owner)
};

// Creates the stream on a bulk-IN pipe and submits `readCount` (1 to 31) reads of 4096 bytes.
// The pipe is reset first unless the call comes from inside the Wake hook. On failure the partial
// stream is destroyed, *stream is none and the status is returned.
NTSTATUS VexaUSB_CreateBulkStream(PDEVICE_OBJECT device, PVEXA_BULK_DATA_ROUTINE dataRoutine,
                                  PUSBD_PIPE_INFORMATION pipe, USHORT readSize, USHORT readCount,
                                  BulkStream** stream);

// Stops the stream, aborts the reads still outstanding, waits for them and frees everything.
// Above PASSIVE_LEVEL the waiting and freeing happen in a work item. STATUS_INVALID_PARAMETER
// when the stream is missing or belongs to another device.
NTSTATUS VexaUSB_DestroyBulkStream(PDEVICE_OBJECT device, BulkStream* stream);

// Queues the restart DPC: Halted and Paused are cleared and, while the stream is active, every
// read that is not in flight is submitted again. FALSE when it was already queued.
BOOLEAN VexaUSB_RestartBulkStream(BulkStream* stream);
