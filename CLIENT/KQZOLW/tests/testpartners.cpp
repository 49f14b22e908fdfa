// A module of the tests' own that stands for the frame-arranging module and
// for the logo module, copied into the test system's root under either name:
// it notes every call it gets in the state it shares with the test, and
// answers an arrange as the test tells it.
#include "testpartners.h"

KQZ_BEGIN_C

KQZAPI BOOL MDIParentInit(HWND hwnd, USHORT usWindowMenuId, USHORT usFirstId, void *)
{
    TestPartnersNote("init", hwnd, usWindowMenuId, usFirstId);
    return TRUE;
}

KQZAPI BOOL MDIAddToWindowMenu(HWND, ULONG)
{
    return TRUE;
}

KQZAPI BOOL MDIRemFromWindowMenu(HWND, ULONG)
{
    return TRUE;
}

KQZAPI void MDIParentDestroy(HWND, void *) {}

KQZAPI void MDIDesktopSize(HWND, LONG, LONG, LONG, LONG) {}

KQZAPI void MDIDesktopSetFocus(HWND, BOOL) {}

KQZAPI BOOL MDIArrangeWindows(HWND hwnd, USHORT usKind)
{
    TestPartnersNote("arrange", hwnd, usKind, 0);
    return TestPartnersArrangeAnswer();
}

KQZAPI BOOL MDISelectChildWin(HWND hwnd, USHORT usCommand, void *)
{
    TestPartnersNote("select", hwnd, usCommand, 0);
    return TRUE;
}

KQZAPI void DisplayLogo(HWND hwnd, ULONG fUntilDismissed)
{
    TestPartnersNote("logo", hwnd, fUntilDismissed, 0);
}

KQZ_END_C
