// The index definitions dialog: a new database index over attributes of an
// index class, or an existing index shown as it is. Its lists and its add
// go through the task thread of the index-classes window.
#include "sadefs.h"

#include "sadlg.h"
#include "salist.h"

#include "kqz/win.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace kqz::sa {
namespace {

// Builds or shows a database index in a dialog whose state, an IndexDlg, hangs on the window's
// QWL_USER pointer. Init posts a request for the attributes of the class to the task thread, and
// replies reach IndexProc as messages with the number of the request. AttrsArrived fills the first
// list and, for an existing index, asks for its definition, which IndexArrived spreads over both
// lists. For a new index the buttons move entries between the lists until Apply posts the add and
// IndexAdded puts a record into the container. Input is held back while a request is out, and
// Close frees the state once SAMayGo agrees.
constexpr const char *kSource = "SAWPINDX";
constexpr ULONG kDlgIndex = 6800, kName = 6801, kAvail = 6802, kAdd = 6803, kRemove = 6804, kChosen = 6805,
                kAscending = 6806, kDescending = 6807, kUp = 6808, kDown = 6809, kUnique = 6810, kOk = 155,
                kCancel = 156;
constexpr ULONG kStrIndexTitle = 56, kStrNewIndexTitle = 337;
constexpr ULONG kMsgNoMemory = 8012, kMsgNoReply = 8517;
constexpr ULONG kStyleIndex = MB_MOVEABLE | MB_HELP | MB_ERROR | MB_OK;

// An attribute is held in avail or in chosen: adding, removing and loading an index move the entry
// across. The order of chosen is the order in which Apply sends the attributes. busy and
// wait.outstanding rise together in Request; the first holds back input, the second is what
// closing waits for.
struct IndexDlg {
    SaCnrRecord *rec = nullptr;
    HWND owningCnr = 0, task = 0;
    bool existing = false; // an index record: only shown
    int busy = 0;
    ReplyWait wait;
    std::vector<IndexAttrEntry> avail, chosen;
};

IndexDlg *DataOf(HWND dlg)
{
    return static_cast<IndexDlg *>(WinQueryWindowPtr(dlg, QWL_USER));
}

void Enable(HWND dlg, ULONG id, bool on)
{
    WinEnableWindow(WinWindowFromID(dlg, id), on);
}

// A negative result means that nothing is selected; test for it before using the result as an
// index into avail or chosen.
LONG Selection(HWND dlg, ULONG list)
{
    return SAListAnswer(WinSendDlgItemMsg(dlg, list, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), MPVOID));
}

// LM_SELECTITEM makes the list box notify its owner with LN_SELECT, so for a new index this call
// also runs the WM_CONTROL branch that updates the controls of that list.
void Select(HWND dlg, ULONG list, LONG at)
{
    if (at >= 0)
        WinSendDlgItemMsg(dlg, list, LM_SELECTITEM, MPFROMLONG(at), MPFROMLONG(TRUE));
}

// The lists show what the dialog keeps, in the same order.
void ShowList(HWND dlg, ULONG list, const std::vector<IndexAttrEntry> &entries)
{
    // Emptying the list drops its selection too, so a caller that needs the position must read it
    // before this call and select again afterwards.
    WinSendDlgItemMsg(dlg, list, LM_DELETEALL, MPVOID, MPVOID);
    for (const IndexAttrEntry &e : entries)
        WinSendDlgItemMsg(dlg, list, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP(e.name.c_str()));
}

// Names compare byte by byte, so ASCII capitals come before small letters. Sort before calling
// ShowList, because positions in the list are used as positions in avail.
void SortAvail(IndexDlg *d)
{
    std::stable_sort(d->avail.begin(), d->avail.end(),
                     [](const IndexAttrEntry &a, const IndexAttrEntry &b) { return a.name < b.name; });
}

std::string NameField(HWND dlg)
{
    return StripBlanks(SAQueryWindowText(WinWindowFromID(dlg, kName), FM_INDEXNAME_SIZE - 1));
}

// With three chosen and position 2 selected, kUp is on and kDown is off, since 2 + 1 is not below
// 3. Without a selection both go off.
void UpdateOrderButtons(IndexDlg *d, HWND dlg)
{
    const LONG at = Selection(dlg, kChosen);
    const bool any = at >= 0 && !d->existing;
    Enable(dlg, kUp, any && at > 0 && d->chosen.size() > 1);
    Enable(dlg, kDown, any && static_cast<size_t>(at) + 1 < d->chosen.size());
}

// Run this after a change to the name or to chosen. OK needs both to be filled, and it stays off
// for an existing index.
void UpdateOk(IndexDlg *d, HWND dlg)
{
    const bool ready = !d->existing && !NameField(dlg).empty() && !d->chosen.empty();
    SASetOkButton(dlg, kOk, kCancel, ready);
    UpdateOrderButtons(d, dlg);
}

// Turning the controls off also clears both order marks, so no order is shown without a selection.
// Turning them on leaves the marks to ShowSortOrder.
void SetOrderControls(IndexDlg *d, HWND dlg, bool on)
{
    for (const ULONG id : {kRemove, kAscending, kDescending, kUnique})
        Enable(dlg, id, on);
    if (!on) {
        WinSendDlgItemMsg(dlg, kAscending, BM_SETCHECK, MPFROMSHORT(0), MPVOID);
        WinSendDlgItemMsg(dlg, kDescending, BM_SETCHECK, MPFROMSHORT(0), MPVOID);
    }
    (void)d;
}

void ShowSortOrder(IndexDlg *d, HWND dlg)
{
    const LONG at = Selection(dlg, kChosen);
    if (at < 0 || static_cast<size_t>(at) >= d->chosen.size())
        return;
    // A value other than FM_SORT_DESCENDING is shown as ascending, so one of the two marks ends up
    // set.
    const bool up = d->chosen[static_cast<size_t>(at)].sortOrder != FM_SORT_DESCENDING;
    WinSendDlgItemMsg(dlg, kAscending, BM_SETCHECK, MPFROMSHORT(up), MPVOID);
    WinSendDlgItemMsg(dlg, kDescending, BM_SETCHECK, MPFROMSHORT(!up), MPVOID);
}

// Moves the chosen attribute into the index behind the selected one.
void AddAttr(IndexDlg *d, HWND dlg, LONG from)
{
    // RemoveAttr enables kAdd after rebuilding the list without a selection; a press at that
    // moment ends here.
    if (from < 0 || static_cast<size_t>(from) >= d->avail.size())
        return;
    // Read before the lists are rebuilt. With three chosen and position 0 selected, the new entry
    // goes to 1; with no selection it goes to 3, the end.
    const LONG after = Selection(dlg, kChosen);
    const size_t to = after >= 0 ? static_cast<size_t>(after) + 1 : d->chosen.size();
    d->chosen.insert(d->chosen.begin() + static_cast<std::ptrdiff_t>(to), d->avail[static_cast<size_t>(from)]);
    d->avail.erase(d->avail.begin() + from);
    ShowList(dlg, kAvail, d->avail);
    ShowList(dlg, kChosen, d->chosen);
    // This has to come before the focus change: its LN_SELECT enables kRemove, which is still
    // disabled when the first attribute added was also the last one available.
    Select(dlg, kChosen, static_cast<LONG>(to));
    if (d->avail.empty()) {
        Enable(dlg, kAdd, false);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kRemove));
    } else {
        // Selects the entry that moved into the gap: taking position 2 of five selects 2 again,
        // while taking position 4 leaves four entries and the minimum gives 3.
        Select(dlg, kAvail, std::min<LONG>(from, static_cast<LONG>(d->avail.size()) - 1));
    }
}

void RemoveAttr(IndexDlg *d, HWND dlg)
{
    const LONG at = Selection(dlg, kChosen);
    if (at < 0 || static_cast<size_t>(at) >= d->chosen.size())
        return;
    IndexAttrEntry e = d->chosen[static_cast<size_t>(at)];
    // The order is reset so that an attribute added again later does not bring back an earlier
    // descending choice.
    e.sortOrder = FM_SORT_ASCENDING;
    d->chosen.erase(d->chosen.begin() + at);
    d->avail.push_back(e);
    SortAvail(d);
    ShowList(dlg, kAvail, d->avail);
    ShowList(dlg, kChosen, d->chosen);
    Enable(dlg, kAdd, true);
    if (d->chosen.empty()) {
        SetOrderControls(d, dlg, false);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kAdd));
    } else {
        Select(dlg, kChosen, std::min<LONG>(at, static_cast<LONG>(d->chosen.size()) - 1));
    }
}

void Move(IndexDlg *d, HWND dlg, int by)
{
    const LONG at = Selection(dlg, kChosen);
    const LONG to = at + by;
    // Both ends of the move need a test: with nothing selected at is -1, and a move down gives 0,
    // which would pass as a valid target.
    if (at < 0 || to < 0 || static_cast<size_t>(to) >= d->chosen.size())
        return;
    std::swap(d->chosen[static_cast<size_t>(at)], d->chosen[static_cast<size_t>(to)]);
    ShowList(dlg, kChosen, d->chosen);
    Select(dlg, kChosen, to);
    UpdateOrderButtons(d, dlg);
    // At an end the button just pressed has been disabled, so the focus goes to the opposite one.
    // Of three entries, moving position 1 up gives 0 and focuses kDown.
    const bool top = to == 0, bottom = static_cast<size_t>(to) + 1 == d->chosen.size();
    if (top || bottom)
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, top ? kDown : kUp));
}

// May run twice. The first pass gives the record back and clears rec, so a second pass does not do
// it again. If SAMayGo refuses, the window and d stay, and the reply branch of IndexProc calls
// here again once closing is set and nothing is outstanding. The window pointer is cleared before
// the delete, so messages during destruction find no state.
void Close(HWND dlg)
{
    IndexDlg *d = DataOf(dlg);
    if (!d)
        return;
    if (d->rec) {
        SASettingsClosed(d->rec, d->owningCnr);
        d->rec->openMode = 0;
        d->rec = nullptr;
    }
    if (SAMayGo(dlg, d->wait)) {
        WinSetWindowPtr(dlg, QWL_USER, nullptr);
        delete d;
        WinDestroyWindow(dlg);
    }
}

bool Request(IndexDlg *d, HWND dlg, ULONG msg, MPARAM mp2)
{
    // Counted after a successful post, because a request that did not go out gets no reply to
    // count it down again. On false, whatever mp2 points to still belongs to the caller.
    if (!SAPostMsgRetry(d->task, msg, MPFROMHWND(dlg), mp2, 0))
        return false;
    ++d->busy;
    ++d->wait.outstanding;
    return true;
}

// The close is posted rather than sent, so d and the reply still exist while the calling handler
// and the reply branch finish.
void ShowAndClose(HWND dlg, ULONG code)
{
    SAMessageBox(dlg, kStyleIndex, code, code, {});
    WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
}

void AttrsArrived(IndexDlg *d, HWND dlg, USHORT status, RCSTRUCT *rc)
{
    auto *list = rc ? reinterpret_cast<std::vector<IndexAttrEntry> *>(rc->ulParam1) : nullptr;
    if (status != kStatusOk) {
        // The code in the reply goes before the status, which stands in when there is no reply or
        // its code is zero.
        const ULONG code = rc && rc->ulRC ? rc->ulRC : status;
        ShowAndClose(dlg, code);
        return;
    }
    if (!list || list->empty()) {
        ShowAndClose(dlg, kMsgNoReply);
        return;
    }
    // Copied, because IndexProc releases the reply as soon as this handler returns.
    d->avail = *list;
    SortAvail(d);
    ShowList(dlg, kAvail, d->avail);
    // The definition is asked for after avail is filled, since IndexArrived looks its attributes
    // up there by id.
    if (d->existing && d->rec)
        Request(d, dlg, kReqClassIndex, MPFROMP(d->rec));
}

void IndexArrived(IndexDlg *d, HWND dlg, USHORT status, RCSTRUCT *rc)
{
    const auto *index = rc ? reinterpret_cast<const ClassIndex *>(rc->ulParam1) : nullptr;
    if (status != kStatusOk || !index) {
        // Works on a copy, so that the status can fill in for a zero code without changing the
        // reply and a missing reply can still be shown.
        RCSTRUCT shown = rc ? *rc : RCSTRUCT{};
        if (shown.ulRC == 0)
            shown.ulRC = status;
        SAShowApiError(dlg, &shown, kSource, __LINE__, shown.ulRC);
        WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    // Goes in the order of the definition, so chosen shows the order of the index itself. With ids
    // 7, 9 and 12 in avail and an index over 12 and 7, chosen becomes 12, 7 and 9 stays behind. An
    // id not in avail is passed over.
    for (const CLASSINDEXATTRSTRUCT &a : index->attrs) {
        const auto it =
            std::find_if(d->avail.begin(), d->avail.end(), [&](const IndexAttrEntry &e) { return e.id == a.usAttrId; });
        if (it == d->avail.end())
            continue;
        // The entry is copied first because the erase invalidates the iterator.
        IndexAttrEntry e = *it;
        e.sortOrder = a.usIndexSortOrder;
        d->avail.erase(it);
        d->chosen.push_back(e);
    }
    ShowList(dlg, kAvail, d->avail);
    ShowList(dlg, kChosen, d->chosen);
    Select(dlg, kChosen, 0);
    ShowSortOrder(d, dlg);
    WinSendDlgItemMsg(dlg, kUnique, BM_SETCHECK, MPFROMSHORT(index->flags == FM_INDEX_UNIQUE), MPVOID);
    UpdateOk(d, dlg);
}

void IndexAdded(IndexDlg *d, HWND dlg, USHORT status, RCSTRUCT *rc)
{
    const auto *req = rc ? reinterpret_cast<const AddIndexRequest *>(rc->ulParam1) : nullptr;
    if (status == kStatusOk && req && d->rec) {
        SaCnrRecord t{};
        t.type = kTypeClassIndex;
        // An index record carries the id of its class in extra, as the class record does. Init
        // depends on this when it asks for attributes with either kind of record.
        t.extra = req->classId;
        std::string upper = req->name;
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::strncpy(t.name, upper.c_str(), kRecordNameChars);
        SaCnrRecord *parent = d->rec;
        parent->core.hptrIcon = SACachedIcon(d->owningCnr, kIconClassWithChildren);
        SAInsertRecord(d->owningCnr, t, parent, true);
        WinSendMsg(d->owningCnr, CM_EXPANDTREE, MPFROMP(parent), MPVOID);
        WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    // On failure the dialog stays open with its lists intact and the focus on the name, so the add
    // can be tried again.
    RCSTRUCT shown = rc ? *rc : RCSTRUCT{};
    shown.ulRC = rc ? IndexAddFailure(*rc) : status;
    shown.ulExtRC = 0;
    SAShowApiError(dlg, &shown, kSource, __LINE__, shown.ulRC);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kName));
}

void Apply(IndexDlg *d, HWND dlg)
{
    auto *req = new (std::nothrow) AddIndexRequest;
    if (!req || !d->rec || d->chosen.empty()) {
        delete req;
        ShowAndClose(dlg, kMsgNoMemory);
        return;
    }
    req->classId = static_cast<USHORT>(d->rec->extra);
    // The library keeps index names in capitals and refuses others; the
    // record shows the name as it is kept.
    req->name = NameField(dlg);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a char outside ASCII can have.
    for (char &c : req->name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    req->flags = WinSendDlgItemMsg(dlg, kUnique, BM_QUERYCHECK, MPVOID, MPVOID) ? FM_INDEX_UNIQUE : FM_INDEX_NONUNIQUE;
    for (const IndexAttrEntry &e : d->chosen)
        req->attrs.push_back({CLASSINDEXATTRSTRUCT_STRUCT, e.id, e.sortOrder});
    // After a successful post the request must not be touched here: the reply brings it back in
    // ulParam1 for IndexAdded, and ReleaseReply hands that reply to SAFreeAddIndex. A failed post
    // leaves it to be deleted here.
    if (!Request(d, dlg, kReqAddIndex, MPFROMP(req))) {
        delete req;
        ShowAndClose(dlg, kMsgNoMemory);
    }
}

// Pass the number the reply came with, since it decides how the payload is freed; a number other
// than the first two is treated as an add.
void ReleaseReply(HWND, ULONG msg, RCSTRUCT *rc)
{
    if (msg == kReqClassAttrs)
        SAFreeIndexAttrs(rc);
    else if (msg == kReqClassIndex)
        SAFreeClassIndex(rc);
    else
        SAFreeAddIndex(rc);
}

bool Init(IndexDlg *d, HWND dlg)
{
    // The task thread is found through the window that owns the record. Without a record, its
    // window data or a task there is nobody to ask, and the false result makes IndexProc post a
    // close.
    CnrWindowData *wd = d->rec ? SAQueryFrameData(d->rec->owningCnr) : nullptr;
    if (!d->rec || !wd || !wd->task.load()) {
        SAMessageBox(dlg, kStyleIndex, d->rec ? kStatusNoResultRecord : kStatusNoData,
                     d->rec ? kStatusNoResultRecord : kStatusNoData, {});
        return false;
    }
    d->owningCnr = d->rec->owningCnr;
    d->task = wd->task.load();
    d->existing = d->rec->type == kTypeClassIndex;
    WinSendDlgItemMsg(dlg, kName, EM_SETTEXTLIMIT, MPFROMSHORT(FM_INDEXNAME_SIZE - 1), MPVOID);
    std::string title = SALoadString(d->existing ? kStrIndexTitle : kStrNewIndexTitle, 80);
    if (const size_t at = title.find("%1"); at != std::string::npos)
        title.replace(at, 2, d->rec->name);
    SASetWindowText(dlg, title);
    if (d->existing) {
        SASetDlgItemText(dlg, kName, d->rec->name);
        WinSendDlgItemMsg(dlg, kName, EM_SETREADONLY, MPFROMLONG(TRUE), MPVOID);
        for (const ULONG id : {kAdd, kRemove, kUp, kDown})
            Enable(dlg, id, false);
    } else {
        SetOrderControls(d, dlg, false);
        Enable(dlg, kAdd, false);
        Enable(dlg, kUp, false);
        Enable(dlg, kDown, false);
    }
    SASetOkButton(dlg, kOk, kCancel, false);
    return Request(d, dlg, kReqClassAttrs, MPFROMSHORT(static_cast<USHORT>(d->rec->extra)));
}

MRESULT IndexProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    IndexDlg *d = msg == WM_INITDLG ? nullptr : DataOf(dlg);
    switch (msg) {
    case WM_INITDLG: {
        d = new (std::nothrow) IndexDlg;
        if (!d)
            return MRFROMLONG(TRUE);
        // Stored before Init runs, so that notifications raised by Init and the close after its
        // failure find the state.
        WinSetWindowPtr(dlg, QWL_USER, d);
        d->rec = static_cast<SaCnrRecord *>(PVOIDFROMMP(mp2));
        if (!Init(d, dlg))
            WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(FALSE);
    }
    case kReqClassAttrs:
    case kReqClassIndex:
    case kReqAddIndex: {
        // A true answer ends this pass before the counts or the payload are touched.
        if (SAHoldReply(dlg, msg, mp1, mp2))
            return MRFROMLONG(0);
        auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
        if (!d) {
            ReleaseReply(dlg, msg, rc);
            return MRFROMLONG(0);
        }
        // Counted down before the handler runs, because the handler may start another request. For
        // an existing index busy goes from 1 to 0, AttrsArrived raises it to 1 again, and the
        // closing test below sees the new request as outstanding.
        d->busy = std::max(0, d->busy - 1);
        if (d->wait.outstanding > 0)
            --d->wait.outstanding;
        if (!d->wait.closing) {
            const auto status = static_cast<USHORT>(SHORT1FROMMP(mp1));
            if (msg == kReqClassAttrs)
                AttrsArrived(d, dlg, status, rc);
            else if (msg == kReqClassIndex)
                IndexArrived(d, dlg, status, rc);
            else
                IndexAdded(d, dlg, status, rc);
        }
        ReleaseReply(dlg, msg, rc);
        if (d->wait.closing && d->wait.outstanding == 0)
            Close(dlg);
        return MRFROMLONG(0);
    }
    case WM_CONTROL: {
        if (!d || d->busy > 0 || d->wait.closing)
            return MRFROMLONG(0);
        const ULONG id = SHORT1FROMMP(mp1), what = SHORT2FROMMP(mp1);
        if (id == kName && what == EN_CHANGE) {
            UpdateOk(d, dlg);
        } else if (id == kAvail && what == LN_SELECT && !d->existing) {
            Enable(dlg, kAdd, Selection(dlg, kAvail) >= 0);
        } else if (id == kChosen && what == LN_SELECT && !d->existing) {
            const bool any = Selection(dlg, kChosen) >= 0;
            // Without a selection this clears the marks and ShowSortOrder returns early; with one,
            // ShowSortOrder sets them afterwards.
            SetOrderControls(d, dlg, any);
            ShowSortOrder(d, dlg);
            UpdateOrderButtons(d, dlg);
        } else if ((id == kAscending || id == kDescending) && what == BN_CLICKED && !d->existing) {
            const LONG at = Selection(dlg, kChosen);
            if (at >= 0 && static_cast<size_t>(at) < d->chosen.size())
                d->chosen[static_cast<size_t>(at)].sortOrder =
                    id == kAscending ? FM_SORT_ASCENDING : FM_SORT_DESCENDING;
        }
        return MRFROMLONG(0);
    }
    case WM_CHAR:
        // TRUE reports the key as handled, which keeps typing out of the fields while a request is
        // out.
        if (d && (d->busy > 0 || d->wait.closing))
            return MRFROMLONG(TRUE);
        break;
    case WM_COMMAND:
        if (!d || d->busy > 0 || d->wait.closing)
            return MRFROMLONG(0);
        switch (SHORT1FROMMP(mp1)) {
        case kOk:
            if (!d->existing)
                Apply(d, dlg);
            break;
        case kAdd:
            AddAttr(d, dlg, Selection(dlg, kAvail));
            UpdateOk(d, dlg);
            break;
        case kRemove:
            RemoveAttr(d, dlg);
            UpdateOk(d, dlg);
            break;
        case kUp: Move(d, dlg, -1); break;
        case kDown: Move(d, dlg, 1); break;
        // Other commands, Cancel among them, close the dialog. The message is sent, so d may
        // already be deleted when it returns and must not be used below.
        default: WinSendMsg(dlg, WM_CLOSE, MPVOID, MPVOID); break;
        }
        return MRFROMLONG(0);
    case WM_CLOSE:
        if (d)
            Close(dlg);
        return MRFROMLONG(0);
    default: break;
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

} // namespace

LONG SAOpenIndexDialog(SaCnrRecord *rec, HWND client)
{
    // rec is passed a second time as the create parameter that WM_INITDLG reads from mp2. A result
    // of 0 means that the window opened; its attributes arrive later.
    const HWND dlg = SAOpenSettingsWindow(rec, client, kDlgIndex, IndexProc, rec);
    return dlg ? 0 : -1;
}

} // namespace kqz::sa
