/*
 * Menu and close exits for the display's tests: they keep what they were
 * called with, take the next-page command over, and let every other command go on.
 */
#include "kqz/sim_dsp.h"

#include <cstdio>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kqz/win_base.h"

namespace {

std::atomic<ULONG> menuCalls{0}, lastCommand{0}, closeCalls{0}, lastDisplay{0};

// The class exit's programs: one block per start, ended by the test as a program would end.
struct Started {
    HWND hwnd;
    ULONG msg, object;
    std::string program, workDir, parms;
    int sets = 0;
    bool ended = false;
};
std::mutex startedLock;
std::vector<std::unique_ptr<Started>> started;

} // namespace

KQZ_BEGIN_C

KQZAPI ULONG SimOpsInvokeMenu(HSIMDSP hDsp, ULONG, ULONG ulCommand, ULONG *pfGoOn)
{
    ++menuCalls;
    lastCommand = ulCommand;
    lastDisplay = hDsp;
    if (ulCommand == SIMDSP_MI_NEXT)
        *pfGoOn = 0;
    return 0;
}

KQZAPI ULONG SimOpsCloseWin(HSIMDSP hDsp, ULONG *pulAction)
{
    ++closeCalls;
    lastDisplay = hDsp;
    *pulAction = SIM_CLOSE_ACTION_CLOSE;
    return 0;
}

KQZAPI void DspTestExitCalls(ULONG *pMenu, ULONG *pCommand, ULONG *pClose, ULONG *pDisplay)
{
    *pMenu = menuCalls;
    *pCommand = lastCommand;
    *pClose = closeCalls;
    *pDisplay = lastDisplay;
}

KQZAPI ULONG SimOpsStartClass(HWND hwndNotify, ULONG ulNotifyMsg, ULONG hObject, ULONG, const char *pszProgram,
                              const char *pszWorkDir, const char *pszParms, ULONG, void **ppBlock)
{
    std::lock_guard lk(startedLock);
    started.push_back(std::make_unique<Started>(
        Started{hwndNotify, ulNotifyMsg, hObject, pszProgram, pszWorkDir ? pszWorkDir : "", pszParms ? pszParms : ""}));
    *ppBlock = started.back().get();
    return 0;
}

KQZAPI ULONG SimOpsSetClass(void *pBlock)
{
    std::lock_guard lk(startedLock);
    ++static_cast<Started *>(pBlock)->sets;
    return 0;
}

KQZAPI ULONG SimOpsEndClass(void *pBlock)
{
    std::lock_guard lk(startedLock);
    static_cast<Started *>(pBlock)->ended = true;
    return 0;
}

// What start n was given and what became of it: 0, or 1 when there is no start n.
KQZAPI ULONG DspTestClassCall(ULONG n, ULONG *pObject, char *pszText, ULONG cb, ULONG *pSets, ULONG *pEnded)
{
    std::lock_guard lk(startedLock);
    if (n >= started.size())
        return 1;
    const Started &s = *started[n];
    *pObject = s.object;
    snprintf(pszText, cb, "%s|%s|%s", s.program.c_str(), s.workDir.c_str(), s.parms.c_str());
    *pSets = static_cast<ULONG>(s.sets);
    *pEnded = s.ended ? 1 : 0;
    return 0;
}

// Start n's program ends by itself.
KQZAPI void DspTestClassProgramEnds(ULONG n)
{
    std::lock_guard lk(startedLock);
    if (n < started.size())
        WinPostMsg(started[n]->hwnd, started[n]->msg, MPVOID, MPVOID);
}

KQZ_END_C
