/*
 * Fixes the names, widths and record layouts that the rest of the kernel interface is written in,
 * so that driver source written for 64-bit Windows compiles here with the same sizes. Scalar types
 * map to fixed-width C types, the records build on them, and the assertions at the end stop the
 * build if a size drifts.
 */
#pragma once
// Base types of the kernel interface with the sizes of the 64-bit Windows kernel: LONG and ULONG
// are 32-bit, WCHAR is a 16-bit UTF-16 code unit, pointers and ULONG_PTR are 64-bit.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if !defined(__cplusplus)
#error "The kernel interface is C++ only"
#endif

// Routines of the kernel substitute: C linkage, visible from driver images.
#define NTKERNELAPI extern "C" __attribute__((visibility("default")))
#define NTSYSAPI NTKERNELAPI
#define NTHALAPI NTKERNELAPI
#define NTAPI
#define FASTCALL
#define DECLSPEC_NORETURN __attribute__((noreturn))
#define FORCEINLINE inline __attribute__((always_inline))
#define POINTER_ALIGNMENT __attribute__((aligned(8)))
#define UNREFERENCED_PARAMETER(p) ((void)(p))
#define FIELD_OFFSET(type, field) ((LONG)offsetof(type, field))
// Steps back from a member to the record that holds it: with the field at offset 16, address
// 0x1010 gives the record at 0x1000. This is how a LIST_ENTRY taken off a list is turned into its
// owner; the type and field must match the real record, as the casts check nothing.
#define CONTAINING_RECORD(address, type, field)                                             \
    ((type*)((char*)(address) - offsetof(type, field)))
#define ARGUMENT_PRESENT(p) ((p) != NULL)
#define C_ASSERT(e) static_assert(e, #e)
#define ANYSIZE_ARRAY 1

#ifndef NULL
#define NULL nullptr
#endif
#define TRUE 1
#define FALSE 0

typedef void VOID;
typedef void* PVOID;
typedef const void* PCVOID;
typedef char CHAR;
typedef char CCHAR;
typedef unsigned char UCHAR;
typedef short SHORT;
typedef short CSHORT;
typedef unsigned short USHORT;
typedef int32_t INT;
typedef uint32_t UINT;
// Not the C type long, which is 64 bits wide on 64-bit Linux.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int64_t LONG64;
typedef uint64_t ULONG64;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR SIZE_T;
typedef LONG_PTR SSIZE_T;
typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
// One byte wide, so a wider flag test must be compared with zero before it is stored: 0x100 would
// be cut to 0 and read as FALSE.
typedef UCHAR BOOLEAN;
// Matches u"..." literals; L"..." has 32-bit units on Linux.
typedef char16_t WCHAR;
typedef LONG NTSTATUS;
typedef void* HANDLE;
typedef ULONG ACCESS_MASK;
typedef ULONG DEVICE_TYPE;
typedef ULONG LCID;
typedef ULONG_PTR KAFFINITY;
typedef UCHAR KIRQL;
typedef CCHAR KPROCESSOR_MODE;
typedef ULONG_PTR KSPIN_LOCK;
typedef LONG KPRIORITY;
typedef ULONG LOGICAL;

typedef CHAR* PCHAR;
typedef CHAR* PSTR;
typedef const CHAR* PCSTR;
typedef const CHAR* PCSZ;
typedef UCHAR* PUCHAR;
typedef SHORT* PSHORT;
typedef USHORT* PUSHORT;
typedef LONG* PLONG;
typedef ULONG* PULONG;
typedef LONGLONG* PLONGLONG;
typedef ULONGLONG* PULONGLONG;
typedef ULONG_PTR* PULONG_PTR;
typedef SIZE_T* PSIZE_T;
typedef BOOLEAN* PBOOLEAN;
typedef WCHAR* PWCHAR;
typedef WCHAR* PWCH;
typedef WCHAR* PWSTR;
typedef const WCHAR* PCWCH;
typedef const WCHAR* PCWSTR;
typedef NTSTATUS* PNTSTATUS;
typedef HANDLE* PHANDLE;
typedef ACCESS_MASK* PACCESS_MASK;
typedef KIRQL* PKIRQL;
typedef KSPIN_LOCK* PKSPIN_LOCK;

// The halves overlay QuadPart in little-endian order, low half first. Only the high half carries
// the sign: -1 reads as HighPart -1 and LowPart 0xFFFFFFFF.
typedef union _LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    };
    struct {
        ULONG LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
    struct {
        ULONG LowPart;
        ULONG HighPart;
    };
    struct {
        ULONG LowPart;
        ULONG HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef struct _GUID {
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];
} GUID, *PGUID;
typedef const GUID* LPCGUID;
typedef const GUID& REFGUID;

// Comparing raw bytes is sound because the fields, 4 + 2 + 2 + 8 bytes, fill the 16 without
// padding.
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }
#define InlineIsEqualGUID(a, b) IsEqualGUID(a, b)

#ifdef INITGUID
// With INITGUID defined before this header is first included, the macro defines the constant;
// otherwise it only declares it. One source file of an image has to do the former, or the name
// stays unresolved at link time.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                         \
    extern "C" const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) extern "C" const GUID name
#endif

// Doubly linked list threaded through the records it links.
typedef struct _LIST_ENTRY {
    struct _LIST_ENTRY* Flink;
    struct _LIST_ENTRY* Blink;
} LIST_ENTRY, *PLIST_ENTRY;

typedef struct _SINGLE_LIST_ENTRY {
    struct _SINGLE_LIST_ENTRY* Next;
} SINGLE_LIST_ENTRY, *PSINGLE_LIST_ENTRY;

// Counted UTF-16 string: Length and MaximumLength in bytes, no terminator required.
typedef struct _UNICODE_STRING {
    // As a 16-bit byte count it limits a string to 32767 whole characters.
    USHORT Length;
    USHORT MaximumLength;
    PWCH Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;

typedef struct _STRING {
    USHORT Length;
    USHORT MaximumLength;
    PCHAR Buffer;
} STRING, ANSI_STRING, *PSTRING, *PANSI_STRING;
typedef const STRING* PCANSI_STRING;

// Length leaves out the terminator and MaximumLength includes it: u"AB" gives 4 and 6. The buffer
// is the literal itself with const cast away, so it must not be written to.
#define RTL_CONSTANT_STRING(s) {sizeof(s) - sizeof((s)[0]), sizeof(s), (PWCH)(s)}

static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4, "LONG and ULONG are 32-bit");
static_assert(sizeof(WCHAR) == 2, "WCHAR is a 16-bit code unit");
static_assert(sizeof(ULONG_PTR) == 8 && sizeof(PVOID) == 8, "64-bit pointers");
static_assert(sizeof(LARGE_INTEGER) == 8 && sizeof(GUID) == 16, "LARGE_INTEGER and GUID sizes");
static_assert(sizeof(UNICODE_STRING) == 16 && sizeof(LIST_ENTRY) == 16, "x64 string and list sizes");
