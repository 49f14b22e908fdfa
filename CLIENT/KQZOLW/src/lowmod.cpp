// The module's process-wide state, the creation of a window and its thread,
// the pool of ready windows and the request calls.
#include "lowdata.h"
#include "lowrules.h"
#include "partners.h"

#include "kqzapi.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzfmsettings.h"
#include "kqzoar.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace kqz::low {

namespace {

constexpr const char *kClass = "PLIX_LOW";
constexpr const char *kPoolClass = "LowMgr";
constexpr size_t kClassCompare = 32;
constexpr ULONG kMsgNoMemory = 6505, kMsgBusy = 2528, kMsgGone = 2526, kMsgTooMany = 6617, kMsgSetup = 6500,
                kMsgThread = 6516, kMsgPost = 6511, kMsgResource = 6780, kMsgBadItem = 8675;
constexpr USHORT kBoxStyle = 48;
constexpr ULONG kFrameResource = 4;
constexpr USHORT kKindMenus[] = {15120, 15020, 15021, 15022, 15095};
constexpr USHORT kRefreshItem = 15054;
constexpr uint16_t kLogText = DA_TEXT_NO_INSERTS;

struct Mutexes {
    HMTX count = 0, resource = 0, pool = 0;
    bool ok = false;
};

Mutexes &Sems()
{
    static Mutexes m = [] {
        Mutexes x;
        x.ok = DosCreateMutexSem(nullptr, &x.count, 0, 0) == NO_ERROR &&
               DosCreateMutexSem(nullptr, &x.resource, 0, 0) == NO_ERROR &&
               DosCreateMutexSem(nullptr, &x.pool, 0, 0) == NO_ERROR;
        return x;
    }();
    return m;
}

class Hold {
public:
    explicit Hold(HMTX h) : h_(h), ok_(h && DosRequestMutexSem(h, LOW_MUTEX_WAIT_MS) == NO_ERROR) {}
    ~Hold()
    {
        if (ok_)
            DosReleaseMutexSem(h_);
    }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
    bool ok() const { return ok_; }

private:
    HMTX h_;
    bool ok_;
};

USHORT liveCount = 0;
const int32_t priorityDelta = PriorityDelta(std::getenv("KQZCALOWPRIORITY"));

struct Pool {
    HWND window = 0; // (HWND)-1 unusable
    HAB hab = 0;
    std::array<HWND, LOW_POOL_SLOTS> slots{};
    USHORT write = 0, read = 0;
    USHORT underWay = 0;
    USHORT Count() const { return static_cast<USHORT>((write + LOW_POOL_SLOTS - read) % LOW_POOL_SLOTS); }
    USHORT Free() const { return static_cast<USHORT>(LOW_POOL_SLOTS - 1 - Count()); }
} pool;

void Log(const char *where, ULONG msg, ULONG rc)
{
    DALogError(where, 0, msg, rc, kLogText, nullptr);
}

struct CreateBlock {
    SIMSESSION *session = nullptr;
    HWND requester = 0;
    USHORT resultMsg = 0;
    std::string userId;
    USHORT x = 0, y = 0, cx = 0, cy = 0, show = 0;
    RCSTRUCT *rc = nullptr;
};

// A window system that cannot give a handful of accelerator tables cannot
// carry another window either.
bool ResourceTest()
{
    constexpr size_t kEntries = 100;
    const size_t bytes = sizeof(ACCELTABLE) + (kEntries - 1) * sizeof(ACCEL);
    auto *desc = static_cast<ACCELTABLE *>(DA_ALLOC(static_cast<uint32_t>(bytes)));
    if (!desc)
        return false;
    desc->cAccel = kEntries;
    HACCEL tables[4] = {};
    bool ok = true;
    for (HACCEL &t : tables) {
        t = WinCreateAccelTable(0, desc);
        if (!t)
            ok = false;
    }
    for (HACCEL t : tables)
        if (t)
            WinDestroyAccelTable(t);
    DA_FREE(desc);
    return ok;
}

void PostResult(HWND to, USHORT msg, RCSTRUCT *rc, ULONG code, HWND window, ULONG err)
{
    if (rc) {
        rc->ulRC = code;
        rc->ulParam1 = window;
        rc->hErrLog = err;
    }
    WinPostMsg(to, msg, MPFROMLONG(code), MPFROMP(rc));
}

bool SetUp(CreateBlock &cb, HWND *clientOut, ULONG *code)
{
    {
        Hold h(Sems().resource);
        HMODULE res = 0;
        if (!h.ok() || GetResourceDLLHandle(&res) != NO_ERROR) {
            Log("lo_create", kMsgResource, 0);
            *code = LOW_RC_NO_RESOURCES;
            return false;
        }
    }
    HAB hab = WinQueryAnchorBlock(HWND_DESKTOP);
    if (!WinRegisterClass(hab, kClass, LibObjMgrWinProc, CS_CLIPCHILDREN, 2 * sizeof(void *))) {
        Log("lo_create", kMsgSetup, 0);
        *code = LOW_RC_SETUP;
        return false;
    }
    HMODULE res = 0;
    GetResourceDLLHandle(&res);
    ULONG fl = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_ICON |
               FCF_ACCELTABLE;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, kClass, "", 0, res, kFrameResource, &client);
    if (!frame || !client) {
        Log("lo_create", kMsgSetup, 0);
        *code = LOW_RC_SETUP;
        return false;
    }
    auto d = std::make_unique<LowData>();
    d->hab = hab;
    d->client = client;
    d->frame = frame;
    d->session = cb.session;
    d->pooled = cb.requester == pool.window && pool.window != 0;
    d->userId = cb.userId;
    LowData *raw = d.release();
    WinSetWindowPtr(client, QWL_USER, raw);
    raw->frameProc = WinSubclassWindow(frame, LowFrameWinProc);
    WinSetWindowPos(frame, 0, -1000, -1000, 0, 0, SWP_MOVE | SWP_SIZE);
    SetEmptyTexts(raw);
    // The object kinds' menus come in when an object opens.
    if (HWND bar = WinWindowFromID(frame, FID_MENU)) {
        for (USHORT id : kKindMenus)
            WinSendMsg(bar, MM_DELETEITEM, MPFROM2SHORT(id, FALSE), MPVOID);
        WinSendMsg(bar, MM_DELETEITEM, MPFROM2SHORT(kRefreshItem, TRUE), MPVOID);
    }
    const Partners &p = Bound();
    if (p.mdiParentInit)
        p.mdiParentInit(client, 15050, 15055, nullptr);
    if (p.process) {
        raw->process = p.process(cb.session, client, raw->userId.c_str(), nullptr);
        if (!raw->process) {
            Log("lo_create", 6601, 0);
            *code = LOW_RC_COMPANION;
            WinDestroyWindow(frame);
            return false;
        }
    }
    if (p.folders) {
        raw->folders = p.folders(cb.session, client, nullptr, raw->userId.c_str());
        if (!raw->folders) {
            Log("lo_create", 6602, 0);
            *code = LOW_RC_COMPANION;
            WinDestroyWindow(frame);
            return false;
        }
    }
    if (cb.x || cb.y || cb.cx || cb.cy) {
        ULONG show = cb.show == LOW_SHOW_MAXIMISED   ? SWP_MAXIMIZE
                     : cb.show == LOW_SHOW_MINIMISED ? SWP_MINIMIZE
                                                     : SWP_RESTORE;
        WinSetWindowPos(frame, 0, cb.x, cb.y, cb.cx, cb.cy, SWP_MOVE | SWP_SIZE | show);
    }
    *clientOut = client;
    return true;
}

void WindowThread(void *arg)
{
    std::unique_ptr<CreateBlock> cb(static_cast<CreateBlock *>(arg));
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, LOW_QUEUE_SIZE);
    // The kernel moves a thread's level by a delta rather than setting it, so
    // the setting is applied once, when the thread starts: applied at every
    // open it would add up.
    if (priorityDelta)
        DosSetPriority(PRTYS_THREAD, PRTYC_NOCHANGE, priorityDelta, DosQueryTid());
    HWND client = 0;
    ULONG code = 0;
    if (!hmq || !ResourceTest()) {
        // Nothing was made: the requester still hears, and the count goes back.
        code = hmq ? LOW_RC_NO_MEMORY : LOW_RC_NO_THREAD;
        CountDown();
        PostResult(cb->requester, cb->resultMsg, cb->rc, code, 0, 0);
        if (hmq)
            WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        return;
    }
    if (!SetUp(*cb, &client, &code)) {
        if (!client)
            CountDown();
        PostResult(cb->requester, cb->resultMsg, cb->rc, code, 0, 0);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        return;
    }
    if (cb->rc) {
        cb->rc->ulRC = 0;
        cb->rc->ulParam1 = client;
        cb->rc->hErrLog = 0;
    }
    if (!WinPostMsg(cb->requester, cb->resultMsg, MPFROMLONG(0), MPFROMP(cb->rc)))
        Log("lo_create", kMsgPost, 0);
    cb.reset();
    QMSG q{};
    for (;;) {
        while (WinGetMsg(hab, &q, 0, 0, 0))
            WinDispatchMsg(hab, &q);
        LowData *d = DataOf(client);
        if (!d || d->mayQuit)
            break;
        WinSendMsg(client, WM_CLOSE, MPVOID, MPVOID);
        d = DataOf(client);
        if (!d || d->mayQuit)
            break;
    }
    HWND frame = WinQueryWindow(client, QW_PARENT);
    if (frame && WinIsWindow(hab, frame))
        WinDestroyWindow(frame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

bool SameClass(HWND h, const char *cls)
{
    char name[kClassCompare + 1] = {};
    if (WinQueryClassName(h, sizeof name, name) <= 0)
        return false;
    return std::strncmp(name, cls, kClassCompare) == 0;
}

HWND PoolTake()
{
    for (;;) {
        HWND taken = 0;
        {
            Hold h(Sems().pool);
            if (!h.ok() || pool.Count() == 0)
                return 0;
            taken = pool.slots[pool.read];
            pool.slots[pool.read] = 0;
            pool.read = static_cast<USHORT>((pool.read + 1) % LOW_POOL_SLOTS);
            if (pool.Count() + pool.underWay < 1) {
                LowData *d = DataOf(taken);
                WinPostMsg(pool.window, WM_LOWMGR_PRECREATE, MPFROMP(d ? d->session : nullptr), MPVOID);
            }
        }
        if (WinIsWindowVisible(WinQueryWindow(taken, QW_PARENT)) || !SameClass(taken, kClass))
            continue;
        return taken;
    }
}

std::string pooledUser; // the user id windows made in advance carry

} // namespace

int32_t PriorityDeltaSetting()
{
    return priorityDelta;
}

LowData *DataOf(HWND client)
{
    return client ? static_cast<LowData *>(WinQueryWindowPtr(client, QWL_USER)) : nullptr;
}

bool CountUp(bool *tooMany)
{
    *tooMany = false;
    Hold h(Sems().count);
    if (!h.ok())
        return false;
    if (liveCount >= LOW_MAX_WINDOWS) {
        *tooMany = true;
        return false;
    }
    ++liveCount;
    return true;
}

void CountDown()
{
    Hold h(Sems().count);
    // A wait that fails here still gives the window back: a count that only
    // grows would refuse every window in the end.
    if (liveCount)
        --liveCount;
}

USHORT LiveWindows()
{
    Hold h(Sems().count);
    return liveCount;
}

bool IsNullUid(const char *uid)
{
    for (size_t i = 0; i < UID_LENGTH; ++i)
        if (uid[i] != '0')
            return uid[i] == 0 && i > 0 ? false : uid[i] == 0 && i == 0;
    return true;
}

void SetNullUid(char *uid)
{
    std::memset(uid, '0', UID_LENGTH);
}

void Report(LowData *d, Requester &r, ULONG code, ULONG err, const char *uid)
{
    if (!r.hwnd) {
        r = Requester{};
        return;
    }
    if (r.pid && r.block) {
        void *p = nullptr;
        if (DosGetIdMem(&p, r.block) == NO_ERROR) {
            CrossRequest c;
            auto *bytes = static_cast<uint8_t *>(p);
            if (DecodeCross(bytes, kXreqSize, &c)) {
                c.ulRC = code;
                c.hErrLog = err;
                c.hwndLow = d ? d->client : 0;
                std::memcpy(c.resultUid, uid, UID_LENGTH);
                c.answered = true;
                EncodeCross(c, bytes);
            }
            DosGiveSharedMem(p, r.pid, 0);
            DosFreeMem(p);
            WinPostMsg(r.hwnd, r.msg, MPFROMLONG(code), MPFROMLONG(r.block));
        }
    } else {
        if (!r.rc) {
            // A close the window started itself: its owner gets a record of its own.
            r.rc = static_cast<RCSTRUCT *>(DA_ALLOC(RCSTRUCT_SIZE));
            if (!r.rc) {
                r = Requester{};
                return;
            }
            r.rc->ulStruct = RCSTRUCT_STRUCT;
        }
        {
            r.rc->ulRC = code;
            r.rc->ulParam1 = d ? d->client : 0;
            r.rc->ulParam2 = reinterpret_cast<uintptr_t>(uid);
            r.rc->hErrLog = err;
            if (d) {
                if (d->applData)
                    r.rc->pApplData = d->applData;
                r.rc->ulApplData = d->ulApplData;
            }
        }
        WinPostMsg(r.hwnd, r.msg, MPFROMLONG(code), MPFROMP(r.rc));
    }
    r = Requester{};
}

} // namespace kqz::low

using namespace kqz::low;

KQZ_BEGIN_C

ULONG Qx3LibObjCreateWin(SIMSESSION *hSession, HWND hwndRequester, const char *pszUserID, USHORT x, USHORT y, USHORT cx,
                         USHORT cy, USHORT usShowState, USHORT usResultMsg, RCSTRUCT *pRC)
{
    auto fail = [&](ULONG code) {
        if (pRC)
            pRC->ulRC = code;
        return code;
    };
    if (!Sems().ok)
        return fail(LOW_RC_NO_MEMORY);
    if (!pool.window)
        LowMgrCreateWindow(hSession, WinQueryAnchorBlock(hwndRequester), pszUserID, 0, nullptr);
    const bool positioned = x || y || cx || cy;
    if (pool.window && pool.window != static_cast<HWND>(-1) && hwndRequester != pool.window && !positioned) {
        if (HWND w = PoolTake()) {
            if (pRC) {
                pRC->ulRC = 0;
                pRC->ulParam1 = w;
                pRC->hErrLog = 0;
            }
            WinPostMsg(hwndRequester, usResultMsg, MPFROMLONG(0), MPFROMP(pRC));
            return 0;
        }
    }
    bool tooMany = false;
    if (!CountUp(&tooMany)) {
        // A count that cannot be read safely refuses as a full one does.
        DALogError("lo_create", 0, kMsgTooMany, 0, kLogText, nullptr);
        return fail(LOW_RC_TOO_MANY);
    }
    if (!ResourceTest()) {
        CountDown();
        DALogError("lo_create", 0, kMsgNoMemory, 0, kLogText, nullptr);
        return fail(LOW_RC_NO_MEMORY);
    }
    auto cb = std::make_unique<CreateBlock>();
    cb->session = hSession;
    cb->requester = hwndRequester;
    cb->resultMsg = usResultMsg;
    cb->x = x;
    cb->y = y;
    cb->cx = cx;
    cb->cy = cy;
    cb->show = usShowState;
    cb->rc = pRC;
    RCSTRUCT info{};
    if (Qx3GetLibSessionInfo(hSession, nullptr, &info) != 0 || !info.ulParam1) {
        CountDown();
        DALogError("lo_create", 0, kMsgBadItem, 0, kLogText, nullptr);
        return fail(LOW_RC_BAD_REQUEST);
    }
    auto *si = reinterpret_cast<LIBSESSIONINFOSTRUCT *>(info.ulParam1);
    cb->userId = Cut(si->szUserIDSession, 8);
    RCSTRUCT f{};
    ZarUdiFree(hSession, si, &f);
    if (PlixStartAsync(WindowThread, LOW_THREAD_STACK, cb.get()) < 0) {
        CountDown();
        DALogError("lo_create", 0, kMsgThread, 0, kLogText, nullptr);
        return fail(LOW_RC_NO_THREAD);
    }
    cb.release();
    return 0;
}

ULONG LibObjDisplayOpenError(HWND hwndOwner, ULONG ulCode)
{
    ULONG msg = 0;
    switch (ulCode) {
    case LOW_RC_NO_MEMORY: msg = kMsgNoMemory; break;
    case LOW_RC_BUSY: msg = kMsgBusy; break;
    case LOW_RC_GONE: msg = kMsgGone; break;
    case LOW_RC_TOO_MANY: msg = kMsgTooMany; break;
    default: return ulCode < 100 || ulCode == LOW_RC_CANCELLED ? 0 : 1;
    }
    Box(hwndOwner, msg, kBoxStyle, static_cast<USHORT>(msg));
    return 0;
}

HWND LowMgrCreateWindow(SIMSESSION *hSession, HAB hab, const char *pszUserID, USHORT usCount, ULONG *pulError)
{
    if (pulError)
        *pulError = 0;
    if (pool.window)
        return 0;
    pool.hab = hab;
    if (!WinRegisterClass(hab, kPoolClass, LowMgrWinProc, 0, 0))
        return 0;
    HWND w = WinCreateWindow(HWND_OBJECT, kPoolClass, "", 0, 0, 0, 0, 0, 0, HWND_BOTTOM, 0, nullptr, nullptr);
    if (!w)
        return 0;
    pool.window = w;
    pooledUser = pszUserID ? pszUserID : "";
    for (USHORT i = 0; i < usCount; ++i)
        WinPostMsg(w, WM_LOWMGR_PRECREATE, MPFROMP(hSession), MPFROMP(pooledUser.c_str()));
    return w;
}

HWND LowMgrQueryWindow(void)
{
    return pool.window;
}

MRESULT LowMgrWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_LOWMGR_QUERYCOUNT: {
        Hold h(Sems().pool);
        return MRFROMLONG(h.ok() ? pool.Count() : 0);
    }
    case WM_LOWMGR_TAKE: return MRFROMLONG(PoolTake());
    case WM_LOWMGR_PRECREATE: {
        {
            Hold h(Sems().pool);
            if (!h.ok() || pool.Count() == LOW_POOL_SLOTS - 1 || pool.Free() <= pool.underWay)
                return MRFROMLONG(0);
            ++pool.underWay;
        }
        auto *rc = static_cast<RCSTRUCT *>(DA_ALLOC(RCSTRUCT_SIZE));
        if (!rc) {
            Hold h(Sems().pool);
            --pool.underWay;
            return MRFROMLONG(0);
        }
        rc->ulStruct = RCSTRUCT_STRUCT;
        if (Qx3LibObjCreateWin(static_cast<SIMSESSION *>(mp1), hwnd, pooledUser.c_str(), 0, 0, 0, 0, 0,
                               WM_LOWMGR_CREATED, rc) != 0) {
            DA_FREE(rc);
            Hold h(Sems().pool);
            --pool.underWay;
            return MRFROMLONG(0);
        }
        return MRFROMLONG(1);
    }
    case WM_LOWMGR_CREATED: {
        auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
        HWND made = 0;
        {
            Hold h(Sems().pool);
            if (pool.underWay)
                --pool.underWay;
            if (LONGFROMMP(mp1) <= 100 && rc && rc->ulParam1) {
                if (pool.Count() == LOW_POOL_SLOTS - 1) {
                    made = static_cast<HWND>(rc->ulParam1);
                } else {
                    pool.slots[pool.write] = static_cast<HWND>(rc->ulParam1);
                    pool.write = static_cast<USHORT>((pool.write + 1) % LOW_POOL_SLOTS);
                }
            }
        }
        if (made) {
            if (LowData *d = DataOf(made))
                d->mayQuit = true;
            WinPostMsg(made, WM_CLOSE, MPVOID, MPVOID);
        }
        if (rc)
            DA_FREE(rc);
        return MRFROMLONG(0);
    }
    case WM_LOWMGR_RETURN: {
        Hold h(Sems().pool);
        if (!h.ok() || pool.Count() == LOW_POOL_SLOTS - 1 || pool.Free() <= pool.underWay)
            return MRFROMLONG(0);
        pool.slots[pool.write] = HWNDFROMMP(mp1);
        pool.write = static_cast<USHORT>((pool.write + 1) % LOW_POOL_SLOTS);
        return MRFROMLONG(1);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

namespace {

ULONG Refuse(RCSTRUCT *pRC, ULONG code, ULONG logMsg)
{
    DALogError("lo_request", 0, logMsg, code, kLogText, nullptr);
    if (pRC)
        pRC->ulRC = code;
    return code;
}

// Hands a request to a window of another process of the root: the block
// becomes the window's process's, and the call waits for it to be taken.
ULONG HandOver(PID target, HWND hwndLow, ULONG msg, CrossRequest &c, RCSTRUCT *pRC)
{
    HEV hev = 0;
    if (DosCreateEventSem(nullptr, &hev, DC_SEM_SHARED, 0) != NO_ERROR)
        return Refuse(pRC, LOW_RC_BAD_REQUEST, kMsgResource);
    c.hev = hev;
    c.requester = DosQueryPid();
    void *block = nullptr;
    ULONG id = 0;
    if (DosAllocIdMem(&block, kXreqSize, &id) != NO_ERROR) {
        DosCloseEventSem(hev);
        return Refuse(pRC, LOW_RC_NO_MEMORY, kMsgNoMemory);
    }
    EncodeCross(c, static_cast<uint8_t *>(block));
    ULONG posts = 0;
    if (DosResetEventSem(hev, &posts) != NO_ERROR && posts != 0) {
        DosFreeMem(block);
        DosCloseEventSem(hev);
        return Refuse(pRC, LOW_RC_BAD_REQUEST, kMsgResource);
    }
    if (DosGiveSharedMem(block, target, 0) != NO_ERROR) {
        // The process has ended (or never was): nothing is posted.
        DosFreeMem(block);
        DosCloseEventSem(hev);
        return Refuse(pRC, LOW_RC_BAD_REQUEST, kMsgResource);
    }
    DosFreeMem(block);
    if (!WinPostMsg(hwndLow, msg, MPFROMLONG(id), MPFROMLONG(c.requester)) ||
        DosWaitEventSem(hev, LOW_ACCEPT_WAIT_MS) != NO_ERROR) {
        DosDiscardIdMem(id);
        DosCloseEventSem(hev);
        return Refuse(pRC, LOW_RC_BAD_REQUEST, kMsgResource);
    }
    DosCloseEventSem(hev);
    return 0;
}

ULONG Post(HWND hwndLow, ULONG msg, void *request, CrossRequest &c, RCSTRUCT *pRC, void (*drop)(void *))
{
    PID target = 0;
    if (!WinQueryWindowProcess(hwndLow, &target, nullptr) || !target) {
        drop(request);
        return Refuse(pRC, LOW_RC_BAD_REQUEST, kMsgPost);
    }
    const PID self = DosQueryPid();
    if (target == self) {
        if (!WinPostMsg(hwndLow, msg, MPFROMP(request), MPFROMLONG(self & 0xFFFF))) {
            drop(request);
            return Refuse(pRC, LOW_RC_BAD_REQUEST, kMsgPost);
        }
        return 0;
    }
    drop(request);
    if (!DosProcessAlive(target))
        return Refuse(pRC, LOW_RC_BAD_REQUEST, kMsgResource);
    return HandOver(target, hwndLow, msg, c, pRC);
}

} // namespace

ULONG Qx3LibObjOpenObject(SIMSESSION *hSession, HWND hwndRequester, HWND hwndLow, const LOWITEM *pItem,
                          USHORT usOptions, USHORT usViewState, USHORT usNoteState, USHORT usIndexState,
                          USHORT usExtraWord, ULONG fNextItem, ULONG ulRequestFlags, ULONG ulResultMsg, RCSTRUCT *pRC)
{
    if (!pItem || pItem->ulStruct != LOWITEM_STRUCT)
        return Refuse(pRC, LOW_RC_BAD_REQUEST, kMsgBadItem);
    const USHORT t = pItem->usObjType;
    if (t != LOW_OBJ_UNKNOWN && t != LOW_OBJ_DOCUMENT && t != LOW_OBJ_FOLDER && t != LOW_OBJ_WORKQ)
        return Refuse(pRC, LOW_RC_BAD_REQUEST, kMsgPost);
    auto *rq = new (std::nothrow) OpenRequest;
    if (!rq)
        return Refuse(pRC, LOW_RC_NO_MEMORY, kMsgNoMemory);
    rq->session = hSession;
    rq->req.hwnd = hwndRequester;
    rq->req.msg = ulResultMsg;
    rq->req.rc = pRC;
    std::memcpy(rq->uid, pItem->uid, UID_LENGTH);
    rq->options = usOptions;
    rq->states[0] = usViewState;
    rq->states[1] = usNoteState;
    rq->states[2] = usIndexState;
    rq->extraWord = usExtraWord;
    rq->fNextItem = fNextItem;
    rq->requestFlags = ulRequestFlags;
    rq->indexClass = pItem->usIndexClass;
    rq->objType = t;
    if (pRC) {
        rq->applData = pRC->pApplData;
        rq->ulApplData = pRC->ulApplData;
    }
    CrossRequest c;
    c.kind = kXreqOpen;
    c.hwndRequester = hwndRequester;
    c.ulResultMsg = ulResultMsg;
    std::memcpy(c.uid, pItem->uid, UID_LENGTH);
    c.usOptions = usOptions;
    c.ausStates[0] = usViewState;
    c.ausStates[1] = usNoteState;
    c.ausStates[2] = usIndexState;
    c.usExtraWord = usExtraWord;
    c.fNextItem = fNextItem;
    c.ulRequestFlags = ulRequestFlags;
    c.usIndexClass = pItem->usIndexClass;
    c.usObjType = t;
    if (pRC)
        c.ulApplData = pRC->ulApplData;
    return Post(hwndLow, WM_LIBOBJ_OPEN, rq, c, pRC, [](void *p) { delete static_cast<OpenRequest *>(p); });
}

ULONG Qx3LibObjCloseObject(SIMSESSION *hSession, HWND hwndRequester, HWND hwndLow, const char *pszItemID,
                           ULONG ulResultMsg, RCSTRUCT *pRC)
{
    auto *rq = new (std::nothrow) CloseRequest;
    if (!rq)
        return Refuse(pRC, LOW_RC_NO_MEMORY, kMsgNoMemory);
    rq->session = hSession;
    rq->req.hwnd = hwndRequester;
    rq->req.msg = ulResultMsg;
    rq->req.rc = pRC;
    if (pszItemID)
        std::memcpy(rq->uid, pszItemID, UID_LENGTH);
    else
        SetNullUid(rq->uid);
    CrossRequest c;
    c.kind = kXreqClose;
    c.hwndRequester = hwndRequester;
    c.ulResultMsg = ulResultMsg;
    std::memcpy(c.uid, rq->uid, UID_LENGTH);
    return Post(hwndLow, WM_LIBOBJ_CLOSE, rq, c, pRC, [](void *p) { delete static_cast<CloseRequest *>(p); });
}

ULONG Qx3LibObjTakeResult(ULONG ulBlockId, RCSTRUCT *pRC)
{
    thread_local UID kept{};
    void *p = nullptr;
    if (!pRC || DosGetIdMem(&p, ulBlockId) != NO_ERROR)
        return LOW_RC_BAD_REQUEST;
    CrossRequest c;
    const bool ok =
        DecodeCross(static_cast<const uint8_t *>(p), kXreqSize, &c) && c.answered && c.requester == DosQueryPid();
    DosFreeMem(p);
    DosDiscardIdMem(ulBlockId);
    if (!ok)
        return LOW_RC_BAD_REQUEST;
    std::memcpy(kept, c.resultUid, UID_LENGTH);
    pRC->ulRC = c.ulRC;
    pRC->ulParam1 = c.hwndLow;
    pRC->ulParam2 = reinterpret_cast<uintptr_t>(kept);
    pRC->hErrLog = c.hErrLog;
    pRC->ulApplData = static_cast<uintptr_t>(c.ulApplData);
    return 0;
}

ULONG LowCheckAccessControl(const char *pszPrivString, USHORT usPrivilege)
{
    if (!pszPrivString || !*pszPrivString)
        return 0;
    RCSTRUCT rc{};
    if (Qx3QueryPrivBuffer(pszPrivString, usPrivilege, &rc) != 0)
        return 0;
    return rc.ulRC == 0 && rc.usParam == 1 ? 1 : 0;
}

ULONG LowQueryDisableFlag(HWND hwndLow)
{
    LowData *d = DataOf(hwndLow);
    return d ? d->requestFlags : 0;
}

ULONG LowSetFrameBusy(HWND hwndLow, USHORT usBusy)
{
    if (LowData *d = DataOf(hwndLow))
        d->busy = usBusy;
    return 1;
}

KQZ_END_C
