// The privilege-bits dialog: the library's privilege sets as string
// positions, with the groups kept in step with the bits, creating, copying
// and deleting sets from what is selected.
#include "sadlg.h"
#include "salist.h"
#include "saprivs.h"

#include "kqz/win.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace kqz::sa {
namespace {

constexpr ULONG kDlgBits = 6400, kName = 6401, kDesc = 6402, kGroups = 6403, kBits = 6404;
constexpr ULONG kOk = 152, kCancel = 156, kDelete = 159, kCopy = 160;
constexpr ULONG kMsgConfirmDelete = 4600;
constexpr LONG kGroupChars = 80, kBitChars = 120;

struct BitsDlg {
    SaCnrRecord *rec = nullptr;
    RCSTRUCT *listing = nullptr; // kept until the dialog closes
    int busy = 0;
    ReplyWait wait;
    PrivGroupSelection marks; // the groups as the dialog last left them
    bool selecting = false;   // the dialog's own selections are no person's
};

BitsDlg *DataOf(HWND dlg)
{
    return static_cast<BitsDlg *>(WinQueryWindowPtr(WinWindowFromID(dlg, kName), QWL_USER));
}

void Busy(BitsDlg *d, int by)
{
    d->busy += by;
}

void Enable(HWND dlg, ULONG id, bool on)
{
    WinEnableWindow(WinWindowFromID(dlg, id), on);
}

void SetDefault(HWND dlg, bool okDefault)
{
    Enable(dlg, kOk, okDefault);
    WinSendDlgItemMsg(dlg, kOk, BM_SETDEFAULT, MPFROMLONG(okDefault), MPVOID);
    WinSendDlgItemMsg(dlg, kCancel, BM_SETDEFAULT, MPFROMLONG(!okDefault), MPVOID);
}

std::span<const PRIVILEGESTRUCT> Sets(const BitsDlg *d)
{
    if (!d->listing || d->listing->ulRC != 0 || !d->listing->ulParam1)
        return {};
    return {reinterpret_cast<const PRIVILEGESTRUCT *>(d->listing->ulParam1), d->listing->ulParam2};
}

std::string NameOf(const PRIVILEGESTRUCT &p)
{
    return StripBlanks(std::string(p.szPrivName, strnlen(p.szPrivName, FM_PRIVNAME_SIZE - 1)));
}

const PRIVILEGESTRUCT *FindSet(const BitsDlg *d, const std::string &name)
{
    for (const PRIVILEGESTRUCT &p : Sets(d))
        if (NameOf(p) == name)
            return &p;
    return nullptr;
}

template <size_t N>
std::bitset<N> Selection(HWND dlg, ULONG list)
{
    std::bitset<N> s;
    LONG i = LIT_FIRST;
    while ((i = SAListAnswer(WinSendDlgItemMsg(dlg, list, LM_QUERYSELECTION, MPFROMLONG(i), MPVOID))) != LIT_NONE &&
           i >= 0 && static_cast<size_t>(i) < N)
        s.set(static_cast<size_t>(i));
    return s;
}

void Select(BitsDlg *d, HWND dlg, ULONG list, size_t item, bool on)
{
    d->selecting = true;
    WinSendDlgItemMsg(dlg, list, LM_SELECTITEM, MPFROMLONG(static_cast<LONG>(item)), MPFROMLONG(on));
    d->selecting = false;
}

// Bits chosen other than through a group decide every group.
void GroupsFromBits(BitsDlg *d, HWND dlg)
{
    const PrivGroupSelection want = GroupsOfBits(Selection<kPrivBitCount>(dlg, kBits));
    const PrivGroupSelection shown = Selection<kPrivGroupCount>(dlg, kGroups);
    for (size_t g = 0; g < kPrivGroupCount; ++g)
        if (want[g] != shown[g])
            Select(d, dlg, kGroups, g, want[g]);
    d->marks = want;
}

// A group a person chose or dropped takes its bits with it.
void BitsFromGroup(BitsDlg *d, HWND dlg)
{
    const PrivGroupSelection now = Selection<kPrivGroupCount>(dlg, kGroups);
    for (size_t g = 0; g < kPrivGroupCount; ++g) {
        if (now[g] == d->marks[g])
            continue;
        const PrivBitRun run = PrivGroupBits(g);
        for (size_t i = 0; i < run.count; ++i)
            Select(d, dlg, kBits, run.first + i, now[g]);
        break;
    }
    d->marks = now;
}

void ClearSelections(BitsDlg *d, HWND dlg)
{
    for (size_t i = 0; i < kPrivBitCount; ++i)
        Select(d, dlg, kBits, i, false);
    for (size_t g = 0; g < kPrivGroupCount; ++g)
        Select(d, dlg, kGroups, g, false);
    d->marks.reset();
}

void ShowSet(BitsDlg *d, HWND dlg, const PRIVILEGESTRUCT &p)
{
    SASetDlgItemText(dlg, kDesc, StripBlanks(std::string(p.szPrivDesc, strnlen(p.szPrivDesc, FM_PRIVDESC_SIZE - 1))));
    const PrivBitSelection bits = BitsOfString(p.szPrivilege);
    for (size_t i = 0; i < kPrivBitCount; ++i)
        if (bits[i])
            Select(d, dlg, kBits, i, true);
    GroupsFromBits(d, dlg);
}

std::string TypedName(HWND dlg)
{
    return SAPrivSetName(SAQueryWindowText(WinWindowFromID(dlg, kName), 80), FM_PRIVNAME_SIZE - 1);
}

void NameChanged(BitsDlg *d, HWND dlg)
{
    const std::string name = TypedName(dlg);
    if (name.empty()) {
        Enable(dlg, kCopy, false);
        Enable(dlg, kDelete, false);
        SetDefault(dlg, false);
        return;
    }
    const PRIVILEGESTRUCT *found = FindSet(d, name);
    if (!found) {
        SetDefault(dlg, true);
        Enable(dlg, kCopy, false);
        Enable(dlg, kDelete, false);
        return;
    }
    SetDefault(dlg, false);
    Busy(d, 1);
    ClearSelections(d, dlg);
    Enable(dlg, kCopy, true);
    ShowSet(d, dlg, *found);
    Enable(dlg, kDelete, true);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kName));
    Busy(d, -1);
}

void FillLists(HWND dlg)
{
    for (size_t g = 0; g < kPrivGroupCount; ++g) {
        const ULONG id = kPrivGroupFirstString + static_cast<ULONG>(g);
        const LONG at = LONGFROMMR(WinSendDlgItemMsg(dlg, kGroups, LM_INSERTITEM, MPFROMLONG(LIT_END),
                                                     MPFROMP(SALoadString(id, kGroupChars).c_str())));
        WinSendDlgItemMsg(dlg, kGroups, LM_SETITEMHANDLE, MPFROMLONG(at), MPFROMLONG(id));
    }
    for (size_t i = 0; i < kPrivBitCount; ++i) {
        const ULONG id = kPrivBitFirstString + static_cast<ULONG>(i);
        const LONG at = LONGFROMMR(WinSendDlgItemMsg(dlg, kBits, LM_INSERTITEM, MPFROMLONG(LIT_END),
                                                     MPFROMP(SALoadString(id, kBitChars).c_str())));
        WinSendDlgItemMsg(dlg, kBits, LM_SETITEMHANDLE, MPFROMLONG(at), MPFROMLONG(PrivBitPosition(i)));
    }
}

void Listed(BitsDlg *d, HWND dlg, RCSTRUCT *rc)
{
    if (rc && d->listing != rc)
        SAEndPrivCall(d->listing, false);
    d->listing = rc;
    for (const PRIVILEGESTRUCT &p : Sets(d))
        WinSendDlgItemMsg(dlg, kName, LM_INSERTITEM, MPFROMLONG(LIT_SORTASCENDING), MPFROMP(NameOf(p).c_str()));
    FillLists(dlg);
    Enable(dlg, kCopy, false);
    Enable(dlg, kDelete, false);
    Busy(d, -1);
}

// A call started is a reply owed.
void Started(BitsDlg *d)
{
    Busy(d, 1);
    ++d->wait.outstanding;
}

void CreateFrom(BitsDlg *d, HWND dlg, PRIVILEGESTRUCT *set, ULONG completion)
{
    if (SACreatePrivSet(dlg, completion, set))
        Started(d);
}

void Apply(BitsDlg *d, HWND dlg)
{
    PRIVILEGESTRUCT *set = SANewPrivSet(dlg);
    if (!set)
        return;
    std::snprintf(set->szPrivName, sizeof set->szPrivName, "%s", TypedName(dlg).c_str());
    std::snprintf(set->szPrivDesc, sizeof set->szPrivDesc, "%s",
                  SAQueryWindowText(WinWindowFromID(dlg, kDesc), FM_PRIVDESC_SIZE - 1).c_str());
    StringOfBits(Selection<kPrivBitCount>(dlg, kBits), nullptr, set->szPrivilege);
    CreateFrom(d, dlg, set, kMsgPrivCreated);
}

void Copy(BitsDlg *d, HWND dlg)
{
    Busy(d, 1);
    const LONG picked = SAListAnswer(WinSendDlgItemMsg(dlg, kName, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), MPVOID));
    char text[FM_PRIVNAME_SIZE + 1] = {};
    if (picked >= 0)
        WinSendDlgItemMsg(dlg, kName, LM_QUERYITEMTEXT, MPFROM2SHORT(picked, sizeof text), MPFROMP(text));
    const PRIVILEGESTRUCT *source = FindSet(d, StripBlanks(text));
    PRIVILEGESTRUCT *set = SANewPrivSet(dlg);
    if (!set) {
        Busy(d, -1);
        return;
    }
    char name[FM_PRIVNAME_SIZE] = {}, desc[FM_PRIVDESC_SIZE] = {};
    if (SAAskNameText(dlg, name, desc)) {
        std::snprintf(set->szPrivName, sizeof set->szPrivName, "%s", name);
        std::snprintf(set->szPrivDesc, sizeof set->szPrivDesc, "%s", desc);
        StringOfBits(Selection<kPrivBitCount>(dlg, kBits), source ? source->szPrivilege : nullptr, set->szPrivilege);
        CreateFrom(d, dlg, set, kMsgPrivCopied);
    } else {
        delete set;
    }
    Busy(d, -1);
}

void Delete(BitsDlg *d, HWND dlg)
{
    const std::string name = TypedName(dlg);
    if (SAMessageBox(dlg, MB_MOVEABLE | MB_HELP | MB_WARNING | MB_OKCANCEL | MB_DEFBUTTON2, kMsgConfirmDelete,
                     kMsgConfirmDelete, {name}) != MBID_OK)
        return;
    if (SAStartPrivCall(dlg, kMsgPrivDeleted, PrivCall::kDelete, nullptr, name.c_str()))
        Started(d);
}

// A create or delete that worked closes the dialog; the container lists anew by its own refresh.
void Completed(BitsDlg *d, HWND dlg, ULONG msg, RCSTRUCT *rc)
{
    Busy(d, -1);
    if (!rc) {
        SAPrivSetError(dlg, kPrivErrNoReply, 0);
        return;
    }
    const ULONG code = rc->ulRC;
    SAEndPrivCall(rc, true);
    if (code == 0) {
        WinSendMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    if (msg == kMsgPrivDeleted)
        SAPrivSetError(dlg, kPrivErrApi, code);
    else
        SAPrivCreateFailed(dlg, code);
}

// The dialog lets go of its record and its listing at once; it goes itself
// once every reply still to come has come and been freed.
void Close(HWND dlg)
{
    if (SACloseAfterBoxes(dlg))
        return;
    BitsDlg *d = DataOf(dlg);
    if (d && !d->wait.closing) {
        d->wait.closing = true;
        SAPrivSetWindowClosed(d->rec, dlg);
        d->rec = nullptr;
        d->marks.reset();
        SAEndPrivCall(d->listing, false);
        d->listing = nullptr;
    }
    if (d && !SAMayGo(dlg, d->wait))
        return;
    WinSetWindowPtr(WinWindowFromID(dlg, kName), QWL_USER, nullptr);
    delete d;
    WinDestroyWindow(dlg);
}

MRESULT BitsProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    BitsDlg *d = msg == WM_INITDLG ? nullptr : DataOf(dlg);
    switch (msg) {
    case WM_INITDLG: {
        d = new (std::nothrow) BitsDlg;
        if (!d) {
            SAPrivSetError(dlg, kPrivErrNoMemory, 0);
            WinDestroyWindow(dlg);
            return MRFROMLONG(TRUE);
        }
        d->rec = static_cast<SaCnrRecord *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(WinWindowFromID(dlg, kName), QWL_USER, d);
        WinSetWindowPtr(WinWindowFromID(dlg, kPrivRecordHolder), QWL_USER, d->rec);
        WinSendDlgItemMsg(dlg, kName, EM_SETTEXTLIMIT, MPFROMSHORT(FM_PRIVNAME_SIZE - 1), MPVOID);
        WinSendDlgItemMsg(dlg, kDesc, EM_SETTEXTLIMIT, MPFROMSHORT(FM_PRIVDESC_SIZE - 1), MPVOID);
        SASetWindowText(dlg, SAQueryWindowText(dlg, 80));
        Busy(d, 1);
        if (!SAStartPrivCall(dlg, kMsgPrivListed, PrivCall::kList, nullptr, nullptr)) {
            WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
            return MRFROMLONG(FALSE);
        }
        ++d->wait.outstanding;
        SetDefault(dlg, false);
        return MRFROMLONG(FALSE);
    }
    case kMsgPrivListed:
    case kMsgPrivCreated:
    case kMsgPrivCopied:
    case kMsgPrivDeleted: {
        if (SAHoldReply(dlg, msg, mp1, mp2))
            return MRFROMLONG(0);
        auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
        if (!d || !SATakeReply(dlg, d->wait, rc, Close, SAFreePrivReply))
            return MRFROMLONG(0);
        if (msg != kMsgPrivListed) {
            Completed(d, dlg, msg, rc);
            return MRFROMLONG(0);
        }
        if (rc && rc->ulRC != 0)
            SAPrivSetError(dlg, kPrivErrApi, rc->ulRC);
        Listed(d, dlg, rc);
        return MRFROMLONG(0);
    }
    case WM_CONTROL:
        if (!d || d->selecting || d->wait.closing)
            return MRFROMLONG(0);
        if (SHORT1FROMMP(mp1) == kName && (SHORT2FROMMP(mp1) == CBN_EFCHANGE || SHORT2FROMMP(mp1) == CBN_LBSELECT))
            NameChanged(d, dlg);
        else if (SHORT1FROMMP(mp1) == kGroups && SHORT2FROMMP(mp1) == LN_SELECT)
            BitsFromGroup(d, dlg);
        else if (SHORT1FROMMP(mp1) == kBits && SHORT2FROMMP(mp1) == LN_SELECT)
            GroupsFromBits(d, dlg);
        return MRFROMLONG(0);
    case WM_CHAR:
        if (d && (d->busy > 0 || d->wait.closing))
            return MRFROMLONG(TRUE);
        break;
    case WM_COMMAND:
        if (!d || d->busy > 0 || d->wait.closing)
            return MRFROMLONG(0);
        switch (SHORT1FROMMP(mp1)) {
        case kOk: Apply(d, dlg); break;
        case kCopy: Copy(d, dlg); break;
        case kDelete: Delete(d, dlg); break;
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

LONG SAOpenPrivBits(SaCnrRecord *rec, HWND client)
{
    if (!SAOpenSettingsWindow(rec, client, kDlgBits, BitsProc, rec, true, SettingsPlace::Centre)) {
        SAPrivSetError(client, kPrivErrWindow, 0);
        return -1;
    }
    return 0;
}

} // namespace kqz::sa
