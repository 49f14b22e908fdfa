// The new-name and delete-confirmation dialogs, asked for by a container
// window's task thread and run modally on the window thread.
#include "sadlg.h"
#include "salist.h"

#include "kqz/win.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <utility>

namespace kqz::sa {
namespace {

constexpr ULONG kIdName = 171, kIdText = 173, kIdDescription = 175, kIdList = 181, kIdOk = 155, kIdCancel = 156;
constexpr LONG kNameTextChars = 255;
constexpr ULONG kStrNewNameTitle = 169, kStrDeleteTitle = 170, kStrPageStatus = 50;
constexpr LONG kTitleChars = 80;
// Bits of NameDialog::mask, one for each field; OK is usable while both are set.
constexpr ULONG kNameValid = 1, kTextValid = 2;

// Replaces the first %1, if there is one, and then cuts the whole title to 80 characters: an
// 11-character title whose %1 receives a name of 100 would have 109 and loses the last 29.
std::string ReplaceInsert(std::string text, const std::string &insert)
{
    if (const size_t at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, insert);
    return text.substr(0, kTitleChars);
}

// OK is the default exactly while it is usable; otherwise Enter presses Cancel.
void EnableOk(HWND dlg, bool on)
{
    const HWND ok = WinWindowFromID(dlg, kIdOk), cancel = WinWindowFromID(dlg, kIdCancel);
    WinEnableWindow(ok, on);
    WinSendMsg(ok, BM_SETDEFAULT, MPFROMSHORT(on), MPVOID);
    WinSendMsg(cancel, BM_SETDEFAULT, MPFROMSHORT(!on), MPVOID);
}

std::string FieldText(HWND dlg, ULONG id, LONG max)
{
    return SAQueryWindowText(WinWindowFromID(dlg, id), max);
}

// The state of one new-name dialog: made in WM_INITDLG, kept in the window's QWL_USER pointer and
// deleted in WM_DESTROY. The request it points to stays the caller's and must outlive the dialog.
struct NameDialog {
    NameRequest *req = nullptr;
    ULONG mask = 0;
};

// Checks just the field that changed and leaves the other's bit alone, then sets the buttons from
// both. With both valid the mask is 3; emptying the name makes it 2 and turns OK off.
void UpdateNameMask(HWND dlg, NameDialog *d, ULONG id)
{
    if (id == kIdName) {
        d->mask &= ~kNameValid;
        if (SANewNameValid(*d->req, FieldText(dlg, kIdName, d->req->nameSize)))
            d->mask |= kNameValid;
    } else if (id == kIdText) {
        d->mask &= ~kTextValid;
        if (!FieldText(dlg, kIdText, d->req->textSize).empty())
            d->mask |= kTextValid;
    }
    EnableOk(dlg, d->mask == (kNameValid | kTextValid));
}

// A size of 0 or less means the field is not wanted and counts as success, while a missing buffer
// with a positive size is a failure. Otherwise the whole buffer is zeroed and at most size - 1
// characters go in, so it always ends with a zero: a size of 9 takes 8 characters.
bool CopyField(HWND dlg, ULONG id, char *out, SHORT size)
{
    if (!out || size <= 0)
        return size <= 0;
    const std::string t = FieldText(dlg, id, size);
    std::memset(out, 0, static_cast<size_t>(size));
    std::memcpy(out, t.data(), std::min(t.size(), static_cast<size_t>(size - 1)));
    return true;
}

LONG ListIndex(MRESULT mr)
{
    return SAListAnswer(mr);
}

} // namespace

// An empty name never passes. The old name is compared only when the dialog also asks for a second
// text, and without regard to case: for an old name "Smith", "SMITH" is refused. In a dialog with
// the name alone, the old name may be entered again.
bool SANewNameValid(const NameRequest &req, const std::string &name)
{
    if (name.empty())
        return false;
    if (req.textSize > 0 && req.oldName)
        return strcasecmp(name.c_str(), req.oldName) != 0;
    return true;
}

MRESULT SANewNameDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Null until WM_INITDLG has stored it, and again after a refused request, so the cases below
    // must test it before use.
    auto *d = static_cast<NameDialog *>(WinQueryWindowPtr(dlg, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        auto *req = static_cast<NameRequest *>(PVOIDFROMMP(mp2));
        // The name buffer must hold at least one character and its zero. The caller sees the
        // refusal as 0, the same as a cancel.
        if (!req || !req->name || req->nameSize < 2) {
            WinDismissDlg(dlg, 0);
            return MRFROMLONG(FALSE);
        }
        // Without a second field its bit is set from the start, as no change of that field will
        // ever set it; a valid name is then enough for OK.
        d = new NameDialog{req, req->textSize > 0 ? 0u : kTextValid};
        WinSetWindowPtr(dlg, QWL_USER, d);
        SASetWindowText(dlg,
                        ReplaceInsert(SALoadString(kStrNewNameTitle, kTitleChars), req->oldName ? req->oldName : ""));
        // One less than the buffer, which leaves room for the zero that CopyField keeps at the
        // end.
        WinSendDlgItemMsg(dlg, kIdName, EM_SETTEXTLIMIT, MPFROMSHORT(req->nameSize - 1), MPVOID);
        if (req->textSize > 0)
            WinSendDlgItemMsg(dlg, kIdText, EM_SETTEXTLIMIT, MPFROMSHORT(req->textSize - 1), MPVOID);
        EnableOk(dlg, false);
        WinCenterWindow(dlg);
        return MRFROMLONG(FALSE);
    }
    case WM_CONTROL:
        if (d && SHORT2FROMMP(mp1) == EN_CHANGE)
            UpdateNameMask(dlg, d, SHORT1FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kIdOk) {
            // The command can arrive without a click on the button, so the mask is tested here as
            // well and not just through the button's state.
            if (!d || d->mask != (kNameValid | kTextValid))
                return MRFROMLONG(0);
            // The name goes first; if it cannot be copied, the second buffer is left untouched and
            // the dialog answers 0.
            const bool ok = CopyField(dlg, kIdName, d->req->name, d->req->nameSize) &&
                            CopyField(dlg, kIdText, d->req->text, d->req->textSize);
            WinDismissDlg(dlg, ok ? 1 : 0);
        } else if (SHORT1FROMMP(mp1) == kIdCancel || SHORT1FROMMP(mp1) == DID_CANCEL) {
            WinDismissDlg(dlg, 0);
        }
        return MRFROMLONG(0);
    case WM_CLOSE: WinDismissDlg(dlg, 0); return MRFROMLONG(0);
    case WM_DESTROY:
        // The one place that frees the state, whichever way the dialog was dismissed. The pointer
        // is cleared before the default handling, so that messages still to come find null.
        delete d;
        WinSetWindowPtr(dlg, QWL_USER, nullptr);
        return WinDefDlgProc(dlg, msg, mp1, mp2);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

// Collects the page windows in book order, then lets ApplyPagesFromLast send each one an OK
// command. A page accepts with a nonzero answer; the result is true when the number applied equals
// the number of pages.
bool SAApplyNotebookPages(HWND notebook)
{
    std::vector<HWND> pages;
    for (ULONG id = LONGFROMMR(WinSendMsg(notebook, BKM_QUERYPAGEID, MPVOID, MPFROM2SHORT(BKA_FIRST, 0))); id;
         id = LONGFROMMR(WinSendMsg(notebook, BKM_QUERYPAGEID, MPFROMLONG(id), MPFROM2SHORT(BKA_NEXT, 0))))
        pages.push_back(
            static_cast<HWND>(LONGFROMMR(WinSendMsg(notebook, BKM_QUERYPAGEWINDOWHWND, MPFROMLONG(id), MPVOID))));
    const size_t applied = ApplyPagesFromLast(pages.size(), [&](size_t page) {
        return LONGFROMMR(WinSendMsg(pages[page], WM_COMMAND, MPFROMSHORT(DID_OK),
                                     MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE))) != 0;
    });
    return applied == pages.size();
}

// Keyboard handling for a notebook page, whose OK and Cancel buttons belong to a frame further up.
// Enter presses OK there, or Cancel while OK is disabled.
MRESULT SAPageCharProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const USHORT fs = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2);
    // The frame is the first window above the page that holds the OK button.
    HWND frame = WinQueryWindow(page, QW_PARENT);
    while (frame && frame != HWND_DESKTOP && !WinWindowFromID(frame, kNotebookOk))
        frame = WinQueryWindow(frame, QW_PARENT);
    // The page is not inside such a frame, so the key gets the ordinary dialog treatment.
    if (!frame || frame == HWND_DESKTOP)
        return WinDefDlgProc(page, msg, mp1, mp2);
    // Acts on the key going down; the release of the same key would otherwise press the button a
    // second time.
    if (!(fs & KC_KEYUP) && (fs & KC_VIRTUALKEY) && (vk == VK_NEWLINE || vk == VK_ENTER)) {
        const HWND ok = WinWindowFromID(frame, kNotebookOk);
        const ULONG id = WinIsWindowEnabled(ok) ? kNotebookOk : kNotebookCancel;
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(frame, id));
        // Posted and not sent, so the frame handles it after this procedure has returned; a frame
        // that closes on it would otherwise destroy the page while its key is still being
        // processed.
        WinPostMsg(frame, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        return MRFROMLONG(id);
    }
    // The frame gets a copy of Alt combinations, and the page still handles them itself below.
    if (fs & KC_ALT)
        WinPostMsg(frame, WM_CHAR, mp1, mp2);
    return WinDefDlgProc(page, msg, mp1, mp2);
}

// The buffers are the caller's; what they hold when the dialog starts is
// shown, so that a copy can start from its source's texts.
MRESULT SANameTextDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // The window pointer holds the caller's request itself. Nothing is allocated, so this dialog
    // needs no WM_DESTROY case.
    auto *req = static_cast<NameRequest *>(WinQueryWindowPtr(dlg, QWL_USER));
    // The name alone decides over OK, and a name of nothing but blanks does not count. The
    // description may stay empty.
    auto usable = [&]() { return !StripBlanks(FieldText(dlg, kIdName, kNameTextChars)).empty(); };
    // Works like CopyField, except that it strips blanks and passes silently over a buffer that is
    // missing or has no size.
    auto read = [&](ULONG id, char *out, SHORT size) {
        if (!out || size <= 0)
            return;
        const std::string t = StripBlanks(FieldText(dlg, id, size));
        std::memset(out, 0, static_cast<size_t>(size));
        std::memcpy(out, t.data(), std::min(t.size(), static_cast<size_t>(size - 1)));
    };
    switch (msg) {
    case WM_INITDLG:
        req = static_cast<NameRequest *>(PVOIDFROMMP(mp2));
        if (!req || !req->name || req->nameSize < 2) {
            WinDismissDlg(dlg, 0);
            return MRFROMLONG(FALSE);
        }
        WinSetWindowPtr(dlg, QWL_USER, req);
        WinSendDlgItemMsg(dlg, kIdName, EM_SETTEXTLIMIT, MPFROMSHORT(req->nameSize - 1), MPVOID);
        // strnlen keeps the read inside the buffer even when the caller's text fills it without a
        // zero.
        SASetDlgItemText(dlg, kIdName, std::string(req->name, strnlen(req->name, req->nameSize - 1)));
        if (req->text && req->textSize > 0) {
            WinSendDlgItemMsg(dlg, kIdDescription, EM_SETTEXTLIMIT, MPFROMSHORT(req->textSize - 1), MPVOID);
            SASetDlgItemText(dlg, kIdDescription, std::string(req->text, strnlen(req->text, req->textSize - 1)));
        }
        // The buffer may already bring a usable name, so OK is set from the field and not simply
        // turned off.
        EnableOk(dlg, usable());
        WinCenterWindow(dlg);
        return MRFROMLONG(FALSE);
    case WM_CONTROL:
        if (req && SHORT1FROMMP(mp1) == kIdName && SHORT2FROMMP(mp1) == EN_CHANGE)
            EnableOk(dlg, usable());
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kIdOk) {
            // The request was refused in WM_INITDLG, so there is nowhere to store the texts.
            if (!req) {
                WinDismissDlg(dlg, 0);
            } else if (usable()) {
                read(kIdName, req->name, req->nameSize);
                read(kIdDescription, req->text, req->textSize);
                WinDismissDlg(dlg, 1);
            }
        } else if (SHORT1FROMMP(mp1) == kIdCancel || SHORT1FROMMP(mp1) == DID_CANCEL) {
            WinDismissDlg(dlg, 0);
        }
        return MRFROMLONG(0);
    case WM_CLOSE: WinDismissDlg(dlg, 0); return MRFROMLONG(0);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

// Each list item keeps the record it names (by its place in the dialog's
// own table, as item handles are 32 bits), so a name left unchecked
// unselects exactly its own record: a prefix search by name would unselect
// "U2" for an unchecked "U23".
struct Selection {
    HWND cnr = 0;
    // A record's position here is the handle of its list item, so entries may be appended but not
    // moved or removed while the dialog is up.
    std::vector<SaCnrRecord *> records;
};
MRESULT SASelectionDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const HWND list = WinWindowFromID(dlg, kIdList);
    switch (msg) {
    case WM_INITDLG: {
        const HWND cnr = HWNDFROMMP(mp2);
        if (!cnr || !list) {
            WinDismissDlg(dlg, 0);
            return MRFROMLONG(FALSE);
        }
        auto *sel = new Selection{cnr, {}};
        WinSetWindowPtr(dlg, QWL_USER, sel);
        SASetWindowText(dlg, SALoadString(kStrDeleteTitle, kTitleChars));
        // Just noted during the walk and unselected after it, so that the selection does not
        // change while it is being queried.
        std::vector<SaCnrRecord *> templates;
        for (auto *r = static_cast<SaCnrRecord *>(reinterpret_cast<void *>(
                 WinSendMsg(cnr, CM_QUERYRECORDEMPHASIS, MPFROMP(reinterpret_cast<void *>(CMA_FIRST)),
                            MPFROMSHORT(CRA_SELECTED))));
             r; r = static_cast<SaCnrRecord *>(reinterpret_cast<void *>(
                    WinSendMsg(cnr, CM_QUERYRECORDEMPHASIS, MPFROMP(r), MPFROMSHORT(CRA_SELECTED))))) {
            if (r->type & kTypeTemplateBit) {
                templates.push_back(r);
                continue;
            }
            const LONG at = ListIndex(WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(r->name)));
            // Dismissing is enough, as WM_DESTROY frees the table.
            if (at < 0) {
                WinDismissDlg(dlg, 0);
                return MRFROMLONG(FALSE);
            }
            // The handle is the position the record gets from the push_back that follows, so the
            // two must stay in this order: the first record gets 0, the second 1.
            WinSendMsg(list, LM_SETITEMHANDLE, MPFROMLONG(at), MPFROMLONG(sel->records.size()));
            sel->records.push_back(r);
            // Every name starts checked, so pressing OK at once keeps all of them selected for
            // deletion.
            WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(at), MPFROMLONG(TRUE));
        }
        // Templates and fixed objects are never deleted: they end unselected.
        for (SaCnrRecord *r : templates)
            WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(r), MPFROM2SHORT(FALSE, CRA_SELECTED));
        // When nothing but templates was selected, the list is empty and OK starts disabled.
        EnableOk(dlg, ListIndex(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)) != LIT_NONE);
        WinCenterWindow(dlg);
        return MRFROMLONG(FALSE);
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kIdList && SHORT2FROMMP(mp1) == LN_SELECT)
            EnableOk(dlg, ListIndex(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)) != LIT_NONE);
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kIdOk) {
            auto *sel = static_cast<Selection *>(WinQueryWindowPtr(dlg, QWL_USER));
            if (!sel)
                return MRFROMLONG(0);
            const LONG count = ListIndex(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
            // Marks what is still checked before any record is touched. A negative count, which is
            // an error answer, gives an empty table, and both loops below then do nothing.
            std::vector<bool> keep(static_cast<size_t>(std::max<LONG>(count, 0)), false);
            for (LONG i = ListIndex(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
                 i != LIT_NONE && i >= 0 && i < count;
                 i = ListIndex(WinSendMsg(list, LM_QUERYSELECTION, MPFROMLONG(i), MPVOID)))
                keep[static_cast<size_t>(i)] = true;
            // Changes the container's selection and leaves the list as it is, so the indexes stay
            // valid. With U1, U2 and U23 listed and U23 unchecked, the marks are true, true,
            // false, and just the third item's record is unselected.
            for (LONG i = count - 1; i >= 0; --i) {
                if (keep[static_cast<size_t>(i)])
                    continue;
                const size_t at = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMLONG(i), MPVOID));
                // An answer outside the table names no record and is passed over.
                if (at < sel->records.size())
                    WinSendMsg(sel->cnr, CM_SETRECORDEMPHASIS, MPFROMP(sel->records[at]),
                               MPFROM2SHORT(FALSE, CRA_SELECTED));
            }
            WinDismissDlg(dlg, 1);
        } else if (SHORT1FROMMP(mp1) == kIdCancel || SHORT1FROMMP(mp1) == DID_CANCEL) {
            WinDismissDlg(dlg, 0);
        }
        return MRFROMLONG(0);
    case WM_CLOSE: WinDismissDlg(dlg, 0); return MRFROMLONG(0);
    case WM_DESTROY:
        delete static_cast<Selection *>(WinQueryWindowPtr(dlg, QWL_USER));
        WinSetWindowPtr(dlg, QWL_USER, nullptr);
        return WinDefDlgProc(dlg, msg, mp1, mp2);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

// Returns what the dialog was dismissed with, 1 for OK and 0 for a cancel. Missing data and any
// other message also give 0, so the asking thread takes them for a cancel.
ULONG SARunTaskDialog(CnrWindowData *wd, ULONG msg, MPARAM mp1)
{
    if (!wd)
        return 0;
    // The container's handle travels as the create parameter and arrives in WM_INITDLG as mp2. The
    // selection left in that container is the real result of the dialog.
    if (msg == kMsgConfirmDelete)
        return WinDlgBox(HWND_DESKTOP, wd->frame, SASelectionDlgProc, g.res, kDlgConfirmDelete,
                         PVOIDFROMMP(MPFROMLONG(wd->cnr)));
    if (msg == kMsgNewName) {
        auto *req = static_cast<NameRequest *>(PVOIDFROMMP(mp1));
        if (!req)
            return 0;
        // Both templates share one procedure, and it goes by req->textSize to decide whether a
        // second text is needed. The request must therefore fit the window's kind: a size above 0
        // in the template without that field would never let OK through.
        return WinDlgBox(HWND_DESKTOP, wd->frame, SANewNameDlgProc, g.res,
                         wd->kind == kKindUsersGroups ? kDlgNewNameAndPassword : kDlgNewName, req);
    }
    return 0;
}

// May be called again while the window waits: rec is a reference and is set to null, so the record
// is let go just once. The closing mark is set before SAMayGo is asked, and from then on
// SANotebookReply drops what still comes in.
bool SANotebookLetGo(HWND frame, SaCnrRecord *&rec, HWND cnr, ReplyWait &wait)
{
    if (rec) {
        rec->openMode = 0;
        SASettingsClosed(rec, cnr);
        rec = nullptr;
    }
    wait.closing = true;
    return SAMayGo(frame, wait);
}

NotebookReply SANotebookReply(HWND frame, ULONG msg, MPARAM mp1, MPARAM mp2, ReplyWait *wait)
{
    // Asked first, because a held reply is posted again later and would otherwise be counted
    // twice.
    if (SAHoldReply(frame, msg, mp1, mp2))
        return NotebookReply::Held;
    if (!wait)
        return NotebookReply::Drop;
    // Counted before the closing test, so a dropped reply lowers the number too. It stops at 0 if
    // more replies come than were expected.
    wait->outstanding = std::max(0, wait->outstanding - 1);
    return wait->closing ? NotebookReply::Drop : NotebookReply::Take;
}

HWND SAInsertNotebookPage(HWND book, ULONG dialog, PFNWP proc, void *param, const std::string &tab,
                          const std::string &status, ULONG *id)
{
    // An empty tab text leaves out BKA_MAJOR, so the page has no tab of its own and follows the
    // pages already in the book.
    const ULONG style = (tab.empty() ? 0 : BKA_MAJOR) | BKA_STATUSTEXTON | BKA_AUTOPAGESIZE;
    const ULONG page = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, MPVOID, MPFROM2SHORT(style, BKA_LAST)));
    const HWND window = page ? WinLoadDlg(book, book, proc, g.res, dialog, param) : 0;
    if (!window)
        return 0;
    WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(page), MPFROMHWND(window));
    if (!tab.empty())
        WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(page), MPFROMP(tab.c_str()));
    WinSendMsg(book, BKM_SETSTATUSLINETEXT, MPFROMLONG(page), MPFROMP(status.c_str()));
    if (id)
        *id = page;
    return window;
}

// Null entries are skipped, so an array that was filled only in part can be passed.
void SADestroyPages(std::span<const HWND> pages)
{
    for (HWND page : pages)
        if (page)
            WinDestroyWindow(page);
}

// Gives 0 once the window is open and -1 after the failure has been shown; msg serves as both the
// help id and the message number.
LONG SAOpenNotebookFrame(SaCnrRecord *rec, HWND client, ULONG dialog, PFNWP proc, ULONG style, ULONG msg)
{
    if (!SAOpenSettingsWindow(rec, client, dialog, proc, rec, false)) {
        SAMessageBox(client, style, msg, msg, {"0"});
        return -1;
    }
    return 0;
}

// Replaces the first %1 with the page and then the first %2 with the count; a mark that is absent
// is passed over. A text "%1 / %2" with 2 and 5 becomes "2 / 5". The page goes in as given, so the
// caller passes the number to be shown.
std::string SAPageStatus(size_t page, size_t count)
{
    std::string status = SALoadString(kStrPageStatus, kTitleChars);
    for (const auto &[mark, value] : {std::pair{"%1", page}, std::pair{"%2", count}})
        if (const size_t at = status.find(mark); at != std::string::npos)
            status.replace(at, 2, std::to_string(value));
    return status;
}

void SAShowHelp(ULONG panel)
{
    if (g.help)
        WinSendMsg(g.help, HM_DISPLAY_HELP, MPFROMLONG(panel), MPFROMSHORT(HM_RESOURCEID));
}

} // namespace kqz::sa
