#pragma once
// The generation a driver image is built for. Every generation is built from the same sources;
// what an older build lacks (features, registry values) is gated on the version of the library
// its generation ships with: sulvar V4.44, maddex V4.42, quorin and pellan V4.40, and the i386
// generation vostri V4.34.
#include "hkernel/KernelApi.h"

enum VexaGeneration : ULONG {
    VexaGenerationVostri,
    VexaGenerationPellan,
    VexaGenerationQuorin,
    VexaGenerationMaddex,
    VexaGenerationSulvar,
};

// Library versions as the gates name them.
#define VEXA_V4_34 434u
#define VEXA_V4_40 440u
#define VEXA_V4_42 442u
#define VEXA_V4_44 444u

// The generation the library runs as: the newest until a driver image's entry selects its own.
void VexaUSB_SelectGeneration(VexaGeneration generation);
VexaGeneration VexaUSB_Generation();
// The running generation's library version (VEXA_V4_34 ... VEXA_V4_44) and its text ("V4.44").
ULONG VexaUSB_LibraryVersion();
PCSTR VexaUSB_LibraryVersionText();
// TRUE when the running generation has what came with library version `version`.
inline BOOLEAN VexaUSB_BuildHas(ULONG version) { return VexaUSB_LibraryVersion() >= version; }
