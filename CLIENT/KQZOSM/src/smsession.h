// The scan session: one per process, served by the scan-manager thread and
// its object window "SCANMGR". The record below is that window's data; the
// display's close exit reads its first 32 bits (the kind), so the kind stays
// first. Everything the session learns arrives at the window as one of the
// messages below.
#ifndef KQZ_SM_SESSION_H
#define KQZ_SM_SESSION_H

#include "kqzfmitem.h"
#include "kqzfmrec.h"
#include "smsettings.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/sim_scn.h"
#include "kqz/sim_ws.h"
#include "kqz/win_base.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kqz::sm {

// The window messages of the scan session.
inline constexpr ULONG SMM_CLOSE = 18097, SMM_MENUEVENT = 18099, SMM_DOCDELETED = 18100, SMM_SCANSTATE = 18102,
                       SMM_FAXOUT = 18103, SMM_FAXDONE = 18104, SMM_WSEVENT = 18105, SMM_DOCCHANGED = 18106,
                       SMM_SHOWMSG = 18110, SMM_SAVEDOC = 18111, SMM_SAVEALL = 18112, SMM_OPENBASIC = 18113,
                       SMM_SAVEONCLOSE = 18114, SMM_NOTHINGTOSAVE = 18115, SMM_SCAN = 18116, SMM_OPENADVANCED = 18117,
                       SMM_SETTINGS = 18118, SMM_PROGRESS = 18119, SMM_SHOWDISPLAY = 18122, SMM_QUERYCLOSE = 18123;

// Working-set events the session registers for, as the working set raises them.
inline constexpr ULONG kWsDocAdded = SIMWS_EVENT_ADDED, kWsPending = SIMWS_EVENT_PENDING,
                       kWsNonePending = SIMWS_EVENT_NONE_PENDING;

// Codes of the entry points.
inline constexpr ULONG kRcAlreadyOpen = 4440, kRcNoSession = 4441, kRcResource = 6897, kRcNoThread = 7001,
                       kRcClosed = 2895, kRcClosesLater = 2896;
// The session's kind while open: what the display's close exit looks for.
inline constexpr ULONG kKindScan = 1;
// Notification options of an ASYNCCTLSTRUCT that ask for the message.
inline constexpr ULONG kNotifyOnFailure = 4, kNotifyOnUserClose = 2;

inline constexpr size_t kUserIdSize = 27, kBasketIdSize = 17, kProfileSize = 256;

// One document of the working set the session knows.
struct DocNode {
    ULONG doc = 0;
    ULONG deleteEvent = 0, changeEvent = 0;
    ULONG beingSaved = 0;
    ULONG assignment = 0; // 0 none, 1 marked, else the save handle's identifier
    DocNode *next = nullptr;
};

// The advanced scan's result record, handed to the user exits as it is.
using ScanResult = SIMSCNRESULT;
inline constexpr ULONG kScanResultSize = SIMSCN_RESULT_SIZE;

// An optional user exit, loaded by name.
struct UserExit {
    ULONG loaded = 0;
    HMODULE module = 0;
    PFN entry = nullptr;
};

// One work basket the user may add documents to.
struct Basket {
    char id[17] = {};
    char name[81] = {};
    SHORT position = 0;
};

// The caller's notices of a session's close, kept by the scan-manager thread
// and posted only once the session's window, record and modules are gone: a
// caller may end what the session used as soon as it is told.
struct CloseNotice {
    ASYNCCTLSTRUCT notify{};
    int count = 0;
};
void PostCloseNotice(const CloseNotice &c);

struct ScanSession {
    ULONG kind = 0; // first: read by the display's close exit
    HAB hab = 0;
    HMODULE res = 0;
    HWND mgr = 0;
    ULONG display = 0;
    HWND ownerDlg = 0, saveDlg = 0, progressDlg = 0;
    HWND modelessDlg = 0; // a save dialog that saves unseen, destroyed when it ends
    ULONG modalDepth = 0; // the session's modal dialogs up on the display
    SIMSESSION *session = nullptr;
    HMTX docMutex = 0, countMutex = 0;
    HEV saveSlot = 0;
    ULONG workingSet = 0;
    ULONG menuBar = 0, menuPopup = 0;
    ULONG barItems[5] = {}, popupItems[5] = {}; // save document, save all, settings, scan, fax
    ULONG displayCreated = 0, wsEvent = 0;
    std::atomic<ULONG> scanRunning{0};
    DocNode *docs = nullptr;
    ULONG cancelCode = 0;
    ULONG faxPrivilege = 0, faxAvailable = 0, basic = 0;
    std::atomic<TID> scanTid{0}; // the scan thread, 0 when none runs
    // The scan and save threads started by the scan-manager thread, which alone
    // reads this: each uses the record to its end, so the record goes only after them.
    struct Worker {
        TID tid = 0;
        bool scan = false;
    };
    std::vector<Worker> workers;
    ASYNCCTLSTRUCT notify{};
    CloseNotice *closeNotice = nullptr; // the scan-manager thread's own
    ULONG closeRequested = 0;
    char userId[kUserIdSize] = {};
    ULONG saveOnClose = 0, faxInProgress = 0, userClosed = 0, closeDeferred = 0, docsPending = 0;
    ULONG single = 0;
    USHORT pages = 0, marked = 0;
    char destBasket[kBasketIdSize] = {};
    ScanSettings settings;
    ULONG faxDoc = 0;
    ULONG runningSaves = 0, saveLimit = kDefaultSaveThreads;
    char *profile = nullptr; // the advanced scan's current profile name (256 bytes)
    ScanResult result{};
    UserExit indexExit, dataExit;
    USHORT indexClass = 0;
    ATTRLISTSTRUCT *attrs = nullptr;
    USHORT attrCount = 0;
    Basket *baskets = nullptr;
    ULONG basketCount = 0;
    ULONG basketToPick = 0; // the stored basket is gone: the dialog's list holds an offer, not a choice
};

// Keeps a scan or save thread just started for the close to wait for (the
// threads already ended are let go). Scan-manager thread only.
void AddWorker(ScanSession &s, TID tid, bool scan);
// Waits until every thread kept has ended, answering what they send to the
// window meanwhile: the window's destroy frees the record they use. A scan
// is ended again while its thread runs: an end asked before the scanning
// module had begun the scan does not reach it.
void AwaitWorkers(HAB hab, HWND mgr, ScanSession &s);

// What the tests may replace: the lookup of the client resource module.
struct SessionHooks {
    std::function<APIRET(HMODULE *)> resources;
};
SessionHooks &Hooks();

// The open session's record, for the window procedure's tests (null when
// none is open).
ScanSession *OpenSession();

// The scan-manager window's procedure.
MRESULT ScanMgrWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// An error-log entry of the module: the message, the code, the failing call.
void Log(int line, ULONG msg, ULONG rc, const char *call = nullptr);

} // namespace kqz::sm

#endif
