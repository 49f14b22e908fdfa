// The module's four entries: the scan session's open and close, and the
// display layouts kept in the user's settings.
#include "smglobals.h"
#include "smimaging.h"
#include "smsession.h"
#include "viewcfg.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzcomponents.h"
#include "kqzoar.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace kqz::sm {

namespace {

constexpr const char *kSource = "KQZOSM";
constexpr ULONG kMsgCall = 6506, kMsgThread = 6516, kMsgWindow = 6902, kMsgSemaphore = 6290, kMsgBadSetting = 6581;
constexpr USHORT kPrivFax = 4;
constexpr ULONG kMgrStack = 64000, kMgrQueue = 1500;
constexpr ULONG kMgrWindowData = 8;
constexpr const char *kMgrClass = "SCANMGR", *kSaveThreadsVar = "KQZODA_SAVE_THREADS";
constexpr unsigned kRandomSeed = 17;

RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

ULONG Done(RCSTRUCT *rc, ULONG code)
{
    if (rc) {
        rc->ulStruct = RCSTRUCT_STRUCT;
        rc->ulRC = code;
    }
    return code;
}

// The store and the display as the layout rules see them.
const ViewCfgPorts &RealPorts()
{
    static const ViewCfgPorts ports = [] {
        ViewCfgPorts p;
        p.get = [](SIMSESSION *s, ULONG item, void *buffer, LONG length, RCSTRUCT *rc) -> ULONG {
            return AuCnfGetVal(s, kCfgGroup, static_cast<USHORT>(item), nullptr, nullptr, buffer, length, rc);
        };
        p.put = [](SIMSESSION *s, ULONG item, void *buffer, LONG length, RCSTRUCT *rc) -> ULONG {
            return AuCnfPutVal(s, kCfgGroup, static_cast<USHORT>(item), nullptr, nullptr, buffer, length, rc);
        };
        p.query = [](ULONG display, ULONG attr, void *value) -> ULONG {
            const Imaging &im = Services();
            if (!im.dspQuery)
                return kRcNoEntry;
            RCSTRUCT rc = Rc();
            return im.dspQuery(display, attr, value, &rc);
        };
        p.set = [](ULONG display, ULONG attr, const void *value) -> ULONG {
            const Imaging &im = Services();
            if (!im.dspSet)
                return kRcNoEntry;
            RCSTRUCT rc = Rc();
            return im.dspSet(display, attr, value, &rc);
        };
        p.alloc = [](size_t n) { return XPlixAlloc(static_cast<ULONG>(n), 0, __FILE__, __LINE__); };
        p.free = [](void *b) { XPlixFree(b, 0, __FILE__, __LINE__); };
        p.log = [](int line, ULONG msg, ULONG rc, const char *call) { Log(line, msg, rc, call); };
        return p;
    }();
    return ports;
}

// Makes the object window the session is served by; 0 or 6897.
ULONG CreateWindowInstance(ScanSession &s)
{
    HMODULE res = 0;
    const SessionHooks &hooks = Hooks();
    const APIRET found = hooks.resources ? hooks.resources(&res) : GetResourceDLLHandle(&res);
    if (found != 0) {
        Log(__LINE__, kMsgWindow, found, "GetResourceDLLHandle");
        return kRcResource;
    }
    s.res = res;
    if (!WinRegisterClass(s.hab, kMgrClass, ScanMgrWndProc, 0, kMgrWindowData)) {
        Log(__LINE__, kMsgWindow, 0, "WinRegisterClass");
        return kRcResource;
    }
    s.mgr = WinCreateWindow(HWND_OBJECT, kMgrClass, "", 0, 0, 0, 0, 0, 0, HWND_BOTTOM, 0, nullptr, nullptr);
    if (!s.mgr) {
        Log(__LINE__, kMsgWindow, 0, "WinCreateWindow");
        return kRcResource;
    }
    WinSetWindowPtr(s.mgr, 0, &s);
    return 0;
}

void CreateSemaphores(ScanSession &s)
{
    Globals &g = G();
    if (DosCreateMutexSem(nullptr, &s.docMutex, 0, FALSE) != NO_ERROR ||
        DosCreateMutexSem(nullptr, &s.countMutex, 0, FALSE) != NO_ERROR ||
        (!g.saveDlgEvent && DosCreateEventSem(nullptr, &g.saveDlgEvent, 0, FALSE) != NO_ERROR) ||
        DosCreateEventSem(nullptr, &s.saveSlot, 0, FALSE) != NO_ERROR)
        Log(__LINE__, kMsgSemaphore, 0, "DosCreateMutexSem");
}

void ScanMgrThread(void *arg)
{
    DA_TRACE_ENTER("SMGR_ScanMgrInit");
    auto &s = *static_cast<ScanSession *>(arg);
    Globals &g = G();
    // The anchor is kept apart: the window's destroy frees the record that holds it.
    const HAB hab = s.hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, kMgrQueue);
    if (const ULONG rc = CreateWindowInstance(s); rc != 0) {
        s.cancelCode = rc;
        // The opener reads the code and frees the record: the window must not free it too.
        if (s.mgr) {
            WinSetWindowPtr(s.mgr, 0, nullptr);
            WinDestroyWindow(s.mgr);
        }
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        DosPostEventSem(g.handshake);
        DA_TRACE_EXIT("SMGR_ScanMgrInit");
        return;
    }
    CreateSemaphores(s);
    bool bad = false;
    const char *limit = std::getenv(kSaveThreadsVar);
    s.saveLimit = SaveThreadLimit(limit, &bad);
    if (bad)
        Log(__LINE__, kMsgBadSetting, 0, kSaveThreadsVar);
    const HWND mgr = s.mgr;
    CloseNotice notice;
    s.closeNotice = &notice;
    DosPostEventSem(g.handshake);
    QMSG q{};
    while (WinGetMsg(hab, &q, 0, 0, 0))
        WinDispatchMsg(hab, &q);
    AwaitWorkers(hab, mgr, s);
    // The window's destroy frees the record: nothing of it is read after this.
    WinDestroyWindow(mgr);
    // Told now that the record and modules are gone, while the thread still has
    // its queue: bringing the caller's window forward is a window call.
    PostCloseNotice(notice);
    WinDestroyMsgQueue(hmq);
    if (g.savedPointer)
        WinSetPointer(HWND_DESKTOP, g.savedPointer);
    WinTerminate(hab);
    DA_TRACE_EXIT("SMGR_ScanMgrInit");
}

} // namespace

Globals &G()
{
    static Globals g;
    return g;
}

SessionHooks &Hooks()
{
    static SessionHooks h;
    return h;
}

ScanSession *OpenSession()
{
    Globals &g = G();
    return g.open ? static_cast<ScanSession *>(WinQueryWindowPtr(g.mgr, 0)) : nullptr;
}

void Log(int line, ULONG msg, ULONG rc, const char *call)
{
    const std::string code = std::to_string(rc);
    if (call)
        DALogError(kSource, static_cast<uint16_t>(line), msg, rc, DA_TEXT_CALL_FAILED, call, code.c_str(), nullptr);
    else
        DALogError(kSource, static_cast<uint16_t>(line), msg, rc, DA_TEXT_NO_INSERTS, nullptr);
}

} // namespace kqz::sm

using namespace kqz::sm;

KQZ_BEGIN_C

ULONG GetViewCfgData(SIMSESSION *hSession, ULONG hDisplay, ULONG ulItem, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("GetViewCfgData");
    const ULONG r = GetViewCfg(RealPorts(), hSession, hDisplay, ulItem, pRC);
    DA_TRACE_EXIT("GetViewCfgData");
    return r;
}

ULONG PutViewCfgData(SIMSESSION *hSession, ULONG hDisplay, ULONG ulItem, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("PutViewCfgData");
    const ULONG r = PutViewCfg(RealPorts(), hSession, hDisplay, ulItem, pRC);
    DA_TRACE_EXIT("PutViewCfgData");
    return r;
}

ULONG Qx3OpenScanSession(SIMSESSION *hSession, const char *pszPrivString, ULONG ulBasic, const char *,
                         const char *pszWorkBasket, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("Qx3OpenScanSession");
    Globals &g = G();
    Done(pRC, 0);
    std::lock_guard<std::mutex> lock(g.entry);
    if (g.open) {
        WinPostMsg(g.mgr, SMM_SCAN, MPVOID, MPVOID);
        Done(pRC, kRcAlreadyOpen);
        DA_TRACE_EXIT("Qx3OpenScanSession");
        return 0;
    }
    auto *s = new (std::nothrow) ScanSession;
    ULONG result = 0;
    if (!s) {
        Log(__LINE__, kRcNoMemory, kRcNoMemory);
        result = kRcNoMemory;
    } else {
        s->session = hSession;
        s->kind = kKindScan;
        s->basic = ulBasic ? 1 : 0;
        if (pAsync)
            s->notify = *pAsync;
        RCSTRUCT info = Rc();
        if (Qx3GetLibSessionInfo(hSession, nullptr, &info) != 0 || !info.ulParam1) {
            result = info.ulRC ? info.ulRC : kRcNoMemory;
        } else {
            const auto *si = reinterpret_cast<const LIBSESSIONINFOSTRUCT *>(info.ulParam1);
            std::snprintf(s->userId, sizeof s->userId, "%s", si->szUserIDSession);
            RCSTRUCT f = Rc();
            ZarUdiFree(hSession, reinterpret_cast<void *>(info.ulParam1), &f);
        }
    }
    if (result == 0) {
        if (pszWorkBasket)
            s->settings.basket = std::string(pszWorkBasket).substr(0, kqz::sm::kSetBasketLen - 1);
        RCSTRUCT priv = Rc();
        if (Qx3QueryPrivBuffer(pszPrivString, kPrivFax, &priv) != 0)
            Log(__LINE__, kMsgCall, priv.ulRC, "Qx3QueryPrivBuffer");
        else if (priv.usParam)
            s->faxPrivilege = 1;
        std::srand(kRandomSeed);
        if (DosCreateEventSem(nullptr, &g.handshake, 0, FALSE) != NO_ERROR) {
            Log(__LINE__, kMsgThread, 0, "DosCreateEventSem");
            result = kRcNoThread;
        } else {
            TID tid = 0;
            if (DosCreateThread(&tid, ScanMgrThread, s, 0, kMgrStack) != NO_ERROR) {
                Log(__LINE__, kMsgThread, 0, "DosCreateThread");
                result = kRcNoThread;
            } else {
                DosWaitEventSem(g.handshake, SEM_INDEFINITE_WAIT);
                if (s->cancelCode) {
                    result = s->cancelCode;
                } else {
                    if (pRC)
                        pRC->ulParam1 = s->mgr;
                    g.mgr = s->mgr;
                    g.open = 1;
                    WinPostMsg(s->mgr, s->basic ? SMM_OPENBASIC : SMM_OPENADVANCED, MPVOID, MPVOID);
                }
            }
            DosCloseEventSem(g.handshake);
            g.handshake = 0;
        }
    }
    if (result != 0) {
        Done(pRC, result);
        delete s;
        if (pAsync && pAsync->fOptions == kNotifyOnFailure && pAsync->hSync)
            WinPostMsg(pAsync->hSync, pAsync->ulMsgId, reinterpret_cast<MPARAM>(pAsync->ulMsgparm1),
                       reinterpret_cast<MPARAM>(pAsync->ulMsgparm2));
    }
    DA_TRACE_EXIT("Qx3OpenScanSession");
    return result;
}

ULONG Qx3RequestScanSessionClose(SIMSESSION *, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    DA_TRACE_ENTER("Qx3RequestScanSessionClose");
    Globals &g = G();
    Done(pRC, 0);
    std::unique_lock<std::mutex> lock(g.entry);
    ScanSession *s = g.open ? static_cast<ScanSession *>(WinQueryWindowPtr(g.mgr, 0)) : nullptr;
    if (!s) {
        DA_TRACE_EXIT("Qx3RequestScanSessionClose");
        return Done(pRC, kRcNoSession);
    }
    if (pAsync)
        s->notify = *pAsync;
    const auto later = [&] {
        if (pRC) {
            pRC->usParam = 0;
            pRC->ulParam1 = kRcClosesLater;
        }
        DA_TRACE_EXIT("Qx3RequestScanSessionClose");
        return Done(pRC, kRcClosesLater);
    };
    if (s->closeRequested)
        return later();
    s->closeRequested = 1;
    const HWND mgr = g.mgr;
    if (s->faxInProgress || s->docsPending) {
        WinPostMsg(mgr, SMM_CLOSE, MPFROMLONG(0), MPVOID);
        return later();
    }
    // The close runs on the scan-manager thread while the caller waits; the
    // entry lock is not held meanwhile, as the close clears the open flag.
    lock.unlock();
    WinSendMsg(mgr, SMM_CLOSE, MPFROMLONG(0), MPVOID);
    if (pRC)
        pRC->ulParam1 = kRcClosed;
    DA_TRACE_EXIT("Qx3RequestScanSessionClose");
    return 0;
}

KQZ_END_C
