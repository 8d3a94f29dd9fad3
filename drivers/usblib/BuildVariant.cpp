// The generation the library runs as and its library version.
#include "usblib/BuildVariant.h"

namespace {

struct Build {
    ULONG Version;
    const char* Text;
};

// By VexaGeneration.
const Build kBuilds[] = {{VEXA_V4_34, "V4.34"}, {VEXA_V4_40, "V4.40"}, {VEXA_V4_40, "V4.40"},
                         {VEXA_V4_42, "V4.42"}, {VEXA_V4_44, "V4.44"}};

// Set by the image's entry before any device exists; read from every thread.
ULONG g_generation = VexaGenerationSulvar;

const Build& current()
{
    const ULONG g = __atomic_load_n(&g_generation, __ATOMIC_ACQUIRE);
    return kBuilds[g < sizeof kBuilds / sizeof kBuilds[0] ? g : VexaGenerationSulvar];
}

} // namespace

void VexaUSB_SelectGeneration(VexaGeneration generation)
{
    __atomic_store_n(&g_generation, static_cast<ULONG>(generation), __ATOMIC_RELEASE);
}

VexaGeneration VexaUSB_Generation() { return static_cast<VexaGeneration>(__atomic_load_n(&g_generation, __ATOMIC_ACQUIRE)); }

ULONG VexaUSB_LibraryVersion() { return current().Version; }

PCSTR VexaUSB_LibraryVersionText() { return current().Text; }
