/*
 * Declares kernel registry access at two levels. The Zw routines work on a key handle that is
 * opened or created first, and their queries return variable-length records whose layout is picked
 * by an information class. The Rtl routines take a root number plus a path, and
 * RtlQueryRegistryValues processes a whole table of values in one call. Record layouts are checked
 * for x64 at the end, because callers compute buffer sizes from these offsets. Basic types and the
 * standard access rights must already be declared by the including code.
 */
#pragma once
// Registry routines of the kernel: keys by handle (Zw) and by path relative to a well-known
// root (Rtl). The store behind them is the substitute's in-memory registry.

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
// SYNCHRONIZE is masked out of the combined rights because waiting does not apply to keys. With
// the usual STANDARD_RIGHTS_READ of 0x20000 the result is 0x20019.
#define KEY_READ ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE)
#define KEY_WRITE ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE)
// Has the same value as KEY_READ, which already lacks SYNCHRONIZE.
#define KEY_EXECUTE (KEY_READ & ~SYNCHRONIZE)
#define KEY_ALL_ACCESS                                                                      \
    ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |          \
      KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK) & ~SYNCHRONIZE)

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001
// This and the next value are results, reported through the disposition argument of ZwCreateKey;
// they are not create options.
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
// The same number as REG_DWORD, so a switch cannot have a case for both.
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_RESOURCE_LIST 8
#define REG_QWORD 11

// Selects which record a value query writes, so the caller must read the buffer as the structure
// matching the class it passed.
typedef enum _KEY_VALUE_INFORMATION_CLASS {
    KeyValueBasicInformation,
    KeyValueFullInformation,
    KeyValuePartialInformation,
    KeyValueFullInformationAlign64,
    KeyValuePartialInformationAlign64,
} KEY_VALUE_INFORMATION_CLASS;

// Name is counted, not null-terminated: NameLength is in bytes and the characters run on past the
// declared single element.
typedef struct _KEY_VALUE_BASIC_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG NameLength;
    WCHAR Name[1];
} KEY_VALUE_BASIC_INFORMATION, *PKEY_VALUE_BASIC_INFORMATION;

typedef struct _KEY_VALUE_FULL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataOffset; // from the start of the record
    ULONG DataLength;
    ULONG NameLength; // bytes
    WCHAR Name[1];
} KEY_VALUE_FULL_INFORMATION, *PKEY_VALUE_FULL_INFORMATION;

// The record without the name, for callers that already know it. Data starts at offset 12, so a
// REG_DWORD needs 12 + 4 = 16 bytes and a 20-byte string needs 32.
typedef struct _KEY_VALUE_PARTIAL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataLength;
    UCHAR Data[1];
} KEY_VALUE_PARTIAL_INFORMATION, *PKEY_VALUE_PARTIAL_INFORMATION;

typedef enum _KEY_INFORMATION_CLASS {
    KeyBasicInformation,
    KeyNodeInformation,
    KeyFullInformation,
    KeyNameInformation,
} KEY_INFORMATION_CLASS;

// The name starts at offset 16 and its length is in bytes: a four-character name takes 8 bytes, so
// the record needs 24.
typedef struct _KEY_BASIC_INFORMATION {
    LARGE_INTEGER LastWriteTime;
    ULONG TitleIndex;
    ULONG NameLength;
    WCHAR Name[1];
} KEY_BASIC_INFORMATION, *PKEY_BASIC_INFORMATION;

typedef struct _KEY_NODE_INFORMATION {
    LARGE_INTEGER LastWriteTime;
    ULONG TitleIndex;
    // Counted in bytes from the start of the record, since the class text follows the
    // variable-length name.
    ULONG ClassOffset;
    ULONG ClassLength;
    ULONG NameLength;
    WCHAR Name[1];
} KEY_NODE_INFORMATION, *PKEY_NODE_INFORMATION;

typedef struct _KEY_FULL_INFORMATION {
    LARGE_INTEGER LastWriteTime;
    ULONG TitleIndex;
    ULONG ClassOffset;
    ULONG ClassLength;
    ULONG SubKeys;
    // The maxima describe the longest entry in bytes, without a terminator. They let a caller
    // allocate one buffer before enumerating, though a key changed in between can still outgrow
    // it.
    ULONG MaxNameLen;
    ULONG MaxClassLen;
    ULONG Values;
    ULONG MaxValueNameLen;
    ULONG MaxValueDataLen;
    WCHAR Class[1];
} KEY_FULL_INFORMATION, *PKEY_FULL_INFORMATION;

typedef struct _KEY_NAME_INFORMATION {
    ULONG NameLength;
    WCHAR Name[1];
} KEY_NAME_INFORMATION, *PKEY_NAME_INFORMATION;

// Opens an existing key only; ZwCreateKey also opens one but creates it when absent. Either way
// the caller closes the handle with ZwClose.
NTSYSAPI NTSTATUS NTAPI ZwOpenKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess,
                                  POBJECT_ATTRIBUTES objectAttributes);
NTSYSAPI NTSTATUS NTAPI ZwCreateKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess,
                                    POBJECT_ATTRIBUTES objectAttributes, ULONG titleIndex,
                                    PUNICODE_STRING keyClass, ULONG createOptions,
                                    PULONG disposition);
NTSYSAPI NTSTATUS NTAPI ZwDeleteKey(HANDLE keyHandle);
NTSYSAPI NTSTATUS NTAPI ZwFlushKey(HANDLE keyHandle);
NTSYSAPI NTSTATUS NTAPI ZwQueryKey(HANDLE keyHandle, KEY_INFORMATION_CLASS infoClass,
                                   PVOID keyInformation, ULONG length, PULONG resultLength);
// Callers count index up from 0 until STATUS_NO_MORE_ENTRIES. Deleting subkeys during the loop
// shifts the remaining indexes, so entries could be skipped.
NTSYSAPI NTSTATUS NTAPI ZwEnumerateKey(HANDLE keyHandle, ULONG index,
                                       KEY_INFORMATION_CLASS infoClass, PVOID keyInformation,
                                       ULONG length, PULONG resultLength);
NTSYSAPI NTSTATUS NTAPI ZwEnumerateValueKey(HANDLE keyHandle, ULONG index,
                                            KEY_VALUE_INFORMATION_CLASS infoClass,
                                            PVOID keyValueInformation, ULONG length,
                                            PULONG resultLength);
// STATUS_OBJECT_NAME_NOT_FOUND for an absent value; STATUS_BUFFER_TOO_SMALL when not even the
// fixed part fits, STATUS_BUFFER_OVERFLOW when only the fixed part fits (filled); the needed
// length is returned in both cases.
NTSYSAPI NTSTATUS NTAPI ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName,
                                        KEY_VALUE_INFORMATION_CLASS infoClass,
                                        PVOID keyValueInformation, ULONG length,
                                        PULONG resultLength);
// dataSize is in bytes and, for string types, includes the terminator: a two-character REG_SZ is 6
// bytes.
NTSYSAPI NTSTATUS NTAPI ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName,
                                      ULONG titleIndex, ULONG type, PVOID data, ULONG dataSize);
NTSYSAPI NTSTATUS NTAPI ZwDeleteValueKey(HANDLE keyHandle, PUNICODE_STRING valueName);

// ---- Paths relative to well-known roots ----

#define RTL_REGISTRY_ABSOLUTE 0   // "\Registry\..."
#define RTL_REGISTRY_SERVICES 1   // \Registry\Machine\System\CurrentControlSet\Services
#define RTL_REGISTRY_CONTROL 2    // \Registry\Machine\System\CurrentControlSet\Control
#define RTL_REGISTRY_WINDOWS_NT 3 // \Registry\Machine\Software\Microsoft\Windows NT\CurrentVersion
#define RTL_REGISTRY_DEVICEMAP 4  // \Registry\Machine\Hardware\DeviceMap
#define RTL_REGISTRY_USER 5       // \Registry\User\CurrentUser
// Bound of the root numbers, which run from 0 to 5. The two flags below use high bits, so they can
// be combined with a root without changing its number and must be masked off before comparing with
// this bound.
#define RTL_REGISTRY_MAXIMUM 6
#define RTL_REGISTRY_HANDLE 0x40000000 // the path argument is a key handle
#define RTL_REGISTRY_OPTIONAL 0x80000000

// Called by RtlQueryRegistryValues with the data of one value. context is shared by the whole
// query, while entryContext comes from the table entry. A failure status stops the query.
typedef NTSTATUS RTL_QUERY_REGISTRY_ROUTINE(PWSTR valueName, ULONG valueType, PVOID valueData,
                                            ULONG valueLength, PVOID context, PVOID entryContext);
typedef RTL_QUERY_REGISTRY_ROUTINE* PRTL_QUERY_REGISTRY_ROUTINE;

// One step of a query. The array has no count: it ends at an entry whose QueryRoutine and Name are
// both null, so callers zero the table and leave one spare entry. The three Default fields supply
// a value when the named one is absent.
typedef struct _RTL_QUERY_REGISTRY_TABLE {
    PRTL_QUERY_REGISTRY_ROUTINE QueryRoutine;
    ULONG Flags;
    PWSTR Name;
    PVOID EntryContext;
    ULONG DefaultType;
    PVOID DefaultData;
    ULONG DefaultLength;
} RTL_QUERY_REGISTRY_TABLE, *PRTL_QUERY_REGISTRY_TABLE;

#define RTL_QUERY_REGISTRY_SUBKEY 0x00000001
#define RTL_QUERY_REGISTRY_TOPKEY 0x00000002
#define RTL_QUERY_REGISTRY_REQUIRED 0x00000004
#define RTL_QUERY_REGISTRY_NOVALUE 0x00000008
#define RTL_QUERY_REGISTRY_NOEXPAND 0x00000010
// Stores the value at EntryContext instead of calling QueryRoutine. The destination must suit the
// stored type, for example a ULONG for REG_DWORD or a UNICODE_STRING for REG_SZ.
#define RTL_QUERY_REGISTRY_DIRECT 0x00000020
#define RTL_QUERY_REGISTRY_DELETE 0x00000040
#define RTL_QUERY_REGISTRY_NOSTRING 0x00000080
#define RTL_QUERY_REGISTRY_TYPECHECK 0x00000100
// With the type check flag, the expected type sits in the top byte of DefaultType: REG_DWORD gives
// 4 << 24 = 0x04000000, leaving the low bits for the type of the default.
#define RTL_QUERY_REGISTRY_TYPECHECK_SHIFT 24

NTSYSAPI NTSTATUS NTAPI RtlQueryRegistryValues(ULONG relativeTo, PCWSTR path,
                                               PRTL_QUERY_REGISTRY_TABLE queryTable,
                                               PVOID context, PVOID environment);
NTSYSAPI NTSTATUS NTAPI RtlWriteRegistryValue(ULONG relativeTo, PCWSTR path, PCWSTR valueName,
                                              ULONG valueType, PVOID valueData,
                                              ULONG valueLength);
NTSYSAPI NTSTATUS NTAPI RtlDeleteRegistryValue(ULONG relativeTo, PCWSTR path, PCWSTR valueName);
NTSYSAPI NTSTATUS NTAPI RtlCheckRegistryKey(ULONG relativeTo, PWSTR path);
NTSYSAPI NTSTATUS NTAPI RtlCreateRegistryKey(ULONG relativeTo, PWSTR path);

// Five ULONG fields precede Name. sizeof is 24 because of the one-element array and padding, so
// buffer sizes should be computed from the offset.
static_assert(offsetof(KEY_VALUE_FULL_INFORMATION, Name) == 20, "full value record header");
static_assert(offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) == 12, "partial value record header");
// Four pointers take 32 bytes, and each of the three ULONG fields occupies 8 with its padding: 32
// + 24 = 56.
static_assert(sizeof(RTL_QUERY_REGISTRY_TABLE) == 56, "x64 query table entry");
