// The program's life: start-up, logon, the first thread's message loop, the
// close of every window and the end, which logs off.
#include "sacnr.h"
#include "saprivs.h"
#include "sadlg.h"
#include "saprog.h"

#include "kqzcmn.h"
#include "kqzli.h"
#include "kqzolg.h"
#include "kqzsasms.h"
#include "kqzprb.h"

#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"
#include "kqz/win.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace kqz::sa {

// The program-wide state, filled step by step by SAInitialize and taken down by SATerminate. The
// helpers read it directly, so a step that needs a window, the session or an exit must come after
// the one that sets it.
Program g;

namespace {

constexpr const char *kSource = "SAWMAIN";
constexpr const char *kMainClass = "SAMAIN Main";
constexpr const char *kResourceModule = "KQZOSARS";
constexpr const char *kHelpLibraries = "KQZOSAMS.HLP KQZOSAMG.HLP KQZOSACN.HLP KQZOSAHW.HLP";
constexpr ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                              FCF_SHELLPOSITION | FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE;
constexpr ULONG kIdMainFrame = 1000, kIdBackgroundMenu = 1123, kIdRecordMenu = 1002, kHelpTable = 100;
constexpr ULONG kStrMainTitle = 150, kStrHelpTitle = 151, kStrLogonTitle = 174, kStrFirstColumn = 163;
// Consecutive string ids, 600 to 612, loaded into g.textTable; a single empty one makes the start
// fail.
constexpr ULONG kStrFirstText = 600, kTextTableEntries = 13;
constexpr ULONG kMsgModuleMissing = 5011, kMsgStartFailed = 8500, kMsgNoHelp = 8509, kMsgHelpError = 8510;
constexpr ULONG kMsgNoConfig = 8539;
constexpr LONG kQueueSize = 50;
constexpr size_t kIsoNameChars = 35;
// Logon options: the logon loads its own resources and starts nothing else.
constexpr ULONG kLogonOptions = 1;

// A replaceable module, refused (and reported) when another account could
// have put it in the root.
HMODULE LoadExitModule(const char *name)
{
    bool refused = false;
    const HMODULE h = kqz::sa::LoadExitModule(name, &refused);
    if (refused)
        SALogProblem(kMsgModuleMissing, kSource, __LINE__, nullptr);
    return h;
}

template <class F>
F *Entry(HMODULE h, const char *name)
{
    return ExitEntry<F>(h, name);
}

// Fills g.exits from the two modules. This has to happen before the first text is set:
// SASetWindowText and its siblings look at these pointers on each call and use the window system's
// own function where one is null.
void LoadExits()
{
    const HMODULE bidi = LoadExitModule(OBIDI_MODULE);
    g.exits.queryWindowText = Entry<QX3EXITQUERYWINDOWTEXT>(bidi, "Qx3ExitQueryWindowText");
    g.exits.setWindowText = Entry<QX3EXITSETWINDOWTEXT>(bidi, "Qx3ExitSetWindowText");
    g.exits.setDlgItemText = Entry<QX3EXITSETDLGITEMTEXT>(bidi, "Qx3ExitSetDlgItemText");
    g.exits.queryDlgItemText = Entry<QX3EXITQUERYDLGITEMTEXT>(bidi, "Qx3ExitQueryDlgItemText");
    const HMODULE saxt = LoadExitModule(SAXT_MODULE);
    g.exits.changeApplPriv = Entry<QX3EXITCHANGEAPPLPRIV>(saxt, "Qx3ExitChangeApplPriv");
    g.exits.compareStrings = Entry<QX3EXITCOMPARESTRINGS>(saxt, "Qx3ExitCompareStrings");
}

// Needs g.res for the help table and g.frame for the association, so both must exist by now. A
// failure shows a box and does not stop the start.
void InitHelp()
{
    const std::string title = SALoadString(kStrHelpTitle, 299);
    HELPINIT hi{};
    hi.cb = sizeof hi;
    hi.phtHelpTable = HELPTABLE_RESOURCE(kHelpTable);
    hi.hmodHelpTableModule = g.res;
    hi.pszHelpWindowTitle = title.c_str();
    hi.pszHelpLibraryName = kHelpLibraries;
    g.help = WinCreateHelpInstance(g.hab, &hi);
    if (!g.help) {
        SAMessageBox(HWND_DESKTOP, kStyleWarning, 0, kMsgNoHelp, {});
        return;
    }
    if (hi.ulReturnCode != 0) {
        SAMessageBox(HWND_DESKTOP, kStyleNoHelp, 0, kMsgHelpError, {});
        WinDestroyHelpInstance(g.help);
        return;
    }
    WinAssociateHelpInstance(g.help, g.frame);
}

// 0 logged on, 1 the workstation id could not be read, -1 failed or cancelled.
int SALogon()
{
    // A short-lived connection of its own, used just to ask for the workstation id; the real
    // session comes from Qx3Logon below.
    ISOCONNECTION *conn = nullptr;
    const APIRET rc = kqz::sa::ConnectUnderFreshName(
        [] {
            char name[kIsoNameChars + 1] = {};
            CmnGenerateRandomString(name, sizeof name);
            return std::string(name);
        },
        [&](const std::string &name) { return IsoConnect(name.c_str(), &conn); });
    if (rc != NO_ERROR) {
        SAMessageBox(g.client, kStyleNormal, kMsgStartFailed, kMsgStartFailed, {});
        return -1;
    }
    char ws[64] = {};
    if (IsoGetWorkStationID(conn, ws) != NO_ERROR)
        return 1;
    IsoDisconnect(conn);
    g.workstation = WorkstationPart(ws);

    LOGONSTRUCT logon{};
    logon.hwndOwner = g.client;
    // snprintf cuts a text that is too long for the field and still ends it with a zero.
    std::snprintf(logon.szCaption, sizeof logon.szCaption, "%s", SALoadString(kStrLogonTitle, 80).c_str());
    std::snprintf(logon.szHelpLibs, sizeof logon.szHelpLibs, "%s", kHelpLibraries);
    logon.ulSessionType = kLogonOptions;
    const ULONG r = Qx3Logon(&logon);
    // A cancelled logon, or one that brought no session handle, leaves this at -1 without a box; a
    // nonzero return code shows one.
    int result = -1;
    if (r != 0) {
        const LogonFailure f = LogonFailureMessage(r, logon.ulSecondaryRC);
        RCSTRUCT shown{};
        // The message chosen for the failure goes in as the code, both here and in the last
        // argument, while the secondary code is kept beside it for the text.
        shown.ulRC = f.message;
        shown.ulExtRC = logon.ulSecondaryRC;
        SAShowApiError(g.client, &shown, kSource, __LINE__, f.message);
    } else if (logon.ulSecondaryRC != LG_RC_CANCELLED && logon.hSession) {
        g.session = logon.hSession;
        // strnlen stops at the field's size, so a field filled to its last byte without a zero is
        // not read past its end.
        g.user.assign(logon.szUserID, strnlen(logon.szUserID, sizeof logon.szUserID));
        g.server.assign(logon.szServer, strnlen(logon.szServer, sizeof logon.szServer));
        std::memcpy(g.password, logon.szPassword, sizeof g.password - 1);
        if (const auto *info = static_cast<const USERLOGONINFOSTRUCT *>(logon.pUserLogonInfo)) {
            g.language.assign(info->szUserLanguage, strnlen(info->szUserLanguage, 3));
            // Copied at its fixed length, since it is a table of characters and not a text that
            // ends at a zero.
            std::memcpy(g.privString, info->szPrivString, FM_PRIVSTRING_CHARS);
        }
        (void)DecodePrivileges(g.privString, &g.privFlags);
        g.platform = PlatformOfServerType(logon.szServerType);
        std::printf("sa: logged on to %s as %s\n", g.server.c_str(), g.user.c_str());
        std::fflush(stdout);
        result = 0;
    }
    // Reached on every path after the logon call, so the passwords do not stay on the stack after
    // a failure or a cancel either. explicit_bzero is used because a plain memset of a local about
    // to die may be optimized away.
    explicit_bzero(logon.szPassword, sizeof logon.szPassword);
    explicit_bzero(logon.szNewPassword, sizeof logon.szNewPassword);
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
    return result;
}

// 0 ready, 1 end quietly, -1 failed.
int SAInitialize()
{
    // Set before anything can show a box: SAMessageBox compares with it to decide between showing
    // the box itself and handing it over to this thread.
    g.firstThread = std::this_thread::get_id();
    g.hab = WinInitialize(0);
    g.hmq = WinCreateMsgQueue(g.hab, kQueueSize);
    // A failure just returns, here and below: main calls SATerminate in any case, and that skips
    // the handles that are still null.
    if (!g.hab || !g.hmq || !WinRegisterClass(g.hab, kMainClass, SAMainWndProc, 0, 0))
        return -1;
    static ULONG prbLevel = 0;
    UtlPrbStrt("KQZOSA", &prbLevel);
    char fail[256] = {};
    // Must come before the exits, the titles and the menus, as SALoadString and the menu loads
    // read from g.res.
    if (DosLoadModule(fail, sizeof fail, kResourceModule, &g.res) != NO_ERROR) {
        SAMessageBox(HWND_DESKTOP, kStyleNoHelp, kMsgModuleMissing, kMsgModuleMissing, {kResourceModule});
        return -1;
    }
    LoadExits();
    SASetFolderOpener(SAOpenCnrWindow);
    SASetTaskDialog(SARunTaskDialog);
    SASetSettingsOpener(SAOpenSettings);
    const std::string title = SALoadString(kStrMainTitle, 299);
    ULONG fl = kFrameFlags;
    // The style is 0, without WS_VISIBLE, so the frame stays hidden during the logo and the logon
    // until it is placed and shown below.
    g.frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, kMainClass, title.c_str(), 0, g.res, kIdMainFrame, &g.client);
    if (!g.frame || !g.client)
        return -1;
    // Every text the program shows goes through the exits, the first title too.
    SASetWindowText(g.frame, title);
    if (!SAShowLogo(HWND_DESKTOP, false))
        return -1;
    InitHelp();
    // Until now ShowBox took the Help button off every box, those of InitHelp included.
    g.boxesHaveHelp = true;
    const int logon = SALogon();
    if (logon == -1)
        return -1;
    // The exit flag is set and 0 returned, so main does not enter its message loop and goes
    // straight on to SATerminate.
    if (logon == 1) {
        SARequestExit(0);
        return 0;
    }
    const auto fail8500 = [] {
        SAMessageBox(g.client, kStyleNormal, kMsgStartFailed, kMsgStartFailed, {});
        return -1;
    };
    g.menuBackground = WinLoadMenu(g.client, g.res, kIdBackgroundMenu);
    g.menuRecord = WinLoadMenu(g.client, g.res, kIdRecordMenu);
    g.screen.cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    g.screen.cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    g.screen.titleBar = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    g.screen.border = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
    // The logo and the logon have been shown: the window system's decorations are known by now.
    g.decor = {WinQuerySysValue(HWND_DESKTOP, SV_CXDECORLEFT), WinQuerySysValue(HWND_DESKTOP, SV_CYDECORTOP),
               WinQuerySysValue(HWND_DESKTOP, SV_CXDECORRIGHT), WinQuerySysValue(HWND_DESKTOP, SV_CYDECORBOTTOM)};
    // The placement below calculates with the screen values, so a zero in one of them ends the
    // start. The decorations are not tested, as a zero there is no error.
    if (!g.menuBackground || !g.menuRecord || !g.screen.cx || !g.screen.cy || !g.screen.titleBar || !g.screen.border)
        return fail8500();
    // Two consecutive strings, 163 and 164, of at most 19 characters.
    for (ULONG i = 0; i < 2; ++i)
        g.columnTitles[i] = SALoadString(kStrFirstColumn + i, 19);
    // False means that no configuration session could be opened. A missing or unusable record
    // still gives true and just leaves g.layoutRead unset; the start goes on in both cases.
    if (!SAReadLayout())
        SAMessageBox(g.client, kStyleNormal, kMsgNoConfig, kMsgNoConfig, {});
    const MainPlace place = MainWindowPlace(g.layout[kSlotMain], g.layoutRead, g.screen, g.decor);
    if (SAFillMainCnr() != 0)
        return fail8500();
    ULONG swp = SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE;
    WinSetWindowPos(g.frame, HWND_TOP, place.rect.x, place.rect.y, place.rect.cx, place.rect.cy, swp);
    // Maximized in a second step, after the normal place has been set, so that restoring the
    // window brings it back to that place.
    if (place.maximized)
        WinSetWindowPos(g.frame, HWND_TOP, 0, 0, 0, 0, SWP_MAXIMIZE);
    for (ULONG i = 0; i < kTextTableEntries; ++i) {
        g.textTable.push_back(SALoadString(kStrFirstText + i, 49));
        if (g.textTable.back().empty())
            return fail8500();
    }
    SASetCnrView(g.frame, g.cnr, place.view == kViewDetails ? 2 : 1);
    WinSetFocus(HWND_DESKTOP, g.cnr);
    return 0;
}

// Runs after a failed start too. The logoff comes first, while the frame can still own an error
// box; then the windows go, then the queue, and last the anchor block they all depend on.
ULONG SATerminate()
{
    ULONG result = 0;
    g.textTable.clear();
    if (g.session) {
        RCSTRUCT rc{};
        const LONG r = ZarUdiLogoff(g.session, nullptr, &rc);
        if (r != 0 || rc.ulRC != 0) {
            // The call's own result wins over the one in the record: 0 with a record code of 5
            // gives 5, and 7 with 5 gives 7.
            result = r != 0 ? static_cast<ULONG>(r) : rc.ulRC;
            SAShowApiError(g.frame, &rc, kSource, __LINE__, result);
        }
        g.session = nullptr;
    }
    explicit_bzero(g.password, sizeof g.password);
    if (g.help)
        WinDestroyHelpInstance(g.help);
    // The frame may already be gone through its own close, so the handle alone does not prove that
    // it exists.
    if (g.frame && WinIsWindow(g.hab, g.frame))
        WinDestroyWindow(g.frame);
    if (g.hmq)
        WinDestroyMsgQueue(g.hmq);
    if (g.hab)
        WinTerminate(g.hab);
    UtlPrbStop();
    return result;
}

} // namespace

// A close or a quit is posted to the frame and takes the normal way through the message loop. Any
// other value, or either of these while there is no frame, sets the flag that main tests before it
// fetches the next message.
void SARequestExit(ULONG message)
{
    if ((message == WM_CLOSE || message == WM_QUIT) && g.frame)
        WinPostMsg(g.frame, message, MPVOID, MPVOID);
    else
        g.exitFlag = true;
}

// False as soon as the folder windows do not all go; the main window is then not asked. Its close
// is sent and not posted, because the answer is needed here.
bool SACloseAll(bool closeMain)
{
    if (!SACloseFolderWindows())
        return false;
    if (closeMain && g.frame)
        return WinSendMsg(g.frame, WM_CLOSE, MPVOID, MPVOID) != 0;
    return true;
}

} // namespace kqz::sa

int main()
{
    using namespace kqz::sa;
    const int start = SAInitialize();
    if (start == 0) {
        QMSG qmsg{};
        while (!g.exitFlag) {
            // WinGetMsg answers FALSE for WM_QUIT alone, so what follows the if deals with quits.
            if (WinGetMsg(g.hab, &qmsg, 0, 0, 0)) {
                WinDispatchMsg(g.hab, &qmsg);
                continue;
            }
            // A quit: from the end of the main window, or a shutdown naming a window.
            const HWND named = HWNDFROMMP(qmsg.mp2);
            // Neither the message nor its mp2 names a window, so there is nobody to ask and the
            // loop ends.
            if (!qmsg.hwnd && !named)
                break;
            // A quit without a receiver, or for a window other than the frame, becomes a WM_CLOSE
            // for the window concerned. The loop goes on, so that window can still refuse or
            // finish its work first.
            if (!qmsg.hwnd || qmsg.hwnd != g.frame) {
                WinSendMsg(qmsg.hwnd ? qmsg.hwnd : named, WM_CLOSE, MPVOID, MPVOID);
                continue;
            }
            // The main window's own end posted it once everything had closed.
            break;
        }
    }
    const ULONG end = SATerminate();
    // A failed start gives its -1 as exit code; otherwise it is the logoff's result, 0 when that
    // went well.
    return start != 0 ? start : static_cast<int>(end);
}
