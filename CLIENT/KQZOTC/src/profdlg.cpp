/*
 * The columns dialog (6343) and the order dialog (6344): lists of attribute
 * codes shown by name, put together or reordered with move buttons.
 *
 * Each list line carries its attribute code as its handle, so the lists are
 * read back by handle, never by name. The list as first shown is kept: it is
 * what a cancel compares with before it asks whether changes may be lost,
 * while OK compares with the caller's list (codes the dialog does not show
 * vanish, and OK then reports a change).
 */
#include "profdlg.h"

#include "kqzmvbtn.h"

#include "kqzapi.h"
#include "kqzaumsg.h"
#include "kqzauwin.h"
#include "kqzfmlookup.h"
#include "kqzoar.h"

#include <cstdio>
#include <cstring>

namespace kqz::otc {
namespace dlg {

std::string ClientString(ULONG id)
{
    char text[DA_MESSAGE_SIZE] = "";
    if (!GetMessage(id, text, 0))
        return {};
    return text;
}

void LogFailure(const char *source, int line, ULONG msg, const char *call, uint32_t rc)
{
    char code[16];
    std::snprintf(code, sizeof code, "%u", rc);
    DALogError(source, static_cast<uint16_t>(line), msg, rc, DA_TEXT_CALL_FAILED, call, code);
}

bool CommonMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM, MRESULT *result)
{
    switch (msg) {
    case HM_QUERY_KEYS_HELP: *result = MRFROMSHORT(kKeysHelpPanel); return true;
    case WM_ACTIVATE:
        if (LONGFROMMP(mp1))
            if (HWND help = WinQueryHelpInstance(hwnd))
                WinSendMsg(help, HM_SET_ACTIVE_WINDOW, MPFROMHWND(hwnd), MPFROMHWND(hwnd));
        *result = MPVOID;
        return true;
    case WM_CLOSE:
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        *result = MPVOID;
        return true;
    default: return false;
    }
}

void FrMakeButtonTabstop(HWND button, bool on)
{
    const ULONG style = WinQueryWindowULong(button, QWL_STYLE);
    WinSetWindowULong(button, QWL_STYLE, on ? style | WS_GROUP | WS_TABSTOP : style & ~(WS_GROUP | WS_TABSTOP));
}

} // namespace dlg

namespace {

using namespace dlg;

constexpr const char *kSource = "profdlg.cpp";

// Dialogs and their controls.
constexpr ULONG kListDlg = 6343, kFormDlg = 6344;
constexpr USHORT kChosen = 6345, kAvailable = 6346, kOrdered = 6347;
constexpr USHORT kListCancel = 6487, kListOk = 6488, kCheck = 6489;
constexpr USHORT kUp = 6490, kDown = 6491, kAddAfter = 6492, kAddAt = 6493, kRemove = 6494;
constexpr USHORT kFormCancel = 6499, kFormOk = 6500, kFormUp = 6501, kFormDown = 6502;

// The note shown when nothing can be chosen, posted by a dialog to itself.
constexpr ULONG kShowNote = 10461;

// Texts and messages.
constexpr ULONG kStrNoteTitle = 6371, kStrNoAttributes = 6373;
constexpr ULONG kStrPriority = 6378, kStrWorkFlow = 6379, kStrSuspendState = 6380, kStrCheckedOutBy = 6381;
constexpr ULONG kStrListTitle = 6394, kStrFormTitle = 6395, kStrTheList = 6020;
constexpr ULONG kMsgLibraryCall = 6506;
constexpr ULONG kMsgNote = 6598, kMsgTooLong = 6614, kMsgListUnread = 6596, kMsgDropChanges = 4102;

// FrBuildListBoxIdList's answers beside 0.
constexpr uint16_t kBuildNoHandle = 1, kBuildTooLong = 4;

ULONG PseudoText(uint16_t code)
{
    switch (code) {
    case kAttrPriority: return kStrPriority;
    case kAttrWorkFlow: return kStrWorkFlow;
    case kAttrSuspendState: return kStrSuspendState;
    case kAttrCheckedOutBy: return kStrCheckedOutBy;
    default: return 0;
    }
}

std::string JoinCodes(const std::vector<uint16_t> &codes)
{
    std::string text;
    for (uint16_t c : codes) {
        if (!text.empty())
            text += ',';
        text += std::to_string(c);
    }
    return text;
}

// Fills a list box from codes at the insert position (LIT_END, LIT_SORTASCENDING):
// 0, 1 when a pseudo column's text is missing or an insert failed, or the
// library's code of a name that could not be read.
uint32_t FrLoadAttrListFromConfigList(HWND list, const std::vector<uint16_t> &codes, SHORT position, AttrNames &names)
{
    for (uint16_t code : codes) {
        std::string name;
        if (ULONG id = PseudoText(code)) {
            name = ClientString(id);
            if (name.empty())
                return 1;
        } else if (code < kFirstPseudoCode) {
            if (uint32_t rc = names.Name(code, &name))
                return rc;
        } else {
            continue; // a column this client does not know
        }
        const auto at = static_cast<SHORT>(
            SHORT1FROMMR(WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(position), MPFROMP(name.c_str()))));
        if (at == LIT_MEMERROR || at == LIT_ERROR)
            return 1;
        WinSendMsg(list, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(code));
    }
    return 0;
}

// The handles of all lines in order: 0, kBuildTooLong when the text of the codes
// would not fit a setting, kBuildNoHandle for a line without one (logged).
uint16_t FrBuildListBoxIdList(HWND list, std::vector<uint16_t> *codes)
{
    codes->clear();
    size_t length = 0;
    const auto count = static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
    for (SHORT i = 0; i < count; ++i) {
        const ULONG handle = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(i), MPVOID));
        if (!handle) {
            LogFailure(kSource, __LINE__, kMsgListUnread, "LM_QUERYITEMHANDLE", 0);
            return kBuildNoHandle;
        }
        const std::string code = std::to_string(handle);
        length += (codes->empty() ? 0 : 1) + code.size();
        codes->push_back(static_cast<uint16_t>(handle));
    }
    return length > kListTextMax ? kBuildTooLong : 0;
}

std::vector<uint16_t> LinesOf(HWND list)
{
    std::vector<uint16_t> codes;
    const auto count = static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
    for (SHORT i = 0; i < count; ++i)
        codes.push_back(
            static_cast<uint16_t>(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(i), MPVOID))));
    return codes;
}

SHORT LineCount(HWND dlg, USHORT id)
{
    return static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
}

bool Enabled(HWND dlg, USHORT id)
{
    return WinIsWindowEnabled(WinWindowFromID(dlg, id));
}

void Tabstop(HWND dlg, USHORT id, bool on)
{
    FrMakeButtonTabstop(WinWindowFromID(dlg, id), on);
}

// One record for both dialogs; the form dialog has no second list and no check box.
struct ProfileDlg {
    bool form = false;
    std::vector<uint16_t> *result = nullptr; // the caller's list, written on a change
    std::string initialText;                 // the caller's list as text
    std::vector<uint16_t> shown;             // the list as first shown
    int32_t initialCheck = -1;
    int32_t newCheck = -1;
    std::string question;
    std::vector<uint16_t> available;
    AttrNames *names = nullptr;

    USHORT List() const { return form ? kOrdered : kChosen; }
    USHORT Ok() const { return form ? kFormOk : kListOk; }
    USHORT Cancel() const { return form ? kFormCancel : kListCancel; }
    ULONG Title() const { return form ? kStrFormTitle : kStrListTitle; }
};

ProfileDlg *RecordOf(HWND dlg)
{
    return static_cast<ProfileDlg *>(WinQueryWindowPtr(dlg, QWL_USER));
}

int32_t CheckState(HWND dlg, const ProfileDlg &d)
{
    if (d.initialCheck == -1)
        return -1;
    return static_cast<int32_t>(SHORT1FROMMR(WinSendDlgItemMsg(dlg, kCheck, BM_QUERYCHECK, MPVOID, MPVOID)));
}

void FrSetPrfListButtonStates(HWND dlg)
{
    const bool empty = LineCount(dlg, kChosen) == 0;
    WinEnableWindow(WinWindowFromID(dlg, kListOk), !empty);
    Tabstop(dlg, kListCancel, empty);
    USHORT first = kRemove;
    for (USHORT id : {kRemove, kAddAt, kAddAfter})
        if (Enabled(dlg, id)) {
            first = id;
            break;
        }
    for (USHORT id : {kRemove, kAddAt, kAddAfter})
        Tabstop(dlg, id, id == first);
    const bool upOnly = !Enabled(dlg, kDown) && Enabled(dlg, kUp);
    Tabstop(dlg, kUp, upOnly);
    Tabstop(dlg, kDown, !upOnly);
}

void FrSetPrfFormButtonStates(HWND dlg)
{
    const bool upOnly = !Enabled(dlg, kFormDown) && Enabled(dlg, kFormUp);
    Tabstop(dlg, kFormUp, upOnly);
    Tabstop(dlg, kFormDown, !upOnly);
}

void SetButtonStates(HWND dlg, const ProfileDlg &d)
{
    if (d.form)
        FrSetPrfFormButtonStates(dlg);
    else
        FrSetPrfListButtonStates(dlg);
}

// The note that there is nothing to choose: title 6371 with the dialog's title,
// message 6598 with the text of 6373.
void FrNotifyNoKeyObjects(HWND dlg, ULONG textId)
{
    char title[128] = "";
    WinQueryWindowText(dlg, sizeof title, title);
    const std::string text = ClientString(textId);
    MsgDisplayMessage(dlg, static_cast<uint16_t>(kStrNoteTitle), title, kMsgNote, MB_OK | MB_INFORMATION,
                      static_cast<uint16_t>(kMsgNote), text.c_str(), nullptr);
}

bool FrInitProfileListDlg(HWND dlg, ProfileDlg &d)
{
    std::vector<uint16_t> offered = d.available;
    offered.push_back(kAttrPriority);
    if (FrLoadAttrListFromConfigList(WinWindowFromID(dlg, kAvailable), offered, LIT_SORTASCENDING, *d.names))
        return false;
    if (d.available.empty())
        WinPostMsg(dlg, kShowNote, MPVOID, MPVOID);
    if (FrLoadAttrListFromConfigList(WinWindowFromID(dlg, kChosen), *d.result, LIT_END, *d.names))
        return false;
    if (d.initialCheck != -1)
        WinSendDlgItemMsg(dlg, kCheck, BM_SETCHECK, MPFROMSHORT(d.initialCheck ? 1 : 0), MPVOID);
    return true;
}

bool FrInitProfileFormDlg(HWND dlg, ProfileDlg &d)
{
    if (FrLoadAttrListFromConfigList(WinWindowFromID(dlg, kOrdered), *d.result, LIT_END, *d.names))
        return false;
    if (LineCount(dlg, kOrdered) > 0) {
        WinSendDlgItemMsg(dlg, kOrdered, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE));
    } else {
        WinPostMsg(dlg, kShowNote, MPVOID, MPVOID);
        WinEnableWindow(WinWindowFromID(dlg, kFormOk), FALSE);
        Tabstop(dlg, kFormCancel, true);
    }
    return true;
}

MRESULT InitDlg(HWND dlg, ProfileDlg *d)
{
    HPOINTER pointer = WinDisplayHourGlass(0, TRUE);
    WinSetWindowPtr(dlg, QWL_USER, d);
    if (!d->form && d->initialCheck == -1) {
        HWND check = WinWindowFromID(dlg, kCheck);
        WinShowWindow(check, FALSE);
        WinEnableWindow(check, FALSE);
    }
    if (!(d->form ? FrInitProfileFormDlg(dlg, *d) : FrInitProfileListDlg(dlg, *d))) {
        LogFailure(kSource, __LINE__, kMsgWindowFailed, d->form ? "FrInitProfileFormDlg" : "FrInitProfileListDlg", 0);
        WinDisplayHourGlass(pointer, FALSE);
        WinDismissDlg(dlg, kProfileFailed);
        return MRFROMLONG(TRUE);
    }
    d->shown = LinesOf(WinWindowFromID(dlg, d->List()));
    SetButtonStates(dlg, *d);
    WinCenterWindow(dlg);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, d->form ? kOrdered : kAvailable));
    WinDisplayHourGlass(pointer, FALSE);
    return MRFROMLONG(TRUE);
}

void Ok(HWND dlg, ProfileDlg &d)
{
    std::vector<uint16_t> working;
    const uint16_t rc = FrBuildListBoxIdList(WinWindowFromID(dlg, d.List()), &working);
    if (rc == kBuildTooLong) {
        MsgDisplayError(dlg, static_cast<uint16_t>(d.Title()), nullptr, static_cast<uint16_t>(kMsgTooLong), 0,
                        static_cast<uint16_t>(kMsgTooLong), nullptr);
        return;
    }
    if (rc != 0) {
        MsgDisplayError(dlg, static_cast<uint16_t>(d.Title()), nullptr, static_cast<uint16_t>(kMsgListUnread), 0,
                        static_cast<uint16_t>(kMsgListUnread), nullptr);
        working = *d.result; // what could not be read is left as it was
    }
    d.newCheck = CheckState(dlg, d);
    if (JoinCodes(working) == d.initialText && d.newCheck == d.initialCheck) {
        WinDismissDlg(dlg, kProfileUnchanged);
        return;
    }
    *d.result = std::move(working);
    WinDismissDlg(dlg, kProfileChanged);
}

// Cancel loses what the user changed in the dialog: ask first, and close only on yes.
void Cancel(HWND dlg, ProfileDlg &d)
{
    const bool changed = LinesOf(WinWindowFromID(dlg, d.List())) != d.shown || CheckState(dlg, d) != d.initialCheck;
    if (changed) {
        const std::string what = d.question.empty() ? ClientString(kStrTheList) : d.question;
        if (MsgDisplayMessage(dlg, static_cast<uint16_t>(d.Title()), nullptr, kMsgDropChanges,
                              MB_YESNO | MB_WARNING | MB_DEFBUTTON2, static_cast<uint16_t>(kMsgDropChanges),
                              what.c_str(), nullptr) != MBID_YES)
            return;
    }
    WinDismissDlg(dlg, kProfileUnchanged);
}

// A move button moved a line: keep a line selected in the list it left, so that the
// next line can be moved on at once, and the moved line selected where it went.
void ItemMoved(HWND dlg, ProfileDlg &d, MPARAM mp1, MPARAM mp2)
{
    const USHORT from = SHORT1FROMMP(mp1), to = SHORT1FROMMP(mp2);
    const auto oldIndex = static_cast<SHORT>(SHORT2FROMMP(mp1)), newIndex = static_cast<SHORT>(SHORT2FROMMP(mp2));
    if (newIndex >= 0)
        WinSendDlgItemMsg(dlg, to, LM_SELECTITEM, MPFROMSHORT(newIndex), MPFROMLONG(TRUE));
    if (!d.form && from != to) {
        const SHORT left = LineCount(dlg, from);
        if (left > 0)
            WinSendDlgItemMsg(dlg, from, LM_SELECTITEM, MPFROMSHORT(oldIndex < left ? oldIndex : left - 1),
                              MPFROMLONG(TRUE));
    }
    SetButtonStates(dlg, d);
}

MRESULT ProfileDialogProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG)
        return InitDlg(dlg, static_cast<ProfileDlg *>(PVOIDFROMMP(mp2)));
    ProfileDlg *d = RecordOf(dlg);
    if (!d)
        return WinDefDlgProc(dlg, msg, mp1, mp2);
    MRESULT r;
    if (CommonMessage(dlg, msg, mp1, mp2, &r))
        return r;
    switch (msg) {
    case WM_COMMAND: {
        const USHORT id = SHORT1FROMMP(mp1);
        if (id == d->Ok())
            Ok(dlg, *d);
        else if (id == d->Cancel() || id == DID_CANCEL)
            Cancel(dlg, *d);
        return MPVOID;
    }
    case WM_ITEMMOVED: ItemMoved(dlg, *d, mp1, mp2); return MPVOID;
    case WM_CONTROL:
        if (SHORT2FROMMP(mp1) == LN_SELECT) {
            const USHORT id = SHORT1FROMMP(mp1);
            if (id == kChosen || id == kAvailable || id == kOrdered)
                MvSelectionChanged(dlg, WinWindowFromID(dlg, id));
            SetButtonStates(dlg, *d);
        }
        break;
    case WM_CHAR: {
        const USHORT vkey = (SHORT1FROMMP(mp1) & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
        if (vkey == VK_TAB || vkey == VK_BACKTAB || vkey == VK_RIGHT || vkey == VK_UP || vkey == VK_DOWN)
            SetButtonStates(dlg, *d);
        break;
    }
    case kShowNote: FrNotifyNoKeyObjects(dlg, kStrNoAttributes); return MPVOID;
    default: break;
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

uint16_t RunProfile(HWND owner, ULONG dialog, ProfileDlg &d)
{
    HMODULE res = 0;
    if (GetResourceDLLHandle(&res) != NO_ERROR) {
        LogFailure(kSource, __LINE__, kMsgWindowFailed, "GetResourceDLLHandle", 0);
        return kProfileFailed;
    }
    ULONG error = 0;
    if (!RegisterMoveButtonClass(WinQueryAnchorBlock(owner), &error))
        return kProfileFailed;
    d.initialText = JoinCodes(*d.result);
    const ULONG r = WinDlgBox(HWND_DESKTOP, owner, ProfileDialogProc, res, dialog, &d);
    if (r == DID_ERROR) {
        LogFailure(kSource, __LINE__, kMsgWindowFailed, "WinDlgBox", 0);
        return kProfileFailed;
    }
    return r == kProfileChanged || r == kProfileFailed ? static_cast<uint16_t>(r) : kProfileUnchanged;
}

} // namespace

uint32_t LibraryAttrNames::Name(uint16_t code, std::string *name)
{
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetAttrInfo(session_, code, nullptr, &rc);
    if (r != 0 || !rc.ulParam1) {
        LogFailure(kSource, __LINE__, kMsgLibraryCall, "ZarUdiGetAttrInfo", static_cast<uint32_t>(r));
        return r ? static_cast<uint32_t>(r) : 1u;
    }
    *name = reinterpret_cast<const ATTRINFOSTRUCT *>(rc.ulParam1)->szAttributeName;
    RCSTRUCT freed{};
    ZarUdiFree(session_, reinterpret_cast<void *>(rc.ulParam1), &freed);
    return 0;
}

uint16_t ProfileList(HWND owner, ColumnChoice &choice, AttrNames &names)
{
    ProfileDlg d;
    d.result = &choice.chosen;
    d.available = choice.available;
    d.initialCheck = d.newCheck = choice.check == -1 ? -1 : choice.check != 0; // a box is checked or not
    d.question = choice.question;
    d.names = &names;
    const uint16_t r = RunProfile(owner, kListDlg, d);
    if (r == kProfileChanged)
        choice.check = d.newCheck;
    return r;
}

uint16_t ProfileForm(HWND owner, std::vector<uint16_t> &order, const std::string &question, AttrNames &names)
{
    ProfileDlg d;
    d.form = true;
    d.result = &order;
    d.question = question;
    d.names = &names;
    return RunProfile(owner, kFormDlg, d);
}

} // namespace kqz::otc
