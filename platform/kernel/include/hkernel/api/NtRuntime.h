/*
 * Gives drivers their basic tools: list and atomic operations inlined at the call site, memory
 * macros that map to the C library, and declarations of the exported string, debug and bug check
 * routines. Nothing is included here, so the base types must already be declared. A doubly linked
 * list is circular through its head, which spares insertion and removal any null checks but
 * requires InitializeListHead first. The list routines take no lock, so callers serialize access
 * to a shared list.
 */
#pragma once
// Run-time library of the kernel: lists, interlocked operations, memory and string routines,
// debug output and the bug check.

// ---- Doubly and singly linked lists ----

FORCEINLINE void InitializeListHead(PLIST_ENTRY head) { head->Flink = head->Blink = head; }
// Empty means that the head points to itself, so a head that was merely zeroed does not count as
// empty.
FORCEINLINE BOOLEAN IsListEmpty(const LIST_ENTRY* head) { return head->Flink == head; }

// Unlinks an entry; TRUE when the list it was on is empty afterwards. A self-linked entry
// (InitializeListHead) is left as it is.
FORCEINLINE BOOLEAN RemoveEntryList(PLIST_ENTRY entry)
{
    // Both neighbours are read before either is written. With A and B on head H, removing A finds
    // B and H, which differ, so the result is FALSE; removing B then finds H on both sides and
    // gives TRUE. The entry keeps its old links, so it must not be removed twice.
    PLIST_ENTRY next = entry->Flink;
    PLIST_ENTRY prev = entry->Blink;
    prev->Flink = next;
    next->Blink = prev;
    return next == prev;
}

// Does not return NULL for an empty list: the entry taken is then the head itself, so callers test
// IsListEmpty first or compare the result with the head.
FORCEINLINE PLIST_ENTRY RemoveHeadList(PLIST_ENTRY head)
{
    PLIST_ENTRY entry = head->Flink;
    RemoveEntryList(entry);
    return entry;
}

FORCEINLINE PLIST_ENTRY RemoveTailList(PLIST_ENTRY head)
{
    PLIST_ENTRY entry = head->Blink;
    RemoveEntryList(entry);
    return entry;
}

FORCEINLINE void InsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry)
{
    // On an empty list the old tail is the head itself, so last->Flink = entry also sets
    // head->Flink and no special case is needed.
    PLIST_ENTRY last = head->Blink;
    entry->Flink = head;
    entry->Blink = last;
    last->Flink = entry;
    head->Blink = entry;
}

FORCEINLINE void InsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry)
{
    PLIST_ENTRY first = head->Flink;
    entry->Flink = first;
    entry->Blink = head;
    first->Blink = entry;
    head->Flink = entry;
}

FORCEINLINE void PushEntryList(PSINGLE_LIST_ENTRY head, PSINGLE_LIST_ENTRY entry)
{
    // The entry takes over the old chain before the head points to it; in the other order the
    // chain would be lost.
    entry->Next = head->Next;
    head->Next = entry;
}

FORCEINLINE PSINGLE_LIST_ENTRY PopEntryList(PSINGLE_LIST_ENTRY head)
{
    PSINGLE_LIST_ENTRY first = head->Next;
    // An empty list yields NULL here, unlike the doubly linked removals. The popped entry's own
    // Next is left unchanged.
    if (first != NULL)
        head->Next = first->Next;
    return first;
}

// ---- Interlocked operations (full barriers) ----

FORCEINLINE LONG InterlockedIncrement(LONG volatile* target)
{
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
// Returns the new value, so when a reference count drops to zero exactly one caller sees the 0.
FORCEINLINE LONG InterlockedDecrement(LONG volatile* target)
{
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
FORCEINLINE LONG InterlockedExchange(LONG volatile* target, LONG value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
// Returns the value before the addition, unlike InterlockedIncrement: adding 1 to 5 stores 6 and
// returns 5.
FORCEINLINE LONG InterlockedExchangeAdd(LONG volatile* target, LONG value)
{
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
FORCEINLINE LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand)
{
    // On a mismatch the builtin writes the value it found into comparand; on a match comparand
    // already equals the old value. Returning it thus gives the previous value either way. With 3
    // in the target, exchange 7 and comparand 4, the target stays 3 and 3 is returned.
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}
// Returns the bits from before the OR, so a caller can tell whether it was the one that set a
// flag.
FORCEINLINE LONG InterlockedOr(LONG volatile* target, LONG value)
{
    return __atomic_fetch_or(target, value, __ATOMIC_SEQ_CST);
}
FORCEINLINE LONG InterlockedAnd(LONG volatile* target, LONG value)
{
    return __atomic_fetch_and(target, value, __ATOMIC_SEQ_CST);
}
FORCEINLINE LONG InterlockedXor(LONG volatile* target, LONG value)
{
    return __atomic_fetch_xor(target, value, __ATOMIC_SEQ_CST);
}
FORCEINLINE LONGLONG InterlockedIncrement64(LONGLONG volatile* target)
{
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
FORCEINLINE LONGLONG InterlockedDecrement64(LONGLONG volatile* target)
{
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
FORCEINLINE LONGLONG InterlockedExchange64(LONGLONG volatile* target, LONGLONG value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
FORCEINLINE LONGLONG InterlockedCompareExchange64(LONGLONG volatile* target, LONGLONG exchange,
                                                  LONGLONG comparand)
{
    // The false argument selects the strong form, which has no spurious failures, so a result
    // equal to the comparand passed in proves that the store took place.
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}
FORCEINLINE PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
FORCEINLINE PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange,
                                                    PVOID comparand)
{
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}

// ---- Memory ----

#define RtlZeroMemory(d, n) memset((d), 0, (n))
#define RtlSecureZeroMemory(d, n) memset((d), 0, (n))
// The length comes before the fill value, the reverse of memset, hence the swapped arguments.
#define RtlFillMemory(d, n, fill) memset((d), (fill), (n))
#define RtlCopyMemory(d, s, n) memcpy((d), (s), (n))
#define RtlMoveMemory(d, s, n) memmove((d), (s), (n))
#define RtlEqualMemory(a, b, n) (memcmp((a), (b), (n)) == 0)

// Number of leading bytes that are equal.
NTSYSAPI SIZE_T NTAPI RtlCompareMemory(const void* a, const void* b, SIZE_T length);

// ---- Strings ----

NTSYSAPI void NTAPI RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);
NTSYSAPI void NTAPI RtlInitAnsiString(PANSI_STRING destination, PCSZ source);
NTSYSAPI void NTAPI RtlInitString(PSTRING destination, PCSZ source);
NTSYSAPI void NTAPI RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source);
NTSYSAPI NTSTATUS NTAPI RtlAppendUnicodeStringToString(PUNICODE_STRING destination,
                                                      PCUNICODE_STRING source);
NTSYSAPI NTSTATUS NTAPI RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source);
NTSYSAPI LONG NTAPI RtlCompareUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b,
                                            BOOLEAN caseInsensitive);
NTSYSAPI BOOLEAN NTAPI RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b,
                                             BOOLEAN caseInsensitive);
NTSYSAPI BOOLEAN NTAPI RtlPrefixUnicodeString(PCUNICODE_STRING prefix, PCUNICODE_STRING string,
                                              BOOLEAN caseInsensitive);
NTSYSAPI WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR c);
NTSYSAPI NTSTATUS NTAPI RtlUpcaseUnicodeString(PUNICODE_STRING destination,
                                               PCUNICODE_STRING source, BOOLEAN allocate);
// Frees a buffer the kernel allocated for a string (RtlAnsiStringToUnicodeString,
// IoRegisterDeviceInterface, ...).
NTSYSAPI void NTAPI RtlFreeUnicodeString(PUNICODE_STRING string);
NTSYSAPI void NTAPI RtlFreeAnsiString(PANSI_STRING string);
NTSYSAPI NTSTATUS NTAPI RtlAnsiStringToUnicodeString(PUNICODE_STRING destination,
                                                     PCANSI_STRING source, BOOLEAN allocate);
NTSYSAPI NTSTATUS NTAPI RtlUnicodeStringToAnsiString(PANSI_STRING destination,
                                                     PCUNICODE_STRING source, BOOLEAN allocate);
NTSYSAPI NTSTATUS NTAPI RtlIntegerToUnicodeString(ULONG value, ULONG base,
                                                  PUNICODE_STRING string);
NTSYSAPI NTSTATUS NTAPI RtlUnicodeStringToInteger(PCUNICODE_STRING string, ULONG base,
                                                  PULONG value);
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in a newly allocated buffer.
NTSYSAPI NTSTATUS NTAPI RtlStringFromGUID(REFGUID guid, PUNICODE_STRING string);
NTSYSAPI NTSTATUS NTAPI RtlGUIDFromString(PCUNICODE_STRING string, GUID* guid);

// ---- Debugging ----

NTSYSAPI ULONG DbgPrint(PCSTR format, ...) __attribute__((format(printf, 1, 2)));
// The argument brings its own parentheses: KdPrint(("n %d", 1)) becomes DbgPrint("n %d", 1).
#define KdPrint(args) DbgPrint args
NTKERNELAPI DECLSPEC_NORETURN void NTAPI KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2,
                                                      ULONG_PTR p3, ULONG_PTR p4);
NTKERNELAPI DECLSPEC_NORETURN void NTAPI KeBugCheck(ULONG code);
// Failed assertions stop the test run like a bug check.
NTKERNELAPI void NTAPI HxAssertFailed(PCSTR expression, PCSTR file, ULONG line);
// The condition is evaluated once in every build, and both branches are void, so the macro can
// stand where an expression is expected.
#define ASSERT(e) ((e) ? (void)0 : HxAssertFailed(#e, __FILE__, __LINE__))
#define NT_ASSERT(e) ASSERT(e)

// Substitute only: the label of the calling thread's next blocking wait (see HX_WAIT_LABEL).
NTKERNELAPI void NTAPI HxSetWaitLabel(PCSTR label);
