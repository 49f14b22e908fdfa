// The print-profile container: a window of its own thread listing the print
// profiles of the image services' print module, after the record that makes a
// new one. Open, copy, rename and delete go to the module's profile calls
// through a hidden worker window; create and adjust show the module's own
// dialog, so they run on threads of their own and post their answer back.
#include "pmcore.h"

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
#include "kqz/sim_prt.h"
#include "kqz/win.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

namespace kqz::pmcm {

namespace {

constexpr const char *kSource = "KQZOPMCM", *kClass = "Print Manager", *kWorkerClass = "PMPOP";
constexpr ULONG kFrameId = 26701, kCnrId = 26760, kStack = 1000000, kQueueSize = 50;
constexpr ULONG kIconNew = 26770, kIconProfile = 26771;
constexpr USHORT kStrTitle = 8064, kStrNameView = 12137, kStrIconView = 12138, kStrNewProfile = 26701;
constexpr ULONG kMenuSelected = 26710, kMenuBackground = 26780, kMenuProfile = 26781, kMenuNew = 26782;
constexpr ULONG kDlgCopy = 26761, kDlgRename = 26762;
constexpr USHORT kFieldOld = 26801, kFieldNew = 26803;
// Commands.
constexpr USHORT kCmdOpen = 26713, kCmdCopy = 26714, kCmdRename = 26715, kCmdDelete = 26716, kCmdIconView = 26731,
                 kCmdNameView = 26732, kCmdHelpIndex = 26751, kCmdHelpGeneral = 26752, kCmdHelpUsing = 26753,
                 kCmdHelpHow = 26754, kCmdHelpKeys = 26755, kCmdProductInfo = 26756, kCmdHelpMenu = 26750;
// The container window's own messages, and the worker window's.
constexpr ULONG kMsgInit = 14810, kMsgFocus = 14812, kMsgCreated = 14824, kMsgAdjusted = 14825, kMsgMaximise = 14813;
// kPopOpen is posted, because its answer comes later from a thread; the others are sent, and their
// result is there when the call returns.
constexpr ULONG kPopOpen = 14821, kPopCopy = 14822, kPopRename = 14823, kPopDelete = 14826, kPopFreeList = 14827;
constexpr ULONG kLogWindow = 6500, kLogClass = 6511, kLogCall = 6506, kLogThread = 6516;
// kRcNoEntry stands in for the result of a profile call whose entry point was not found, so such a
// call takes the same error path as one that failed.
constexpr ULONG kRcFailed = PM_RC_NOT_AVAILABLE, kRcNoEntry = 5011;
constexpr USHORT kHelpNew = 51335, kHelpProfile = 51336, kHelpGeneral = 51143, kHelpHowDo = 51337, kHelpUsing = 0;
constexpr ULONG kKeysHelpQuery = HM_QUERY_KEYS_HELP, kKeysHelpPanel = 10542, kHelpIndexMsg = HM_HELP_INDEX,
                kHelpKeysMsg = HM_KEYS_HELP;
constexpr ULONG kIconViewMode = 1;
constexpr ULONG kIconViewAttr = CV_ICON | CV_FLOW, kNameViewAttr = CV_NAME;
// Room for the longest profile name and its closing zero.
constexpr size_t kNameSize = SIMPRT_NAME_MAX + 1;

void Log(int line, ULONG msg, ULONG rc, const char *call = nullptr)
{
    pckit::Log(kSource, line, msg, rc, call);
}

// The print module's profile calls, and the environment's free.
struct Calls {
    // A pointer may be null when its module or entry was not found. The code that calls through
    // one tests it first: the profile calls then give kRcNoEntry, and the free is skipped.
    PFNSIMPRTQUERYPOP query = nullptr;
    PFNSIMPRTCREATEPOP create = nullptr;
    PFNSIMPRTADJUSTPOP adjust = nullptr;
    PFNSIMPRTCOPYPOP copy = nullptr;
    PFNSIMPRTRENAMEPOP rename = nullptr;
    PFNSIMPRTDELETEPOP remove = nullptr;
    PFNSIMOPSFREEMEM free = nullptr;
};

using kqz::imaging::Entry;

// Loaded for each window and never given back: a create or adjust thread may
// still be in the module's dialog when the window goes.
Calls LoadCalls()
{
    Calls c;
    char fail[256] = {};
    HMODULE prt = 0, env = 0;
    // A module that does not load is only logged here. The window learns of it through WorkerInit,
    // where the list query without an entry fails.
    if (DosLoadModule(fail, sizeof fail, SIM_PRT_MODULE, &prt) != NO_ERROR)
        Log(__LINE__, kLogCall, 0, "DosLoadModule");
    DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env);
    Entry(prt, SIM_ENTRY_PRTQUERYPOP, &c.query);
    Entry(prt, SIM_ENTRY_PRTCREATEPOP, &c.create);
    Entry(prt, SIM_ENTRY_PRTADJUSTPOP, &c.adjust);
    Entry(prt, SIM_ENTRY_PRTCOPYPOP, &c.copy);
    Entry(prt, SIM_ENTRY_PRTRENAMEPOP, &c.rename);
    Entry(prt, SIM_ENTRY_PRTDELETEPOP, &c.remove);
    Entry(env, SIM_ENTRY_FREEMEM, &c.free);
    return c;
}

using pckit::AddItem, pckit::Emphasis, pckit::EnableItem, pckit::First, pckit::InUse, pckit::Next, pckit::Rc,
    pckit::Record, pckit::Redraw, pckit::Selected;
static_assert(kNameSize == pckit::kNameSize, "a profile's name fits the record's room");

// The state of one window. PMContainer allocates it and the window's thread works on it.
// WM_DESTROY deletes it; if the window never comes about, StartFailed does, or PMContainer when
// not even the thread started.
struct Container : pckit::Window {
    SIMSESSION *session = nullptr;
    const char *kept = nullptr; // the caller's text, kept unread
    ULONG view = 0;
    // Points at the caller's block or at a local of PMContainer, so it may be written only until
    // the started semaphore is posted; after that PMContainer may have returned.
    RCSTRUCT *rc = nullptr;
    ULONG ownerMsg = 0;
    uintptr_t ownerParam1 = 0, ownerParam2 = 0;
    // How the result of a delete gets from the worker window to Delete; Created and Adjusted store
    // their job's result here too.
    ULONG lastResult = 0;
    HEV started = 0;
    HWND owner = 0;
    // Both stay 0 until WorkerInit has the profile list. The commands test worker first, so a
    // window whose list failed sends nothing to it.
    HWND worker = 0, workerFrame = 0;
    ULONG profileCount = 0;
    void *profileList = nullptr;
    Calls calls;
    std::string title, nameEnding, iconEnding, newText;
    // Set once the owner has been told, so that a second WM_CLOSE or the WM_DESTROY after it does
    // not tell it again.
    bool closed = false;
    bool maximiseWhenShown = false;
};

// What a create or adjust thread is given, and what it posts back: the
// window it answers, the calls, the profile's name before and after. The
// thread writes nothing of the window's, which may be gone when it ends.
struct Job {
    // A handle and not the Container: posting to a window that is gone fails in a way the thread
    // can notice, while a pointer would dangle.
    HWND client = 0;
    Calls calls;
    ULONG result = 0;
    std::string oldName, newName;
};

Container *Of(HWND client)
{
    // Null until ContainerThread has stored the pointer and again once WM_DESTROY has cleared it,
    // so ClientProc tests it before each use.
    return static_cast<Container *>(WinQueryWindowPtr(client, 0));
}

void Rename(const Container &c, Record *r, const std::string &name)
{
    std::snprintf(r->name, sizeof r->name, "%s", name.c_str());
    pckit::Redraw(c.cnr, r);
}

void SetView(Container &c, bool icons)
{
    c.view = icons ? kIconViewMode : 0;
    pckit::SetWindowAttr(c.cnr, icons ? kIconViewAttr : kNameViewAttr);
    // The new title is made from the text the frame shows now. ViewTitle cuts the previous ending
    // off first, so switching back and forth does not pile up endings.
    WinSetWindowText(c.frame, ViewTitle(pckit::FrameText(c.frame), icons ? c.iconEnding : c.nameEnding).c_str());
    pckit::EnableViewItems(c.frame, kCmdIconView, kCmdNameView, icons);
}

void ShowError(const Container &c, USHORT msg)
{
    MsgDisplayError(c.frame, kStrTitle, nullptr, msg, MB_OK | MB_ERROR, msg, static_cast<const char *>(nullptr));
}

// The selected record; where there is none, the person is told.
Record *Chosen(const Container &c)
{
    Record *r = Selected(c.cnr);
    if (!r)
        ShowError(c, kMsgNoneSelected);
    return r;
}

// ---- the create and adjust threads -------------------------------------------------

// The name a profile call answered, in a block of the environment's.
std::string Answered(const Calls &calls, char *block)
{
    if (!block)
        return {};
    // The name is copied before the block is freed, and the length is bounded in case the closing
    // zero is not there.
    std::string name(block, strnlen(block, SIMPRT_NAME_MAX));
    RCSTRUCT rc = Rc();
    if (calls.free && calls.free(block, &rc) != 0)
        Log(__LINE__, kLogCall, rc.ulRC, "SimOpsFreeMem");
    return name;
}

void Answer(Job *job, ULONG msg)
{
    // A window that went meanwhile takes no answer: the job is the thread's to free.
    if (!WinPostMsg(job->client, msg, MPFROMP(job), MPVOID))
        delete job;
}

// Runs on a thread of its own because the module's dialog stays open inside the call, and the
// container must go on handling messages meanwhile. It touches only its job, and Answer passes
// that on.
void CreateThread(void *arg)
{
    auto *job = static_cast<Job *>(arg);
    char *block = nullptr;
    RCSTRUCT rc = Rc();
    job->result = job->calls.create ? job->calls.create("", &block, 0, &rc) : kRcNoEntry;
    // Done whatever the result was, so that a block handed out by a failed or cancelled call is
    // freed as well.
    const std::string name = Answered(job->calls, block);
    if (job->result != 0 && job->result != SIMPRT_RC_CANCELLED)
        Log(__LINE__, kLogCall, job->result, "SimPrtCreatePOP");
    // The name counts only after success. Otherwise newName stays empty, and Created adds no
    // record.
    if (job->result == 0)
        job->newName = name;
    Answer(job, kMsgCreated);
}

// Works like CreateThread, but on an existing profile. oldName goes back unchanged, since Adjusted
// finds the record by it.
void AdjustThread(void *arg)
{
    auto *job = static_cast<Job *>(arg);
    char *block = nullptr;
    RCSTRUCT rc = Rc();
    job->result = job->calls.adjust ? job->calls.adjust(job->oldName.c_str(), &block, 0, &rc) : kRcNoEntry;
    const std::string name = Answered(job->calls, block);
    if (job->result != 0 && job->result != SIMPRT_RC_CANCELLED)
        Log(__LINE__, kLogCall, job->result, "SimPrtAdjustPOP");
    // Only a profile the dialog kept can have a new name.
    job->newName = job->result == 0 && !name.empty() ? name : job->oldName;
    Answer(job, kMsgAdjusted);
}

// ---- the worker window -------------------------------------------------------------

MRESULT WorkerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Container *c = static_cast<Container *>(WinQueryWindowPtr(hwnd, 0));
    // Messages sent while the window is being made, or when the list could not be read, find no
    // Container and get the default handling.
    if (!c)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    const Calls &p = c->calls;
    RCSTRUCT rc = Rc();
    switch (msg) {
    case kPopOpen: {
        const auto *name = static_cast<const char *>(mp2);
        // The job passes from hand to hand: made here, given to the thread, posted to the
        // container window and deleted there. Whoever cannot pass it on deletes it.
        auto *job = new (std::nothrow) Job;
        if (!job) {
            Log(__LINE__, kLogThread, 0, "DosCreateThread");
            return MRFROMLONG(kRcFailed);
        }
        job->client = static_cast<HWND>(LONGFROMMP(mp1));
        job->calls = p;
        // Copied now, because mp2 points into the container's record and the thread runs on after
        // this message.
        job->oldName = name ? name : "";
        TID tid = 0;
        // The empty name is the sign for a new profile: Open sends "" for the record that makes
        // one, and this picks the create dialog for it.
        if (DosCreateThread(&tid, job->oldName.empty() ? CreateThread : AdjustThread, job, 0, kStack) != NO_ERROR) {
            // The record stays in use: the person sees the open did not go through.
            Log(__LINE__, kLogThread, 0, "DosCreateThread");
            delete job;
            return MRFROMLONG(kRcFailed);
        }
        return MRFROMLONG(0);
    }
    case kPopCopy:
    case kPopRename: {
        const auto *from = static_cast<const char *>(mp1), *to = static_cast<const char *>(mp2);
        // An entry that was not found gives kRcNoEntry, which MessageFor turns into the copy or
        // rename failure message.
        const ULONG r = msg == kPopCopy ? (p.copy ? p.copy(from, to, 0, &rc) : kRcNoEntry)
                                        : (p.rename ? p.rename(from, to, 0, &rc) : kRcNoEntry);
        if (r != 0)
            Log(__LINE__, kLogCall, r, msg == kPopCopy ? "SimPrtCopyPOP" : "SimPrtRenamePOP");
        return MRFROMLONG(r);
    }
    case kPopDelete: {
        const ULONG r = p.remove ? p.remove(static_cast<const char *>(mp2), 0, &rc) : kRcNoEntry;
        // Kept in the Container as well as returned, because Delete reads lastResult and not the
        // answer of the message.
        c->lastResult = r;
        if (r != 0)
            Log(__LINE__, kLogCall, r, "SimPrtDeletePOP");
        return MRFROMLONG(r);
    }
    case kPopFreeList:
        if (c->profileList && p.free && p.free(c->profileList, &rc) != 0)
            Log(__LINE__, kLogCall, rc.ulRC, "SimOpsFreeMem");
        // Cleared after the free, so a second request finds nothing left to free.
        c->profileList = nullptr;
        c->profileCount = 0;
        return MRFROMLONG(0);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Makes the hidden window and reads the profile list. The Container learns of the window only when
// both have worked; on a failure worker stays 0, which the commands and Notify understand as
// having no worker.
ULONG WorkerInit(Container &c)
{
    if (!WinRegisterClass(c.hab, kWorkerClass, WorkerProc, 0, sizeof(void *))) {
        Log(__LINE__, kLogClass, 0, "WinRegisterClass");
        return kRcNoWindow;
    }
    ULONG fcf = 0;
    HWND client = 0;
    // Neither the frame nor the client is given a visible style, so the window is there only to
    // receive messages.
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, kWorkerClass, "", 0, 0, 0, &client);
    if (!frame) {
        Log(__LINE__, kLogWindow, 0, "WinCreateStdWindow");
        return kRcNoWindow;
    }
    // The calls are needed for the query just below, and later for each message the worker window
    // handles.
    c.calls = LoadCalls();
    RCSTRUCT rc = Rc();
    ULONG count = 0;
    void *list = nullptr;
    const ULONG r = c.calls.query ? c.calls.query(&count, &list, 0, &rc) : kRcNoEntry;
    if (r != 0) {
        Log(__LINE__, kLogCall, r, "SimPrtQueryPOP");
        // The window goes again before its pointer is set, so WorkerProc never sees a Container
        // without a list.
        WinDestroyWindow(frame);
        return r;
    }
    WinSetWindowPtr(client, 0, &c);
    c.worker = client;
    c.workerFrame = frame;
    c.profileCount = count;
    c.profileList = list;
    return 0;
}

// ---- the copy and rename dialogs ---------------------------------------------------

struct NameDialog {
    // Borrowed from the record. CopyOrRename marks the record in use while the dialog is up, which
    // keeps it from being renamed or deleted.
    const char *old = nullptr;
    char name[kNameSize] = {};
};

// With an empty field OK is disabled and Cancel becomes the default button, so the Enter key
// cannot confirm a name that is not there.
void NameChanged(HWND dlg)
{
    const bool some = WinQueryWindowTextLength(WinWindowFromID(dlg, kFieldNew)) > 0;
    WinEnableWindow(WinWindowFromID(dlg, DID_OK), some);
    SetDefaultButton(dlg, some ? DID_OK : DID_CANCEL);
}

MRESULT NameDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Null until WM_INITDLG stores the pointer, which is why the OK branch tests it.
    auto *d = static_cast<NameDialog *>(WinQueryWindowPtr(dlg, 0));
    switch (msg) {
    case WM_INITDLG:
        d = static_cast<NameDialog *>(mp2);
        WinSetWindowPtr(dlg, 0, d);
        CreateHelpInstance(dlg, 0);
        WinSetDlgItemText(dlg, kFieldOld, d->old);
        // The limit is one less than the size of NameDialog's buffer, so whatever can be typed
        // fits together with its closing zero.
        WinSendDlgItemMsg(dlg, kFieldNew, EM_SETTEXTLIMIT, MPFROMLONG(SIMPRT_NAME_MAX), MPVOID);
        // Sets the buttons for the field as it starts, before there has been a change to react to.
        NameChanged(dlg);
        return MRFROMLONG(0);
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kFieldNew && SHORT2FROMMP(mp1) == EN_CHANGE)
            NameChanged(dlg);
        return MRFROMLONG(0);
    case WM_COMMAND: {
        const USHORT button = SHORT1FROMMP(mp1);
        // Read before the dialog is dismissed, while the field still exists. Only OK copies the
        // text; after any other button d.name stays empty.
        if (button == DID_OK && d)
            WinQueryDlgItemText(dlg, kFieldNew, sizeof d->name, d->name);
        DestroyHelpInstance(dlg, 0);
        // Any button but OK counts as a cancel.
        WinDismissDlg(dlg, button == DID_OK ? DID_OK : DID_CANCEL);
        return MRFROMLONG(0);
    }
    case kKeysHelpQuery: return MRFROMLONG(kKeysHelpPanel);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

// ---- the commands ------------------------------------------------------------------

void CopyOrRename(Container &c, bool copy)
{
    Record *r = Chosen(c);
    // Without its worker window (a window closing after its list failed) nothing is asked.
    if (!r || r->isNew || InUse(r) || !c.worker)
        return;
    // The dialog handles messages while it is open, so another command could reach this record.
    // The mark stops it, since copy, rename, delete and open refuse a record in use.
    Emphasis(c.cnr, r, CRA_INUSE, true);
    NameDialog d;
    d.old = r->name;
    const ULONG answer = WinDlgBox(HWND_DESKTOP, c.frame, NameDlgProc, c.res, copy ? kDlgCopy : kDlgRename, &d);
    // The empty name is refused here too and does not depend on the disabled button alone.
    if (answer != DID_OK || !d.name[0]) {
        Emphasis(c.cnr, r, CRA_INUSE, false);
        return;
    }
    // Sent and not posted: d.name lives on this stack, and the result is needed at once.
    const ULONG result = LONGFROMMR(WinSendMsg(c.worker, copy ? kPopCopy : kPopRename, r->name, d.name));
    // For copy and rename MessageFor gives a message for any result but 0, so the branches below
    // run only after success. A copy adds a record, while a rename changes the one there is.
    if (const uint16_t shown = MessageFor(copy ? Action::Copy : Action::Rename, result))
        ShowError(c, shown);
    else if (copy)
        AddItem(c, d.name, false);
    else
        Rename(c, r, d.name);
    Emphasis(c.cnr, r, CRA_INUSE, false);
}

void Delete(Container &c)
{
    Record *r = Chosen(c);
    if (!r || r->isNew || InUse(r) || !c.worker)
        return;
    // No is the default button, so pressing Enter without reading deletes nothing.
    const ULONG answer =
        MsgDisplayMessage(c.frame, kStrTitle, nullptr, kAskDelete, MB_YESNO | MB_DEFBUTTON2 | MB_WARNING, kAskDelete,
                          r->name, static_cast<const char *>(nullptr));
    if (answer != MBID_YES)
        return;
    Emphasis(c.cnr, r, CRA_INUSE, true);
    // WorkerProc leaves the result in lastResult before the send returns, so the next line reads
    // the answer to this call.
    WinSendMsg(c.worker, kPopDelete, MPFROMLONG(c.client), r->name);
    if (c.lastResult != 0) {
        ShowError(c, kMsgDeleteFailed);
        Emphasis(c.cnr, r, CRA_INUSE, false);
        return;
    }
    // The message takes an array of record pointers, and the address of r serves as one with a
    // single entry. CMA_FREE releases the record, so it must not be touched afterwards, not even
    // to clear its in-use mark.
    WinSendMsg(c.cnr, CM_REMOVERECORD, MPFROMP(&r), MPFROM2SHORT(1, CMA_FREE | CMA_INVALIDATE));
}

void Open(Container &c)
{
    Record *r = Chosen(c);
    if (!r || InUse(r) || !c.worker)
        return;
    // The mark stays until Created or Adjusted hears from the thread, so the same profile cannot
    // be opened twice at a time.
    Emphasis(c.cnr, r, CRA_INUSE, true);
    // Posted, so the name must still be there when the worker window gets to it. The in-use mark
    // sees to that, since a record in use is neither renamed nor deleted.
    WinPostMsg(c.worker, kPopOpen, MPFROMLONG(c.client), r->isNew ? const_cast<char *>("") : r->name);
}

void Created(Container &c, const Job &job)
{
    c.lastResult = job.result;
    if (const uint16_t shown = MessageFor(Action::Create, job.result))
        ShowError(c, shown);
    // Nothing is added for a cancelled dialog, nor for a success that named no profile.
    if (job.result == 0 && !job.newName.empty())
        AddItem(c, job.newName.c_str(), false);
    // Done whatever the result was: the record that makes a new profile must come out of use, or
    // no further one could be made.
    for (Record *r = First(c.cnr); r; r = Next(c.cnr, r))
        if (r->isNew && c.newText == r->name) {
            Emphasis(c.cnr, r, CRA_INUSE, false);
            break;
        }
}

void Adjusted(Container &c, const Job &job)
{
    c.lastResult = job.result;
    if (const uint16_t shown = MessageFor(Action::Adjust, job.result))
        ShowError(c, shown);
    // The search starts behind the first record, where Init puts the one that makes a new profile.
    // A profile whose name equals that record's text is thus not mistaken for it.
    Record *first = First(c.cnr);
    for (Record *r = first ? Next(c.cnr, first) : nullptr; r; r = Next(c.cnr, r))
        if (job.oldName == r->name) {
            // After a cancel or a failure AdjustThread sends the old name back, so nothing is
            // renamed then, but the in-use mark still goes.
            if (job.newName != r->name)
                Rename(c, r, job.newName);
            Emphasis(c.cnr, r, CRA_INUSE, false);
            break;
        }
}

// ---- menus and notifications -------------------------------------------------------

void ContextMenu(Container &c, Record *r)
{
    // A click beside the records gives no record and so the background menu.
    const ULONG id = !r ? kMenuBackground : r->isNew ? kMenuNew : kMenuProfile;
    const HWND menu = WinLoadMenu(HWND_DESKTOP, c.res, id);
    if (!menu)
        return;
    if (r) {
        // The record under the pointer is selected first, because the chosen command arrives later
        // and acts on whatever is selected then.
        Emphasis(c.cnr, r, CRA_SELECTED, true);
        // A record in use keeps its menu, but the commands that would refuse it are shown
        // disabled.
        const bool free = !InUse(r);
        EnableItem(menu, kCmdOpen, free);
        if (r->isNew) {
            EnableItem(menu, kCmdHelpMenu, free);
        } else {
            for (USHORT cmd : {kCmdCopy, kCmdRename, kCmdDelete})
                EnableItem(menu, cmd, free);
        }
    }
    POINTL pt{};
    WinQueryPointerPos(HWND_DESKTOP, &pt);
    WinPopupMenu(HWND_DESKTOP, c.client, menu, pt.x, pt.y, 0, 0);
}

void InitMenu(const Container &c)
{
    pckit::EnableSelectedItems(c.frame, c.cnr, kCmdOpen, {kCmdCopy, kCmdRename, kCmdDelete});
}

void Help(Container &c, ULONG msg, ULONG panel)
{
    // A frame without a help instance ignores the request.
    if (const HWND help = WinQueryHelpInstance(c.frame))
        WinSendMsg(help, msg, MPFROMLONG(panel), MPVOID);
}

void Command(Container &c, USHORT cmd)
{
    switch (cmd) {
    case kCmdOpen: Open(c); break;
    case kCmdCopy: CopyOrRename(c, true); break;
    case kCmdRename: CopyOrRename(c, false); break;
    case kCmdDelete: Delete(c); break;
    case kCmdIconView: SetView(c, true); break;
    case kCmdNameView: SetView(c, false); break;
    case kCmdHelpIndex: Help(c, kHelpIndexMsg, 0); break;
    case kCmdHelpGeneral: Help(c, HM_DISPLAY_HELP, kHelpGeneral); break;
    case kCmdHelpUsing: Help(c, HM_DISPLAY_HELP, kHelpUsing); break;
    case kCmdHelpHow: Help(c, HM_DISPLAY_HELP, kHelpHowDo); break;
    case kCmdHelpKeys: Help(c, kHelpKeysMsg, 0); break;
    case kCmdProductInfo: DisplayLogo(c.frame, 1); break;
    default: break;
    }
}

void Control(Container &c, HWND hwnd, USHORT code, MPARAM mp2)
{
    switch (code) {
    case CN_HELP: {
        auto *r = static_cast<Record *>(PVOIDFROMMP(mp2));
        // With no record at all, as when nothing has the cursor or is selected, the help for a
        // profile is shown.
        Help(c, HM_DISPLAY_HELP, r && r->isNew ? kHelpNew : kHelpProfile);
        break;
    }
    case CN_ENTER: {
        auto *n = static_cast<NOTIFYRECORDENTER *>(PVOIDFROMMP(mp2));
        auto *r = n ? reinterpret_cast<Record *>(n->pRecord) : nullptr;
        if (!r)
            break;
        SWP swp{};
        WinQueryWindowPos(c.frame, &swp);
        // A minimised frame is restored, while one already open is only brought to the front and
        // keeps its place and size.
        if (swp.fl & SWP_MINIMIZE)
            WinSetWindowPos(c.frame, 0, 0, 0, 0, 0, SWP_RESTORE);
        else
            WinSetWindowPos(c.frame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_ACTIVATE);
        // Open works on the selected record, so the entered one has to be selected before the
        // command is posted.
        Emphasis(c.cnr, r, CRA_SELECTED, true);
        if (!InUse(r))
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kCmdOpen), MPVOID);
        break;
    }
    case CN_CONTEXTMENU: ContextMenu(c, static_cast<Record *>(PVOIDFROMMP(mp2))); break;
    default: break;
    }
}

// The profile list goes back and the owner hears of the close, once.
void Notify(Container &c)
{
    // Sent before the owner is told, so the list is already freed when the owner acts on the
    // close. Without a worker there is no list, but the owner still hears of the end.
    if (c.worker)
        WinSendMsg(c.worker, kPopFreeList, MPFROMLONG(c.client), MPVOID);
    if (c.owner)
        WinSendMsg(c.owner, c.ownerMsg, reinterpret_cast<MPARAM>(c.ownerParam1), MPVOID);
}

// The container's own procedure, shared by the windows of this module. They subclass the same
// control class, so each stores the same value here.
PFNWP g_cnrProc;

// Nothing is dropped on the container: drag-over gets the default answer, so
// no drop follows. The help key asks for the help of the record the cursor is
// on, as the container tells it without a help instance.
MRESULT CnrSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == DM_DRAGOVER)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    if (msg == WM_HELP) {
        // The record with the cursor comes first and the selected one only if there is none. If
        // that fails as well, null goes on and Control picks the general choice.
        MPARAM record = WinSendMsg(hwnd, CM_QUERYRECORDEMPHASIS, MPFROMLONG(CMA_FIRST), MPFROMSHORT(CRA_CURSORED));
        if (!record)
            record = WinSendMsg(hwnd, CM_QUERYRECORDEMPHASIS, MPFROMLONG(CMA_FIRST), MPFROMSHORT(CRA_SELECTED));
        // Sent to the parent in the form of the container's own notification, so the help key and
        // a real CN_HELP end up in the same branch of Control.
        WinSendMsg(WinQueryWindow(hwnd, QW_PARENT), WM_CONTROL, MPFROM2SHORT(kCnrId, CN_HELP), record);
        return MRFROMLONG(0);
    }
    // Whatever is not handled above must reach the original procedure, which does the container's
    // real work.
    return g_cnrProc(hwnd, msg, mp1, mp2);
}

void Init(Container &c, HWND hwnd)
{
    // The client has its size already: an opening place of that same size sends
    // no WM_SIZE, so the container starts at it rather than waiting for one.
    RECTL area{};
    WinQueryWindowRect(hwnd, &area);
    c.cnr = WinCreateWindow(
        hwnd, WC_CONTAINER, "Container Window", WS_VISIBLE | CCS_SINGLESEL | CCS_AUTOPOSITION | CCS_READONLY, 0, 0,
        area.xRight - area.xLeft, area.yTop - area.yBottom, hwnd, HWND_TOP, kCnrId, nullptr, nullptr);
    if (PFNWP old = WinSubclassWindow(c.cnr, CnrSubclassProc))
        g_cnrProc = old;
    c.iconNew = WinLoadPointer(HWND_DESKTOP, c.res, kIconNew);
    c.iconProfile = WinLoadPointer(HWND_DESKTOP, c.res, kIconProfile);
    // Added before the profiles: Adjusted counts on this record being the first.
    AddItem(c, c.newText.c_str(), true);
    // Nothing is selected at the start.
    if (Record *r = Selected(c.cnr))
        WinSendMsg(c.cnr, CM_SETRECORDEMPHASIS, MPFROMP(r), MPFROM2SHORT(FALSE, CRA_SELECTED | CRA_INUSE));
    c.worker = c.workerFrame = 0;
    c.profileList = nullptr;
    // A view number other than kIconViewMode becomes the name view here, and SetView stores the
    // value that is then in force.
    SetView(c, c.view == kIconViewMode);
    if (WorkerInit(c) != 0) {
        ShowError(c, kMsgNoList);
        // Posted rather than destroying the window here: ContainerThread is still inside the send
        // that called Init and uses the frame afterwards. The close is handled once its message
        // loop runs.
        WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    // The records get copies of the names. The list itself is kept until Notify has it freed.
    for (const std::string &name : ListedNames(c.profileList, c.profileCount))
        AddItem(c, name.c_str(), false);
    WinPostMsg(hwnd, kMsgFocus, MPVOID, MPVOID);
}

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Container *c = Of(hwnd);
    switch (msg) {
    case WM_CREATE: return MRFROMLONG(0);
    case kMsgInit:
        if (c)
            Init(*c, hwnd);
        return MRFROMLONG(0);
    case kMsgFocus:
        if (c)
            WinSetFocus(HWND_DESKTOP, c->cnr);
        return MRFROMLONG(0);
    case kMsgMaximise:
        if (c)
            WinSetWindowPos(c->frame, 0, 0, 0, 0, 0, SWP_MAXIMIZE);
        return MRFROMLONG(0);
    case WM_SIZE:
        // A size message can come before Init has made the container; Init then takes the client's
        // size by itself.
        if (c && c->cnr)
            WinSetWindowPos(c->cnr, 0, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2), SWP_MOVE | SWP_SIZE | SWP_SHOW);
        return MRFROMLONG(0);
    case WM_PAINT: {
        RECTL r{};
        // Nothing is drawn, since the container covers the client. The begin and end pair still
        // has to be there to mark the area as painted, or WM_PAINT would keep coming.
        WinEndPaint(WinBeginPaint(hwnd, 0, &r));
        if (c && c->maximiseWhenShown) {
            // Cleared at the first paint, so later paints do not maximise a window the person has
            // since restored.
            c->maximiseWhenShown = false;
            WinPostMsg(hwnd, kMsgMaximise, MPVOID, MPVOID);
        }
        return MRFROMLONG(0);
    }
    case WM_INITMENU:
        if (c && SHORT1FROMMP(mp1) == kMenuSelected)
            InitMenu(*c);
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (c)
            Command(*c, SHORT1FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_CONTROL:
        if (c && SHORT1FROMMP(mp1) == kCnrId)
            Control(*c, hwnd, SHORT2FROMMP(mp1), mp2);
        return MRFROMLONG(0);
    case kMsgCreated:
    case kMsgAdjusted: {
        auto *job = static_cast<Job *>(PVOIDFROMMP(mp1));
        // A job may arrive when the window has no Container any more; then it is only deleted.
        if (c && job)
            msg == kMsgCreated ? Created(*c, *job) : Adjusted(*c, *job);
        delete job;
        return MRFROMLONG(0);
    }
    case kKeysHelpQuery: return MRFROMLONG(kKeysHelpPanel);
    case WM_CLOSE:
        if (c && !c->closed) {
            Notify(*c);
            c->closed = true;
        }
        // Ends the message loop but leaves the window standing, because ContainerThread still asks
        // the frame for its place before destroying it.
        WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case WM_DESTROY:
        if (c) {
            // True when the window is destroyed without a close first; the owner is told here
            // instead.
            if (!c->closed)
                Notify(*c);
            c->closed = false;
            // A count of 0 stands for all records. They are freed while the container control
            // still exists to do it.
            WinSendMsg(c->cnr, CM_REMOVERECORD, MPVOID, MPFROM2SHORT(0, CMA_FREE));
            DestroyHelpInstance(c->frame, 0);
            if (c->workerFrame)
                WinDestroyWindow(c->workerFrame);
            // Cleared before the delete, so messages that still come during the destruction find
            // null and not a freed block.
            WinSetWindowPtr(hwnd, 0, nullptr);
            delete c;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// ---- the window's thread -----------------------------------------------------------

std::optional<aucf::WindowPlacement> SavedPlace(SIMSESSION *session)
{
    std::array<uint8_t, aucf::kWindowPlacementLen> rec{};
    const USHORT key = kCnfKey;
    RCSTRUCT rc = Rc();
    // A place that cannot be read, as at the very first start, is no error: OpeningPlace then uses
    // its default.
    if (AuCnfGetVal(session, kCnfGroup, kCnfItem, &key, nullptr, rec.data(), static_cast<LONG>(rec.size()), &rc) != 0)
        return std::nullopt;
    return aucf::DecodeWindowPlacement(rec);
}

void SavePlace(SIMSESSION *session, HWND frame)
{
    SWP swp{};
    WinQueryWindowPos(frame, &swp);
    FrameState f;
    f.flags = swp.fl;
    f.x = swp.x, f.y = swp.y, f.cx = swp.cx, f.cy = swp.cy;
    // The window words are unsigned, but a place can lie left of or below the screen. The cast
    // brings the sign back: 65528 becomes -8.
    f.restoreX = static_cast<int16_t>(WinQueryWindowUShort(frame, QWS_XRESTORE));
    f.restoreY = static_cast<int16_t>(WinQueryWindowUShort(frame, QWS_YRESTORE));
    f.restoreCx = static_cast<int16_t>(WinQueryWindowUShort(frame, QWS_CXRESTORE));
    f.restoreCy = static_cast<int16_t>(WinQueryWindowUShort(frame, QWS_CYRESTORE));
    const auto rec = aucf::Encode(KeptPlace(f));
    const USHORT key = kCnfKey;
    RCSTRUCT rc = Rc();
    if (AuCnfPutVal(session, kCnfGroup, kCnfItem, &key, nullptr, rec.data(), static_cast<LONG>(rec.size()), &rc) != 0)
        Log(__LINE__, kLogCall, rc.ulRC, "AuCnfPutVal");
}

// Start-up failed: the caller hears 7001 and the block goes.
void StartFailed(Container *c, HMQ hmq, HAB hab)
{
    // Written before the post, because the caller wakes at the post and its block may be gone soon
    // after.
    c->rc->usParam = kRcFailed;
    DosPostEventSem(c->started);
    delete c;
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

// The whole life of one window: start, message loop, saving the place, end. PMContainer waits for
// the start only, and each way out of the start posts the semaphore once; a path that forgot to
// would leave the caller waiting for good.
void ContainerThread(void *arg)
{
    DA_TRACE_ENTER("PMContainerThread");
    auto *c = static_cast<Container *>(arg);
    const HAB hab = WinInitialize(0);
    c->hab = hab;
    // The queue must exist before the windows are made, as their messages go through it.
    const HMQ hmq = WinCreateMsgQueue(hab, kQueueSize);
    if (GetResourceDLLHandle(&c->res) != 0) {
        Log(__LINE__, kLogClass, 0, "GetResourceDLLHandle");
        StartFailed(c, hmq, hab);
        DA_TRACE_EXIT("PMContainerThread");
        return;
    }
    c->title = pckit::Text(*c, kStrTitle);
    c->nameEnding = pckit::Text(*c, kStrNameView);
    c->iconEnding = pckit::Text(*c, kStrIconView);
    c->newText = pckit::Text(*c, kStrNewProfile);
    // The extra bytes hold the pointer to the Container that Of reads.
    WinRegisterClass(hab, kClass, ClientProc, CS_SIZEREDRAW, sizeof(void *));
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_TASKLIST |
                FCF_ICON;
    HWND client = 0;
    const HWND frame =
        WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, kClass, c->title.c_str(), 0, c->res, kFrameId, &client);
    if (!frame) {
        Log(__LINE__, kLogWindow, 0, "WinCreateStdWindow");
        StartFailed(c, hmq, hab);
        DA_TRACE_EXIT("PMContainerThread");
        return;
    }
    // The caller's answer is complete before the semaphore is posted. From the post on, rc must
    // not be used here.
    c->rc->usParam = 0;
    c->rc->ulParam1 = frame;
    c->frame = frame;
    c->client = client;
    CreateHelpInstance(frame, 0);
    WinSetWindowPtr(client, 0, c);
    // The block is the window's from here on: what the thread needs after its end is kept aside.
    SIMSESSION *session = c->session;
    // Init shows a message box when the list fails, and messages are handled meanwhile, so the
    // handle is taken before the window gets to run.
    const HEV started = c->started;
    // Sent, so the records and the worker window are there before the caller goes on. A list that
    // failed does not reach the caller as an error: the window tells the person and closes itself.
    WinSendMsg(client, kMsgInit, MPVOID, MPVOID);
    DosPostEventSem(started);

    const Opening o = OpeningPlace(SavedPlace(session), WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN),
                                   WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN));
    // Maximised once the window system has shown it at the saved place (its first paint),
    // so that the place is the one it is restored to.
    if (Container *shown = Of(client))
        shown->maximiseWhenShown = o.maximised;
    WinSetWindowPos(frame, HWND_TOP, o.x, o.y, o.cx, o.cy, SWP_MOVE | SWP_SIZE | SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);

    QMSG q{};
    while (WinGetMsg(hab, &q, 0, 0, 0))
        WinDispatchMsg(hab, &q);

    // The frame must still exist to be asked for its place, and the Container may not be used
    // after the next call, which deletes it in WM_DESTROY.
    SavePlace(session, frame);
    WinDestroyWindow(frame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    DA_TRACE_EXIT("PMContainerThread");
}

// Calls are made one at a time, from the main program's window thread.
HEV g_started;

} // namespace

} // namespace kqz::pmcm

using namespace kqz::pmcm;

KQZ_BEGIN_C

ULONG PMContainer(SIMSESSION *hSession, const char *pszText, ULONG ulView, HWND hwndOwner, ASYNCCTLSTRUCT *pAsync,
                  RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("PMContainer");
    RCSTRUCT local = Rc();
    // A caller without a result block gets the local one. The thread may write to it because this
    // function does not return before the semaphore is posted.
    RCSTRUCT *rc = pRC ? pRC : &local;
    rc->usParam = 0;
    rc->ulParam1 = 0;
    auto *c = new (std::nothrow) Container;
    if (!c) {
        Log(__LINE__, 6505, 5001);
        rc->usParam = kRcFailed;
        rc->ulRC = kRcFailed;
        DA_TRACE_EXIT("PMContainer");
        return kRcFailed;
    }
    c->session = hSession;
    c->kept = pszText;
    c->view = ulView;
    c->rc = rc;
    c->owner = hwndOwner;
    if (pAsync) {
        c->ownerMsg = pAsync->ulMsgId;
        c->ownerParam1 = pAsync->ulMsgparm1;
        c->ownerParam2 = pAsync->ulMsgparm2;
    }
    // Created unposted, so the wait below holds until the thread has reported.
    DosCreateEventSem(nullptr, &g_started, 0, FALSE);
    // Copied before the thread starts, which uses only its own copy; the global is closed and
    // cleared here.
    c->started = g_started;
    TID tid = 0;
    if (DosCreateThread(&tid, ContainerThread, c, 0, kStack) != NO_ERROR) {
        Log(__LINE__, kLogThread, 0, "DosCreateThread");
        // Without a thread nobody else will free the block or the semaphore.
        delete c;
        DosCloseEventSem(g_started);
        g_started = 0;
        rc->usParam = kRcFailed;
        rc->ulRC = kRcFailed;
        DA_TRACE_EXIT("PMContainer");
        return kRcFailed;
    }
    // Waits without a limit, relying on the thread to post after success and after failure alike.
    DosWaitEventSem(g_started, SEM_INDEFINITE_WAIT);
    DosCloseEventSem(g_started);
    g_started = 0;
    // 0 from a window that was made, with its frame in ulParam1, or kRcFailed from StartFailed.
    const ULONG result = rc->usParam;
    rc->ulRC = result;
    DA_TRACE_EXIT("PMContainer");
    return result;
}

KQZ_END_C
