// The scan-profile container: a window of its own thread listing the user's
// scan profiles of the scanning module, first the record that makes a new
// one; open, copy, rename and delete go to the module's profile calls, the
// profile dialogs (create, adjust) on threads of their own as they are modal.
#include "cmcore.h"

#include "kqzaucf.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzauwin.h"
#include "kqzcomponents.h"
#include "kqzoar.h"
#include "kqzolg.h"
#include "kqzpckit.h"
#include "simentry.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/sim_ops.h"
#include "kqz/sim_scn.h"
#include "kqz/win.h"

#include <cstring>
#include <mutex>
#include <string>

namespace kqz::smcm {

namespace {

constexpr const char *kSource = "KQZOSMCM", *kClass = "Scan Manager", *kProfileClass = "SMDTP";
constexpr ULONG kFrameId = 14840, kCnrId = 14870, kStack = 1000000;
constexpr ULONG kIconNew = 14890, kIconProfile = 14891;
constexpr USHORT kStrTitle = 8063, kStrNameView = 12137, kStrIconView = 12138, kStrNewProfile = 14801;
constexpr ULONG kMenuBackground = 14871, kMenuProfile = 14872, kMenuNew = 14873, kMenuSelected = 14841;
constexpr ULONG kDlgCopy = 14880, kDlgRename = 14881;
constexpr USHORT kFieldOld = 14883, kFieldNew = 14885;
// Commands.
constexpr USHORT kCmdOpen = 14844, kCmdCopy = 14845, kCmdRename = 14846, kCmdDelete = 14847, kCmdIconView = 14851,
                 kCmdNameView = 14852, kCmdHelpIndex = 14861, kCmdHelpGeneral = 14862, kCmdHelpUsing = 14863,
                 kCmdHelpHow = 14864, kCmdHelpKeys = 14865, kCmdProductInfo = 14866, kCmdHelpMenu = 14860;
// The window's own messages.
constexpr ULONG kMsgInit = 14810, kMsgFocus = 14812, kMsgOpenProfile = 14830, kMsgCopy = 14831, kMsgRename = 14832,
                kMsgCreated = 14833, kMsgAdjusted = 14834, kMsgDelete = 14835, kMsgRelease = 14836;
// Messages shown and logged.
constexpr USHORT kShowNoProfiles = 6887, kShowCreate = 6888, kShowAdjust = 6889, kShowCopy = 6890, kShowRename = 6891,
                 kShowDelete = 6892, kShowNoneSelected = 6893, kShowExists = 6894, kAskDelete = 4442;
constexpr ULONG kLogWindow = 6500, kLogHelp = 6511, kLogCall = 6506, kLogThread = 6516;
// kRcFailed is what SMContainer answers when its thread or window can't be made; kRcNoWindow comes
// from ProfileInit when the profile window can't be made.
constexpr ULONG kRcFailed = 7001, kRcNoWindow = 7050;
constexpr USHORT kHelpNew = 52385, kHelpProfile = 52386, kHelpGeneral = 52387, kHelpHowDo = 51337, kHelpUsing = 0;
constexpr ULONG kKeysHelpQuery = 560, kKeysHelpPanel = 10542, kHelpIndexMsg = 554, kHelpKeysMsg = 556;
// The one value of the caller's view that opens the icon view; with any other the window opens in
// the name view.
constexpr ULONG kIconViewFlag = 1;
constexpr size_t kNameSize = SIMSCN_NAME_BUF;

void Log(int line, ULONG msg, ULONG rc, const char *call = nullptr)
{
    pckit::Log(kSource, line, msg, rc, call);
}

// The scanning module's profile calls, found by name once.
struct Profiles {
    PFNSIMSCNQUERYDTP query = nullptr;
    PFNSIMSCNCREATEDTP create = nullptr;
    PFNSIMSCNADJUSTDTP adjust = nullptr;
    PFNSIMSCNCOPYDTP copy = nullptr;
    PFNSIMSCNRENAMEDTP rename = nullptr;
    PFNSIMSCNDELETEDTP remove = nullptr;
    // Taken from the environment module, not the scanning module; it gives back the list that
    // query hands out.
    PFNSIMOPSFREEMEM free = nullptr;
};

using kqz::imaging::Entry;

// The window's thread and the create and adjust threads all come here, so the look-up runs under
// call_once. A call that wasn't found must show as a null pointer: users test it before calling
// and answer kRcNoEntry instead.
const Profiles &Calls()
{
    static Profiles p;
    static std::once_flag once;
    std::call_once(once, [] {
        char fail[256] = {};
        HMODULE scan = 0, env = 0;
        DosLoadModule(fail, sizeof fail, SIM_SCN_MODULE, &scan);
        DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env);
        Entry(scan, SIM_ENTRY_SCNQUERYDTP, &p.query);
        Entry(scan, SIM_ENTRY_SCNCREATEDTP, &p.create);
        Entry(scan, SIM_ENTRY_SCNADJUSTDTP, &p.adjust);
        Entry(scan, SIM_ENTRY_SCNCOPYDTP, &p.copy);
        Entry(scan, SIM_ENTRY_SCNRENAMEDTP, &p.rename);
        Entry(scan, SIM_ENTRY_SCNDELETEDTP, &p.remove);
        Entry(env, SIM_ENTRY_FREEMEM, &p.free);
    });
    return p;
}

// Stands in for the result of a profile call whose pointer is null, so it is logged and shown like
// a failure of the call itself.
constexpr ULONG kRcNoEntry = 5011;

using pckit::AddItem, pckit::Emphasis, pckit::EnableItem, pckit::First, pckit::InUse, pckit::Next, pckit::Rc,
    pckit::Record, pckit::Redraw, pckit::Selected;
static_assert(kNameSize == pckit::kNameSize, "a profile's name fits the record's room");

// One container window's state. SMContainer allocates it and hands it to ContainerThread, which
// hangs it on the client window; WM_DESTROY deletes it there. Until it hangs on a window, whoever
// fails must delete it.
struct Container : pckit::Window {
    SIMSESSION *session = nullptr;
    const char *kept = nullptr; // the caller's pointer, kept unread
    ULONG view = 0;
    // The caller's structure, or a local one of SMContainer's that is gone once that returns. It
    // may be written only before the handshake is posted.
    RCSTRUCT *rc = nullptr;
    ULONG notifyMsg = 0;
    uintptr_t notify1 = 0, notify2 = 0;
    // Result of the latest create, adjust or delete. The worker threads set it before they post
    // their message, so Done can read it; copy and rename return theirs as the message's answer
    // instead.
    ULONG lastResult = 0;
    HEV handshake = 0;
    HWND notifyWindow = 0;
    HWND profileWindow = 0;
    ULONG profileCount = 0;
    // Allocated by the module's query call and given back through kMsgRelease, not with delete.
    SIMSCNDTP *profileList = nullptr;
    std::string title, nameSuffix, iconSuffix, newText;
    // Set once WM_CLOSE has notified the caller, so that WM_DESTROY doesn't do it a second time.
    bool closed = false;
};

// The name of the profile being created or adjusted: one at a time a process.
char g_working[kNameSize];
HWND g_workingCnr;

// Null until ContainerThread has set the window pointer and again once WM_DESTROY has cleared it,
// so callers test the answer.
Container *Of(HWND client)
{
    return static_cast<Container *>(WinQueryWindowPtr(client, 0));
}

// The match is exact, case included. The record that makes a new profile is passed over, so a
// profile that happens to bear the same text is still found.
Record *FindByName(const Container &c, const char *name)
{
    for (Record *r = First(c.cnr); r; r = Next(c.cnr, r))
        if (!r->isNew && std::strcmp(r->name, name) == 0)
            return r;
    return nullptr;
}

void SetView(Container &c, bool icons)
{
    c.view = icons ? kIconViewFlag : 0;
    pckit::SetWindowAttr(c.cnr, icons ? CV_ICON : CV_NAME);
    // The new title is built from the text the frame shows now. ViewTitle drops the old suffix
    // first, so switching to and fro doesn't pile suffixes up.
    WinSetWindowText(c.frame, ViewTitle(pckit::FrameText(c.frame), icons ? c.iconSuffix : c.nameSuffix).c_str());
    pckit::EnableViewItems(c.frame, kCmdIconView, kCmdNameView, icons);
}

// The profile window: the module's profile calls.
ULONG ProfileInit(Container &c);

// Runs the module's create dialog for one container, whose handle comes in as the thread's
// argument. The outcome goes back to the client in two parts: the code in lastResult, the new name
// with kMsgCreated.
void CreateThread(void *arg)
{
    const HWND cnr = static_cast<HWND>(reinterpret_cast<uintptr_t>(arg));
    const Profiles &p = Calls();
    char name[kNameSize] = {};
    RCSTRUCT rc = Rc();
    const ULONG r = p.create ? p.create("", name, 0, &rc) : kRcNoEntry;
    if (Container *c = Of(WinQueryWindow(cnr, QW_PARENT)))
        c->lastResult = r;
    // Cancelling is an answer, not a failure: it isn't logged here, and Done shows no message for
    // it.
    if (r != 0 && r != SIMSCN_RC_CANCELLED)
        Log(__LINE__, kLogCall, r, "SimScnCreateDTP");
    // The message is posted, so this thread and its stack may be gone when the client reads the
    // name. It is therefore passed in static storage.
    std::snprintf(g_working, sizeof g_working, "%s", r == 0 ? name : "");
    WinPostMsg(WinQueryWindow(cnr, QW_PARENT), kMsgCreated, r == 0 ? MPFROMP(g_working) : MPVOID, MPVOID);
}

// As CreateThread, but for an existing profile, whose name ProfileWndProc has put in g_working.
// Both the old and the new name go back, since the record can only be found by the old one.
void AdjustThread(void *arg)
{
    const HWND cnr = static_cast<HWND>(reinterpret_cast<uintptr_t>(arg));
    const Profiles &p = Calls();
    char name[kNameSize] = {};
    RCSTRUCT rc = Rc();
    // Static because the posted message points to it after this thread has ended. It is filled
    // before g_working is overwritten below.
    static char oldName[kNameSize];
    std::snprintf(oldName, sizeof oldName, "%s", g_working);
    const ULONG r = p.adjust ? p.adjust(oldName, name, 0, &rc) : kRcNoEntry;
    if (Container *c = Of(WinQueryWindow(cnr, QW_PARENT)))
        c->lastResult = r;
    if (r != 0 && r != SIMSCN_RC_CANCELLED)
        Log(__LINE__, kLogCall, r, "SimScnAdjustDTP");
    // Adjusting "A" into "B" posts "A" and "B". A cancelled or failed call, or one that gives no
    // name, posts "A" twice, and Done then only takes the in-use mark off.
    std::snprintf(g_working, sizeof g_working, "%s", r == 0 && name[0] ? name : oldName);
    WinPostMsg(WinQueryWindow(cnr, QW_PARENT), kMsgAdjusted, MPFROMP(oldName), MPFROMP(g_working));
}

// Carries out the profile calls for the container window, on the same thread. What mp1 holds
// depends on the message: the container's handle for open, the client's for delete and release,
// and the present name for copy and rename.
MRESULT ProfileWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const Profiles &p = Calls();
    RCSTRUCT rc = Rc();
    switch (msg) {
    case kMsgOpenProfile: {
        const HWND cnr = static_cast<HWND>(LONGFROMMP(mp1));
        // An empty name asks for a new profile and starts CreateThread; any other name starts
        // AdjustThread. The copy has to be made before the thread starts, as AdjustThread reads it
        // from here.
        std::snprintf(g_working, sizeof g_working, "%s", static_cast<const char *>(mp2));
        g_workingCnr = cnr;
        TID tid = 0;
        if (DosCreateThread(&tid, g_working[0] ? AdjustThread : CreateThread,
                            reinterpret_cast<void *>(static_cast<uintptr_t>(cnr)), 0, kStack) != NO_ERROR) {
            Log(__LINE__, kLogThread, 0, "DosCreateThread");
            return MRFROMLONG(kRcFailed);
        }
        return MRFROMLONG(0);
    }
    case kMsgCopy:
    case kMsgRename: {
        const auto *from = static_cast<const char *>(mp1), *to = static_cast<const char *>(mp2);
        const ULONG r = msg == kMsgCopy ? (p.copy ? p.copy(from, to, 0, &rc) : kRcNoEntry)
                                        : (p.rename ? p.rename(from, to, 0, &rc) : kRcNoEntry);
        if (r != 0)
            Log(__LINE__, kLogCall, r, msg == kMsgCopy ? "SimScnCopyDTP" : "SimScnRenameDTP");
        return MRFROMLONG(r);
    }
    case kMsgDelete: {
        const ULONG r = p.remove ? p.remove(static_cast<const char *>(mp2), 0, &rc) : kRcNoEntry;
        // Delete reads this as soon as its WinSendMsg returns.
        if (Container *c = Of(static_cast<HWND>(LONGFROMMP(mp1))))
            c->lastResult = r;
        if (r != 0)
            Log(__LINE__, kLogCall, r, "SimScnDeleteDTP");
        return MRFROMLONG(r);
    }
    case kMsgRelease:
        if (Container *c = Of(static_cast<HWND>(LONGFROMMP(mp1)))) {
            if (c->profileList && p.free && p.free(c->profileList, &rc) != 0)
                Log(__LINE__, kLogCall, rc.ulRC, "SimOpsFreeMem");
            // Cleared whatever the free call answered, so a second release finds nothing to give
            // back.
            c->profileList = nullptr;
            c->profileCount = 0;
        }
        return MRFROMLONG(0);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Makes the window that serves the profile calls and fetches the list of profiles. On success the
// container owns both; any other answer makes kMsgInit close the container window.
ULONG ProfileInit(Container &c)
{
    if (!c.hab)
        return kRcNoWindow;
    if (!WinRegisterClass(c.hab, kProfileClass, ProfileWndProc, 0, sizeof(void *))) {
        Log(__LINE__, kLogHelp, 0, "WinRegisterClass");
        return kRcNoWindow;
    }
    ULONG fcf = 0;
    HWND client = 0;
    // No visible style and no frame controls: this window exists to receive messages and isn't
    // shown.
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, kProfileClass, "", 0, 0, 0, &client);
    if (!frame) {
        Log(__LINE__, kLogWindow, 0, "WinCreateStdWindow");
        return kRcNoWindow;
    }
    RCSTRUCT rc = Rc();
    const Profiles &p = Calls();
    ULONG count = 0;
    SIMSCNDTP *list = nullptr;
    const ULONG r = p.query ? p.query(&count, &list, 0, &rc) : kRcNoEntry;
    if (r != 0) {
        Log(__LINE__, kLogCall, r, "SimScnQueryDTP");
        // With the window gone and the fields cleared, Notify has nothing to release when the
        // container closes.
        WinDestroyWindow(frame);
        c.profileWindow = 0;
        c.profileCount = 0;
        c.profileList = nullptr;
        return r;
    }
    c.profileWindow = client;
    c.profileCount = count;
    c.profileList = list;
    return 0;
}

// Asks for the new name of a copy or rename.
struct NameDialog {
    char name[kNameSize] = {};
    // Points into the selected record, which has to stay in place while the dialog is up.
    const char *old = nullptr;
};

MRESULT CopyDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *d = static_cast<NameDialog *>(WinQueryWindowPtr(dlg, 0));
    switch (msg) {
    case WM_INITDLG:
        // The dialog's data comes with this message only. It is stored in the window pointer, from
        // which the line above the switch fetches it for later messages.
        d = static_cast<NameDialog *>(mp2);
        WinSetWindowPtr(dlg, 0, d);
        CreateHelpInstance(dlg, 0);
        WinSendDlgItemMsg(dlg, kFieldOld, EM_SETTEXTLIMIT, MPFROMLONG(SIMSCN_NAME_MAX), MPVOID);
        WinSendDlgItemMsg(dlg, kFieldNew, EM_SETTEXTLIMIT, MPFROMLONG(SIMSCN_NAME_MAX), MPVOID);
        WinSetDlgItemText(dlg, kFieldOld, d->old);
        // The new name starts empty, so OK is off and Cancel is the default button; otherwise
        // Enter would go to a disabled button. The WM_CONTROL case swaps them as soon as there is
        // text, and back when it is deleted.
        WinEnableWindow(WinWindowFromID(dlg, DID_OK), FALSE);
        SetDefaultButton(dlg, DID_CANCEL);
        return MRFROMLONG(0);
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kFieldNew && SHORT2FROMMP(mp1) == EN_CHANGE) {
            const bool some = WinQueryWindowTextLength(WinWindowFromID(dlg, kFieldNew)) > 0;
            WinEnableWindow(WinWindowFromID(dlg, DID_OK), some);
            SetDefaultButton(dlg, some ? DID_OK : DID_CANCEL);
        }
        return MRFROMLONG(0);
    case WM_COMMAND:
        // The field is read for Cancel as well, so a filled name doesn't mean OK: CopyOrRename
        // looks at the dialog's answer too.
        if (d)
            WinQueryDlgItemText(dlg, kFieldNew, sizeof d->name, d->name);
        DestroyHelpInstance(dlg, 0);
        WinDismissDlg(dlg, SHORT1FROMMP(mp1));
        return MRFROMLONG(0);
    case kKeysHelpQuery: return MRFROMLONG(kKeysHelpPanel);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

void ShowError(const Container &c, USHORT msg)
{
    MsgDisplayError(c.frame, kStrTitle, nullptr, msg, MB_OK, msg, 0, nullptr);
}

// The selected record; where there is none, the person is told.
Record *Chosen(const Container &c)
{
    Record *r = Selected(c.cnr);
    if (!r)
        ShowError(c, kShowNoneSelected);
    return r;
}

// Marks the record as in use, asks for the name, and sends the request to the profile window. It
// is sent, not posted, because the result is needed here and both names must stay valid during the
// call. Each way out after the mark takes it off again.
void CopyOrRename(Container &c, bool copy)
{
    Record *r = Selected(c.cnr);
    // The record that makes a new profile can't be copied or renamed; choosing it ends quietly,
    // while no selection at all is reported.
    if (!r || r->isNew) {
        if (!r)
            ShowError(c, kShowNoneSelected);
        return;
    }
    Emphasis(c.cnr, r, CRA_INUSE, true);
    NameDialog d;
    d.old = r->name;
    const ULONG answer = WinDlgBox(HWND_DESKTOP, c.frame, CopyDlgProc, c.res, copy ? kDlgCopy : kDlgRename, &d);
    // The name is still empty if the dialog couldn't be run, so that case ends here as well.
    if (answer == DID_CANCEL || !d.name[0]) {
        Emphasis(c.cnr, r, CRA_INUSE, false);
        return;
    }
    const ULONG result = LONGFROMMR(WinSendMsg(c.profileWindow, copy ? kMsgCopy : kMsgRename, r->name, d.name));
    if (result != 0) {
        // A name already taken has its own code for copy and for rename, and both lead to the same
        // message; other failures get the message of their action.
        ShowError(c, copy ? (result == SIMSCN_RC_COPY_EXISTS ? kShowExists : kShowCopy)
                          : (result == SIMSCN_RC_RENAME_EXISTS ? kShowExists : kShowRename));
    } else if (copy) {
        AddItem(c, d.name, false);
    } else {
        // A rename keeps its record and changes the text in place, where a copy adds a record.
        std::snprintf(r->name, sizeof r->name, "%s", d.name);
        Redraw(c.cnr, r);
    }
    Emphasis(c.cnr, r, CRA_INUSE, false);
}

void Delete(Container &c)
{
    Record *r = Chosen(c);
    if (!r || r->isNew)
        return;
    // The second button, No, is the default, so pressing Enter straight away deletes nothing.
    const ULONG answer = MsgDisplayMessage(c.frame, kStrTitle, nullptr, kAskDelete,
                                           MB_YESNO | MB_DEFBUTTON2 | MB_WARNING, kAskDelete, r->name, nullptr);
    if (answer == MBID_NO)
        return;
    Emphasis(c.cnr, r, CRA_INUSE, true);
    // Sent so that lastResult holds this deletion's code when the call returns.
    WinSendMsg(c.profileWindow, kMsgDelete, MPFROMLONG(c.client), r->name);
    if (c.lastResult != 0) {
        ShowError(c, kShowDelete);
        Emphasis(c.cnr, r, CRA_INUSE, false);
        return;
    }
    // The message takes an array of record pointers, here an array of one, hence the address of r.
    // CMA_FREE also frees the record's memory, so r must not be used afterwards, not even to clear
    // its mark.
    WinSendMsg(c.cnr, CM_REMOVERECORD, MPFROMP(&r), MPFROM2SHORT(1, CMA_FREE | CMA_INVALIDATE));
}

// Only starts the dialog. The in-use mark set here stays on while the dialog's thread runs, and
// Done takes it off when the thread's message arrives.
void Open(Container &c)
{
    Record *r = Chosen(c);
    if (!r)
        return;
    Emphasis(c.cnr, r, CRA_INUSE, true);
    // The new-profile record's name is only its label, so an empty string goes in its place;
    // ProfileWndProc takes that as a request to create.
    WinPostMsg(c.profileWindow, kMsgOpenProfile, MPFROMLONG(c.cnr), r->isNew ? const_cast<char *>("") : r->name);
}

// A null record means the click fell on the background, which has a menu of its own.
void ContextMenu(Container &c, Record *r)
{
    const ULONG id = !r ? kMenuBackground : r->isNew ? kMenuNew : kMenuProfile;
    const HWND menu = WinLoadMenu(HWND_DESKTOP, c.res, id);
    if (!menu)
        return;
    if (r) {
        const bool free = !InUse(r);
        EnableItem(menu, kCmdOpen, free);
        if (!r->isNew) {
            EnableItem(menu, kCmdCopy, free);
            EnableItem(menu, kCmdRename, free);
            EnableItem(menu, kCmdDelete, true);
        }
        // The menu's commands act on the selected record, so the one clicked on has to become the
        // selected one.
        WinSendMsg(c.cnr, CM_SETRECORDEMPHASIS, MPFROMP(r), MPFROM2SHORT(TRUE, CRA_SELECTED));
    } else {
        EnableItem(menu, kCmdHelpMenu, true);
    }
    POINTL pt{};
    WinQueryPointerPos(HWND_DESKTOP, &pt);
    // The client is named as owner, so the choice reaches ClientProc as WM_COMMAND, just as from
    // the menu bar.
    WinPopupMenu(HWND_DESKTOP, c.client, menu, pt.x, pt.y, 0, 0);
}

void InitMenu(const Container &c)
{
    pckit::EnableSelectedItems(c.frame, c.cnr, kCmdOpen, {kCmdCopy, kCmdRename, kCmdDelete});
}

// Finishes a create or adjust on the window's own thread, once the worker has posted its message.
// The worker's code is in lastResult, and the names point to static storage.
void Done(Container &c, ULONG msg, const char *oldName, const char *newName)
{
    const ULONG r = c.lastResult;
    if (r == kRcNoWindow)
        ShowError(c, kShowNoProfiles);
    else if (r != 0 && r != SIMSCN_RC_CANCELLED)
        ShowError(c, msg == kMsgCreated ? kShowCreate : kShowAdjust);
    if (msg == kMsgCreated) {
        if (r == 0 && newName && newName[0])
            AddItem(c, newName, false);
        // FindByName passes over the new-profile record, so its mark is cleared by position:
        // kMsgInit adds it before the others, and this takes the first in item order. The loop
        // ends after one pass.
        for (auto *rec = static_cast<Record *>(
                 PVOIDFROMMP(WinSendMsg(c.cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
             rec; rec = nullptr)
            Emphasis(c.cnr, rec, CRA_INUSE, false);
        return;
    }
    // The record still carries the old name, even where the profile has been renamed in the
    // dialog.
    Record *rec = FindByName(c, oldName ? oldName : "");
    if (!rec)
        return;
    if (newName && std::strcmp(newName, rec->name) != 0) {
        std::snprintf(rec->name, sizeof rec->name, "%s", newName);
        Redraw(c.cnr, rec);
    }
    Emphasis(c.cnr, rec, CRA_INUSE, false);
}

// The profile list is given back before the caller hears of the closing. Where ProfileInit failed
// there is no profile window, and only the caller is told.
void Notify(Container &c)
{
    if (c.profileWindow)
        WinSendMsg(c.profileWindow, kMsgRelease, MPFROMLONG(c.client), MPVOID);
    if (c.notifyWindow)
        WinSendMsg(c.notifyWindow, c.notifyMsg, reinterpret_cast<MPARAM>(c.notify1), MPVOID);
}

MRESULT CnrSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The container control's own procedure, kept when kMsgInit puts CnrSubclassProc in front of it.
// Whatever that doesn't handle has to go on to it, or the control stops working.
PFNWP g_cnrProc;

MRESULT CnrSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // The help manager's two messages are the client's, not the container's.
    if (msg == 814 || msg == 815)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    return g_cnrProc(hwnd, msg, mp1, mp2);
}

// Does nothing if the frame has no help instance.
void Help(Container &c, ULONG msg, ULONG panel)
{
    if (const HWND help = WinQueryHelpInstance(c.frame))
        WinSendMsg(help, msg, MPFROMLONG(panel), MPVOID);
}

// The container window's procedure. Messages arrive before the Container is attached, from
// WinCreateStdWindow itself, and after it is deleted, so cases that use it test c first.
MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Container *c = Of(hwnd);
    switch (msg) {
    case WM_CREATE: return MRFROMLONG(0);
    // Sent by ContainerThread after the window pointer is set. WM_CREATE can't do this work, since
    // it arrives while the window is being made and c is still null.
    case kMsgInit: {
        if (!c)
            return MRFROMLONG(0);
        // The client has its size already: an opening place of that same size sends no
        // WM_SIZE, so the container starts at it rather than waiting for one.
        RECTL area{};
        WinQueryWindowRect(hwnd, &area);
        c->cnr = WinCreateWindow(
            hwnd, WC_CONTAINER, "Container Window", WS_VISIBLE | CCS_SINGLESEL | CCS_AUTOPOSITION | CCS_READONLY, 0, 0,
            area.xRight - area.xLeft, area.yTop - area.yBottom, hwnd, HWND_TOP, kCnrId, nullptr, nullptr);
        g_cnrProc = WinSubclassWindow(c->cnr, CnrSubclassProc);
        c->iconNew = WinLoadPointer(HWND_DESKTOP, c->res, kIconNew);
        c->iconProfile = WinLoadPointer(HWND_DESKTOP, c->res, kIconProfile);
        // Added before the profiles are fetched, so it stands first and is there for a user
        // without any profiles.
        if (Record *first = AddItem(*c, c->newText.c_str(), true))
            Emphasis(c->cnr, first, CRA_SELECTED, true);
        // Cleared beforehand because ProfileInit can fail before it touches these fields, and
        // Notify reads profileWindow.
        c->profileWindow = 0;
        c->profileList = nullptr;
        SetView(*c, c->view == kIconViewFlag);
        if (ProfileInit(*c) != 0) {
            ShowError(*c, kShowNoProfiles);
            // The close is only posted, so ContainerThread goes on, posts the handshake and meets
            // the message in its loop. SMContainer therefore still answers 0 here.
            WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
            return MRFROMLONG(0);
        }
        for (ULONG i = 0; i < c->profileCount; ++i)
            AddItem(*c, c->profileList[i].szName, false);
        // Posted so that it is handled in the message loop, which starts only after the frame has
        // been placed and activated.
        WinPostMsg(hwnd, kMsgFocus, MPVOID, MPVOID);
        return MRFROMLONG(0);
    }
    case kMsgFocus:
        if (c)
            WinSetFocus(HWND_DESKTOP, c->cnr);
        return MRFROMLONG(0);
    case WM_SIZE:
        // The first sizes can arrive before the container control is made; kMsgInit then gives it
        // the client's size.
        if (c && c->cnr)
            WinSetWindowPos(c->cnr, 0, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2), SWP_MOVE | SWP_SIZE | SWP_SHOW);
        return MRFROMLONG(0);
    case WM_INITMENU:
        if (c && SHORT1FROMMP(mp1) == kMenuSelected)
            InitMenu(*c);
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (!c)
            return MRFROMLONG(0);
        switch (SHORT1FROMMP(mp1)) {
        case kCmdOpen: Open(*c); break;
        case kCmdCopy: CopyOrRename(*c, true); break;
        case kCmdRename: CopyOrRename(*c, false); break;
        case kCmdDelete: Delete(*c); break;
        case kCmdIconView: SetView(*c, true); break;
        case kCmdNameView: SetView(*c, false); break;
        case kCmdHelpIndex: Help(*c, kHelpIndexMsg, 0); break;
        case kCmdHelpGeneral: Help(*c, HM_DISPLAY_HELP, kHelpGeneral); break;
        case kCmdHelpUsing: Help(*c, HM_DISPLAY_HELP, kHelpUsing); break;
        case kCmdHelpHow: Help(*c, HM_DISPLAY_HELP, kHelpHowDo); break;
        case kCmdHelpKeys: Help(*c, kHelpKeysMsg, 0); break;
        case kCmdProductInfo: DisplayLogo(c->frame, 1); break;
        default: break;
        }
        return MRFROMLONG(0);
    case WM_CONTROL:
        if (c && SHORT1FROMMP(mp1) == kCnrId) {
            switch (SHORT2FROMMP(mp1)) {
            case CN_HELP: {
                auto *r = static_cast<Record *>(PVOIDFROMMP(mp2));
                Help(*c, HM_DISPLAY_HELP, r && r->isNew ? kHelpNew : kHelpProfile);
                break;
            }
            case CN_ENTER: {
                auto *n = static_cast<NOTIFYRECORDENTER *>(PVOIDFROMMP(mp2));
                auto *r = n ? reinterpret_cast<Record *>(n->pRecord) : nullptr;
                // There is no record when the double click or Enter met empty space.
                if (r) {
                    Emphasis(c->cnr, r, CRA_SELECTED, true);
                    // A record in use already has a dialog or a call running, so a second open is
                    // ignored. Otherwise it goes the menu's way, through kCmdOpen, which opens the
                    // record selected just above.
                    if (!InUse(r))
                        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kCmdOpen), MPVOID);
                }
                break;
            }
            case CN_CONTEXTMENU: ContextMenu(*c, static_cast<Record *>(PVOIDFROMMP(mp2))); break;
            default: break;
            }
        }
        return MRFROMLONG(0);
    case kMsgCreated:
        if (c)
            Done(*c, msg, nullptr, static_cast<const char *>(mp1));
        return MRFROMLONG(0);
    case kMsgAdjusted:
        if (c)
            Done(*c, msg, static_cast<const char *>(mp1), static_cast<const char *>(mp2));
        return MRFROMLONG(0);
    case kKeysHelpQuery: return MRFROMLONG(kKeysHelpPanel);
    case WM_CLOSE:
        if (c) {
            // The window isn't destroyed here: WM_QUIT ends ContainerThread's loop, and that
            // thread destroys the frame after reading its place, which needs a live window.
            Notify(*c);
            c->closed = true;
        }
        WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case WM_DESTROY:
        if (c) {
            // Reached without WM_CLOSE when the loop ended some other way; the caller is told all
            // the same.
            if (!c->closed)
                Notify(*c);
            // A count of 0 with CMA_FREE removes and frees all records.
            WinSendMsg(c->cnr, CM_REMOVERECORD, MPVOID, MPFROM2SHORT(0, CMA_FREE));
            DestroyHelpInstance(c->frame, 0);
            // Cleared before the delete, so that a later message to this window finds null and not
            // freed memory.
            WinSetWindowPtr(hwnd, 0, nullptr);
            delete c;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// The container window's whole life: it makes the message queue and the window, reports to the
// waiting SMContainer, places the frame, runs the loop, saves the place and cleans up. The window
// belongs to this thread, so all of these have to happen on it.
void ContainerThread(void *arg)
{
    DA_TRACE_ENTER("SMContainerThread");
    auto *c = static_cast<Container *>(arg);
    c->hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(c->hab, 50);
    RCSTRUCT *rc = c->rc;
    const HEV handshake = c->handshake;
    if (GetResourceDLLHandle(&c->res) != 0) {
        Log(__LINE__, kLogHelp, 0, "GetResourceDLLHandle");
        // The result must be stored before the semaphore is posted, as SMContainer reads it on
        // waking. Each early return posts, or SMContainer would wait for ever, and deletes c,
        // which no window owns yet.
        rc->usParam = kRcFailed;
        DosPostEventSem(handshake);
        delete c;
        WinDestroyMsgQueue(hmq);
        return;
    }
    c->title = pckit::Text(*c, kStrTitle);
    c->nameSuffix = pckit::Text(*c, kStrNameView);
    c->iconSuffix = pckit::Text(*c, kStrIconView);
    c->newText = pckit::Text(*c, kStrNewProfile);
    // The extra window bytes hold the Container pointer that Of reads.
    WinRegisterClass(c->hab, kClass, ClientProc, CS_SIZEREDRAW, sizeof(void *));
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_TASKLIST |
                FCF_ICON;
    HWND client = 0;
    const HWND frame =
        WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, kClass, c->title.c_str(), 0, c->res, kFrameId, &client);
    if (!frame) {
        Log(__LINE__, kLogWindow, 0, "WinCreateStdWindow");
        rc->usParam = kRcFailed;
        DosPostEventSem(handshake);
        delete c;
        WinDestroyMsgQueue(hmq);
        return;
    }
    rc->usParam = 0;
    // On success the caller finds the frame's handle here.
    rc->ulParam1 = frame;
    c->frame = frame;
    c->client = client;
    CreateHelpInstance(frame, 0);
    // From here on the window owns c, and WM_DESTROY deletes it. This has to come before kMsgInit,
    // which does nothing without it.
    WinSetWindowPtr(client, 0, c);
    SIMSESSION *session = c->session;
    // Sent, not posted, so the list is filled before SMContainer is released.
    WinSendMsg(client, kMsgInit, MPVOID, MPVOID);
    DosPostEventSem(handshake);

    std::array<uint8_t, kPlaceSize> rec{};
    const USHORT key = kCnfKey;
    RCSTRUCT get = Rc();
    std::optional<Place> saved;
    // If no place can be read, saved stays empty and OpeningPlace falls back on the screen's size.
    if (AuCnfGetVal(session, kCnfGroup, kCnfItem, &key, nullptr, rec.data(), kPlaceSize, &get) == 0)
        saved = DecodePlace(rec);
    const Place p =
        OpeningPlace(saved, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN));
    WinSetWindowPos(frame, HWND_TOP, p.x, p.y, p.cx, p.cy, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);

    QMSG q{};
    // WinGetMsg answers false on WM_QUIT, which WM_CLOSE posts.
    while (WinGetMsg(c->hab, &q, 0, 0, 0))
        WinDispatchMsg(c->hab, &q);

    SWP swp{};
    WinQueryWindowPos(frame, &swp);
    Place now{swp.x, swp.y, swp.cx, swp.cy};
    // A minimized frame reports the place of its icon, so the place it would be restored to is
    // saved instead.
    if (swp.fl & SWP_MINIMIZE) {
        now.x = WinQueryWindowUShort(frame, QWS_XRESTORE);
        now.y = WinQueryWindowUShort(frame, QWS_YRESTORE);
        now.cx = WinQueryWindowUShort(frame, QWS_CXRESTORE);
        now.cy = WinQueryWindowUShort(frame, QWS_CYRESTORE);
    }
    rec = EncodePlace(now);
    RCSTRUCT put = Rc();
    AuCnfPutVal(session, kCnfGroup, kCnfItem, &key, nullptr, rec.data(), kPlaceSize, &put);
    // Sends WM_DESTROY to the client, which deletes c; nothing below may use it.
    WinDestroyWindow(frame);
    WinDestroyMsgQueue(hmq);
    DA_TRACE_EXIT("SMContainerThread");
}

} // namespace

} // namespace kqz::smcm

using namespace kqz::smcm;

KQZ_BEGIN_C

ULONG SMContainer(SIMSESSION *hSession, const char *pszKept, ULONG ulView, HWND hwndNotify, ASYNCCTLSTRUCT *pAsync,
                  RCSTRUCT *pRC)
{
    // Opens the container on a thread of its own and returns once the window is up and filled, or
    // has failed. The window then lives on without the caller, who hears of its closing through
    // hwndNotify.
    DA_TRACE_ENTER("SMContainer");
    RCSTRUCT local = Rc();
    // A caller may pass no result structure. The local one is enough, because the thread writes to
    // it only while this function is waiting.
    RCSTRUCT *rc = pRC ? pRC : &local;
    rc->ulStruct = RCSTRUCT_STRUCT;
    auto *c = new (std::nothrow) Container;
    if (!c) {
        rc->ulRC = kRcFailed;
        DA_TRACE_EXIT("SMContainer");
        return kRcFailed;
    }
    c->session = hSession;
    c->kept = pszKept;
    c->view = ulView;
    c->rc = rc;
    c->notifyWindow = hwndNotify;
    if (pAsync) {
        c->notifyMsg = pAsync->ulMsgId;
        c->notify1 = pAsync->ulMsgparm1;
        c->notify2 = pAsync->ulMsgparm2;
    }
    HEV handshake = 0;
    DosCreateEventSem(nullptr, &handshake, 0, FALSE);
    c->handshake = handshake;
    TID tid = 0;
    // Once the thread has started, c is the thread's, which may delete it at any time, so only rc
    // and the semaphore are used below. If it didn't start, c is still owned here and deleted.
    if (DosCreateThread(&tid, ContainerThread, c, 0, kStack) != NO_ERROR) {
        Log(__LINE__, kLogThread, 0, "DosCreateThread");
        delete c;
        DosCloseEventSem(handshake);
        rc->ulRC = kRcFailed;
        DA_TRACE_EXIT("SMContainer");
        return kRcFailed;
    }
    DosWaitEventSem(handshake, SEM_INDEFINITE_WAIT);
    DosCloseEventSem(handshake);
    // 0 or kRcFailed, put there by ContainerThread before it posted the semaphore.
    const ULONG result = rc->usParam;
    rc->ulRC = result;
    DA_TRACE_EXIT("SMContainer");
    return result;
}

KQZ_END_C
