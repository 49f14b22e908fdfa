// What the privilege-set notebook and the privilege-bits dialog share: the
// asynchronous calls, their errors and the name of a copy; and the choice of
// the window a listed object opens in.
#include "saacl.h"
#include "sadlg.h"
#include "saprivs.h"

#include "kqz/alarm.h"
#include "kqz/win.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

namespace kqz::sa {
namespace {

constexpr ULONG kStyleError = MB_MOVEABLE | MB_HELP | MB_ERROR | MB_CANCEL;
constexpr ULONG kMsgWindowError = 8515, kMsgApiCode = 8517, kMsgNoReply = 8503, kMsgNoMemory = 8012;
constexpr ULONG kRcExists = 8403, kRcNoRoom = 8125, kRcPending = 1001;
constexpr ULONG kDlgNameText = 174, kFieldName = 171, kFieldText = 175, kButtonOk = 155;

struct NameText {
    char *name;
    char *text;
};

MRESULT NameTextProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        auto *nt = static_cast<NameText *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(h, QWL_USER, nt);
        WinSendDlgItemMsg(h, kFieldName, EM_SETTEXTLIMIT, MPFROMSHORT(FM_PRIVNAME_SIZE - 1), MPVOID);
        WinSendDlgItemMsg(h, kFieldText, EM_SETTEXTLIMIT, MPFROMSHORT(FM_PRIVDESC_SIZE - 1), MPVOID);
        SASetDlgItemText(h, kFieldName, nt->name);
        SASetDlgItemText(h, kFieldText, nt->text);
        return MRFROMLONG(FALSE);
    }
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kButtonOk) {
            auto *nt = static_cast<NameText *>(WinQueryWindowPtr(h, QWL_USER));
            const std::string name =
                SAPrivSetName(SAQueryWindowText(WinWindowFromID(h, kFieldName), 80), FM_PRIVNAME_SIZE - 1);
            if (name.empty()) {
                WinAlarm(HWND_DESKTOP, WA_ERROR);
                WinSetFocus(HWND_DESKTOP, WinWindowFromID(h, kFieldName));
                return MRFROMLONG(0);
            }
            std::snprintf(nt->name, FM_PRIVNAME_SIZE, "%s", name.c_str());
            std::snprintf(nt->text, FM_PRIVDESC_SIZE, "%s",
                          SAQueryWindowText(WinWindowFromID(h, kFieldText), FM_PRIVDESC_SIZE - 1).c_str());
            WinDismissDlg(h, 1);
            return MRFROMLONG(0);
        }
        WinDismissDlg(h, 0);
        return MRFROMLONG(0);
    default: return WinDefDlgProc(h, msg, mp1, mp2);
    }
}

} // namespace

void SAPrivSetError(HWND owner, ULONG code, ULONG value)
{
    switch (code) {
    case kPrivErrWindow:
        SAMessageBox(owner, kStyleError, kMsgWindowError, kMsgWindowError, {std::to_string(value)});
        break;
    case kPrivErrApi: SAMessageBox(owner, kStyleError, kMsgApiCode, kMsgApiCode, {std::to_string(value)}); break;
    case kPrivErrNoReply: SAMessageBox(owner, kStyleError, kMsgNoReply, kMsgNoReply, {}); break;
    case kPrivErrNoMemory: SAMessageBox(owner, kStyleError, kMsgNoMemory, kMsgNoMemory, {}); break;
    default: SAMessageBox(owner, kStyleError, code, code, {}); break;
    }
}

void SAPrivCreateFailed(HWND owner, ULONG rc)
{
    if (rc == kRcExists || rc == kRcNoRoom)
        SAPrivSetError(owner, rc, 0);
    else
        SAPrivSetError(owner, kPrivErrApi, rc);
}

bool SAStartPrivCall(HWND win, ULONG msg, PrivCall call, PRIVILEGESTRUCT *set, const char *name)
{
    auto *rc = new (std::nothrow) RCSTRUCT{};
    if (!rc) {
        delete set;
        SAPrivSetError(win, kPrivErrNoMemory, 0);
        return false;
    }
    rc->ulStruct = RCSTRUCT_STRUCT;
    rc->pApplData = set;
    ASYNCCTLSTRUCT async{};
    async.ulStruct = ASYNCCTLSTRUCT_STRUCT;
    async.fOptions = FM_OPT_ASYNC | FM_OPT_NOTIFY_WIN;
    async.hSync = static_cast<ULONG>(win);
    async.ulMsgId = msg;
    char nameBuf[FM_PRIVNAME_SIZE] = {};
    if (name)
        std::snprintf(nameBuf, sizeof nameBuf, "%s", name);
    LONG r = 0;
    switch (call) {
    case PrivCall::kList: r = Qx3ListPrivSet(g.session, nullptr, &async, rc); break;
    case PrivCall::kCreate: r = Qx3CreatePrivSet(g.session, set, &async, rc); break;
    case PrivCall::kModify: r = Qx3ModifyPrivSet(g.session, set, FM_MODPRIV_BOTH, &async, rc); break;
    case PrivCall::kDelete: r = Qx3DeletePrivSet(g.session, nameBuf, &async, rc); break;
    }
    const ULONG code = rc->ulRC != 0 && rc->ulRC != kRcPending         ? rc->ulRC
                       : r != 0 && static_cast<ULONG>(r) != kRcPending ? static_cast<ULONG>(r)
                                                                       : 0;
    if (code != 0) {
        SAPrivSetError(win, kPrivErrApi, code);
        delete set;
        delete rc;
        return false;
    }
    return true;
}

PRIVILEGESTRUCT *SANewPrivSet(HWND win)
{
    auto *set = new (std::nothrow) PRIVILEGESTRUCT{};
    if (!set) {
        SAPrivSetError(win, kPrivErrNoMemory, 0);
        return nullptr;
    }
    set->ulStruct = PRIVILEGESTRUCT_STRUCT;
    return set;
}

bool SACreatePrivSet(HWND win, ULONG msg, PRIVILEGESTRUCT *set)
{
    if (g.exits.changeApplPriv)
        g.exits.changeApplPriv(g.session, g.user.c_str(), WinQueryWindow(win, QW_OWNER), win, 0, set->szPrivilege);
    return SAStartPrivCall(win, msg, PrivCall::kCreate, set, nullptr);
}

void SAEndPrivCall(RCSTRUCT *rc, bool freeSet)
{
    if (!rc)
        return;
    if (freeSet)
        delete static_cast<PRIVILEGESTRUCT *>(rc->pApplData);
    if (rc->ulParam1 && rc->usParam) {
        RCSTRUCT freed{};
        ZarUdiFree(g.session, reinterpret_cast<void *>(rc->ulParam1), &freed);
    }
    delete rc;
}

bool SAAskNameText(HWND owner, char name[FM_PRIVNAME_SIZE], char text[FM_PRIVDESC_SIZE])
{
    NameText nt{name, text};
    return WinDlgBox(HWND_DESKTOP, owner, NameTextProc, g.res, kDlgNameText, &nt) == 1;
}

std::string SAPrivSetName(const std::string &typed, size_t max)
{
    std::string n = StripBlanks(typed.substr(0, std::min(typed.size(), max)));
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return n;
}

LONG SAOpenSettings(SaCnrRecord *rec, HWND client)
{
    if (rec && (rec->type == kTypeUser || rec->type == kTypeNewUser))
        return SAOpenUserDialog(rec, client);
    if (rec && rec->type == kTypeAccessLists)
        return SAOpenAccessLists(rec, client);
    if (rec && rec->type == kTypePrivSets)
        return rec->openMode == kOpenBitsMode ? SAOpenPrivBits(rec, client) : SAOpenPrivSetNotebook(rec, client);
    if (rec &&
        (rec->type == kTypeContentClass || rec->type == kTypeSystemContentClass || rec->type == kTypeNewContentClass))
        return SAOpenContentClass(rec, client);
    return 0;
}

} // namespace kqz::sa
