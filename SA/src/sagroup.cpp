// The user-group settings dialog: a new group from the template, or an
// existing group renamed and its members changed. Its listings and changes
// run asynchronously and post their completion back; the dialog counts what
// is outstanding and takes no input meanwhile.
#include "sadlg.h"
#include "salist.h"

#include "kqz/win.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kqz::sa {
namespace {

constexpr const char *kSource = "SAWUGRP";
constexpr ULONG kDlgGroup = 1271;
constexpr ULONG kIdName = 1272, kIdMembers = 1273, kIdOk = 1274, kIdCancel = 1275;
constexpr ULONG kReplyUsers = WM_USER + 2, kReplyMembers = WM_USER + 3, kReplyAdded = WM_USER + 4,
                kReplyMembership = WM_USER + 5;
constexpr ULONG kStrNewGroup = 214;
constexpr LONG kTitleChars = 79, kNewGroupChars = 40;
constexpr ULONG kRcNoGroup = 8392;

struct GroupDlg {
    SaCnrRecord *rec = nullptr;    // 0 for a new group
    SaCnrRecord *opened = nullptr; // the record it was opened from (the template for a new group)
    HWND cnr = 0;
    int count = 0;
    ReplyWait wait;
    bool usersFilled = false;
    bool membersListed = false;
    std::vector<std::string> members; // the group's members as listed when the dialog opened
};

GroupDlg *Data(HWND dlg)
{
    return static_cast<GroupDlg *>(WinQueryWindowPtr(dlg, QWL_USER));
}

std::string Name(HWND dlg)
{
    std::string n = SAQueryWindowText(WinWindowFromID(dlg, kIdName), FM_USERNAME_SIZE - 1);
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return n;
}

bool OkEnabled(HWND dlg)
{
    return WinIsWindowEnabled(WinWindowFromID(dlg, kIdOk));
}

void Busy(HWND dlg, GroupDlg *d, int delta)
{
    d->count = SACountRequests(dlg, d->count, delta);
}

bool Start(HWND dlg, GroupDlg *d, ULONG reply, const AsyncCall &call)
{
    if (!SAStartAsync(dlg, reply, call, kSource, __LINE__))
        return false;
    ++d->wait.outstanding;
    Busy(dlg, d, +1);
    return true;
}

// The dialog lets go of its record at once; it goes itself once every
// reply still to come has come and been freed.
void Close(HWND dlg)
{
    if (SACloseAfterBoxes(dlg))
        return;
    GroupDlg *d = Data(dlg);
    if (d && !d->wait.closing) {
        d->wait.closing = true;
        SASettingsClosed(d->opened, d->cnr);
        d->opened = d->rec = nullptr;
    }
    if (d && !SAMayGo(dlg, d->wait))
        return;
    if (d) {
        delete d;
        WinSetWindowPtr(dlg, QWL_USER, nullptr);
    }
    WinDestroyWindow(dlg);
}

// The members are selected once both the user listing and the members'
// listing are in, whichever came first.
void SelectMembers(HWND dlg, GroupDlg *d)
{
    if (!d->usersFilled || !d->membersListed)
        return;
    const HWND list = WinWindowFromID(dlg, kIdMembers);
    const LONG items = SAListCount(list);
    for (LONG i = 0; i < items; ++i)
        if (std::find(d->members.begin(), d->members.end(), SAListItemText(list, i)) != d->members.end())
            WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(i), MPFROMLONG(TRUE));
}

// A refused rename or definition keeps the dialog open on the name; an
// unexpected code closes it.
void DefinitionFailed(HWND dlg, GroupDlg *d, LONG shown)
{
    Busy(dlg, d, -1);
    if (shown == static_cast<LONG>(kMsgUnexpectedCode)) {
        Close(dlg);
        return;
    }
    SASetOkButton(dlg, kIdOk, kIdCancel, false);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kIdName));
}

void SyncMembers(HWND dlg, GroupDlg *d, const std::string &group)
{
    const int started = SASyncGroupMembers(dlg, group, "", kIdMembers, d->members, kReplyMembership, kSource);
    d->count += started;
    d->wait.outstanding += started;
    Busy(dlg, d, 0);
}

void Ok(HWND dlg, GroupDlg *d)
{
    Busy(dlg, d, +1);
    const std::string name = Name(dlg);
    char group[FM_USERNAME_SIZE] = {};
    SAPutField(group, name);
    if (!d->rec) {
        auto *rc = new RCSTRUCT{};
        rc->ulStruct = RCSTRUCT_STRUCT;
        ASYNCCTLSTRUCT a = SAAsyncToWindow(dlg, kReplyAdded);
        const LONG r = Qx3AddGroup(g.session, group, &a, rc);
        if (SAAsyncRefused(r)) {
            const LONG shown = SAShowUserApiError(dlg, rc, r, kSource, __LINE__);
            delete rc;
            DefinitionFailed(dlg, d, shown);
        } else {
            ++d->wait.outstanding;
        }
        return;
    }
    const std::string old = SATrimmedField(d->rec->name, sizeof d->rec->name);
    // The rename goes first, so that the membership changes are sent under
    // the name the group has by then.
    if (name != old) {
        char oldName[FM_USERNAME_SIZE] = {};
        SAPutField(oldName, old);
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        const LONG r = Qx3ModifyGroup(g.session, oldName, group, nullptr, &rc);
        if (SASyncFailed(r, rc)) {
            DefinitionFailed(dlg, d, SAShowUserApiError(dlg, &rc, r, kSource, __LINE__));
            return;
        }
        SAPutField(d->rec->name, name);
        SARedrawCnr(d->cnr);
    }
    SyncMembers(dlg, d, name);
    Busy(dlg, d, -1);
    if (d->count == 0)
        Close(dlg);
}

void Reply(HWND dlg, GroupDlg *d, ULONG msg, RCSTRUCT *rc)
{
    const bool ok = rc->ulRC == 0;
    const LONG shown = ok ? 0 : SAShowUserApiError(dlg, rc, static_cast<LONG>(rc->ulRC), kSource, __LINE__);
    switch (msg) {
    case kReplyUsers:
        if (ok) {
            const auto *u = reinterpret_cast<const USERINFOSTRUCT *>(rc->ulParam1);
            bool publicLeftOut = false;
            for (ULONG i = 0; u && i < rc->ulParam2; ++i) {
                const std::string id = SATrimmedField(u[i].szUserName, sizeof u[i].szUserName);
                if (!publicLeftOut && IsPublicPatron(id)) {
                    publicLeftOut = true;
                    continue;
                }
                SAListInsertItem(WinWindowFromID(dlg, kIdMembers), LIT_END, id, i);
            }
            d->usersFilled = true;
            SelectMembers(dlg, d);
        }
        break;
    case kReplyMembers:
        if (ok) {
            const auto *m = reinterpret_cast<const USERINGROUPINFO *>(rc->ulParam1);
            d->members.clear();
            for (ULONG i = 0; m && i < rc->ulParam2; ++i)
                d->members.push_back(SATrimmedField(m[i].szUserName, sizeof m[i].szUserName));
            d->membersListed = true;
            SelectMembers(dlg, d);
        }
        break;
    case kReplyAdded:
        if (!ok) {
            delete rc;
            DefinitionFailed(dlg, d, shown);
            return;
        } else {
            const std::string name = Name(dlg);
            SyncMembers(dlg, d, name);
            SaCnrRecord t{};
            t.type = kTypeGroup;
            SAPutField(t.name, name);
            SAInsertRecord(d->cnr, t, nullptr, true);
        }
        break;
    case kReplyMembership:
        if (!ok) {
            // Requests already started stay done; the dialog is not left
            // open as if the change were whole.
            delete rc;
            Close(dlg);
            return;
        }
        break;
    default: break;
    }
    SAFreeListing(*rc);
    delete rc;
    Busy(dlg, d, -1);
    if ((msg == kReplyAdded || msg == kReplyMembership) && d->count == 0)
        Close(dlg);
}

MRESULT GroupDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    GroupDlg *d = Data(dlg);
    switch (msg) {
    case WM_INITDLG: {
        d = new GroupDlg;
        WinSetWindowPtr(dlg, QWL_USER, d);
        auto *open = static_cast<MemberDialogOpen *>(PVOIDFROMMP(mp2));
        d->opened = open->rec;
        d->rec = open->rec && open->rec->type == kTypeGroup ? open->rec : nullptr;
        d->cnr = open->cnr;
        d->membersListed = d->rec == nullptr;
        std::string title = SAQueryWindowText(dlg, kTitleChars);
        bool started = Start(dlg, d, kReplyUsers,
                             [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListUser(g.session, nullptr, a, rc); });
        std::string insert;
        if (started && d->rec) {
            char name[FM_USERNAME_SIZE] = {};
            SAPutField(name, SATrimmedField(d->rec->name, sizeof d->rec->name));
            Start(dlg, d, kReplyMembers,
                  [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListUsersInGroup(g.session, name, a, rc); });
            SASetDlgItemText(dlg, kIdName, name);
            // A group deleted elsewhere meanwhile is not shown.
            RCSTRUCT rc{};
            rc.ulStruct = RCSTRUCT_STRUCT;
            LONG r = Qx3ListGroups(g.session, name, nullptr, &rc);
            if (!SASyncFailed(r, rc) && rc.ulParam2 == 0)
                r = static_cast<LONG>(kRcNoGroup);
            if (SASyncFailed(r, rc) || rc.ulParam2 == 0) {
                SAShowUserApiError(dlg, &rc, r, kSource, __LINE__);
                started = false;
            }
            SAFreeListing(rc);
            insert = name;
        } else {
            insert = SALoadString(kStrNewGroup, kNewGroupChars);
        }
        if (!started) {
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(kIdCancel), MPVOID);
            return MRFROMLONG(FALSE);
        }
        if (const size_t at = title.find("%1"); !title.empty() && at != std::string::npos)
            title.replace(at, 2, insert);
        SASetWindowText(dlg, title);
        WinSendDlgItemMsg(dlg, kIdName, EM_SETTEXTLIMIT, MPFROMSHORT(FM_USERNAME_SIZE - 1), MPVOID);
        SASetOkButton(dlg, kIdOk, kIdCancel, false);
        return MRFROMLONG(FALSE);
    }
    case WM_CONTROL: {
        if (!d || d->wait.closing)
            return MRFROMLONG(0);
        const ULONG id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if (id == kIdName && code == EN_CHANGE)
            SASetOkButton(dlg, kIdOk, kIdCancel, !SAIsBlank(Name(dlg)));
        else if (id == kIdMembers && code == LN_SELECT && d->count == 0 && !OkEnabled(dlg) && !SAIsBlank(Name(dlg)))
            SASetOkButton(dlg, kIdOk, kIdCancel, true);
        return MRFROMLONG(0);
    }
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kIdOk && d && !d->wait.closing && d->count == 0 && !SAIsBlank(Name(dlg)))
            Ok(dlg, d);
        else if (SHORT1FROMMP(mp1) == kIdCancel || SHORT1FROMMP(mp1) == DID_CANCEL)
            Close(dlg);
        return MRFROMLONG(0);
    case WM_CLOSE: Close(dlg); return MRFROMLONG(0);
    case kReplyUsers:
    case kReplyMembers:
    case kReplyAdded:
    case kReplyMembership:
        if (SAHoldReply(dlg, msg, mp1, mp2))
            return MRFROMLONG(0);
        if (auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)); rc && d && SATakeReply(dlg, d->wait, rc, Close))
            Reply(dlg, d, msg, rc);
        return MRFROMLONG(0);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

} // namespace

LONG SAOpenGroupDialog(SaCnrRecord *rec, HWND client)
{
    return SAOpenMemberDialog(rec, client, kDlgGroup, GroupDlgProc);
}

} // namespace kqz::sa
