// The utilities scheduler's frame: command line, start-up, logon, the main
// window and its messages, the worker thread with its object window, the
// display of numbered messages and the orderly end.
#include "suprog.h"

#include "kqzsacore.h"

#include "kqzcmn.h"
#include "kqzcnftk.h"
#include "kqzli.h"
#include "kqzolg.h"
#include "kqzprb.h"

#include "kqz/alarm.h"
#include "kqz/dos_proc.h"
#include "kqz/win.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace kqz::su {

// Filled in stages on the main thread. The client procedure stores client and cnr while
// WinCreateStdWindow is still running, and frame is set only when that call returns, so code
// reached from WM_CREATE cannot count on g.frame.
Program g;

MRESULT MainWndProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2);

namespace {

constexpr const char *kSource = "SUWMAIN";
constexpr const char *kComponent = "KQZOSAUT";
constexpr const char *kClientClass = "SA DB Util";
constexpr const char *kObjectClass = "UtilObj";
constexpr const char *kResourceModule = "KQZOSURS";
constexpr const char *kHelpLibraries = "KQZOSAMS.HLP KQZOSAMG.HLP";
constexpr const char *kConfigServerName = "KQZOCSVR";
// The menu, icon and accelerator flags make WinCreateStdWindow load those resources from the
// module it is given, under the id kIdFrame, so g.res has to be loaded before the frame is
// created.
constexpr ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                              FCF_SHELLPOSITION | FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE;
constexpr ULONG kHelpTable = 100, kIdLogoDialog = 30000, kLogoBitmap = 30013, kLogoTimer = 1;
constexpr ULONG kStrTitle = 500, kStrHelpTitle = 503, kStrLogonCaption = 550, kStrBoxTitle = 180,
                kStrFirstMenuText = 190, kStrLogoFirst = 100, kStrLogoTitle = 112, kStrLogoMark = 113;
constexpr ULONG kLogoLines = 12, kLogoMarkId = 113;
constexpr ULONG kMsgStartFailed = 8500, kMsgCnrFailed = 8502, kMsgCommandFailed = 8503, kMsgNoHelp = 8509,
                kMsgLogonMemory = 8519, kMsgLogonFailed = 8535, kMsgNoPrivilege = 8536, kMsgGeneric = 8524,
                kMsgLostRequest = 8635, kMsgLostShown = 6057;
constexpr ULONG kMsgModuleMissing = 5011;
constexpr ULONG kLogonNoMemory = 5001, kLogonRefused = 6737, kReasonShownA = 6316, kReasonShownB = 6235;
constexpr USHORT kPrivScheduler = 175;
constexpr APIRET kIsoNameInUse = 9004, kCnfBadTicket = 9141;
constexpr LONG kQueueSize = 50, kWorkerQueueSize = 10;
constexpr size_t kIsoNameChars = 35, kSignOnChars = 8;
// Five ticks of 60000 ms put about five minutes between two refreshes; a timer setting of 100
// brings that down to about half a second.
constexpr ULONG kTimerMs = 60000, kTicksPerRefresh = 5;
// How often the worker's timer ticks: a walk shortens it (never below a tenth of a second).
constexpr const char *kTimerSetting = "KQZSUTIMERMS";

// A message handed to the main thread by another one; the sender waits.
struct MsgRequest {
    HWND owner;
    ULONG number;
    const char *source;
    ULONG line;
    // Borrowed from the caller of SUShowMessage, like the request itself. Both stay valid because
    // WinSendMsg does not return before the main thread has handled the message.
    const std::vector<std::string> *inserts;
};

// ---- exits ----------------------------------------------------------------

void LoadExits()
{
    // A refused module is only recorded as a problem, and start-up goes on. The text helpers test
    // each entry on its own, so an entry left null makes just that helper use the plain Win call.
    bool refused = false;
    const HMODULE bidi = sa::LoadExitModule(OBIDI_MODULE, &refused);
    if (refused)
        (void)UtlPrbMsg(kMsgModuleMissing, PRB_SEV_ERROR, kComponent, kSource, __LINE__, 0, nullptr);
    g.exits.queryWindowText = sa::ExitEntry<QX3EXITQUERYWINDOWTEXT>(bidi, "Qx3ExitQueryWindowText");
    g.exits.setWindowText = sa::ExitEntry<QX3EXITSETWINDOWTEXT>(bidi, "Qx3ExitSetWindowText");
    g.exits.setDlgItemText = sa::ExitEntry<QX3EXITSETDLGITEMTEXT>(bidi, "Qx3ExitSetDlgItemText");
    g.exits.queryDlgItemText = sa::ExitEntry<QX3EXITQUERYDLGITEMTEXT>(bidi, "Qx3ExitQueryDlgItemText");
}

// ---- messages -------------------------------------------------------------

struct Shown {
    // The number the box displays, which can differ from the one the caller passed; the problem
    // record keeps the caller's number.
    ULONG number;
    bool report;
    bool info;
    int inserts; // 0 none, 1 "KQZOCSVR", 2 the caller's first
};

// Decides for a message number what the user sees and whether a problem record is written. 8635,
// for example, is recorded as 8635 but shown as 6057, while 8509 is shown as it is and not
// recorded.
Shown ShownAs(ULONG n)
{
    switch (n) {
    case 9100:
    case 9126:
    case 9129:
    case 9136: return {n, true, false, 1};
    case 8069:
    case 8077:
    case 8500:
    case 8502:
    case 8503:
    case 8507:
    case 8508:
    case 8519:
    case 8536:
    case 6057:
    case 6215:
    case 6235:
    case 6316: return {n, true, false, 0};
    case 8509:
    case 6260:
    case kServerNameLong: return {n, false, false, 0};
    case 6288:
    case 8535: return {n, true, false, 2};
    case kMsgLostRequest: return {kMsgLostShown, true, false, 0};
    case UTIL_RC_RUNNING:
    case UTIL_RC_NOT_RUNNING:
    case 2177: return {n, false, true, 0};
    // A number without a case of its own shows the generic text 8524 and no inserts. The real
    // number survives in the problem record, so a new message needs a case here before its own
    // text can appear.
    default: return {kMsgGeneric, true, false, 0};
    }
}

// Writes the problem record with up to two values. They are passed as pointers to the local array,
// which therefore has to live until UtlPrbMsg returns.
void Report(ULONG number, const char *source, ULONG line, const std::vector<std::string> &inserts, bool asNumbers)
{
    ULONG values[2] = {};
    const void *v[2] = {nullptr, nullptr};
    // The range is wider than the cases in ShownAs. 9105, for example, falls to the generic box
    // but is still recorded with the server name, and the caller's inserts are then not used.
    if (number >= 9100 && number <= 9139) {
        v[0] = kConfigServerName;
    } else if (asNumbers) {
        for (size_t i = 0; i < 2 && i < inserts.size(); ++i) {
            // Inserts arrive as decimal text and are recorded as numbers: "12" becomes 12, and
            // text that does not start with a number becomes 0.
            values[i] = static_cast<ULONG>(std::strtoul(inserts[i].c_str(), nullptr, 10));
            v[i] = &values[i];
        }
    }
    (void)UtlPrbMsg(number, PRB_SEV_ERROR, kComponent, source, line, 0, nullptr, v[0], v[1]);
}

// Runs on the main thread only: SUShowMessage calls it there directly, or gets there through
// kMsgShowMessage. The record is written before the box opens, so it exists even while the box
// waits for an answer.
ULONG ShowOnMain(HWND owner, ULONG number, const char *source, ULONG line, const std::vector<std::string> &inserts)
{
    if (!owner)
        owner = g.frame ? g.frame : HWND_DESKTOP;
    const Shown s = ShownAs(number);
    // The values go out as numbers when the box cannot show them (the generic text) or when the
    // message takes the caller's first insert, as 8535 does with its reason code.
    if (s.report)
        Report(number, source, line, inserts, s.number == kMsgGeneric || s.inserts == 2);
    std::vector<std::string> shown;
    if (s.inserts == 1)
        shown.push_back(kConfigServerName);
    else if (s.inserts == 2 && !inserts.empty())
        shown.push_back(inserts[0]);
    // Walks and scripts read what the program shows.
    std::printf("scheduler: message %lu\n", static_cast<unsigned long>(s.number));
    // The box below blocks until it is answered. Without the flush, a reader on a pipe would see
    // the line only after that.
    std::fflush(stdout);
    return SUMessageBox(owner, s.info ? kStyleInfo : kStyleError, s.number, s.number, shown);
}

// ---- logo -----------------------------------------------------------------

HBITMAP gLogoBitmap = 0;

MRESULT LogoBitmapProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg != WM_PAINT)
        return WinDefWindowProc(h, msg, mp1, mp2);
    // WinBeginPaint and WinEndPaint also validate the update region; without the pair the window
    // would keep getting WM_PAINT.
    RECTL r{};
    HPS ps = WinBeginPaint(h, 0, nullptr);
    WinQueryWindowRect(h, &r);
    // The white ground is drawn first, so a bitmap that failed to load leaves a plain white field.
    WinFillRect(ps, &r, CLR_WHITE);
    if (gLogoBitmap) {
        const POINTL at{0, 0};
        WinDrawBitmap(ps, gLogoBitmap, nullptr, &at, CLR_BLACK, CLR_BACKGROUND, DBM_NORMAL);
    }
    WinEndPaint(ps);
    return MRFROMLONG(0);
}

// The dialog's result tells start-up whether to go on: the timer and OK dismiss it with TRUE,
// another command or a close with FALSE, on which Startup ends the program.
MRESULT LogoProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        // The display time in milliseconds, handed through WinDlgBox as a pointer-sized value.
        // With -1 no timer starts, and the logo stays until the user acts.
        const LONG ms = LONGFROMMP(mp2);
        for (ULONG i = 0; i < kLogoLines; ++i)
            SUSetDlgItemText(dlg, kStrLogoFirst + i, SULoadString(kStrLogoFirst + i, 69));
        SUSetDlgItemText(dlg, kLogoMarkId, SULoadString(kStrLogoMark, 8));
        SUSetWindowText(dlg, SULoadString(kStrLogoTitle, 299));
        RECTL r{};
        WinQueryWindowRect(WinWindowFromID(dlg, kLogoBitmap), &r);
        // Loaded at the size of the control that shows it, so the control's rectangle is queried
        // first. SUShowLogo deletes the bitmap after the dialog has ended.
        gLogoBitmap = GpiLoadBitmap(0, g.res, kLogoBitmap, r.xRight - r.xLeft, r.yTop - r.yBottom);
        if (ms > 0)
            WinStartTimer(g.hab, dlg, kLogoTimer, static_cast<ULONG>(ms));
        return MRFROMLONG(0);
    }
    case WM_TIMER: WinDismissDlg(dlg, TRUE); return MRFROMLONG(0);
    case WM_COMMAND: WinDismissDlg(dlg, SHORT1FROMMP(mp1) == DID_OK); return MRFROMLONG(0);
    case WM_CLOSE: WinDismissDlg(dlg, FALSE); return MRFROMLONG(0);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

// ---- the worker -----------------------------------------------------------

MRESULT UtilObjProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_TIMER:
        // The busy test comes first, so ticks are not counted while a refresh runs. With ticks at
        // 4, the next idle tick makes 5 and starts one.
        if (!g.refreshBusy.load() && ++g.ticks >= static_cast<int>(kTicksPerRefresh)) {
            bool idle = false;
            // The flag can be taken between the test above and this line, and only the side that
            // turns it from false to true may refresh. The loser leaves ticks at 5 or more, so the
            // next idle tick tries again at once.
            if (g.refreshBusy.compare_exchange_strong(idle, true)) {
                g.ticks = 0;
                SURefreshObjects();
            }
        }
        return MRFROMLONG(0);
    // The object travels as a pointer and not as a copy, so it has to outlive the query.
    case kMsgQueryStatus: {
        auto *obj = static_cast<SuObject *>(PVOIDFROMMP(mp1));
        const HWND page = HWNDFROMMP(mp2);
        const HWND field = WinWindowFromID(page, 1001);
        LONG rc = -1;
        if (field && obj)
            rc = SUQueryStatus(field, UsageCode(obj->flObject), obj->szServer, 2147483647u);
        // The answer goes out even when the query could not start; rc is then still -1. It is
        // posted and not sent, so the worker does not wait for the main thread here.
        WinPostMsg(page, kMsgStatusDone, MPFROMLONG(kMsgMark), MPFROMLONG(rc));
        return MRFROMLONG(0);
    }
    default: return WinDefWindowProc(h, msg, mp1, mp2);
    }
}

// Accepts 100 to 59999 and otherwise uses the default: "250" gives 250, while "50", "60000" and
// "abc" all give 60000.
ULONG TimerMs()
{
    if (const char *v = std::getenv(kTimerSetting); v && *v) {
        const unsigned long ms = std::strtoul(v, nullptr, 10);
        if (ms >= 100 && ms < kTimerMs)
            return static_cast<ULONG>(ms);
    }
    return kTimerMs;
}

// Body of the worker thread. A window's messages run on the thread that created it, so the thread
// needs its own anchor block and queue, and it creates the object window itself.
void WorkerThread(std::atomic<int> *started)
{
    const HAB hab = WinInitialize(0);
    const HMQ hmq = hab ? WinCreateMsgQueue(hab, kWorkerQueueSize) : 0;
    if (!hmq || !WinRegisterClass(hab, kObjectClass, UtilObjProc, 0, 4)) {
        started->store(-1);
        return;
    }
    g.utilObj = WinCreateWindow(HWND_OBJECT, kObjectClass, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    if (!g.utilObj) {
        started->store(-1);
        return;
    }
    WinStartTimer(hab, g.utilObj, kTimerId, TimerMs());
    // The pointer leads to a local of StartWorker, which may return as soon as it sees a value
    // other than 0, so started must not be touched after this. g.utilObj is set earlier so that
    // the main thread finds it ready.
    started->store(1);
    QMSG q{};
    // Ends when CloseSequence posts WM_QUIT to the object window.
    while (WinGetMsg(hab, &q, 0, 0, 0))
        WinDispatchMsg(hab, &q);
    WinDestroyWindow(g.utilObj);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    // Comes last, after the queue is gone: CloseSequence stops answering messages once it sees
    // this flag, so nothing after it may send to the main thread. The failed starts above do not
    // set it, because StartWorker joins the thread itself.
    g.workerDone = true;
}

// ---- start-up -------------------------------------------------------------

void InitHelp()
{
    // Kept in a named variable because the help structure holds only a pointer to its text.
    const std::string title = SULoadString(kStrHelpTitle, 299);
    HELPINIT hi{};
    hi.cb = sizeof hi;
    hi.phtHelpTable = HELPTABLE_RESOURCE(kHelpTable);
    hi.hmodHelpTableModule = g.res;
    hi.pszHelpWindowTitle = title.c_str();
    hi.pszHelpLibraryName = kHelpLibraries;
    g.help = WinCreateHelpInstance(g.hab, &hi);
    // An instance can be created and still report an error; such a one is destroyed and treated as
    // no help at all.
    if (g.help && hi.ulReturnCode != 0) {
        WinDestroyHelpInstance(g.help);
        g.help = 0;
    }
    // Missing help does not stop the program. The box for this message has no Help button, since
    // boxesHaveHelp is still false.
    if (!g.help) {
        SUShowMessage(g.frame, kMsgNoHelp, kSource, __LINE__);
        return;
    }
    WinAssociateHelpInstance(g.help, g.frame);
    g.boxesHaveHelp = true;
}

// A configuration session that acts for the logged-on user: its ticket
// presented, a refused one fetched anew once. No password goes to it.
APIRET OpenConfig()
{
    char name[kSignOnChars + 1] = {};
    CmnGenerateRandomString(name, sizeof name);
    if (const APIRET rc = CnfLogon(LM_DEFAULT_SERVER, name, 0, &g.config); rc != 0) {
        g.config = nullptr;
        return rc;
    }
    // At most two tickets are fetched. Only the answer 9141 leads to a second round; any other
    // answer, or a failure to get a ticket, ends the loop.
    for (int attempt = 0; attempt < 2; ++attempt) {
        CNFTICKET ticket{};
        RCSTRUCT rc{};
        if (Qx3GetConfigTicket(g.session, &ticket, &rc) != 0)
            break;
        const APIRET r = CnfPresentTicket(g.config, &ticket);
        // Wiped before the answer is looked at, so no way out of the loop leaves the ticket on the
        // stack. explicit_bzero is used because a plain memset of a dying local may be optimised
        // away.
        explicit_bzero(&ticket, sizeof ticket);
        if (r != kCnfBadTicket)
            break;
    }
    return 0;
}

// 0 logged on; 1 end at once (after a message); -1 failed or cancelled.
int Logon()
{
    ISOCONNECTION *conn = nullptr;
    APIRET rc;
    // The connection name is random and can collide with one in use; only that error draws a new
    // name, any other failure gives up.
    do {
        char name[kIsoNameChars] = {};
        CmnGenerateRandomString(name, sizeof name);
        rc = IsoConnect(name, &conn);
    } while (rc == kIsoNameInUse);
    if (rc != NO_ERROR)
        return -1;
    char ws[64] = {};
    if (IsoGetWorkStationID(conn, ws) != NO_ERROR) {
        IsoDisconnect(conn);
        return 1;
    }
    g.workstation = WorkstationPart(ws);
    ULONG count = 0;
    void *list = nullptr;
    // The server list is optional: if it cannot be read, isolatorServers stays empty and the logon
    // goes on. When it is returned, it is freed here after the entries have been decoded.
    if (IsoListServers(conn, &count, &list) == NO_ERROR && list) {
        for (ULONG i = 0; i < count; ++i) {
            const li::ServerEntry e =
                li::DecodeServerEntry(static_cast<const char *>(list) + i * sizeof(ISOSERVERENTRY));
            g.isolatorServers.push_back({e.name, e.type});
        }
        std::free(list);
    }
    IsoDisconnect(conn);

    LOGONSTRUCT logon{};
    logon.hwndOwner = g.client;
    std::snprintf(logon.szCaption, sizeof logon.szCaption, "%s", SULoadString(kStrLogonCaption, 80).c_str());
    std::snprintf(logon.szHelpLibs, sizeof logon.szHelpLibs, "%s", kHelpLibraries);
    logon.ulSessionType = 1;
    std::snprintf(logon.szUserID, sizeof logon.szUserID, "%s", g.options.user.c_str());
    std::snprintf(logon.szServer, sizeof logon.szServer, "%s", g.options.library.c_str());
    std::snprintf(logon.szPassword, sizeof logon.szPassword, "%s", g.password);
    const ULONG r = Qx3Logon(&logon);
    explicit_bzero(logon.szNewPassword, sizeof logon.szNewPassword);
    if (r != 0) {
        explicit_bzero(logon.szPassword, sizeof logon.szPassword);
        // Picks the message from two codes. A refusal (6737) with secondary code 6316 or 6235
        // shows that code's own text; a refusal with another code, or any other failure, shows
        // 8535 with the secondary code as its insert.
        if (r == kLogonNoMemory)
            SUShowMessage(g.client, kMsgLogonMemory, kSource, __LINE__);
        else if (r == kLogonRefused && (logon.ulSecondaryRC == kReasonShownA || logon.ulSecondaryRC == kReasonShownB))
            SUShowMessage(g.client, logon.ulSecondaryRC, kSource, __LINE__);
        else
            SUShowMessage(g.client, kMsgLogonFailed, kSource, __LINE__, {std::to_string(logon.ulSecondaryRC)});
        return -1;
    }
    // A cancelled logon is the user's choice, so it ends without a message.
    if (logon.ulSecondaryRC == LG_RC_CANCELLED || !logon.hSession) {
        explicit_bzero(logon.szPassword, sizeof logon.szPassword);
        return -1;
    }
    g.session = logon.hSession;
    // The length is bounded by the field, since a completely filled field would have no closing
    // null.
    g.server.assign(logon.szServer, strnlen(logon.szServer, sizeof logon.szServer));
    g.user.assign(logon.szUserID, strnlen(logon.szUserID, sizeof logon.szUserID));
    // Copies at most the first 8 bytes; the ninth stays null from the start, so the password
    // always ends as a string.
    std::memcpy(g.password, logon.szPassword, sizeof g.password - 1);
    explicit_bzero(logon.szPassword, sizeof logon.szPassword);
    // Only the first six characters count, so a type name that continues after them is a mainframe
    // too.
    g.mainframe = std::strncmp(logon.szServerType, "KQZLSK", 6) == 0;

    const auto *info = static_cast<const USERLOGONINFOSTRUCT *>(logon.pUserLogonInfo);
    RCSTRUCT prc{};
    // The privilege is granted only when the call succeeds and its parameter word is 1. The result
    // is 1 and not -1: the session is open, and Startup turns this into an immediate end in which
    // Terminate logs off.
    if (!info || Qx3QueryPrivBuffer(info->szPrivString, kPrivScheduler, &prc) != 0 || prc.usParam != 1) {
        SUShowMessage(g.client, kMsgNoPrivilege, kSource, __LINE__);
        return 1;
    }
    if (const APIRET c = OpenConfig(); c != 0) {
        SUShowMessage(g.client, c, kSource, __LINE__);
        return -1;
    }
    RCSTRUCT src{};
    const LONG s = Qx3GetLibSessionInfo(g.session, nullptr, &src);
    // The failure can come as the return value or inside the structure, so both are tested; the
    // return value wins when the message number is chosen.
    if (s != 0 || src.ulRC != 0) {
        std::vector<std::string> ins;
        if (src.ulExtRC)
            ins.push_back(std::to_string(src.ulExtRC));
        if (src.ulExtReason)
            ins.push_back(std::to_string(src.ulExtReason));
        SUShowMessage(g.client, s != 0 ? static_cast<ULONG>(s) : src.ulRC, kSource, __LINE__, ins);
        return -1;
    }
    // The answer's first parameter carries the address of a block that this side has to free. The
    // session pointer is copied out before that.
    if (const auto *li = reinterpret_cast<const LIBSESSIONINFOSTRUCT *>(src.ulParam1)) {
        g.libSession = li->pSession;
        RCSTRUCT f{};
        ZarUdiFree(g.session, reinterpret_cast<void *>(src.ulParam1), &f);
    }
    g.titleTemplate = SULoadString(kStrTitle, 299);
    SUSetWindowText(g.frame, TitleForView(g.titleTemplate, g.server, ""));
    g.lockKey = LockKey(g.workstation, g.user);
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
    std::printf("scheduler: logged on to %s as %s\n", g.server.c_str(), g.user.c_str());
    std::fflush(stdout);
    return 0;
}

bool StartWorker()
{
    // Shared with the new thread by address, so this function must not return before the thread
    // has stored its result.
    std::atomic<int> started{0};
    try {
        g.worker = std::thread(WorkerThread, &started);
    } catch (...) {
        return false;
    }
    // Messages are not dispatched during this wait. The worker therefore must not send to the main
    // thread before it has stored its result, or both would wait for ever.
    while (started.load() == 0)
        DosSleep(5);
    if (started.load() < 0) {
        // A std::thread that has ended still has to be joined before it is destroyed or assigned
        // again; otherwise the program is terminated.
        g.worker.join();
        return false;
    }
    return true;
}

// 0 ready; 1 ready to end at once; -1 failed.
int Startup()
{
    // Comes before the first possible message: SUShowMessage compares against this id, and without
    // it would send to a client window that does not exist yet.
    g.mainThread = std::this_thread::get_id();
    g.hab = WinInitialize(0);
    g.hmq = g.hab ? WinCreateMsgQueue(g.hab, kQueueSize) : 0;
    if (!g.hmq || !WinRegisterClass(g.hab, kClientClass, MainWndProc, 0, 0))
        return -1;
    static ULONG prbLevel = 1;
    UtlPrbStrt(kComponent, &prbLevel);
    char fail[256] = {};
    if (DosLoadModule(fail, sizeof fail, kResourceModule, &g.res) != NO_ERROR) {
        SUShowMessage(HWND_DESKTOP, kMsgStartFailed, kSource, __LINE__);
        return -1;
    }
    LoadExits();
    const auto fail8500 = [](ULONG line) {
        SUShowMessage(g.frame, kMsgStartFailed, kSource, line);
        return -1;
    };
    const std::string title = SULoadString(kStrTitle, 299);
    // The title doubles as a test that the resources can be read.
    if (title.empty())
        return fail8500(__LINE__);
    for (size_t i = 0; i < 6; ++i)
        g.strings[i] = SULoadString(kStrFirstMenuText + static_cast<ULONG>(i), 30);
    ULONG fl = kFrameFlags;
    // The client's WM_CREATE runs inside this call and makes the container, which is why g.cnr is
    // tested right after it. The frame stays hidden until the end of start-up.
    g.frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, kClientClass, title.c_str(), 0, g.res, kIdFrame, &g.client);
    if (!g.frame || !g.client || !g.cnr)
        return fail8500(__LINE__);
    InitHelp();
    if (!SUShowLogo(HWND_DESKTOP, false))
        return -1;
    const int logon = Logon();
    if (logon == -1)
        return -1;
    if (logon == 1) {
        // Keeps main from entering its message loop; clean-up follows directly.
        g.closing = true;
        return 1;
    }
    g.menuObject = WinLoadMenu(g.client, g.res, kIdObjectMenu);
    g.menuBackground = WinLoadMenu(g.client, g.res, kIdBackgroundMenu);
    // The order matters, since the first failure skips the rest: menus, then the worker, then the
    // objects, then the view that shows them.
    if (!g.menuObject || !g.menuBackground || !StartWorker() || SUBuildObjects() != 0 ||
        SUSetView(g.frame, g.cnr, 1) != 0)
        return fail8500(__LINE__);
    RECTL desk{};
    WinQueryWindowRect(HWND_DESKTOP, &desk);
    SWP swp{};
    WinQueryWindowPos(g.frame, &swp);
    // Centres the frame: on a desktop 1920 wide, a frame of 800 starts at 560. SWP_SIZE is not
    // given, so the two zeros for the size are ignored.
    WinSetWindowPos(g.frame, HWND_TOP, (desk.xRight - swp.cx) / 2, (desk.yTop - swp.cy) / 2, 0, 0,
                    SWP_MOVE | SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
    WinSetFocus(HWND_DESKTOP, g.cnr);
    std::printf("scheduler: ready\n");
    std::fflush(stdout);
    return 0;
}

// Also runs after a start that failed halfway, so each handle is tested before use. The sessions
// end first, while the frame still exists to own their messages. The result is 1 only when the
// frame was destroyed, and main passes it on to ExitCode.
ULONG Terminate()
{
    if (g.session) {
        RCSTRUCT rc{};
        const LONG r = ZarUdiLogoff(g.session, nullptr, &rc);
        if (r != 0 || rc.ulRC != 0) {
            std::vector<std::string> ins;
            if (rc.ulExtRC)
                ins.push_back(std::to_string(rc.ulExtRC));
            if (rc.ulExtReason)
                ins.push_back(std::to_string(rc.ulExtReason));
            SUShowMessage(g.frame ? g.frame : HWND_DESKTOP, r != 0 ? static_cast<ULONG>(r) : rc.ulRC, kSource, __LINE__,
                          ins);
        }
        g.session = nullptr;
    }
    if (g.config) {
        if (const APIRET rc = CnfLogoff(g.config); rc != 0)
            SUShowMessage(g.frame, rc, kSource, __LINE__);
        g.config = nullptr;
    }
    explicit_bzero(g.password, sizeof g.password);
    SUFreeIcons();
    if (g.help)
        WinDestroyHelpInstance(g.help);
    ULONG result = 0;
    if (g.frame && WinDestroyWindow(g.frame)) {
        result = 1;
        WinDestroyMsgQueue(g.hmq);
        WinTerminate(g.hab);
    }
    UtlPrbStop();
    return result;
}

// The close: a running refresh is waited for while its sends are answered;
// every notebook closes at once; own schedules are released unless kept.
void CloseSequence()
{
    // Set first, so that the worker and the message loop can see that the end has begun.
    g.closing = true;
    // Waiting without dispatching would hang: a refresh that sends to a window of this thread gets
    // its answer only while this thread takes messages. The short sleep keeps the loop from using
    // a whole processor.
    while (g.refreshBusy.load()) {
        QMSG q{};
        if (WinPeekMsg(g.hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(g.hab, &q);
        else
            DosSleep(5);
    }
    SUReleaseObjects();
    // Posted and not sent, because WM_QUIT has to pass through the worker's queue to make its
    // WinGetMsg return false.
    if (g.utilObj)
        WinPostMsg(g.utilObj, WM_QUIT, MPVOID, MPVOID);
    if (g.worker.joinable()) {
        // The worker may be inside a status query that sends to the main
        // thread: its sends are answered while it ends.
        while (!g.workerDone.load()) {
            QMSG q{};
            if (WinPeekMsg(g.hab, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(g.hab, &q);
            else
                DosSleep(5);
        }
        g.worker.join();
    }
}

} // namespace

MRESULT MainWndProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE: {
        // Stored here and not only by WinCreateStdWindow, so that it is already valid for anything
        // that runs during creation.
        g.client = h;
        g.cnr = WinCreateWindow(h, WC_CONTAINER, "", WS_VISIBLE | CCS_SINGLESEL | CCS_AUTOPOSITION | CCS_MINIRECORDCORE,
                                0, 0, 0, 0, h, HWND_TOP, kIdCnr, nullptr, nullptr);
        if (!g.cnr) {
            SUShowMessage(HWND_DESKTOP, kMsgCnrFailed, kSource, __LINE__);
            // TRUE from WM_CREATE stops the creation of the window, and Startup then reports the
            // failed start.
            return MRFROMLONG(TRUE);
        }
        return MRFROMLONG(FALSE);
    }
    case WM_ACTIVATE:
        SUHelp(HM_SET_ACTIVE_WINDOW, MPFROMHWND(SHORT1FROMMP(mp1) ? g.frame : 0),
               MPFROMHWND(SHORT1FROMMP(mp1) ? g.frame : 0));
        break;
    case WM_SIZE:
        if (g.cnr) {
            // The container always fills the client area; the new width and height are the two
            // halves of mp2.
            WinSetWindowPos(g.cnr, HWND_TOP, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2), SWP_MOVE | SWP_SIZE);
            WinSendMsg(g.cnr, CM_ARRANGE, MPVOID, MPVOID);
        }
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (SUMainCommand(SHORT1FROMMP(mp1)) == -1)
            SUShowMessage(g.frame, kMsgCommandFailed, kSource, __LINE__);
        return MRFROMLONG(0);
    case WM_CONTROL: {
        const MRESULT r = SUContainerControl(h, SHORT2FROMMP(mp1), mp2);
        if (static_cast<LONG>(LONGFROMMR(r)) == -1)
            SUShowMessage(g.frame, kMsgCommandFailed, kSource, __LINE__);
        return r;
    }
    case WM_INITMENU: SUInitMenu(SHORT1FROMMP(mp1), HWNDFROMMP(mp2)); return MRFROMLONG(0);
    case WM_MENUEND: SUMenuEnd(SHORT1FROMMP(mp1), HWNDFROMMP(mp2)); return MRFROMLONG(0);
    case WM_CONTEXTMENU:
        if (SHORT2FROMMP(mp2)) {
            // The keyboard: the selected object's menu, or the background's.
            auto *sel = static_cast<SuObject *>(
                PVOIDFROMMP(WinSendMsg(g.cnr, CM_QUERYRECORDEMPHASIS, MPFROMP(reinterpret_cast<void *>(CMA_FIRST)),
                                       MPFROMSHORT(CRA_SELECTED))));
            SUContainerControl(h, CN_CONTEXTMENU, MPFROMP(sel));
            return MRFROMLONG(TRUE);
        }
        break;
    // The break leads on to WinDefWindowProc, whose default for WM_CLOSE posts the WM_QUIT that
    // ends the loop in main. Returning here would leave the program running.
    case WM_CLOSE: CloseSequence(); break;
    case kMsgShowMessage: {
        // Checked before mp1 is used as a pointer, so a message that merely shares this number is
        // ignored.
        if (LONGFROMMP(mp2) != static_cast<LONG>(kMsgMark))
            return MRFROMLONG(0);
        const auto *req = static_cast<const MsgRequest *>(PVOIDFROMMP(mp1));
        if (req)
            return MRFROMLONG(ShowOnMain(req->owner, req->number, req->source, req->line, *req->inserts));
        return MRFROMLONG(0);
    }
    case UTIL_WM_STARTED:
    case UTIL_WM_ENDED: {
        // The notification belongs to this handler, which frees it once at the end. A return added
        // between here and there would leak it.
        auto *n = static_cast<UTILNOTIFY *>(PVOIDFROMMP(mp1));
        if (!n)
            return MRFROMLONG(0);
        const std::string server(n->szServer, strnlen(n->szServer, sizeof n->szServer));
        // A start that failed shows its result and leaves the object as it was. A notification for
        // an object that is not in the container, or has no settings, changes nothing.
        if (msg == UTIL_WM_STARTED && n->ulResult != 0) {
            SUShowMessage(g.frame, n->ulResult, kSource, __LINE__);
        } else if (SuObject *obj = SUFindObject(server.c_str(), n->sUtilKind); obj && obj->pSettings) {
            UtilSettings &s = *obj->pSettings;
            if (msg == UTIL_WM_STARTED) {
                s.state |= kStateRunning;
                obj->flObject |= kRunning;
            } else {
                // The owner is dropped only when no schedule is active; with one active, it stays
                // after the run ends. This precedes SUWriteSettings so that the written record has
                // it.
                if (s.active == 0)
                    s.owner.clear();
                s.state &= ~kStateRunning;
                obj->flObject &= ~kRunning;
            }
            (void)SUWriteSettings(obj, s);
            SUSetObjectState(obj, true);
            const UtilityObject *o = ObjectOf(obj->flObject);
            std::printf("scheduler: %s %s %s", server.c_str(), o && o->kind == 1 ? "reorganisation" : "statistics",
                        msg == UTIL_WM_STARTED ? "started" : "ended");
            if (msg == UTIL_WM_ENDED)
                std::printf(" %lu", static_cast<unsigned long>(n->ulResult));
            std::printf("\n");
            std::fflush(stdout);
        }
        UtilFreeNotify(n);
        return MRFROMLONG(0);
    }
    default: break;
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
}

// ---- shared calls ---------------------------------------------------------

ULONG SUShowMessage(HWND owner, ULONG number, const char *source, ULONG line, const std::vector<std::string> &inserts)
{
    // On the main thread the caller gets the box's answer. Another thread gets 0, but not before
    // the user has closed the box, so it must not hold anything the main thread needs meanwhile.
    if (std::this_thread::get_id() == g.mainThread)
        return ShowOnMain(owner, number, source, line, inserts);
    MsgRequest req{owner, number, source, line, &inserts};
    WinSendMsg(g.client, kMsgShowMessage, MPFROMP(&req), MPFROMLONG(kMsgMark));
    return 0;
}

ULONG SUMessageBox(HWND owner, ULONG style, ULONG number, ULONG helpId, const std::vector<std::string> &inserts)
{
    // Loaded at first use and then kept; an empty result is tried again with the next box.
    if (g.boxTitle.empty())
        g.boxTitle = SULoadString(kStrBoxTitle, 44);
    const std::string text = sa::MessageText(number, inserts);
    WinAlarm(HWND_DESKTOP, WA_NOTE);
    // A Help button without a help instance would lead nowhere, so it is removed until InitHelp
    // has succeeded.
    if (!g.boxesHaveHelp)
        style &= ~static_cast<ULONG>(MB_HELP);
    return WinMessageBox(HWND_DESKTOP, owner, text.c_str(), g.boxTitle.c_str(), helpId, style);
}

std::string SULoadString(ULONG id, LONG max)
{
    // One character more than max, for the closing null, which resize then cuts off. With max 30,
    // a text of 12 fills part of 31 characters and comes back as 12; a failed load gives an empty
    // string.
    std::string buf(static_cast<size_t>(max) + 1, '\0');
    const LONG n = WinLoadString(g.hab, g.res, id, max + 1, buf.data());
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
}

bool SUSetWindowText(HWND h, const std::string &text)
{
    return g.exits.setWindowText ? g.exits.setWindowText(h, text.c_str()) : WinSetWindowText(h, text.c_str());
}

std::string SUQueryWindowText(HWND h, LONG max)
{
    std::string buf(static_cast<size_t>(max) + 1, '\0');
    const LONG n = g.exits.queryWindowText ? g.exits.queryWindowText(h, max + 1, buf.data())
                                           : WinQueryWindowText(h, max + 1, buf.data());
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
}

bool SUSetDlgItemText(HWND dlg, ULONG item, const std::string &text)
{
    return g.exits.setDlgItemText ? g.exits.setDlgItemText(dlg, item, text.c_str())
                                  : WinSetDlgItemText(dlg, item, text.c_str());
}

std::string SUQueryDlgItemText(HWND dlg, ULONG item, LONG max)
{
    std::string buf(static_cast<size_t>(max) + 1, '\0');
    const ULONG n = g.exits.queryDlgItemText ? g.exits.queryDlgItemText(dlg, item, max + 1, buf.data())
                                             : WinQueryDlgItemText(dlg, item, max + 1, buf.data());
    // The count is unsigned here, so there is no negative failure value to test as in the helpers
    // above; it is capped at max instead.
    buf.resize(std::min<size_t>(n, static_cast<size_t>(max)));
    return buf;
}

bool SUShowLogo(HWND owner, bool untilClosed)
{
    // A profile value of 0 skips the logo and counts as success, a positive one is the display
    // time in milliseconds, and a missing one gives -1, which waits for the user.
    const LONG ms = untilClosed ? -1 : PrfQueryProfileInt(HINI_USERPROFILE, "VO_VavirazEvavo", "LogoDisplayTime", -1);
    if (ms == 0)
        return true;
    // The static makes the registration happen once, however often the logo is shown, and before
    // WinDlgBox, whose template can only use a class that is already registered.
    static const bool registered = WinRegisterClass(g.hab, "OKVLogoClass", LogoBitmapProc, CS_SIZEREDRAW, 0);
    (void)registered;
    const bool ok = WinDlgBox(HWND_DESKTOP, owner, LogoProc, g.res, kIdLogoDialog,
                              reinterpret_cast<void *>(static_cast<intptr_t>(ms))) == TRUE;
    // Deleted only now, because the modal dialog may paint it until WinDlgBox returns. The handle
    // is cleared so that a later logo whose load fails does not draw a dead one.
    if (gLogoBitmap)
        GpiDeleteBitMap(gLogoBitmap);
    gLogoBitmap = 0;
    return ok;
}

void SUHelp(ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (g.help)
        WinSendMsg(g.help, msg, mp1, mp2);
}

} // namespace kqz::su

int main(int argc, char **argv)
{
    using namespace kqz::su;
    g.options = ParseCommandLine(argc, argv);
    if (!g.options.error.empty()) {
        std::fprintf(stderr, "KQZOSAUT: %s\n", g.options.error.c_str());
        return kExitUsage;
    }
    if (g.options.passwordGiven) {
        std::string pw, error;
        if (!ReadPassword(g.options.passwordPath, STDIN_FILENO, &pw, &error)) {
            std::fprintf(stderr, "KQZOSAUT: %s\n", error.c_str());
            return kExitUsage;
        }
        // Longer input is cut to 8 bytes. The ninth byte of g.password stays null, and the
        // temporary string is wiped straight after the copy.
        std::memcpy(g.password, pw.data(), std::min(pw.size(), sizeof g.password - 1));
        explicit_bzero(pw.data(), pw.size());
    }
    const int start = Startup();
    if (start == 0 && !g.closing) {
        QMSG q{};
        for (;;) {
            if (WinGetMsg(g.hab, &q, 0, 0, 0)) {
                WinDispatchMsg(g.hab, &q);
                continue;
            }
            // A quit naming a window (the task list or the system closing the
            // program) closes that window; a plain one ends the loop.
            const HWND named = HWNDFROMMP(q.mp2);
            // Once closing is set, a quit that names a window ends the loop as well, so the close
            // sequence is not started a second time from here.
            if (!q.hwnd && named && !g.closing) {
                WinSendMsg(named, WM_CLOSE, MPVOID, MPVOID);
                continue;
            }
            break;
        }
    }
    // Reached from a failed start too, so sessions and windows made before the failure are
    // released and the password is wiped.
    const ULONG end = Terminate();
    return ExitCode(start, end);
}
