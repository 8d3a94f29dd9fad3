// COM-port registration state: the arbiter's bitmap, PortName and SERIALCOMM, all kept in the
// drivers' registry so that the drivers see exactly what a test set up or inspects.
#include "hkernel/ComPorts.h"

#include "hkernel/DriverRegistry.h"
#include "hkernel/Pnp.h"

#include <cctype>
#include <mutex>

namespace hkernel {

namespace {

// Hands out COM port numbers from a bitmap in the registry and reads the port names recorded
// there. Nothing is cached: a query or claim reads the bitmap afresh, and a change writes the
// whole value back under this one mutex. The private helpers take no lock, so the public functions
// lock first and then call them; the mutex is not recursive. installComPort joins the two halves,
// claiming a number and storing it as the device's PortName.
std::mutex& arbiterMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

std::vector<std::uint8_t> readDb()
{
    const std::optional<RegistryValue> v = registryValue(kComNameArbiterKey, "ComDB");
    return v ? v->data : std::vector<std::uint8_t>{};
}

void writeDb(std::vector<std::uint8_t> bitmap)
{
    setRegistryValue(kComNameArbiterKey, "ComDB", REG_BINARY, std::move(bitmap));
}

// Port n is bit n - 1, lowest bit first: COM10 is bit 9, so byte 1, mask 0x02. A number past the
// end of a short bitmap counts as free. The caller rules out 0, which would wrap.
bool inUse(const std::vector<std::uint8_t>& db, unsigned number)
{
    const unsigned bit = number - 1;
    return bit / 8 < db.size() && (db[bit / 8] >> (bit % 8) & 1) != 0;
}

void mark(std::vector<std::uint8_t>& db, unsigned number, bool used)
{
    const unsigned bit = number - 1;
    // Grows a missing or short bitmap first, since the index below is not checked.
    if (db.size() < kComDbBytes)
        db.resize(kComDbBytes, 0);
    if (used)
        db[bit / 8] = static_cast<std::uint8_t>(db[bit / 8] | 1u << (bit % 8));
    else
        db[bit / 8] = static_cast<std::uint8_t>(db[bit / 8] & ~(1u << (bit % 8)));
}

unsigned comNumberOf(const std::string& name)
{
    // Length 4 to 6 means one to three digits, so "com12" gives 12, while "COM1x" and "COM1000"
    // give 0, the same answer as for COM0.
    if (name.size() < 4 || name.size() > 6 || std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(name[2])) != 'M')
        return 0;
    unsigned n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return 0;
        n = n * 10 + static_cast<unsigned>(name[i] - '0');
    }
    return n;
}

} // namespace

std::vector<std::uint8_t> comDb()
{
    std::lock_guard lock(arbiterMutex());
    return readDb();
}

void setComDb(std::vector<std::uint8_t> bitmap)
{
    std::lock_guard lock(arbiterMutex());
    writeDb(std::move(bitmap));
}

bool comNumberInUse(unsigned number)
{
    std::lock_guard lock(arbiterMutex());
    return number >= 1 && inUse(readDb(), number);
}

// Takes the lowest free number. Search, mark and write share one lock, so two callers cannot get
// the same one; 0 means the bitmap is full.
unsigned claimComNumber()
{
    std::lock_guard lock(arbiterMutex());
    std::vector<std::uint8_t> db = readDb();
    for (unsigned n = 1; n <= kComDbBytes * 8; ++n)
        if (!inUse(db, n)) {
            mark(db, n, true);
            writeDb(std::move(db));
            return n;
        }
    return 0;
}

bool claimComNumber(unsigned number)
{
    if (number < 1 || number > kComDbBytes * 8)
        return false;
    std::lock_guard lock(arbiterMutex());
    std::vector<std::uint8_t> db = readDb();
    if (inUse(db, number))
        return false;
    mark(db, number, true);
    writeDb(std::move(db));
    return true;
}

bool releaseComNumber(unsigned number)
{
    if (number < 1 || number > kComDbBytes * 8)
        return false;
    std::lock_guard lock(arbiterMutex());
    std::vector<std::uint8_t> db = readDb();
    if (!inUse(db, number))
        return false;
    mark(db, number, false);
    writeDb(std::move(db));
    return true;
}

unsigned portNameNumber(PDEVICE_OBJECT pdo)
{
    const std::optional<std::string> name = registryString(deviceKeyPath(pdo), "PortName");
    return name ? comNumberOf(*name) : 0;
}

// A device that already has a usable PortName keeps it and claims nothing, so a second call
// returns the same number.
unsigned installComPort(PDEVICE_OBJECT pdo)
{
    if (!isPhysicalDevice(pdo))
        return 0;
    if (const unsigned existing = portNameNumber(pdo))
        return existing;
    const unsigned n = claimComNumber();
    if (n != 0)
        setRegistryString(deviceKeyPath(pdo), "PortName", "COM" + std::to_string(n));
    return n;
}

std::map<std::string, std::string> serialCommValues()
{
    std::map<std::string, std::string> out;
    const std::string path = registryStorePath(kSerialCommKey);
    std::string name;
    hregistry::Value value;
    // A value that yields no text is left out.
    for (std::size_t i = 0; driverRegistry().enumValue(path, i, name, value) == hregistry::Status::Ok; ++i)
        if (const std::optional<std::string> text = registryString(kSerialCommKey, name))
            out[name] = *text;
    return out;
}

} // namespace hkernel
