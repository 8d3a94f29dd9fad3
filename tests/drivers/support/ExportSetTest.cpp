// The export sets of the support libraries, read from each image's dynamic symbol table: exactly
// the names of its set (and DriverEntry), for every generation.
#include "Generations.h"

#include <elf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Names that the cm and wh images of a generation share. DriverEntry belongs here because the
// symbol table lists it as a global like the others, and leaving it out would fail the exact
// comparison below.
const std::set<std::string> kCommonExports = {
    "DriverEntry",
    "VexaWH_CreateDelayedDereferenceItem",
    "VexaWH_DelayedDereferenceWorker",
    "VexaWH_FindIoGetDeviceInterfaceAlias",
    "VexaWH_FindIoGetDeviceInterfaces",
    "VexaWH_FindIoOpenDeviceRegistryKey",
    "VexaWH_FindIoRegisterDeviceInterface",
    "VexaWH_FindIoRegisterPlugPlayNotification",
    "VexaWH_FindIoReportTargetDeviceChange",
    "VexaWH_FindIoSetDeviceInterfaceState",
    "VexaWH_FindPDOByDevNode",
    "VexaWH_FindPDOByReference",
    "VexaWH_FindPoCallDriver",
    "VexaWH_FindPoCancelDeviceNotify",
    "VexaWH_FindPoRegisterDeviceForIdleDetection",
    "VexaWH_FindPoRegisterDeviceNotify",
    "VexaWH_FindPoRegisterSystemState",
    "VexaWH_FindPoRequestPowerIrp",
    "VexaWH_FindPoSetDeviceBusy",
    "VexaWH_FindPoSetPowerState",
    "VexaWH_FindPoSetSystemState",
    "VexaWH_FindPoStartNextPowerIrp",
    "VexaWH_FindPoUnregisterSystemState",
    "VexaWH_QuerySystem98Gold",
    "VexaWH_QuerySystemVersion",
    "VexaWH_SetDeviceBusy",
    "VexaWH_SubmitDelayedDereferenceItem",
};

// Added to the common set for the cm images. The wh images are compared without these names, so
// one of them turning up there fails the test.
const std::set<std::string> kClassOnly = {
    "VexaCM_AddSerialDevice",        "VexaCM_FindIoOpenDeviceRegistryKey",
    "VexaCM_FindPoCallDriver",       "VexaCM_FindPoRequestPowerIrp",
    "VexaCM_FindPoStartNextPowerIrp", "VexaCM_QuerySystemVersion",
    "VexaCM_ReestablishSerialConnection", "VexaCM_RemoveSerialDevice",
};

// The counterpart for the wh images: a cm image that exports this name fails.
const std::set<std::string> kBusOnly = {"VexaWH_FindIoGetAttachedDeviceReference"};

// Defined global symbols of default visibility in an ELF64 image's dynamic symbol table, without
// the reserved names (leading underscore) that instrumentation may add.
std::set<std::string> exportedNames(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> image{std::istreambuf_iterator<char>(in), {}};
    std::set<std::string> names;
    // A file that can't be opened leaves the image empty and ends here, so the test reports a set
    // mismatch instead of reading past the buffer.
    if (image.size() < sizeof(Elf64_Ehdr))
        return names;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    // The section table has to end inside the image: 30 headers of 64 bytes at offset 1000 need
    // 2920 bytes.
    if (header->e_shoff + std::size_t(header->e_shnum) * sizeof(Elf64_Shdr) > image.size())
        return names;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        // The sh_link of a dynamic symbol table is the section index of its string table, so it is
        // checked against the section count before it is used as an index.
        if (sections[i].sh_type != SHT_DYNSYM || sections[i].sh_link >= header->e_shnum)
            continue;
        const Elf64_Shdr& strings = sections[sections[i].sh_link];
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
        for (std::size_t s = 0; s < sections[i].sh_size / sizeof(Elf64_Sym); ++s) {
            const Elf64_Sym& symbol = symbols[s];
            // Undefined entries are the image's own imports. Local and weak symbols are dropped
            // with them, as are hidden and protected ones, which leaves the strong globals.
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_BIND(symbol.st_info) != STB_GLOBAL ||
                ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT)
                continue;
            const std::string name(image.data() + strings.sh_offset + symbol.st_name);
            if (name.empty() || name[0] != '_')
                names.insert(name);
        }
    }
    return names;
}

std::set<std::string> unite(const std::set<std::string>& a, const std::set<std::string>& b)
{
    std::set<std::string> all = a;
    all.insert(b.begin(), b.end());
    return all;
}

TEST(SupportExportSets, EveryGenerationExportsExactlyItsSet)
{
    const std::set<std::string> classSet = unite(kCommonExports, kClassOnly);
    const std::set<std::string> busSet = unite(kCommonExports, kBusOnly);
    for (const std::string& generation : kGenerations) {
        // Whole sets are compared, so a missing name fails just as an extra one does. For vostri
        // the two images are vostricm.so and vostriwh.so.
        EXPECT_EQ(exportedNames(std::string(DRIVER_DIR) + "/" + generation + "cm.so"), classSet)
            << generation << "cm";
        EXPECT_EQ(exportedNames(std::string(DRIVER_DIR) + "/" + generation + "wh.so"), busSet)
            << generation << "wh";
    }
}

} // namespace
