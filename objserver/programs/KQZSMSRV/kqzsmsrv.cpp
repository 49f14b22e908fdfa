// KQZSMSRV: the storage-management server of an object server. It registers
// the endpoint "<server>ADMIN" and executes the storage-management orders
// (1813) that come on it, one at a time, on a worker thread whose object
// window owns the endpoint and the database; the window thread shows the
// status. Usage: KQZSMSRV ServerName ConfigurationID [userid password]. The
// password argument is accepted and never used or shown: the database's
// credentials are the server's settings.
#include "kqz/dos_mem.h"
#include "kqz/dos_nls.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"
#include "kqzlbco.h"
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbsmso.h"
#include "kqzlbtrace.h"
#include "kqzprb.h"
#include "kqzstor.h"

#include <atomic>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace {

// Window messages between the threads, and the start message.
constexpr ULONG kInitialize = 10000;
// Carries a heap block with the worker's window handle; the status window frees it.
constexpr ULONG kThreadReady = 10007;
// Carries the start code in its first short. Zero means that the worker had no window and so no
// code to show.
constexpr ULONG kInitFailed = 10008;
constexpr ULONG kThreadEnded = 10009;
constexpr ULONG kTermFailed = 10010;

// Menu commands.
constexpr USHORT kCmdDebug = 2014, kCmdErrors = 2015, kCmdTrace = 2016;
constexpr USHORT kCmdUsingHelp = 3001, kCmdGeneralHelp = 3002, kCmdKeysHelp = 3003, kCmdProductInfo = 3005;
constexpr ULONG kPanelKeys = 10542, kPanelKeysQuery = 10541;
constexpr ULONG kLevelErrors = 1, kLevelTrace = 2, kLevelDebug = 4;

// Resources of KQZOLBRS.
constexpr ULONG kResFrame = 35, kHelpTable = 10;
constexpr ULONG kStrBadName = 302, kStrArgs = 304, kStrInitializing = 305, kStrAccepting = 307;
constexpr ULONG kStrInitFailed = 309, kStrFailedCode = 310, kStrProcFailed = 311, kStrFinishing = 312;
constexpr ULONG kStrNoHelp = 320, kStrHelpError = 321, kStrQuestion = 323, kStrCaption = 324, kStrColon = 330;
constexpr ULONG kStrStatus = 340, kStrName = 341, kStrStart = 342, kStrNoMessage = 111;

// The status window's cell: the desktop font's em width, line height and average
// character width; the window is 28 lines high.
constexpr LONG kEmWidth = 8, kLineHeight = 16, kAverageWidth = 7, kStatusLines = 28;

// Window ids.
constexpr ULONG kIdStatusWindow = 2010, kIdName = 2007, kIdStatus = 2008, kIdStart = 2009;
constexpr ULONG kIdNameLabel = 256, kIdStatusLabel = 257, kIdStartLabel = 291;

// Return codes of the program and the server start.
constexpr int kRcBadArgs = 9874;
constexpr int kRcWindow = 9893;
constexpr USHORT kRcDatabase = 9861, kRcNoRoot = 9804, kRcIsolator = 9889, kRcSemaphores = 9849;
constexpr USHORT kRcNoMemory = 9886, kRcNoState = 9874;
constexpr ULONG kMsgThreadNotStarted = 9753, kMsgNoThreadWindow = 9714, kMsgCloseFailed = 9713;
constexpr ULONG kPrbStart = 9850, kPrbStop = 9851, kPrbComponent = 9800, kPrbStarted = 9807, kPrbStopped = 9808;
constexpr ULONG kPrbIsolatorMsg = 9948, kPrbNoRoot = 9804;

constexpr const char *kLevelName = "\\SHAREMEM\\LBOSADMIN";
constexpr const char *kComponent = "DAZE";
constexpr const char *kSelf = "SMSSERVER";

// What the worker has acquired so far. SmsTermServer gives back just the members that are set and
// clears them, so it also serves after a start that stopped halfway.
struct SmsState {
    HMTX server_sem = 0;
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *endpoint = nullptr;
    bool db = false;
};

// Shared by the window thread and the worker. The one instance is static in main, because the
// detached worker keeps a pointer to it.
struct SmsParms {
    char server[36] = {};
    char short_name[36] = {};
    HWND status = 0;
    HWND frame = 0;
    SmsState *state = nullptr;
    char config[17] = {};
    char user[32] = {};
    char password[32] = {};
};

HAB g_hab = 0;
HMODULE g_res = 0;
// Null until the status window handles kInitialize. Helpers that may run earlier test it.
SmsParms *g_parms = nullptr;
// Points into shared memory and stays null until the worker has mapped it.
ULONG *g_level = nullptr;
// Tells main's loop what a WM_QUIT means: the end when false, a close request still to be made
// when true.
std::atomic<bool> g_running{false};
// Set when the start or the termination failed. From then on a close ends the program without a
// question, and the worker's end no longer does so by itself, so the status stays readable.
bool g_failed = false;
int g_start_rc = 0; // the code of a failed start, the program's end code
std::atomic<HWND> g_thread_window{0};
HWND g_client = 0;
HWND g_help = 0;
PFNWP g_frame_proc = nullptr;

std::string Str(ULONG id)
{
    char buf[256] = {};
    if (WinLoadString(g_hab, g_res, id, sizeof buf, buf) <= 0)
        return {};
    return buf;
}

void Report(ULONG msg, ULONG severity, const char *text, const char *ins1 = nullptr, const char *ins2 = nullptr)
{
    UtlPrbMsg(msg, severity, nullptr, __FILE__, __LINE__, 0, text, ins1, ins2);
}

// The text of a numbered message: the object server's message files, else the resource
// string for small numbers, else "message not found".
std::string MessageText(ULONG number)
{
    char buf[257] = {};
    ULONG cb = 0;
    for (const char *file : {"KQZOUTMS.MSG", "KQZOUTF.MSG"})
        if (DosGetMessage(nullptr, 0, buf, sizeof buf - 1, number, file, &cb) == NO_ERROR) {
            // DosGetMessage returns a length and no terminator. The buffer is one byte larger than
            // the size passed, so index cb is free even for a text of 256 bytes.
            buf[cb < sizeof buf ? cb : sizeof buf - 1] = '\0';
            std::string t(buf);
            while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
                t.pop_back();
            return t;
        }
    if (number < 2000) {
        std::string s = Str(number);
        if (!s.empty())
            return s;
    }
    // The resource string is the format here, so it has to take exactly one int.
    std::snprintf(buf, sizeof buf, Str(kStrNoMessage).c_str(), static_cast<int>(number));
    return buf;
}

void NumberBox(HWND owner, ULONG number)
{
    WinMessageBox(HWND_DESKTOP, owner ? owner : HWND_DESKTOP, MessageText(number).c_str(), Str(kStrCaption).c_str(),
                  number, MB_CANCEL | MB_ERROR | MB_MOVEABLE);
}

void SetMenuAttr(HWND frame, HWND menu_owner, USHORT id, USHORT attr, bool on)
{
    (void)frame;
    // The first value is the mask and the second the new state, so just this one attribute is set
    // or cleared.
    WinSendMsg(menu_owner, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(attr, on ? attr : 0));
}

void EnableClose(bool on)
{
    // The attribute means disabled, hence the negation. Close is off while the worker starts or
    // stops and comes back when it reports.
    if (g_parms)
        SetMenuAttr(g_parms->frame, WinWindowFromID(g_parms->frame, FID_SYSMENU), SC_CLOSE, MIA_DISABLED, !on);
}

void ShowFrame()
{
    // The zeros are no position or size: without SWP_MOVE and SWP_SIZE they are ignored.
    if (g_parms)
        WinSetWindowPos(g_parms->frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ZORDER | SWP_ACTIVATE);
}

void SetStatus(ULONG id)
{
    if (g_parms && g_parms->status)
        WinSetWindowText(WinWindowFromID(g_parms->status, kIdStatus), Str(id).c_str());
}

// ---- The worker thread: the endpoint and the orders --------------------------

USHORT SmsInitServer(SmsParms &p, HWND self, SmsState *state)
{
    if (!state)
        return kRcNoState;
    void *level = nullptr;
    // Takes a level block that already exists under this name and allocates one only if there is
    // none. Either way the level starts again at errors.
    if (DosGetNamedSharedMem(&level, kLevelName, PAG_READ | PAG_WRITE) != NO_ERROR &&
        DosAllocSharedMem(&level, kLevelName, sizeof(ULONG), PAG_READ | PAG_WRITE | PAG_COMMIT) != NO_ERROR)
        return kRcNoMemory;
    g_level = static_cast<ULONG *>(level);
    *g_level = kLevelErrors;
    UtlPrbStrt(kComponent, g_level);
    Report(kPrbStart, 2, kSelf);

    *state = SmsState{};
    // The semaphore uses the short name, while the endpoint further down uses the whole one. For
    // A.B.SERV1 they are SERV1ADMIN and A.B.SERV1ADMIN, so two servers with the same last part
    // exclude each other.
    const std::string sem = std::string(p.short_name) + "ADMIN";
    const APIRET src = LbsInitializeServerActiveSem(sem.c_str(), &state->server_sem);
    if (src == LBS_RC_SERVER_ACTIVE) {
        Report(LBS_RC_SERVER_ACTIVE, 1, sem.c_str());
        return LBS_RC_SERVER_ACTIVE;
    }
    if (src != 0)
        return kRcSemaphores;

    Report(kPrbComponent, 4, "Database Manager");
    if (LbsStartDBM() != 0 || LbsStartUsingDB(p.short_name, p.user, p.password) != 0)
        return kRcDatabase;
    // Set only after both database calls succeeded, so that SmsTermServer does not stop a database
    // use that never began.
    state->db = true;

    // Only the presence of the variable is tested, not its value.
    if (!std::getenv("KQZROOT")) {
        Report(kPrbNoRoot, 1, "KQZROOT");
        return kRcNoRoot;
    }
    Report(kPrbComponent, 4, "Comm Isolator");
    const std::string client = std::string(p.short_name) + kSelf;
    if (uint16_t rc = LbsIsoConnect(client.c_str(), &state->conn))
        return rc;
    const std::string endpoint = std::string(p.server) + "ADMIN";
    // The endpoint is opened on the connection made just before and delivers to self, the worker's
    // object window, where messages arrive as LBS_ISO_PM_MSG.
    if (LbsIsoInitPMServer(endpoint.c_str(), self, state->conn, 0, &state->endpoint) != 0)
        return kRcIsolator;
    char code[8] = "0";
    Report(kPrbStarted, 2, code, kSelf);
    return 0;
}

ULONG SmsTermServer(SmsState *state)
{
    // Goes on after a failed step and counts the failures, so that one of them does not keep the
    // rest from being released. The result is 1 however many there were.
    Report(kPrbStop, 2, kSelf);
    ULONG failed = 0;
    if (state) {
        if (state->db && LbsStopUsingDB() != 0)
            ++failed;
        state->db = false;
        // The endpoint is ended before the connection it was opened on.
        if (state->endpoint && LbsIsoEndServer(state->conn, state->endpoint) != 0)
            ++failed;
        state->endpoint = nullptr;
        if (state->conn && LbsIsoDisconnect(state->conn) != 0)
            ++failed;
        state->conn = nullptr;
        if (state->server_sem) {
            // A mutex can be released only by the thread that owns it. This works because start
            // and termination both run in the worker's window procedure. It comes last, so another
            // server of this name cannot start until the rest has been given up.
            if (DosReleaseMutexSem(state->server_sem) != NO_ERROR)
                ++failed;
            if (DosCloseMutexSem(state->server_sem) != NO_ERROR)
                ++failed;
            state->server_sem = 0;
        }
    }
    char count[16];
    std::snprintf(count, sizeof count, "%lu", static_cast<unsigned long>(failed));
    Report(kPrbStopped, failed ? 3 : 2, count, kSelf);
    UtlPrbStop();
    return failed ? 1 : 0;
}

// A text field of an order for a problem report: printable characters only, bounded.
std::string Printable(const unsigned char *p, std::size_t avail, std::size_t most)
{
    std::string s;
    // Ends at the end of the message, at the limit or at the first zero byte, whichever comes
    // first. The bytes 41 01 42 give "A.B".
    for (std::size_t i = 0; i < avail && i < most && p[i]; ++i)
        s += std::isprint(p[i]) ? static_cast<char>(p[i]) : '.';
    return s;
}

// Offsets the isolator-message report names.
constexpr std::size_t kAtOrder = 10, kAtSequence = 14, kAtCommand = 16, kAtText1 = 20, kAtText2 = 64;
constexpr std::size_t kReportText = 12;

void OnIsolatorMessage(void *msg, ULONG cb)
{
    HISO resp = nullptr;
    (void)IsoQueryRespHandle(msg, &resp);
    // This function has to dispose of the message on every path, whether it was an order, a
    // session request or too short to read.
    const auto *b = static_cast<const unsigned char *>(msg);
    if (kqz::li::NoticeOf(msg) == kqz::li::Notice::kSessionRequest) {
        // A new session: nothing an earlier one on this handle showed carries over.
        LbsForgetSMSSession(resp);
    } else if (cb >= kAtCommand + 2 && resp) {
        uint32_t order = 0;
        uint16_t sequence = 0, command = 0;
        if (cb >= kAtOrder + 4)
            std::memcpy(&order, b + kAtOrder, 4);
        // The fields are copied as they arrived, and the report shows them that way. Only the
        // comparison with SMS_ORDER_CODE converts the command from the sender's byte order.
        std::memcpy(&sequence, b + kAtSequence, 2);
        std::memcpy(&command, b + kAtCommand, 2);
        char text[96];
        std::snprintf(text, sizeof text, "IFMM_ISOLATORMSG Order %d Sequence %d Command %d", static_cast<int>(order),
                      static_cast<int>(sequence), static_cast<int>(command));
        // The length is compared first because cb is unsigned and the subtraction would wrap on a
        // short message. With 25 bytes, 5 are left for this text.
        const std::string t1 = cb > kAtText1 ? Printable(b + kAtText1, cb - kAtText1, kReportText) : std::string();
        const std::string t2 = cb > kAtText2 ? Printable(b + kAtText2, cb - kAtText2, kReportText) : std::string();
        Report(kPrbIsolatorMsg, 4, text, t1.c_str(), t2.c_str());
        // Messages with another command are reported and then dropped.
        if (IsoGetNetShort(resp, command) == SMS_ORDER_CODE)
            LbsProcessSMSOrder(resp, msg, g_parms->short_name);
    }
    // Storage that the isolator does not take back is freed directly.
    if (LbsIsoDeallocateMsg(resp, msg) != 0)
        CmnFreeStorage(msg);
}

SmsState g_state;

MRESULT ThreadWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case kInitialize: {
        auto *p = static_cast<SmsParms *>(PVOIDFROMMP(mp1));
        const USHORT rc = SmsInitServer(*p, hwnd, p->state);
        if (rc != 0) {
            // Undoes whatever part of the start succeeded; the state's members tell how far it
            // got.
            SmsTermServer(p->state);
            WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
            return MRFROMLONG(rc);
        }
        // If this allocation fails, the message still goes out with a null block, and the status
        // window then reports that it has no worker window.
        auto *block = static_cast<HWND *>(std::malloc(sizeof(HWND)));
        if (block)
            *block = hwnd;
        WinPostMsg(p->status, kThreadReady, MPFROMP(block), MPVOID);
        return MRFROMLONG(0);
    }
    case LBS_ISO_PM_MSG: OnIsolatorMessage(PVOIDFROMMP(mp2), LONGFROMMP(mp1)); return nullptr;
    case WM_CLOSE:
        // kTermFailed is posted before the thread can post kThreadEnded, so the status window
        // already knows of the failure and stays open.
        if (SmsTermServer(&g_state) != 0)
            WinPostMsg(g_parms->status, kTermFailed, MPVOID, MPVOID);
        WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return nullptr;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

void SmsServerThread(SmsParms *p)
{
    HAB hab = WinInitialize(0);
    HMQ hmq = hab ? WinCreateMsgQueue(hab, 0) : 0;
    HWND obj = 0;
    // An object window is never shown; it serves to receive messages. If the queue or the class is
    // missing, obj stays zero and the failure branch runs.
    if (hmq && WinRegisterClass(hab, "THREADCLASS", ThreadWndProc, 0, 4))
        obj = WinCreateWindow(HWND_OBJECT, "THREADCLASS", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    if (!obj) {
        Report(kPrbIsolatorMsg, 5, "Create Window Failure", "THREADCLASS");
        WinPostMsg(p->status, kInitFailed, MPFROMSHORT(0), MPVOID);
    } else {
        Report(kPrbIsolatorMsg, 4, "Create Window", "THREADCLASS");
        // Sent, not posted, so the start runs to its end here and its code comes back as the
        // result.
        const USHORT rc = static_cast<USHORT>(LONGFROMMR(WinSendMsg(obj, kInitialize, MPFROMP(p), MPVOID)));
        if (rc != 0) {
            WinPostMsg(p->status, kInitFailed, MPFROMSHORT(rc), MPVOID);
        } else {
            QMSG q;
            // Runs until the window procedure answers WM_CLOSE with WM_QUIT.
            while (WinGetMsg(hab, &q, 0, 0, 0))
                WinDispatchMsg(hab, &q);
        }
        WinDestroyWindow(obj);
    }
    if (hmq)
        WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    // The worker's last act, after a failed start as well. kInitFailed was posted earlier, so
    // g_failed is already set when this one is handled.
    WinPostMsg(p->status, kThreadEnded, MPVOID, MPVOID);
}

// ---- The window thread: frame, client and status windows ------------------------

void CheckLevel(USHORT chosen)
{
    HWND menu = WinWindowFromID(g_parms->frame, FID_MENU);
    // The three levels exclude each other, so all marks are cleared before the chosen one is set.
    for (USHORT id : {kCmdDebug, kCmdErrors, kCmdTrace})
        SetMenuAttr(g_parms->frame, menu, id, MIA_CHECKED, false);
    if (!g_level)
        return;
    *g_level = chosen == kCmdDebug ? kLevelDebug : chosen == kCmdErrors ? kLevelErrors : kLevelTrace;
    SetMenuAttr(g_parms->frame, menu, chosen, MIA_CHECKED, true);
}

MRESULT StatusWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case kInitialize: {
        // Has to come first, as the helpers called below reach the frame and the status texts
        // through g_parms.
        g_parms = static_cast<SmsParms *>(PVOIDFROMMP(mp1));
        g_parms->status = hwnd;
        // Stays disabled until kThreadReady or kInitFailed arrives, since before that there is no
        // worker window to send a close to.
        EnableClose(false);
        CheckLevel(kCmdErrors);
        SetStatus(kStrInitializing);
        WinSetWindowText(WinWindowFromID(hwnd, kIdName), g_parms->server);
        char when[64] = {};
        const std::time_t now = std::time(nullptr);
        std::strftime(when, sizeof when, "%c", std::localtime(&now));
        WinSetWindowText(WinWindowFromID(hwnd, kIdStart), when);
        try {
            // Detached, so nobody joins the worker; the window thread learns of its progress and
            // its end from the messages it posts here.
            std::thread(SmsServerThread, g_parms).detach();
        } catch (...) {
            ShowFrame();
            NumberBox(g_parms->frame, kMsgThreadNotStarted);
        }
        return nullptr;
    }
    case kThreadReady: {
        EnableClose(true);
        auto *block = static_cast<HWND *>(PVOIDFROMMP(mp1));
        g_thread_window = block ? *block : 0;
        std::free(block);
        ShowFrame();
        if (!g_thread_window)
            NumberBox(g_parms->frame, kMsgNoThreadWindow);
        else
            SetStatus(kStrAccepting);
        return nullptr;
    }
    case kInitFailed: {
        EnableClose(true);
        SetStatus(kStrInitFailed);
        ShowFrame();
        const USHORT code = SHORT1FROMMP(mp1);
        // main returns this value, so the caller of the program sees the code of a failed start.
        g_start_rc = code;
        if (code != 0) {
            char text[128];
            std::snprintf(text, sizeof text, "%s %hd.", Str(kStrFailedCode).c_str(), static_cast<short>(code));
            WinMessageBox(HWND_DESKTOP, g_parms->frame, text, Str(kStrCaption).c_str(), kStrFailedCode,
                          MB_CANCEL | MB_ERROR | MB_MOVEABLE);
        }
        g_failed = true;
        // Nobody will close a window that an installation answers unattended.
        if (std::getenv("KQZBOXANSWERS")) {
            // Without this, main's loop would turn the WM_QUIT into a close request instead of
            // ending.
            g_running = false;
            WinPostMsg(g_parms->frame, WM_QUIT, MPVOID, MPVOID);
        }
        return nullptr;
    }
    case kThreadEnded:
        // The normal end: the close handler has already cleared g_running, so this WM_QUIT ends
        // main's loop. After a failure the window stays until it is closed.
        if (!g_failed)
            WinPostMsg(g_parms->frame, WM_QUIT, MPVOID, MPVOID);
        return nullptr;
    case kTermFailed:
        EnableClose(true);
        g_failed = true;
        SetStatus(kStrProcFailed);
        ShowFrame();
        return nullptr;
    case WM_COMMAND: {
        const USHORT cmd = SHORT1FROMMP(mp1);
        if (g_parms && (cmd == kCmdDebug || cmd == kCmdErrors || cmd == kCmdTrace))
            CheckLevel(cmd);
        return nullptr;
    }
    case WM_CLOSE: {
        // Cleared before the question because the WM_QUIT that follows ends main's loop only when
        // it is false; a "no" puts it back.
        g_running = false;
        // With no worker to stop, or after a failure, there is nothing to wait for.
        if (g_failed || !g_thread_window) {
            WinPostMsg(g_parms->frame, WM_QUIT, MPVOID, MPVOID);
            return nullptr;
        }
        EnableClose(false);
        // A nonzero first short in the close message skips the question. The client passes the
        // parameters on unchanged, so a sender can set it.
        const bool forced = SHORT1FROMMP(mp1) != 0;
        const ULONG answer =
            forced ? MBID_YES
                   : WinMessageBox(HWND_DESKTOP, g_parms->frame, Str(kStrQuestion).c_str(), Str(kStrCaption).c_str(),
                                   kStrQuestion, MB_YESNO | MB_QUERY | MB_MOVEABLE);
        if (answer != MBID_YES) {
            g_running = true;
            EnableClose(true);
            return nullptr;
        }
        // This only starts the shutdown. The worker gives up its resources on its own thread, and
        // the program ends when kThreadEnded comes back.
        if (WinPostMsg(g_thread_window, WM_CLOSE, MPVOID, MPVOID)) {
            SetStatus(kStrFinishing);
        } else {
            NumberBox(g_parms->frame, kMsgCloseFailed);
            g_failed = true;
            EnableClose(true);
            SetStatus(kStrProcFailed);
        }
        return nullptr;
    }
    case WM_PAINT: {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(hps, &r, CLR_WHITE);
        WinEndPaint(hps);
        return nullptr;
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// The status texts: labels and values on lines counted upwards.
void CreateStatusTexts(HWND status, LONG e, LONG h, LONG avg)
{
    const struct {
        ULONG label, label_id, value_id;
        LONG line;
    } rows[] = {{kStrStatus, kIdStatusLabel, kIdStatus, 22},
                {kStrName, kIdNameLabel, kIdName, 20},
                {kStrStart, kIdStartLabel, kIdStart, 18}};
    for (const auto &r : rows) {
        // Labels start at 7 + 8 = 15 and are 280 wide, so they end at 295; the values start at
        // 302.
        WinCreateWindow(status, WC_STATIC, Str(r.label).c_str(), WS_VISIBLE | SS_TEXT, avg + e, r.line * h, 40 * avg, h,
                        status, HWND_TOP, r.label_id, nullptr, nullptr);
        WinCreateWindow(status, WC_STATIC, "", WS_VISIBLE | SS_TEXT, 42 * avg + e, r.line * h, 50 * avg, h, status,
                        HWND_TOP, r.value_id, nullptr, nullptr);
    }
}

MRESULT ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE: {
        const LONG e = kEmWidth, h = kLineHeight, avg = kAverageWidth;
        const std::string cls = Str(kStrCaption);
        // The class name is the caption string, the same under which main registered
        // StatusWndProc. The window is 48 * 8 + 42 * 7 = 678 wide and 28 * 16 = 448 high.
        HWND status = WinCreateWindow(hwnd, cls.c_str(), "", WS_VISIBLE, 0, 0, 48 * e + 42 * avg, kStatusLines * h,
                                      hwnd, HWND_TOP, kIdStatusWindow, nullptr, nullptr);
        if (status)
            CreateStatusTexts(status, e, h, avg);
        return nullptr;
    }
    case WM_SIZE: {
        // The status window's top line stays at the client's top while the client shows
        // 28 lines or fewer (the window layer has no scroll bars to move it with).
        const LONG lines = SHORT2FROMMP(mp2) / kLineHeight;
        const LONG y = lines <= kStatusLines ? kLineHeight * (lines - kStatusLines) : 0;
        WinSetWindowPos(WinWindowFromID(hwnd, kIdStatusWindow), 0, 0, y, 0, 0, SWP_MOVE);
        return nullptr;
    }
    case WM_COMMAND: {
        const USHORT cmd = SHORT1FROMMP(mp1);
        if (cmd == kCmdDebug || cmd == kCmdErrors || cmd == kCmdTrace)
            WinPostMsg(WinWindowFromID(hwnd, kIdStatusWindow), WM_COMMAND, mp1, mp2);
        else if (cmd == kCmdUsingHelp && g_help)
            WinSendMsg(g_help, HM_DISPLAY_HELP, MPVOID, MPVOID);
        else if (cmd == kCmdGeneralHelp && g_help)
            WinSendMsg(g_help, HM_EXT_HELP, MPVOID, MPVOID);
        else if (cmd == kCmdKeysHelp && g_help)
            WinSendMsg(g_help, HM_DISPLAY_HELP, MPFROMLONG(kPanelKeys), MPFROMSHORT(HM_RESOURCEID));
        else if (cmd == kCmdProductInfo)
            (void)LbsShowLogo(1);
        return nullptr;
    }
    // Gives the help manager the panel to show when it asks for the keys help.
    case HM_QUERY_KEYS_HELP: return MRFROMLONG(kPanelKeysQuery);
    case WM_CLOSE: return WinSendMsg(WinWindowFromID(hwnd, kIdStatusWindow), WM_CLOSE, mp1, mp2);
    case kInitialize: return WinSendMsg(WinWindowFromID(hwnd, kIdStatusWindow), kInitialize, mp1, mp2);
    case WM_PAINT: {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(hps, &r, CLR_WHITE);
        WinEndPaint(hps);
        return nullptr;
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// The frame hands a close request to its client, as a standard frame does, so that a
// close posted to the window-list entry (the stop program's) reaches the status window.
MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // g_client is still zero while the frame is being created, and a close then takes the ordinary
    // way.
    if (msg == WM_CLOSE && g_client)
        return WinSendMsg(g_client, WM_CLOSE, mp1, mp2);
    return g_frame_proc(hwnd, msg, mp1, mp2);
}

// The short name: the part after the last '.', at most 8 characters; the whole name
// may hold only letters, digits and '.'.
bool ParseServerName(const char *arg, SmsParms &p)
{
    // The name is cut to 35 characters before it is checked. For example, node1.kqzsrv0012 gives
    // the server name NODE1.KQZSRV0012 and the short name KQZSRV00.
    std::snprintf(p.server, sizeof p.server, "%s", arg);
    for (const char *c = p.server; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '.')
            return false;
    const char *dot = std::strrchr(p.server, '.');
    constexpr std::size_t kShortMost = 8;
    const std::string tail = std::string(dot ? dot + 1 : p.server).substr(0, kShortMost);
    std::memcpy(p.short_name, tail.c_str(), tail.size() + 1);
    // Refuses an empty name and one that ends in a dot, since nothing follows it.
    if (!p.short_name[0])
        return false;
    for (char *s : {p.server, p.short_name})
        for (; *s; ++s)
            *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Fixes what isalnum, isprint and toupper accept to plain ASCII, and the form of the start
    // time.
    std::setlocale(LC_ALL, "C");
    char fail[64];
    // Loaded before anything else because even the texts of the start errors come from this
    // module.
    if (DosLoadModule(fail, sizeof fail, "KQZOLBRS", &g_res) != NO_ERROR)
        return 0;
    g_hab = WinInitialize(0);
    HMQ hmq = g_hab ? WinCreateMsgQueue(g_hab, 0) : 0;
    if (!hmq)
        return kRcWindow;
    const int args = argc - 1;
    // Accepts two arguments or at least four. Three would be a user id without its password and
    // are refused.
    if (args != 2 && args < 4) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, Str(kStrArgs).c_str(), Str(kStrCaption).c_str(), kStrArgs,
                      MB_CANCEL | MB_ERROR);
        return kRcBadArgs;
    }
    static SmsParms parms;
    parms.state = &g_state;
    std::snprintf(parms.config, sizeof parms.config, "%s", argv[2]);
    std::snprintf(parms.user, sizeof parms.user, "%s", args >= 4 ? argv[3] : "NULL");
    // The password argument is taken so that the command line keeps its form; it is
    // never used or shown.
    std::snprintf(parms.password, sizeof parms.password, "%s", "NULL");
    if (!ParseServerName(argv[1], parms)) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, Str(kStrBadName).c_str(), Str(kStrCaption).c_str(), kStrBadName,
                      MB_CANCEL | MB_ERROR);
        return kRcBadArgs;
    }
    for (char *s = parms.config; *s; ++s)
        *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));

    const std::string caption = Str(kStrCaption);
    if (!WinRegisterClass(g_hab, "STANDARDCLASS", ClientWndProc, CS_SIZEREDRAW, 4) ||
        !WinRegisterClass(g_hab, caption.c_str(), StatusWndProc, CS_SIZEREDRAW, 4)) {
        NumberBox(HWND_DESKTOP, kRcWindow);
        return kRcWindow;
    }
    HELPINIT help{};
    help.cb = sizeof help;
    help.phtHelpTable = HELPTABLE_RESOURCE(kHelpTable);
    help.hmodHelpTableModule = g_res;
    const std::string help_title = Str(kStrCaption);
    help.pszHelpWindowTitle = help_title.c_str();
    help.pszHelpLibraryName = "KQZOLLMS.HLP KQZOLLMG.HLP";
    HWND hwnd_help = WinCreateHelpInstance(g_hab, &help);
    // A help instance can come back with an error code set. It is destroyed and treated like a
    // missing one; the program then runs on without help.
    if (hwnd_help && help.ulReturnCode != 0) {
        WinDestroyHelpInstance(hwnd_help);
        hwnd_help = 0;
    }
    if (!hwnd_help)
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, Str(kStrNoHelp).c_str(), Str(kStrHelpError).c_str(), kStrNoHelp,
                      MB_OK | MB_MOVEABLE);

    g_help = hwnd_help;
    const std::string title = caption + Str(kStrColon) + " " + parms.server;
    // The logo: a window closed without OK ends the program.
    if (LbsShowLogo(0) == 0)
        return 0;
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_ICON |
                  FCF_ACCELTABLE;
    // Created without the visible style, so it appears only when ShowFrame is called on the
    // worker's report. The client's WM_CREATE runs inside this call, so the status window exists
    // before kInitialize is sent.
    HWND frame =
        WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "STANDARDCLASS", title.c_str(), 0, g_res, kResFrame, &g_client);
    if (!frame) {
        NumberBox(HWND_DESKTOP, kRcWindow);
        return kRcWindow;
    }
    g_frame_proc = WinSubclassWindow(frame, FrameProc);
    parms.frame = frame;
    WinSetWindowPos(frame, HWND_TOP, 70, 70, 600, 300, SWP_MOVE | SWP_SIZE | SWP_ZORDER | SWP_ACTIVATE);

    SWCNTRL sw{};
    sw.hwnd = frame;
    sw.idProcess = DosQueryPid();
    sw.uchVisibility = SWL_VISIBLE;
    sw.fbJump = SWL_JUMPABLE;
    std::snprintf(sw.szSwtitle, sizeof sw.szSwtitle, "%s", title.c_str());
    const HSWITCH entry = WinAddSwitchEntry(&sw);
    // Sent after parms.frame is set, since the handler uses the frame and starts the worker.
    WinSendMsg(g_client, kInitialize, MPFROMP(&parms), MPVOID);
    // The worker's messages are posted to this thread and wait for the loop below, so a failed
    // start that clears the flag does so after this line.
    g_running = true;
    if (hwnd_help)
        WinAssociateHelpInstance(hwnd_help, frame);

    QMSG q;
    for (;;) {
        while (WinGetMsg(g_hab, &q, 0, 0, 0))
            WinDispatchMsg(g_hab, &q);
        if (!g_running)
            break;
        // WM_QUIT came while the server was still running, so it becomes an ordinary close with
        // its question, and the loop goes round again.
        WinPostMsg(frame, WM_CLOSE, MPVOID, MPVOID);
    }
    if (entry)
        WinRemoveSwitchEntry(entry);
    if (hwnd_help)
        WinDestroyHelpInstance(hwnd_help);
    WinDestroyWindow(frame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(g_hab);
    // Zero after an ordinary run, otherwise the code of the failed start, such as 9861 when the
    // database could not be opened.
    return g_start_rc;
}
