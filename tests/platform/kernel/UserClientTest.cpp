// The user side of the I/O manager: buffered and direct transfers, device controls with
// copy-back of Information bytes, the order of CLEANUP and CLOSE, opens made by drivers.
#include "KernelTest.h"

#include "hkernel/Faults.h"
#include "hkernel/UserClient.h"

#include <vector>

namespace {

using namespace hkernel;
using namespace hkernel::testing;

using Bytes = std::vector<std::uint8_t>;

// Sends requests from a simulated user handle to handlers that the test registers for a device,
// and compares what the handler saw with what the caller got back. A request starts at UserFile,
// reaches the handler as an IRP and ends with completeIrp, whose status and Information decide
// what is copied to the caller. The fixture keeps one driver and one open file; tests about
// opening devices create their own. Handlers capture locals by reference, so their requests must
// be complete before the test returns.
constexpr ULONG kBufferedIoctl = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);

class UserClientTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        testDriver.emplace();
    }
    void TearDown() override
    {
        // Closing the file sends CLEANUP and CLOSE to the driver, so it has to happen while the
        // driver still exists.
        file.close();
        testDriver.reset();
        KernelTest::TearDown();
    }
    // Creates the device and opens it into the member file. The flags are given at creation
    // because they choose how later reads and writes pass their data, for example DO_DIRECT_IO for
    // an MDL.
    PDEVICE_OBJECT open(ULONG flags = 0)
    {
        PDEVICE_OBJECT device = driver().createDevice({"\\Device\\KtestClient", flags});
        EXPECT_EQ(UserFile::open("\\Device\\KtestClient", file), STATUS_SUCCESS);
        return device;
    }
    TestDriver& driver() { return *testDriver; }
    std::optional<TestDriver> testDriver;
    UserFile file;
};

TEST_F(UserClientTest, BufferedDeviceControlCopiesBackInformationBytesUnlessItFailed)
{
    struct Case {
        const char* what;
        ULONG outputLength;
        NTSTATUS status;
        ULONG_PTR information;
        Bytes expected;
    };
    // Information says how many bytes go back: 3 of 8 gives 0x10 to 0x12. STATUS_BUFFER_OVERFLOW
    // is a warning and still copies its 2 bytes, while an error copies none although Information
    // is 4.
    const Case cases[] = {
        {"part of the output", 8, STATUS_SUCCESS, 3, {0x10, 0x11, 0x12}},
        {"nothing returned", 8, STATUS_SUCCESS, 0, {}},
        {"a warning still returns data", 8, STATUS_BUFFER_OVERFLOW, 2, {0x10, 0x11}},
        {"an error returns none", 8, STATUS_INVALID_PARAMETER, 4, {}},
        {"output shorter than the input", 2, STATUS_SUCCESS, 2, {0x10, 0x11}},
    };
    PDEVICE_OBJECT device = open();
    const Bytes input = {1, 2, 3, 4, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes seenInput;
        driver().onRequest(device, IRP_MJ_DEVICE_CONTROL, [&](PDEVICE_OBJECT, PIRP irp) {
            PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(irp);
            EXPECT_EQ(sp->Parameters.DeviceIoControl.IoControlCode, kBufferedIoctl);
            auto* buffer = static_cast<std::uint8_t*>(irp->AssociatedIrp.SystemBuffer);
            const ULONG in = sp->Parameters.DeviceIoControl.InputBufferLength;
            const ULONG out = sp->Parameters.DeviceIoControl.OutputBufferLength;
            // Input and output share one system buffer, so the input must be saved before the loop
            // below overwrites it. With 5 bytes in and 2 out, the loop writes 5.
            seenInput.assign(buffer, buffer + in);
            for (ULONG i = 0; i < std::max(in, out); ++i) // the buffer holds max(input, output)
                buffer[i] = static_cast<std::uint8_t>(0x10 + i);
            return completeIrp(irp, c.status, c.information);
        });
        const IoResult result = file.deviceControl(kBufferedIoctl, input, c.outputLength);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.data, c.expected);
        EXPECT_EQ(seenInput, input);
    }
}

TEST_F(UserClientTest, DirectReadsAndWritesCarryAnMdlOverTheCallersBuffer)
{
    PDEVICE_OBJECT device = open(DO_DIRECT_IO);
    Bytes written;
    driver().onRequest(device, IRP_MJ_WRITE, [&](PDEVICE_OBJECT, PIRP irp) {
        const auto* data = static_cast<std::uint8_t*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
        // The length comes from the MDL, which describes the caller's three bytes; with direct
        // transfer there is no system buffer.
        written.assign(data, data + MmGetMdlByteCount(irp->MdlAddress));
        EXPECT_EQ(irp->AssociatedIrp.SystemBuffer, nullptr);
        return completeIrp(irp, STATUS_SUCCESS, written.size());
    });
    driver().onRequest(device, IRP_MJ_READ, [&](PDEVICE_OBJECT, PIRP irp) {
        EXPECT_EQ(MmGetMdlByteCount(irp->MdlAddress), IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length);
        auto* data = static_cast<std::uint8_t*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
        data[0] = 'o';
        data[1] = 'k';
        // Information is 2, so the caller gets two bytes although it asked for 64.
        return completeIrp(irp, STATUS_SUCCESS, 2);
    });
    const IoResult write = file.write(Bytes{'a', 't', '\r'});
    EXPECT_EQ(write.status, STATUS_SUCCESS);
    EXPECT_EQ(write.information, 3u);
    EXPECT_EQ(written, (Bytes{'a', 't', '\r'}));
    EXPECT_EQ(file.read(64).data, (Bytes{'o', 'k'}));
}

TEST_F(UserClientTest, ClosingAHandleCleansUpAtOnceAndClosesAfterTheLastRequest)
{
    PDEVICE_OBJECT device = open();
    std::vector<UCHAR> majors;
    PIRP held = nullptr;
    for (UCHAR major : {IRP_MJ_CLEANUP, IRP_MJ_CLOSE})
        driver().onRequest(device, major, [&, major](PDEVICE_OBJECT, PIRP irp) {
            majors.push_back(major);
            return completeIrp(irp, STATUS_SUCCESS);
        });
    driver().onRequest(device, IRP_MJ_READ, [&](PDEVICE_OBJECT, PIRP irp) {
        majors.push_back(IRP_MJ_READ);
        // The IRP is kept so that the test can complete it later. Marking it pending and returning
        // STATUS_PENDING belong together: a dispatch routine that does one must do the other.
        held = irp;
        IoMarkIrpPending(irp);
        return STATUS_PENDING;
    });
    auto read = file.startRead(8);
    // Closing the handle brings CLEANUP at once, but the read still holds the file object, so
    // CLOSE has to wait until that read is completed.
    file.close();
    EXPECT_EQ(majors, (std::vector<UCHAR>{IRP_MJ_READ, IRP_MJ_CLEANUP}));
    completeIrp(held, STATUS_CANCELLED);
    settle();
    EXPECT_EQ(read->wait().status, STATUS_CANCELLED);
    EXPECT_EQ(majors, (std::vector<UCHAR>{IRP_MJ_READ, IRP_MJ_CLEANUP, IRP_MJ_CLOSE}));
}

TEST_F(UserClientTest, GetDeviceObjectPointerOpensTheNamedDeviceAndHandsOutTheTopOfItsStack)
{
    PDEVICE_OBJECT named = driver().createDevice({"\\Device\\KtestClientNamed"});
    PDEVICE_OBJECT filter = driver().createDevice();
    // The filter sits on top of the named device, so it is the one that receives the requests of
    // the open.
    driver().attach(filter, named);
    std::vector<UCHAR> majors;
    for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLEANUP, IRP_MJ_CLOSE})
        driver().onRequest(filter, major, [&, major](PDEVICE_OBJECT, PIRP irp) {
            majors.push_back(major);
            return completeIrp(irp, STATUS_SUCCESS);
        });
    Unicode name("\\Device\\KtestClientNamed");
    PFILE_OBJECT fileObject = nullptr;
    PDEVICE_OBJECT device = nullptr;
    ASSERT_EQ(IoGetDeviceObjectPointer(name, FILE_GENERIC_READ | FILE_GENERIC_WRITE, &fileObject, &device),
              STATUS_SUCCESS);
    EXPECT_EQ(device, filter);
    EXPECT_EQ(fileObject->DeviceObject, named);
    // CLEANUP has already arrived because the routine closes its own handle before it returns. The
    // file object reference given to the caller holds back CLOSE until it is dropped.
    EXPECT_EQ(majors, (std::vector<UCHAR>{IRP_MJ_CREATE, IRP_MJ_CLEANUP}));
    ObDereferenceObject(fileObject);
    EXPECT_EQ(majors, (std::vector<UCHAR>{IRP_MJ_CREATE, IRP_MJ_CLEANUP, IRP_MJ_CLOSE}));

    Unicode unknown("\\Device\\KtestClientNone");
    EXPECT_EQ(IoGetDeviceObjectPointer(unknown, 0, &fileObject, &device), STATUS_OBJECT_NAME_NOT_FOUND);
}

// A driver serving a user's request opens another device with a forced access check: the
// requestor's rights decide.
TEST_F(UserClientTest, ForcedAccessCheckOpensUseTheRightsOfTheRequestor)
{
    driver().createDevice({"\\Device\\KtestClientTarget"});
    PDEVICE_OBJECT device = driver().createDevice({"\\Device\\KtestClient"});
    driver().onRequest(device, IRP_MJ_DEVICE_CONTROL, [&](PDEVICE_OBJECT, PIRP irp) {
        Unicode target("\\Device\\KtestClientTarget");
        OBJECT_ATTRIBUTES attributes;
        // A Zw call from kernel mode normally skips the access check. OBJ_FORCE_ACCESS_CHECK
        // demands it, and so the denied device makes a difference.
        InitializeObjectAttributes(&attributes, target, OBJ_KERNEL_HANDLE | OBJ_FORCE_ACCESS_CHECK, NULL, NULL);
        HANDLE handle = nullptr;
        IO_STATUS_BLOCK iosb;
        const NTSTATUS status = ZwCreateFile(&handle, GENERIC_READ, &attributes, &iosb, nullptr, 0,
                                             FILE_SHARE_READ, FILE_OPEN, 0, nullptr, 0);
        if (NT_SUCCESS(status))
            ZwClose(handle);
        // The status of the inner open completes the outer request, which is how the user's side
        // learns whether access was granted.
        return completeIrp(irp, status);
    });
    for (const bool denied : {true, false}) {
        SCOPED_TRACE(denied ? "denied" : "allowed");
        OpenOptions options;
        auto requestor = std::make_shared<Requestor>();
        // The denied name is in lower case while the device was created in mixed case, so the
        // match must ignore case.
        if (denied)
            requestor->deniedDevices.push_back("\\device\\ktestclienttarget");
        options.requestor = requestor;
        UserFile user;
        ASSERT_EQ(UserFile::open("\\Device\\KtestClient", user, options), STATUS_SUCCESS);
        EXPECT_EQ(user.deviceControl(kBufferedIoctl, {}, 0).status, denied ? STATUS_ACCESS_DENIED : STATUS_SUCCESS);
    }
}

} // namespace
