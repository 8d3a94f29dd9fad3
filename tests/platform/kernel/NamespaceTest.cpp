// Device names and symbolic links in the object namespace, and opening devices through them.
#include "KernelTest.h"

#include "hkernel/Namespace.h"
#include "hkernel/UserClient.h"

namespace {

using namespace hkernel;
using namespace hkernel::testing;

// Creates symbolic links and named devices, then opens them by name as a user program would and
// checks which device receives the request. A name is looked up without regard to case, a link is
// followed to its target, and the open goes to the top of the stack that the target device belongs
// to. Refusals are checked as well: names already taken, links that do not exist, exclusive
// devices in use and devices not yet initialized. The tests delete the links they create.
class NamespaceTest : public KernelTest {};

TEST_F(NamespaceTest, ANameIsTakenOnceWhateverItsCaseOrDosDevicesSpelling)
{
    Unicode target("\\Device\\KtestNs0");
    Unicode link("\\DosDevices\\KtestNs1");
    ASSERT_EQ(IoCreateSymbolicLink(link, target), STATUS_SUCCESS);
    struct Case {
        const char* link;
        NTSTATUS status;
    };
    // The three prefixes stand for the same directory, so the first three rows all name the link
    // created above and collide with it. Only the last row is a new name.
    const Case cases[] = {
        {"\\DosDevices\\KtestNs1", STATUS_OBJECT_NAME_COLLISION},
        {"\\??\\KTESTNS1", STATUS_OBJECT_NAME_COLLISION},
        {"\\GLOBAL??\\ktestns1", STATUS_OBJECT_NAME_COLLISION},
        {"\\DosDevices\\KtestNs2", STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        Unicode name(c.link);
        EXPECT_EQ(IoCreateUnprotectedSymbolicLink(name, target), c.status);
    }
    // The lookup ignores the case of the link name, but the target comes back spelled as it was
    // given.
    EXPECT_EQ(symbolicLinkTarget("\\??\\ktestns1"), "\\Device\\KtestNs0");

    Unicode second("\\DosDevices\\KtestNs2");
    EXPECT_EQ(IoDeleteSymbolicLink(second), STATUS_SUCCESS);
    // The same name again: the first delete has removed it, so there is nothing left to find.
    EXPECT_EQ(IoDeleteSymbolicLink(second), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(IoDeleteSymbolicLink(link), STATUS_SUCCESS);
}

TEST_F(NamespaceTest, ADeviceNameInUseRefusesASecondDevice)
{
    TestDriver driver;
    driver.createDevice({"\\Device\\KtestNsDev"});
    // Differs from the existing device name in case only, which must not be enough to make it a
    // new one.
    Unicode name("\\device\\KTESTNSDEV");
    PDEVICE_OBJECT second = nullptr;
    EXPECT_EQ(IoCreateDevice(driver.object(), 0, name, FILE_DEVICE_UNKNOWN, 0, FALSE, &second),
              STATUS_OBJECT_NAME_COLLISION);
    EXPECT_EQ(second, nullptr);
}

TEST_F(NamespaceTest, OpensFollowLinksToTheTopOfTheNamedDevicesStack)
{
    TestDriver driver;
    PDEVICE_OBJECT named = driver.createDevice({"\\Device\\KtestNsNamed"});
    PDEVICE_OBJECT filter = driver.createDevice();
    // The filter has no name of its own. Opening the device below it must still send the create
    // request to the filter, as the top of the stack.
    driver.attach(filter, named);
    PFILE_OBJECT seenFile = nullptr;
    PDEVICE_OBJECT seenDevice = nullptr;
    std::u16string seenName;
    driver.onRequest(filter, IRP_MJ_CREATE, [&](PDEVICE_OBJECT device, PIRP irp) {
        seenDevice = device;
        seenFile = IoGetCurrentIrpStackLocation(irp)->FileObject;
        // Length counts bytes, so half of it is the number of characters. The buffer may be null
        // when nothing follows the device name, hence the fallback.
        seenName.assign(seenFile->FileName.Buffer ? seenFile->FileName.Buffer : u"",
                        seenFile->FileName.Length / 2);
        return completeIrp(irp, STATUS_SUCCESS);
    });
    Unicode link("\\DosDevices\\KtestNsCom");
    Unicode target("\\Device\\KtestNsNamed");
    ASSERT_EQ(IoCreateSymbolicLink(link, target), STATUS_SUCCESS);

    UserFile file;
    // The link stands for the device, and what follows it in the path, "\\Tsp", is passed on as
    // the name in the file object.
    ASSERT_EQ(UserFile::open("\\DosDevices\\KtestNsCom\\Tsp", file), STATUS_SUCCESS);
    EXPECT_EQ(seenDevice, filter);
    EXPECT_EQ(seenFile, file.fileObject());
    EXPECT_EQ(seenFile->DeviceObject, named) << "the file object names the device that was opened";
    EXPECT_EQ(seenName, u"\\Tsp");
    // Closed explicitly while the filter, the link and the driver all still exist.
    file.close();

    UserFile missing;
    EXPECT_EQ(UserFile::open("\\DosDevices\\KtestNsNone", missing), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(IoDeleteSymbolicLink(link), STATUS_SUCCESS);
}

TEST_F(NamespaceTest, AnExclusiveDeviceRefusesASecondOpenUntilTheFirstCloses)
{
    TestDriver driver;
    // The last value makes the device exclusive: one open file at a time.
    driver.createDevice({"\\Device\\KtestNsExclusive", 0, true});
    UserFile first, second;
    ASSERT_EQ(UserFile::open("\\Device\\KtestNsExclusive", first), STATUS_SUCCESS);
    EXPECT_EQ(UserFile::open("\\Device\\KtestNsExclusive", second), STATUS_ACCESS_DENIED);
    first.close();
    // `second` can be used again, since the refused open left no file in it.
    EXPECT_EQ(UserFile::open("\\Device\\KtestNsExclusive", second), STATUS_SUCCESS);
}

TEST_F(NamespaceTest, ADeviceStillInitializingCannotBeOpenedOrAttachedTo)
{
    TestDriver driver;
    Unicode name("\\Device\\KtestNsInit");
    PDEVICE_OBJECT device = nullptr;
    // Created directly and not with the helper: IoCreateDevice leaves DO_DEVICE_INITIALIZING set
    // until the driver clears it, while devices from createDevice can be used at once.
    ASSERT_EQ(IoCreateDevice(driver.object(), 0, name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device), STATUS_SUCCESS);
    EXPECT_TRUE(device->Flags & DO_DEVICE_INITIALIZING);
    UserFile file;
    EXPECT_EQ(UserFile::open("\\Device\\KtestNsInit", file), STATUS_NO_SUCH_DEVICE);
    PDEVICE_OBJECT upper = driver.createDevice();
    // A refused attach returns null instead of the device that would be below.
    EXPECT_EQ(IoAttachDeviceToDeviceStack(upper, device), nullptr);
    IoDeleteDevice(device);
}

} // namespace
