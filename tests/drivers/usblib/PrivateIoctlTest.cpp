// The private device-control requests through a user-mode handle on a started library device:
// each code with short, exact and over-long buffers, refusals, port cycling (also of another
// device by name, with the caller's rights checked) and the interface and pipe lists.
#include "UsbDeviceFixture.h"
#include "hkernel/UserClient.h"
#include "usblib/ConfigurationTree.h"
#include "usblib/PnpDispatch.h"
#include "usblib/PrivateIoctls.h"
#include "usbsim/Expect.h"
#include "usbsim/PnpHarness.h"

#include <cstring>

namespace {

using namespace testclass;
using usbsim::Bytes;
using usbsim::LogEntry;

// These tests run on a simulated phone whose library device is started and then opened by name, so
// each request travels from the user-mode handle through the driver's dispatch routine and back as
// a status, a byte count and data. The fixture class builds that state. The tests then change
// fields of the device extension directly to force a condition or to read back what a request
// stored. Two small helpers build little-endian input and expected output. A test must start the
// device and open the handle before its first request.
Bytes le32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }
// The low half goes first: 0x1122334455 becomes 55 44 33 22 11 00 00 00.
Bytes le64(std::uint64_t v)
{
    Bytes b = le32(std::uint32_t(v)), h = le32(std::uint32_t(v >> 32));
    b.insert(b.end(), h.begin(), h.end());
    return b;
}

class PrivateIoctlTest : public UsbDeviceTest {
protected:
    // A started device whose interface 0 has setting 0 (one pipe) and setting 1 (two pipes), and
    // an open handle on it.
    void startAndOpen()
    {
        ClassDriverDescriptor d = descriptor();
        d.FunctionMatchList = kGenericFunctions;
        d.Pnp = &VexaUSB_DispatchPnp;
        d.DeviceControl = &VexaUSB_DispatchPrivateIoctl;
        usbsim::ConfigurationInfo c;
        // Setting 0 has the bulk IN endpoint 0x81, and setting 1 adds the bulk OUT endpoint 0x02.
        // The lengths expected in the interface list test follow from these pipe counts, so a pipe
        // added here changes them.
        c.interfaces = {usbsim::InterfaceInfo{0, 0, 0, 0, 0, 0, {}, {{0x81, 0x02, 64, 0, {}}}},
                        usbsim::InterfaceInfo{0, 1, 0, 0, 0, 0, {}, {{0x81, 0x02, 64, 0, {}}, {0x02, 0x02, 64, 0, {}}}}};
        attach(d, {usbsim::configurationDescriptor(c)});
        usbsim::PnpHarness harness(driver_, pdo_);
        ASSERT_EQ(harness.start(), STATUS_SUCCESS);
        ASSERT_EQ(hkernel::UserFile::open("\\Device\\sulvarmdm0", file_), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        // The handle is closed while the device still exists; the base class takes its own state
        // down afterwards.
        file_.close();
        UsbDeviceTest::TearDown();
    }
    hkernel::IoResult call(ULONG code, const Bytes& input, ULONG outLength)
    {
        return file_.deviceControl(code, input, outLength);
    }
    hkernel::UserFile file_;
};

TEST_F(PrivateIoctlTest, EachCodeAnswersWithinTheBuffersItWasGiven)
{
    startAndOpen();
    // The five low bytes all differ and one lies above the low 32 bits, so the time-out row would
    // show both a swapped byte order and a value cut to 32 bits.
    x_->UrbTimeout = 0x1122334455LL;
    struct Case {
        const char* what;
        ULONG code;
        Bytes input;
        ULONG out;
        NTSTATUS status;
        ULONG_PTR information;
        Bytes data; // the first bytes returned, when given
    };
    // The rows run in order on one device. Some answers are cut to the room given, such as the
    // count 1 returned as 01 00 in two bytes, while others are refused whole, such as the 18-byte
    // device descriptor in 17 bytes. The identification row's 332 is 0x14C, which is why its data
    // starts 4C 01.
    const Case cases[] = {
        {"device count, 2 bytes", 0x222000, {}, 2, STATUS_SUCCESS, 2, {1, 0}},
        {"device count, long output", 0x222000, {}, 64, STATUS_SUCCESS, 4, le32(1)},
        {"device descriptor, 17 bytes", 0x222008, {}, 17, STATUS_BUFFER_TOO_SMALL, 0, {}},
        {"device descriptor, 64 bytes", 0x222008, {}, 64, STATUS_SUCCESS, 18, {18, 1}},
        {"configuration descriptor, 8 bytes", 0x22200C, {}, 8, STATUS_BUFFER_TOO_SMALL, 0, {}},
        {"configuration descriptor, 9 bytes", 0x22200C, {}, 9, STATUS_SUCCESS, 9, {9, 2}},
        {"USB stack version, 7 bytes", 0x222010, {}, 7, STATUS_BUFFER_TOO_SMALL, 0, {}},
        {"USB stack version", 0x222010, {}, 8, STATUS_SUCCESS, 8, {0x00, 0x06, 0, 0, 0x00, 0x02, 0, 0}},
        {"status record, cut", 0x22202C, {}, 6, STATUS_SUCCESS, 6, {16, 0, 0, 0, 0, 0}},
        {"identification", 0x222030, {}, 400, STATUS_SUCCESS, 332, {0x4C, 0x01, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'V', 0}},
        {"time-out", 0x222040, le64(1), 8, STATUS_SUCCESS, 8, le64(0x1122334455LL)},
        {"time-out with 4 input bytes", 0x222040, le32(1), 8, STATUS_INVALID_PARAMETER, 0, {}},
        {"set time-out, output not 8", 0x222044, le64(5), 16, STATUS_INVALID_PARAMETER, 0, {}},
        {"live instances", 0x22204C, {}, 4, STATUS_SUCCESS, 1, {0x01}},
        {"removing instances", 0x222048, {}, 4, STATUS_SUCCESS, 1, {0x00}},
        {"isochronous read without a buffer", 0x222038, {}, 0, STATUS_INVALID_PARAMETER, 0, {}},
        {"isochronous read without a pipe binding", 0x222038, {}, 64, STATUS_INVALID_DEVICE_REQUEST, 0, {}},
        {"device node, 3 bytes", 0x22205C, {1, 2, 3}, 0, STATUS_INVALID_PARAMETER, 0, {}},
        {"device node: never looked up", 0x22205C, {0xEF, 0xBE, 0xAD, 0xDE}, 0, STATUS_NOT_IMPLEMENTED, 0, {}},
        {"named table", 0x222064, {}, 64, STATUS_INVALID_PARAMETER, 0, {}},
        {"named table size, short output", 0x222068, {}, 2, STATUS_INVALID_PARAMETER, 0, {}},
        {"named table entry", 0x22246C, {'a', 0}, 64, STATUS_INVALID_PARAMETER, 0, {}},
        {"name without terminator", 0x222060, {'\\', 0, 'D', 0}, 0, STATUS_INVALID_PARAMETER, 0, {}},
        {"unknown code", 0x222100, {}, 8, STATUS_INVALID_PARAMETER, 0, {}},
    };
    for (const Case& c : cases) {
        const hkernel::IoResult r = call(c.code, c.input, c.out);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.information, c.information) << c.what;
        // Rows without data check just the status and the count. The size is asserted first
        // because the range built from the answer would otherwise run past its end.
        if (!c.data.empty()) {
            ASSERT_GE(r.data.size(), c.data.size()) << c.what;
            EXPECT_TRUE(usbsim::sameBytes(c.data, Bytes(r.data.begin(), r.data.begin() + c.data.size()))) << c.what;
        }
    }
    // This comes after the table because the time-out row there expects the value planted at the
    // start. The extension field is then read directly, so the check does not depend on the query
    // code.
    EXPECT_EQ(call(0x222044, le64(0x500000), 8).status, STATUS_SUCCESS);
    EXPECT_EQ(x_->UrbTimeout, 0x500000);
}

TEST_F(PrivateIoctlTest, InterfaceListsCoverEverySettingAndTheCurrentOnesInformation)
{
    startAndOpen();
    const hkernel::IoResult list = call(0x22203C, {}, 512);
    ASSERT_EQ(list.status, STATUS_SUCCESS);
    // Each record is a 24-byte header plus 24 bytes per pipe: 24 + 24 = 48 for setting 0 and 24 +
    // 48 = 72 for setting 1, 120 in all.
    EXPECT_EQ(list.information, 24u + 24 + 24 + 48); // setting 0 with one pipe, setting 1 with two
    ASSERT_GE(list.data.size(), 120u);
    // The first record begins with its own length, 48, followed by interface 0 and setting 0.
    EXPECT_TRUE(usbsim::sameBytes({48, 0, 0, 0, 0, 0, 0, 0}, Bytes(list.data.begin(), list.data.begin() + 8)));
    // The first pipe follows the 24-byte header: packet size 64, endpoint 0x81, interval 0, and
    // type 2 for bulk.
    EXPECT_TRUE(usbsim::sameBytes({64, 0, 0x81, 0, 2, 0, 0, 0}, Bytes(list.data.begin() + 24, list.data.begin() + 32)));
    // The second record starts at byte 48, and its setting number is the fourth byte.
    EXPECT_EQ(list.data[48 + 3], 1); // the second record is setting 1
    // Thirty bytes hold the first header and 6 bytes of its pipe, so the list may end in the
    // middle of a record.
    EXPECT_EQ(call(0x22203C, {}, 30).information, 30u); // room-limited

    const hkernel::IoResult info = call(0x222014, {}, 512);
    ASSERT_EQ(info.status, STATUS_SUCCESS);
    EXPECT_EQ(info.information, 72u); // the current setting 1: header and two pipes
    EXPECT_EQ(info.data[3], 1);
}

TEST_F(PrivateIoctlTest, RefusalsOfAStoppedDeviceAndAWrongMajorFunction)
{
    startAndOpen();
    x_->Stopped = 1;
    EXPECT_EQ(call(0x222000, {}, 4).status, STATUS_DEVICE_BUSY);
    // Cleared so that the refusal below comes from the major function and not from the stopped
    // state.
    x_->Stopped = 0;
    // A READ handed to the dispatcher as a dispatch routine would see it; the completion stops
    // at the test's routine, which keeps the IRP.
    PIRP irp = IoAllocateIrp(1, FALSE);
    // The routine is stored in the next stack location, which the following call makes current, so
    // completing the IRP runs it. Its return value halts completion, leaving the IRP valid for
    // reading the status and for IoFreeIrp.
    IoSetCompletionRoutine(
        irp, [](PDEVICE_OBJECT, PIRP, PVOID) -> NTSTATUS { return STATUS_MORE_PROCESSING_REQUIRED; }, nullptr, TRUE,
        TRUE, TRUE);
    IoSetNextIrpStackLocation(irp);
    IoGetCurrentIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
    EXPECT_EQ(VexaUSB_DispatchPrivateIoctl(device_, irp), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(irp->IoStatus.Status, STATUS_INVALID_PARAMETER);
    IoFreeIrp(irp);
}

TEST_F(PrivateIoctlTest, PortCyclingOfThisDeviceAndOfANamedOneTheCallerMayOpen)
{
    startAndOpen();
    EXPECT_EQ(call(0x222034, {}, 0).status, STATUS_SUCCESS);
    std::size_t cycles = 0;
    for (const LogEntry& e : phone().log())
        cycles += e.kind == LogEntry::Kind::CyclePort;
    EXPECT_EQ(cycles, 1u);

    // A second phone with its own library device, not open.
    PDEVICE_OBJECT otherPdo = plugPhone();
    ASSERT_EQ(addDevice(driver_, otherPdo), STATUS_SUCCESS);
    // The simulated start is not run for this second device, so the flag and the hold state are
    // set by hand before it is opened by name.
    IoGetAttachedDevice(otherPdo)->Flags &= ~DO_DEVICE_INITIALIZING;
    VexaUSB_Extension(IoGetAttachedDevice(otherPdo))->HoldState = VEXA_HOLD_PASS_ALL;
    usbsim::UsbDevice& second = phone();
    // Widens ASCII to UTF-16LE with a two-byte terminator; the 18 characters of the name below
    // become 38 bytes.
    const auto wide = [](const char* s) {
        Bytes b;
        for (; *s; ++s) {
            b.push_back(std::uint8_t(*s));
            b.push_back(0);
        }
        b.push_back(0);
        b.push_back(0);
        return b;
    };
    const Bytes name = wide("\\Device\\sulvarmdm1");

    // A program without the right to open it is refused, and nothing is cycled.
    file_.close();
    auto denied = std::make_shared<hkernel::Requestor>();
    // Only the second device is denied, so this requestor can still open the first one and send
    // the request through it.
    denied->deniedDevices = {"\\Device\\sulvarmdm1"};
    hkernel::OpenOptions options;
    options.requestor = denied;
    ASSERT_EQ(hkernel::UserFile::open("\\Device\\sulvarmdm0", file_, options), STATUS_SUCCESS);
    EXPECT_EQ(call(0x222060, name, 0).status, STATUS_ACCESS_DENIED);
    second.clearLog();
    file_.close();
    // Reopened without the options, so the same request no longer carries the denied requestor.
    ASSERT_EQ(hkernel::UserFile::open("\\Device\\sulvarmdm0", file_), STATUS_SUCCESS);
    EXPECT_EQ(call(0x222060, name, 0).status, STATUS_SUCCESS);
    cycles = 0;
    for (const LogEntry& e : second.log())
        cycles += e.kind == LogEntry::Kind::CyclePort;
    EXPECT_EQ(cycles, 1u);
    EXPECT_EQ(call(0x222060, wide("\\Device\\nothing"), 0).status, STATUS_OBJECT_NAME_NOT_FOUND);
}

// Every code with no buffer, a one-byte buffer and an over-long one, and on a stopped device:
// the answer is completed, never reports more than the output holds, and touches nothing beyond
// the buffer (the sanitiser build).
TEST_F(PrivateIoctlTest, EveryCodeSurvivesMissingShortAndOverLongBuffers)
{
    startAndOpen();
    std::vector<ULONG> codes;
    for (ULONG function = 0x800; function <= 0x81A; ++function)
        codes.push_back(VEXA_PRIVATE_IOCTL(function));
    // Added separately because the loop stops at function 0x81A, code 0x222068, while this code,
    // 0x22246C, carries function 0x91B.
    codes.push_back(VEXA_IOCTL_NAMED_TABLE_ENTRY);
    struct Shape {
        const char* what;
        std::size_t in;
        ULONG out;
    };
    const Shape shapes[] = {{"no buffer", 0, 0}, {"one byte", 1, 1}, {"over-long", 4096, 4096}};
    for (ULONG code : codes) {
        for (const Shape& shape : shapes) {
            const hkernel::IoResult r = call(code, Bytes(shape.in, 0), shape.out);
            // The right status differs from code to code, so only the rules common to all are
            // checked: the request has finished, and the count fits the output.
            EXPECT_NE(r.status, STATUS_PENDING) << std::hex << code << " " << shape.what;
            EXPECT_LE(r.information, shape.out) << std::hex << code << " " << shape.what;
        }
        x_->Stopped = 1;
        EXPECT_EQ(call(code, {}, 8).status, STATUS_DEVICE_BUSY) << std::hex << code;
        // Reset for the next code, whose three shapes would otherwise meet a stopped device and be
        // answered as busy.
        x_->Stopped = 0;
    }
}

} // namespace
