// Bus enumeration by the PnP manager substitute: a small bus driver written here reports child
// PDOs; the manager queries them, binds a function driver by id, runs the Ports class installer,
// re-enumerates after an invalidation raised at DISPATCH_LEVEL, and plays removals children first.
#include "KernelTest.h"

#include "hkernel/ComPorts.h"
#include "hkernel/DriverRegistry.h"
#include "hkernel/Pnp.h"
#include "usbsim/PnpManager.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

using namespace usbsim;
using hkernel::testing::KernelTest;
using hkernel::testing::TestDriver;
using hkernel::testing::completeIrp;

// Aggregate filled by position, so the brace lists passed to addChild depend on this field order.
// Empty lists are legal and simply give the manager nothing to match.
struct ChildIds {
    std::string deviceId, instanceId;
    std::vector<std::string> hardwareIds, compatibleIds;
    std::string description;
};

// The log of PnP minor functions each device saw, in order, across drivers.
struct PnpLog {
    // Guards entries, because requests can be logged from the worker that re-enumerates the bus as
    // well as from the test thread.
    std::mutex mutex;
    std::vector<std::pair<PDEVICE_OBJECT, UCHAR>> entries;
    void add(PDEVICE_OBJECT d, UCHAR minor)
    {
        std::lock_guard lock(mutex);
        entries.emplace_back(d, minor);
    }
    std::vector<UCHAR> of(PDEVICE_OBJECT d)
    {
        std::lock_guard lock(mutex);
        std::vector<UCHAR> out;
        for (auto& [device, minor] : entries)
            if (device == d)
                out.push_back(minor);
        return out;
    }
    // Gives the position of the first matching entry, or entries.size() when there is none. Tests
    // compare the result with entries.size() to show that a request never arrived, and compare two
    // positions to show order across devices.
    std::size_t indexOf(PDEVICE_OBJECT d, UCHAR minor)
    {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i] == std::make_pair(d, minor))
                return i;
        return entries.size();
    }
};

// The handlers dereference this without a check, so SetUp points it at the fixture's log before
// any device can receive a request.
PnpLog* gLog = nullptr;

// The bus: its FDO reports the children present; each child PDO answers its queries.
struct TestBus {
    TestDriver driver{"testbus"};
    // The order here is the order of the BusRelations answer, and the tests index the manager's
    // children by it: the modem is 0, whatever was added after it is 1.
    std::vector<std::pair<PDEVICE_OBJECT, ChildIds>> present;
    NTSTATUS vetoQueryRemove = STATUS_SUCCESS; // what function drivers answer to QUERY_REMOVE

    // AddDevice is a plain function pointer with no context argument, so the static callback finds
    // its bus through this pointer. It must be set before the manager starts the root device.
    static inline TestBus* instance = nullptr;

    // Adding a child only changes what the next BusRelations query will report; the manager learns
    // of it when it asks. The handler captures its own copy of the ids, so it can keep answering
    // after drop() has erased the list entry.
    PDEVICE_OBJECT addChild(ChildIds ids)
    {
        PDEVICE_OBJECT pdo = driver.createDevice();
        present.emplace_back(pdo, ids);
        driver.onRequest(pdo, IRP_MJ_PNP, [ids](PDEVICE_OBJECT d, PIRP irp) {
            PIO_STACK_LOCATION s = IoGetCurrentIrpStackLocation(irp);
            gLog->add(d, s->MinorFunction);
            switch (s->MinorFunction) {
            case IRP_MN_QUERY_ID: {
                switch (s->Parameters.QueryId.IdType) {
                // The flag passed to allocatePnpText is true for the two id lists and false for
                // the single strings.
                case BusQueryDeviceID: return answer(irp, allocatePnpText({ids.deviceId}, false));
                case BusQueryHardwareIDs: return answer(irp, allocatePnpText(ids.hardwareIds, true));
                case BusQueryCompatibleIDs: return answer(irp, allocatePnpText(ids.compatibleIds, true));
                case BusQueryInstanceID: return answer(irp, allocatePnpText({ids.instanceId}, false));
                // An id type the bus does not know is completed with the status the request
                // arrived with, which is the PnP convention for leaving a request unhandled.
                default: return completeIrp(irp, irp->IoStatus.Status);
                }
            }
            case IRP_MN_QUERY_DEVICE_TEXT:
                if (s->Parameters.QueryDeviceText.DeviceTextType == DeviceTextDescription)
                    return answer(irp, allocatePnpText({ids.description}, false));
                return completeIrp(irp, irp->IoStatus.Status);
            case IRP_MN_QUERY_CAPABILITIES:
                // Capabilities are written into the caller's structure rather than returned
                // through Information. The value is arbitrary but must agree with the Address
                // checked in the first test.
                s->Parameters.DeviceCapabilities.Capabilities->Address = 3;
                return completeIrp(irp, STATUS_SUCCESS);
            case IRP_MN_QUERY_PNP_DEVICE_STATE:
                // The state flags travel in Information as the value itself, not as a pointer to
                // it.
                return completeIrp(irp, STATUS_SUCCESS, PNP_DEVICE_DONT_DISPLAY_IN_UI);
            default:
                return completeIrp(irp, STATUS_SUCCESS);
            }
        });
        return pdo;
    }
    // Only the report changes: the device object and its handler stay alive, so the PDO can still
    // receive and log its REMOVE. The pdo must be in the list, since erasing end() is undefined.
    void drop(PDEVICE_OBJECT pdo)
    {
        present.erase(std::find_if(present.begin(), present.end(), [&](auto& p) { return p.first == pdo; }));
    }
    // The text pointer goes back in the Information field, and by PnP convention the sender of the
    // query then owns the buffer and frees it.
    static NTSTATUS answer(PIRP irp, PWCHAR text)
    {
        return completeIrp(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(text));
    }

    static NTSTATUS addDevice(PDRIVER_OBJECT, PDEVICE_OBJECT pdo)
    {
        TestBus& bus = *instance;
        PDEVICE_OBJECT fdo = bus.driver.createDevice();
        bus.driver.attach(fdo, pdo);
        // The handler holds the bus by reference and reads the child list at each query, so
        // changes made by addChild and drop after the start are seen.
        bus.driver.onRequest(fdo, IRP_MJ_PNP, [&bus](PDEVICE_OBJECT d, PIRP irp) {
            PIO_STACK_LOCATION s = IoGetCurrentIrpStackLocation(irp);
            gLog->add(d, s->MinorFunction);
            if (s->MinorFunction == IRP_MN_QUERY_DEVICE_RELATIONS && s->Parameters.QueryDeviceRelations.Type == BusRelations) {
                const ULONG count = static_cast<ULONG>(bus.present.size());
                // DEVICE_RELATIONS already holds one object slot, so the block has one to spare:
                // two children get room for three pointers, and an empty bus still gets a valid
                // structure with a count of zero.
                auto* r = static_cast<PDEVICE_RELATIONS>(ExAllocatePoolWithTag(
                    PagedPool, sizeof(DEVICE_RELATIONS) + sizeof(PDEVICE_OBJECT) * count, HX_TAG('B', 'u', 's', 'R')));
                r->Count = count;
                for (ULONG i = 0; i < count; ++i) {
                    r->Objects[i] = bus.present[i].first;
                    // Every PDO reported in a relations list carries a reference, which the
                    // receiver drops when it has finished with the list.
                    ObReferenceObject(r->Objects[i]);
                }
                return completeIrp(irp, STATUS_SUCCESS, reinterpret_cast<ULONG_PTR>(r));
            }
            return completeIrp(irp, STATUS_SUCCESS);
        });
        return STATUS_SUCCESS;
    }
};

// A function driver: one FDO per child, logging what it sees.
struct Function {
    TestDriver driver{"testfunction"};
    // Filled in the order AddDevice runs, with entries only for children whose ids matched a
    // binding.
    std::vector<PDEVICE_OBJECT> fdos;
    static inline Function* instance = nullptr;

    static NTSTATUS addDevice(PDRIVER_OBJECT, PDEVICE_OBJECT pdo)
    {
        Function& f = *instance;
        PDEVICE_OBJECT fdo = f.driver.createDevice();
        f.driver.attach(fdo, pdo);
        f.fdos.push_back(fdo);
        // Requests are completed here and not passed down the stack, which is why the modem PDO's
        // own log shows the queries but no START.
        f.driver.onRequest(fdo, IRP_MJ_PNP, [](PDEVICE_OBJECT d, PIRP irp) {
            const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
            gLog->add(d, minor);
            // The answer is looked up at each request, so a test can turn the veto on and off
            // while the device is running.
            if (minor == IRP_MN_QUERY_REMOVE_DEVICE)
                return completeIrp(irp, TestBus::instance->vetoQueryRemove);
            return completeIrp(irp, STATUS_SUCCESS);
        });
        return STATUS_SUCCESS;
    }
};

// Builds a root PDO for the bus driver to attach to, with two child PDOs waiting behind the bus:
// one whose ids match the single binding and one whose ids do not. Nothing is enumerated until a
// test calls startDevice.
class PnpManagerTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        gLog = &log_;
        root_ = std::make_unique<TestDriver>("root");
        bus_ = std::make_unique<TestBus>();
        function_ = std::make_unique<Function>();
        TestBus::instance = bus_.get();
        Function::instance = function_.get();
        bus_->driver.object()->DriverExtension->AddDevice = &TestBus::addDevice;
        function_->driver.object()->DriverExtension->AddDevice = &Function::addDevice;
        rootPdo_ = root_->createDevice();
        hkernel::registerPhysicalDevice(rootPdo_, {"USB\\VID_1234&PID_5678\\7", "{36fc9e60-c465-11cf-8056-444553540000}\\0001"});
        modem_ = bus_->addChild({"USB\\VID_1234&PID_5678&MI_00", "7&0&0000", {"USB\\VID_1234&PID_5678&REV_0100&MI_00", "USB\\VID_1234&PID_5678&MI_00"},
                                 {"USB\\Class_02&SubClass_02&Prot_01", "USB\\Class_02"}, "Phone modem"});
        other_ = bus_->addChild({"USB\\VID_1234&PID_5678&MI_02", "7&0&0002", {"USB\\VID_1234&PID_5678&MI_02"}, {"USB\\Class_FF"}, "Vendor"});
        manager_ = std::make_unique<PnpManager>();
        // Deliberately lower case, while the modem reports "USB\Class_02", so the match succeeds
        // only if case is ignored.
        manager_->bind({"usb\\class_02", function_->driver.object()});
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the manager goes first, while the drivers and devices it refers
        // to still exist.
        manager_.reset();
        function_.reset();
        bus_.reset();
        root_.reset();
        KernelTest::TearDown();
    }
    // Null until startDevice has run the bus driver's AddDevice, which attaches the FDO directly
    // on the root PDO.
    PDEVICE_OBJECT busFdo() const { return rootPdo_->AttachedDevice; }

    PnpLog log_;
    std::unique_ptr<TestDriver> root_;
    std::unique_ptr<TestBus> bus_;
    std::unique_ptr<Function> function_;
    std::unique_ptr<PnpManager> manager_;
    PDEVICE_OBJECT rootPdo_ = nullptr, modem_ = nullptr, other_ = nullptr;
};

TEST_F(PnpManagerTest, ChildrenAreQueriedBoundByIdAndStarted)
{
    ASSERT_EQ(manager_->startDevice(rootPdo_, bus_->driver.object()), STATUS_SUCCESS);
    const std::vector<ChildDevice> children = manager_->children(rootPdo_);
    ASSERT_EQ(children.size(), 2u);
    const ChildDevice& modem = children[0];
    EXPECT_EQ(modem.pdo, modem_);
    EXPECT_EQ(modem.deviceId, "USB\\VID_1234&PID_5678&MI_00");
    EXPECT_EQ(modem.hardwareIds.size(), 2u);
    EXPECT_EQ(modem.instanceId, "7&0&0000");
    EXPECT_EQ(modem.description, "Phone modem");
    EXPECT_EQ(modem.capabilities.Address, 3u);
    EXPECT_EQ(modem.state, static_cast<PNP_DEVICE_STATE>(PNP_DEVICE_DONT_DISPLAY_IN_UI));
    EXPECT_EQ(modem.driver, function_->driver.object());
    // Neither hardware id is bound, and "USB\Class_02&SubClass_02&Prot_01" is not equal to the
    // binding, so the second compatible id decides. The id is reported in the child's spelling,
    // not the binding's.
    EXPECT_EQ(modem.matchedId, "USB\\Class_02") << "hardware ids first, then compatible ids, any case";
    EXPECT_EQ(modem.startStatus, STATUS_SUCCESS);
    EXPECT_EQ(children[1].driver, nullptr) << "no binding for the vendor interface";

    // The queries of a new child, in order, then START to the function driver on top.
    EXPECT_EQ(log_.of(modem_), (std::vector<UCHAR>{IRP_MN_QUERY_ID, IRP_MN_QUERY_ID, IRP_MN_QUERY_ID, IRP_MN_QUERY_ID,
                                                   IRP_MN_QUERY_CAPABILITIES, IRP_MN_QUERY_DEVICE_TEXT,
                                                   IRP_MN_QUERY_DEVICE_TEXT, IRP_MN_QUERY_PNP_DEVICE_STATE}));
    ASSERT_EQ(function_->fdos.size(), 1u);
    // The relations query after START asks the new function stack for children of its own; the
    // re-enumeration test counts on this extra query.
    EXPECT_EQ(log_.of(function_->fdos[0]), (std::vector<UCHAR>{IRP_MN_START_DEVICE, IRP_MN_QUERY_DEVICE_RELATIONS}));

    // The child became a physical device with its keys, and the class installer gave it COM1.
    EXPECT_TRUE(hkernel::isPhysicalDevice(modem_));
    EXPECT_EQ(modem.comNumber, 1u);
    EXPECT_EQ(hkernel::registryString(hkernel::deviceKeyPath(modem_), "PortName"), std::optional<std::string>("COM1"));
    EXPECT_NE(hkernel::deviceKeyPath(modem_).find("USB\\VID_1234&PID_5678&MI_00\\7&0&0000"), std::string::npos);
    EXPECT_NE(hkernel::driverKeyPath(modem_).find(kPortsClassGuid), std::string::npos);
    EXPECT_EQ(manager_->removeDevice(rootPdo_), STATUS_SUCCESS);
}

TEST_F(PnpManagerTest, WithoutTheClassInstallerNoPortNameIsWritten)
{
    // Must come before startDevice, because the port number is assigned while the child is being
    // started.
    manager_->setClassInstaller(false);
    ASSERT_EQ(manager_->startDevice(rootPdo_, bus_->driver.object()), STATUS_SUCCESS);
    EXPECT_EQ(manager_->children(rootPdo_).at(0).comNumber, 0u);
    EXPECT_FALSE(hkernel::registryString(hkernel::deviceKeyPath(modem_), "PortName"));
    EXPECT_TRUE(hkernel::comDb().empty());
    EXPECT_EQ(manager_->removeDevice(rootPdo_), STATUS_SUCCESS);
}

TEST_F(PnpManagerTest, AnInvalidationAtDispatchLevelRequeriesTheBusOnAWorker)
{
    ASSERT_EQ(manager_->startDevice(rootPdo_, bus_->driver.object()), STATUS_SUCCESS);
    // Taken after the start, so the later difference counts only the queries caused by the
    // invalidation.
    const std::size_t queries = manager_->relationQueries();
    bus_->drop(other_);
    PDEVICE_OBJECT added = bus_->addChild({"USB\\VID_1234&PID_5678&MI_03", "7&0&0003", {"USB\\X"}, {"USB\\Class_02"}, "Second"});
    KIRQL old;
    // IoInvalidateDeviceRelations may be called at DISPATCH_LEVEL, but PnP requests are sent at
    // PASSIVE_LEVEL, so the query has to be deferred to a worker.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    IoInvalidateDeviceRelations(rootPdo_, BusRelations);
    KeLowerIrql(old);
    // Waits for the deferred work; without it the checks below would race with the worker.
    hkernel::settle();
    EXPECT_EQ(manager_->relationQueries(), queries + 2) << "the bus, then the new child's own stack";
    const std::vector<ChildDevice> children = manager_->children(rootPdo_);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].pdo, modem_);
    EXPECT_EQ(children[1].pdo, added);
    // The modem stayed and still holds COM1, so the new child gets the next number.
    EXPECT_EQ(children[1].comNumber, 2u);
    // The child that went away was never started: REMOVE without SURPRISE_REMOVAL.
    const std::vector<UCHAR> gone = log_.of(other_);
    EXPECT_EQ(gone.back(), IRP_MN_REMOVE_DEVICE);
    EXPECT_EQ(std::count(gone.begin(), gone.end(), IRP_MN_SURPRISE_REMOVAL), 0);
    EXPECT_EQ(manager_->removeDevice(rootPdo_), STATUS_SUCCESS);
}

TEST_F(PnpManagerTest, SurpriseRemovalAndRemovalReachChildrenBeforeTheirParent)
{
    ASSERT_EQ(manager_->startDevice(rootPdo_, bus_->driver.object()), STATUS_SUCCESS);
    PDEVICE_OBJECT fdo = function_->fdos.at(0);
    manager_->surpriseRemoveDevice(rootPdo_);
    EXPECT_LT(log_.indexOf(fdo, IRP_MN_SURPRISE_REMOVAL), log_.indexOf(busFdo(), IRP_MN_SURPRISE_REMOVAL));
    EXPECT_EQ(manager_->removeDevice(rootPdo_), STATUS_SUCCESS);
    EXPECT_LT(log_.indexOf(fdo, IRP_MN_REMOVE_DEVICE), log_.indexOf(busFdo(), IRP_MN_REMOVE_DEVICE));
    // An index equal to the log size means that the request was never seen.
    EXPECT_EQ(log_.indexOf(fdo, IRP_MN_QUERY_REMOVE_DEVICE), log_.entries.size()) << "no query after a surprise removal";
    EXPECT_TRUE(manager_->children(rootPdo_).empty());
}

TEST_F(PnpManagerTest, AVetoedQueryRemoveCancelsTheRemoval)
{
    ASSERT_EQ(manager_->startDevice(rootPdo_, bus_->driver.object()), STATUS_SUCCESS);
    PDEVICE_OBJECT fdo = function_->fdos.at(0);
    bus_->vetoQueryRemove = STATUS_DEVICE_BUSY;
    EXPECT_EQ(manager_->removeDevice(rootPdo_), STATUS_DEVICE_BUSY);
    // The child was already asked, so it must be told that the removal is off.
    EXPECT_EQ(log_.of(fdo).back(), IRP_MN_CANCEL_REMOVE_DEVICE);
    EXPECT_EQ(log_.indexOf(busFdo(), IRP_MN_QUERY_REMOVE_DEVICE), log_.entries.size()) << "the parent is not asked";
    EXPECT_EQ(manager_->children(rootPdo_).size(), 2u);
    // With the veto lifted the same tree can be removed normally, which shows that the cancelled
    // attempt left it usable.
    bus_->vetoQueryRemove = STATUS_SUCCESS;
    EXPECT_EQ(manager_->removeDevice(rootPdo_), STATUS_SUCCESS);
}

} // namespace
