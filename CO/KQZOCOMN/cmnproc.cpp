// Thread and process helpers of the common services, over the kernel layer.

#include "kqzcmn.h"

extern "C" {

int32_t CmnBeginThread(PFNTHREAD pfn, ULONG cbStack, void *pArg, void **ppStack)
{
    // The kernel layer makes the stack with the thread and frees it when the
    // thread ends; the caller has nothing to free.
    if (ppStack)
        *ppStack = nullptr;
    if (!pfn)
        return -1;
    TID tid = 0;
    if (DosCreateThread(&tid, pfn, pArg, 0, cbStack) != NO_ERROR || tid == 0)
        return -1;
    return static_cast<int32_t>(tid);
}

void CmnEndThread(void)
{
    DosExitThread();
}

APIRET DosGetPID(PIDINFO *pInfo)
{
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    pInfo->pid = DosQueryPid();
    pInfo->tid = DosQueryTid();
    pInfo->pidParent = DosQueryParentPid();
    return NO_ERROR;
}

} // extern "C"
