/*
 * Plays the user-mode side of file I/O: it opens file objects and turns reads, writes, control
 * codes, flushes and information requests into IRPs for the top of the device stack. Each request
 * goes through start, which prepares the buffers, hooks completeRequest to the IRP's end and calls
 * the driver; the synchronous calls then just wait on what start returned. A shared State joins
 * the two sides, holding the buffers, the result and the event. The IRP is freed by whichever of
 * the completion and the PendingRequest lets go last.
 */
#include "hkernel/UserClient.h"

#include "FaultReport.h"
#include "Files.h"
#include "Irps.h"
#include "Objects.h"
#include "Pool.h"
#include "Scheduler.h"
#include "Text.h"

#include <atomic>

namespace hkernel {

using namespace detail;

// Held by shared_ptr from both the PendingRequest and the completion callback, so the buffers the
// driver works on outlive a PendingRequest that is dropped early.
struct PendingRequest::State {
    KEVENT event{};
    // Set only after `result` is filled in, so whoever reads true may read the result.
    std::atomic<bool> completed{false};
    IoResult result;
    PIRP irp = nullptr;
    std::atomic<int> irpReferences{2}; // the completion's and the PendingRequest's
    bool released = false;             // the PendingRequest's reference is gone
    std::vector<std::uint8_t> buffer;  // the caller's buffer (direct and neither I/O)
    std::vector<std::uint8_t> input;   // METHOD_NEITHER input
    // The most bytes that may go back to the caller; completeRequest cuts Information down to it.
    ULONG outputLength = 0;
    bool systemBufferOut = false;      // copy Information bytes back from the system buffer
    bool bufferOut = false;            // the data is in `buffer`
    PFILE_OBJECT file = nullptr;

    void releaseIrp()
    {
        // fetch_sub returns the count before the subtraction: the first release sees 2 and leaves
        // the IRP, the second sees 1 and frees it.
        if (irpReferences.fetch_sub(1) == 1)
            freeKernelIrp(irp);
    }
};

namespace {

// Runs when the IRP has come back up the stack. It collects the result first, then frees the
// buffers, and only then announces completion, because a waiter may go on as soon as `completed`
// or the event is set.
void completeRequest(const std::shared_ptr<PendingRequest::State>& state, PIRP irp)
{
    IoResult& r = state->result;
    r.status = irp->IoStatus.Status;
    r.information = irp->IoStatus.Information;
    std::size_t copy = 0;
    // NT_ERROR rather than !NT_SUCCESS: a warning such as STATUS_BUFFER_OVERFLOW still brings its
    // partial data back.
    if (!NT_ERROR(r.status) && (state->systemBufferOut || state->bufferOut)) {
        copy = r.information;
        // Information is the driver's word. If it reports 24 for an output buffer of 16, the fault
        // is recorded and 16 bytes are copied, so the copy stays inside the buffer.
        if (copy > state->outputLength) {
            fault(FaultKind::Io, format("a request completed with Information %zu for an output "
                                        "buffer of %u bytes",
                                        static_cast<std::size_t>(copy), state->outputLength));
            copy = state->outputLength;
        }
    }
    if (state->systemBufferOut && copy && irp->AssociatedIrp.SystemBuffer) {
        const auto* data = static_cast<const std::uint8_t*>(irp->AssociatedIrp.SystemBuffer);
        r.data.assign(data, data + copy);
    } else if (state->bufferOut && copy) {
        r.data.assign(state->buffer.begin(), state->buffer.begin() + static_cast<long>(copy));
    }
    // Must follow the copy above, which reads from this buffer. Clearing the pointer matters
    // because the IRP can live on for as long as the PendingRequest does.
    if (irp->AssociatedIrp.SystemBuffer) {
        poolFree(irp->AssociatedIrp.SystemBuffer, kTagKernel, true, nullptr);
        irp->AssociatedIrp.SystemBuffer = nullptr;
    }
    if (irp->MdlAddress) {
        freeMappedMdl(irp->MdlAddress);
        irp->MdlAddress = nullptr;
    }
    // Gives back the reference start took on the file object for this request.
    objectDereference(state->file);
    state->completed = true;
    KeSetEvent(&state->event, IO_NO_INCREMENT, FALSE);
    // Comes last, since this may free the IRP that the lines above still use.
    state->releaseIrp();
}

// Returns a pool block of `size` bytes with the input at its front, or null for size 0. `size`
// must be at least input.size(), as the copy is bounded by the input alone.
void* systemBuffer(ULONG size, std::span<const std::uint8_t> input)
{
    if (size == 0)
        return nullptr;
    void* buffer = poolAllocate(size, kTagKernel, Injectable::No, true, nullptr);
    if (!input.empty())
        memcpy(buffer, input.data(), input.size());
    return buffer;
}

} // namespace

// ---- PendingRequest ----

PendingRequest::PendingRequest(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Dropping a request neither cancels nor waits for it. Only this side's IRP reference goes; if the
// driver still holds the IRP, the completion frees it later.
PendingRequest::~PendingRequest()
{
    if (!state_->released) {
        state_->released = true;
        state_->releaseIrp();
    }
}

bool PendingRequest::done() const { return state_->completed; }

// The event is a notification event and stays set, so repeated calls return at once. The reference
// points into the shared state, so it must not be used once that state is gone.
const IoResult& PendingRequest::wait()
{
    if (!state_->completed) {
        currentThread().nextLabel = "UserFile request";
        KeWaitForSingleObject(&state_->event, Executive, UserMode, FALSE, nullptr);
    }
    return state_->result;
}

bool PendingRequest::cancel()
{
    if (state_->completed)
        return false;
    // The IRP may complete between the check and this call; the reference held by the
    // PendingRequest keeps its memory valid until then.
    return IoCancelIrp(state_->irp) != FALSE;
}

PIRP PendingRequest::irp() const { return state_->completed ? nullptr : state_->irp; }

// ---- UserFile ----

UserFile::~UserFile() { close(); }

UserFile::UserFile(UserFile&& other) noexcept
    : file_(other.file_), requestor_(std::move(other.requestor_))
{
    other.file_ = nullptr;
}

UserFile& UserFile::operator=(UserFile&& other) noexcept
{
    if (this != &other) {
        close();
        file_ = other.file_;
        requestor_ = std::move(other.requestor_);
        other.file_ = nullptr;
    }
    return *this;
}

// Closes whatever `file` held before trying the new name, so after a failed open it is closed and
// does not keep the old file.
NTSTATUS UserFile::open(std::string_view name, UserFile& file, const OpenOptions& options)
{
    file.close();
    OpenRequest request;
    request.name = toU16(name);
    request.desiredAccess = options.desiredAccess;
    request.shareAccess = options.shareAccess;
    request.createOptions = options.createOptions;
    request.disposition = options.disposition;
    request.mode = UserMode;
    PFILE_OBJECT opened = nullptr;
    const NTSTATUS status = openFile(request, &opened);
    if (NT_SUCCESS(status)) {
        file.file_ = opened;
        file.requestor_ = options.requestor;
    }
    return status;
}

void UserFile::close()
{
    if (!file_)
        return;
    PFILE_OBJECT file = file_;
    // Cleared before the handle is closed, so that a nested or later close finds nothing to do.
    file_ = nullptr;
    fileHandleClosed(file);
}

// Builds the IRP as the I/O manager would for this major function, sends it and returns without
// waiting. The driver may well complete it inside the call, so everything completeRequest reads
// must be set before IofCallDriver. Returns null when the file is not open, which run turns into
// STATUS_INVALID_HANDLE.
std::shared_ptr<PendingRequest> UserFile::start(UCHAR major, ULONG ioctl,
                                                std::span<const std::uint8_t> input,
                                                ULONG outputLength, LONGLONG offset, ULONG infoClass)
{
    if (!file_) {
        fault(FaultKind::Usage, "a request on a UserFile that is not open");
        return nullptr;
    }
    auto state = std::make_shared<PendingRequest::State>();
    KeInitializeEvent(&state->event, NotificationEvent, FALSE);
    state->file = file_;
    PDEVICE_OBJECT top = IoGetRelatedDeviceObject(file_);
    // The IRP needs one stack location for each device in the stack, which is what the top
    // device's StackSize gives.
    PIRP irp = allocateKernelIrp(top->StackSize);
    state->irp = irp;
    PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
    sp->MajorFunction = major;
    sp->FileObject = file_;
    irp->Tail.Overlay.OriginalFileObject = file_;
    irp->Tail.Overlay.Thread = KeGetCurrentThread();
    irp->RequestorMode = UserMode;

    switch (major) {
    case IRP_MJ_READ:
    case IRP_MJ_WRITE: {
        const bool read = major == IRP_MJ_READ;
        const ULONG length = read ? outputLength : static_cast<ULONG>(input.size());
        // Read and Write parameters share one layout in the stack location, so these two
        // assignments serve both.
        sp->Parameters.Read.Length = length;
        sp->Parameters.Read.ByteOffset.QuadPart = offset;
        // A write has 0 here, as no data comes back from it.
        state->outputLength = read ? length : 0;
        // The top device's flags choose the transfer: a system buffer for DO_BUFFERED_IO, an MDL
        // over state->buffer for DO_DIRECT_IO, or else that buffer's plain address.
        if (top->Flags & DO_BUFFERED_IO) {
            irp->AssociatedIrp.SystemBuffer = systemBuffer(length, read ? std::span<const std::uint8_t>() : input);
            irp->Flags |= IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER | (read ? IRP_INPUT_OPERATION : 0);
            state->systemBufferOut = read;
        } else {
            state->buffer = read ? std::vector<std::uint8_t>(length) : std::vector<std::uint8_t>(input.begin(), input.end());
            if (top->Flags & DO_DIRECT_IO) {
                if (length)
                    irp->MdlAddress = buildMappedMdl(state->buffer.data(), length);
            } else {
                irp->UserBuffer = state->buffer.data();
            }
            state->bufferOut = read;
        }
        break;
    }
    case IRP_MJ_DEVICE_CONTROL: {
        const ULONG inputLength = static_cast<ULONG>(input.size());
        sp->Parameters.DeviceIoControl.IoControlCode = ioctl;
        sp->Parameters.DeviceIoControl.InputBufferLength = inputLength;
        sp->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
        state->outputLength = outputLength;
        // For control codes the method bits of the code decide, not the device flags.
        switch (METHOD_FROM_CTL_CODE(ioctl)) {
        case METHOD_BUFFERED:
            // Input and output share one buffer, so it takes the larger size: 4 bytes in and 16
            // out give 16 bytes with the input in the first 4. The driver's output overwrites the
            // input.
            irp->AssociatedIrp.SystemBuffer =
                systemBuffer(inputLength > outputLength ? inputLength : outputLength, input);
            state->systemBufferOut = true;
            break;
        case METHOD_IN_DIRECT:
        case METHOD_OUT_DIRECT:
            // Only the input goes through the system buffer; the output area is described by the
            // MDL, for both directions.
            irp->AssociatedIrp.SystemBuffer = systemBuffer(inputLength, input);
            state->buffer.assign(outputLength, 0);
            if (outputLength)
                irp->MdlAddress = buildMappedMdl(state->buffer.data(), outputLength);
            state->bufferOut = true;
            break;
        default:
            // METHOD_NEITHER hands the driver bare pointers, so the input is copied into the state
            // to stay valid after the caller's span ends.
            state->input.assign(input.begin(), input.end());
            state->buffer.assign(outputLength, 0);
            sp->Parameters.DeviceIoControl.Type3InputBuffer = state->input.empty() ? nullptr : state->input.data();
            irp->UserBuffer = state->buffer.empty() ? nullptr : state->buffer.data();
            state->bufferOut = true;
            break;
        }
        break;
    }
    case IRP_MJ_QUERY_INFORMATION:
        sp->Parameters.QueryFile.Length = outputLength;
        sp->Parameters.QueryFile.FileInformationClass = static_cast<FILE_INFORMATION_CLASS>(infoClass);
        irp->AssociatedIrp.SystemBuffer = systemBuffer(outputLength, {});
        state->outputLength = outputLength;
        state->systemBufferOut = true;
        break;
    case IRP_MJ_SET_INFORMATION:
        sp->Parameters.SetFile.Length = static_cast<ULONG>(input.size());
        sp->Parameters.SetFile.FileInformationClass = static_cast<FILE_INFORMATION_CLASS>(infoClass);
        irp->AssociatedIrp.SystemBuffer = systemBuffer(static_cast<ULONG>(input.size()), input);
        break;
    default:
        break;
    }

    // Keeps the file object alive until completion, even if the UserFile is closed while the
    // request is pending.
    objectReference(file_);
    setTopCompletion(irp, [state](PIRP done) { completeRequest(state, done); });
    auto request = std::make_shared<PendingRequest>(state);
    ThreadRecord& t = currentThread();
    const void* saved = t.requestor;
    // The requestor applies only while the driver is called on this thread; the former value is
    // put back so that nested requests keep their own.
    t.requestor = requestor_.get();
    IofCallDriver(top, irp);
    t.requestor = saved;
    return request;
}

IoResult UserFile::run(std::shared_ptr<PendingRequest> request)
{
    // wait's result is copied into the return value before `request` goes out of scope.
    if (!request)
        return IoResult{STATUS_INVALID_HANDLE, 0, {}};
    return request->wait();
}

IoResult UserFile::read(ULONG length, LONGLONG offset) { return run(startRead(length, offset)); }

std::shared_ptr<PendingRequest> UserFile::startRead(ULONG length, LONGLONG offset)
{
    return start(IRP_MJ_READ, 0, {}, length, offset, 0);
}

IoResult UserFile::write(std::span<const std::uint8_t> data, LONGLONG offset)
{
    return run(startWrite(data, offset));
}

std::shared_ptr<PendingRequest> UserFile::startWrite(std::span<const std::uint8_t> data, LONGLONG offset)
{
    return start(IRP_MJ_WRITE, 0, data, 0, offset, 0);
}

IoResult UserFile::deviceControl(ULONG code, std::span<const std::uint8_t> input, ULONG outputLength)
{
    return run(startDeviceControl(code, input, outputLength));
}

std::shared_ptr<PendingRequest> UserFile::startDeviceControl(ULONG code,
                                                             std::span<const std::uint8_t> input,
                                                             ULONG outputLength)
{
    return start(IRP_MJ_DEVICE_CONTROL, code, input, outputLength, 0, 0);
}

IoResult UserFile::flushBuffers() { return run(start(IRP_MJ_FLUSH_BUFFERS, 0, {}, 0, 0, 0)); }

IoResult UserFile::queryInformation(FILE_INFORMATION_CLASS infoClass, ULONG length)
{
    return run(start(IRP_MJ_QUERY_INFORMATION, 0, {}, length, 0, infoClass));
}

IoResult UserFile::setInformation(FILE_INFORMATION_CLASS infoClass, std::span<const std::uint8_t> data)
{
    return run(start(IRP_MJ_SET_INFORMATION, 0, data, 0, 0, infoClass));
}

} // namespace hkernel
