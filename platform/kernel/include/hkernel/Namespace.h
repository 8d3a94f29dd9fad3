#pragma once
// The object namespace as tests see it: device names and symbolic links. Names are given in
// UTF-8; "\DosDevices\X", "\??\X" and "\GLOBAL??\X" are one name, and case does not matter.
#include "hkernel/KernelApi.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hkernel {

struct NamespaceEntry {
    std::string name;          // as created ("\??\" for the DOS devices)
    bool isLink = false;
    std::string target;        // links: the name they point to ("" for a device interface link)
    PDEVICE_OBJECT device = nullptr; // devices, and device interface links
};

std::vector<NamespaceEntry> namespaceEntries();
// The target of a symbolic link, or nothing.
std::optional<std::string> symbolicLinkTarget(std::string_view link);
// The device a name leads to (following links), or none.
PDEVICE_OBJECT deviceByName(std::string_view name);

} // namespace hkernel
