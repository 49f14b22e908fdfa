// Panes of the tests' own, loaded by the library object window in place of
// the view window, the note form and the index form: each answers the
// document-manager messages as its script says and writes every message it
// gets to one log, in the order they come.
#include "testpanes.h"

#include "kqzaumem.h"

#include "kqz/win.h"

namespace {

TESTPANES &panes = *TestPanes();

void Note(ULONG pane, const char *what)
{
    TestPanesNote(pane, what);
}

ULONG PaneOf(HWND hwnd)
{
    return WinQueryWindowULong(hwnd, QWL_USER);
}

MRESULT PaneProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const ULONG i = PaneOf(hwnd);
    TESTPANESCRIPT &s = panes.script[i];
    HWND low = WinQueryWindow(WinQueryWindow(hwnd, QW_PARENT), QW_OWNER);
    switch (msg) {
    case WM_DM_OPENOBJECT:
        Note(i, "open");
        s.openFlags = LONGFROMMP(mp2);
        if (!s.holdOpen)
            WinPostMsg(low, WM_DM_OPENRESULT, MPFROMP(AllocDmMsgReturn(s.openResult, nullptr)), MPFROMLONG(i));
        return MRFROMLONG(0);
    case WM_DM_SAVEOBJECT:
        Note(i, "save");
        WinPostMsg(low, WM_DM_SAVERESULT, MPFROMP(AllocDmMsgReturn(s.saveResult, nullptr)), MPFROMLONG(i));
        return MRFROMLONG(0);
    case WM_DM_REQUESTCLOSEOBJECT:
        Note(i, "ask");
        return s.requestClose < 0 ? MRFROMLONG(0) : static_cast<MRESULT>(AllocMsgReturn(s.requestClose));
    case WM_DM_CLOSEOBJECT: Note(i, "close"); return static_cast<MRESULT>(AllocMsgReturn(s.closeResult));
    case IF_MSG_QUERYVIEW: return MRFROMLONG(s.view);
    case WM_DM_SHOWCHILD: return MRFROMLONG(0);
    case WM_DM_SAVECHILDWINDOW: return MRFROMLONG(1);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

HWND Make(HWND low, ULONG pane, HWND *frameOut)
{
    HAB hab = WinQueryAnchorBlock(low);
    WinRegisterClass(hab, "TestPane", PaneProc, 0, sizeof(void *));
    ULONG fl = FCF_TITLEBAR;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "TestPane", "pane", 0, 0, 0, &client);
    if (!frame)
        return 0;
    WinSetOwner(frame, low);
    WinSetWindowULong(client, QWL_USER, pane);
    if (frameOut)
        *frameOut = frame;
    return client;
}

} // namespace

KQZ_BEGIN_C

HWND VWCreateViewWindow(SIMSESSION *, HWND hwndLow, SWP, const char *, HWND *phwndDspFrame, void *)
{
    return Make(hwndLow, LOW_PANE_VIEW, phwndDspFrame);
}

HWND NfCreateNoteFormWin(SIMSESSION *, HWND hwndLow, SWP, const char *, void *)
{
    return Make(hwndLow, LOW_PANE_NOTE, nullptr);
}

HWND IFCreateIndexFormWin(SIMSESSION *, HWND hwndLow, SWP, const char *, void *)
{
    return Make(hwndLow, LOW_PANE_INDEX, nullptr);
}

KQZ_END_C
