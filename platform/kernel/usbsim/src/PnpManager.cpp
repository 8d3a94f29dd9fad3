/*
 * Plays the PnP manager for a simulated device tree. An enumeration asks a device for its bus
 * relations, removes the known children that are no longer reported and brings up the new ones:
 * ids, driver match, add, start, then their own children. Invalidation callbacks record the device
 * and queue a work item, whose worker repeats the enumeration later. Two locks divide the work:
 * pnpThread lets one thread at a time change the tree, while mutex guards the fields for short
 * stretches and is released before a PnP request goes to a device. Where both are held, pnpThread
 * is taken first.
 */
#include "usbsim/PnpManager.h"

#include "usbsim/PnpHarness.h"

#include "hkernel/ComPorts.h"
#include "hkernel/Kernel.h"
#include "hkernel/Pnp.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <set>

namespace usbsim {

namespace {

constexpr ULONG kTextTag = HX_TAG('P', 'n', 'p', 'T');

// Ids match without regard to case. The size test comes first because this form of std::equal
// reads as many characters from b as a has. The unsigned char casts keep negative char values out
// of tolower, which is undefined for them.
bool sameId(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Packs two 32-bit request parameters into one pointer-sized argument, low in bits 0 to 31 and
// high above them. With high 0x409 and low 1 the result is 0x0000040900000001, so ULONG_PTR has to
// be 64 bits wide.
PVOID argument(ULONG low, ULONG high = 0)
{
    return reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(low) | static_cast<ULONG_PTR>(high) << 32);
}

// A query answered with a pool text: the strings, and the block freed.
std::vector<std::string> queryText(PDEVICE_OBJECT pdo, UCHAR minor, PVOID arg, bool multi)
{
    ULONG_PTR info = 0;
    if (!NT_SUCCESS(PnpHarness(nullptr, pdo).pnp(minor, arg, &info)) || info == 0)
        return {};
    PWCHAR text = reinterpret_cast<PWCHAR>(info);
    // The strings are copied out before the block is freed. The device allocated the block and the
    // asker owns it once the query succeeds.
    std::vector<std::string> out = readPnpText(text, multi);
    ExFreePool(text);
    return out;
}

std::string first(const std::vector<std::string>& v) { return v.empty() ? std::string() : v.front(); }

} // namespace

// Builds the pool block that answers an id or text query; whoever receives it frees it with
// ExFreePool. A multi list ends with an extra zero: {"AB","C"} needs 1 + 3 + 2 = 6 characters, A B
// 0 C 0 0. Without multi only the first string is copied. Returns null when the pool is exhausted.
PWCHAR allocatePnpText(const std::vector<std::string>& strings, bool multi)
{
    std::size_t chars = multi ? 1 : 0;
    for (const std::string& s : strings)
        chars += s.size() + 1;
    // A single text with no string still needs one character for its terminator, so that the
    // reader finds an empty string and not a block of zero length.
    if (!multi && strings.empty())
        chars = 1;
    auto* out = static_cast<PWCHAR>(ExAllocatePoolWithTag(PagedPool, chars * sizeof(WCHAR), kTextTag));
    if (!out)
        return nullptr;
    std::size_t at = 0;
    for (const std::string& s : strings) {
        // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9 and not
        // 0xFFE9 where char is signed.
        for (char c : s)
            out[at++] = static_cast<WCHAR>(static_cast<unsigned char>(c));
        out[at++] = 0;
        if (!multi)
            break;
    }
    // Zeroes what is left, which is the closing terminator of a multi list or the unused tail of a
    // single text.
    while (at < chars)
        out[at++] = 0;
    return out;
}

// The reverse of allocatePnpText, keeping the low byte of each character. A multi list stops at
// the first empty string, so an empty list gives no strings, while a single text gives exactly one
// string even when it is empty. The text is not freed here.
std::vector<std::string> readPnpText(PCWSTR text, bool multi)
{
    std::vector<std::string> out;
    if (!text)
        return out;
    for (;;) {
        std::string s;
        while (*text)
            s += static_cast<char>(*text++ & 0xFF);
        if (s.empty() && multi)
            break;
        out.push_back(s);
        ++text;
        if (!multi)
            break;
    }
    return out;
}

// The fields below are guarded by mutex unless noted. nodes and arrival hold the same devices and
// have to change together, because childrenOf looks up each arrival entry with at(), which throws
// when the node is missing.
struct PnpManager::State {
    mutable std::mutex mutex;
    std::vector<DriverBinding> bindings;
    bool installer = true;
    std::map<PDEVICE_OBJECT, ChildDevice> nodes; // every child known, by PDO
    std::vector<PDEVICE_OBJECT> arrival;         // the same, in the order they arrived
    std::set<PDEVICE_OBJECT> surprisedTops;      // devices started by the test, surprise-removed
    std::map<PDEVICE_OBJECT, bool> started;      // devices whose stack has a started function driver
    // Being a set, it merges repeated invalidations of one device into a single enumeration.
    std::set<PDEVICE_OBJECT> invalidated;
    // There is one work item for the whole manager, and itemQueued keeps it from being queued
    // again while it still waits.
    WORK_QUEUE_ITEM item{};
    bool itemQueued = false;
    std::size_t queries = 0;
    unsigned driverKeys = 0;
    // The PnP thread: one enumeration or removal at a time. Invalidations that arrive while it
    // is busy are run by it before it lets go.
    std::recursive_mutex pnpThread;
    int pnpDepth = 0; // guarded by pnpThread

    // Runs f as the PnP thread. The lock is recursive because arrive enumerates the new device
    // from inside an enumeration. The depth count leaves the invalidations collected during f to
    // the outermost call, so that they do not start in the middle of a tree change.
    template <typename F> NTSTATUS onPnpThread(F f)
    {
        std::unique_lock thread(pnpThread);
        ++pnpDepth;
        const NTSTATUS status = f();
        if (--pnpDepth == 0)
            drainInvalidated();
        thread.unlock();
        // An invalidation can land after the last drain but before the unlock, and its worker then
        // gives up because the lock was taken. Looking again after the unlock queues a fresh work
        // item for it.
        requeueLeftovers();
        return status;
    }
    // Removes one device at a time under mutex, so that the enumeration itself runs unlocked and a
    // device invalidated again meanwhile goes back into the set.
    bool takeInvalidated(PDEVICE_OBJECT& pdo)
    {
        std::lock_guard lock(mutex);
        if (invalidated.empty())
            return false;
        pdo = *invalidated.begin();
        invalidated.erase(invalidated.begin());
        return true;
    }
    void drainInvalidated()
    {
        PDEVICE_OBJECT pdo;
        while (takeInvalidated(pdo))
            enumerateNow(pdo);
    }
    void requeueLeftovers()
    {
        std::lock_guard lock(mutex);
        if (invalidated.empty() || itemQueued)
            return;
        itemQueued = true;
        ExInitializeWorkItem(&item, &State::worker, this);
        ExQueueWorkItem(&item, DelayedWorkQueue);
    }

    // Call with mutex held. The children come back in the order they arrived.
    std::vector<PDEVICE_OBJECT> childrenOf(PDEVICE_OBJECT parent) const
    {
        std::vector<PDEVICE_OBJECT> out;
        for (PDEVICE_OBJECT pdo : arrival)
            if (nodes.at(pdo).parent == parent)
                out.push_back(pdo);
        return out;
    }

    // Call with mutex held. The device's ids are the outer loops, so the rank of an id counts for
    // more than the order of the bindings: a binding for the first hardware id wins over an older
    // binding for the second, and compatible ids are tried last. matched receives the device's own
    // spelling of the id.
    const DriverBinding* match(const ChildDevice& c, std::string& matched) const
    {
        for (const auto* ids : {&c.hardwareIds, &c.compatibleIds})
            for (const std::string& id : *ids)
                for (const DriverBinding& b : bindings)
                    if (sameId(b.id, id)) {
                        matched = id;
                        return &b;
                    }
        return nullptr;
    }

    NTSTATUS enumerate(PDEVICE_OBJECT parent)
    {
        return onPnpThread([&] { return enumerateNow(parent); });
    }
    NTSTATUS enumerateNow(PDEVICE_OBJECT parent);
    void arrive(PDEVICE_OBJECT parent, PDEVICE_OBJECT pdo);
    void leave(PDEVICE_OBJECT pdo, bool surprise);
    void forget(PDEVICE_OBJECT pdo);

    static void worker(PVOID context);
};

// A new child: its ids and texts, its keys, its driver, and its own children.
void PnpManager::State::arrive(PDEVICE_OBJECT parent, PDEVICE_OBJECT pdo)
{
    ChildDevice c;
    c.pdo = pdo;
    c.parent = parent;
    c.deviceId = first(queryText(pdo, IRP_MN_QUERY_ID, argument(BusQueryDeviceID), false));
    c.hardwareIds = queryText(pdo, IRP_MN_QUERY_ID, argument(BusQueryHardwareIDs), true);
    c.compatibleIds = queryText(pdo, IRP_MN_QUERY_ID, argument(BusQueryCompatibleIDs), true);
    c.instanceId = first(queryText(pdo, IRP_MN_QUERY_ID, argument(BusQueryInstanceID), false));
    PnpHarness(nullptr, pdo).queryCapabilities(c.capabilities);
    c.description = first(queryText(pdo, IRP_MN_QUERY_DEVICE_TEXT, argument(DeviceTextDescription, 0x409), false));
    c.location = first(queryText(pdo, IRP_MN_QUERY_DEVICE_TEXT, argument(DeviceTextLocationInformation, 0x409), false));
    // The state query is optional: when it fails, c.state keeps its default.
    ULONG_PTR state = 0;
    if (NT_SUCCESS(PnpHarness(nullptr, pdo).pnp(IRP_MN_QUERY_PNP_DEVICE_STATE, nullptr, &state)))
        c.state = static_cast<PNP_DEVICE_STATE>(state);

    std::string matched;
    const DriverBinding* binding;
    bool installer;
    unsigned key;
    {
        std::lock_guard lock(mutex);
        binding = match(c, matched);
        installer = this->installer;
        // A key number is used up by each arriving child, with or without a driver, and is not
        // handed out again.
        key = driverKeys++;
    }
    char keyName[16];
    // Key 7 gives "\0007", which is appended to the class GUID. A child without a binding is filed
    // under the ports class.
    std::snprintf(keyName, sizeof keyName, "\\%04u", key);
    const std::string classGuid = binding ? binding->classGuid : std::string(kPortsClassGuid);
    // The ids and the driver key are registered before the COM port is installed and before
    // AddDevice runs, so both can find them.
    hkernel::registerPhysicalDevice(pdo, {c.deviceId + "\\" + c.instanceId, classGuid + keyName});
    if (binding) {
        c.driver = binding->driver;
        c.matchedId = matched;
        if (installer && sameId(binding->classGuid, kPortsClassGuid))
            c.comNumber = hkernel::installComPort(pdo);
    }
    {
        std::lock_guard lock(mutex);
        // The node is listed before its driver is added, so a child whose driver fails still shows
        // up in children() with its statuses.
        nodes[pdo] = c;
        arrival.push_back(pdo);
    }
    if (!c.driver)
        return;
    PnpHarness harness(c.driver, pdo);
    const NTSTATUS added = harness.addDevice();
    // STATUS_PENDING marks a start that was not attempted because AddDevice failed.
    const NTSTATUS startedStatus = NT_SUCCESS(added) ? harness.start() : STATUS_PENDING;
    {
        std::lock_guard lock(mutex);
        nodes[pdo].addStatus = added;
        nodes[pdo].startStatus = startedStatus;
        started[pdo] = NT_SUCCESS(added) && NT_SUCCESS(startedStatus);
    }
    if (NT_SUCCESS(added) && NT_SUCCESS(startedStatus))
        enumerate(pdo);
}

// Drops a device from the tree. A device that is not in nodes, such as one started directly by a
// test, has no reference to release. Erasing it from invalidated keeps a later drain from
// enumerating a device that has been removed.
void PnpManager::State::forget(PDEVICE_OBJECT pdo)
{
    std::lock_guard lock(mutex);
    if (nodes.erase(pdo)) {
        arrival.erase(std::find(arrival.begin(), arrival.end(), pdo));
        ObDereferenceObject(pdo); // the reference the relations list handed over
    }
    started.erase(pdo);
    invalidated.erase(pdo);
}

// A child gone from its bus: its own children first.
void PnpManager::State::leave(PDEVICE_OBJECT pdo, bool surprise)
{
    std::vector<PDEVICE_OBJECT> below;
    bool wasStarted;
    {
        std::lock_guard lock(mutex);
        below = childrenOf(pdo);
        // count() goes first because operator[] alone would add an entry for an unknown device.
        wasStarted = started.count(pdo) && started[pdo];
    }
    // This walks a copy, since each nested leave() edits nodes and arrival.
    for (PDEVICE_OBJECT c : below)
        leave(c, surprise);
    PnpHarness harness(nullptr, pdo);
    // Surprise removal goes only to a device whose function driver had started; the remove request
    // follows in either case.
    if (surprise && wasStarted)
        harness.surpriseRemoval();
    harness.remove();
    forget(pdo);
}

NTSTATUS PnpManager::State::enumerateNow(PDEVICE_OBJECT parent)
{
    ULONG_PTR info = 0;
    const NTSTATUS status = PnpHarness(nullptr, parent).pnp(IRP_MN_QUERY_DEVICE_RELATIONS, argument(BusRelations), &info);
    {
        std::lock_guard lock(mutex);
        ++queries;
    }
    // An untouched STATUS_NOT_SUPPORTED with no list means the stack does not enumerate children,
    // which is normal for a leaf device.
    if (status == STATUS_NOT_SUPPORTED && info == 0)
        return STATUS_SUCCESS; // not a bus
    // On a real failure the known children stay as they are.
    if (!NT_SUCCESS(status))
        return status;
    std::vector<PDEVICE_OBJECT> reported;
    if (auto* relations = reinterpret_cast<PDEVICE_RELATIONS>(info)) {
        for (ULONG i = 0; i < relations->Count; ++i)
            reported.push_back(relations->Objects[i]);
        // Only the list is freed. The references to the devices in it now belong to this code: one
        // is kept per new child and released in forget().
        ExFreePool(relations);
    }
    std::vector<PDEVICE_OBJECT> known;
    {
        std::lock_guard lock(mutex);
        known = childrenOf(parent);
    }
    for (PDEVICE_OBJECT pdo : known)
        if (std::find(reported.begin(), reported.end(), pdo) == reported.end())
            leave(pdo, true);
    for (PDEVICE_OBJECT pdo : reported) {
        bool isKnown;
        {
            std::lock_guard lock(mutex);
            // Looked up afresh for each entry, so a device listed twice arrives once and its
            // second reference is dropped.
            isKnown = nodes.count(pdo) != 0;
        }
        if (isKnown)
            ObDereferenceObject(pdo); // one reference per known child is enough
        else
            arrive(parent, pdo);
    }
    return STATUS_SUCCESS;
}

void PnpManager::State::worker(PVOID context)
{
    auto* s = static_cast<State*>(context);
    std::unique_lock thread(s->pnpThread, std::try_to_lock);
    {
        std::lock_guard lock(s->mutex);
        // Cleared even when the PnP thread is busy, because otherwise no later invalidation could
        // queue the item again.
        s->itemQueued = false;
    }
    if (!thread.owns_lock())
        return; // the PnP thread is busy: it runs the invalidations before it lets go
    // Raising the depth keeps enumerations nested in this drain from starting a drain of their
    // own.
    ++s->pnpDepth;
    s->drainInvalidated();
    --s->pnpDepth;
    thread.unlock();
    s->requeueLeftovers();
}

PnpManager::PnpManager() : state_(std::make_shared<State>())
{
    // The callback holds a weak reference, so it neither keeps the state alive nor acts after the
    // manager is gone.
    std::weak_ptr<State> weak = state_;
    hkernel::onInvalidateRelations([weak](PDEVICE_OBJECT pdo, DEVICE_RELATION_TYPE type) {
        std::shared_ptr<State> s = weak.lock();
        if (!s || type != BusRelations)
            return;
        std::lock_guard lock(s->mutex);
        s->invalidated.insert(pdo);
        // An item that is already waiting will serve this device too, because the worker drains
        // the whole set.
        if (s->itemQueued)
            return;
        s->itemQueued = true;
        ExInitializeWorkItem(&s->item, &State::worker, s.get());
        ExQueueWorkItem(&s->item, DelayedWorkQueue);
    });
}

PnpManager::~PnpManager()
{
    // Outstanding work settles while the state still exists, since the work item carries a raw
    // pointer to it. Only then is the callback taken away and the reference to each remaining
    // child released.
    hkernel::settle();
    hkernel::onInvalidateRelations({});
    std::lock_guard lock(state_->mutex);
    for (auto& [pdo, node] : state_->nodes)
        ObDereferenceObject(pdo);
    state_->nodes.clear();
    state_->arrival.clear();
}

// Bindings are consulted when a child arrives, so a new one does not affect children already
// present.
void PnpManager::bind(DriverBinding binding)
{
    std::lock_guard lock(state_->mutex);
    state_->bindings.push_back(std::move(binding));
}

void PnpManager::setClassInstaller(bool enabled)
{
    std::lock_guard lock(state_->mutex);
    state_->installer = enabled;
}

NTSTATUS PnpManager::startDevice(PDEVICE_OBJECT pdo, PDRIVER_OBJECT driver)
{
    return state_->onPnpThread([&] { return startDeviceNow(pdo, driver); });
}

// Starts a device the test supplies itself. It is noted in started but gets no node, and on
// failure nothing is recorded. The result after a good start is that of enumerating its children.
NTSTATUS PnpManager::startDeviceNow(PDEVICE_OBJECT pdo, PDRIVER_OBJECT driver)
{
    PnpHarness harness(driver, pdo);
    NTSTATUS status = harness.addDevice();
    if (NT_SUCCESS(status))
        status = harness.start();
    if (!NT_SUCCESS(status))
        return status;
    {
        std::lock_guard lock(state_->mutex);
        state_->started[pdo] = true;
    }
    return state_->enumerate(pdo);
}

NTSTATUS PnpManager::enumerate(PDEVICE_OBJECT pdo) { return state_->enumerate(pdo); }

NTSTATUS PnpManager::removeDevice(PDEVICE_OBJECT pdo)
{
    return state_->onPnpThread([&] { return removeDeviceNow(pdo); });
}

NTSTATUS PnpManager::removeDeviceNow(PDEVICE_OBJECT pdo)
{
    // Every device of the subtree, children before their parents.
    std::vector<PDEVICE_OBJECT> order;
    std::vector<bool> surprised;
    {
        std::lock_guard lock(state_->mutex);
        std::vector<PDEVICE_OBJECT> stack{pdo};
        while (!stack.empty()) {
            PDEVICE_OBJECT d = stack.back();
            stack.pop_back();
            // Inserting at the front puts children ahead of their parents. For A with children B
            // and C, and D below C, the order grows as A, then C A, then D C A, then B D C A.
            order.insert(order.begin(), d);
            for (PDEVICE_OBJECT c : state_->childrenOf(d))
                stack.push_back(c);
        }
        for (PDEVICE_OBJECT d : order) {
            const auto it = state_->nodes.find(d);
            // An enumerated child carries its surprise mark in its node; a device without a node
            // has it in surprisedTops.
            surprised.push_back(it != state_->nodes.end() ? it->second.surpriseRemoved : state_->surprisedTops.count(d) != 0);
        }
    }
    std::vector<PDEVICE_OBJECT> queried;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // A device that was surprise-removed cannot object any more, so it gets no query and goes
        // straight to the remove request.
        if (surprised[i])
            continue;
        const NTSTATUS s = PnpHarness(nullptr, order[i]).queryRemove();
        if (!NT_SUCCESS(s)) {
            // One refusal calls the whole removal off: the devices that had agreed are told to
            // carry on, then the one that refused, and no device is removed.
            for (PDEVICE_OBJECT d : queried)
                PnpHarness(nullptr, d).cancelRemove();
            PnpHarness(nullptr, order[i]).cancelRemove();
            return s;
        }
        queried.push_back(order[i]);
    }
    for (PDEVICE_OBJECT d : order) {
        PnpHarness(nullptr, d).remove();
        // The device named by the caller is not forgotten here; a node it may have keeps its
        // reference.
        if (d != pdo)
            state_->forget(d);
    }
    std::lock_guard lock(state_->mutex);
    state_->started.erase(pdo);
    state_->surprisedTops.erase(pdo);
    return STATUS_SUCCESS;
}

void PnpManager::surpriseRemoveDevice(PDEVICE_OBJECT pdo)
{
    state_->onPnpThread([&] {
        surpriseRemoveDeviceNow(pdo);
        return STATUS_SUCCESS;
    });
}

void PnpManager::surpriseRemoveDeviceNow(PDEVICE_OBJECT pdo)
{
    std::vector<PDEVICE_OBJECT> order;
    {
        std::lock_guard lock(state_->mutex);
        std::vector<PDEVICE_OBJECT> stack{pdo};
        while (!stack.empty()) {
            PDEVICE_OBJECT d = stack.back();
            stack.pop_back();
            order.insert(order.begin(), d);
            for (PDEVICE_OBJECT c : state_->childrenOf(d))
                stack.push_back(c);
        }
    }
    for (PDEVICE_OBJECT d : order) {
        PnpHarness(nullptr, d).surpriseRemoval();
        // Taken after the request was sent, so the drivers run without mutex held. The devices
        // stay in the tree with their mark until a remove follows.
        std::lock_guard lock(state_->mutex);
        if (auto it = state_->nodes.find(d); it != state_->nodes.end())
            it->second.surpriseRemoved = true;
        else
            state_->surprisedTops.insert(d);
    }
}

std::vector<ChildDevice> PnpManager::children(PDEVICE_OBJECT parent) const
{
    std::lock_guard lock(state_->mutex);
    std::vector<ChildDevice> out;
    for (PDEVICE_OBJECT pdo : state_->childrenOf(parent))
        out.push_back(state_->nodes.at(pdo));
    return out;
}

std::size_t PnpManager::relationQueries() const
{
    std::lock_guard lock(state_->mutex);
    return state_->queries;
}

} // namespace usbsim
