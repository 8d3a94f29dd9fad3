// The simulated USB stack under a small class driver: descriptors, configuration, bulk transfers,
// stall recovery, surprise removal with requests pending, and a system sleep.
#include "ClassDriver.h"

#include "KernelTest.h"
#include "hkernel/Loader.h"
#include "hkernel/UserClient.h"
#include "usbsim/Expect.h"
#include "usbsim/PnpHarness.h"
#include "usbsim/UsbHub.h"

#include <memory>

namespace usbsimtest {

using namespace usbsim;
using hkernel::IoResult;
using hkernel::UserFile;

// The descriptor built from this takes 9 bytes for the configuration, 9 for the interface and 7
// for each of the two endpoints: 32, the 0x20 that the third setup packet of a start asks for.
// Another endpoint here changes that expected length.
ConfigurationInfo bulkConfiguration()
{
    ConfigurationInfo c;
    InterfaceInfo data;
    data.interfaceClass = 0x0A;
    // Both endpoints have number 2 and differ only in bit 7, the direction: 0x82 is bulk IN, 0x02
    // bulk OUT. Tests must therefore pass the full address.
    data.endpoints = {{0x82, 0x02, 64, 0, {}}, {0x02, 0x02, 64, 0, {}}};
    c.interfaces = {data};
    return c;
}

// SetUp plugs the device in but does not start it, so a test can still change its capabilities or
// its configuration before startAndOpen() or the harness calls.
class UsbSimTest : public hkernel::testing::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        hub_ = std::make_unique<UsbHub>();
        device_ = std::make_unique<UsbDevice>(deviceDescriptor({}), std::vector<Bytes>{configurationDescriptor(bulkConfiguration())});
        driver_ = hkernel::createDriver("usbsimclass", &classdriver::DriverEntry).driver;
        ASSERT_NE(driver_, nullptr);
        pdo_ = hub_->plug(*device_);
        harness_ = std::make_unique<PnpHarness>(driver_, pdo_);
    }

    void TearDown() override
    {
        // The open file goes before the remove request, which would otherwise meet a device still
        // in use.
        if (file_.isOpen())
            file_.close();
        if (!removed_) {
            EXPECT_EQ(harness_->remove(), STATUS_SUCCESS);
        }
        EXPECT_EQ(hub_->pendingReport(), ""); // every request completed
        // The hub was given a reference to the device, so it is destroyed here, while device_
        // lives on until the fixture itself goes.
        hub_.reset();
        hkernel::unloadDriver(driver_);
        KernelTest::TearDown(); // every URB freed, every tag balanced
    }

    // Returns void because the ASSERT macros leave a function with a plain return. Whatever the
    // start is to see, such as given capabilities, has to be set before this call.
    void startAndOpen()
    {
        ASSERT_EQ(harness_->addDevice(), STATUS_SUCCESS);
        ASSERT_EQ(harness_->start(), STATUS_SUCCESS);
        ASSERT_EQ(UserFile::open("\\Device\\usbsimclass0", file_), STATUS_SUCCESS);
    }

    std::unique_ptr<UsbHub> hub_;
    std::unique_ptr<UsbDevice> device_;
    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT pdo_ = nullptr;
    std::unique_ptr<PnpHarness> harness_;
    UserFile file_;
    // Set by a test that has already sent the remove request, so that TearDown does not send a
    // second one.
    bool removed_ = false;
};

TEST_F(UsbSimTest, StartReadsDescriptorsAndSelectsTheConfigurationByteForByte)
{
    startAndOpen();
    // Each row is one 8-byte setup packet with its 16-bit fields low byte first: the 18-byte
    // device descriptor, the 9-byte configuration header, the whole configuration in the length
    // that header gave (0x20), then the selection of configuration 1.
    EXPECT_TRUE(sameSetups({{0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00},
                            {0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0x09, 0x00},
                            {0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0x20, 0x00},
                            {0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
                           device_->log()));
    EXPECT_EQ(device_->currentConfiguration(), 1);
    const std::vector<LogEntry> log = device_->log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_TRUE(sameBytes(deviceDescriptor({}), log[0].data));
    EXPECT_EQ(log[3].usbdStatus, USBD_STATUS_SUCCESS);
}

TEST_F(UsbSimTest, BulkWritesAreCapturedAndReadsGetTheScriptedData)
{
    startAndOpen();
    const Bytes sent{'A', 'T', '\r'};
    EXPECT_EQ(file_.write(sent).information, 3u);
    ASSERT_EQ(device_->written(0x02).size(), 1u);
    EXPECT_TRUE(sameBytes(sent, device_->written(0x02)[0]));

    auto pending = file_.startRead(16);
    hkernel::settle();
    EXPECT_FALSE(pending->done()); // nothing to read yet: the transfer waits on the endpoint
    // The read already waits, so it takes deliver() after the push to answer it; data pushed
    // before a read is sent, as further down, needs no such call.
    device_->pushIn(0x82, Bytes{'O', 'K'});
    hub_->deliver(pdo_);
    const IoResult& result = pending->wait();
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    // Only the first `information` bytes count as read, so the comparison is cut to them.
    EXPECT_TRUE(sameBytes({'O', 'K'}, Bytes(result.data.begin(), result.data.begin() + result.information)));

    // More data than the buffer holds: the rest stays for the next read.
    device_->pushIn(0x82, Bytes{1, 2, 3, 4, 5});
    // Of the five bytes the first read takes 1, 2, 3 and the second gets 4, 5, so its two bytes
    // start with 4.
    IoResult first = file_.read(3);
    IoResult second = file_.read(8);
    EXPECT_EQ(first.information, 3u);
    EXPECT_EQ(second.information, 2u);
    EXPECT_EQ(second.data[0], 4);
}

TEST_F(UsbSimTest, ARequestEndingAfterTheLogWasTakenLeavesLaterEntriesAlone)
{
    startAndOpen();
    auto pending = file_.startRead(16);
    hkernel::settle();
    // The read's entry, the last, goes while the read still waits; as many writes follow, so
    // the last of them takes the place the read had.
    const std::size_t taken = device_->takeLog().size();
    const Bytes sent{'A', 'T', '\r'};
    // The start left four entries and the read a fifth, so five writes refill the log to the same
    // size.
    for (std::size_t i = 0; i < taken; ++i)
        EXPECT_EQ(file_.write(sent).information, 3u);
    device_->pushIn(0x82, Bytes{'O', 'K'});
    hub_->deliver(pdo_);
    EXPECT_EQ(pending->wait().status, STATUS_SUCCESS);
    const std::vector<LogEntry> log = device_->takeLog();
    ASSERT_EQ(log.size(), taken);
    // Had the read's end been recorded by its old position, the last entry would now show the
    // read's endpoint or its data instead of a write.
    for (const LogEntry& e : log) {
        EXPECT_EQ(e.endpoint, 0x02);
        EXPECT_TRUE(sameBytes(sent, e.data));
    }
}

TEST_F(UsbSimTest, ScriptedInStepsEndTransfersWithTheirStatus)
{
    startAndOpen();
    struct Case {
        InStep step;
        NTSTATUS status;
        ULONG_PTR information;
    };
    const Case cases[] = {
        {{InStep::Kind::Short, {9}}, STATUS_SUCCESS, 1}, // the class driver allows short transfers
        {{InStep::Kind::Underrun, {7, 7}}, STATUS_UNSUCCESSFUL, 0},
        {{InStep::Kind::NoResponse, {}}, STATUS_UNSUCCESSFUL, 0},
    };
    for (const Case& c : cases) {
        // The step is queued before the read is sent, so each read meets exactly its own step.
        device_->pushIn(0x82, c.step);
        const IoResult r = file_.read(8);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.information, c.information);
    }
    // The class driver turns both failures into STATUS_UNSUCCESSFUL; only the USBD status in the
    // log tells them apart. The last two entries belong to the last two cases.
    const std::vector<LogEntry> log = device_->log();
    EXPECT_EQ(log[log.size() - 2].usbdStatus, USBD_STATUS_DATA_UNDERRUN);
    EXPECT_EQ(log.back().usbdStatus, USBD_STATUS_DEV_NOT_RESPONDING);
}

TEST_F(UsbSimTest, AStalledPipeFailsUntilItIsReset)
{
    startAndOpen();
    device_->pushIn(0x82, InStep{InStep::Kind::Stall, {}});
    EXPECT_EQ(file_.read(8).status, STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(device_->halted(0x82));
    device_->pushIn(0x82, Bytes{0x55});
    EXPECT_EQ(file_.read(8).status, STATUS_UNSUCCESSFUL); // still halted: the data waits
    EXPECT_EQ(device_->log().back().usbdStatus, USBD_STATUS_STALL_PID);

    EXPECT_EQ(file_.deviceControl(classdriver::kIoctlResetInPipe, {}, 0).status, STATUS_SUCCESS);
    EXPECT_FALSE(device_->halted(0x82));
    EXPECT_EQ(device_->resetCount(0x82), 1u);
    EXPECT_EQ(device_->log().back().kind, LogEntry::Kind::ResetPipe);
    // The byte pushed while the pipe was halted was kept, and this read gets it without another
    // push.
    const IoResult after = file_.read(8);
    EXPECT_EQ(after.status, STATUS_SUCCESS);
    EXPECT_EQ(after.information, 1u);
}

TEST_F(UsbSimTest, SurpriseRemovalCompletesEveryPendingRequest)
{
    startAndOpen();
    auto first = file_.startRead(8);
    auto second = file_.startRead(8);
    // Both reads have to be pending at the hub before the unplug, or they would be tested as later
    // requests instead.
    hkernel::settle();
    EXPECT_EQ(hub_->pendingCount(pdo_), 2u);
    // The hub ends the pending reads at the unplug itself: both waits return before the harness
    // sends the surprise removal.
    hub_->unplug(pdo_);
    EXPECT_EQ(first->wait().status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(second->wait().status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(file_.write(Bytes{1}).status, STATUS_DEVICE_NOT_CONNECTED); // later requests fail too
    EXPECT_EQ(harness_->surpriseRemoval(), STATUS_SUCCESS);
    file_.close();
    EXPECT_EQ(harness_->remove(), STATUS_SUCCESS);
    removed_ = true;
}

TEST_F(UsbSimTest, CancelledReadEndsWithTheCancelStatus)
{
    startAndOpen();
    auto read = file_.startRead(8);
    hkernel::settle();
    EXPECT_TRUE(read->cancel());
    EXPECT_EQ(read->wait().status, STATUS_CANCELLED);
    EXPECT_EQ(device_->log().back().usbdStatus, USBD_STATUS_CANCELED);
}

TEST_F(UsbSimTest, SleepInS3AndBackMovesTheDeviceToD3AndD0)
{
    startAndOpen();
    EXPECT_EQ(harness_->sleep(), STATUS_SUCCESS);
    EXPECT_EQ(hub_->powerState(pdo_), PowerDeviceD3);
    EXPECT_EQ(harness_->resume(), STATUS_SUCCESS);
    EXPECT_EQ(hub_->powerState(pdo_), PowerDeviceD0);
    // The file opened before the sleep is used again, so the read also shows that the handle and
    // the pipe outlast the power change.
    device_->pushIn(0x82, Bytes{1});
    EXPECT_EQ(file_.read(8).status, STATUS_SUCCESS);
}

TEST_F(UsbSimTest, StopAndRemoveQueriesCanBeCancelledAndAStoppedDeviceStartsAgain)
{
    startAndOpen();
    using Step = NTSTATUS (PnpHarness::*)();
    // The order matters: each query is followed by its cancel or by the stop it asked for. The
    // first pair leaves the device started, the second query leads to a real stop and start, and
    // the last pair withdraws a removal.
    const Step steps[] = {&PnpHarness::queryStop,   &PnpHarness::cancelStop, &PnpHarness::queryStop,
                          &PnpHarness::stop,        &PnpHarness::start,      &PnpHarness::queryRemove,
                          &PnpHarness::cancelRemove};
    for (Step step : steps)
        EXPECT_EQ(((*harness_).*step)(), STATUS_SUCCESS);
    // The second start read the descriptors and selected the configuration again.
    EXPECT_EQ(device_->controlLog().size(), 6u);
    device_->pushIn(0x82, Bytes{1});
    EXPECT_EQ(file_.read(8).status, STATUS_SUCCESS);
}

TEST_F(UsbSimTest, CapabilitiesComeFromTheTestGivenStateMap)
{
    Capabilities given;
    // Only the S3 entry and the wake state differ from the defaults, so the D0 expected for the
    // working state below shows that the other entries are kept.
    given.deviceState[PowerSystemSleeping3] = PowerDeviceD2;
    given.deviceWake = PowerDeviceD2;
    hub_->setCapabilities(pdo_, given);
    startAndOpen();
    DEVICE_CAPABILITIES c;
    EXPECT_EQ(harness_->queryCapabilities(c), STATUS_SUCCESS);
    EXPECT_EQ(c.DeviceState[PowerSystemSleeping3], PowerDeviceD2);
    EXPECT_EQ(c.DeviceState[PowerSystemWorking], PowerDeviceD0);
    EXPECT_EQ(c.DeviceWake, PowerDeviceD2);
}

TEST_F(UsbSimTest, MalformedConfigurationFailsTheStart)
{
    Bytes broken = configurationDescriptor(bulkConfiguration());
    // Offset 2 is the low byte of the little-endian length: 0x0020 becomes 0x00FF, 255 bytes
    // claimed where 32 exist.
    broken[2] = 0xFF; // wTotalLength beyond the bytes the device has
    device_->setConfiguration(0, broken);
    ASSERT_EQ(harness_->addDevice(), STATUS_SUCCESS);
    // Adding the device succeeds, as the descriptors are read only at the start. TearDown still
    // removes it, since removed_ stays false.
    EXPECT_EQ(harness_->start(), STATUS_DEVICE_DATA_ERROR);
}

TEST_F(UsbSimTest, AFullInFifoHoldsOutTransfersBackUntilAReadTakesFromIt)
{
    startAndOpen();
    // Once 8 bytes wait on 0x82, transfers to 0x02 are held back.
    device_->limitIn(0x82, 8, 0x02);
    device_->onOut(0x02, [this](const Bytes& data) { device_->pushIn(0x82, data); });   // a loopback
    EXPECT_EQ(file_.write(Bytes(8, 'x')).information, 8u);   // taken: the FIFO was empty
    // Started without waiting, because a blocking write could not return before the read below
    // makes room.
    const auto held = file_.startWrite(Bytes{'y'});
    hkernel::advanceMs(20);
    EXPECT_FALSE(held->done()) << "taken while the FIFO was full";
    EXPECT_EQ(device_->written(0x02).size(), 1u);
    // Room for 16 but only 8 come back: the held 'y' had not reached the loopback yet.
    EXPECT_EQ(file_.read(16).information, 8u);
    hkernel::advanceMs(1);
    ASSERT_TRUE(held->done()) << "held back after a read emptied the FIFO";
    EXPECT_EQ(held->wait().status, STATUS_SUCCESS);
    const IoResult echo = file_.read(16);
    ASSERT_EQ(echo.information, 1u);
    EXPECT_EQ(echo.data[0], 'y');
}

TEST_F(UsbSimTest, AnEmptiedInFifoGivesNoneOfWhatItHeldAndTakesOutTransfersAgain)
{
    startAndOpen();
    device_->limitIn(0x82, 8, 0x02);
    device_->onOut(0x02, [this](const Bytes& data) { device_->pushIn(0x82, data); });   // a loopback
    EXPECT_EQ(file_.write(Bytes(8, 'x')).information, 8u);   // the FIFO is full
    // Queued behind the eight bytes, this step carries an error rather than data, so dropIn()
    // leaves it in place. The loopback then puts 'y' after it, which is why the first read fails
    // and the second gets the echo.
    device_->pushIn(0x82, InStep{InStep::Kind::Underrun, {7}}); // no data for the host
    const auto held = file_.startWrite(Bytes{'y'});
    device_->dropIn(0x82);
    hkernel::advanceMs(1);
    ASSERT_TRUE(held->done()) << "held back by bytes the FIFO no longer holds";
    EXPECT_EQ(file_.read(16).status, STATUS_UNSUCCESSFUL) << "the underrun step is kept";
    const IoResult echo = file_.read(16);
    ASSERT_EQ(echo.information, 1u) << "the dropped bytes came first";
    EXPECT_EQ(echo.data[0], 'y');
}

} // namespace usbsimtest
