// The viewer ring of the process: its exported entries, the ring thread
// that reads the request queue, the object window that carries navigation
// to the thread that started the ring, and what the ring does to windows.
#include "ringwin.h"

#include "kqzapi.h"
#include "kqzauci.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzaustr.h"
#include "kqzautrace.h"
#include "kqzfmlookup.h"
#include "kqzoar.h"
#include "kqzolw.h"

#include "kqz/alarm.h"
#include "kqz/dos_proc.h"
#include "kqz/win.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kqz::rm {

namespace {

constexpr const char *kObjectClass = "MDVObjectWindow";
constexpr ULONG kMsgStartFailed = MDV_RC_START_FAILED, kMsgWindow = 6500, kMsgThread = 6516;
// 3,000,000 ms, that is 50 minutes, for a window to finish saving before the wait gives up.
constexpr auto kSaveWait = std::chrono::milliseconds(3000000);
// A module that exports this name is not used for item names; see Bound().
constexpr const char *kStandInMark = "KqzStandIn";

// The save event: a private one, created reset.
class SaveEvent {
public:
    // false when it was posted already (it is then posted again after a reset).
    bool Post()
    {
        std::lock_guard<std::mutex> l(m_);
        const bool was = posted_;
        posted_ = true;
        cv_.notify_all();
        return !was;
    }
    // Returns at once when the event was posted before the wait began, and false when the time
    // runs out.
    bool Wait()
    {
        std::unique_lock<std::mutex> l(m_);
        const bool ok = cv_.wait_for(l, kSaveWait, [&] { return posted_; });
        // Reset after either outcome, so one post serves one wait and does not release the next.
        posted_ = false;
        return ok;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool posted_ = false;
};

// Modules the ring reads through but does not link, since they link it.
struct Neighbours {
    // Points at the other module's own flag, so each read sees its present value. Null when the
    // module or the export was not found.
    ULONG *mainClosing = nullptr;                                            // _fMainContainerBeingClosed
    USHORT (*itemName)(SIMSESSION *, const char *, ULONG, char *) = nullptr; // EU_GetItemName
};

// Resolved once, at the first call, and kept: a module that could not be loaded then is not tried
// again. Each pointer stays null on failure, and the users of it have to cope with that.
const Neighbours &Bound()
{
    static const Neighbours n = [] {
        Neighbours b;
        char fail[64] = {};
        HMODULE tc = 0, em = 0;
        PFN p = nullptr;
        if (DosLoadModule(fail, sizeof fail, "KQZOTC", &tc) == NO_ERROR &&
            DosQueryProcAddr(tc, 0, "_fMainContainerBeingClosed", &p) == NO_ERROR)
            b.mainClosing = reinterpret_cast<ULONG *>(reinterpret_cast<void *>(p));
        // The export is taken only if the module loads, the mark is absent (the query has to fail)
        // and EU_GetItemName is present.
        if (DosLoadModule(fail, sizeof fail, "KQZOEM", &em) == NO_ERROR &&
            DosQueryProcAddr(em, 0, kStandInMark, &p) != NO_ERROR &&
            DosQueryProcAddr(em, 0, "EU_GetItemName", &p) == NO_ERROR)
            b.itemName = reinterpret_cast<USHORT (*)(SIMSESSION *, const char *, ULONG, char *)>(
                reinterpret_cast<void (*)()>(p));
        return b;
    }();
    return n;
}

// Makes the block that goes with a message to the manager. Whoever receives the message frees it;
// null, already logged, means there is nothing to send.
MDVRINGITEM *Copy(const MDVRINGITEM &item)
{
    auto *c = static_cast<MDVRINGITEM *>(DA_ALLOC(sizeof(MDVRINGITEM)));
    if (!c) {
        LogError(kMsgNoMemory, 0, nullptr);
        return nullptr;
    }
    *c = item;
    c->ulReserved = 0;
    return c;
}

char *IdBlock(const char *uid)
{
    auto *b = static_cast<char *>(DA_ALLOC(UID_LENGTH + 1));
    if (!b) {
        LogError(kMsgNoMemory, 0, nullptr);
        return nullptr;
    }
    // Stops at the terminator or after UID_LENGTH bytes, so an id that fills its field without a
    // terminator is not read past its end.
    std::memcpy(b, uid, strnlen(uid, UID_LENGTH));
    return b;
}

// The state of the one ring of the process. A zero object means that requests and navigation run
// directly on the caller's thread; a zero manager means that its messages are skipped.
struct Module {
    std::unique_ptr<Ring> ring;
    std::thread thread;
    HWND object = 0, manager = 0, help = 0;
    SaveEvent save;
    std::string defaultName;
    bool defaultNameRead = false;
    // Guards defaultName and defaultNameRead, which are filled on first need.
    std::mutex nameLock;
    // A process that ends without stopping its ring still ends its thread.
    ~Module()
    {
        // The queue must be closed before the join: the thread sits in HandleNext(true), which
        // returns false only once that has happened. A thread still joinable when its object is
        // destroyed would terminate the process.
        if (ring)
            ring->CloseQueue();
        if (thread.joinable())
            thread.join();
    }
};

Module &M();

// Turns what the ring asks for into window messages and calls. News about lines is posted with a
// copied record, so the ring does not wait for the manager; questions and command switches are
// sent and finish before the call returns.
class WindowEffects final : public Effects {
public:
    void ManagerAdd(const MDVRINGITEM &item) override
    {
        // After a successful post the copy belongs to the manager's window procedure; if the post
        // fails nobody else will free it, so it is freed here.
        if (M().manager)
            if (MDVRINGITEM *c = Copy(item))
                if (!WinPostMsg(M().manager, MDVM_ADD_ITEM, MPFROMP(c), MPVOID))
                    DA_FREE(c);
    }
    void ManagerUpdate(const MDVRINGITEM &item) override
    {
        if (M().manager)
            if (MDVRINGITEM *c = Copy(item))
                if (!WinPostMsg(M().manager, MDVM_UPDATE, MPFROMP(c), MPVOID))
                    DA_FREE(c);
    }
    void ManagerCommands(bool enable) override
    {
        if (!M().manager)
            return;
        // Sent, not posted: both menu commands have changed by the time this returns.
        WinSendMsg(M().manager, enable ? MDVM_ENABLE_EXIT : MDVM_DISABLE_EXIT, MPVOID, MPVOID);
        WinSendMsg(M().manager, enable ? MDVM_ENABLE_REMOVE : MDVM_DISABLE_REMOVE, MPVOID, MPVOID);
    }
    void ManagerOperation() override
    {
        // Carries the object window along, because the manager learns from this message where to
        // post its own requests.
        if (M().manager)
            WinPostMsg(M().manager, MDVM_LOW_LEVEL_HWND, MPFROMHWND(M().object), MPFROMHWND(M().help));
    }
    // The answer is the window procedure's return value, so this blocks until the window has dealt
    // with the message.
    LONG AskClose(HWND low) override { return LONGFROMMR(WinSendMsg(low, MDVM_CLOSE, MPVOID, MPVOID)); }
    bool WaitOnSave() override
    {
        if (M().save.Wait())
            return true;
        LogError(kMsgSystemCall, 640, "DosWaitEventSem");
        return false;
    }
    void RemoveControls(HWND low, USHORT kind) override { rm::RemoveControls(low, kind); }
    void ChangeStatus(HWND low, bool enable, USHORT kind) override
    {
        if (low)
            rm::ChangeStatus(low, enable ? 1 : 0, kind);
    }
    void SecondWindow(HWND low, USHORT kind, const char *name) override { RemoveWindowAndShowIt(low, kind, name); }
    // Places the member's frame according to the position GetWindowPos reports for its kind. An
    // activated member comes to the front; otherwise it is shown behind the manager's frame.
    void Display(HWND low, USHORT kind, bool activate) override
    {
        SWP at{};
        bool isDefault = true;
        GetWindowPos(kind, &at, low, &isDefault);
        ULONG fl = activate ? (SWP_SHOW | SWP_ACTIVATE) : (SWP_SHOW | SWP_ZORDER);
        // Position and size are applied only to a frame in its normal state; a maximized or
        // minimized one gets just that state.
        if (at.fl == SWP_MAXIMIZE)
            fl |= SWP_MAXIMIZE;
        else if (at.fl == SWP_MINIMIZE)
            fl |= SWP_MINIMIZE;
        else
            fl |= SWP_RESTORE | SWP_MOVE | SWP_SIZE;
        // This value matters only without activation, since SWP_ZORDER is among the flags in that
        // case alone.
        const HWND behind = activate ? 0 : M().manager;
        WinSetWindowPos(FrameOf(low), behind, at.x, at.y, at.cx, at.cy, fl);
        if (!isDefault)
            HandleChangedChildren(low, activate);
    }
    // Unlike Display, this restores the frame whatever state is stored. Without a manager there is
    // nothing to go behind, so the frame goes on top in both cases, but it is activated only for
    // OnTop.
    void PlaceNeighbour(HWND low, USHORT kind, Neighbour where) override
    {
        SWP at{};
        bool isDefault = true;
        GetWindowPos(kind, &at, low, &isDefault);
        const ULONG fl =
            SWP_RESTORE | SWP_SHOW | SWP_MOVE | SWP_SIZE | SWP_ZORDER | (where == Neighbour::OnTop ? SWP_ACTIVATE : 0);
        const HWND behind = where == Neighbour::OnTop ? HWND_TOP : (M().manager ? M().manager : HWND_TOP);
        WinSetWindowPos(FrameOf(low), behind, at.x, at.y, at.cx, at.cy, fl);
    }
    void HideFrame(HWND low) override { WinShowWindow(FrameOf(low), FALSE); }
    void ShowFrame(HWND low, bool show) override { WinShowWindow(FrameOf(low), show ? TRUE : FALSE); }
    void Alarm() override { WinAlarm(HWND_DESKTOP, WA_NOTE); }
    void ClosingAlready() override
    {
        MsgDisplayMessage(M().manager, kStrClosingTitle, nullptr, kMsgRingClosing, MB_OK | MB_INFORMATION, 0, nullptr);
    }
    void PostGotoItem(const char *uid) override
    {
        // With an object window the id block goes to its procedure, which frees it. Without one
        // the member is displayed right here and the block freed afterwards; a failed post only
        // frees it.
        if (char *b = IdBlock(uid))
            if (!M().object || !WinPostMsg(M().object, MDVM_GOTO_ITEM, MPFROMP(b), MPVOID)) {
                if (!M().object)
                    TheRing().DisplayItem(b, false);
                DA_FREE(b);
            }
    }
    void Log(ULONG msg, ULONG rc, const char *insert) override { LogError(msg, rc, insert); }
    bool MainClosing() override { return Bound().mainClosing && *Bound().mainClosing; }
    void Names(SIMSESSION *session, MDVRINGITEM &item) override;
};

WindowEffects &Fx()
{
    static WindowEffects fx;
    return fx;
}

Module &M()
{
    static Module m;
    return m;
}

// Fills in the class name and the display name. The two are looked up independently, so a failed
// class lookup is logged and leaves an empty class name but does not stop the search for the
// display name.
void WindowEffects::Names(SIMSESSION *session, MDVRINGITEM &item)
{
    char uid[UID_LENGTH + 1] = {};
    // The record's id is taken as UID_LENGTH raw bytes; the extra zero byte makes it a string for
    // the calls below.
    std::memcpy(uid, item.achItemID, UID_LENGTH);
    item.szClassName[0] = 0;
    RCSTRUCT rc{};
    if (session && AuGetItemInfo(session, uid, 1, TRUE, nullptr, &rc) == 0 && rc.ulParam1) {
        // The class number is read out before ZarUdiFree, since the block it comes from is gone
        // afterwards.
        const USHORT cls = reinterpret_cast<const ITEMINFOSTRUCT *>(rc.ulParam1)->usIndexClass;
        RCSTRUCT f{}, dec{};
        ZarUdiFree(session, reinterpret_cast<void *>(rc.ulParam1), &f);
        if (AuDecrementItemUsageCount(nullptr, uid, &dec) != 0 || dec.ulRC)
            LogError(kMsgSystemCall, dec.ulRC, "AuDecrementUsageCount");
        RCSTRUCT ci{};
        if (ZarUdiGetClassInfo(session, FM_CLASSTYPE_CLASS, cls, nullptr, &ci) == 0 && ci.ulParam1) {
            const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(ci.ulParam1);
            StrCopy(item.szClassName, info->szClassName, MDV_NAME_SIZE);
            RCSTRUCT f2{};
            ZarUdiFree(session, reinterpret_cast<void *>(ci.ulParam1), &f2);
        } else {
            LogError(kMsgRingCall, 0, "ZarUdiGetClassInfo");
        }
    } else {
        LogError(kMsgRingCall, 0, "AuGetItemInfo");
    }
    item.szName[0] = 0;
    if (session) {
        // The name comes from the other module if it was bound, else from LowQueryItemName, and
        // the default text fills in when neither gives one.
        if (Bound().itemName)
            Bound().itemName(session, uid, MDV_NAME_SIZE, item.szName);
        else
            LowQueryItemName(session, uid, item.szName, MDV_NAME_SIZE);
    }
    if (!item.szName[0]) {
        std::lock_guard<std::mutex> l(M().nameLock);
        if (!M().defaultNameRead) {
            M().defaultName = ClientString(kStrDefaultName, MDV_NAME_SIZE - 1);
            // Set even when the text came back empty, so the resource is read only once.
            M().defaultNameRead = true;
        }
        StrCopy(item.szName, M().defaultName.c_str(), MDV_NAME_SIZE);
    }
}

// Runs on the thread that called MDVStartLowLevelRing, as that thread created the window; it must
// go on dispatching messages for navigation to work.
MRESULT RequestWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case MDVM_GOTO_NEXT_ITEM: return MRFROMLONG(MDVGotoNextItem());
    case MDVM_GOTO_PREVIOUS: return MRFROMLONG(MDVGotoPreviousItem());
    case MDVM_GOTO_ITEM: {
        // Zeroed first, so the copied id is terminated and a message without a block yields an
        // empty id.
        char uid[UID_LENGTH + 1] = {};
        if (auto *b = static_cast<char *>(PVOIDFROMMP(mp1))) {
            std::memcpy(uid, b, UID_LENGTH);
            DA_FREE(b);
        }
        return MRFROMLONG(TheRing().DisplayItem(uid, false) ? 1 : 0);
    }
    case MDVM_REMOVE_ITEM: {
        char uid[UID_LENGTH + 1] = {};
        if (auto *b = static_cast<char *>(PVOIDFROMMP(mp1))) {
            std::memcpy(uid, b, UID_LENGTH);
            // The block came from PostId or PostGotoItem and ends here; the ring is given the
            // local copy.
            DA_FREE(b);
        }
        return MRFROMLONG(MDVSubmitToRemove(uid, 1));
    }
    case MDVM_CLOSE: TheRing().CloseAll(); return MRFROMLONG(0);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

void RingThread()
{
    // The thread gets a message queue of its own because handling a request can send messages to
    // windows. The loop runs even if the queue could not be made.
    const HAB hab = WinInitialize(0);
    const HMQ hmq = hab ? WinCreateMsgQueue(hab, 50) : 0;
    while (TheRing().HandleNext(true)) {
    }
    if (hmq)
        WinDestroyMsgQueue(hmq);
    if (hab)
        WinTerminate(hab);
}

} // namespace

// Creates the ring at the first use, so the exported entries work before MDVStartLowLevelRing too.
// Code that must not bring a ring into being tests M().ring instead, as MDVShutDown and ResetRing
// do.
Ring &TheRing()
{
    Module &m = M();
    if (!m.ring)
        m.ring = std::make_unique<Ring>(Fx());
    return *m.ring;
}

HWND ManagerFrame()
{
    return M().manager;
}

HWND ObjectWindow()
{
    return M().object;
}

SIMSESSION *ConfigSession()
{
    return TheRing().Session();
}

std::string ClientString(USHORT id, size_t max)
{
    HMODULE mod = 0;
    if (GetResourceDLLHandle(&mod) != NO_ERROR)
        return {};
    char buf[512] = {};
    // The size includes the terminator and is capped by the buffer: max 50 asks for 51 bytes, and
    // no text comes back longer than 511. A missing module or string gives an empty result.
    const LONG n = WinLoadString(0, mod, id, static_cast<LONG>(std::min<size_t>(max + 1, sizeof buf)), buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void LogError(ULONG msg, ULONG rc, const char *insert)
{
    DALogError("KQZORM", 0, msg, rc, insert ? DA_TEXT_CALL_FAILED : DA_TEXT_NO_INSERTS, insert, nullptr);
}

} // namespace kqz::rm

using namespace kqz::rm;

KQZ_BEGIN_C

ULONG blMDVSaveQuestDlgUp = 0;
HWND hwndMDVSaveQuestDlgParent = 0;

// Returns 0 both when the ring was started and when it was set to work inline, so success does not
// mean that a ring thread or an object window exists.
ULONG MDVStartLowLevelRing(void)
{
    DA_TRACE_ENTER("MDVStartLowLevelRing");
    Module &m = M();
    if (m.thread.joinable() || m.object)
        return 0; // one ring per process, started once
    // The ring has to exist before the thread does, because the thread's first act is to wait on
    // its queue.
    TheRing();
    // A thread without a message queue can own no window: such a program
    // gets no ring thread, object window or manager, and its requests are
    // handled where they are written.
    HWND probe = 0;
    if (WinQueryAnchorBlock(HWND_DESKTOP) != 0)
        probe = WinCreateWindow(HWND_OBJECT, WC_STATIC, "", 0, 0, 0, 0, 0, 0, HWND_BOTTOM, 0, nullptr, nullptr);
    if (!probe) {
        TheRing().SetInline(true);
        return 0;
    }
    WinDestroyWindow(probe);
    try {
        m.thread = std::thread(RingThread);
    } catch (const std::system_error &) {
        LogError(kMsgThread, 0, nullptr);
        return kMsgStartFailed;
    }
    if (!WinRegisterClass(0, kObjectClass, RequestWndProc, 0, 0)) {
        LogError(kMsgRingCall, 0, "WinRegisterClass");
        LogError(kMsgWindow, 0, nullptr);
        return kMsgStartFailed;
    }
    m.object =
        WinCreateWindow(HWND_OBJECT, kObjectClass, "", 0, 0, 0, 0, 0, HWND_OBJECT, HWND_BOTTOM, 0, nullptr, nullptr);
    if (!m.object) {
        LogError(kMsgRingCall, 0, "WinCreateWindow");
        LogError(kMsgWindow, 0, nullptr);
        return kMsgStartFailed;
    }
    DA_TRACE_EXIT("MDVStartLowLevelRing");
    return 0;
}

// Relies on MDVStartLowLevelRing having made the object window; without one it returns 0 and no
// manager appears. The help window is kept either way and handed to the manager with its first
// operation.
ULONG MDVStartRingManager(SIMSESSION *hSession, HWND hwndHelp)
{
    Module &m = M();
    m.help = hwndHelp;
    // Without a window thread there is no ring manager to show.
    if (!m.object)
        return 0;
    m.manager = CreateRingManagerCnr(hSession);
    if (!m.manager) {
        LogError(kMsgWindow, 0, nullptr);
        return kMsgStartFailed;
    }
    return 0;
}

// The order matters: the members and the session are closed while the queue still exists, then the
// queue is closed so that the thread can end, and only then is it joined. Without a ring there is
// nothing to do.
ULONG MDVShutDown(void)
{
    Module &m = M();
    if (!m.ring)
        return 0;
    m.ring->Kill();
    m.ring->CloseSession();
    m.ring->CloseQueue();
    if (m.thread.joinable())
        m.thread.join();
    // The windows go before the ring is released: the manager stores its position while it is
    // destroyed and asks TheRing() for the session, which would create a new ring if this one were
    // already gone.
    if (m.object)
        WinDestroyWindow(m.object);
    if (m.manager)
        WinDestroyWindow(m.manager);
    // With the handles cleared and the thread joined, MDVStartLowLevelRing can start a ring again.
    m.object = m.manager = 0;
    m.ring.reset();
    return 0;
}

ULONG MDVSetAddtoRingCondition(ULONG ulCondition)
{
    TheRing().SetCondition(ulCondition);
    return 0;
}

ULONG MDVQueryAddtoRingCondition(void)
{
    return TheRing().Condition();
}

ULONG MDVSetVisability(HWND hwndLow)
{
    TheRing().SetVisibility(hwndLow);
    return 0;
}

// Takes over the three arrays of the list and frees them whatever the result, so they must come
// from DA_ALLOC and the caller must not use them afterwards.
ULONG MDVAddItems(DMUIDLIST list, SIMSESSION *hSession)
{
    const ULONG rc = TheRing().AddItems(list.usCount, list.pUids, list.pusTypes, hSession);
    for (void *p :
         {static_cast<void *>(list.pUids), static_cast<void *>(list.pPrivStrings), static_cast<void *>(list.pusTypes)})
        if (p)
            DA_FREE(p);
    return rc;
}

ULONG MDVDecrementCnt(void)
{
    TheRing().DecrementCnt();
    return 0;
}

ULONG MDVClearOverLoad(SHORT sCount)
{
    TheRing().ClearOverLoad(sCount);
    return 0;
}

ULONG MDVNumberGhostWindowsOpened(SHORT sCount)
{
    TheRing().NumberGhostWindowsOpened(sCount);
    return 0;
}

ULONG MDVAddPhantomWindow(void)
{
    TheRing().AddPhantomWindow();
    return 0;
}

ULONG MDVSetGhostWindows(SHORT sCount)
{
    TheRing().SetGhostWindows(sCount);
    return 0;
}

ULONG MDVAddGhostWindow(const char *pszItemID)
{
    return TheRing().AddGhostWindow(pszItemID);
}

ULONG MDVUpdateItem(MDVRINGITEM item)
{
    return TheRing().UpdateItem(item);
}

ULONG MDVChangeItem(MDVRINGITEM item)
{
    return TheRing().ChangeItem(item);
}

ULONG MDVSubmitToRemove(const char *pszItemID, ULONG fShowNeighbour)
{
    return TheRing().SubmitToRemove(pszItemID, fShowNeighbour);
}

ULONG MDVQueryAddtoRingConditionPost(MDVRINGITEM item)
{
    return TheRing().QueryMember(item) ? 1 : 0;
}

ULONG MDVSetGhostClose(ULONG fGhostClose)
{
    TheRing().SetGhostClose(fGhostClose);
    return 1;
}

void MDVPostSaveEvent(void)
{
    if (!M().save.Post()) {
        LogError(kMsgSystemCall, 299, "DosPostEventSem");
        M().save.Post();
    }
}

// With an object window the step is posted and happens on that window's thread, after this call
// may have returned; without one it is taken right here. Any other direction is ignored.
ULONG MDVCycleWindow(ULONG ulDirection)
{
    if (ulDirection != MDV_CYCLE_NEXT && ulDirection != MDV_CYCLE_PREVIOUS)
        return 0;
    const ULONG msg = ulDirection == MDV_CYCLE_NEXT ? MDVM_GOTO_NEXT_ITEM : MDVM_GOTO_PREVIOUS;
    if (M().object)
        WinPostMsg(M().object, msg, MPVOID, MPVOID);
    else if (msg == MDVM_GOTO_NEXT_ITEM)
        TheRing().GotoNext();
    else
        TheRing().GotoPrevious();
    return 0;
}

// The 1 says only that the request was carried out, not that another member became current.
ULONG MDVGotoNextItem(void)
{
    TheRing().GotoNext();
    return 1;
}

ULONG MDVGotoPreviousItem(void)
{
    TheRing().GotoPrevious();
    return 1;
}

ULONG MDVCloseSession(ULONG)
{
    TheRing().CloseSession();
    return 1;
}

// A manager that exists but is hidden counts as 0.
ULONG MDVQueryRingState(void)
{
    return M().manager && WinIsWindowVisible(M().manager) ? 1 : 0;
}

void MDVToggleRingMgr(void)
{
    if (M().manager)
        WinPostMsg(M().manager, MDVM_TOGGLE, MPVOID, MPVOID);
}

// Replaces the caller's list with a longer one that includes the members' windows. The result is 1
// in every case, so the caller has to go by the count and the pointer; both stay as they were when
// there are no members or no memory.
ULONG MDVModifyLowList(USHORT *pusCount, HWND **pphwndList)
{
    if (!pusCount || !pphwndList)
        return 1;
    // A null list counts as empty, whatever the count says.
    std::vector<HWND> list(*pphwndList, *pphwndList + (*pphwndList ? *pusCount : 0));
    if (!TheRing().ModifyLowList(list))
        return 1;
    // One entry more than needed is allocated: three windows take four places while the count says
    // three.
    auto *fresh = static_cast<HWND *>(DA_ALLOC(static_cast<uint32_t>((list.size() + 1) * sizeof(HWND))));
    if (!fresh) {
        LogError(kMsgNoMemory, 0, nullptr);
        return 1;
    }
    std::copy(list.begin(), list.end(), fresh);
    // The old list is freed only after the new one is complete. It must have come from DA_ALLOC,
    // as the new one does.
    if (*pphwndList)
        DA_FREE(*pphwndList);
    *pphwndList = fresh;
    *pusCount = static_cast<USHORT>(list.size());
    return 1;
}

void ResetRing(void)
{
    // Goes to the stored ring directly, so that a call without a ring does nothing instead of
    // creating one.
    if (M().ring)
        M().ring->ResetRing();
}

KQZ_END_C
