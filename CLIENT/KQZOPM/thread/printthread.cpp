// The print-thread side until its own code lands: a print thread that
// prints nothing and reports its end at once, and a progress window that
// is never shown (every progress call then does nothing, as for a window
// the person has hidden).
#include "kqzpmdata.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"

namespace {

void PrintThread(void *arg)
{
    auto *pm = static_cast<PMDATA *>(arg);
    WinPostMsg(pm->hwndMgr, WM_PM_PRINTDONE, MPVOID, MPVOID);
    // The manager frees the record once this is clear: nothing of it is touched after.
    pm->fPrinting = 0;
}

} // namespace

ULONG StartPrintThread(PMDATA *pPm)
{
    TID tid = 0;
    return DosCreateThread(&tid, PrintThread, pPm, 0, PM_THREAD_STACK) == NO_ERROR ? 0 : PM_RC_NO_THREAD;
}

ULONG CreateProgressWindow(PMDATA *pPm)
{
    pPm->fProgressActive = 0;
    return 0;
}

void Progress_EnableStop(PMDATA *, ULONG) {}

ULONG Progress_EndCountPhase(ULONG ulRc, PMDATA *)
{
    return ulRc;
}

ULONG Progress_SetCount(ULONG ulRc, PMDATA *)
{
    return ulRc;
}

ULONG Progress_ShowName(ULONG ulRc, PMDATA *, const char *)
{
    return ulRc;
}

ULONG Progress_CountItem(ULONG ulRc, PMDATA *)
{
    return ulRc;
}

void Progress_RemoveWin(PMDATA *) {}
