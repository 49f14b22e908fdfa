// The monitor's main window (class "LAN Based Library Server"): its menu
// relays the operator's commands to the distributor window and to the
// statistics window, and its close drives the shutdown.
//
// Closing. The first confirmed close marks the monitor terminating, shows
// "Closing..." and asks the distributor window to stop the server; the
// distributor's end then brings the final close. A second confirmed close
// while the children stop ends the monitor at once (the children end with
// it). A forced close (the stop program's, a nonzero low word in mp1) asks
// nothing, and a second forced close changes nothing. The frame hands its
// close requests, commands and notices to this window, as a standard frame
// does, so that a close posted to the window-list entry reaches it.
#include "mnwin.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_nls.h"
#include "kqz/dos_proc.h"
#include "kqzlbctl.h"
#include "kqzlbtrace.h"

#include <cstdio>
#include <cstring>

namespace kqz::lbmn {
namespace {

// Resource strings and message numbers.
constexpr ULONG kStrNoMessage = 111, kStrCaption = 300, kStrSevere = 316, kStrAskShutdown = 317, kStrAbnormal = 357,
                kStrAskForce = 358, kStrTitle = 372;
// Buffers are declared one byte longer than this, and zeroed, so that a text of full length still
// ends in a null.
constexpr ULONG kTextMax = 256;
constexpr ULONG kPanelKeysQuery = 10541, kPanelKeys = 10542;

// Menu commands.
constexpr USHORT kCmdDebug = 2014, kCmdErrors = 2015, kCmdTrace = 2016, kSubLogging = 2012;
constexpr USHORT kMenuHelp = 3000, kCmdUsingHelp = 3001, kCmdGeneralHelp = 3002, kCmdKeysHelp = 3003,
                 kCmdHelpIndex = 3004, kCmdProductInfo = 3005;
// The level word holds one of these values at a time; they are compared for equality, not combined
// as bits.
constexpr ULONG kLevelErrors = 1, kLevelTrace = 2, kLevelDebug = 4;
constexpr USHORT kHighestReason = 99;

// A program-control command: the menu items it disables and enables, the
// statistics-window line and text it sets (0 for none), and the message
// the distributor window gets.
struct ChildCommand {
    USHORT cmd;
    USHORT disable;
    USHORT enable[2];
    ULONG line, text;
    ULONG opcode;
};
constexpr ULONG kEnabled = 363, kDisabled = 364;
// Three rows for each program. The start row leaves the menu as the enable row does, with the
// enable item greyed, but sets no text in the statistics window.
constexpr ChildCommand kChildCommands[] = {
    {2020, 2022, {2020, 2021}, 0, 0, LBSOPCODE_MIGRATOR_START},
    {2022, 2022, {2020, 2021}, kIdMigrator, kEnabled, LBSOPCODE_MIGRATOR_EVENT},
    {2021, 2021, {2020, 2022}, kIdMigrator, kDisabled, LBSOPCODE_MIGRATOR_DISABLE},
    {2026, 2028, {2026, 2027}, 0, 0, LBSOPCODE_PURGER_START},
    {2028, 2028, {2026, 2027}, kIdPurger, kEnabled, LBSOPCODE_PURGER_ENABLE},
    {2027, 2027, {2028, 2026}, kIdPurger, kDisabled, LBSOPCODE_PURGER_DISABLE},
    {2023, 2025, {2024, 2023}, 0, 0, LBSOPCODE_DESTAGER_START},
    {2025, 2025, {2023, 2024}, kIdDestager, kEnabled, LBSOPCODE_DESTAGER_ENABLE},
    {2024, 2024, {2023, 2025}, kIdDestager, kDisabled, LBSOPCODE_DESTAGER_DISABLE},
};

// Borrowed from the caller, not owned. It is null until LbsCreateMainWindow or
// LBSOPCODE_INITIALIZE sets it, so code that can run earlier must test it.
LBS_PARENT_PARMS *g_parms = nullptr;
HWND g_help = 0;
ULONG *g_level = nullptr;
bool g_running = true;
// 0 means that no failure has been recorded; the first nonzero code is kept.
ULONG g_exitCode = 0;
// The frame's own procedure, which FrameProc must call for whatever it does not hand to the
// client.
PFNWP g_frameProc = nullptr;

HWND Stats()
{
    return g_parms ? g_parms->hwndStats : 0;
}

void SetAttr(USHORT item, USHORT attr, bool on)
{
    if (!g_parms)
        return;
    // TRUE makes the menu search its submenus for the item too. The second parameter pairs the
    // mask with the new value, so other attributes of the item are untouched.
    if (HWND menu = WinWindowFromID(g_parms->hwndFrame, FID_MENU))
        (void)WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(item, TRUE), MPFROM2SHORT(attr, on ? attr : 0));
}

// The level word every program of the server filters its reports by.
ULONG *LevelWord(bool allocate)
{
    // The mapping is looked up once and then kept. A failure is not remembered, so the next call
    // tries again.
    if (g_level)
        return g_level;
    void *mem = nullptr;
    // An existing word is taken before one is created, so the programs share the same memory. With
    // allocate false nothing is created and the caller gets null.
    if (LbsGetNamedSharedMemory(LBS_LEVEL_WORD, PAG_READ | PAG_WRITE, &mem) != NO_ERROR || !mem) {
        mem = nullptr;
        if (!allocate ||
            LbsAllocateNamedSharedMemory(LBS_LEVEL_WORD, sizeof(ULONG), PAG_READ | PAG_WRITE, &mem) != NO_ERROR)
            return nullptr;
    }
    g_level = static_cast<ULONG *>(mem);
    return g_level;
}

void CheckLevel(ULONG level)
{
    // Exactly the item that equals the level is checked and the other two are cleared, so the
    // three act as one choice.
    for (const auto &[cmd, value] :
         {std::pair{kCmdErrors, kLevelErrors}, std::pair{kCmdTrace, kLevelTrace}, std::pair{kCmdDebug, kLevelDebug}})
        SetAttr(cmd, MIA_CHECKED, level == value);
}

void LbsShowSevereError(HWND owner)
{
    (void)WinMessageBox(HWND_DESKTOP, owner, LbsLoadResString(g_parms, kStrSevere).c_str(),
                        LbsLoadResString(g_parms, kStrCaption).c_str(), kStrSevere, MB_CANCEL | MB_ERROR);
}

void ChildCommandDone(HWND hwnd, const ChildCommand &c)
{
    SetAttr(c.disable, MIA_DISABLED, true);
    for (USHORT item : c.enable)
        SetAttr(item, MIA_DISABLED, false);
    if (c.line && Stats())
        (void)WinSetWindowText(WinWindowFromID(Stats(), c.line), LbsLoadResString(g_parms, c.text).c_str());
    const HWND distributor = g_parms ? g_parms->hwndDistr : 0;
    // The message is sent, not posted, because the answer is needed: anything but 0, or no
    // distributor window at all, brings up the error box.
    if (!distributor || LONGFROMMR(WinSendMsg(distributor, c.opcode, MPVOID, MPVOID)) != 0)
        LbsShowSevereError(hwnd);
}

MRESULT Command(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const USHORT cmd = SHORT1FROMMP(mp1);
    // The table is searched before the switch, so a new program-control command needs only a row
    // there.
    for (const ChildCommand &c : kChildCommands)
        if (c.cmd == cmd) {
            ChildCommandDone(hwnd, c);
            return MRFROMLONG(0);
        }
    switch (cmd) {
    case kCmdErrors:
    case kCmdTrace:
    case kCmdDebug:
        if (ULONG *level = LevelWord(true)) {
            *level = cmd == kCmdErrors ? kLevelErrors : cmd == kCmdTrace ? kLevelTrace : kLevelDebug;
            CheckLevel(*level);
        }
        return MRFROMLONG(0);
    case LBS_CMD_LOAD_VOLUME:
        if (g_parms && g_parms->hwndLoadVolume)
            (void)WinPostMsg(g_parms->hwndLoadVolume, msg, mp1, mp2);
        return MRFROMLONG(0);
    case kCmdPause:
    case kCmdContinue:
        // The distributor is told first and, as the message is sent, has handled it before the
        // statistics window gets the command and supplies the result.
        if (g_parms && g_parms->hwndDistr)
            (void)WinSendMsg(g_parms->hwndDistr, cmd == kCmdPause ? LBS_WM_PAUSE : LBS_WM_RESUME, mp1, mp2);
        return WinSendMsg(Stats(), msg, mp1, mp2);
    case LBS_CMD_ACCEPT:
        // A reason above the purger's is no one's: ignored.
        if (SHORT2FROMMP(mp1) > kHighestReason)
            return MRFROMLONG(0);
        return WinSendMsg(Stats(), msg, mp1, mp2);
    case LBS_CMD_REJECT: return WinSendMsg(Stats(), msg, mp1, mp2);
    case kCmdUsingHelp:
        if (g_help)
            (void)WinSendMsg(g_help, HM_DISPLAY_HELP, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case kCmdGeneralHelp:
        if (g_help)
            (void)WinSendMsg(g_help, HM_EXT_HELP, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case kCmdHelpIndex:
        if (g_help)
            (void)WinSendMsg(g_help, HM_HELP_INDEX, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case kCmdKeysHelp:
        if (g_help)
            (void)WinSendMsg(g_help, HM_DISPLAY_HELP, MPFROMLONG(kPanelKeys), MPFROMSHORT(HM_RESOURCEID));
        return MRFROMLONG(0);
    case kCmdProductInfo: (void)LbsShowLogo(1); return MRFROMLONG(0);
    default: break;
    }
    // The probe is thrown away: LbsGraphCommand is called only to learn whether the id is a graph
    // option. The statistics window receives the command itself.
    LBS_GRAPH_OPTIONS probe{};
    if (LbsGraphCommand(cmd, probe))
        return WinSendMsg(Stats(), msg, mp1, mp2);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void Close(HWND hwnd, MPARAM mp1)
{
    // Needs g_parms; MainWndProc gets here only after testing it.
    LBS_PARENT_PARMS &p = *g_parms;
    const bool forced = SHORT1FROMMP(mp1) != 0;
    if (!forced) {
        // The terminating mark decides the question: the first close asks about shutting down, a
        // later one about ending at once.
        const ULONG number = p.bTerminating ? kStrAskForce : kStrAskShutdown;
        if (WinMessageBox(HWND_DESKTOP, p.hwndFrame ? p.hwndFrame : hwnd, LbsLoadMessageText(&p, number).c_str(),
                          LbsLoadResString(&p, kStrTitle).c_str(), number,
                          MB_YESNO | MB_QUERY | MB_MOVEABLE) != MBID_YES)
            return;
    }
    g_running = false;
    // A close during shutdown: a confirmed one skips the wait by posting the final close, a forced
    // one leaves the running shutdown alone.
    if (p.bTerminating) {
        if (!forced)
            (void)WinPostMsg(hwnd, LLSOPCODE_FINAL_CLOSE, MPVOID, MPVOID);
        return;
    }
    // Set before anything is sent, so a close arriving during the steps below counts as a second
    // one and does not start another shutdown.
    p.bTerminating = 1;
    (void)WinSendMsg(Stats(), WM_COMMAND, MPFROMSHORT(kCmdClosing), MPVOID);
    // Without a distributor window yet the start is still running: the
    // statistics window hands it the close when the start completes.
    if (p.hwndDistr)
        (void)WinPostMsg(p.hwndDistr, WM_CLOSE, MPVOID, MPVOID);
}

// The frame's state as the operator leaves it: kept for the options file.
void LbsSaveWindowState(HWND frame, const SWP *swp)
{
    if (!g_parms || !swp)
        return;
    SWP now{};
    // The frame's actual position is preferred; the one in the notice serves only when the query
    // fails.
    if (!WinQueryWindowPos(frame, &now))
        now = *swp;
    LBS_PARENT_PARMS &p = *g_parms;
    // The flags say which state the frame enters. Minimised and normal positions are stored apart,
    // and maximising stores none, so the normal position survives for the next start.
    if (swp->fl & SWP_MINIMIZE) {
        p.usWindowState = 1;
        p.asMinimizedPos[0] = static_cast<int16_t>(now.x);
        p.asMinimizedPos[1] = static_cast<int16_t>(now.y);
    } else if (swp->fl & SWP_MAXIMIZE) {
        p.usWindowState = 2;
    } else if (swp->fl & SWP_RESTORE) {
        p.usWindowState = 0;
        p.asNormalPos[0] = static_cast<int16_t>(now.x);
        p.asNormalPos[1] = static_cast<int16_t>(now.y);
    }
}

MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const HWND client = WinWindowFromID(hwnd, FID_CLIENT);
    switch (msg) {
    case WM_CLOSE:
    case WM_COMMAND:
    case LBS_WM_OPERATOR_MSG:
    case LLSOPCODE_FINAL_CLOSE:
    case LBSOPCODE_DISTRIBUTOR_ENDED:
        // Without a client window the message falls through to the frame's own procedure.
        if (client)
            return WinSendMsg(client, msg, mp1, mp2);
        break;
    // Only recorded here; the notice still goes on to the frame's procedure, which carries out the
    // change.
    case WM_MINMAXFRAME: LbsSaveWindowState(hwnd, static_cast<const SWP *>(PVOIDFROMMP(mp1))); break;
    default: break;
    }
    return g_frameProc ? g_frameProc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The message of that number from the message files under the root, the
// client's first: false when neither has it.
bool LbsGetMessage(ULONG number, const char *insert, std::string &text)
{
    char buf[kTextMax + 1] = {};
    ULONG cb = 0;
    const char *inserts[] = {insert};
    // The first file that has the number wins, so the order of the names matters.
    for (const char *file : {"KQZOUTMS.MSG", "KQZOUTF.MSG"})
        if (DosGetMessage(insert ? inserts : nullptr, insert ? 1 : 0, buf, kTextMax, number, file, &cb) == NO_ERROR) {
            // The length comes from the count returned, limited to the buffer. Line ends are then
            // stripped because the text goes into message boxes.
            text.assign(buf, std::min<ULONG>(cb, kTextMax));
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            return true;
        }
    return false;
}

} // namespace

// Gives an empty string without parameters or when the string cannot be loaded, so callers can use
// the result without a null test.
std::string LbsLoadResString(const LBS_PARENT_PARMS *parms, ULONG id)
{
    char buf[kTextMax + 1] = {};
    if (!parms || WinLoadString(parms->hab, parms->hmodResources, id, sizeof buf, buf) <= 0)
        return {};
    return buf;
}

std::string LbsLoadMessageText(const LBS_PARENT_PARMS *parms, ULONG number, const char *insert)
{
    // Tries the message files, then for numbers below 2000 the resource strings, and last a text
    // that shows the number, so the caller gets something to display even when nothing is found.
    if (std::string text; LbsGetMessage(number, insert, text))
        return text;
    if (number < 2000) {
        const std::string s = LbsLoadResString(parms, number);
        if (!s.empty())
            return s;
    }
    // The string holds one %d for the number.
    char buf[kTextMax + 1] = {};
    const std::string format = LbsLoadResString(parms, kStrNoMessage);
    // The loaded string is used as a format only if its first percent sign begins %d and no other
    // follows, since just one argument is passed. For 3120, "No text %d" would give "No text
    // 3120"; a string with a second percent sign gives plain "3120".
    if (format.find("%d") != std::string::npos && format.find('%') == format.find("%d") &&
        format.find('%', format.find("%d") + 1) == std::string::npos)
        std::snprintf(buf, sizeof buf, format.c_str(), static_cast<int>(number));
    else
        std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(number));
    return buf;
}

void LbsSetHelpInstance(HWND help)
{
    g_help = help;
}

bool LbsMonitorRunning()
{
    return g_running;
}

void LbsSetMonitorRunning(bool running)
{
    // Marking the monitor as running begins a new run, so the end code of an earlier one is
    // cleared; marking it stopped keeps the code for the caller to read.
    g_running = running;
    if (running)
        g_exitCode = 0;
}

ULONG LbsMonitorExitCode()
{
    return g_exitCode;
}

void LbsSetMonitorExitCode(ULONG code)
{
    // Later codes are mostly consequences of the first failure, so they do not replace it.
    if (g_exitCode == 0)
        g_exitCode = code;
}

BOOL LbsRegisterMainWindow(HAB hab)
{
    return WinRegisterClass(hab, LBS_MAIN_CLASS, MainWndProc,
                            CS_CLIPCHILDREN | CS_CLIPSIBLINGS | CS_SAVEBITS | CS_SIZEREDRAW | CS_MOVENOTIFY, 0);
}

HWND LbsCreateMainWindow(LBS_PARENT_PARMS *parms, const char *title, HWND *client)
{
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                  FCF_SHELLPOSITION | FCF_TASKLIST | FCF_ACCELTABLE;
    // Set before the window exists, because creation already sends messages to MainWndProc, which
    // passes most of them to default handling while this is null.
    g_parms = parms;
    HWND c = 0;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, LBS_MAIN_CLASS, title, 0,
                                          parms ? parms->hmodResources : 0, kFrameResources, &c);
    if (!frame || !parms) {
        LLsDisplayFatalMsgandQuit(parms, 356);
        return 0;
    }
    // Subclassed before the window is positioned and shown, so that state changes from then on
    // pass through FrameProc.
    g_frameProc = WinSubclassWindow(frame, FrameProc);
    if (client)
        *client = c;
    // The place the shell chose is read first; it remains in use when the options hold no frame
    // size.
    SWP swp{};
    (void)WinQueryWindowPos(frame, &swp);
    LBS_PARENT_PARMS &p = *parms;
    (void)LLsGetorSetMonitorOptions(1, parms);
    LONG x = swp.x, y = swp.y, cx = swp.cx, cy = swp.cy;
    // A zero width or height means that no size was saved, and then the saved positions are
    // ignored too.
    if (p.asFrameSize[0] != 0 && p.asFrameSize[1] != 0) {
        cx = p.asFrameSize[0];
        cy = p.asFrameSize[1];
        x = p.usWindowState == 1 ? p.asMinimizedPos[0] : p.asNormalPos[0];
        y = p.usWindowState == 1 ? p.asMinimizedPos[1] : p.asNormalPos[1];
    }
    // State 1 shows the frame minimised and 2 maximised; any other value shows it at its normal
    // size.
    const ULONG state = p.usWindowState == 1 ? SWP_MINIMIZE : p.usWindowState == 2 ? SWP_MAXIMIZE : 0;
    (void)WinSetWindowPos(frame, HWND_TOP, x, y, cx, cy,
                          SWP_MOVE | SWP_SIZE | SWP_ZORDER | SWP_ACTIVATE | SWP_SHOW | state);
    return frame;
}

void LLsDisplayFatalMsgandQuit(LBS_PARENT_PARMS *parms, ULONG number)
{
    // The first fatal number is the program's end code, so that whoever
    // started the monitor without a display learns why it ended.
    if (g_exitCode == 0)
        g_exitCode = number ? number : kRcWindowSystem;
    // The resource strings cannot be reached without the parameters, so the text is fixed, and
    // there is no frame to close either.
    if (!parms) {
        (void)WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Internal error", "Internal error", 0, MB_CANCEL | MB_ERROR);
        return;
    }
    std::fflush(stdout);
    const std::string caption = LbsLoadResString(parms, kStrCaption);
    if (number == 0) {
        (void)WinMessageBox(HWND_DESKTOP, parms->hwndClient, LbsLoadResString(parms, kStrAbnormal).c_str(),
                            caption.c_str(), kStrAbnormal, MB_CANCEL | MB_ERROR);
    } else {
        // Numbers up to 2000 are resource strings, higher ones come from the message files: 356,
        // used when the frame cannot be created, is a resource string.
        const std::string text = number <= 2000 ? LbsLoadResString(parms, number) : LbsLoadMessageText(parms, number);
        (void)WinMessageBox(HWND_DESKTOP, parms->hwndClient, text.c_str(), caption.c_str(), number,
                            MB_CANCEL | MB_ERROR | MB_HELP);
    }
    // Posted, so this function returns before the close is handled; callers must still leave their
    // own work in order. FrameProc passes it to the client, which ends the message loop.
    if (parms->hwndFrame)
        (void)WinPostMsg(parms->hwndFrame, LLSOPCODE_FINAL_CLOSE, MPVOID, MPVOID);
}

} // namespace kqz::lbmn

using namespace kqz::lbmn;

// Works in two stages: the first switch takes messages that can arrive before the parameters are
// known, the second those that need g_parms. Until it is set, the latter get default handling.
extern "C" MRESULT MainWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE: {
        // The size given here is provisional; the statistics window is stretched over the whole
        // client area just below, and again at each WM_SIZE.
        const HWND stats = WinCreateWindow(hwnd, LBS_STATS_CLASS, " ", WS_VISIBLE | WS_PARENTCLIP | WS_SAVEBITS, 0, 0,
                                           100 * 7, 10 * 16, hwnd, HWND_TOP, LBS_STATS_WINDOW_ID, nullptr, nullptr);
        if (!stats) {
            (void)WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Internal error", "Internal error", 0,
                                MB_CANCEL | MB_ERROR);
            return MRFROMLONG(0);
        }
        RECTL r{};
        if (WinQueryWindowRect(hwnd, &r))
            (void)WinSetWindowPos(stats, HWND_TOP, 0, 0, r.xRight - r.xLeft, r.yTop - r.yBottom, SWP_MOVE | SWP_SIZE);
        return MRFROMLONG(0);
    }
    case WM_SIZE: {
        const HWND stats = WinWindowFromID(hwnd, LBS_STATS_WINDOW_ID);
        // The window may be missing if its creation failed. mp2 holds the new width in its low
        // word and the new height in its high word.
        if (stats)
            (void)WinSetWindowPos(stats, HWND_TOP, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2), SWP_MOVE | SWP_SIZE);
        return MRFROMLONG(0);
    }
    case WM_PAINT: {
        RECTL r{};
        const HPS hps = WinBeginPaint(hwnd, 0, &r);
        // The rectangle filled is the one WinBeginPaint returned, so only the part that needs
        // painting is touched.
        if (hps) {
            (void)WinFillRect(hps, &r, CLR_PALEGRAY);
            (void)WinEndPaint(hps);
        }
        return MRFROMLONG(0);
    }
    case WM_INITMENU:
        if (SHORT1FROMMP(mp1) == kSubLogging) {
            // Read afresh whenever the logging menu opens, as other programs share the word.
            // Opening the menu does not create it, and a missing word or an unknown value is shown
            // as debug.
            if (const ULONG *level = LevelWord(false))
                CheckLevel(*level == kLevelErrors || *level == kLevelTrace ? *level : kLevelDebug);
            else
                CheckLevel(kLevelDebug);
        }
        return MRFROMLONG(0);
    case HM_QUERY_KEYS_HELP: return MRFROMLONG(kPanelKeysQuery);
    case LBSOPCODE_INITIALIZE:
        g_parms = static_cast<LBS_PARENT_PARMS *>(PVOIDFROMMP(mp1));
        if (g_parms && !g_parms->fHelp)
            SetAttr(kMenuHelp, MIA_DISABLED, true);
        return MRFROMLONG(0);
    default: break;
    }
    if (!g_parms)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_COMMAND: return Command(hwnd, msg, mp1, mp2);
    case WM_CLOSE: Close(hwnd, mp1); return MRFROMLONG(0);
    case LBS_WM_OPERATOR_MSG: return WinSendMsg(Stats(), msg, mp1, mp2);
    // Posted, so the final close runs as a message of its own after this one has returned.
    case LBSOPCODE_DISTRIBUTOR_ENDED: (void)WinPostMsg(hwnd, LLSOPCODE_FINAL_CLOSE, MPVOID, MPVOID); return 0;
    // The statistics window is told to terminate and finishes handling that before WM_QUIT is
    // posted, so it can still rely on the message loop.
    case LLSOPCODE_FINAL_CLOSE:
        (void)WinSendMsg(Stats(), WM_COMMAND, MPFROMSHORT(kCmdTerminate), MPVOID);
        g_running = false;
        (void)WinPostMsg(hwnd, WM_QUIT, MPFROMLONG(1), MPVOID);
        return MRFROMLONG(0);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}
