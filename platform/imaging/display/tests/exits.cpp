/*
 * Menu and close exits for the display's tests: they keep what they were
 * called with, take the next-page command over, and let every other command go on.
 */
#include "kqz/sim_dsp.h"

#include <atomic>

namespace {

std::atomic<ULONG> menuCalls{0}, lastCommand{0}, closeCalls{0}, lastDisplay{0};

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

KQZ_END_C
