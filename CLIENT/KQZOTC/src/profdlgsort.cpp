/*
 * The sort dialog (16604) and the filters dialog (16609) of a contents pane.
 *
 * Both give their choice back to the caller, who reloads the pane, and store it
 * in the user's settings when the caller hands them a session; a failed write
 * does not keep the dialog open. The filters dialog never lets a group of boxes
 * go empty: OK stays disabled until each group has a box checked.
 */
#include "profdlg.h"

#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzauwin.h"
#include "kqzfmrec.h"
#include "kqzoar.h"

#include <array>

namespace kqz::otc {
namespace {

using namespace dlg;

constexpr const char *kSource = "profdlgsort.cpp";

constexpr ULONG kSortDlg = 16604, kFiltersDlg = 16609;
constexpr USHORT kColumns = 16605, kAscending = 16606, kDescending = 16607, kUnsorted = 16608, kSortCancel = 16623;
constexpr USHORT kFirstFilterBox = 16610, kFilterCancel = 16619;
constexpr int kFilterBoxes = 8;
constexpr ULONG kMsgSettingFailed = 6540;

// The filter word's setting: eight bytes, the word in the last two.
constexpr size_t kFilterSettingSize = 8;

// Writes one value to the user's group of settings. A null session means the choice is not kept
// there. A failed write is only logged and nothing is returned, so callers go on to close their
// dialog either way.
void Store(SIMSESSION *session, USHORT item, const USHORT *key, const void *data, LONG length)
{
    if (!session)
        return;
    RCSTRUCT rc{};
    if (USHORT r = AuCnfPutVal(session, AUCF_GROUP_USER, item, key, nullptr, data, length, &rc))
        LogFailure(kSource, __LINE__, kMsgSettingFailed, "AuCnfPutVal", r);
}

// Lives on the stack of SortDialog while WinDlgBox runs; the window holds only a pointer to it.
// Both members point at what the caller owns.
struct SortDlg {
    SortChoice *choice;
    SIMSESSION *store;
};

// The codes from kFirstPseudoCode up that may be listed, the same four for which PseudoText in
// profdlg.cpp has a name. A new pseudo column has to be added in both places.
bool Pseudo(uint16_t code)
{
    return code == kAttrPriority || code == kAttrWorkFlow || code == kAttrSuspendState || code == kAttrCheckedOutBy;
}

// Every early way out dismisses with 0, which SortDialog reports just like a cancel, and leaves
// the caller's choice untouched.
MRESULT SortInit(HWND dlg, SortDlg *d)
{
    if (!WinSetWindowPtr(dlg, QWL_USER, d)) {
        LogFailure(kSource, __LINE__, kMsgWindowFailed, "WinSetWindowPtr", 0);
        WinDismissDlg(dlg, 0);
        return MRFROMLONG(FALSE);
    }
    SortChoice &c = *d->choice;
    if (c.attributes.empty()) {
        WinDismissDlg(dlg, 0);
        return MRFROMLONG(FALSE);
    }
    const HWND list = WinWindowFromID(dlg, kColumns);
    for (size_t i = 0; i < c.attributes.size(); ++i) {
        const SortAttr &a = c.attributes[i];
        if (a.code >= kFirstPseudoCode && !Pseudo(a.code))
            continue;
        const auto at = static_cast<SHORT>(
            SHORT1FROMMR(WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(a.name.c_str()))));
        if (at == LIT_MEMERROR || at == LIT_ERROR) {
            MemAllocError();
            WinDismissDlg(dlg, 0);
            return MRFROMLONG(FALSE);
        }
        WinSendMsg(list, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(i));
    }
    const auto lines = static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
    SHORT select = 0;
    for (SHORT i = 0; i < lines; ++i)
        if (LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(i), MPVOID)) == c.column) {
            select = i;
            break;
        }
    WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(select), MPFROMLONG(TRUE));
    const USHORT checked = c.order == kSortAscending    ? kAscending
                           : c.order == kSortDescending ? kDescending
                                                        : kUnsorted;
    WinSendDlgItemMsg(dlg, checked, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    // The focus is set here, so the procedure must answer WM_INITDLG with TRUE; FALSE would let
    // the system place the focus itself.
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, checked));
    WinCenterWindow(dlg);
    return MRFROMLONG(TRUE);
}

// The only place that writes to the caller's SortChoice, which is why a cancel has nothing to
// restore.
void SortOk(HWND dlg, SortDlg &d)
{
    SortChoice &c = *d.choice;
    const auto line = static_cast<SHORT>(
        SHORT1FROMMR(WinSendDlgItemMsg(dlg, kColumns, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
    // With no line selected the previous column stays.
    if (line != LIT_NONE)
        c.column = static_cast<uint16_t>(
            LONGFROMMR(WinSendDlgItemMsg(dlg, kColumns, LM_QUERYITEMHANDLE, MPFROMSHORT(line), MPVOID)));
    if (SHORT1FROMMR(WinSendDlgItemMsg(dlg, kAscending, BM_QUERYCHECK, MPVOID, MPVOID)))
        c.order = kSortAscending;
    else if (SHORT1FROMMR(WinSendDlgItemMsg(dlg, kDescending, BM_QUERYCHECK, MPVOID, MPVOID)))
        c.order = kSortDescending;
    else
        c.order = kSortNone;
    // A column kept from before may lie outside the list. Nothing is stored then, yet the dialog
    // still closes with 1 and the new order counts.
    if (c.column < c.attributes.size()) {
        // The setting gets the attribute's code, since an index means something only within this
        // attribute list. The order is copied to a USHORT so that exactly two bytes are written.
        const USHORT code = c.attributes[c.column].code, order = c.order;
        Store(d.store, AUCF_VIEW_SORT_FIELD, &c.view, &code, sizeof code);
        Store(d.store, AUCF_VIEW_SORT_DIR, &c.view, &order, sizeof order);
    }
    WinDismissDlg(dlg, 1);
}

MRESULT SortDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG)
        return SortInit(dlg, static_cast<SortDlg *>(PVOIDFROMMP(mp2)));
    auto *d = static_cast<SortDlg *>(WinQueryWindowPtr(dlg, QWL_USER));
    MRESULT r;
    if (d && CommonMessage(dlg, msg, mp1, mp2, &r))
        return r;
    // Commands end here, including unknown ones, because WinDefDlgProc would dismiss the dialog on
    // any WM_COMMAND.
    if (d && msg == WM_COMMAND) {
        const USHORT id = SHORT1FROMMP(mp1);
        if (id == DID_OK)
            SortOk(dlg, *d);
        else if (id == kSortCancel || id == DID_CANCEL)
            WinDismissDlg(dlg, 0);
        return MPVOID;
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

// The filters dialog's boxes, bit 0 first.
USHORT Box(int bit)
{
    // Relies on the boxes having consecutive ids: bit 3 is 16613, and Box(kFilterBoxes) is the
    // first id past them.
    return static_cast<USHORT>(kFirstFilterBox + bit);
}

// Boxes 0 and 2 checked give 1 | 4 = 5. Bits above 7 have no box and come back as 0.
uint16_t CheckedBits(HWND dlg)
{
    uint16_t word = 0;
    for (int bit = 0; bit < kFilterBoxes; ++bit)
        if (SHORT1FROMMR(WinSendDlgItemMsg(dlg, Box(bit), BM_QUERYCHECK, MPVOID, MPVOID)))
            word = static_cast<uint16_t>(word | (1u << bit));
    return word;
}

bool EveryGroupChecked(uint16_t word)
{
    return (word & kFilterItemTypes) && (word & kFilterWorkStates) && (word & kFilterSuspend);
}

// Reads the boxes themselves, so it has to run after they are set. While OK is disabled, Cancel
// becomes the default button.
void FilterButtonStates(HWND dlg)
{
    const bool ok = EveryGroupChecked(CheckedBits(dlg));
    WinEnableWindow(WinWindowFromID(dlg, DID_OK), ok);
    SetDefaultButton(dlg, ok ? DID_OK : kFilterCancel);
}

// The word is the working copy in FiltersDialog, not the caller's variable.
struct FiltersDlg {
    uint16_t *word;
    SIMSESSION *store;
};

MRESULT FiltersDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG) {
        auto *d = static_cast<FiltersDlg *>(PVOIDFROMMP(mp2));
        if (!WinSetWindowPtr(dlg, QWL_USER, d))
            LogFailure(kSource, __LINE__, kMsgWindowFailed, "WinSetWindowPtr", 0);
        for (int bit = 0; bit < kFilterBoxes; ++bit)
            WinSendDlgItemMsg(dlg, Box(bit), BM_SETCHECK, MPFROMSHORT((*d->word >> bit) & 1), MPVOID);
        FilterButtonStates(dlg);
        WinCenterWindow(dlg);
        return MRFROMLONG(FALSE);
    }
    auto *d = static_cast<FiltersDlg *>(WinQueryWindowPtr(dlg, QWL_USER));
    MRESULT r;
    if (d && CommonMessage(dlg, msg, mp1, mp2, &r))
        return r;
    switch (msg) {
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) >= kFirstFilterBox && SHORT1FROMMP(mp1) < Box(kFilterBoxes))
            FilterButtonStates(dlg);
        break;
    case WM_CHAR: {
        const USHORT flags = SHORT1FROMMP(mp1), vkey = SHORT2FROMMP(mp2);
        // A key taken by either call is answered with TRUE and does not reach WinDefDlgProc; the
        // second call is made only if the first declines.
        if (TabPastDisabledButton(dlg, vkey, flags, DID_OK, kFilterCancel, Box(0), Box(7)) ||
            TabPastDisabledButton(dlg, vkey, flags, DID_OK, kFilterCancel, Box(1), Box(6)))
            return MRFROMLONG(TRUE);
        break;
    }
    case WM_COMMAND:
        if (!d)
            break;
        if (SHORT1FROMMP(mp1) == DID_OK) {
            const uint16_t word = CheckedBits(dlg);
            if (!EveryGroupChecked(word))
                return MPVOID; // OK is disabled then; a command sent nonetheless changes nothing
            *d->word = WholeFilterGroups(word);
            std::array<unsigned char, kFilterSettingSize> setting{};
            // Low byte first, whatever the machine's byte order: 0x002D is stored as six zero
            // bytes, then 2D, then 00.
            setting[kFilterSettingSize - 2] = static_cast<unsigned char>(*d->word & 0xFF);
            setting[kFilterSettingSize - 1] = static_cast<unsigned char>(*d->word >> 8);
            Store(d->store, AUCF_SELECT_FILTER, nullptr, setting.data(), static_cast<LONG>(setting.size()));
            WinDismissDlg(dlg, 1);
        } else if (SHORT1FROMMP(mp1) == kFilterCancel || SHORT1FROMMP(mp1) == DID_CANCEL) {
            WinDismissDlg(dlg, 0);
        }
        return MPVOID;
    default: break;
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

} // namespace

// Fills a group that has no bit set with all of its bits and leaves a partly set group alone, so 0
// becomes the three masks combined and a second pass changes nothing.
uint16_t WholeFilterGroups(uint16_t word)
{
    for (uint16_t group : {kFilterItemTypes, kFilterWorkStates, kFilterSuspend})
        if (!(word & group))
            word = static_cast<uint16_t>(word | group);
    return word;
}

// Returns 1 only after OK; a cancel, an empty attribute list and a dialog that could not be opened
// all give 0.
uint16_t SortDialog(HWND owner, SortChoice &choice, SIMSESSION *store)
{
    HMODULE res = 0;
    if (choice.attributes.empty() || GetResourceDLLHandle(&res) != NO_ERROR)
        return 0;
    SortDlg d{&choice, store};
    const ULONG r = WinDlgBox(HWND_DESKTOP, owner, SortDlgProc, res, kSortDlg, &d);
    return r == 1 ? 1 : 0;
}

uint16_t FiltersDialog(HWND owner, uint16_t &filterWord, SIMSESSION *store)
{
    HMODULE res = 0;
    if (GetResourceDLLHandle(&res) != NO_ERROR)
        return 0;
    // The dialog edits this copy, and the caller's word is replaced only once the dialog has ended
    // with 1.
    uint16_t word = filterWord;
    FiltersDlg d{&word, store};
    if (WinDlgBox(HWND_DESKTOP, owner, FiltersDlgProc, res, kFiltersDlg, &d) != 1)
        return 0;
    filterWord = word;
    return 1;
}

} // namespace kqz::otc
