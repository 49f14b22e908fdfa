/*
 * Qx3Logon: the logon dialog 2500 of KQZOLGAR, the logon thread that calls
 * ZarUdiLogon, the library server's answers (retry, end an earlier session
 * of the same user, change an expired password, warnings), and the start
 * steps after a logon (image services, the user's configuration).
 *
 * The dialog runs on the caller's thread; the logon thread only reads its
 * request, logs on and posts the reply, so that the request is never touched
 * by both at once. One logon dialog at a time per process.
 */
#include "lgint.h"

#include "kqz/ascii.h"
#include "kqzapi.h"
#include "kqzaumem.h"
#include "kqzautrace.h"

#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"

#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kqz::lg {
namespace {

// Dialog 2500 and its controls.
constexpr ULONG kLogonDialog = 2500;
constexpr ULONG kUserField = 25011, kPasswordField = 25012, kServerBox = 25019;
constexpr ULONG kHelpButton = 25013, kLogonButton = 25014, kCancelButton = 25015, kChangeButton = 25020;
// Dialog 2502 (password change).
constexpr ULONG kChangeDialog = 2502;
constexpr ULONG kNewField = 25021, kVerifyField = 25025, kChangeOk = 25022, kChangeCancel = 25023, kChangeHelp = 25024;
constexpr ULONG kHelpTable = 8100;
constexpr ULONG kHelpTitleString = 25071;
// Help panels.
constexpr ULONG kLogonPanel = 51001, kChangePanel = 51250, kKeysPanel = 10542;

// The reply of the logon thread, and the dialog's own note to hide itself
// while an automatic logon runs.
constexpr ULONG WM_LOGON_REPLY = 12116;
constexpr ULONG WM_LOGON_HIDE = WM_USER + 1;

// Messages.
constexpr ULONG kMsgRetry = 6733, kMsgLocked = 6734, kMsgRevoked = 6731, kMsgOtherLogonExt = 2712,
                kMsgOtherLogon = 2713, kMsgExpired = 2959, kMsgChanged = 2960, kMsgWarning = 4300, kMsgNoMemory = 6599,
                kMsgNoHelp = 6794, kMsgSamePassword = 6741, kMsgVerify = 6721, kMsgNoThread = 6516;

// Library-server answers.
constexpr ULONG kRcOtherLogon = 3016, kRcExpired = 3031, kRcPrivRefused = 6288;
constexpr ULONG kExtOtherWorkstation = 7213, kExtLocked = 8635, kExtRevoked = 8759;

constexpr ULONG kServerListFirst = 50;
constexpr const char *kAdminUser = "KQZADMIN";
constexpr ULONG kStack = 64 * 1024;

// The request of one logon attempt: built by the dialog, read by the logon
// thread, handed back with the reply. Its secrets are wiped when it goes.
struct LOGONREQUEST {
    char szServer[LOGON_SERVER_SIZE];
    char szApplication[LOGON_USERID_SIZE];
    char szUserID[LOGON_USERID_SIZE];
    char szPassword[LOGON_PASSWORD_SIZE];
    char szNewPassword[LOGON_PASSWORD_SIZE];
    const char *pszProxyID;
    const char *pszProxyScope;
    ULONG ulSessionType;
    ASYNCCTLSTRUCT *pAsync;
    RCSTRUCT rc;
    HWND hwndDialog;
};
void FreeRequest(LOGONREQUEST *r)
{
    if (!r)
        return;
    sodium_memzero(r, sizeof *r);
    DA_FREE(r);
}

class ServerList;
class EarlyLogon;

// An entry of a start step's module, found by name once per logon: 0 and the
// entry, or the failure's code.
template <class F>
struct StartEntry {
    bool found = false;
    ULONG rc = 0;
    F fn = nullptr;
};
using PFNSIMOPSINITENV = ULONG (*)(ULONG, ULONG, const char *, const char *, const char *, const char *, const char *,
                                   RCSTRUCT *);
// As the configuration module declares it: a 16-bit result and string number.
using PFNQX3INITAUCNF = USHORT (*)(SIMSESSION *, const char *, HWND, HAB, USHORT, const char *);

// The state of the one logon dialog of the process.
struct Dialog {
    LOGONSTRUCT *rec = nullptr;
    HWND help = 0;
    bool inProgress = false, automatic = false, passwordChanged = false;
    ULONG result = 0;
    HWND ownerFrame = 0;
    HAB hab = 0;
    ServerList *servers = nullptr;
    EarlyLogon *early = nullptr;
    StartEntry<PFNSIMOPSINITENV> imageStart;
    StartEntry<PFNQX3INITAUCNF> configLoad;
};
Dialog dlg;

std::string_view Field(const char *text, size_t size)
{
    return Bounded(text, size - 1);
}

std::string Text(HWND hwnd, ULONG id, size_t chars)
{
    std::vector<char> buf(chars * 4 + 1, '\0');
    WinQueryDlgItemText(hwnd, id, static_cast<LONG>(buf.size()), buf.data());
    return buf.data();
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (kqz::AsciiUpper(a[i]) != kqz::AsciiUpper(b[i]))
            return false;
    return true;
}

void Pointer(LONG which)
{
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, which, FALSE));
}

void Enable(HWND hwnd, ULONG id, bool on)
{
    WinEnableWindow(WinWindowFromID(hwnd, id), on ? TRUE : FALSE);
}

USHORT Error(HWND owner, ULONG msgno, ULONG style, const char *insert = nullptr)
{
    return MsgDisplayErr(owner, 0, 0, dlg.rec ? dlg.rec->szCaption : "", msgno, style, msgno, nullptr, insert, nullptr);
}

USHORT Info(HWND owner, ULONG msgno, ULONG style, const char *insert = nullptr)
{
    return MsgDisplayMsg(owner, 0, 0, dlg.rec ? dlg.rec->szCaption : "", msgno, style, msgno, insert, nullptr);
}

// Change password and Logon disabled, Cancel and Help enabled, the new
// password and the password field cleared; the person types the password
// again.
void RetryState(HWND hwnd, bool clearPassword)
{
    Enable(hwnd, kChangeButton, false);
    Enable(hwnd, kLogonButton, false);
    Enable(hwnd, kCancelButton, true);
    Enable(hwnd, kHelpButton, true);
    if (clearPassword) {
        sodium_memzero(dlg.rec->szNewPassword, sizeof dlg.rec->szNewPassword);
        WinSetDlgItemText(hwnd, kPasswordField, "");
    }
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, kPasswordField));
}

void EndDialog(HWND hwnd, ULONG result, ULONG secondary)
{
    dlg.result = result;
    dlg.rec->ulSecondaryRC = secondary;
    WinDismissDlg(hwnd, result == 0 ? DID_OK : DID_CANCEL);
}

void MakeHelp(HWND hwnd)
{
    std::string caption(Field(dlg.rec->szCaption, sizeof dlg.rec->szCaption));
    if (size_t dash = caption.rfind('-'); dash != std::string::npos)
        caption.erase(dash);
    char tail[64] = {};
    WinLoadString(dlg.hab, ResourceModule(), kHelpTitleString, sizeof tail, tail);
    char title[64];
    CopyCut(title, sizeof title, caption + tail);
    std::string libs(Field(dlg.rec->szHelpLibs, sizeof dlg.rec->szHelpLibs));
    HELPINIT hi{};
    hi.cb = sizeof hi;
    hi.phtHelpTable = HELPTABLE_RESOURCE(kHelpTable);
    hi.hmodHelpTableModule = ResourceModule();
    hi.pszHelpWindowTitle = title;
    hi.fShowPanelId = CMIC_SHOW_PANEL_ID;
    hi.pszHelpLibraryName = libs.c_str();
    dlg.help = WinCreateHelpInstance(dlg.hab, &hi);
    if (!dlg.help)
        Info(hwnd, kMsgNoHelp, MB_OK | MB_INFORMATION);
}

// The library servers of the workstation, read with a buffer that grows
// while the list answers that it has no room.
ULONG ReadServers(std::vector<SERVERINFOSTRUCT> &out)
{
    ULONG entries = kServerListFirst;
    for (;;) {
        out.assign(entries, SERVERINFOSTRUCT{});
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        LONG r = Qx3ListServers(out.data(), entries * SERVERINFOSTRUCT_SIZE, 0, &rc);
        if (r == 8175 && rc.ulParam2 > entries) {
            entries = static_cast<ULONG>(rc.ulParam2);
            continue;
        }
        if (r != 0)
            return static_cast<ULONG>(r);
        out.resize(std::min<size_t>(rc.ulParam2, entries));
        return 0;
    }
}

// The server list, read on a thread of its own from the start of the logon:
// the read needs nothing of the dialog, which is made from its template
// meanwhile, and the dialog takes the list where it fills its server box. A
// thread that cannot be started leaves the read to the dialog.
class ServerList {
public:
    ServerList()
    {
        try {
            worker_ = std::thread([this] { rc_ = ReadServers(servers_); });
        } catch (const std::system_error &) {
        }
    }
    ~ServerList()
    {
        if (worker_.joinable())
            worker_.join();
    }
    ServerList(const ServerList &) = delete;
    ServerList &operator=(const ServerList &) = delete;

    // 0 with the servers, or the list's code.
    ULONG Take(std::vector<SERVERINFOSTRUCT> &out)
    {
        if (worker_.joinable())
            worker_.join();
        else
            rc_ = ReadServers(servers_);
        out = std::move(servers_);
        return rc_;
    }

private:
    std::vector<SERVERINFOSTRUCT> servers_;
    ULONG rc_ = 0;
    std::thread worker_;
};

ULONG TypeNumber(std::string_view type)
{
    if (type == "KQZLSZYR")
        return 1;
    if (type == "KQZLSKAL")
        return 2;
    if (type == "KQZLSPEW")
        return 3;
    return 0;
}

const char *TypeText(ULONG n)
{
    switch (n) {
    case 1: return "KQZLSZYR";
    case 2: return "KQZLSKAL";
    case 3: return "KQZLSPEW";
    default: return "";
    }
}

void SelectServer(HWND hwnd, std::string_view server, bool caseSensitive)
{
    std::string s(server);
    LONG i = static_cast<LONG>(LONGFROMMR(
        WinSendDlgItemMsg(hwnd, kServerBox, LM_SEARCHSTRING,
                          MPFROM2SHORT(caseSensitive ? LSS_CASESENSITIVE : 0, LIT_FIRST), MPFROMP(s.c_str()))));
    if (s.empty() || i < 0)
        i = 0;
    WinSendDlgItemMsg(hwnd, kServerBox, LM_SELECTITEM, MPFROMSHORT(i), MPFROMSHORT(TRUE));
}

MRESULT InitLogon(HWND hwnd, LOGONSTRUCT *rec)
{
    dlg.passwordChanged = dlg.inProgress = dlg.automatic = false;
    dlg.rec = rec;
    const auto user = Field(rec->szUserID, sizeof rec->szUserID), pw = Field(rec->szPassword, sizeof rec->szPassword),
               server = Field(rec->szServer, sizeof rec->szServer);
    dlg.automatic = !user.empty() && !pw.empty() && !server.empty();
    if (rec->szCaption[0])
        WinSetWindowText(hwnd, std::string(Field(rec->szCaption, sizeof rec->szCaption)).c_str());
    dlg.hab = WinQueryAnchorBlock(rec->hwndOwner);
    MakeHelp(hwnd);
    Enable(hwnd, kLogonButton, false);
    Enable(hwnd, kChangeButton, false);
    MakeDefaultButton(hwnd, kCancelButton);
    Pointer(SPTR_WAIT);
    if (dlg.help)
        WinAssociateHelpInstance(dlg.help, hwnd);
    // Shown only once its fields are filled: what a person types while the server list is
    // read would otherwise be overwritten by the fill, and an Enter meet Cancel as default.
    CenterDialog(HWND_DESKTOP, hwnd, FALSE);
    if (HSWITCH sw = dlg.ownerFrame ? WinQuerySwitchHandle(dlg.ownerFrame, 0) : 0) {
        SWCNTRL sc{};
        if (WinQuerySwitchEntry(sw, &sc) == 0) {
            sc.hwnd = hwnd;
            char title[MAXNAMEL + 1] = {};
            WinQueryWindowText(hwnd, sizeof title, title);
            CopyCut(sc.szSwtitle, MAXNAMEL + 1, title);
            WinChangeSwitchEntry(sw, &sc);
        }
    }
    std::vector<SERVERINFOSTRUCT> servers;
    if (ULONG r = dlg.servers ? dlg.servers->Take(servers) : ReadServers(servers); r != 0) {
        EndDialog(hwnd, LG_RC_SERVER_LIST, r);
        return MRFROMLONG(FALSE);
    }
    for (size_t k = servers.size(); k-- > 0;) {
        const auto type = Field(servers[k].szServerType, sizeof servers[k].szServerType);
        if (type.substr(0, 5) != "KQZLS")
            continue;
        const std::string name(Field(servers[k].szServerName, sizeof servers[k].szServerName));
        LONG at = static_cast<LONG>(LONGFROMMR(
            WinSendDlgItemMsg(hwnd, kServerBox, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(name.c_str()))));
        if (at >= 0)
            WinSendDlgItemMsg(hwnd, kServerBox, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(TypeNumber(type)));
    }
    SelectServer(hwnd, server, true);
    WinSendDlgItemMsg(hwnd, kUserField, EM_SETTEXTLIMIT, MPFROMSHORT(LOGON_USERID_SIZE - 1), MPVOID);
    WinSendDlgItemMsg(hwnd, kPasswordField, EM_SETTEXTLIMIT, MPFROMSHORT(LOGON_PASSWORD_SIZE - 1), MPVOID);
    WinSetDlgItemText(hwnd, kUserField, std::string(user).c_str());
    WinSetDlgItemText(hwnd, kPasswordField, std::string(pw).c_str());
    Pointer(SPTR_ARROW);
    if (!dlg.automatic) {
        WinShowWindow(hwnd, TRUE);
        return MRFROMLONG(FALSE);
    }
    SelectServer(hwnd, server, false);
    Enable(hwnd, kLogonButton, true);
    WinPostMsg(hwnd, WM_LOGON_HIDE, MPVOID, MPVOID);
    WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kLogonButton), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    return MRFROMLONG(TRUE);
}

// The buttons follow the fields: Logon and Change password only with both
// filled, Change password never for the built-in administrator.
void FollowFields(HWND hwnd)
{
    const std::string user = Text(hwnd, kUserField, LOGON_USERID_SIZE - 1);
    const std::string pw = Text(hwnd, kPasswordField, LOGON_PASSWORD_SIZE - 1);
    if (!user.empty() && !pw.empty()) {
        Enable(hwnd, kLogonButton, true);
        Enable(hwnd, kChangeButton, !EqualNoCase(user, kAdminUser));
        HWND focus = WinQueryFocus(HWND_DESKTOP);
        if (focus != WinWindowFromID(hwnd, kChangeButton) && focus != WinWindowFromID(hwnd, kCancelButton))
            MakeDefaultButton(hwnd, kLogonButton);
    } else {
        Enable(hwnd, kLogonButton, false);
        Enable(hwnd, kChangeButton, false);
        MakeDefaultButton(hwnd, kCancelButton);
    }
}

// An attempt's request as the logon command fills it: user id, password and
// server as typed, trailing blanks removed from user id and password, the
// record's session type and new password.
void FillRequest(LOGONREQUEST *r, const LOGONSTRUCT *rec, std::string_view user, std::string_view pw,
                 std::string_view server)
{
    CopyCut(r->szUserID, sizeof r->szUserID, user);
    CopyCut(r->szPassword, sizeof r->szPassword, pw);
    CopyCut(r->szServer, sizeof r->szServer, server);
    StripTrailingBlanks(r->szUserID);
    StripTrailingBlanks(r->szPassword);
    r->ulSessionType = rec->ulSessionType;
    CopyCut(r->szNewPassword, sizeof r->szNewPassword, Field(rec->szNewPassword, sizeof rec->szNewPassword));
    r->rc.ulStruct = RCSTRUCT_STRUCT;
}

bool SameAttempt(const LOGONREQUEST &a, const LOGONREQUEST &b)
{
    return std::memcmp(a.szServer, b.szServer, sizeof a.szServer) == 0 &&
           std::memcmp(a.szUserID, b.szUserID, sizeof a.szUserID) == 0 &&
           std::memcmp(a.szPassword, b.szPassword, sizeof a.szPassword) == 0 &&
           std::memcmp(a.szNewPassword, b.szNewPassword, sizeof a.szNewPassword) == 0 &&
           a.ulSessionType == b.ulSessionType;
}

void CallLogon(LOGONREQUEST *r)
{
    (void)ZarUdiLogon(r->szServer, r->szApplication, r->szUserID, r->szPassword,
                      r->szNewPassword[0] ? r->szNewPassword : nullptr, r->pszProxyID, r->pszProxyScope,
                      r->ulSessionType, r->pAsync, &r->rc);
}

void PostReply(LOGONREQUEST *r)
{
    if (!WinPostMsg(r->hwndDialog, WM_LOGON_REPLY, MPFROMP(r), MPVOID))
        FreeRequest(r); // the dialog is gone
}

void LogonThread(void *arg)
{
    auto *r = static_cast<LOGONREQUEST *>(arg);
    CallLogon(r);
    PostReply(r);
}

// An automatic logon's attempt, made from the record as soon as the logon
// starts, while the server list is read and the dialog made. The dialog's
// own first attempt takes it over when it asks for the same (the record's
// server is the one the list offers, spelt alike): the library server's
// reply then comes to the dialog as the reply of that attempt, and nothing
// else tells the two apart. An attempt the dialog does not take over (the
// list offers the server spelt otherwise, or another one) is undone before
// the dialog's own goes out: awaited, and a session it opened ended.
class EarlyLogon {
public:
    explicit EarlyLogon(const LOGONSTRUCT *rec)
    {
        early_ = static_cast<LOGONREQUEST *>(DA_ALLOC(sizeof(LOGONREQUEST)));
        if (!early_)
            return;
        FillRequest(early_, rec, Field(rec->szUserID, sizeof rec->szUserID),
                    Field(rec->szPassword, sizeof rec->szPassword), Field(rec->szServer, sizeof rec->szServer));
        try {
            worker_ = std::thread([this] {
                CallLogon(early_);
                std::lock_guard lk(lock_);
                done_ = true;
                if (taker_)
                    Hand();
                answered_.notify_all();
            });
        } catch (const std::system_error &) {
            FreeRequest(early_);
            early_ = nullptr;
        }
    }
    ~EarlyLogon()
    {
        Undo();
        if (worker_.joinable())
            worker_.join();
        FreeRequest(early_);
    }
    EarlyLogon(const EarlyLogon &) = delete;
    EarlyLogon &operator=(const EarlyLogon &) = delete;

    // The dialog's attempt r, about to go out: true when it is this one, whose
    // reply then reaches the dialog as r's; false when the dialog makes its
    // own, after this one is undone. Only the first attempt is asked.
    bool Take(LOGONREQUEST *r)
    {
        {
            std::lock_guard lk(lock_);
            if (early_ && !settled_ && SameAttempt(*early_, *r)) {
                settled_ = true;
                taker_ = r;
                if (done_)
                    Hand();
                return true;
            }
        }
        Undo();
        return false;
    }

private:
    // The reply handed to the dialog as its attempt's; under the lock.
    void Hand()
    {
        taker_->rc = early_->rc;
        PostReply(taker_);
        taker_ = nullptr;
    }

    void Undo()
    {
        std::unique_lock lk(lock_);
        if (!early_ || settled_)
            return;
        settled_ = true;
        answered_.wait(lk, [this] { return done_; });
        const RCSTRUCT &rc = early_->rc;
        auto *session = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        const bool loggedOn = rc.ulRC == 0 || (rc.ulRC >= 3355 && rc.ulRC <= 3358);
        lk.unlock();
        if (!loggedOn || !session)
            return;
        RCSTRUCT done{};
        done.ulStruct = RCSTRUCT_STRUCT;
        if (rc.ulParam2)
            (void)ZarUdiFree(session, reinterpret_cast<void *>(rc.ulParam2), &done);
        done = RCSTRUCT{};
        done.ulStruct = RCSTRUCT_STRUCT;
        (void)ZarUdiLogoff(session, nullptr, &done);
    }

    LOGONREQUEST *early_ = nullptr;
    std::mutex lock_;
    std::condition_variable answered_;
    bool done_ = false, settled_ = false;
    LOGONREQUEST *taker_ = nullptr;
    std::thread worker_;
};

template <class F>
ULONG Entry(StartEntry<F> &e, const char *module, const char *name)
{
    if (e.found)
        return e.rc;
    e.found = true;
    char fail[64] = {};
    HMODULE h = 0;
    PFN p = nullptr;
    if (DosLoadModule(fail, sizeof fail, module, &h) != NO_ERROR)
        e.rc = LG_RC_MODULE_LOAD;
    else if (DosQueryProcAddr(h, 0, name, &p) != NO_ERROR || !p)
        e.rc = LG_RC_NO_ENTRY;
    else
        e.fn = reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
    return e.rc;
}

ULONG ImageStartEntry()
{
    return Entry(dlg.imageStart, "DorvENV", "SimOpsInitEnv");
}

ULONG ConfigLoadEntry()
{
    return Entry(dlg.configLoad, "KQZOAUCF", "Qx3InitAuCnf");
}

void Busy(HWND hwnd, bool busy)
{
    for (ULONG id : {kLogonButton, kCancelButton, kHelpButton, kChangeButton})
        Enable(hwnd, id, !busy);
    if (HWND sys = WinWindowFromID(hwnd, FID_SYSMENU))
        WinEnableWindow(sys, busy ? FALSE : TRUE);
    dlg.inProgress = busy;
}

void StartLogon(HWND hwnd)
{
    auto *r = static_cast<LOGONREQUEST *>(DA_ALLOC(sizeof(LOGONREQUEST)));
    if (!r) {
        dlg.result = LG_RC_NO_MEMORY;
        dlg.rec->ulSecondaryRC = LG_RC_NO_MEMORY;
        Error(hwnd, kMsgNoMemory, MB_OK);
        return;
    }
    Busy(hwnd, true);
    FillRequest(r, dlg.rec, Text(hwnd, kUserField, LOGON_USERID_SIZE - 1),
                Text(hwnd, kPasswordField, LOGON_PASSWORD_SIZE - 1), Text(hwnd, kServerBox, LOGON_SERVER_SIZE - 1));
    r->hwndDialog = hwnd;
    dlg.rec->szServerType[0] = '\0';
    Pointer(SPTR_WAIT);
    TID tid = 0;
    if (dlg.early && dlg.early->Take(r)) {
        // The automatic logon's attempt, already on its way.
    } else if (DosCreateThread(&tid, LogonThread, r, 0, kStack) != NO_ERROR) {
        // Never a dialog with every button disabled: it ends, and says why.
        FreeRequest(r);
        Busy(hwnd, false);
        Pointer(SPTR_ARROW);
        Error(hwnd, kMsgNoThread, MB_OK);
        EndDialog(hwnd, LG_RC_NO_THREAD, LG_RC_NO_THREAD);
        return;
    }
    // The modules of the start steps are found while the library server
    // answers; a failure to find them counts only when their step comes.
    if (dlg.rec->fStartImage)
        (void)ImageStartEntry();
    if (dlg.rec->fLoadConfig)
        (void)ConfigLoadEntry();
}

// A logon that went through (also with a warning): the session, the stored
// privilege string, and a changed password made the current one.
void LoggedOn(HWND hwnd, LOGONREQUEST *r)
{
    dlg.rec->hSession = reinterpret_cast<SIMSESSION *>(r->rc.ulParam1);
    dlg.rec->pUserLogonInfo = reinterpret_cast<void *>(r->rc.ulParam2);
    if (auto *info = static_cast<USERLOGONINFOSTRUCT *>(dlg.rec->pUserLogonInfo))
        SetPrivString(std::string(Field(info->szPrivString, sizeof info->szPrivString)).c_str());
    if (dlg.passwordChanged) {
        CopyCut(dlg.rec->szPassword, sizeof dlg.rec->szPassword, Field(r->szNewPassword, sizeof r->szNewPassword));
        SetPassword(dlg.rec->szPassword);
        Info(hwnd, kMsgChanged, MB_OK | MB_INFORMATION);
        dlg.passwordChanged = false;
    }
}

bool RunChangeDialog(HWND hwnd);

void Reply(HWND hwnd, LOGONREQUEST *r)
{
    dlg.automatic = dlg.inProgress = false;
    if (HWND sys = WinWindowFromID(hwnd, FID_SYSMENU))
        WinEnableWindow(sys, TRUE);
    Pointer(SPTR_ARROW);
    LOGONSTRUCT *rec = dlg.rec;
    CopyCut(rec->szUserID, sizeof rec->szUserID, Field(r->szUserID, sizeof r->szUserID));
    CopyCut(rec->szServer, sizeof rec->szServer, Field(r->szServer, sizeof r->szServer));
    CopyCut(rec->szPassword, sizeof rec->szPassword, Field(r->szPassword, sizeof r->szPassword));
    SetPassword(rec->szPassword);
    LONG sel = static_cast<LONG>(
        LONGFROMMR(WinSendDlgItemMsg(hwnd, kServerBox, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
    ULONG type =
        sel >= 0 ? LONGFROMMR(WinSendDlgItemMsg(hwnd, kServerBox, LM_QUERYITEMHANDLE, MPFROMSHORT(sel), MPVOID)) : 0;
    CopyCut(rec->szServerType, sizeof rec->szServerType, TypeText(type));
    const ULONG code = r->rc.ulRC, ext = r->rc.ulExtRC;
    const std::string codeText = std::to_string(code);
    // Retry states keep the dialog for another attempt; these enable Cancel and Help again.
    Enable(hwnd, kCancelButton, true);
    Enable(hwnd, kHelpButton, true);
    if (code == 0) {
        LoggedOn(hwnd, r);
        EndDialog(hwnd, 0, 0);
    } else if (code >= 3355 && code <= 3358) {
        LoggedOn(hwnd, r);
        WinAlarm(HWND_DESKTOP, WA_NOTE);
        Error(hwnd, kMsgWarning, MB_OK | MB_INFORMATION, codeText.c_str());
        EndDialog(hwnd, 0, code);
    } else if ((code >= 3010 && code <= 3013) || code == 6240 || code == 6243 || code == 6245) {
        Error(hwnd, kMsgRetry, MB_OK, codeText.c_str());
        RetryState(hwnd, true);
        MakeDefaultButton(hwnd, kCancelButton);
        dlg.passwordChanged = false;
    } else if (code == kRcOtherLogon) {
        const ULONG msg = ext == kExtOtherWorkstation ? kMsgOtherLogonExt : kMsgOtherLogon;
        if (Info(hwnd, msg, MB_OKCANCEL | MB_WARNING, codeText.c_str()) == MBID_OK) {
            RCSTRUCT rc{};
            rc.ulStruct = RCSTRUCT_STRUCT;
            (void)ZarUdiLogoffPatron(reinterpret_cast<SIMSESSION *>(r->rc.ulParam1), rec->szUserID, rec->szPassword,
                                     nullptr, &rc);
            for (ULONG id : {kChangeButton, kLogonButton, kCancelButton, kHelpButton})
                Enable(hwnd, id, true);
            Enable(hwnd, kChangeButton, !EqualNoCase(Field(rec->szUserID, sizeof rec->szUserID), kAdminUser));
        } else {
            RetryState(hwnd, ext == kExtOtherWorkstation);
            MakeDefaultButton(hwnd, kLogonButton);
            dlg.passwordChanged = false;
        }
    } else if (code == kRcExpired) {
        sodium_memzero(rec->szNewPassword, sizeof rec->szNewPassword);
        Info(hwnd, kMsgExpired, MB_OK | MB_INFORMATION);
        if (RunChangeDialog(hwnd)) {
            dlg.passwordChanged = true;
            Enable(hwnd, kLogonButton, false);
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kLogonButton), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        } else {
            FollowFields(hwnd);
        }
    } else if (code == kRcPrivRefused && (ext == kExtLocked || ext == kExtRevoked)) {
        Error(hwnd, ext == kExtLocked ? kMsgLocked : kMsgRevoked, MB_OK);
        RetryState(hwnd, true);
        MakeDefaultButton(hwnd, kCancelButton);
        dlg.passwordChanged = false;
    } else {
        dlg.passwordChanged = false;
        EndDialog(hwnd, LG_RC_REFUSED, code);
    }
    FreeRequest(r);
}

// Password-change dialog 2502.
MRESULT ChangeFollow(HWND hwnd)
{
    const bool both = !Text(hwnd, kNewField, 8).empty() && !Text(hwnd, kVerifyField, 8).empty();
    Enable(hwnd, kChangeOk, both);
    MakeDefaultButton(hwnd, both ? kChangeOk : kChangeCancel);
    return nullptr;
}

MRESULT ChangeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        CenterDialog(HWND_DESKTOP, hwnd, TRUE);
        char tmpl[160] = {};
        WinQueryWindowText(hwnd, sizeof tmpl, tmpl);
        std::string title(tmpl);
        if (size_t at = title.find("%1"); at != std::string::npos)
            title.replace(at, 2, std::string(Field(dlg.rec->szUserID, sizeof dlg.rec->szUserID)));
        char cut[80];
        CopyCut(cut, sizeof cut, title);
        WinSetWindowText(hwnd, cut);
        WinSendDlgItemMsg(hwnd, kNewField, EM_SETTEXTLIMIT, MPFROMSHORT(LOGON_PASSWORD_SIZE - 1), MPVOID);
        WinSendDlgItemMsg(hwnd, kVerifyField, EM_SETTEXTLIMIT, MPFROMSHORT(LOGON_PASSWORD_SIZE - 1), MPVOID);
        Enable(hwnd, kChangeOk, false);
        MakeDefaultButton(hwnd, kChangeCancel);
        if (dlg.help)
            WinAssociateHelpInstance(dlg.help, hwnd);
        return MRFROMLONG(FALSE);
    }
    case WM_CONTROL:
        if (SHORT2FROMMP(mp1) == EN_CHANGE)
            return ChangeFollow(hwnd);
        return nullptr;
    case WM_CHAR: {
        ChangeFollow(hwnd);
        if (!WinIsWindowEnabled(WinWindowFromID(hwnd, kChangeOk)) &&
            TabToCancel(hwnd, SHORT2FROMMP(mp2), SHORT1FROMMP(mp1), kChangeOk, kChangeCancel, kNewField, kVerifyField))
            return MRFROMLONG(TRUE);
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kChangeOk: {
            const std::string pw = Text(hwnd, kNewField, 8);
            CopyCut(dlg.rec->szNewPassword, sizeof dlg.rec->szNewPassword, pw);
            if (EqualNoCase(pw, Field(dlg.rec->szPassword, sizeof dlg.rec->szPassword))) {
                Error(hwnd, kMsgSamePassword, MB_OK | MB_INFORMATION);
                WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, kNewField));
            } else if (!EqualNoCase(Text(hwnd, kVerifyField, 8), pw)) {
                Error(hwnd, kMsgVerify, MB_OK);
                WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, kVerifyField));
            } else {
                WinDismissDlg(hwnd, DID_OK);
            }
            return nullptr;
        }
        case kChangeHelp:
            if (dlg.help)
                WinSendMsg(dlg.help, HM_DISPLAY_HELP, MPFROMSHORT(kChangePanel), MPFROMSHORT(HM_RESOURCEID));
            return nullptr;
        case kChangeCancel:
        case DID_CANCEL:
            sodium_memzero(dlg.rec->szNewPassword, sizeof dlg.rec->szNewPassword);
            WinDismissDlg(hwnd, DID_CANCEL);
            return nullptr;
        default: return nullptr;
        }
    case WM_CLOSE: WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kChangeCancel), MPVOID); return nullptr;
    case HM_QUERY_KEYS_HELP: return MRFROMLONG(kKeysPanel);
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

bool RunChangeDialog(HWND hwnd)
{
    return WinDlgBox(HWND_DESKTOP, hwnd, ChangeDlgProc, ResourceModule(), kChangeDialog, dlg.rec) == DID_OK;
}

MRESULT LogonDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: return InitLogon(hwnd, static_cast<LOGONSTRUCT *>(PVOIDFROMMP(mp2)));
    case WM_LOGON_HIDE:
    case WM_PAINT:
        if (dlg.automatic)
            WinShowWindow(hwnd, FALSE);
        return msg == WM_PAINT ? WinDefDlgProc(hwnd, msg, mp1, mp2) : nullptr;
    case WM_CONTROL:
        if (!dlg.inProgress && (SHORT2FROMMP(mp1) == EN_CHANGE || SHORT2FROMMP(mp1) == CBN_EFCHANGE))
            FollowFields(hwnd);
        return nullptr;
    case WM_CHAR: {
        if (dlg.inProgress)
            return MRFROMLONG(TRUE);
        FollowFields(hwnd);
        if (!WinIsWindowEnabled(WinWindowFromID(hwnd, kLogonButton)) &&
            TabToCancel(hwnd, SHORT2FROMMP(mp2), SHORT1FROMMP(mp1), kLogonButton, kCancelButton, kUserField,
                        kServerBox))
            return MRFROMLONG(TRUE);
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
    case WM_LOGON_REPLY: Reply(hwnd, static_cast<LOGONREQUEST *>(PVOIDFROMMP(mp1))); return nullptr;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kLogonButton:
        case DID_OK:
            if (!dlg.inProgress)
                StartLogon(hwnd);
            return nullptr;
        case kChangeButton: {
            CopyCut(dlg.rec->szUserID, sizeof dlg.rec->szUserID, Text(hwnd, kUserField, 8));
            CopyCut(dlg.rec->szPassword, sizeof dlg.rec->szPassword, Text(hwnd, kPasswordField, 8));
            if (RunChangeDialog(hwnd)) {
                dlg.passwordChanged = true;
                WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kLogonButton), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            }
            return nullptr;
        }
        case kHelpButton:
            if (dlg.help)
                WinSendMsg(dlg.help, HM_DISPLAY_HELP, MPFROMSHORT(kLogonPanel), MPFROMSHORT(HM_RESOURCEID));
            return nullptr;
        case kCancelButton:
        case DID_CANCEL:
            if (!dlg.inProgress)
                EndDialog(hwnd, LG_RC_CANCELLED, LG_RC_CANCELLED);
            return nullptr;
        default: return nullptr;
        }
    case WM_CLOSE: WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kCancelButton), MPVOID); return nullptr;
    case HM_QUERY_KEYS_HELP: return MRFROMLONG(kKeysPanel);
    case WM_MOUSEMOVE: Pointer(dlg.inProgress ? SPTR_WAIT : SPTR_ARROW); return MRFROMLONG(TRUE);
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

void Logoff(LOGONSTRUCT *rec)
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    (void)ZarUdiLogoff(rec->hSession, nullptr, &rc);
}

// The image services: the work and exits folders under the installation's
// root as the kernel layer reports it.
ULONG StartImageServices(LOGONSTRUCT *rec)
{
    if (ULONG r = ImageStartEntry(); r != 0)
        return r;
    const std::string root = KqzRootDir();
    const std::string work = root + "/WORK", exits = root + "/DAPEXITS";
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    (void)rec;
    return dlg.imageStart.fn(0, 0, work.c_str(), exits.c_str(), "KQZOFI", "KQZOFO", "KQZODAMS.HLP", &rc);
}

// Qx3InitAuCnf's answer for a library server name longer than its settings groups take.
constexpr ULONG kSettingsServerNameLong = 5433;

ULONG LoadConfiguration(LOGONSTRUCT *rec)
{
    if (ULONG r = ConfigLoadEntry(); r != 0)
        return r;
    const std::string user(Field(rec->szUserID, sizeof rec->szUserID)),
        server(Field(rec->szServer, sizeof rec->szServer));
    return dlg.configLoad.fn(rec->hSession, user.c_str(), rec->hwndOwner, dlg.hab, 25064, server.c_str());
}

} // namespace
} // namespace kqz::lg

namespace kqz::lg {
namespace {
ULONG Logon(LOGONSTRUCT *pLogon);
} // namespace
} // namespace kqz::lg

KQZ_BEGIN_C

ULONG Qx3Logon(LOGONSTRUCT *pLogon)
{
    DA_TRACE_ENTER("Qx3Logon");
    const ULONG result = kqz::lg::Logon(pLogon);
    DA_TRACE_EXIT("Qx3Logon");
    return result;
}

KQZ_END_C

namespace kqz::lg {
namespace {

ULONG Logon(LOGONSTRUCT *pLogon)
{
    if (!pLogon)
        return LG_RC_WINDOW;
    pLogon->fConfigLoaded = 1;
    pLogon->ulSecondaryRC = 0;
    if (pLogon->hmodResource) {
        SetResourceModule(pLogon->hmodResource);
    } else if (APIRET rc = LoadResourceModule(); rc != NO_ERROR) {
        pLogon->ulSecondaryRC = rc;
        return LG_RC_MODULE_LOAD;
    }
    const bool automatic = !Field(pLogon->szUserID, sizeof pLogon->szUserID).empty() &&
                           !Field(pLogon->szPassword, sizeof pLogon->szPassword).empty() &&
                           !Field(pLogon->szServer, sizeof pLogon->szServer).empty();
    // Only a server spelt as the workstation's list spells servers (upper
    // case) can be taken over by the dialog's first attempt; an early attempt
    // at another spelling would try the password a second time.
    const std::string_view recordServer = Field(pLogon->szServer, sizeof pLogon->szServer);
    const bool listSpelling =
        std::none_of(recordServer.begin(), recordServer.end(), [](unsigned char c) { return c >= 'a' && c <= 'z'; });
    std::optional<EarlyLogon> early;
    if (automatic && listSpelling)
        early.emplace(pLogon);
    ServerList servers;
    dlg = Dialog{};
    dlg.servers = &servers;
    dlg.early = early ? &*early : nullptr;
    dlg.ownerFrame = WinQueryWindow(pLogon->hwndOwner, QW_PARENT);
    pLogon->hSession = nullptr;
    dlg.result = LG_RC_WINDOW;
    const ULONG ran = WinDlgBox(HWND_DESKTOP, pLogon->hwndOwner, LogonDlgProc, ResourceModule(), kLogonDialog, pLogon);
    Pointer(SPTR_WAIT);
    ULONG result = 0;
    if (ran == DID_ERROR) {
        result = LG_RC_WINDOW;
        pLogon->ulSecondaryRC = ran;
    } else if (dlg.result == 0 && pLogon->hSession) {
        result = 0;
    } else if (dlg.result == LG_RC_CANCELLED) {
        result = 0;
    } else if (dlg.result == LG_RC_SERVER_LIST || dlg.result == LG_RC_REFUSED || dlg.result == LG_RC_NO_MEMORY ||
               dlg.result == LG_RC_NO_THREAD) {
        result = dlg.result;
    } else {
        result = LG_RC_WINDOW;
    }
    if (result == 0 && pLogon->hSession && pLogon->fStartImage) {
        if (dlg.ownerFrame)
            if (HSWITCH sw = WinQuerySwitchHandle(dlg.ownerFrame, 0)) {
                SWCNTRL sc{};
                if (WinQuerySwitchEntry(sw, &sc) == 0) {
                    sc.hwnd = dlg.ownerFrame;
                    WinChangeSwitchEntry(sw, &sc);
                }
            }
        if (ULONG r = StartImageServices(pLogon); r != 0) {
            result = LG_RC_IMAGE_START;
            pLogon->ulSecondaryRC = r;
            Error(pLogon->hwndOwner, LG_RC_IMAGE_START, MB_OK);
            Logoff(pLogon);
        }
    }
    if (result == 0 && pLogon->hSession && pLogon->fLoadConfig) {
        if (ULONG r = LoadConfiguration(pLogon); r == kSettingsServerNameLong) {
            // The store cannot group settings under a name that long: the session stays and
            // goes on without stored settings, which its caller tells the user.
            pLogon->fConfigLoaded = 0;
            pLogon->ulSecondaryRC = r;
        } else if (r != 0) {
            result = LG_RC_CONFIG_LOAD;
            pLogon->ulSecondaryRC = r;
            Error(pLogon->hwndOwner, LG_RC_CONFIG_LOAD, MB_OK);
            pLogon->fConfigLoaded = 0;
            Logoff(pLogon);
        }
    }
    Pointer(SPTR_ARROW);
    if (dlg.help)
        WinDestroyHelpInstance(dlg.help);
    dlg.help = 0;
    dlg.servers = nullptr;
    dlg.early = nullptr;
    return result;
}

} // namespace
} // namespace kqz::lg
