// Panes of the tests' own, loaded by the library object window in place of
// the view window, the note form, the index form and the contents pane: each
// answers the document-manager messages as its script says and writes every
// message it gets to one log, in the order they come.
#include "testpanes.h"

#include "kqzaumem.h"

#include "kqz/win.h"

#include <cstring>

namespace {

// Bound once when the module loads, to the one shared state, so a script the test changes takes
// effect from the next message.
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
    // The window word is still zero while the window is being created, so messages that come
    // before Make stores the index find script 0.
    const ULONG i = PaneOf(hwnd);
    TESTPANESCRIPT &s = panes.script[i];
    // The client's parent is its frame, and the frame's owner is the window given to Make: results
    // are posted there.
    HWND low = WinQueryWindow(WinQueryWindow(hwnd, QW_PARENT), QW_OWNER);
    switch (msg) {
    case WM_DM_OPENOBJECT:
        Note(i, "open");
        s.openFlags = LONGFROMMP(mp2);
        // The result is posted, not sent, so the open returns 0 first and its outcome comes later
        // through the message queue, with the pane's index in mp2.
        if (!s.holdOpen)
            WinPostMsg(low, WM_DM_OPENRESULT, MPFROMP(AllocDmMsgReturn(s.openResult, nullptr)), MPFROMLONG(i));
        return MRFROMLONG(0);
    case WM_DM_SAVEOBJECT:
        Note(i, "save");
        WinPostMsg(low, WM_DM_SAVERESULT, MPFROMP(AllocDmMsgReturn(s.saveResult, nullptr)), MPFROMLONG(i));
        return MRFROMLONG(0);
    case WM_DM_REQUESTCLOSEOBJECT:
        Note(i, "ask");
        // A negative code means no record at all, while 0 is a code like the others: -1 returns a
        // null reply, 0 returns a record that holds 0.
        return s.requestClose < 0 ? MRFROMLONG(0) : static_cast<MRESULT>(AllocMsgReturn(s.requestClose));
    case WM_DM_CLOSEOBJECT: Note(i, "close"); return static_cast<MRESULT>(AllocMsgReturn(s.closeResult));
    case IF_MSG_QUERYVIEW: return MRFROMLONG(s.view);
    case WM_DM_SHOWCHILD: return MRFROMLONG(0);
    case WM_DM_SETCHILDPOS:
        // The view window stands where it is told, as the real one does.
        if (const auto *at = static_cast<const SWP *>(PVOIDFROMMP(mp1)); at && (LONGFROMMP(mp2) & 8))
            WinSetWindowPos(WinQueryWindow(hwnd, QW_PARENT), 0, at->x, at->y, at->cx, at->cy, SWP_MOVE | SWP_SIZE);
        return MRFROMLONG(0);
    case WM_DM_SAVECHILDWINDOW: return MRFROMLONG(1);
    case WM_DM_QUERYFORMWINDOW: Note(i, "form"); return MRFROMLONG(hwnd);
    case WM_DM_QUERYUIDS: {
        Note(i, "uids");
        const TESTSELECTION &sel = panes.selection;
        auto *list = static_cast<DMUIDLIST *>(PVOIDFROMMP(mp1));
        // A negative result leaves the caller's list untouched.
        if (sel.result < 0 || !list)
            return MRFROMLONG(0);
        list->ulSet = 1;
        list->usCount = sel.count;
        // With nothing selected the three array pointers stay as the caller set them. Otherwise
        // each array is its own allocation, which the receiver frees singly with DA_FREE; the
        // count must stay within TESTPANES_SELECTED_MAX.
        if (sel.count) {
            list->pUids = static_cast<UID *>(DA_ALLOC(sizeof(UID) * sel.count));
            list->pPrivStrings = static_cast<char(*)[LOW_PRIVSTRING_SIZE]>(DA_ALLOC(LOW_PRIVSTRING_SIZE * sel.count));
            list->pusTypes = static_cast<USHORT *>(DA_ALLOC(sizeof(USHORT) * sel.count));
            std::memcpy(list->pUids, sel.uids, sizeof(UID) * sel.count);
            std::memcpy(list->pPrivStrings, sel.privs, LOW_PRIVSTRING_SIZE * sel.count);
            std::memcpy(list->pusTypes, sel.types, sizeof(USHORT) * sel.count);
        }
        return static_cast<MRESULT>(AllocMsgReturn(sel.result));
    }
    case WM_DM_QUERYSELUID: {
        auto *rec = static_cast<DMSELUID *>(PVOIDFROMMP(mp1));
        const TESTSELECTION &sel = panes.selection;
        // A null record skips the loop and answers 0. The last byte of the UID is left out of the
        // comparison, and the first match wins.
        for (USHORT k = 0; rec && k < sel.count; ++k)
            if (std::memcmp(sel.uids[k], rec->uid, UID_LENGTH - 1) == 0) {
                rec->usType = sel.types[k];
                std::memcpy(rec->szName, sel.names[k], sizeof rec->szName);
                return MRFROMLONG(1);
            }
        return MRFROMLONG(0);
    }
    case WM_COMMAND: Note(i, "cmd"); return MRFROMLONG(0);
    case WM_INITMENU: Note(i, "init"); return MRFROMLONG(0);
    case WM_DM_REFRESH:
        Note(i, "refresh");
        // What mp1 points to belongs to the pane once the message arrives, so it is released here.
        if (mp1)
            DA_FREE(PVOIDFROMMP(mp1));
        return MRFROMLONG(0);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

HWND Make(HWND low, ULONG pane, HWND *frameOut)
{
    HAB hab = WinQueryAnchorBlock(low);
    // The extra window bytes hold the pane's index, which PaneOf reads back.
    WinRegisterClass(hab, "TestPane", PaneProc, 0, sizeof(void *));
    ULONG fl = FCF_TITLEBAR;
    HWND client = 0;
    // The pane frames stand in the window, as the real panes' frames do.
    HWND frame = WinCreateStdWindow(low, 0, &fl, "TestPane", "pane", 0, 0, 0, &client);
    // On failure neither the shared frame entry nor the caller's frame handle is written.
    if (!frame)
        return 0;
    // PaneProc finds the window to answer through this owner link; without it the results would
    // not reach that window.
    WinSetOwner(frame, low);
    WinSetWindowULong(client, QWL_USER, pane);
    panes.frames[pane] = frame;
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

HWND SmCreateSelMgrWin(SIMSESSION *, HWND hwndLow, SWP, const char *, void *)
{
    return Make(hwndLow, LOW_PANE_SELMGR, nullptr);
}

KQZ_END_C
