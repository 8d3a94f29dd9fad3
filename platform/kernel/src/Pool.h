#pragma once
// Internal side of the pool: the kernel's own blocks (IRPs, MDLs, device objects ...) go
// through the same accounting, under tags of their own.
#include "hkernel/Pool.h"

namespace hkernel::detail {

constexpr ULONG kTagIrp = HX_TAG('I', 'r', 'p', ' ');
constexpr ULONG kTagMdl = HX_TAG('M', 'd', 'l', ' ');
constexpr ULONG kTagWorkItem = HX_TAG('I', 'o', 'W', 'k');
constexpr ULONG kTagDevice = HX_TAG('D', 'e', 'v', 'i');
constexpr ULONG kTagDriverExtension = HX_TAG('I', 'o', 'D', 'x');
constexpr ULONG kTagString = HX_TAG('S', 't', 'r', 'g'); // strings the kernel hands to drivers
constexpr ULONG kTagKernel = HX_TAG('K', 's', 'i', 'm'); // never counted as a driver's

enum class Injectable { No, Yes };

// Allocates a tracked block: zero-filled when `zero`, else filled with a pattern so that a
// driver reading memory it did not initialise sees garbage. Returns none on an injected fault.
void* poolAllocate(SIZE_T size, ULONG tag, Injectable injectable, bool zero, const void* caller);
// Frees a tracked block; a block the pool does not know, a tag that differs (when given) or
// freed memory still holding a queued timer, DPC or work item is a fault.
void poolFree(void* block, ULONG tag, bool checkTag, const void* caller);
bool poolOwns(const void* block);
SIZE_T poolSize(const void* block);

// Session hooks.
void poolReset();
std::string poolLeakReport(); // empty when nothing is left

} // namespace hkernel::detail
