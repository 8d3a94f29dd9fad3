// The system loader: driver images loaded with dlopen(RTLD_NOW | RTLD_LOCAL), each with its own
// globals, DriverEntry called with the service key, and an import nothing exports stopping the
// load.
#include "KernelTest.h"

#include "hkernel/DriverRegistry.h"
#include "hkernel/Loader.h"
#include "hkernel/UserClient.h"

namespace {

using namespace hkernel;
using namespace hkernel::testing;

// Loads real driver images from the test image directory with loadDriver, then checks the returned
// status, the globals, the service key and the devices they create. A load that fails must return
// no driver and leave the list of loaded drivers empty; a load that succeeds is undone with
// unloadDriver before its test ends. The last test loads no image and checks driver object
// extensions on a TestDriver instead.
std::string image(const char* name) { return std::string(KTEST_IMAGE_DIR) + "/" + name + ".so"; }

// Cuts each character to its low byte, so it suits ASCII text only. `text` must not be null and
// must end with a zero character.
std::string narrow(const WCHAR* text)
{
    std::string out;
    for (; *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

class LoaderTest : public KernelTest {};

TEST_F(LoaderTest, EachImageHasItsOwnGlobalsAndGetsItsServiceKey)
{
    const LoadResult a = loadDriver(image("ktest_sample_a"), "ktesta");
    // Loaded while the first image is still in place: if the two shared their globals,
    // g_entryCount would read 2 instead of 1.
    const LoadResult b = loadDriver(image("ktest_sample_b"), "ktestb");
    // Asserted rather than expected, because the lines below use the driver of each result.
    ASSERT_EQ(a.status, STATUS_SUCCESS) << a.message;
    ASSERT_EQ(b.status, STATUS_SUCCESS) << b.message;
    EXPECT_EQ(*static_cast<LONG*>(driverSymbol(a.driver, "g_entryCount")), 1);
    EXPECT_EQ(*static_cast<LONG*>(driverSymbol(b.driver, "g_entryCount")), 1);
    EXPECT_EQ(narrow(static_cast<WCHAR*>(driverSymbol(a.driver, "g_registryPath"))),
              "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ktesta");
    // The key exists although the test never created it, so the load itself must have made it.
    EXPECT_TRUE(driverRegistry().keyExists(registryStorePath(serviceKeyPath("ktesta"))));

    for (const auto& [name, byte] : {std::pair{"\\Device\\KtestSampleA", 0xA1}, {"\\Device\\KtestSampleB", 0xB1}}) {
        UserFile file;
        ASSERT_EQ(UserFile::open(name, file), STATUS_SUCCESS);
        const IoResult read = file.read(4);
        EXPECT_EQ(read.status, STATUS_SUCCESS);
        // Four bytes are asked for and one comes back, so the data has the length the driver
        // returned and not the length requested.
        EXPECT_EQ(read.data, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(byte)})) << name;
    }
    // The files opened in the loop are out of scope by now, so no test file is left on the devices
    // when their drivers go.
    unloadDriver(a.driver);
    unloadDriver(b.driver);
    EXPECT_TRUE(loadedDrivers().empty());
}

TEST_F(LoaderTest, AFailingDriverEntryLeavesNoDriverBehind)
{
    // Has to be in the registry before the load, since DriverEntry runs inside loadDriver. The
    // same image loads without trouble in the test above, where this value is not set.
    setRegistryDword(serviceKeyPath("ktestfail"), "FailEntry", 1);
    const LoadResult result = loadDriver(image("ktest_sample_a"), "ktestfail");
    EXPECT_EQ(result.status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(result.driver, nullptr);
    EXPECT_TRUE(loadedDrivers().empty());
}

TEST_F(LoaderTest, AnImportThatNothingExportsStopsTheLoad)
{
    struct Case {
        const char* image;
        NTSTATUS status;
        const char* reason;
    };
    const Case cases[] = {
        {"ktest_missing_import", STATUS_DRIVER_ENTRYPOINT_NOT_FOUND, "HxKernelNeverExportsThis"},
        {"ktest_importer_missing", STATUS_DRIVER_ENTRYPOINT_NOT_FOUND, "KtestSupportNeverExportsThis"},
        {"ktest_no_such_image", STATUS_OBJECT_NAME_NOT_FOUND, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const LoadResult result = loadDriver(image(c.image), "ktestbroken");
        EXPECT_EQ(result.status, c.status);
        // The message has to name the import that could not be resolved, so that a failed load can
        // be traced to its cause.
        EXPECT_NE(result.message.find(c.reason), std::string::npos) << result.message;
        EXPECT_EQ(result.driver, nullptr);
    }
    EXPECT_TRUE(loadedDrivers().empty());
}

TEST_F(LoaderTest, AnImageImportingOnlyExportedNamesLoads)
{
    const LoadResult result = loadDriver(image("ktest_importer"), "ktestimporter");
    ASSERT_EQ(result.status, STATUS_SUCCESS) << result.message;
    unloadDriver(result.driver);
}

} // namespace

namespace {

using namespace hkernel;
using namespace hkernel::testing;

TEST_F(LoaderTest, DriverObjectExtensionsAreOnePerClientAndLiveWithTheDriver)
{
    TestDriver driver;
    // Only the addresses matter: they identify the clients. Two separate objects are needed, as
    // their values are equal.
    static const char clientA = 0, clientB = 0;
    PVOID a = nullptr, again = nullptr, b = nullptr;
    ASSERT_EQ(IoAllocateDriverObjectExtension(driver.object(), (PVOID)&clientA, 32, &a), STATUS_SUCCESS);
    EXPECT_EQ(IoAllocateDriverObjectExtension(driver.object(), (PVOID)&clientA, 32, &again),
              STATUS_OBJECT_NAME_COLLISION);
    // A refused request must not hand out the existing block through the output pointer.
    EXPECT_EQ(again, nullptr);
    ASSERT_EQ(IoAllocateDriverObjectExtension(driver.object(), (PVOID)&clientB, 8, &b), STATUS_SUCCESS);
    EXPECT_EQ(IoGetDriverObjectExtension(driver.object(), (PVOID)&clientA), a);
    EXPECT_EQ(IoGetDriverObjectExtension(driver.object(), (PVOID)&clientB), b);
    // Index 31 is the last byte of the 32 that were requested.
    EXPECT_EQ(static_cast<UCHAR*>(a)[31], 0) << "zero-filled";
} // the extensions go with the driver object: the leak check stays clean

} // namespace
