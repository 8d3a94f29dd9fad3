// Driver entry of the CDC ACM serial driver: service parameters and their write-back, stale port
// registrations, the private COM port bitmap with its claims and releases, the version code,
// and both images loading through the system loader.
#include "AcmDriver.h"

#include "KernelTest.h"
#include "hkernel/ComPorts.h"
#include "hkernel/DriverRegistry.h"
#include "hkernel/Loader.h"
#include "hkernel/Pool.h"

#include <optional>

namespace {

using namespace hkernel;
using hkernel::testing::KernelTest;

const std::string kVersionKey = "\\Registry\\Machine\\Software\\Microsoft\\Windows NT\\CurrentVersion";

// The driver is linked into the test, so AcmDriver can be read directly after a load. SetUp loads
// nothing: a test first arranges the registry and then calls load().
class AcmDriverTest : public KernelTest {
protected:
    // The driver must go while the simulated kernel still exists, so the base class is torn down
    // last. driver_ is null when a test loads its images itself.
    void TearDown() override
    {
        if (driver_)
            unloadDriver(driver_);
        KernelTest::TearDown();
    }
    // Unloads the previous driver first, so a second call acts like a driver restart over the
    // registry the first one left. driver_ is cleared before the entry runs, so TearDown cannot
    // unload the old driver twice.
    NTSTATUS load()
    {
        if (driver_)
            unloadDriver(driver_);
        driver_ = nullptr;
        const LoadResult r = createDriver("UsbKwtCom", &DriverEntry);
        driver_ = r.driver;
        return r.status;
    }
    std::string service() const { return serviceKeyPath("UsbKwtCom"); }
    void setPrivate(std::vector<std::uint8_t> bytes) { setRegistryValue(service(), "ComDB", REG_BINARY, std::move(bytes)); }
    std::vector<std::uint8_t> privateBitmap() const
    {
        // An absent ComDB and one of zero length both come back as an empty vector, so comparing
        // with {} does not tell them apart.
        const std::optional<RegistryValue> v = registryValue(service(), "ComDB");
        return v ? v->data : std::vector<std::uint8_t>{};
    }

    PDRIVER_OBJECT driver_ = nullptr;
};

TEST_F(AcmDriverTest, FirstLoadWritesTheFiveDefaultsAndALaterLoadKeepsWhatIsThere)
{
    ASSERT_EQ(load(), STATUS_SUCCESS);
    const std::pair<const char*, std::uint32_t> written[] = {
        {"ForceFifoEnable", 1}, {"RxFIFO", 8}, {"TxFIFO", 14}, {"PermitShare", 0}, {"LogFifo", 0}};
    for (const auto& [name, value] : written)
        EXPECT_EQ(registryDword(service(), name), std::optional<std::uint32_t>(value)) << name;
    // These two parameters are read but not written back when they are absent.
    EXPECT_FALSE(registryDword(service(), "BreakOnEntry"));
    EXPECT_FALSE(registryDword(service(), "DebugLevel"));
    EXPECT_EQ(AcmDriver.Defaults.LogFifo, 1u) << "written as 0, kept as 1";
    EXPECT_EQ(AcmDriver.Defaults.TxFIFO, 14u);
    EXPECT_EQ(AcmDriver.Defaults.DriverObject, driver_);

    setRegistryDword(service(), "TxFIFO", 3);
    setRegistryDword(service(), "DebugLevel", 2);
    ASSERT_EQ(load(), STATUS_SUCCESS);
    EXPECT_EQ(registryDword(service(), "TxFIFO"), std::optional<std::uint32_t>(3));
    EXPECT_EQ(AcmDriver.Defaults.TxFIFO, 3u);
    EXPECT_EQ(AcmDriver.Defaults.DebugLevel, 2u);
    EXPECT_EQ(AcmDriver.Defaults.LogFifo, 0u) << "present: taken as it is";
}

TEST_F(AcmDriverTest, StaleRegistrationsOfIndexesBelow100AreRemoved)
{
    // 99 and 100 lie on either side of the limit, and Serial0 has another prefix in the same
    // shared key; the last two must survive.
    for (const char* name : {"\\Device\\DIV_Uzerez0", "\\Device\\DIV_Uzerez7", "\\Device\\DIV_Uzerez99",
                             "\\Device\\DIV_Uzerez100", "\\Device\\Serial0"})
        setRegistryString(kSerialCommKey, name, "COM9");
    ASSERT_EQ(load(), STATUS_SUCCESS);
    EXPECT_EQ(serialCommValues(), (std::map<std::string, std::string>{{"\\Device\\DIV_Uzerez100", "COM9"},
                                                                        {"\\Device\\Serial0", "COM9"}}));
}

TEST_F(AcmDriverTest, PrivateBitmapIsACopyOfTheSystemsWhenItCanBeRead)
{
    setPrivate({0xAA});
    ASSERT_EQ(load(), STATUS_SUCCESS);
    EXPECT_EQ(privateBitmap(), (std::vector<std::uint8_t>{0xAA})) << "no system bitmap: the copy stays";
    // The 20 bytes replace the earlier 0xAA completely; nothing is merged.
    setComDb(std::vector<std::uint8_t>(20, 0x01)); // longer than the first 16-byte read
    ASSERT_EQ(load(), STATUS_SUCCESS);
    EXPECT_EQ(privateBitmap(), std::vector<std::uint8_t>(20, 0x01));
    EXPECT_EQ(comDb(), std::vector<std::uint8_t>(20, 0x01)) << "the system's is never written";
}

TEST_F(AcmDriverTest, ClaimsFollowTheBitmapRules)
{
    ASSERT_EQ(load(), STATUS_SUCCESS);
    // Bit n of byte k stands for COM(8k + n + 1). 0xE0 in byte 0 takes COM6 to COM8, the eleven
    // 0xFF bytes COM9 to COM96, and 0x07 in byte 12 COM97 to COM99.
    std::vector<std::uint8_t> from6To99(13, 0xFF);
    from6To99[0] = 0xE0;
    from6To99[12] = 0x07;
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> initial; // none: no value
        std::vector<LONG> claims;
        std::vector<std::uint8_t> after;
    };
    // In byte 0 the search starts at bit 5: claiming COM6 and COM7 sets 0x20 and 0x40, giving
    // 0x60. An appended byte is taken from bit 0, so an empty bitmap yields COM1 (0x01), and the
    // next claim returns to byte 0 for COM6, giving 0x21. A failed claim returns -1 and leaves the
    // bitmap as it was.
    const Case cases[] = {
        {"byte 0 empty: COM6, then COM7", std::vector<std::uint8_t>{0x00}, {6, 7}, {0x60}},
        {"E0 FF: a byte appended for COM17", std::vector<std::uint8_t>{0xE0, 0xFF}, {17}, {0xE0, 0xFF, 0x01}},
        {"zero length: COM1 by the append rule", std::vector<std::uint8_t>{}, {1, 6}, {0x21}},
        {"COM6 to COM99 taken", from6To99, {-1}, from6To99},
        {"no value", std::nullopt, {-1}, {}},
    };
    for (const Case& c : cases) {
        // The bitmap of the previous case would otherwise remain, and the last case needs the
        // value to be absent.
        driverRegistry().deleteValue(registryStorePath(service()), "ComDB");
        if (c.initial)
            setPrivate(*c.initial);
        std::vector<LONG> claimed;
        for (std::size_t i = 0; i < c.claims.size(); ++i)
            claimed.push_back(AcmClaimComNumber());
        EXPECT_EQ(claimed, c.claims) << c.name;
        EXPECT_EQ(privateBitmap(), c.after) << c.name;
    }
    // Counted after the whole loop, so a buffer left behind by a successful or a failed claim
    // would show here.
    EXPECT_EQ(poolBlocks(ACM_POOL_TAG), 1u) << "only the service key path";
}

TEST_F(AcmDriverTest, ReleaseClearsOnlyNumbersTheBitmapHolds)
{
    ASSERT_EQ(load(), STATUS_SUCCESS);
    setPrivate({0xFF});
    // One byte covers COM1 to COM8, so 9 is the first number past its end; 0 and -1 are no port
    // numbers.
    for (LONG ignored : {0, -1, 9})
        AcmReleaseComNumber(ignored);
    EXPECT_EQ(privateBitmap(), (std::vector<std::uint8_t>{0xFF}));
    // COM3 is bit 2, so 0xFF loses 0x04 and becomes 0xFB.
    AcmReleaseComNumber(3);
    EXPECT_EQ(privateBitmap(), (std::vector<std::uint8_t>{0xFB}));
    EXPECT_EQ(AcmClaimComNumber(), 9) << "COM3 is never taken from byte 0: a byte is appended";
}

TEST_F(AcmDriverTest, VersionCodeFromTheCurrentVersionText)
{
    // The code is not simply the text without its dot: 6.1 gives 60, and 5.2 shares 51 with 5.1.
    // An absent or longer text gives 0.
    const std::pair<std::optional<std::string>, ULONG> cases[] = {
        {"6.1", 60}, {"5.0", 50}, {"5.1", 51}, {"5.2", 51}, {std::nullopt, 0}, {"10.0.1", 0}};
    for (const auto& [text, code] : cases) {
        driverRegistry().deleteValue(registryStorePath(kVersionKey), "CurrentVersion");
        if (text)
            setRegistryString(kVersionKey, "CurrentVersion", *text);
        // The absent case follows one that gave 51, so a code kept from the previous load would be
        // noticed.
        ASSERT_EQ(load(), STATUS_SUCCESS);
        EXPECT_EQ(AcmDriver.OsVersionCode, code) << text.value_or("(absent)");
    }
}

TEST_F(AcmDriverTest, WithoutPoolForThePathTheLoadFails)
{
    failTag(ACM_POOL_TAG);
    EXPECT_EQ(load(), STATUS_INSUFFICIENT_RESOURCES);
    // A successful first load writes RxFIFO, so its absence shows that the entry gave up before
    // writing the defaults.
    EXPECT_FALSE(registryDword(service(), "RxFIFO")) << "nothing else happened";
}

TEST_F(AcmDriverTest, BothImagesLoadAndCleanUpTheirOwnNames)
{
    setRegistryString(kSerialCommKey, "\\Device\\DIV_Uzerez3", "COM9");
    setRegistryString(kSerialCommKey, "\\Device\\KWT_2GMDM_3", "COM8");
    // Here the built images go through the loader instead of the linked DriverEntry. Each removes
    // stale names with its own prefix, so the DIV_Uzerez3 entry outlives this load and goes with
    // the next.
    const LoadResult other = loadDriver(ACM_IMAGE_DIR "/Kwt2GMdm_x64.so", "Kwt2GMdm");
    ASSERT_EQ(other.status, STATUS_SUCCESS) << other.message;
    EXPECT_EQ(serialCommValues(), (std::map<std::string, std::string>{{"\\Device\\DIV_Uzerez3", "COM9"}}));
    const LoadResult kwt = loadDriver(ACM_IMAGE_DIR "/UsbKwtCom_x64.so", "UsbKwtCom");
    ASSERT_EQ(kwt.status, STATUS_SUCCESS) << kwt.message;
    EXPECT_TRUE(serialCommValues().empty());
    EXPECT_EQ(registryDword(serviceKeyPath("Kwt2GMdm"), "RxFIFO"), std::optional<std::uint32_t>(8));
    unloadDriver(other.driver);
    unloadDriver(kwt.driver);
    // Unloading frees the service key path too, the one block that the other tests still count
    // while the driver is loaded.
    EXPECT_EQ(poolBlocks(ACM_POOL_TAG), 0u);
}

} // namespace
