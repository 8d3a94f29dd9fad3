#pragma once
// The user side of the I/O manager: a test opens a device by name as a program would, sends
// reads, writes and device controls on the handle, keeps requests pending and cancels them.
//
// Reads and writes on a DO_DIRECT_IO device carry an MDL over the caller's buffer, on a
// DO_BUFFERED_IO device a system buffer; METHOD_BUFFERED device controls get a system buffer of
// max(input, output) bytes holding the input, and Information bytes are copied back when the
// status is not an error. Requests are dispatched on the calling thread at PASSIVE_LEVEL;
// waiting for one is a kernel wait (a request nobody completes is reported as a deadlock).
#include "hkernel/KernelApi.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hkernel {

// The rights of the program behind a handle: opens that a driver makes on its behalf with a
// forced access check (ZwCreateFile with OBJ_FORCE_ACCESS_CHECK while serving its request) are
// refused with STATUS_ACCESS_DENIED for the devices named here ("\Device\x", any case).
struct Requestor {
    std::vector<std::string> deniedDevices;
    bool mayOpen(std::string_view deviceName) const;
};

struct OpenOptions {
    ACCESS_MASK desiredAccess = GENERIC_READ | GENERIC_WRITE;
    ULONG shareAccess = 0;
    ULONG createOptions = 0;
    ULONG disposition = FILE_OPEN;
    std::shared_ptr<const Requestor> requestor;
};

struct IoResult {
    NTSTATUS status = STATUS_PENDING;
    ULONG_PTR information = 0;
    std::vector<std::uint8_t> data; // reads and device controls: the bytes returned
};

class PendingRequest {
public:
    struct State;
    explicit PendingRequest(std::shared_ptr<State> state);
    ~PendingRequest();
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    bool done() const;
    // Waits (a kernel wait) until the request has completed.
    const IoResult& wait();
    // IoCancelIrp on the request: TRUE when a cancel routine was called. FALSE once completed.
    bool cancel();
    PIRP irp() const; // valid while the request is pending

private:
    std::shared_ptr<State> state_;
};

class UserFile {
public:
    UserFile() = default;
    ~UserFile();
    UserFile(UserFile&& other) noexcept;
    UserFile& operator=(UserFile&& other) noexcept;
    UserFile(const UserFile&) = delete;
    UserFile& operator=(const UserFile&) = delete;

    // Opens "\Device\x", "\DosDevices\COM3" or a device interface link, optionally followed by
    // a file name ("\Device\x\Tsp"): IRP_MJ_CREATE to the top of the named device's stack.
    // A device opened exclusively refuses a second open with STATUS_ACCESS_DENIED.
    static NTSTATUS open(std::string_view name, UserFile& file, const OpenOptions& options = {});

    bool isOpen() const { return file_ != nullptr; }
    PFILE_OBJECT fileObject() const { return file_; }
    // IRP_MJ_CLEANUP now; IRP_MJ_CLOSE once the last request on the handle has completed.
    void close();

    IoResult read(ULONG length, LONGLONG offset = 0);
    std::shared_ptr<PendingRequest> startRead(ULONG length, LONGLONG offset = 0);
    IoResult write(std::span<const std::uint8_t> data, LONGLONG offset = 0);
    std::shared_ptr<PendingRequest> startWrite(std::span<const std::uint8_t> data, LONGLONG offset = 0);
    IoResult deviceControl(ULONG code, std::span<const std::uint8_t> input, ULONG outputLength);
    std::shared_ptr<PendingRequest> startDeviceControl(ULONG code, std::span<const std::uint8_t> input,
                                                       ULONG outputLength);
    IoResult flushBuffers();
    IoResult queryInformation(FILE_INFORMATION_CLASS infoClass, ULONG length);
    IoResult setInformation(FILE_INFORMATION_CLASS infoClass, std::span<const std::uint8_t> data);

private:
    std::shared_ptr<PendingRequest> start(UCHAR major, ULONG ioctl, std::span<const std::uint8_t> input,
                                          ULONG outputLength, LONGLONG offset, ULONG infoClass);
    IoResult run(std::shared_ptr<PendingRequest> request);

    PFILE_OBJECT file_ = nullptr;
    std::shared_ptr<const Requestor> requestor_;
};

} // namespace hkernel
