// The messaging logon dialog: the name, password and path the provider
// needs, up to three tries of the password, the session opened on OK. The
// password never leaves the entry field but for the one session-open call,
// and is never logged, traced or shown.
#include "mmint.h"

#include "kqzaumsg.h"
#include "kqzauwin.h"

#include "kqz/win_frame.h"

#include <cstring>

namespace kqz::mm {

namespace {

// Runs one logon attempt around the state that Binding() returns. On WM_INITDLG the dialog is
// filled from that state and the request is kept in the window's user pointer; edits of the name
// or password recompute whether OK is available. OK copies the fields back and opens the session.
// The outcome is left in logonSession and in the dismissal code: cancel, close and a final failure
// leave the session at 0.
inline constexpr ULONG kKeysHelpQuery = 560;
// badPasswords starts at 0. Two refusals raise it to 1 and then 2; at the third, 2 < 2 is false
// and the dialog ends.
inline constexpr uint16_t kMostBadPasswords = 2; // earlier failures that still allow another try

// Ties a label and its entry field to the BindingState flag that says whether the value is wanted,
// so Initialise can treat the fields in one loop.
struct Field {
    ULONG label, entry;
    uint16_t BindingState::*needed;
};
// The order matters: the first needed field here receives the focus.
constexpr Field kFields[] = {
    {kIdLogonNameLabel, kIdLogonName, &BindingState::nameNeeded},
    {kIdLogonPasswordLabel, kIdLogonPassword, &BindingState::passwordNeeded},
    {kIdLogonPathLabel, kIdLogonPath, &BindingState::pathNeeded},
};

// Gives null when the dialog was opened without a request, which Initialise allows.
SIMSESSION *SessionOf(HWND hwnd)
{
    auto *head = static_cast<rq::RequestHead *>(WinQueryWindowPtr(hwnd, QWL_USER));
    return head ? head->session : nullptr;
}

void Initialise(HWND hwnd, rq::RequestHead *request)
{
    BindingState &b = Binding();
    if (!CreateHelpInstance(hwnd, 0))
        Log(kSourceVim, __LINE__, kLogNoHelp, 0, "CreateHelpInstance");
    WinSetWindowPtr(hwnd, QWL_USER, request);
    MM_GetSavedWindowPos(request ? request->session : nullptr, hwnd, kPosLogon);
    MM_EnableFirstGroupPB(hwnd, kIdLogonOk, kIdCancel, false);
    WinSendDlgItemMsg(hwnd, kIdLogonName, EM_SETTEXTLIMIT, MPFROMSHORT(kLogonNameSize - 1), MPVOID);
    WinSendDlgItemMsg(hwnd, kIdLogonPassword, EM_SETTEXTLIMIT, MPFROMSHORT(kLogonPasswordSize - 1), MPVOID);
    WinSendDlgItemMsg(hwnd, kIdLogonPath, EM_SETTEXTLIMIT, MPFROMSHORT(kLogonPathSize - 1), MPVOID);
    WinSetDlgItemText(hwnd, kIdLogonName, b.logonName);
    WinSetDlgItemText(hwnd, kIdLogonPath, b.logonPath);
    ULONG first = 0;
    for (const Field &f : kFields) {
        // A field that isn't needed keeps its text but can't be edited, and its label is greyed.
        if (!(b.*f.needed)) {
            WinEnableWindow(WinWindowFromID(hwnd, f.label), FALSE);
            WinSendDlgItemMsg(hwnd, f.entry, EM_SETREADONLY, MPFROMLONG(TRUE), MPVOID);
        } else if (first == 0) {
            first = f.entry;
        }
    }
    // Posted, not set here, so the focus moves only after WM_INITDLG has been handled. A value of
    // 0 means no field is needed.
    if (first != 0)
        WinPostMsg(hwnd, kMsgSetFocus, MPFROMLONG(first), MPVOID);
    b.badPasswords = 0;
    const std::string title = LoadText(request ? request->resource : 0, kStrLogonTitle);
    EU_AddWindowToTaskList(hwnd, title.c_str());
}

// OK only while every needed one of name and password holds something.
void CheckOk(HWND hwnd)
{
    const BindingState &b = Binding();
    char name[kLogonPathSize] = {};
    char password[kLogonPathSize] = {};
    WinQueryDlgItemText(hwnd, kIdLogonName, sizeof name, name);
    WinQueryDlgItemText(hwnd, kIdLogonPassword, sizeof password, password);
    // With both values needed, name "ANN" and an empty password give false. The path plays no
    // part, so an empty one doesn't hold OK back.
    const bool ok = (!b.nameNeeded || name[0]) && (!b.passwordNeeded || password[0]);
    std::memset(password, 0, sizeof password);
    MM_EnableFirstGroupPB(hwnd, kIdLogonOk, kIdCancel, ok);
}

void ShowError(HWND hwnd, ULONG msg)
{
    MsgDisplayError(hwnd, kStrCaption, nullptr, static_cast<uint16_t>(msg), MB_OK | MB_ERROR,
                    static_cast<uint16_t>(msg), nullptr);
}

void Ok(HWND hwnd)
{
    BindingState &b = Binding();
    MM_EnableFirstGroupPB(hwnd, kIdLogonOk, kIdCancel, false);
    WinQueryDlgItemText(hwnd, kIdLogonName, sizeof b.logonName, b.logonName);
    WinQueryDlgItemText(hwnd, kIdLogonPassword, sizeof b.logonPassword, b.logonPassword);
    WinQueryDlgItemText(hwnd, kIdLogonPath, sizeof b.logonPath, b.logonPath);
    // A value that isn't needed goes as null, whatever its field shows.
    const ULONG r = MM_OpenSession(b.pathNeeded ? b.logonPath : nullptr, b.nameNeeded ? b.logonName : nullptr,
                                   b.passwordNeeded ? b.logonPassword : nullptr, &b.logonSession);
    // Cleared before the result is looked at, so the password isn't held while an error box is
    // open.
    std::memset(b.logonPassword, 0, sizeof b.logonPassword);
    if (r == kRcOk) {
        WinDismissDlg(hwnd, MBID_OK);
        return;
    }
    b.logonSession = 0;
    // Only a wrong password keeps the dialog open. Other failures, and the third wrong password,
    // fall through to the final message and dismissal.
    if (r == kRcInvalidPassword && b.badPasswords < kMostBadPasswords) {
        ShowError(hwnd, kRcInvalidPassword);
        WinSetDlgItemText(hwnd, kIdLogonPassword, "");
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, kIdLogonPassword));
        ++b.badPasswords;
        return;
    }
    ShowError(hwnd, r == kRcInvalidPassword ? kRcLogonRefused : kRcLogonFailed);
    WinDismissDlg(hwnd, MBID_CANCEL);
}

} // namespace

MRESULT MM_LogonDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: Initialise(hwnd, static_cast<rq::RequestHead *>(PVOIDFROMMP(mp2))); return MRFROMLONG(TRUE);
    case WM_CONTROL: {
        const USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if ((id == kIdLogonName || id == kIdLogonPassword) && code == EN_CHANGE)
            CheckOk(hwnd);
        return MPVOID;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kIdLogonOk: Ok(hwnd); return MPVOID;
        case kIdCancel:
            Binding().logonSession = 0;
            WinDismissDlg(hwnd, MBID_CANCEL);
            return MPVOID;
        // Swallowed here, because the default dialog procedure dismisses the dialog on a
        // WM_COMMAND.
        default: return MPVOID;
        }
    case WM_CLOSE:
        Binding().logonSession = 0;
        WinDismissDlg(hwnd, MBID_CANCEL);
        return MPVOID;
    case WM_DESTROY:
        DestroyHelpInstance(hwnd, 0);
        MM_PutSavedWindowPos(SessionOf(hwnd), hwnd, kPosLogon);
        break;
    default:
        if (msg == kMsgSetFocus) {
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, LONGFROMMP(mp1)));
            return MPVOID;
        }
        if (msg == kKeysHelpQuery)
            return MRFROMLONG(kLogonKeysHelpPanel);
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace kqz::mm
