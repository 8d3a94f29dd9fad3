/*
 * Stands in for the support library's exports, so that a test can choose the system version the
 * library sees or deny it kernel routines. Each export looks at its flags first and otherwise
 * forwards through real() to the next definition of the same name. The flags are shared by the
 * whole process, so a script stays in force until reset().
 */
#include "ScriptedSupport.h"

#include "VexaSupport.h"

#include <atomic>
#include <dlfcn.h>

namespace scriptedsupport {

namespace {

std::atomic<bool> versionScripted{false};
std::atomic<ULONG> scriptedIndex{0};
std::atomic<NTSTATUS> versionFailure{STATUS_SUCCESS};
std::atomic<bool> noPowerRoutines{false};
std::atomic<bool> noInterfaceState{false};
std::atomic<unsigned> queries{0};

// The real export of that name, in the support library after the test program.
template <typename Routine>
Routine real(const char* name)
{
    // RTLD_NEXT searches only the objects after this one. A plain look-up by name could find the
    // definition in this program, and the forwarding call would then recurse without end.
    return reinterpret_cast<Routine>(dlsym(RTLD_NEXT, name));
}

} // namespace

void reset()
{
    // scriptedIndex may keep its old value, since it is read only while versionScripted is set.
    versionScripted = false;
    versionFailure = STATUS_SUCCESS;
    noPowerRoutines = false;
    noInterfaceState = false;
    queries = 0;
}

void reportSystemVersion(ULONG index)
{
    // The index is stored before the flag, so a query on another thread that sees the flag also
    // sees the new index.
    scriptedIndex = index;
    versionScripted = true;
}

void failSystemVersion(NTSTATUS status) { versionFailure = status; }
void withholdPowerRoutines() { noPowerRoutines = true; }
void withholdInterfaceState() { noInterfaceState = true; }
unsigned versionQueries() { return queries; }

} // namespace scriptedsupport

using namespace scriptedsupport;

extern "C" NTSTATUS VexaWH_QuerySystemVersion(SystemVersionIndex* index)
{
    // Counted before the outcome is chosen, so failed queries are included.
    ++queries;
    // A scripted failure wins over a scripted index.
    if (versionFailure != STATUS_SUCCESS)
        return versionFailure;
    // With a null pointer the call goes to the real routine even when an index is scripted.
    if (versionScripted && index) {
        *index = scriptedIndex;
        return STATUS_SUCCESS;
    }
    return real<NTSTATUS (*)(SystemVersionIndex*)>("VexaWH_QuerySystemVersion")(index);
}

// The routine name builds the export, its pointer type and the look-up string: PoCallDriver gives
// VexaWH_FindPoCallDriver and VEXA_PoCallDriver_ROUTINE. When withheld, the address is left
// unwritten.
#define SCRIPTED_LOOKUP(routine, withheld)                                                  \
    extern "C" NTSTATUS VexaWH_Find##routine(VEXA_##routine##_ROUTINE* address)             \
    {                                                                                       \
        if (withheld)                                                                       \
            return STATUS_NOT_IMPLEMENTED;                                                  \
        return real<NTSTATUS (*)(VEXA_##routine##_ROUTINE*)>("VexaWH_Find" #routine)(address); \
    }
SCRIPTED_LOOKUP(PoCallDriver, noPowerRoutines)
SCRIPTED_LOOKUP(PoStartNextPowerIrp, noPowerRoutines)
SCRIPTED_LOOKUP(PoRequestPowerIrp, noPowerRoutines)
SCRIPTED_LOOKUP(PoSetPowerState, noPowerRoutines)
SCRIPTED_LOOKUP(IoSetDeviceInterfaceState, noInterfaceState)
#undef SCRIPTED_LOOKUP
