// A driver image importing from the test support library; with KTEST_IMPORT_MISSING it also
// imports a name that library does not export.
#include "hkernel/KernelApi.h"

extern "C" LONG KtestSupportAnswer(void);
#ifdef KTEST_IMPORT_MISSING
extern "C" LONG KtestSupportNeverExportsThis(void);
#endif

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT, PUNICODE_STRING)
{
    LONG answer = KtestSupportAnswer();
#ifdef KTEST_IMPORT_MISSING
    answer += KtestSupportNeverExportsThis();
#endif
    return answer == 42 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}
