/*
 * The help windows' communication object: the entry point the help viewer
 * calls for each help window whose library names this module, the object
 * window the viewer then tells what happens in that help window, the chain
 * of objects of one help instance, and the application window that is to
 * own the help.
 *
 * The owner may belong to another process of the root, so the object does not
 * hook the owner's messages: the window layer's watch service tells the
 * object window of the owner's destruction, showing and hiding, and those
 * notices pass through OwnerHook, which posts the object window what the
 * owner did, as a send-message hook in the owner's queue would.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

#include "helpcomm.h"
#include "kqz/dos_proc.h"

namespace kqz::helpcomm {

namespace {

constexpr const char *kObjectClass = "OICOCLASS";
constexpr const char *kOwnModule = "helpcomm";
constexpr ULONG kWindowWords = 8;
constexpr LONG kTitleMax = 79;
constexpr ULONG kOthersMax = 512; // the other processes' top-level windows looked at
constexpr ULONG kEntryDone = 0, kEntryRefused = 1, kEntryNoClass = 101, kEntryNoWindow = 102;
constexpr ULONG kOwnerEvents = WW_DESTROYED | WW_SHOWN | WW_HIDDEN;

std::string Upper(std::string s)
{
    // Bytes of a multi-byte character are all above 127 and stay as they are.
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

MRESULT Forward(Instance &in, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT handled)
{
    if (handled == MRFROMLONG(1) || !in.previous || !WinIsWindow(0, in.previous))
        return handled;
    return WinSendMsg(in.previous, msg, mp1, mp2);
}

void OwnPage(Instance &in, HWND frame)
{
    // Owned windows of the layer never move with their owner, so "MoveWithOwner" asks
    // nothing more of a page than its owner.
    WinSetOwner(frame, in.owner);
}

// Pages and lists belong to the owner found (none while there is none) once the
// help is free of the viewer's owner.
void OwnerRule(Instance &in, HWND window)
{
    if (!in.opt.sdi && !in.opt.cpFreeFromApp)
        return;
    if (in.cover)
        WinSetOwner(in.cover, 0);
    OwnPage(in, window);
}

void ShowPanel(Instance &in, int32_t panel)
{
    WinSendMsg(in.help, HM_DISPLAY_HELP, MPFROMSHORT(static_cast<USHORT>(panel)), MPFROMSHORT(HM_RESOURCEID));
}

void MakePassive(Instance &in)
{
    if (in.passive) {
        in.opt.tutRes = in.opt.noteRes = 0;
        in.opt.exitRes = in.opt.forwardRes = in.opt.backRes = in.opt.previousRes = 0;
        in.opt.pbLo = in.opt.pbHi = 0;
    }
    in.passive = true;
    in.opt.sdi = false;
    in.opt.cpPos = in.opt.cpSizeOnly = in.opt.cpMoveOnly = in.opt.cpNoResize = in.opt.cpNoMove = false;
    in.opt.cpFreeFromApp = false;
    in.opt.altToc = 0;
    in.opt.tocAutoHelp = in.opt.tocPos = in.opt.openIndex = false;
    in.opt.highlightLinks = in.opt.singleClickLinks = false;
    in.opt.ownerTitle.clear();
}

void OpenCoverPage(Instance &in, HWND cover)
{
    in.cover = cover;
    in.coverClient = WinWindowFromID(cover, FID_CLIENT);
    if (in.opt.cpPos)
        SubclassCoverFrame(in);
    if (in.opt.altToc)
        SubclassCoverClient(in);
    if (in.opt.tocAutoHelp)
        WinPostMsg(in.coverClient, WM_COMMAND, MPFROMSHORT(kCmdAltContents), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    if (!in.opt.tutMenuText.empty())
        AddTutorialMenuItem(in);
    if (!in.opt.noteMenuText.empty())
        AddNoteMenuItem(in);
    // The items' commands reach the cover page's client, which must then know them in
    // every mode, not only when it is subclassed for SDI or an alternative contents.
    if (!in.opt.tutMenuText.empty() || !in.opt.noteMenuText.empty())
        SubclassCoverClient(in);
    if (!in.opt.ownerTitle.empty())
        WinStartTimer(in.hab, in.object, kTimerOwnerSearch, kOwnerSearchMs);
    if (in.opt.sdi || in.opt.cpFreeFromApp)
        WinSetOwner(cover, 0);
    if (!in.opt.sdi)
        return;
    if (!in.opt.altToc)
        SubclassCoverClient(in);
    HWND menu = WinWindowFromID(cover, FID_MENU);
    if (!menu)
        return; // a cover page without a menu bar has no menu to pop up
    in.coverMenu = menu;
    MENUITEM has{};
    if (!WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(kMenuHasClose, TRUE), MPFROMP(&has))) {
        MENUITEM file{};
        HWND sys = WinWindowFromID(cover, FID_SYSMENU);
        if (WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(kMenuFile, TRUE), MPFROMP(&file)) && file.hwndSubMenu) {
            char text[257] = "Close";
            if (sys)
                WinSendMsg(sys, MM_QUERYITEMTEXT, MPFROM2SHORT(SC_CLOSE, sizeof text), MPFROMP(text));
            MENUITEM sep{MIT_END, MIS_SEPARATOR, 0, 0, 0, 0};
            WinSendMsg(file.hwndSubMenu, MM_INSERTITEM, MPFROMP(&sep), MPFROMP(""));
            MENUITEM close{MIT_END, MIS_TEXT, 0, SC_CLOSE, 0, 0};
            WinSendMsg(file.hwndSubMenu, MM_INSERTITEM, MPFROMP(&close), MPFROMP(text));
            in.closeItemAdded = true;
        }
    }
}

void OpenPage(Instance &in, HWND frame)
{
    in.closePending = false;
    auto res = LONGFROMMR(WinSendMsg(in.help, HM_QUERY, MPFROMSHORT(HMQW_RES_VIEWPORT), MPFROMHWND(frame)));
    if (in.opt.altToc && in.opt.tocPos && static_cast<LONG>(res) == in.opt.altToc) {
        if (in.opt.tocDesktop)
            MakeTopLevel(frame);
        SubclassContents(in, frame);
        return;
    }
    OwnerRule(in, frame);
    SubclassHelpPage(in, frame);
}

void SwapPage(Instance &in, HWND frame)
{
    in.closePending = false;
    OwnerRule(in, frame);
    Instance *owner;
    Page *page;
    if (FindPageOfWindow(frame, &owner, &page) && owner == &in) {
        ResubclassControls(in, *page);
        WinPostMsg(page->client, kMsgCheckSplit, MPVOID, MPVOID);
    }
}

// The contents and the other lists; 1 when the window was taken away.
MRESULT OpenList(Instance &in, USHORT code, HWND window)
{
    if (code == HMNC_OPEN_TOC) {
        if (HWND sys = WinWindowFromID(window, FID_SYSMENU))
            SubclassContentsSysMenu(in, sys);
        if (in.opt.altToc) {
            WinDestroyWindow(window);
            if (in.opt.tocNoAuto)
                in.opt.tocNoAuto = false;
            else
                ShowPanel(in, in.opt.altToc);
            return MRFROMLONG(1);
        }
        if (in.opt.tocNoAuto) {
            WinDestroyWindow(window);
            in.opt.tocNoAuto = false;
            return MRFROMLONG(1);
        }
        if (in.opt.firstPanel) {
            ShowPanel(in, in.opt.firstPanel);
            in.opt.firstPanel = 0;
        }
        if (in.opt.openIndex) {
            WinDestroyWindow(window);
            in.opt.openIndex = false;
            WinSendMsg(in.help, HM_HELP_INDEX, MPVOID, MPVOID);
            return MRFROMLONG(1);
        }
    }
    if (!WinIsWindow(0, window))
        return MRFROMLONG(1);
    SubclassHelpPage(in, window);
    if (in.opt.tocPos) {
        if (in.opt.tocDesktop)
            MakeTopLevel(window);
        SubclassContents(in, window);
    }
    OwnerRule(in, window);
    return nullptr;
}

void ControlSelected(Instance &in, USHORT id, HWND frame)
{
    if (!id)
        return;
    if (id == in.opt.tutRes) {
        StartTutorial();
    } else if (id == in.opt.noteRes) {
        ShowNote(in);
    } else if (id == in.opt.exitRes) {
        // Closing the cover page closes the whole help window, its objects with it.
        WinPostMsg(in.coverClient, WM_CLOSE, MPVOID, MPVOID);
    } else if (id == in.opt.forwardRes || id == in.opt.backRes || id == in.opt.previousRes) {
        USHORT cmd = id == in.opt.forwardRes ? kPageCmdForward : id == in.opt.backRes ? kPageCmdBack : kPageCmdPrevious;
        if (HWND controls = WinWindowFromID(frame, HMID_PAGECONTROLS))
            WinPostMsg(controls, WM_COMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    } else if (id >= in.opt.pbLo && id <= in.opt.pbHi) {
        ShowPanel(in, id);
    }
}

MRESULT Notify(Instance &in, MPARAM mp1, MPARAM mp2)
{
    USHORT code = SHORT1FROMMP(mp1);
    HWND window = HWNDFROMMP(mp2);
    if (in.opt.debug)
        DebugPrintf("helpcomm: notify %u window %u\n", code, static_cast<unsigned>(window));
    if (in.passive && code != HMNC_CONTROL_SELECTED)
        return nullptr;
    if (in.opt.sdi && in.opt.cpPos && code >= HMNC_OPEN_PAGE && code <= HMNC_OPEN_LIBRARY)
        WinPostMsg(in.object, kMsgHideCover, MPVOID, MPVOID);
    switch (code) {
    case HMNC_OPEN_COVERPAGE: OpenCoverPage(in, window); break;
    case HMNC_OPEN_PAGE: OpenPage(in, window); break;
    case HMNC_SWAP_PAGE: SwapPage(in, window); break;
    case HMNC_OPEN_TOC:
    case HMNC_OPEN_INDEX:
    case HMNC_OPEN_HISTORY:
    case HMNC_OPEN_SEARCH_LIST:
    case HMNC_OPEN_LIBRARY: return OpenList(in, code, window);
    case HMNC_CONTROL_SELECTED: ControlSelected(in, SHORT2FROMMP(mp1), window); break;
    default: break;
    }
    return nullptr;
}

bool OwnerMatches(const Instance &in, const std::string &want, const char *title, ULONG id)
{
    std::string t = Upper(std::string(title).substr(0, kTitleMax));
    bool match = in.opt.exactOwnerTitle ? t == want : t.find(want) != std::string::npos;
    return match && (!in.opt.ownerId || id == static_cast<ULONG>(in.opt.ownerId));
}

void SearchOwner(Instance &in)
{
    std::string want = Upper(in.opt.ownerTitle);
    HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
    HWND found = 0;
    while (HWND w = WinGetNextWindow(e)) {
        char title[kTitleMax + 1];
        WinQueryWindowText(w, sizeof title, title);
        if (OwnerMatches(in, want, title, WinQueryWindowUShort(w, QWS_ID))) {
            found = w;
            break;
        }
    }
    WinEndEnumWindows(e);
    // The application may be a program of its own: its windows are the root's other
    // processes' (of the installation's owner alone).
    if (!found && !in.opt.ownerSameProcess) {
        std::vector<WWWINDOW> others(kOthersMax);
        ULONG n = std::min<ULONG>(WinQueryRootWindows(others.data(), kOthersMax), kOthersMax);
        for (ULONG i = 0; i < n && !found; ++i)
            if (OwnerMatches(in, want, others[i].szTitle, others[i].id))
                found = others[i].hwnd;
    }
    if (!found)
        return;
    WinStopTimer(in.hab, in.object, kTimerOwnerSearch);
    in.owner = found;
    in.ownerShown = true;
    WinWatchWindow(found, in.object, kMsgOwnerWatch, kOwnerEvents);
    // The hook of the module the options name records the pair, as it would from the
    // registration message in the owner's queue.
    using Hook = BOOL (*)(BOOL, SMHSTRUCT *);
    Hook hook = &OwnerHook;
    PFN fn = nullptr;
    if (in.hmod && DosQueryProcAddr(in.hmod, 0, "OwnerHook", &fn) == NO_ERROR && fn)
        hook = reinterpret_cast<Hook>(reinterpret_cast<void *>(fn));
    SMHSTRUCT reg{MPFROMHWND(found), MPFROMHWND(in.object), kMsgHookRegistration, found, 0};
    hook(FALSE, &reg);
    for (auto &p : in.pages)
        if (p->topLevel)
            OwnPage(in, p->frame);
    if (in.opt.debug)
        DebugPrintf("helpcomm: owner %u found\n", static_cast<unsigned>(found));
}

// The watch service's notice of the owner, as the owner's queue would have shown it to the hook.
void OwnerNotice(Instance &in, HWND owner, ULONG event)
{
    SWP swp{};
    SMHSTRUCT smh{MPVOID, MPVOID, 0, owner, 0};
    if (event & WW_DESTROYED) {
        smh.msg = WM_DESTROY;
    } else {
        swp.fl = (event & WW_SHOWN) ? SWP_SHOW : SWP_HIDE;
        swp.hwnd = owner;
        smh.msg = WM_ADJUSTWINDOWPOS;
        smh.mp1 = MPFROMP(&swp);
    }
    (void)in;
    OwnerHook(FALSE, &smh);
}

// The link under the pointer is highlighted as a button pressed on it would: a
// button-down marked as the object's own, sent to a page's text in the active window.
void HighlightLink(Instance &in)
{
    POINTL at{};
    if (!WinQueryPointerPos(HWND_DESKTOP, &at) || (at.x == in.lastX && at.y == in.lastY))
        return;
    in.lastX = at.x;
    in.lastY = at.y;
    HWND under = WinWindowFromPoint(HWND_DESKTOP, &at, TRUE);
    Instance *of;
    Page *page;
    if (!FindPageOfWindow(under, &of, &page) || of != &in || page->client != under || in.contextMenuShown)
        return;
    if (page->frame == in.contents && !in.opt.altToc)
        return;
    HWND top = page->frame;
    for (HWND p = WinQueryWindow(top, QW_PARENT); p && p != HWND_DESKTOP; p = WinQueryWindow(p, QW_PARENT))
        top = p;
    HWND active = WinQueryActiveWindow(HWND_DESKTOP);
    if (!active || (active != page->frame && active != top))
        return;
    POINTL local = at;
    if (!WinMapWindowPoints(HWND_DESKTOP, under, &local, 1))
        return;
    WinSendMsg(under, WM_BUTTON1DOWN, MPFROM2SHORT(local.x, local.y), MPFROMLONG(kSyntheticClick));
}

void OwnerDestroyed(Instance &in)
{
    if (in.owner)
        WinUnwatchWindow(in.owner, in.object);
    in.owner = 0;
    for (auto &p : in.pages)
        if (p->topLevel)
            WinSetOwner(p->frame, 0);
}

void OwnerShown(Instance &in, bool shown)
{
    in.ownerShown = shown;
    if (shown)
        for (auto &p : in.pages)
            WinShowWindow(p->frame, TRUE);
}

void FocusFirstPage(Instance &in, MPARAM mp2)
{
    HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
    while (HWND w = WinGetNextWindow(e)) {
        Instance *of;
        Page *page;
        if (FindPageOfWindow(w, &of, &page) && of == &in && page->frame == w) {
            WinSetFocus(HWND_DESKTOP, w);
            if (SHORT1FROMMP(mp2) == kSysMenuCommand)
                WinPostMsg(w, WM_SYSCOMMAND, MPFROMSHORT(kSysMenuCommand), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            break;
        }
    }
    WinEndEnumWindows(e);
}

MRESULT Teardown(Instance *in)
{
    HWND self = in->object, previous = in->previous, help = in->help;
    CloseNotes(*in);
    ForgetHook(self);
    RestoreAll(*in);
    while (!in->pages.empty())
        RemovePage(*in, in->pages.front().get());
    if (in->owner)
        WinUnwatchWindow(in->owner, self);
    WinStopTimer(in->hab, self, kTimerOwnerSearch);
    WinStopTimer(in->hab, self, kTimerHighlight);
    // Out of the chain: the head registers its predecessor again; any other object
    // has the chain skip it, so a later object stays registered.
    HWND current = HWNDFROMMP(WinSendMsg(help, HM_QUERY, MPFROMSHORT(HMQW_OBJCOM_WINDOW), MPVOID));
    if (current && current != self) {
        WinSendMsg(current, HM_UPDATE_OBJCOM_WINDOW_CHAIN, MPFROMHWND(self), MPFROMHWND(previous));
    } else {
        WinSendMsg(help, HM_SET_OBJCOM_WINDOW, MPFROMHWND(previous), MPVOID);
        if (previous)
            WinPostMsg(previous, kMsgRegisterAgain, MPVOID, MPVOID);
    }
    HMODULE hmod = in->hmod;
    bool debug = in->opt.debug;
    Instances().remove_if([in](const std::unique_ptr<Instance> &p) { return p.get() == in; });
    WinSetWindowPtr(self, QWL_USER, nullptr);
    WinDestroyWindow(self);
    if (hmod)
        DosFreeModule(hmod);
    HWND cover = HWNDFROMMP(WinSendMsg(help, HM_QUERY, MPFROMSHORT(HMQW_COVERPAGE), MPVOID));
    if (!cover && previous && WinIsWindow(0, previous))
        WinSendMsg(previous, WM_CLOSE, MPVOID, MPVOID);
    DebugPrintf("helpcomm: object %u closed%s\n", static_cast<unsigned>(self), debug ? " (tracing)" : "");
    return nullptr;
}

} // namespace

// The registrations OwnerHook keeps: each owner window with the object window it tells.
// (One pair per process was enough where the hook ran in each owner's process; here
// every help window of the viewer's process shares it.)
namespace {
std::mutex hookLock;
std::vector<std::pair<HWND, HWND>> hooked; // owner, object window
} // namespace

void ForgetHook(HWND object)
{
    std::lock_guard lk(hookLock);
    std::erase_if(hooked, [&](auto &p) { return p.second == object; });
}

std::list<std::unique_ptr<Instance>> &Instances()
{
    static std::list<std::unique_ptr<Instance>> list;
    return list;
}

Instance *InstanceOfObject(HWND object)
{
    for (auto &i : Instances())
        if (i->object == object)
            return i.get();
    return nullptr;
}

} // namespace kqz::helpcomm

using namespace kqz::helpcomm;

extern "C" {

__attribute__((visibility("default"))) MRESULT CommObjectWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CREATE) {
        auto *in = static_cast<Instance *>(PVOIDFROMMP(mp1));
        WinSetWindowPtr(hwnd, QWL_USER, in);
        in->object = hwnd;
        HWND cover = HWNDFROMMP(WinSendMsg(in->help, HM_QUERY, MPFROMSHORT(HMQW_COVERPAGE), MPVOID));
        if (in->passive || (cover && WinIsWindowVisible(cover))) {
            MakePassive(*in);
            in->cover = cover;
            in->coverClient = cover ? WinWindowFromID(cover, FID_CLIENT) : 0;
        }
        if (in->opt.highlightLinks)
            WinStartTimer(in->hab, hwnd, kTimerHighlight, kHighlightMs);
        return nullptr;
    }
    auto *in = static_cast<Instance *>(WinQueryWindowPtr(hwnd, QWL_USER));
    if (!in)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_TIMER:
        if (SHORT1FROMMP(mp1) == kTimerOwnerSearch)
            SearchOwner(*in);
        else if (SHORT1FROMMP(mp1) == kTimerHighlight)
            HighlightLink(*in);
        return nullptr;
    case HM_NOTIFY: return Forward(*in, msg, mp1, mp2, Notify(*in, mp1, mp2));
    case HM_INFORM: {
        USHORT id = SHORT1FROMMP(mp1);
        if (id && id == in->opt.tutRes)
            StartTutorial();
        else if (id && id == in->opt.noteRes)
            ShowNote(*in);
        return Forward(*in, msg, mp1, mp2, nullptr);
    }
    case HM_ERROR:
    case HM_QUERY_DDF_DATA: return Forward(*in, msg, mp1, mp2, nullptr);
    case HM_UPDATE_OBJCOM_WINDOW_CHAIN:
        if (HWNDFROMMP(mp1) == in->previous)
            in->previous = HWNDFROMMP(mp2);
        else if (in->previous && WinIsWindow(0, in->previous))
            WinSendMsg(in->previous, msg, mp1, mp2);
        return nullptr;
    case WM_CLOSE: return Teardown(in);
    case kMsgFocusFirstPage: FocusFirstPage(*in, mp2); return nullptr;
    case kMsgOwnerWatch:
        if (HWNDFROMMP(mp1) == in->owner)
            OwnerNotice(*in, in->owner, LONGFROMMP(mp2));
        return nullptr;
    case kMsgOwnerDestroyed: OwnerDestroyed(*in); return nullptr;
    case kMsgOwnerShown: OwnerShown(*in, LONGFROMMP(mp1) == 1); return nullptr;
    case kMsgPageDestroyed: {
        auto *of = static_cast<Instance *>(PVOIDFROMMP(mp1));
        auto *page = static_cast<Page *>(PVOIDFROMMP(mp2));
        for (auto &i : Instances())
            if (i.get() == of) {
                RemovePage(*of, page);
                break;
            }
        return nullptr;
    }
    case kMsgHideCover:
        if (in->cover && WinIsWindowVisible(in->cover))
            WinShowWindow(in->cover, FALSE);
        return nullptr;
    case kMsgRegisterAgain: WinSendMsg(in->help, HM_SET_OBJCOM_WINDOW, MPFROMHWND(hwnd), MPVOID); return nullptr;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

__attribute__((visibility("default"))) BOOL OwnerHook(BOOL, SMHSTRUCT *smh)
{
    if (!smh)
        return FALSE;
    std::lock_guard lk(hookLock);
    if (smh->msg == kMsgHookRegistration) {
        HWND object = HWNDFROMMP(smh->mp1), owner = HWNDFROMMP(smh->mp2);
        std::erase_if(hooked, [&](auto &p) { return p.second == object; });
        hooked.emplace_back(owner, object);
        return FALSE;
    }
    for (auto it = hooked.begin(); it != hooked.end(); ++it) {
        if (it->first != smh->hwnd)
            continue;
        HWND object = it->second;
        if (smh->msg == WM_DESTROY) {
            hooked.erase(it);
            WinPostMsg(object, kMsgOwnerDestroyed, MPVOID, MPVOID);
        } else if (smh->msg == WM_ADJUSTWINDOWPOS) {
            const SWP *swp = static_cast<const SWP *>(PVOIDFROMMP(smh->mp1));
            if (swp && (swp->fl & SWP_SHOW))
                WinPostMsg(object, kMsgOwnerShown, MPFROMLONG(1), MPVOID);
            else if (swp && (swp->fl & SWP_HIDE))
                WinPostMsg(object, kMsgOwnerShown, MPFROMLONG(0), MPVOID);
        }
        break;
    }
    return FALSE;
}

__attribute__((visibility("default"))) ULONG OnlineInfoCommObject(ACVP *acvp, const char *info)
{
    DebugPrintf("helpcomm: object version 1\n");
    if (!acvp || !acvp->hwndParent || !acvp->hwndOwner)
        return kEntryRefused;
    HWND help = HWNDFROMMP(WinSendMsg(acvp->hwndParent, HM_QUERY, MPFROMSHORT(HMQW_INSTANCE), MPVOID));
    DebugPrintf("helpcomm: help instance %u\n", static_cast<unsigned>(help));
    bool passive = false;
    for (auto &i : Instances())
        if (i->help == help)
            passive = true;
    if (passive)
        DebugPrintf("helpcomm: another object serves this help instance\n");
    std::string text = info ? info : "";
    if (auto file = kqz::inst::OptionsFileName(text)) {
        DebugPrintf("helpcomm: options file %s\n", file->c_str());
        std::string loaded;
        if (!LoadTextFile(*file, loaded)) {
            DebugPrintf("helpcomm: options file %s not found\n", file->c_str());
            return kEntryRefused;
        }
        text = std::move(loaded);
    }
    auto owned = std::make_unique<Instance>();
    Instance *in = owned.get();
    Instances().push_back(std::move(owned));
    in->opt = kqz::inst::ReadHelpOptions(text, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN),
                                         WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN));
    in->passive = passive;
    in->help = help;
    in->viewer = *acvp; // the viewer's record lives only as long as its call
    in->hab = acvp->hab;
    // Modules of the root's DLL folder only: a name is never a path.
    in->module = in->opt.moduleName.empty() ? kOwnModule : in->opt.moduleName;
    char fail[260];
    if (in->module.find('/') != std::string::npos ||
        DosLoadModule(fail, sizeof fail, in->module.c_str(), &in->hmod) != NO_ERROR)
        in->hmod = 0;
    auto drop = [in] {
        if (in->hmod)
            DosFreeModule(in->hmod);
        Instances().remove_if([in](const std::unique_ptr<Instance> &p) { return p.get() == in; });
    };
    if (!WinRegisterClass(acvp->hab, kObjectClass, CommObjectWndProc, 0, kWindowWords)) {
        DebugPrintf("helpcomm: class %s not registered\n", kObjectClass);
        drop();
        return kEntryNoClass;
    }
    HWND object = WinCreateWindow(HWND_OBJECT, kObjectClass, "", 0, 0, 0, 0, 0, acvp->hwndOwner, HWND_TOP,
                                  kObjectWindowId, in, nullptr);
    if (!object) {
        DebugPrintf("helpcomm: object window not made\n");
        drop();
        return kEntryNoWindow;
    }
    acvp->hwndACVP = object;
    in->viewer.hwndACVP = object;
    in->object = object;
    PID pid = 0;
    TID tid = 0;
    WinQueryWindowProcess(object, &pid, &tid);
    in->pid = pid;
    in->tid = tid;
    in->previous = HWNDFROMMP(WinSendMsg(help, HM_SET_OBJCOM_WINDOW, MPFROMHWND(object), MPVOID));
    return kEntryDone;
}

} // extern "C"
