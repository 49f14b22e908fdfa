/*
 * Opens the component window behind a container record, or brings forward the one already open,
 * and keeps the in-use emphasis of the records in step. OpenRecord maps the record's ulOwner to a
 * MainObject and calls Open, which starts the component and remembers the window handle it
 * returns. When a component later reports its closing, Closed clears that handle and the emphasis.
 * Remembered handles are checked with WinIsWindow before use, so a window that went without a
 * report is noticed at the next opening. The container's messages first pass through a subclass
 * procedure that filters keys and drags.
 */
#include "imgopen.h"

#include "kqzauwin.h"

#include "kqz/win.h"

#include <cstdio>

namespace kqz::img {
namespace {

constexpr ULONG kNotifyWindow = 6; // the component's notification goes by a posted message

RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

// The view switch is sent as a menu command to the frame's client, or to the frame itself if it
// has no client. For kSearch, mode kOpenIcons gives command 5103 and another mode gives 5104.
void SendReopen(HWND frame, const MainObject &o, ULONG mode)
{
    const HWND client = WinWindowFromID(frame, FID_CLIENT);
    WinSendMsg(client ? client : frame, WM_COMMAND, MPFROMSHORT(mode == kOpenIcons ? o.reopenIcons : o.reopenDetails),
               MPFROM2SHORT(CMDSRC_OTHER, FALSE));
}

// Brings a component window to the front, restored first when it lies minimised.
void Activate(HWND frame)
{
    SWP swp{};
    WinQueryWindowPos(frame, &swp);
    if (swp.fl & SWP_MINIMIZE)
        WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE | SWP_SHOW | SWP_ACTIVATE);
    if (WinIsWindowVisible(frame))
        WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER);
}

ASYNCCTLSTRUCT ClosedNotification(const MainObject &o)
{
    ASYNCCTLSTRUCT a{};
    a.ulStruct = ASYNCCTLSTRUCT_STRUCT;
    a.fOptions = kNotifyWindow;
    a.ulMsgId = kMsgComponentClosed;
    a.ulMsgparm1 = o.closedKind;
    return a;
}

} // namespace

const MainObject *ObjectOfType(ULONG type)
{
    for (const MainObject *o : kObjects)
        if (o->type == type)
            return o;
    return nullptr;
}

// Returns the address of the remembered handle so that callers can clear it as well as read it.
// Work baskets have no slot and give null, which callers must allow for.
HWND *ObjectWindows::Remembered(ULONG type)
{
    switch (type) {
    case kSearch.type: return &search_;
    case kScanProfiles.type: return &scan_;
    case kPrintProfiles.type: return &print_;
    default: return nullptr;
    }
}

HWND ObjectWindows::OpenFrame(HAB hab, ULONG type)
{
    HWND *f = Remembered(type);
    if (!f || !*f)
        return 0;
    // A handle whose window no longer exists is reset to 0, so the object counts as closed and
    // Open starts it afresh.
    if (!WinIsWindow(hab, *f))
        *f = 0;
    return *f;
}

bool ObjectWindows::Open(const OpenContext &c, const MainObject &o, ULONG mode)
{
    if (HWND open = OpenFrame(c.hab, o.type)) {
        SendReopen(open, o, mode);
        Activate(open);
        return true;
    }
    RCSTRUCT rc = Rc();
    switch (o.type) {
    case kSearch.type: {
        SRSTARTBLOCK start{};
        start.hab = c.hab;
        start.hmodResource = c.resources;
        start.hwndHelp = WinQueryHelpInstance(c.frame);
        std::snprintf(start.szPrivString, sizeof start.szPrivString, "%s", c.privString.c_str());
        if (starts_.fileroom(c.session, c.client, c.userId.c_str(), mode, &start, &rc) == 0)
            search_ = static_cast<HWND>(rc.ulParam1);
        break;
    }
    case kPrintProfiles.type: {
        ASYNCCTLSTRUCT a = ClosedNotification(o);
        if (starts_.printProfiles(c.session, c.userId.c_str(), mode, c.client, &a, &rc) == 0)
            print_ = static_cast<HWND>(rc.ulParam1);
        break;
    }
    case kScanProfiles.type: {
        ASYNCCTLSTRUCT a = ClosedNotification(o);
        if (starts_.scanProfiles(c.session, c.userId.c_str(), mode, c.client, &a, &rc) == 0)
            scan_ = static_cast<HWND>(rc.ulParam1);
        break;
    }
    case kWorkBaskets.type: {
        HWND frame = 0;
        const ULONG r = starts_.workBaskets(c.session, c.client, &frame, c.userId.c_str(), c.privString.c_str(), mode);
        // WB_RC_EXISTS counts as success, provided a live frame came back with it: that frame is
        // switched to the wanted view just like a new one.
        if ((r == 0 || r == WB_RC_EXISTS) && frame && WinIsWindow(c.hab, frame)) {
            SendReopen(frame, o, mode);
            Activate(frame);
            return true;
        }
        return false;
    }
    default: return false;
    }
    // A start that returned success but left no live window still reports false, so the record
    // gets no in-use emphasis.
    return OpenFrame(c.hab, o.type) != 0;
}

void ObjectWindows::OpenRecord(const OpenContext &c, DACNRRECORD *record, ULONG mode)
{
    const MainObject *o = record ? ObjectOfType(record->ulOwner) : nullptr;
    if (!o)
        return;
    const HPOINTER before = WinDisplayHourGlass(0, TRUE);
    const bool open = Open(c, *o, mode);
    WinDisplayHourGlass(before, FALSE);
    if (open)
        WinSendMsg(c.cnr, CM_SETRECORDEMPHASIS, MPFROMP(record), MPFROM2SHORT(TRUE, CRA_INUSE));
}

void ObjectWindows::Closed(HWND cnr, ULONG kind)
{
    for (const MainObject *o : kObjects) {
        if (o->closedKind != kind)
            continue;
        if (HWND *f = Remembered(o->type))
            *f = 0;
        MRESULT at = WinSendMsg(cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER));
        // The container answers 0 after the last record and -1 on an error; both end the walk.
        while (at && reinterpret_cast<intptr_t>(at) != -1) {
            auto *r = static_cast<DACNRRECORD *>(static_cast<void *>(at));
            if (r->ulOwner == o->type)
                WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(r), MPFROM2SHORT(FALSE, CRA_INUSE));
            at = WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER));
        }
    }
}

namespace {
PFNWP containerProc = nullptr; // the container's own procedure, below ours

MRESULT SubclassContainerWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CHAR && !WinIsWindowEnabled(hwnd))
        return MRFROMLONG(TRUE);
    if (msg == DM_DRAGOVER)
        return MRFROMLONG(DOR_NEVERDROP);
    // The subclassing takes effect before containerProc is stored, so a message that arrives in
    // between goes to the default procedure.
    return containerProc ? containerProc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}
} // namespace

bool SubclassMainContainer(HWND cnr)
{
    const PFNWP before = WinSubclassWindow(cnr, SubclassContainerWndProc);
    // On a second subclassing the previous procedure is ours; storing it would make
    // SubclassContainerWndProc call itself without end.
    if (before && before != SubclassContainerWndProc)
        containerProc = before;
    return before != nullptr;
}

} // namespace kqz::img
