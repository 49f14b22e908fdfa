// The national-languages dialog of the library-server window: the
// languages the library names its attributes, classes and views in, one
// added, renamed or deleted at a time. And the library-server window's own
// first records, among them the one that opens the dialog.
#include "sadefs.h"

#include "sadlg.h"
#include "salist.h"

#include "kqz/win.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string>
#include <vector>

namespace kqz::sa {
namespace {

// Lists the national languages of the library and sends one change to them, through asynchronous
// calls whose completions return to the dialog as window messages. WM_INITDLG starts the listing,
// and Listed copies the reply into langs and fills the list box. Command then turns the buttons
// into define calls through Define and Start, and Stored closes the dialog on success or after an
// error that another name would not cure. The LangDlg behind QWL_USER holds the buffers those
// calls read, so CloseDlg deletes it once SAMayGo agrees. A static initializer at the end
// registers the opener for its record type.
constexpr const char *kSource = "SAWNLDLG";
constexpr ULONG kDlg = 6770, kLines = 6771, kDelete = 6772, kChange = 6773, kName = 6774, kCode = 6775, kOk = 155,
                kCancel = 156;
constexpr ULONG kStrTitle = 56, kStrLanguages = 232;
constexpr ULONG kMsgNoMemory = 2006, kMsgNoReply = 8503, kMsgNoLine = 8515, kMsgConfirmDelete = 4604;
// Refusals that concern the name typed: the dialog stays for another.
constexpr ULONG kMsgNameTaken = 8184, kMsgNameRefused = 8185;
constexpr ULONG kStyleError = MB_MOVEABLE | MB_HELP | MB_ERROR | MB_OK;
constexpr ULONG kStyleConfirm = MB_MOVEABLE | MB_HELP | MB_WARNING | MB_OKCANCEL | MB_DEFBUTTON2;
// A line: the name padded to this width, then the code.
constexpr size_t kNameColumn = 33;
constexpr LONG kNameRead = 80, kCodeRead = FM_LANGCODE_SIZE - 1;

// The completions of the interface calls.
constexpr ULONG kReplyList = WM_USER + 1, kReplyAdd = WM_USER + 2, kReplyDelete = WM_USER + 3,
                kReplyRename = WM_USER + 4;

struct Language {
    std::string code, name;
};

// changeMode tells whether OK renames or adds. nameChanged must be set before OK does anything.
// filling makes the dialog ignore notifications caused by its own updates of the controls.
struct LangDlg {
    SaCnrRecord *rec = nullptr;
    HWND cnr = 0;
    ReplyWait wait;
    int busy = 0;
    bool changeMode = false, nameChanged = false, filling = false;
    std::vector<Language> langs;
    // What a define call reads: it may read it after the call returned,
    // so it lives until the reply.
    char code[FM_LANGCODE_SIZE] = {}, name[FM_LANGNAME_SIZE] = {};
};

LangDlg *Data(HWND dlg)
{
    return static_cast<LangDlg *>(WinQueryWindowPtr(dlg, QWL_USER));
}

std::string Field(HWND dlg, ULONG id, LONG max)
{
    return StripBlanks(SAQueryWindowText(WinWindowFromID(dlg, id), max));
}

std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

void Busy(HWND dlg, LangDlg *d, int delta)
{
    d->busy = SACountRequests(dlg, d->busy, delta);
}

void SetFields(HWND dlg, const std::string &name, const std::string &code)
{
    SASetDlgItemText(dlg, kName, name);
    SASetDlgItemText(dlg, kCode, code);
}

// Both fields must be filled and the name edited, so a language just loaded for a change cannot be
// sent back as it was.
void UpdateOk(HWND dlg, LangDlg *d)
{
    const bool on = d->nameChanged && !Field(dlg, kName, kNameRead).empty() && !Field(dlg, kCode, kCodeRead).empty();
    SASetOkButton(dlg, kOk, kCancel, on);
}

// EM_SETREADONLY takes the opposite sense, hence the swapped values.
void CodeEditable(HWND dlg, bool on)
{
    WinSendDlgItemMsg(dlg, kCode, EM_SETREADONLY, MPFROMSHORT(on ? FALSE : TRUE), MPVOID);
}

// The handle of a line is its index in langs, because the lines are sorted and their positions
// differ. With GERMAN at 0 and ENGLISH at 1 in langs, the first line is ENGLISH with handle 1. The
// pointer returned holds until Listed refills langs.
const Language *SelectedLanguage(HWND dlg, LangDlg *d)
{
    ULONG handle = 0;
    if (SAListQuerySelection(WinWindowFromID(dlg, kLines), nullptr, &handle) < 0 || handle >= d->langs.size())
        return nullptr;
    return &d->langs[handle];
}

// Call this with captures that outlive the reply. The counts rise after a successful start, since
// a call that did not start sends no completion to lower them.
bool Start(HWND dlg, LangDlg *d, ULONG reply, const AsyncCall &call)
{
    if (!SAStartAsync(dlg, reply, call, kSource, __LINE__))
        return false;
    ++d->wait.outstanding;
    Busy(dlg, d, +1);
    return true;
}

// There is one pair of buffers, so a second define call must not start before the reply to the
// first. WM_COMMAND ensures this by dropping commands while busy is above zero.
bool Define(HWND dlg, LangDlg *d, ULONG reply, ULONG action, const std::string &code, const std::string &name)
{
    SAPutField(d->code, code);
    SAPutField(d->name, name);
    return Start(dlg, d, reply, [action, d](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
        return Qx3DefineNatLang(g.session, action, d->code, d->name, a, rc);
    });
}

void Listed(HWND dlg, LangDlg *d, const RCSTRUCT *rc)
{
    d->changeMode = d->nameChanged = false;
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kName));
    if (!rc || rc->ulRC != 0) {
        const ULONG code = rc ? rc->ulRC : kMsgNoReply;
        SAMessageBox(dlg, kStyleError, code, code, {});
        WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    // A reply without its listing, or with a count its listing does not
    // hold, closes the dialog: nothing past what came is read.
    std::vector<LangEntry> listed;
    const auto *l = reinterpret_cast<const NATLANGSINFOSTRUCT *>(rc->ulParam1);
    if (!l || DecodeClassNames(l, static_cast<ULONG>(rc->ulParam2), nullptr, 0, false, &listed) != kStatusOk) {
        WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    d->langs.clear();
    for (const LangEntry &e : listed)
        d->langs.push_back({e.code, e.language});
    // Deleting takes at least two languages, so the last one stays; Command tests this again.
    WinEnableWindow(WinWindowFromID(dlg, kDelete), d->langs.size() > 1);
    std::vector<std::pair<std::string, size_t>> lines;
    for (size_t i = 0; i < d->langs.size(); ++i) {
        std::string line = d->langs[i].name;
        line.resize(std::max(line.size(), kNameColumn), ' ');
        lines.emplace_back(line + d->langs[i].code, i);
    }
    std::sort(lines.begin(), lines.end());
    const HWND list = WinWindowFromID(dlg, kLines);
    // Without this flag, selecting the first line below would reach the LN_SELECT branch, which
    // empties the fields.
    d->filling = true;
    for (const auto &[line, i] : lines)
        if (SAListInsertItem(list, LIT_END, line, static_cast<ULONG>(i)) < 0) {
            // Reset before the message box, whose own message loop goes on delivering
            // notifications to the dialog.
            d->filling = false;
            SAMessageBox(dlg, kStyleError, kMsgNoLine, kMsgNoLine, {"0"});
            WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
            return;
        }
    if (!lines.empty())
        WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
    d->filling = false;
}

// Serves add, rename and delete alike. Success closes the dialog instead of listing again, so one
// opening makes one change.
void Stored(HWND dlg, const RCSTRUCT *rc)
{
    if (rc && rc->ulRC == 0) {
        WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    const ULONG code = rc ? rc->ulRC : kMsgNoReply;
    SAShowApiError(dlg, rc, kSource, __LINE__, code);
    if (code == kMsgNameTaken || code == kMsgNameRefused)
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kName));
    else
        WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
}

void Command(HWND dlg, LangDlg *d, ULONG id)
{
    switch (id) {
    case kChange: {
        const Language *l = SelectedLanguage(dlg, d);
        if (!l)
            return;
        d->changeMode = true;
        CodeEditable(dlg, false);
        // Filling the fields sends EN_CHANGE, which would set nameChanged. As that is suppressed
        // here, UpdateOk has to be called by hand below.
        d->filling = true;
        SetFields(dlg, l->name, l->code);
        d->filling = false;
        // Only a name the person changed is sent.
        d->nameChanged = false;
        UpdateOk(dlg, d);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kName));
        return;
    }
    case kOk: {
        const std::string name = Upper(Field(dlg, kName, kNameRead)), code = Upper(Field(dlg, kCode, kCodeRead));
        if (!d->nameChanged || name.empty() || code.empty())
            return;
        // In change mode the code field is read-only and tells which language gets the new name;
        // otherwise name and code together make a new entry.
        const bool rename = d->changeMode;
        if (!Define(dlg, d, rename ? kReplyRename : kReplyAdd, rename ? FM_DEFINE_CHANGE : FM_DEFINE_ADD, code, name))
            WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    case kDelete: {
        const Language *l = SelectedLanguage(dlg, d);
        if (!l || d->langs.size() < 2)
            return;
        // MB_DEFBUTTON2 makes Cancel the default, so pressing Enter at once deletes nothing. l is
        // still used after the box, which works because langs is refilled by the listing reply
        // alone.
        if (SAMessageBox(dlg, kStyleConfirm, kMsgConfirmDelete, kMsgConfirmDelete, {}) != MBID_OK)
            return;
        if (!Define(dlg, d, kReplyDelete, FM_DEFINE_DELETE, l->code, l->name))
            WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    case kCancel:
    case DID_CANCEL: WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID); return;
    default: return;
    }
}

void CloseDlg(HWND dlg)
{
    // A true answer leaves d and the window in place. Code that follows a message box depends on
    // that: the delete command goes on using d and l when its box returns.
    if (SACloseAfterBoxes(dlg))
        return;
    LangDlg *d = Data(dlg);
    // Clearing rec keeps a second pass from reporting the record closed again.
    if (d && d->rec) {
        SASettingsClosed(d->rec, d->cnr);
        d->rec = nullptr;
    }
    if (d) {
        // Set before SAMayGo is asked. With one call outstanding and a refusal, the reply skips
        // its handler, brings the count to 0 and calls CloseDlg again.
        d->wait.closing = true;
        if (!SAMayGo(dlg, d->wait))
            return;
    }
    WinSetWindowPtr(dlg, QWL_USER, nullptr);
    delete d;
    WinDestroyWindow(dlg);
}

MRESULT LangDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    LangDlg *d = msg == WM_INITDLG ? nullptr : Data(dlg);
    switch (msg) {
    case WM_INITDLG: {
        d = new (std::nothrow) LangDlg;
        if (!d) {
            SAMessageBox(dlg, kStyleError, kMsgNoMemory, kMsgNoMemory, {});
            // The window has no state at this point, so WM_CLOSE goes straight to destroying it.
            WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
            return MRFROMLONG(FALSE);
        }
        d->rec = static_cast<SaCnrRecord *>(PVOIDFROMMP(mp2));
        d->cnr = d->rec ? d->rec->owningCnr : 0;
        WinSetWindowPtr(dlg, QWL_USER, d);
        WinSendDlgItemMsg(dlg, kName, EM_SETTEXTLIMIT, MPFROMSHORT(FM_LANGNAME_SIZE - 1), MPVOID);
        WinSendDlgItemMsg(dlg, kCode, EM_SETTEXTLIMIT, MPFROMSHORT(FM_LANGCODE_SIZE - 1), MPVOID);
        std::string title = SALoadString(kStrTitle, 80);
        if (const size_t at = title.find("%1"); at != std::string::npos)
            title.replace(at, 2, SALoadString(kStrLanguages, 80));
        SASetWindowText(dlg, title);
        SASetOkButton(dlg, kOk, kCancel, false);
        if (!Start(dlg, d, kReplyList,
                   [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListNatLang(g.session, a, rc); }))
            WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(FALSE);
    }
    case kReplyList:
    case kReplyAdd:
    case kReplyDelete:
    case kReplyRename: {
        if (SAHoldReply(dlg, msg, mp1, mp2))
            return MRFROMLONG(0);
        auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
        if (!d) {
            SAFreeReply(rc);
            return MRFROMLONG(0);
        }
        d->wait.outstanding = std::max(0, d->wait.outstanding - 1);
        Busy(dlg, d, -1);
        if (!d->wait.closing)
            msg == kReplyList ? Listed(dlg, d, rc) : Stored(dlg, rc);
        // Released after the handler, which reads the listing from it. langs holds its own
        // strings, so nothing there points into the reply.
        SAFreeReply(rc);
        if (d->wait.closing && d->wait.outstanding == 0)
            CloseDlg(dlg);
        return MRFROMLONG(0);
    }
    case WM_CONTROL:
        if (!d || d->filling)
            return MRFROMLONG(0);
        // Choosing another line leaves change mode: the code can be edited again and the fields
        // are emptied for a new language.
        if (SHORT1FROMMP(mp1) == kLines && SHORT2FROMMP(mp1) == LN_SELECT) {
            d->changeMode = false;
            CodeEditable(dlg, true);
            SetFields(dlg, "", "");
        } else if (SHORT2FROMMP(mp1) == EN_CHANGE) {
            // An edit of the code alone does not count as a change of name, though it still
            // refreshes OK.
            if (SHORT1FROMMP(mp1) == kName)
                d->nameChanged = true;
            UpdateOk(dlg, d);
        }
        return MRFROMLONG(0);
    case WM_COMMAND:
        // Commands are dropped while a call is out, Cancel included; WM_CLOSE is not held back by
        // busy.
        if (d && d->busy == 0 && !d->wait.closing)
            Command(dlg, d, SHORT1FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_CHAR:
        if (d && d->busy > 0)
            return MRFROMLONG(TRUE);
        break;
    case WM_CLOSE:
        if (d)
            CloseDlg(dlg);
        else
            WinDestroyWindow(dlg);
        return MRFROMLONG(0);
    default: break;
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

LONG OpenLanguages(SaCnrRecord *rec, HWND client)
{
    return SAOpenSettingsWindow(rec, client, kDlg, LangDlgProc, rec) ? 0 : -1;
}

// The initializer runs before main or at load time and registers OpenLanguages for records of this
// type. The constant exists for that call, and nothing here reads it.
const bool kLanguages = SASetTypeSettings(kTypeLanguages, OpenLanguages);

} // namespace
} // namespace kqz::sa
