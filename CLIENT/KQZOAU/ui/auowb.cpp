/*
 * Adding items to work baskets, and the built-in overload exit: a dialog in
 * which the user adds the item to the full basket anyway, does not add it,
 * or names another basket. The dialog's record (the baskets listed, what was
 * chosen) belongs to the exit's call and ends with it; only one overload
 * dialog runs at a time, on the caller's thread, which needs a message queue.
 */
#include "kqzauux.h"

#include "kqzauwin.h"
#include "uicore.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr const char *kSource = "..\\SRC\\auoux.c";
constexpr USHORT kRcBasketFull = 8472;
constexpr USHORT kDefaultPriority = 60001;
constexpr ULONG kMsgNoExit = 6512;
constexpr ULONG kMsgExitFailed = 6515;
constexpr ULONG kMsgLibraryCall = 6506;
constexpr ULONG kMsgWindowCall = 6511;
constexpr ULONG kMsgNoHelp = 6794;
constexpr ULONG kMsgUnknownBasket = 6608;
constexpr ULONG kMsgConfirmClose = 20826;
constexpr ULONG kStrNoInserts = 20807;
constexpr ULONG kStrCallFailed = 20828;
constexpr USHORT kStrCaption = 20602;

// The overload dialog and its controls.
constexpr ULONG kDialog = 20006;
constexpr USHORT kBasketName = 20007, kItemOf = 20008, kAddHere = 20009, kDoNotAdd = 20010, kAddThere = 20011,
                 kOtherBasket = 20012, kOk = 20013, kHelp = 20014;
constexpr USHORT kHelpPanel = 52375, kKeysHelpPanel = 10542;
constexpr LONG kNameMax = 40;
constexpr size_t kFormatMax = 128;

struct Basket {
    std::string id, name;
};

struct OverloadDialog {
    SIMSESSION *session = nullptr;
    USHORT count = 0, number = 0;
    char current[UX_WB_ID_SIZE] = {};
    char chosen[UX_WB_ID_SIZE] = {};
    std::vector<Basket> baskets;
    std::string currentName;
    bool helped = false;
};

void SetId(char *dest, const char *src)
{
    std::memset(dest, 0, UX_WB_ID_SIZE);
    if (src)
        std::memcpy(dest, src, strnlen(src, UX_WB_ID_SIZE - 1));
}

bool IsNullId(const char *id)
{
    return !id || !*id;
}

// The item number and the count put where the dialog's text has its two numbers ("%d"):
// the resource's text is never taken as a format.
std::string ItemOf(const std::string &format, USHORT number, USHORT count)
{
    std::string out;
    const std::string values[] = {std::to_string(number), std::to_string(count)};
    size_t used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd' && used < 2) {
            out += values[used++];
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// The library's work baskets: false (after logging) when they cannot be listed or there are none.
bool GetWBList(OverloadDialog &d)
{
    RCSTRUCT rc{};
    auto code = static_cast<USHORT>(Qx3ListWorkBaskets(d.session, nullptr, &rc));
    if (code != 0) {
        DALogError(kSource, __LINE__, code, code, kStrNoInserts, nullptr);
        return false;
    }
    auto *list = reinterpret_cast<WFLISTSTRUCT *>(rc.ulParam1);
    size_t n = list ? rc.ulParam2 : 0;
    d.baskets.clear();
    for (size_t i = 0; i < n; ++i)
        d.baskets.push_back(
            {std::string(list[i].itemidWF, strnlen(list[i].itemidWF, FM_ITEMID_SIZE - 1)),
             std::string(list[i].szWorkFlowName, strnlen(list[i].szWorkFlowName, FM_WB_NAME_SIZE - 1))});
    if (list) {
        RCSTRUCT freed{};
        ZarUdiFree(d.session, list, &freed);
    }
    return !d.baskets.empty();
}

bool LoadWBs(HWND dlg, OverloadDialog &d)
{
    if (!GetWBList(d))
        return false;
    HWND box = WinWindowFromID(dlg, kOtherBasket);
    WinSendMsg(WinWindowFromID(box, CBID_EDIT), EM_SETTEXTLIMIT, MPFROMSHORT(kNameMax), MPVOID);
    for (size_t i = 0; i < d.baskets.size(); ++i) {
        if (d.baskets[i].id == d.current) {
            d.currentName = d.baskets[i].name;
            continue;
        }
        SHORT r = InsertListBoxItem(box, d.baskets[i].name.c_str(), static_cast<ULONG>(i + 1), LIT_SORTASCENDING);
        if (r == LIT_ERROR || r == LIT_MEMERROR)
            return false; // logged by the insertion
    }
    return true;
}

bool Checked(HWND dlg, USHORT id)
{
    return LONGFROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

std::string OtherName(HWND dlg)
{
    char text[kNameMax + 1] = {};
    WinQueryDlgItemText(dlg, kOtherBasket, sizeof text, text);
    return text;
}

void SetOverloadOk(HWND dlg)
{
    if (Checked(dlg, kAddThere)) {
        WinEnableWindow(WinWindowFromID(dlg, kOtherBasket), TRUE);
        WinEnableWindow(WinWindowFromID(dlg, kOk), !OtherName(dlg).empty());
    } else {
        WinEnableWindow(WinWindowFromID(dlg, kOtherBasket), FALSE);
        WinEnableWindow(WinWindowFromID(dlg, kOk), TRUE);
    }
}

void ProcessOverloadOk(HWND dlg, OverloadDialog &d)
{
    if (Checked(dlg, kAddHere)) {
        SetId(d.chosen, d.current);
    } else if (Checked(dlg, kAddThere)) {
        const std::string name = OtherName(dlg);
        auto it = std::find_if(d.baskets.begin(), d.baskets.end(),
                               [&](const Basket &b) { return strcasecmp(b.name.c_str(), name.c_str()) == 0; });
        if (it == d.baskets.end()) {
            SetId(d.chosen, nullptr);
            MsgDisplayMessage(dlg, kStrCaption, nullptr, kMsgUnknownBasket, MB_OK | MB_INFORMATION,
                              static_cast<USHORT>(kMsgUnknownBasket), nullptr);
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kOtherBasket));
            return;
        }
        SetId(d.chosen, it->id.c_str());
    } else {
        SetId(d.chosen, nullptr);
    }
    WinDismissDlg(dlg, 1);
}

void ConfirmClose(HWND dlg, OverloadDialog &d)
{
    if (MsgDisplayMessage(dlg, kStrCaption, nullptr, kMsgConfirmClose, MB_OKCANCEL | MB_INFORMATION,
                          static_cast<USHORT>(kMsgConfirmClose), nullptr) != MBID_OK)
        return;
    SetId(d.chosen, nullptr);
    // Setting a radio button's check leaves the others of its group as they are.
    WinSendDlgItemMsg(dlg, kAddHere, BM_SETCHECK, MPFROMSHORT(0), MPVOID);
    WinSendDlgItemMsg(dlg, kAddThere, BM_SETCHECK, MPFROMSHORT(0), MPVOID);
    WinSendDlgItemMsg(dlg, kDoNotAdd, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    WinEnableWindow(WinWindowFromID(dlg, kOtherBasket), FALSE);
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(kOk), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

MRESULT InitDialog(HWND dlg, OverloadDialog *d)
{
    HPOINTER before = WinDisplayHourGlass(0, TRUE);
    d->helped = CreateHelpInstance(dlg, 0);
    if (!d->helped)
        DALogError(kSource, __LINE__, kMsgNoHelp, 0, kStrNoInserts, nullptr);
    if (!LoadWBs(dlg, *d)) {
        if (d->helped)
            DestroyHelpInstance(dlg, 0);
        WinDisplayHourGlass(before, FALSE);
        WinDismissDlg(dlg, 0);
        return MRFROMLONG(FALSE);
    }
    WinSetDlgItemText(dlg, kBasketName, d->currentName.c_str());
    char format[kFormatMax + 1] = {};
    WinQueryDlgItemText(dlg, kItemOf, sizeof format, format);
    WinSetDlgItemText(dlg, kItemOf, ItemOf(format, d->number, d->count).c_str());
    WinSendDlgItemMsg(dlg, kDoNotAdd, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    WinEnableWindow(WinWindowFromID(dlg, kOtherBasket), FALSE);
    if (!WinSetWindowPtr(dlg, QWL_USER, d)) {
        DALogError(kSource, __LINE__, kMsgWindowCall, 0, kStrNoInserts, nullptr);
        WinDisplayHourGlass(before, FALSE);
        WinDismissDlg(dlg, 0);
        return MRFROMLONG(FALSE);
    }
    WinCenterWindow(HWND_DESKTOP, dlg, TRUE);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kDoNotAdd));
    WinDisplayHourGlass(before, FALSE);
    return MRFROMLONG(TRUE);
}

MRESULT OverloadDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *d = static_cast<OverloadDialog *>(WinQueryWindowPtr(dlg, QWL_USER));
    switch (msg) {
    case WM_INITDLG: return InitDialog(dlg, static_cast<OverloadDialog *>(PVOIDFROMMP(mp2)));
    case WM_CONTROL: {
        USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if ((id == kAddHere || id == kDoNotAdd || id == kAddThere) && code == BN_CLICKED)
            SetOverloadOk(dlg);
        else if (id == kOtherBasket && code == CBN_EFCHANGE)
            SetOverloadOk(dlg);
        return MRFROMLONG(0);
    }
    case WM_COMMAND:
        if (!d)
            break;
        switch (SHORT1FROMMP(mp1)) {
        case kOk: ProcessOverloadOk(dlg, *d); return MRFROMLONG(0);
        case kHelp:
            WinSendMsg(WinQueryHelpInstance(dlg), HM_DISPLAY_HELP, MPFROMSHORT(kHelpPanel), MPFROMLONG(HM_RESOURCEID));
            return MRFROMLONG(0);
        case DID_CANCEL: ConfirmClose(dlg, *d); return MRFROMLONG(0);
        default: return MRFROMLONG(0);
        }
    case HM_QUERY_KEYS_HELP: return MRFROMSHORT(kKeysHelpPanel);
    case WM_CHAR: {
        USHORT flags = SHORT1FROMMP(mp1), vkey = SHORT2FROMMP(mp2);
        USHORT leaves = WinIsWindowEnabled(WinWindowFromID(dlg, kOtherBasket)) ? kOtherBasket
                        : Checked(dlg, kAddHere)                               ? kAddHere
                        : Checked(dlg, kAddThere)                              ? kAddThere
                                                                               : kDoNotAdd;
        if ((flags & KC_VIRTUALKEY) && TabPastDisabledButton(dlg, vkey, flags, kOk, kHelp, kAddHere, leaves))
            return MRFROMLONG(TRUE);
        break;
    }
    case WM_DESTROY:
        if (d && d->helped)
            DestroyHelpInstance(dlg, 0);
        break;
    default: break;
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

} // namespace

using kqz::au::Traced;

KQZ_BEGIN_C

USHORT PlixOverloadUserExit(HWND hwndOwner, USHORT, USHORT usItems, USHORT usIndex, const char *, OVERLOADEXITDATA data,
                            const char *pszWorkBasket, char *pszChosen)
{
    Traced t("PlixOverloadUserExit");
    std::unique_ptr<OverloadDialog> d(new (std::nothrow) OverloadDialog);
    if (!d)
        return 1;
    d->session = data.hSession;
    d->count = usItems;
    d->number = static_cast<USHORT>(usIndex + 1);
    SetId(d->current, pszWorkBasket);
    SetId(d->chosen, pszChosen);
    ULONG r = WinDlgBox(HWND_DESKTOP, hwndOwner, OverloadDlgProc, kqz::au::ResourceModule(), kDialog, d.get());
    // The dialog ends with 1 when the user chose; 0 when it could not start, and any other
    // result (a dialog cancelled where nobody answers) is no choice either.
    if (r != 1) {
        DALogError(kSource, __LINE__, kMsgWindowCall, r == DID_ERROR ? r : 0, kStrNoInserts, nullptr);
        return 1;
    }
    if (pszChosen)
        SetId(pszChosen, d->chosen);
    return 0;
}

USHORT AddItemToWorkbasket(SIMSESSION *hSession, HWND hwndOwner, const char *pszText, USHORT usCallerCode,
                           const char *pszWorkBasket, const char *pszItemId, ULONG fOverride)
{
    Traced t("AddItemToWorkbasket");
    const PFN builtIn = reinterpret_cast<PFN>(reinterpret_cast<void *>(&PlixOverloadUserExit));
    char current[UX_WB_ID_SIZE], item[UX_WB_ID_SIZE];
    SetId(current, pszWorkBasket);
    SetId(item, pszItemId);
    ULONG override = fOverride;
    PFN exitEntry = nullptr;
    int redirects = 0;
    USHORT result;
    for (;;) {
        if (!override) {
            USHORT r = UxLoadWbUserExit(hSession, UX_KIND_WORKBASKET, current, &exitEntry, nullptr);
            if (r != 0 || !exitEntry) {
                DALogError(kSource, __LINE__, kMsgNoExit, r, kStrNoInserts, nullptr);
                override = 1;
            } else {
                override = exitEntry == builtIn ? 1 : 0;
            }
        }
        RCSTRUCT rc{};
        result = static_cast<USHORT>(
            Qx3AddWorkBasketItem(hSession, current, item, kDefaultPriority, override, nullptr, &rc));
        if (result != kRcBasketFull || override || !exitEntry)
            break;
        OVERLOADEXITDATA data{};
        data.hSession = hSession;
        kqz::au::CopyText(data.szText, sizeof data.szText, pszText);
        char chosen[UX_WB_ID_SIZE] = {};
        auto fn = reinterpret_cast<PFNOVERLOADEXIT>(reinterpret_cast<void *>(exitEntry));
        USHORT er = fn(hwndOwner, usCallerCode, 1, 0, item, data, current, chosen);
        if (er != 0) {
            DALogError(kSource, __LINE__, kMsgExitFailed, er, kStrNoInserts, nullptr);
            break;
        }
        if (IsNullId(chosen))
            break;
        if (std::strncmp(chosen, current, UX_WB_ID_SIZE) == 0) {
            override = 1;
            continue;
        }
        // An exit that keeps naming full baskets would lead on for ever.
        if (++redirects > UX_OVERLOAD_REDIRECTS_MAX)
            break;
        SetId(current, chosen);
    }
    if (result != 0) {
        const std::string code = std::to_string(result);
        DALogError(kSource, __LINE__, kMsgLibraryCall, result, kStrCallFailed, "Qx3AddWorkBasketItem", code.c_str(),
                   nullptr);
    }
    return result;
}

KQZ_END_C
