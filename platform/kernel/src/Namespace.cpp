/*
 * Keeps one table of device names and symbolic links and resolves paths through it. Each name is
 * first brought to its canonical prefix and then upper-cased to form the key, so the different
 * spellings of a name meet in one entry. The entry keeps the canonical name in its original case
 * for reports. nsResolve follows links until it reaches a device, and deviceByName builds on it. A
 * single mutex guards the table and is not recursive, so code holding it must not call another
 * function that locks it.
 */
#include "Namespace.h"

#include "FaultReport.h"
#include "Text.h"

#include <map>
#include <mutex>

namespace hkernel::detail {

namespace {

// Comes in three forms: a device (isLink false, device set), a link to a name (target set) and a
// link straight to a device (isLink true, device set, target empty).
struct Entry {
    std::u16string name; // as created, canonical prefix
    bool isLink = false;
    std::u16string target;
    PDEVICE_OBJECT device = nullptr;
};

struct NsState {
    std::mutex mutex;
    std::map<std::u16string, Entry> entries; // keyed by the upper-cased canonical name
};

NsState& state()
{
    static NsState* s = new NsState;
    return *s;
}

std::u16string canonical(const std::u16string& name)
{
    static const std::u16string prefixes[] = {u"\\DosDevices\\", u"\\GLOBAL??\\"};
    for (const std::u16string& p : prefixes)
        if (name.size() >= p.size() && sameText(std::u16string_view(name).substr(0, p.size()), p))
            return u"\\??\\" + name.substr(p.size());
    return name;
}

bool validName(const std::u16string& name) { return name.size() > 1 && name[0] == u'\\'; }

} // namespace

NTSTATUS nsInsertDevice(const std::u16string& name, PDEVICE_OBJECT device)
{
    if (!validName(name))
        return STATUS_OBJECT_NAME_INVALID;
    const std::u16string c = canonical(name);
    std::lock_guard lock(state().mutex);
    // emplace leaves an existing entry untouched, so a collision cannot displace the first owner
    // of a name.
    const auto [it, inserted] = state().entries.emplace(upcased(c), Entry{c, false, {}, device});
    return inserted ? STATUS_SUCCESS : STATUS_OBJECT_NAME_COLLISION;
}

void nsRemoveDevice(const std::u16string& name, PDEVICE_OBJECT device)
{
    std::lock_guard lock(state().mutex);
    const auto it = state().entries.find(upcased(canonical(name)));
    // The device must match too, so removing one device cannot take away a name that is held by
    // another or by a link.
    if (it != state().entries.end() && !it->second.isLink && it->second.device == device)
        state().entries.erase(it);
}

// The target need not exist yet, since it is looked up only when a path is resolved. It is stored
// in canonical form, so nsResolve can use it directly.
NTSTATUS nsCreateLink(const std::u16string& link, const std::u16string& target)
{
    if (!validName(link) || !validName(target))
        return STATUS_OBJECT_NAME_INVALID;
    const std::u16string c = canonical(link);
    std::lock_guard lock(state().mutex);
    const auto [it, inserted] =
        state().entries.emplace(upcased(c), Entry{c, true, canonical(target), nullptr});
    return inserted ? STATUS_SUCCESS : STATUS_OBJECT_NAME_COLLISION;
}

NTSTATUS nsCreateDeviceLink(const std::u16string& link, PDEVICE_OBJECT device)
{
    if (!validName(link))
        return STATUS_OBJECT_NAME_INVALID;
    const std::u16string c = canonical(link);
    std::lock_guard lock(state().mutex);
    const auto [it, inserted] = state().entries.emplace(upcased(c), Entry{c, true, {}, device});
    return inserted ? STATUS_SUCCESS : STATUS_OBJECT_NAME_COLLISION;
}

NTSTATUS nsDeleteLink(const std::u16string& link)
{
    std::lock_guard lock(state().mutex);
    const auto it = state().entries.find(upcased(canonical(link)));
    // A device name is answered like an unknown one; only links can be deleted here.
    if (it == state().entries.end() || !it->second.isLink)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    state().entries.erase(it);
    return STATUS_SUCCESS;
}

bool nsExists(const std::u16string& name)
{
    std::lock_guard lock(state().mutex);
    return state().entries.count(upcased(canonical(name))) != 0;
}

// The output parameters are written only when a device is found.
PDEVICE_OBJECT nsResolve(const std::u16string& path, std::u16string& remainder,
                         std::u16string& deviceName)
{
    std::u16string current = canonical(path);
    std::lock_guard lock(state().mutex);
    // The bound ends the search when links form a circle; the path then counts as unknown.
    for (int depth = 0; depth < 16; ++depth) {
        // The longest prefix that ends at a component boundary and names an entry.
        const Entry* found = nullptr;
        std::size_t length = 0;
        // Tries the longest prefix first. For "\Device\Foo\Tsp" it looks up the whole path, then
        // "\Device\Foo"; if that is a device, the remainder is "\Tsp". Cutting only before a
        // backslash keeps "\Device\Foo" from matching "\Device\Foobar".
        for (std::size_t cut = current.size(); cut > 1; --cut) {
            if (cut != current.size() && current[cut] != u'\\')
                continue;
            const auto it = state().entries.find(upcased(current.substr(0, cut)));
            if (it != state().entries.end()) {
                found = &it->second;
                length = cut;
                break;
            }
        }
        if (!found)
            return nullptr;
        const std::u16string rest = current.substr(length);
        if (!found->isLink) {
            remainder = rest;
            deviceName = found->name;
            return found->device;
        }
        // A direct device link ends the search, and as it has no device name to offer, the link's
        // own name is reported.
        if (found->device) {
            remainder = rest;
            deviceName = found->name;
            return found->device;
        }
        current = found->target + rest;
    }
    return nullptr;
}

void nsReset()
{
    std::lock_guard lock(state().mutex);
    state().entries.clear();
}

std::string nsLeakReport()
{
    std::lock_guard lock(state().mutex);
    std::string out;
    for (const auto& [key, e] : state().entries) {
        if (e.isLink)
            out += format("  symbolic link %s -> %s was not deleted\n", toUtf8(e.name).c_str(),
                          e.device ? "(device interface)" : toUtf8(e.target).c_str());
        else
            out += format("  device %s was not deleted\n", toUtf8(e.name).c_str());
    }
    return out;
}

} // namespace hkernel::detail

namespace hkernel {

std::vector<NamespaceEntry> namespaceEntries()
{
    using namespace detail;
    std::vector<NamespaceEntry> out;
    std::lock_guard lock(state().mutex);
    for (const auto& [key, e] : state().entries)
        out.push_back({toUtf8(e.name), e.isLink, toUtf8(e.target), e.device});
    return out;
}

// Looks one step only and does not follow further links. A link straight to a device yields an
// empty string, not nullopt.
std::optional<std::string> symbolicLinkTarget(std::string_view link)
{
    using namespace detail;
    std::lock_guard lock(state().mutex);
    const auto it = state().entries.find(upcased(canonical(toU16(link))));
    if (it == state().entries.end() || !it->second.isLink)
        return std::nullopt;
    return toUtf8(it->second.target);
}

PDEVICE_OBJECT deviceByName(std::string_view name)
{
    std::u16string remainder, deviceName;
    PDEVICE_OBJECT device = detail::nsResolve(detail::toU16(name), remainder, deviceName);
    // A path that continues past the device name is not a name of the device, so it yields null.
    return device && remainder.empty() ? device : nullptr;
}

} // namespace hkernel
