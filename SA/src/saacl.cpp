// The access-lists dialog. One dialog serves every access list: the name box
// chooses the one shown. It lists the access lists, the patrons and the
// privilege sets asynchronously and takes no input until all have come;
// what a person does to the entries is kept as change nodes, so that OK
// sends only the rows that differ from what the library listed.
#include "saacl.h"
#include "salist.h"
#include "sadlg.h"

#include "kqzsaacl.h"

#include "kqz/win.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kqz::sa {
namespace {

constexpr const char *kSource = "SAWUACL";
constexpr ULONG kDlgAcl = 1600, kName = 1601, kDesc = 1602, kPatrons = 1603, kSets = 1604, kEntries = 1605, kAdd = 1606,
                kRemove = 1607;
constexpr ULONG kOk = 155, kCancel = 156, kDelete = 159, kSaveAs = 161, kRecordHolder = 191;
constexpr ULONG kDlgSaveAs = 1650, kNewName = 1651, kNewDesc = 1652;
constexpr ULONG kReplyLists = WM_USER + 1, kReplyUsers = WM_USER + 2, kReplyGroups = WM_USER + 3,
                kReplyPrivSets = WM_USER + 4, kReplyUpdated = WM_USER + 5, kReplySavedAs = WM_USER + 6,
                kReplyDeleted = WM_USER + 7;
constexpr ULONG kStrSaveAsTitle = 171, kStrPublic = 322;
constexpr ULONG kMsgNoMemory = 8012, kMsgConfirmDelete = 4600, kMsgNameExists = 8466, kMsgNoReply = 8503,
                kMsgListGone = 8533;
// A call that returns 1001 has been accepted and answers later by message, so Failed lets it pass
// just as it does 0.
constexpr ULONG kRcPending = 1001, kRcNoSuchList = FM_RC_ACL_UNKNOWN;
constexpr LONG kNameChars = FM_ACLLISTNAME_SIZE - 2, kDescChars = FM_ACLLISTDESC_SIZE - 1,
               kPatronChars = FM_USERNAME_SIZE - 1, kPublicChars = 16, kTitleChars = 80;
constexpr const char *kAllPrivileges = "All Privileges";

// A patron of the patron list. Its item handle is its place in the dialog's
// patrons plus 1 (0: the empty first item), since a handle holds 32 bits.
struct Patron {
    ULONG type = FM_ACL_PATRON_PUBLIC;
    bool inUse = false; // a patron has one line at most
    std::string name;
};

// There is one of these per dialog window, allocated in WM_INITDLG, reached through QWL_USER and
// deleted in Close. The entry lines, the inUse marks of the patrons and the change nodes describe
// the same access list, so whatever alters one of them has to alter the others.
struct AclDlg {
    SaCnrRecord *rec = nullptr;
    // The number of replies still to come. Input is blocked while it is above 0, and a wish to
    // close waits for it to reach 0.
    int busy = 0;
    bool closeRequested = false;
    bool filling = false;             // the dialog's own changes of the name box are no person's
    std::vector<RCSTRUCT *> listings; // the access-list listings; their summaries are the name items' handles
    // These point into the memory of the listings, so a listing must not be freed before the
    // dialog closes. An element's place plus 1 is the handle of its name item, which is why
    // elements are appended and not taken out, even when a list is deleted.
    std::vector<const ACCESSLISTSUMMARY *> summaries;
    std::vector<Patron> patrons;
    AclChanges changes;
    std::string publicName;
};

AclDlg *Data(HWND dlg)
{
    return static_cast<AclDlg *>(WinQueryWindowPtr(dlg, QWL_USER));
}

// Both 0 and the pending code count as started. Anything else means that no reply will come.
bool Failed(LONG r)
{
    return r != 0 && r != static_cast<LONG>(kRcPending);
}

// The array's size is deduced from the argument, so the length given to PutField cannot differ
// from the real field.
template <size_t N>
void Put(char (&field)[N], const std::string &text)
{
    PutField(field, N, text);
}

std::string Text(HWND dlg, ULONG id, LONG max)
{
    return StripBlanks(SAQueryWindowText(WinWindowFromID(dlg, id), max));
}

// A control's answer, read as a list's signed 16-bit answer.
LONG Send(HWND dlg, ULONG id, ULONG msg, MPARAM mp1 = MPVOID, MPARAM mp2 = MPVOID)
{
    return SAListAnswer(WinSendDlgItemMsg(dlg, id, msg, mp1, mp2));
}

LONG Count(HWND dlg, ULONG id)
{
    return SAListCount(WinWindowFromID(dlg, id));
}

LONG Selected(HWND dlg, ULONG id)
{
    return SAListNextSelection(WinWindowFromID(dlg, id));
}

std::string ItemText(HWND dlg, ULONG id, LONG item)
{
    return SAListItemText(WinWindowFromID(dlg, id), item);
}

// This reads the whole 32-bit answer and does not go through Send, which would cut a handle down
// to a signed 16-bit number.
ULONG Handle(HWND dlg, ULONG id, LONG item)
{
    return LONGFROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYITEMHANDLE, MPFROMSHORT(static_cast<SHORT>(item)), MPVOID));
}

LONG Insert(HWND dlg, ULONG id, const std::string &text, LONG at, ULONG handle)
{
    return SAListInsertItem(WinWindowFromID(dlg, id), at, text, handle);
}

// The item of exactly that text (case and all), or LIT_NONE.
LONG Find(HWND dlg, ULONG id, const std::string &text)
{
    // The search goes item by item and compares the full text, so "Staff" and "STAFF" are two
    // different names here. An empty list gives LIT_NONE.
    for (LONG i = 0, n = Count(dlg, id); i < n; ++i)
        if (ItemText(dlg, id, i) == text)
            return i;
    return LIT_NONE;
}

void Enable(HWND dlg, ULONG id, bool on)
{
    WinEnableWindow(WinWindowFromID(dlg, id), on);
}

void SetOk(HWND dlg, bool on)
{
    // The default button moves to Cancel while OK is disabled, so one of the two is the default at
    // any time.
    Enable(dlg, kOk, on);
    Send(dlg, kOk, BM_SETDEFAULT, MPFROMSHORT(on));
    Send(dlg, kCancel, BM_SETDEFAULT, MPFROMSHORT(!on));
}

Patron *PatronOf(AclDlg *d, ULONG handle)
{
    // Handle 3 gives patrons[2]. Handle 0, the empty first item, and a handle past the end give
    // null. The pointer holds only until the next patron is appended, because the vector may then
    // move its elements.
    return handle > 0 && handle <= d->patrons.size() ? &d->patrons[handle - 1] : nullptr;
}

// While replies are outstanding the dialog takes no input.
void Busy(HWND dlg, AclDlg *d, int delta)
{
    // The callers pair each +1 after a successful Start with one -1 when the reply arrives. The
    // lower bound keeps an unmatched -1 from making the count negative.
    d->busy = std::max(0, d->busy + delta);
    // A disabled window gets no mouse or keyboard input, but posted messages still reach it, so
    // the replies that enable it again can arrive.
    WinEnableWindow(dlg, d->busy == 0);
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, d->busy ? SPTR_WAIT : SPTR_ARROW, FALSE));
}

// On true the RCSTRUCT belongs to the reply, which brings it back in mp2 for its handler to free
// or keep. On false the failure has been shown, the structure is deleted and no reply follows, so
// the caller must raise the busy count only on true.
template <typename Call>
bool Start(HWND win, ULONG reply, Call call)
{
    auto *rc = new (std::nothrow) RCSTRUCT{};
    if (!rc) {
        SAMessageBox(win, kStyleNormal, kMsgNoMemory, kMsgNoMemory, {});
        return false;
    }
    rc->ulStruct = RCSTRUCT_STRUCT;
    ASYNCCTLSTRUCT async{ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC | FM_OPT_NOTIFY_WIN, static_cast<ULONG>(win), reply, 0, 0};
    const LONG r = call(&async, rc);
    if (Failed(r)) {
        SAMessageBox(win, kStyleNormal, static_cast<ULONG>(r), static_cast<ULONG>(r), {});
        delete rc;
        return false;
    }
    return true;
}

// Frees the library's result block first and then the structure that points to it. Null is
// accepted, which lets the failure path pass on a reply that came without a structure.
void FreeResult(RCSTRUCT *rc)
{
    // The free call reports into a structure of its own, so it does not write into the one whose
    // pointer it is using.
    RCSTRUCT freed{};
    if (rc && rc->ulParam1)
        ZarUdiFree(g.session, reinterpret_cast<void *>(rc->ulParam1), &freed);
    delete rc;
}

void Close(HWND dlg)
{
    // When this returns true the window stays as it is for now, and nothing below may run yet.
    if (SACloseAfterBoxes(dlg))
        return;
    if (AclDlg *d = Data(dlg)) {
        // The listings go together with d, whose summaries point into them.
        for (RCSTRUCT *rc : d->listings)
            FreeResult(rc);
        if (d->rec)
            SASettingsClosed(d->rec, d->rec->owningCnr);
        delete d;
        // Messages may still reach the procedure while the window is destroyed. With the pointer
        // cleared they find no data instead of deleted memory.
        WinSetWindowPtr(dlg, QWL_USER, nullptr);
    }
    WinDestroyWindow(dlg);
}

// A close asked for while replies are outstanding happens with the last one.
void CloseWhenIdle(HWND dlg, AclDlg *d)
{
    // Close deletes d, so a caller must not use d after this function returns.
    if (d->busy == 0)
        Close(dlg);
    else
        d->closeRequested = true;
}

void UpdateAddButton(HWND dlg, AclDlg *d)
{
    const LONG p = Selected(dlg, kPatrons);
    // The empty first item has handle 0 and so yields no patron, which keeps Add disabled while it
    // is selected.
    const Patron *patron = p >= 0 ? PatronOf(d, Handle(dlg, kPatrons, p)) : nullptr;
    Enable(dlg, kAdd, patron && !patron->inUse && Selected(dlg, kSets) >= 0);
}

// Lines, inUse marks and changes are emptied in one go. A mark left behind would keep its patron
// from getting a line in the next list shown. The Add button is left to the caller, which runs
// UpdateAddButton afterwards.
void ClearEntries(HWND dlg, AclDlg *d)
{
    Send(dlg, kEntries, LM_DELETEALL);
    for (Patron &p : d->patrons)
        p.inUse = false;
    d->changes.clear();
    Enable(dlg, kRemove, false);
}

// A line for an entry whose patron is listed (by name and type: a user and
// a group may share a name) and has none yet; false when it gets none.
bool AddLine(HWND dlg, AclDlg *d, ULONG type, const std::string &patron, const std::string &set, LONG after)
{
    for (LONG i = 0, n = Count(dlg, kPatrons); i < n; ++i) {
        const ULONG h = Handle(dlg, kPatrons, i);
        Patron *p = PatronOf(d, h);
        if (!p || p->type != type || p->name != patron)
            continue;
        // A second entry for the same patron gets no line, so each line stands for exactly one
        // patron.
        if (p->inUse)
            return false;
        const LONG at = Insert(dlg, kEntries, AclEntryLine(patron, set), after >= 0 ? after + 1 : LIT_END, h);
        if (at < 0)
            return false;
        // The mark is set only after the insert succeeded, so a failed insert leaves the patron
        // free to be added.
        p->inUse = true;
        return true;
    }
    return false;
}

void ShowList(HWND dlg, AclDlg *d, const ACCESSLISTSUMMARY &s)
{
    ClearEntries(dlg, d);
    SASetDlgItemText(dlg, kDesc, FieldText(s.chAccessListDesc, sizeof s.chAccessListDesc));
    // A missing array or a count of 0 or less is taken as a list without entries.
    const size_t rows = s.pAccessData && s.iACLRecordCount > 0 ? static_cast<size_t>(s.iACLRecordCount) : 0;
    // The change nodes start from the entries as listed. They are the base against which
    // AclApplyRows later works out the rows to send.
    d->changes = AclChangesOfEntries(s.pAccessData, rows, d->publicName);
    // An entry of a patron deleted since stays as listed, without a line.
    for (AclChange &c : d->changes)
        c.lined = AddLine(dlg, d, c.listedType, c.listedPatron, c.privSet, LIT_NONE);
    if (Count(dlg, kEntries) > 0)
        Send(dlg, kEntries, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    Enable(dlg, kRemove, Selected(dlg, kEntries) >= 0);
}

const ACCESSLISTSUMMARY *SummaryOf(HWND dlg, AclDlg *d, LONG item)
{
    // A negative item, such as the LIT_NONE of a failed Find, ends as handle 0 and so as null.
    const ULONG h = item >= 0 ? Handle(dlg, kName, item) : 0;
    return h > 0 && h <= d->summaries.size() ? d->summaries[h - 1] : nullptr;
}

// Runs on every change of the name text, typed or selected. If "A" is listed and a person types
// "AB", the entries of "A" appear after the first key and stay after the second, so OK would then
// create "AB" with them.
void NameChanged(HWND dlg, AclDlg *d)
{
    const std::string name = Text(dlg, kName, kNameChars);
    if (name.empty()) {
        ClearEntries(dlg, d);
        SASetDlgItemText(dlg, kDesc, "");
    }
    // A name not listed keeps the lines shown: OK creates a list of them.
    const ACCESSLISTSUMMARY *s = name.empty() ? nullptr : SummaryOf(dlg, d, Find(dlg, kName, name));
    if (s)
        ShowList(dlg, d, *s);
    // Save As and Delete need a listed name, whereas OK also takes an unlisted one, which it
    // creates. "All Privileges" can be copied but neither changed nor deleted.
    Enable(dlg, kSaveAs, s != nullptr);
    Enable(dlg, kDelete, s != nullptr && name != kAllPrivileges);
    SetOk(dlg, !name.empty() && name != kAllPrivileges);
    UpdateAddButton(dlg, d);
}

void AddEntry(HWND dlg, AclDlg *d)
{
    const LONG p = Selected(dlg, kPatrons), s = Selected(dlg, kSets);
    Patron *patron = p >= 0 ? PatronOf(d, Handle(dlg, kPatrons, p)) : nullptr;
    if (!patron || patron->inUse || s < 0)
        return;
    // The text is cut to what the privilege-set field holds besides its terminating zero, so the
    // change node keeps a name that fits the row sent later.
    const std::string set = StripBlanks(ItemText(dlg, kSets, s).substr(0, FM_PRIVNAME_SIZE - 1));
    const LONG after = Selected(dlg, kEntries);
    if (!AddLine(dlg, d, patron->type, patron->name, set, after))
        return;
    // The change is recorded only once the line exists, so that the nodes do not claim an entry
    // the person cannot see.
    AclAddShown(&d->changes, patron->type, patron->name, set);
    Send(dlg, kEntries, LM_SELECTITEM,
         MPFROMSHORT(static_cast<SHORT>(after >= 0 ? after + 1 : Count(dlg, kEntries) - 1)), MPFROMSHORT(TRUE));
    Enable(dlg, kAdd, false);
}

void RemoveEntry(HWND dlg, AclDlg *d)
{
    const LONG line = Selected(dlg, kEntries);
    if (line < 0)
        return;
    // This has to come before the line is deleted, since the patron is found through the line's
    // handle. Freeing the mark lets the same patron be added again.
    if (Patron *p = PatronOf(d, Handle(dlg, kEntries, line))) {
        p->inUse = false;
        AclRemoveShown(&d->changes, p->type, p->name);
    }
    const LONG left = Send(dlg, kEntries, LM_DELETEITEM, MPFROMSHORT(static_cast<SHORT>(line)));
    if (left > 0)
        Send(dlg, kEntries, LM_SELECTITEM, MPFROMSHORT(static_cast<SHORT>(std::min(line, left - 1))),
             MPFROMSHORT(TRUE));
    Enable(dlg, kRemove, Selected(dlg, kEntries) >= 0);
    UpdateAddButton(dlg, d);
}

// Sends the shown list as a creation if its name is not listed and as a change otherwise. The
// change nodes are not cleared here: a successful reply closes the dialog, and after a failed one
// the next OK builds its rows from them again.
void Apply(HWND dlg, AclDlg *d)
{
    const std::string name = Text(dlg, kName, kNameChars), desc = Text(dlg, kDesc, kDescChars);
    if (name.empty() || name == kAllPrivileges)
        return;
    const LONG item = Find(dlg, kName, name);
    const bool create = item == LIT_NONE;
    std::vector<ACCESSDATA> rows = AclApplyRows(d->changes, create);
    char n[FM_ACLLISTNAME_SIZE] = {}, t[FM_ACLLISTDESC_SIZE] = {};
    Put(n, name);
    Put(t, desc);
    // A change sends the description only when it is not the one listed.
    const ACCESSLISTSUMMARY *listed = create ? nullptr : SummaryOf(dlg, d, item);
    // The null pointer stands for an unchanged description. A creation has no listed summary and
    // so sends the text in any case.
    char *text = listed && FieldText(listed->chAccessListDesc, sizeof listed->chAccessListDesc) == desc ? nullptr : t;
    if (Start(dlg, kReplyUpdated, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
            return Qx3UpdateAccessList(g.session, n, text, create ? FM_ACL_CREATE : FM_ACL_CHANGE,
                                       rows.empty() ? nullptr : rows.data(), static_cast<USHORT>(rows.size()), a, rc);
        }))
        Busy(dlg, d, +1);
}

void Delete(HWND dlg, AclDlg *d)
{
    const std::string name = Text(dlg, kName, kNameChars);
    if (name.empty() || name == kAllPrivileges)
        return;
    // Cancel is the default button of the question, so pressing Enter without reading does not
    // delete the list.
    if (SAMessageBox(dlg, MB_MOVEABLE | MB_HELP | MB_WARNING | MB_OKCANCEL | MB_DEFBUTTON2, kMsgConfirmDelete,
                     kMsgConfirmDelete, {name}) != MBID_OK)
        return;
    char n[FM_ACLLISTNAME_SIZE] = {}, t[FM_ACLLISTDESC_SIZE] = {};
    Put(n, name);
    Put(t, Text(dlg, kDesc, kDescChars));
    if (Start(dlg, kReplyDeleted, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
            return Qx3UpdateAccessList(g.session, n, t, FM_ACL_DELETE, nullptr, 0, a, rc);
        }))
        Busy(dlg, d, +1);
}

// Runs after a successful delete. The dialog took no input since the request was sent, so the name
// box still holds the deleted name. The summary stays in its vector, because taking it out would
// shift the handles of the names after it.
void Deleted(HWND dlg, AclDlg *d)
{
    const LONG at = Find(dlg, kName, Text(dlg, kName, kNameChars));
    const LONG left =
        at >= 0 ? Send(dlg, kName, LM_DELETEITEM, MPFROMSHORT(static_cast<SHORT>(at))) : Count(dlg, kName);
    if (left <= 0) {
        // While filling is set, WM_CONTROL ignores the name box, so these texts are not handled as
        // if a person had typed them.
        d->filling = true;
        SASetDlgItemText(dlg, kName, "");
        d->filling = false;
        SASetDlgItemText(dlg, kDesc, "");
        ClearEntries(dlg, d);
        Enable(dlg, kSaveAs, false);
        Enable(dlg, kDelete, false);
        SetOk(dlg, false);
        UpdateAddButton(dlg, d);
        return;
    }
    // The name that moved into the gap is shown next. If item 2 was deleted and 2 are left, that
    // is item 1; if the name was not found, it is item 0.
    const LONG next = std::min(std::max<LONG>(at, 0), left - 1);
    d->filling = true;
    Send(dlg, kName, LM_SELECTITEM, MPFROMSHORT(static_cast<SHORT>(next)), MPFROMSHORT(TRUE));
    SASetDlgItemText(dlg, kName, ItemText(dlg, kName, next));
    d->filling = false;
    // One call after both changes of the name box brings entries, description and buttons in line
    // with the new name.
    NameChanged(dlg, d);
}

// Serves the listing at the start and also the one requested after a Save As. The structure is
// kept in listings and not freed, since the summaries point into its result.
void FillLists(HWND dlg, AclDlg *d, RCSTRUCT *rc)
{
    const auto *s = reinterpret_cast<const ACCESSLISTSUMMARY *>(rc->ulParam1);
    d->filling = true;
    for (ULONG i = 0; s && i < rc->ulParam2; ++i) {
        const std::string name = StripBlanks(FieldText(s[i].chAccessListName, sizeof s[i].chAccessListName));
        // Blank names and names already in the box are passed over, so an exact name leads to one
        // summary.
        if (name.empty() || Find(dlg, kName, name) != LIT_NONE)
            continue;
        d->summaries.push_back(&s[i]);
        Insert(dlg, kName, name, LIT_SORTASCENDING, static_cast<ULONG>(d->summaries.size()));
    }
    d->filling = false;
    d->listings.push_back(rc);
}

void AddPatron(HWND dlg, AclDlg *d, ULONG type, const std::string &name)
{
    d->patrons.push_back({type, false, name});
    // The handle is taken after the append, so the first patron has handle 1 and 0 stays free for
    // the empty item.
    Insert(dlg, kPatrons, name, LIT_SORTASCENDING, static_cast<ULONG>(d->patrons.size()));
}

void FillPatrons(HWND dlg, AclDlg *d, ULONG msg, const RCSTRUCT *rc)
{
    if (msg == kReplyUsers) {
        // The empty item stays first: a sorted insert never goes before it.
        Insert(dlg, kPatrons, "", 0, 0);
        const auto *u = reinterpret_cast<const USERINFOSTRUCT *>(rc->ulParam1);
        for (ULONG i = 0; u && i < rc->ulParam2; ++i)
            AddPatron(dlg, d, FM_ACL_PATRON_USER, FieldText(u[i].szUserName, sizeof u[i].szUserName));
        // The public patron is added with the users, so it comes in once and not again with the
        // groups.
        AddPatron(dlg, d, FM_ACL_PATRON_PUBLIC, d->publicName);
    } else {
        const auto *gr = reinterpret_cast<const GROUPINFOSTRUCT *>(rc->ulParam1);
        for (ULONG i = 0; gr && i < rc->ulParam2; ++i)
            AddPatron(dlg, d, FM_ACL_PATRON_GROUP, FieldText(gr[i].szGroupName, sizeof gr[i].szGroupName));
    }
}

void FillPrivSets(HWND dlg, RCSTRUCT *rc)
{
    auto *p = reinterpret_cast<PRIVILEGESTRUCT *>(rc->ulParam1);
    // The filter gets the array before any item is inserted. If it leaves nothing, the list of
    // privilege sets stays empty and no entry can be added.
    if (SAFilterPrivSets(g.privString, p, rc->ulParam2) == 0)
        return;
    for (ULONG i = 0; p && i < rc->ulParam2; ++i)
        if (p[i].ulStruct)
            Insert(dlg, kSets, FieldText(p[i].szPrivName, sizeof p[i].szPrivName), LIT_SORTASCENDING, 0);
}

// Tells three cases apart: no structure at all, an access list the library no longer knows, which
// has a message of its own, and any other code, shown with the library's details.
void ShowFailure(HWND dlg, const RCSTRUCT *rc)
{
    if (!rc)
        SAMessageBox(dlg, kStyleNormal, kMsgNoReply, kMsgNoReply, {});
    else if (rc->ulRC == kRcNoSuchList)
        SAShowApiError(dlg, nullptr, kSource, __LINE__, kMsgListGone);
    else
        SAShowApiError(dlg, rc, kSource, __LINE__, rc->ulRC);
}

void Reply(HWND dlg, AclDlg *d, ULONG msg, RCSTRUCT *rc)
{
    // The count goes down first, because CloseWhenIdle tests it and WinSetFocus needs the window
    // enabled again. With four listings started, the first three replies leave the dialog blocked
    // and the fourth opens it.
    Busy(dlg, d, -1);
    if (!rc || rc->ulRC != 0) {
        ShowFailure(dlg, rc);
        FreeResult(rc);
        // A dialog that lacks one of its listings cannot edit a list whole;
        // a failed update leaves what was entered, for another OK.
        if (msg == kReplyUpdated || msg == kReplyDeleted) {
            if (d->closeRequested)
                CloseWhenIdle(dlg, d);
            else
                WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kName));
        } else {
            CloseWhenIdle(dlg, d);
        }
        return;
    }
    // A close is pending, so the result is dropped unread, and the last reply closes the dialog.
    if (d->closeRequested) {
        FreeResult(rc);
        CloseWhenIdle(dlg, d);
        return;
    }
    switch (msg) {
    // This returns before the common FreeResult below, because FillLists has taken over the
    // structure.
    case kReplyLists: FillLists(dlg, d, rc); return;
    case kReplyUsers:
    case kReplyGroups: FillPatrons(dlg, d, msg, rc); break;
    case kReplyPrivSets: FillPrivSets(dlg, rc); break;
    case kReplyUpdated:
        FreeResult(rc);
        CloseWhenIdle(dlg, d);
        return;
    case kReplyDeleted:
        FreeResult(rc);
        Deleted(dlg, d);
        return;
    default: break;
    }
    FreeResult(rc);
    UpdateAddButton(dlg, d);
}

// ---- save as ------------------------------------------------------------------

struct SaveAs {
    // The whole structure lives on the stack of SaveAsDialog for as long as the modal box runs.
    HWND owner = 0;
    AclDlg *d = nullptr;
    // True from a started request to its failure reply. Meanwhile OK and Cancel do nothing, so the
    // window is still there when the reply comes.
    bool sent = false;
};

MRESULT SaveAsProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *sa = static_cast<SaveAs *>(WinQueryWindowPtr(dlg, QWL_USER));
    switch (msg) {
    case WM_INITDLG:
        sa = static_cast<SaveAs *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(dlg, QWL_USER, sa);
        SASetWindowText(dlg, SALoadString(kStrSaveAsTitle, kTitleChars));
        Send(dlg, kNewName, EM_SETTEXTLIMIT, MPFROMSHORT(kNameChars));
        Send(dlg, kNewDesc, EM_SETTEXTLIMIT, MPFROMSHORT(kDescChars));
        SetOk(dlg, false);
        return MRFROMLONG(FALSE);
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kNewName && SHORT2FROMMP(mp1) == EN_CHANGE)
            SetOk(dlg, !Text(dlg, kNewName, kNameChars).empty());
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (!sa || sa->sent)
            return MRFROMLONG(0);
        if (SHORT1FROMMP(mp1) == kOk) {
            const std::string name = Text(dlg, kNewName, kNameChars);
            if (name.empty())
                return MRFROMLONG(0);
            // The new name is looked up in the owner's name box, so a name already in use is
            // refused before anything is sent.
            if (Find(sa->owner, kName, name) != LIT_NONE) {
                SAMessageBox(dlg, kStyleNormal, kMsgNameExists, kMsgNameExists, {});
                WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kNewName));
                return MRFROMLONG(0);
            }
            // The rows come from the owner's change nodes, so edits not yet applied go into the
            // copy. A negative line count is read as 0.
            std::vector<ACCESSDATA> rows =
                AclSaveAsRows(sa->d->changes, static_cast<size_t>(std::max<LONG>(Count(sa->owner, kEntries), 0)));
            char n[FM_ACLLISTNAME_SIZE] = {}, t[FM_ACLLISTDESC_SIZE] = {};
            Put(n, name);
            Put(t, Text(dlg, kNewDesc, kDescChars));
            if (!Start(dlg, kReplySavedAs, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
                    return Qx3UpdateAccessList(g.session, n, t, FM_ACL_CREATE, rows.empty() ? nullptr : rows.data(),
                                               static_cast<USHORT>(rows.size()), a, rc);
                })) {
                WinDismissDlg(dlg, 0);
                return MRFROMLONG(0);
            }
            sa->sent = true;
            // The owner counts this request although its reply comes to this window. On success
            // the count is passed on to the listing started next, so it goes up once here and down
            // once in the owner's Reply.
            Busy(sa->owner, sa->d, +1);
            return MRFROMLONG(0);
        }
        WinDismissDlg(dlg, 0);
        return MRFROMLONG(0);
    case kReplySavedAs: {
        auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
        if (!sa)
            return MRFROMLONG(0);
        if (!rc || rc->ulRC != 0) {
            ShowFailure(dlg, rc);
            // After a failure no listing follows, so the owner's count is given back here, and the
            // person can try again in the same box.
            Busy(sa->owner, sa->d, -1);
            sa->sent = false;
            FreeResult(rc);
            return MRFROMLONG(0);
        }
        FreeResult(rc);
        // The owner lists the new list and adds it to its names; its busy
        // state ends with that reply.
        char n[FM_ACLLISTNAME_SIZE] = {};
        Put(n, Text(dlg, kNewName, kNameChars));
        if (!Start(sa->owner, kReplyLists,
                   [&](ASYNCCTLSTRUCT *a, RCSTRUCT *r) { return Qx3ListAccessLists(g.session, n, a, r); }))
            Busy(sa->owner, sa->d, -1);
        WinDismissDlg(dlg, 1);
        return MRFROMLONG(0);
    }
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

void SaveAsDialog(HWND dlg, AclDlg *d)
{
    // WinDlgBox returns only when the box is dismissed, which is why a local structure can be
    // handed to it.
    SaveAs sa{dlg, d};
    WinDlgBox(HWND_DESKTOP, dlg, SaveAsProc, g.res, kDlgSaveAs, &sa);
}

// ---- the dialog ----------------------------------------------------------------

MRESULT AclDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // During WM_INITDLG the window word is not set yet, so it is not read.
    AclDlg *d = msg == WM_INITDLG ? nullptr : Data(dlg);
    switch (msg) {
    case WM_INITDLG: {
        d = new (std::nothrow) AclDlg;
        if (!d) {
            SAMessageBox(dlg, kStyleNormal, kMsgNoMemory, kMsgNoMemory, {});
            // The close is posted, not sent, so the window is not destroyed inside its own
            // creation. WM_CLOSE then finds no data and just destroys the window.
            WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
            return MRFROMLONG(FALSE);
        }
        d->rec = static_cast<SaCnrRecord *>(PVOIDFROMMP(mp2));
        d->publicName = SALoadString(kStrPublic, kPublicChars);
        // Must be set before the first request starts, since the replies look up the data here.
        WinSetWindowPtr(dlg, QWL_USER, d);
        WinSetWindowPtr(WinWindowFromID(dlg, kRecordHolder), QWL_USER, d->rec);
        SASetWindowText(dlg, SAQueryWindowText(dlg, kTitleChars));
        // In this order; a call that fails at once ends the dialog once
        // nothing is outstanding.
        bool started = Start(dlg, kReplyLists, [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
            return Qx3ListAccessLists(g.session, nullptr, a, rc);
        });
        if (started)
            Busy(dlg, d, +1);
        // Starts a request only if all those before it started. After one failure the rest are
        // left out, and the busy count shows how many replies are still due.
        const auto more = [&](ULONG reply, auto call) {
            if (started && (started = Start(dlg, reply, call)))
                Busy(dlg, d, +1);
        };
        more(kReplyUsers, [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListUser(g.session, nullptr, a, rc); });
        more(kReplyGroups, [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListGroups(g.session, nullptr, a, rc); });
        more(kReplyPrivSets, [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListPrivSet(g.session, nullptr, a, rc); });
        if (!started) {
            if (d->busy == 0)
                WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
            else
                d->closeRequested = true;
        }
        SetOk(dlg, false);
        Enable(dlg, kAdd, false);
        Enable(dlg, kRemove, false);
        Enable(dlg, kSaveAs, false);
        Enable(dlg, kDelete, false);
        Send(dlg, kName, EM_SETTEXTLIMIT, MPFROMSHORT(kNameChars));
        Send(dlg, kDesc, EM_SETTEXTLIMIT, MPFROMSHORT(kDescChars));
        return MRFROMLONG(FALSE);
    }
    case WM_CONTROL: {
        // Notifications that come before the data exists or from the program's own filling are
        // ignored.
        if (!d || d->filling)
            return MRFROMLONG(0);
        const ULONG id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if (id == kName && (code == CBN_EFCHANGE || code == CBN_LBSELECT))
            NameChanged(dlg, d);
        else if ((id == kPatrons || id == kSets) && code == LN_SELECT)
            UpdateAddButton(dlg, d);
        else if (id == kEntries && code == LN_SELECT)
            Enable(dlg, kRemove, Selected(dlg, kEntries) >= 0);
        return MRFROMLONG(0);
    }
    case WM_CHAR:
        // Swallows keys that still arrive while replies are outstanding.
        if (d && d->busy > 0)
            return MRFROMLONG(TRUE);
        break;
    case WM_COMMAND:
        if (!d)
            return MRFROMLONG(0);
        switch (SHORT1FROMMP(mp1)) {
        case kOk:
            if (d->busy == 0)
                Apply(dlg, d);
            break;
        case kAdd:
            if (d->busy == 0)
                AddEntry(dlg, d);
            break;
        case kRemove:
            if (d->busy == 0)
                RemoveEntry(dlg, d);
            break;
        case kDelete:
            if (d->busy == 0)
                Delete(dlg, d);
            break;
        case kSaveAs:
            if (d->busy == 0)
                SaveAsDialog(dlg, d);
            break;
        // Any other command, Cancel among them, asks to close. It is not tied to the busy count
        // here, because CloseWhenIdle does the waiting.
        default: CloseWhenIdle(dlg, d); break;
        }
        return MRFROMLONG(0);
    case WM_CLOSE:
        if (d)
            CloseWhenIdle(dlg, d);
        else
            WinDestroyWindow(dlg);
        return MRFROMLONG(0);
    case kReplyLists:
    case kReplyUsers:
    case kReplyGroups:
    case kReplyPrivSets:
    case kReplyUpdated:
    case kReplyDeleted:
        // When the reply is held back, mp2 must not be touched or freed here.
        if (SAHoldReply(dlg, msg, mp1, mp2))
            return MRFROMLONG(0);
        if (d)
            Reply(dlg, d, msg, static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
        else
            FreeResult(static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
        return MRFROMLONG(0);
    default: break;
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

} // namespace

LONG SAOpenAccessLists(SaCnrRecord *rec, HWND client)
{
    return SAOpenSettingsWindow(rec, client, kDlgAcl, AclDlgProc, rec) ? 0 : -1;
}

} // namespace kqz::sa
