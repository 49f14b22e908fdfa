// The privilege-set notebook: the library's privilege sets as the privilege
// numbers its five pages stand for. Existing sets are shown, copied and
// deleted; a name not yet listed creates a set from the pages as shown.
#include "sadlg.h"
#include "salist.h"
#include "saprivs.h"

#include "kqz/win.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace kqz::sa {
namespace {

// Drives the notebook through one Notebook object, held in the frame's window pointer and reached
// from the pages through their PageParam. The frame posts itself a fill message, which inserts the
// pages and starts the listing call; its reply fills the name box. The text in that box then
// decides which set is shown and which buttons work. OK, Copy and Delete start asynchronous calls
// whose replies reach Completed through FrameProc. While busy is above zero, keys and buttons are
// ignored, and Close puts off the end until the owed replies are in.
constexpr ULONG kDlgFrame = 6200, kBook = 151, kOk = 155, kCancel = 156, kDelete = 159, kCopy = 160;
constexpr ULONG kUndo = 158;
constexpr ULONG kNameBox = 6226, kDescField = 6227, kCheck100 = 6228, kCheck104 = 6329;
constexpr ULONG kDroppedControls[] = {6340, 6341};
constexpr ULONG kMsgFill = WM_USER + 20, kMsgEnable = WM_USER + 69;
constexpr ULONG kMsgConfirmDelete = 4600, kMsgConfirm104 = 4606;
constexpr ULONG kRcInUse = 8415, kMsgInUse = 8538, kRcNotFound = 8179;
constexpr ULONG kStrTitle = 54;

struct PageInfo {
    ULONG dialog;
    ULONG tab; // 0: no tab
    bool status;
};
// The first three pages form a group under one tab, with status texts made from 1, 2 and 3 of 3;
// the last two have a tab each and no status.
constexpr PageInfo kPages[] = {
    {6225, 51, true}, {6250, 0, true}, {6275, 0, true}, {6300, 52, false}, {6325, 53, false}};
constexpr size_t kPageCount = std::size(kPages);

// Belongs to the frame: made in WM_INITDLG, deleted in Close.
struct Notebook {
    HWND frame = 0;
    SaCnrRecord *rec = nullptr;
    // A count, not a flag, because its reasons overlap: Apply holds 1 while it asks the pages and
    // PageOk adds 1 for the call, so 1 remains after the pass until the reply comes.
    int busy = 0;
    ReplyWait wait;
    HWND pages[kPageCount] = {};
    // Kept until Close, since known and current point into its buffer.
    RCSTRUCT *listing = nullptr;
    std::vector<std::unique_ptr<PRIVILEGESTRUCT>> made; // sets this notebook copied into the list
    // Owns nothing: entries point into the listing's buffer or at sets in made. A deleted set's
    // slot becomes null and is not erased, so the indexes held by the other items stay right.
    std::vector<const PRIVILEGESTRUCT *> known;         // by the name box items' handles
    // The listed set last shown. An unlisted name leaves it in place; an empty name or a delete
    // clears it.
    const PRIVILEGESTRUCT *current = nullptr;
    bool showing = false;    // controls set by the notebook are no person's choice
    bool checked100 = false; // 100 was checked because 104 was
    // While OK asks the pages: the set they store into, and whether it changes a listed one.
    std::unique_ptr<PRIVILEGESTRUCT> edit;
    bool change = false;
};

// Made by Fill, one for each page, and freed in the page's WM_DESTROY.
struct PageParam {
    Notebook *nb;
    size_t page;
};

Notebook *FrameData(HWND frame)
{
    return static_cast<Notebook *>(WinQueryWindowPtr(frame, QWL_USER));
}

// Null until the page's WM_INITDLG has stored the parameter, so callers have to test the result.
Notebook *PageData(HWND page)
{
    auto *p = static_cast<PageParam *>(WinQueryWindowPtr(page, QWL_USER));
    return p ? p->nb : nullptr;
}

size_t PageOf(HWND page)
{
    auto *p = static_cast<PageParam *>(WinQueryWindowPtr(page, QWL_USER));
    return p ? p->page : 0;
}

void Enable(HWND dlg, ULONG id, bool on)
{
    WinEnableWindow(WinWindowFromID(dlg, id), on);
}

// A call started is a reply owed.
void Started(Notebook *nb)
{
    // Raise both only after a start that returned true: a refused call brings no reply to lower
    // busy again, and the notebook would stay deaf to input.
    ++nb->busy;
    ++nb->wait.outstanding;
}

void EnableOk(HWND frame, bool on)
{
    Enable(frame, kOk, on);
    // The default button moves with the state, so Enter does not land on a disabled OK: Cancel is
    // the default while OK is off.
    WinSendDlgItemMsg(frame, kOk, BM_SETDEFAULT, MPFROMLONG(on), MPVOID);
    WinSendDlgItemMsg(frame, kCancel, BM_SETDEFAULT, MPFROMLONG(!on), MPVOID);
}

std::string Trimmed(const char *s, size_t max)
{
    return StripBlanks(std::string(s, strnlen(s, max)));
}

bool Checked(HWND page, ULONG id)
{
    return LONGFROMMR(WinSendDlgItemMsg(page, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

void SetCheck(Notebook *nb, HWND page, ULONG id, bool on)
{
    // A WM_CONTROL sent in answer to the check reaches PageProc before the send returns, while the
    // flag is still up, and is ignored there.
    nb->showing = true;
    WinSendDlgItemMsg(page, id, BM_SETCHECK, MPFROMLONG(on), MPVOID);
    nb->showing = false;
}

// A check box gives 0 or 1, a control with levels the increment its slider arm stands on.
// StorePrivControl takes either.
int ValueOf(HWND page, const PrivSetControl &c)
{
    if (!c.levels)
        return Checked(page, c.id) ? 1 : 0;
    return static_cast<int>(LONGFROMMR(WinSendDlgItemMsg(
        page, c.id, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPVOID)));
}

void ShowPage(Notebook *nb, size_t page, const PRIVILEGESTRUCT *set)
{
    const HWND h = nb->pages[page];
    nb->showing = true;
    for (const PrivSetControl &c : PrivSetControls()) {
        // PrivSetControls counts pages from 1, this code from 0: index 4 shows the controls of
        // page 5.
        if (c.page != page + 1)
            continue;
        int value = 0;
        // A control whose value cannot be read from the string shows 0, just as every control does
        // for a null set.
        if (set && ShowPrivControl(c, set->szPrivilege, &value) != 0)
            value = 0;
        if (c.levels)
            WinSendDlgItemMsg(h, c.id, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
                              MPFROMLONG(value));
        else
            WinSendDlgItemMsg(h, c.id, BM_SETCHECK, MPFROMLONG(value), MPVOID);
    }
    if (page == 0)
        SASetDlgItemText(h, kDescField, set ? Trimmed(set->szPrivDesc, FM_PRIVDESC_SIZE - 1) : std::string());
    // Once the last page has been shown anew, unchecking 104 no longer takes 100 away.
    if (page == kPageCount - 1)
        nb->checked100 = false;
    nb->showing = false;
}

void ShowAll(Notebook *nb, const PRIVILEGESTRUCT *set)
{
    for (size_t p = 0; p < kPageCount; ++p)
        ShowPage(nb, p, set);
}

bool StorePage(Notebook *nb, size_t page, PRIVILEGESTRUCT *set)
{
    const HWND h = nb->pages[page];
    if (page == 0) {
        // Stored trimmed and upper-cased, in the same form NameChanged looks it up.
        std::snprintf(set->szPrivName, sizeof set->szPrivName, "%s",
                      SAPrivSetName(SAQueryWindowText(WinWindowFromID(h, kNameBox), 80), FM_PRIVNAME_SIZE - 1).c_str());
        std::snprintf(set->szPrivDesc, sizeof set->szPrivDesc, "%s",
                      SAQueryWindowText(WinWindowFromID(h, kDescField), FM_PRIVDESC_SIZE - 1).c_str());
    }
    for (const PrivSetControl &c : PrivSetControls()) {
        if (c.page != page + 1)
            continue;
        // A control the page lacks would read as "not held": the page
        // refuses rather than store a set short of what it shows.
        if (!WinWindowFromID(h, c.id)) {
            SAPrivSetError(nb->frame, kPrivErrWindow, c.id);
            return false;
        }
        if (StorePrivControl(c, ValueOf(h, c), set->szPrivilege) != 0)
            return false;
    }
    return true;
}

// Stops at the first page that refuses. The set is then only partly filled, and the caller has to
// drop it.
bool StoreAll(Notebook *nb, PRIVILEGESTRUCT *set)
{
    for (size_t p = 0; p < kPageCount; ++p)
        if (!StorePage(nb, p, set))
            return false;
    return true;
}

// The set a name box item stands for.
const PRIVILEGESTRUCT *Known(Notebook *nb, LONG item)
{
    if (item < 0)
        return nullptr;
    // A negative handle turns into a huge size_t, so the one range test below rejects it as well.
    const auto k = static_cast<size_t>(
        LONGFROMMR(WinSendDlgItemMsg(nb->pages[0], kNameBox, LM_QUERYITEMHANDLE, MPFROMLONG(item), MPVOID)));
    return k < nb->known.size() ? nb->known[k] : nullptr;
}

// The listed set of that name, compared whole and case-sensitively.
const PRIVILEGESTRUCT *Listed(Notebook *nb, const std::string &name, LONG *index)
{
    const HWND page = nb->pages[0];
    const LONG count = SAListAnswer(WinSendDlgItemMsg(page, kNameBox, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
    for (LONG i = 0; i < count; ++i) {
        char text[FM_PRIVNAME_SIZE + 1] = {};
        WinSendDlgItemMsg(page, kNameBox, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
        // index is written only on a match, so a caller can preset it, as Deleted does with -1.
        if (name == text) {
            if (index)
                *index = i;
            return Known(nb, i);
        }
    }
    return nullptr;
}

void Insert(Notebook *nb, const PRIVILEGESTRUCT *set)
{
    const HWND page = nb->pages[0];
    const std::string name = Trimmed(set->szPrivName, FM_PRIVNAME_SIZE - 1);
    const LONG at = LONGFROMMR(
        WinSendDlgItemMsg(page, kNameBox, LM_INSERTITEM, MPFROMLONG(LIT_SORTASCENDING), MPFROMP(name.c_str())));
    // A set that did not get into the box is not added to known either, which keeps handles and
    // slots in step.
    if (at < 0) {
        SAPrivSetError(nb->frame, kPrivErrNoMemory, 0);
        return;
    }
    // The handle is the slot the set is about to take, so it must be set before the push_back.
    // With 3 sets known the new item gets handle 3, even if sorting puts it at position 0.
    WinSendDlgItemMsg(page, kNameBox, LM_SETITEMHANDLE, MPFROMLONG(at),
                      MPFROMLONG(static_cast<LONG>(nb->known.size())));
    nb->known.push_back(set);
}

void NameChanged(Notebook *nb)
{
    const std::string name =
        SAPrivSetName(SAQueryWindowText(WinWindowFromID(nb->pages[0], kNameBox), 80), FM_PRIVNAME_SIZE - 1);
    // Without a name there is nothing to create, copy or delete, so the pages are cleared and all
    // three buttons go off.
    if (name.empty()) {
        nb->current = nullptr;
        ShowAll(nb, nullptr);
        WinSendMsg(nb->frame, kMsgEnable, MPFROMLONG(kOk), MPFROMLONG(FALSE));
        WinSendMsg(nb->frame, kMsgEnable, MPFROMLONG(kCopy), MPFROMLONG(FALSE));
        WinSendMsg(nb->frame, kMsgEnable, MPFROMLONG(kDelete), MPFROMLONG(FALSE));
        return;
    }
    if (const PRIVILEGESTRUCT *found = Listed(nb, name, nullptr)) {
        nb->current = found;
        ShowAll(nb, nullptr);
        ShowAll(nb, found);
        WinSendMsg(nb->frame, kMsgEnable, MPFROMLONG(kOk), MPFROMLONG(FALSE));
        WinSendMsg(nb->frame, kMsgEnable, MPFROMLONG(kCopy), MPFROMLONG(TRUE));
        // Sets that IsFixedPrivSet names can be shown and copied, but Delete stays off for them.
        WinSendMsg(nb->frame, kMsgEnable, MPFROMLONG(kDelete),
                   MPFROMLONG(!IsFixedPrivSet(found->usPrivID, Trimmed(found->szPrivName, FM_PRIVNAME_SIZE - 1))));
        return;
    }
    // The pages are left as they are, so an unlisted name starts from the values on show. current
    // keeps the earlier set, which is why Apply compares names before it treats OK as a change.
    WinSendMsg(nb->frame, kMsgEnable, MPFROMLONG(kOk), MPFROMLONG(TRUE));
    WinSendMsg(nb->frame, kMsgEnable, MPFROMLONG(kCopy), MPFROMLONG(FALSE));
    WinSendMsg(nb->frame, kMsgEnable, MPFROMLONG(kDelete), MPFROMLONG(FALSE));
}

// Choosing 104 asks first and brings 100 along; dropping it takes back only a 100 it brought.
void Toggled104(Notebook *nb, HWND page)
{
    const HWND first = nb->pages[0];
    if (Checked(page, kCheck104)) {
        // MB_DEFBUTTON2 makes Cancel the default, so a hasty Enter does not grant 104.
        if (SAMessageBox(nb->frame, MB_MOVEABLE | MB_HELP | MB_WARNING | MB_OKCANCEL | MB_DEFBUTTON2, kMsgConfirm104,
                         kMsgConfirm104, {}) != MBID_OK) {
            SetCheck(nb, page, kCheck104, false);
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(page, kCheck104));
            return;
        }
        // Remembers whether 100 was off before. If it was already checked, checked100 stays false
        // and dropping 104 later leaves 100 checked.
        nb->checked100 = !Checked(first, kCheck100);
        if (nb->checked100)
            SetCheck(nb, first, kCheck100, true);
    } else if (nb->checked100) {
        SetCheck(nb, first, kCheck100, false);
        nb->checked100 = false;
    }
}

// A page's part of OK: the later pages store their controls into the set
// being built and go on; the first page, asked last, stores the name, the
// description and its controls and takes the rest over by sending the set,
// whose completion closes the notebook. A page that cannot store refuses,
// and the pages before it are not asked.
bool PageOk(Notebook *nb, size_t page)
{
    if (!nb->edit || !StorePage(nb, page, nb->edit.get()))
        return false;
    if (page != 0)
        return true;
    // Ownership leaves edit before the call, because SAStartPrivCall frees the set itself when it
    // fails. Were edit still holding it, Apply would free it a second time.
    PRIVILEGESTRUCT *set = nb->edit.release();
    const bool started = nb->change ? SAStartPrivCall(nb->frame, kMsgPrivModified, PrivCall::kModify, set, nullptr)
                                    : SACreatePrivSet(nb->frame, kMsgPrivCreated, set);
    if (started)
        Started(nb);
    // False even when the call has started: the notebook must stay open until Completed sees the
    // result.
    return false;
}

void Apply(Notebook *nb)
{
    nb->edit.reset(SANewPrivSet(nb->frame));
    if (!nb->edit)
        return;
    const std::string typed = SAQueryWindowText(WinWindowFromID(nb->pages[0], kNameBox), 80);
    // The test of current comes first because Listed gives null for an unlisted name, and null
    // equal to null would pass for a change.
    nb->change = nb->current && Listed(nb, typed, nullptr) == nb->current;
    // A change carries the ID of the listed set; a create leaves it zero.
    if (nb->change)
        nb->edit->usPrivID = nb->current->usPrivID;
    // The privilege string has to be set up before the pages store into it. If that fails, no page
    // is asked.
    if (StartPrivString(false, nullptr, nb->edit->szPrivilege) == 0) {
        // Keeps input out while the pages are asked. Their DID_OK still gets through, as PageProc
        // handles it ahead of its busy test.
        ++nb->busy;
        SAApplyNotebookPages(WinWindowFromID(nb->frame, kBook));
        --nb->busy;
    }
    // Frees a set that a page refused; after a send, edit is empty already. With edit empty,
    // PageProc turns down any DID_OK that comes outside this pass.
    nb->edit.reset();
}

void Copy(Notebook *nb)
{
    auto set = std::unique_ptr<PRIVILEGESTRUCT>(SANewPrivSet(nb->frame));
    if (!set)
        return;
    const HWND first = nb->pages[0];
    const LONG picked =
        SAListAnswer(WinSendDlgItemMsg(first, kNameBox, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), MPVOID));
    const PRIVILEGESTRUCT *source = Known(nb, picked);
    // The string starts from the selected set, or from null when nothing is selected, and then
    // takes the values on the pages. A copy therefore includes changes made on the pages but never
    // saved.
    if (StartPrivString(true, source ? source->szPrivilege : nullptr, set->szPrivilege) != 0 ||
        !StoreAll(nb, set.get()))
        return;
    // StoreAll has already put the first page's name and description into these buffers; the
    // dialog works on the same ones.
    if (!SAAskNameText(nb->frame, set->szPrivName, set->szPrivDesc))
        return;
    // From release on, the set belongs to the call, and Completed moves it into made when the copy
    // succeeds.
    if (SACreatePrivSet(nb->frame, kMsgPrivCopied, set.release()))
        Started(nb);
}

void Delete(Notebook *nb)
{
    if (!nb->current)
        return;
    const std::string name = Trimmed(nb->current->szPrivName, FM_PRIVNAME_SIZE - 1);
    if (SAMessageBox(nb->frame, MB_MOVEABLE | MB_HELP | MB_WARNING | MB_OKCANCEL | MB_DEFBUTTON2, kMsgConfirmDelete,
                     kMsgConfirmDelete, {name}) != MBID_OK)
        return;
    // The list is not touched yet: Deleted removes the item once the reply reports success.
    if (SAStartPrivCall(nb->frame, kMsgPrivDeleted, PrivCall::kDelete, nullptr, name.c_str()))
        Started(nb);
}

void Deleted(Notebook *nb)
{
    const HWND first = nb->pages[0];
    LONG at = -1;
    const std::string name = nb->current ? Trimmed(nb->current->szPrivName, FM_PRIVNAME_SIZE - 1) : std::string();
    if (Listed(nb, name, &at) && at >= 0)
        WinSendDlgItemMsg(first, kNameBox, LM_DELETEITEM, MPFROMLONG(at), MPVOID);
    // Slots are emptied and the name is read before made lets go of the set, as both steps still
    // need current.
    for (const PRIVILEGESTRUCT *&k : nb->known)
        if (k == nb->current)
            k = nullptr;
    for (auto it = nb->made.begin(); it != nb->made.end(); ++it)
        if (it->get() == nb->current) {
            // Erasing frees the set and spoils the iterator, hence the break. current points at
            // freed memory until it is cleared just below.
            nb->made.erase(it);
            break;
        }
    nb->current = nullptr;
    // Asked before NameChanged, which disables Delete; otherwise the focus could be left on a
    // button that takes no input.
    const bool onDelete = WinQueryFocus(HWND_DESKTOP) == WinWindowFromID(nb->frame, kDelete);
    SASetDlgItemText(first, kNameBox, "");
    NameChanged(nb);
    if (onDelete)
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(nb->frame, kCancel));
}

void Completed(Notebook *nb, ULONG msg, RCSTRUCT *rc)
{
    // Comes before the null test, since a reply without its block still ends the call and has to
    // let input in again.
    --nb->busy;
    if (!rc) {
        SAPrivSetError(nb->frame, kPrivErrNoReply, 0);
        return;
    }
    const ULONG code = rc->ulRC;
    if (msg == kMsgPrivCopied && code == 0) {
        nb->made.emplace_back(static_cast<PRIVILEGESTRUCT *>(rc->pApplData));
        // made owns the set now. Left in the reply, it would be freed by SAEndPrivCall below while
        // the name box still refers to it.
        rc->pApplData = nullptr;
        const PRIVILEGESTRUCT *set = nb->made.back().get();
        Insert(nb, set);
        SASetDlgItemText(nb->pages[0], kNameBox, Trimmed(set->szPrivName, FM_PRIVNAME_SIZE - 1));
        NameChanged(nb);
    }
    // Frees rc, which is why the result code was copied out beforehand.
    SAEndPrivCall(rc, true);
    if (code == 0) {
        // Closing can delete nb before the send returns, so nothing may use nb after it.
        if (msg == kMsgPrivCreated || msg == kMsgPrivModified)
            WinSendMsg(nb->frame, WM_CLOSE, MPVOID, MPVOID);
        else if (msg == kMsgPrivDeleted)
            Deleted(nb);
        return;
    }
    // A delete that fails with 8415 shows message 8538 and one with 8179 shows 8179 itself; a
    // failed change shows message 8517 with the code as its insert.
    if (msg == kMsgPrivCreated || msg == kMsgPrivCopied)
        SAPrivCreateFailed(nb->frame, code);
    else if (msg == kMsgPrivDeleted && code == kRcInUse)
        SAPrivSetError(nb->frame, kMsgInUse, 0);
    else if (msg == kMsgPrivDeleted && code == kRcNotFound)
        SAPrivSetError(nb->frame, kRcNotFound, 0);
    else
        SAPrivSetError(nb->frame, kPrivErrApi, code);
}

void FillList(Notebook *nb, RCSTRUCT *rc)
{
    // Stored ahead of the test for an empty list, so Close frees the reply in either case.
    nb->listing = rc;
    if (!rc->ulParam1)
        return;
    auto *sets = reinterpret_cast<PRIVILEGESTRUCT *>(rc->ulParam1);
    for (ULONG i = 0; i < rc->ulParam2; ++i) {
        for (char *field : {sets[i].szPrivName, sets[i].szPrivDesc}) {
            size_t n = strnlen(field, field == sets[i].szPrivName ? FM_PRIVNAME_SIZE - 1 : FM_PRIVDESC_SIZE - 1);
            // Trims trailing blanks in the library's buffer itself: for "ABC  " n falls from 5 to
            // 3 and field[3] becomes the terminator. The buffer stays allocated as listing, so
            // later readers see the trimmed text.
            while (n && field[n - 1] == ' ')
                --n;
            field[n] = 0;
        }
        sets[i].ulStruct = 0;
        Insert(nb, &sets[i]);
    }
}

MRESULT PageProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Notebook *nb = msg == WM_INITDLG ? nullptr : PageData(h);
    switch (msg) {
    case WM_INITDLG: {
        auto *p = static_cast<PageParam *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(h, QWL_USER, p);
        if (p->page == 0) {
            WinSendDlgItemMsg(h, kNameBox, EM_SETTEXTLIMIT, MPFROMSHORT(FM_PRIVNAME_SIZE - 1), MPVOID);
            WinSendDlgItemMsg(h, kDescField, EM_SETTEXTLIMIT, MPFROMSHORT(FM_PRIVDESC_SIZE - 1), MPVOID);
        }
        if (p->page == kPageCount - 1)
            for (ULONG id : kDroppedControls)
                WinDestroyWindow(WinWindowFromID(h, id));
        return MRFROMLONG(FALSE);
    }
    case WM_CONTROL:
        if (!nb || nb->showing || nb->wait.closing)
            return MRFROMLONG(0);
        // Typing and picking from the list both count as a new name.
        if (SHORT1FROMMP(mp1) == kNameBox && (SHORT2FROMMP(mp1) == CBN_EFCHANGE || SHORT2FROMMP(mp1) == CBN_LBSELECT))
            NameChanged(nb);
        else if (SHORT1FROMMP(mp1) == kCheck104 && SHORT2FROMMP(mp1) == BN_CLICKED)
            Toggled104(nb, h);
        return MRFROMLONG(0);
    case WM_CHAR:
        // TRUE marks the key as handled, so it reaches no control while a call is under way or the
        // notebook is closing.
        if (nb && (nb->busy > 0 || nb->wait.closing))
            return MRFROMLONG(TRUE);
        return SAPageCharProc(h, msg, mp1, mp2);
    case WM_COMMAND:
        // OK comes from the frame only, while it applies the pages.
        if (SHORT1FROMMP(mp1) == DID_OK)
            return MRFROMLONG(nb && nb->edit && PageOk(nb, PageOf(h)) ? 1 : 0);
        if (!nb || nb->busy > 0 || nb->wait.closing)
            return MRFROMLONG(0);
        if (SHORT1FROMMP(mp1) == kUndo) {
            // On the first page undo empties the name, which clears every page through
            // NameChanged. On another page it brings back only that page from current, or zeros
            // when there is none.
            if (PageOf(h) == 0) {
                SASetDlgItemText(h, kNameBox, "");
                NameChanged(nb);
            } else {
                ShowPage(nb, PageOf(h), nb->current);
            }
        } else if (SHORT1FROMMP(mp1) == DID_CANCEL) {
            WinSendMsg(nb->frame, WM_CLOSE, MPVOID, MPVOID);
        }
        return MRFROMLONG(0);
    case WM_DESTROY: delete static_cast<PageParam *>(WinQueryWindowPtr(h, QWL_USER)); break;
    default: break;
    }
    return WinDefDlgProc(h, msg, mp1, mp2);
}

bool Fill(Notebook *nb)
{
    if (!nb->rec) {
        SAPrivSetError(nb->frame, kPrivErrNoReply, 0);
        return false;
    }
    // Ties the record to this window until Close calls SAPrivSetWindowClosed.
    nb->rec->openWindow = nb->frame;
    const HWND book = WinWindowFromID(nb->frame, kBook);
    size_t widest = 0;
    for (size_t p = 0; p < kPageCount; ++p) {
        const PageInfo &info = kPages[p];
        auto *param = new (std::nothrow) PageParam{nb, p};
        const std::string tab = info.tab ? SALoadString(info.tab, 40) : std::string();
        widest = std::max(widest, tab.size());
        const std::string status = info.status ? SAPageStatus(p + 1, 3) : std::string();
        nb->pages[p] = param ? SAInsertNotebookPage(book, info.dialog, PageProc, param, tab, status) : 0;
        // One missing page ends the fill; the caller then closes the notebook, and Close hands the
        // pages array to SADestroyPages.
        if (!nb->pages[p]) {
            delete param;
            return false;
        }
    }
    WinSendMsg(book, BKM_TURNTOPAGE,
               MPFROMLONG(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, MPVOID, MPFROM2SHORT(BKA_FIRST, 0)))), MPVOID);
    // The listing starts after the pages are in, because Insert needs the first page's name box.
    // If it is refused, the error has been shown and the notebook still opens, with an empty box.
    if (SAStartPrivCall(nb->frame, kMsgPrivListed, PrivCall::kList, nullptr, nullptr))
        Started(nb);
    return true;
}

// The notebook lets go of its record at once; it goes itself, pages and
// listing with it, once every reply still to come has come and been freed.
void Close(HWND frame)
{
    if (SACloseAfterBoxes(frame))
        return;
    Notebook *nb = FrameData(frame);
    // Close can run more than once: SATakeReply gets it as a callback. The record is released on
    // the first pass only, and rec is then null.
    if (nb && !nb->wait.closing) {
        nb->wait.closing = true;
        SAPrivSetWindowClosed(nb->rec, frame);
        nb->rec = nullptr;
    }
    if (nb && !SAMayGo(frame, nb->wait))
        return;
    // Cleared before anything is destroyed, so messages the frame gets on the way down find no
    // Notebook.
    WinSetWindowPtr(frame, QWL_USER, nullptr);
    if (nb) {
        // The pages go first, as their procedures still read nb; the listing follows, as known and
        // current point into it.
        SADestroyPages(nb->pages);
        SAEndPrivCall(nb->listing, false);
        delete nb;
    }
    WinDestroyWindow(frame);
}

MRESULT FrameProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Notebook *nb = msg == WM_INITDLG ? nullptr : FrameData(h);
    switch (msg) {
    case WM_INITDLG: {
        nb = new (std::nothrow) Notebook;
        if (!nb) {
            SAPrivSetError(h, kPrivErrNoMemory, 0);
            return MRFROMLONG(TRUE);
        }
        nb->frame = h;
        nb->rec = static_cast<SaCnrRecord *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(h, QWL_USER, nb);
        WinSetWindowPtr(WinWindowFromID(h, kPrivRecordHolder), QWL_USER, PVOIDFROMMP(mp2));
        SASetWindowText(h, SALoadString(kStrTitle, 80));
        EnableOk(h, false);
        Enable(h, kCopy, false);
        Enable(h, kDelete, false);
        // Holds input off until the posted fill has run; kMsgFill takes this count back.
        ++nb->busy;
        WinPostMsg(h, kMsgFill, MPVOID, mp2);
        return MRFROMLONG(FALSE);
    }
    case kMsgFill:
        // A notebook closed before its fill has let go of its record.
        if (nb && !nb->wait.closing) {
            if (!Fill(nb)) {
                // Has to come before Close, which may delete nb.
                --nb->busy;
                Close(h);
                return MRFROMLONG(0);
            }
            --nb->busy;
            // The window appears only now, so a failed fill never shows a half-built notebook.
            WinShowWindow(h, TRUE);
        }
        return MRFROMLONG(0);
    case kMsgPrivListed:
        if (SAHoldReply(h, msg, mp1, mp2))
            return MRFROMLONG(0);
        if (auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
            nb && SATakeReply(h, nb->wait, rc, Close, SAFreePrivReply)) {
            --nb->busy;
            if (!rc)
                SAPrivSetError(h, kPrivErrNoReply, 0);
            else if (rc->ulRC != 0) {
                SAPrivSetError(h, kPrivErrApi, rc->ulRC);
                // false because the list call was started without a set. On success rc is not
                // freed here: FillList keeps it as listing.
                SAEndPrivCall(rc, false);
            } else {
                FillList(nb, rc);
            }
        }
        return MRFROMLONG(0);
    case kMsgPrivCreated:
    case kMsgPrivModified:
    case kMsgPrivCopied:
    case kMsgPrivDeleted:
        if (SAHoldReply(h, msg, mp1, mp2))
            return MRFROMLONG(0);
        if (auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
            nb && SATakeReply(h, nb->wait, rc, Close, SAFreePrivReply))
            Completed(nb, msg, rc);
        return MRFROMLONG(0);
    case kMsgEnable:
        // OK also moves the default button, so it goes through EnableOk; the other buttons are
        // simply switched.
        if (LONGFROMMP(mp1) == static_cast<LONG>(kOk))
            EnableOk(h, LONGFROMMP(mp2) != 0);
        else
            Enable(h, static_cast<ULONG>(LONGFROMMP(mp1)), LONGFROMMP(mp2) != 0);
        return MRFROMLONG(0);
    case WM_CHAR:
        if (nb && (nb->busy > 0 || nb->wait.closing))
            return MRFROMLONG(TRUE);
        break;
    case WM_COMMAND:
        if (!nb || nb->busy > 0 || nb->wait.closing)
            return MRFROMLONG(0);
        switch (SHORT1FROMMP(mp1)) {
        case kOk: Apply(nb); break;
        case kCopy: Copy(nb); break;
        case kDelete: Delete(nb); break;
        case kCancel:
        case DID_CANCEL: WinSendMsg(h, WM_CLOSE, MPVOID, MPVOID); break;
        default: break;
        }
        return MRFROMLONG(0);
    case WM_CLOSE:
        if (nb)
            Close(h);
        return MRFROMLONG(0);
    default: break;
    }
    return WinDefDlgProc(h, msg, mp1, mp2);
}

} // namespace

LONG SAOpenPrivSetNotebook(SaCnrRecord *rec, HWND client)
{
    // The frame shows itself once its pages are in.
    if (!SAOpenSettingsWindow(rec, client, kDlgFrame, FrameProc, rec, false, SettingsPlace::Centre)) {
        SAPrivSetError(client, kPrivErrWindow, 0);
        return -1;
    }
    return 0;
}

} // namespace kqz::sa
