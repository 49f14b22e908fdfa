// The user settings dialog: a new user from the template, or an existing
// user's settings. Its listings and changes run asynchronously and post
// their completion back, so the dialog counts what is outstanding and
// takes no input meanwhile.
#include "sadlg.h"
#include "salist.h"

#include "kqzsaacl.h"

#include "kqz/win.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

#include <vector>

namespace kqz::sa {
namespace {

constexpr const char *kSource = "SAWUUSER";
constexpr ULONG kDlgUser = 1251;
constexpr ULONG kIdUser = 1252, kIdPassword = 1253, kIdPrivSets = 1254, kIdPrivDesc = 1255, kIdGroups = 1256,
                kIdObjServers = 1257, kIdCollections = 1258, kIdOk = 1259, kIdCancel = 1260;
constexpr ULONG kReplyPrivSets = WM_USER + 6, kReplyGroups = WM_USER + 7, kReplyObjServers = WM_USER + 8,
                kReplyGroupsOfUser = WM_USER + 9, kReplyAdded = WM_USER + 10, kReplyModified = WM_USER + 11,
                kReplyMembership = WM_USER + 12;
constexpr ULONG kStrNewUser = 213;
constexpr ULONG kRcPending = FM_RC_ASYNC_STARTED;
constexpr const char *kTopFolder = "Top Folder";

struct UserDlg {
    SaCnrRecord *rec = nullptr;    // 0 for a new user
    SaCnrRecord *opened = nullptr; // the record it was opened from (the template for a new user)
    HWND cnr = 0;
    int count = 0;
    ReplyWait wait;
    ULONG flags = 0;
    bool passwordTyped = false;
    RCSTRUCT privSets{}; // kept for the sets' descriptions
    RCSTRUCT *groupsOfUser = nullptr;
    USERINFOSTRUCT listed{}; // the existing user as the library lists it
    USERINFOSTRUCT defined{};
    std::vector<std::string> members; // the memberships when the dialog opened
};

UserDlg *Data(HWND dlg)
{
    return static_cast<UserDlg *>(WinQueryWindowPtr(dlg, QWL_USER));
}

std::string Text(HWND dlg, ULONG id, LONG max)
{
    return SAQueryWindowText(WinWindowFromID(dlg, id), max);
}

LONG Selection(HWND dlg, ULONG id, LONG after = LIT_FIRST)
{
    return SAListNextSelection(WinWindowFromID(dlg, id), after);
}

std::string ItemText(HWND dlg, ULONG id, LONG item)
{
    return SAListItemText(WinWindowFromID(dlg, id), item);
}

std::string SelectedText(HWND dlg, ULONG id)
{
    const LONG i = Selection(dlg, id);
    return i < 0 ? std::string() : ItemText(dlg, id, i);
}

LONG Insert(HWND dlg, ULONG id, const std::string &text)
{
    return SAListInsertItem(WinWindowFromID(dlg, id), LIT_END, text, 0);
}

void Select(HWND dlg, ULONG id, LONG item)
{
    if (item >= 0)
        WinSendDlgItemMsg(dlg, id, LM_SELECTITEM, MPFROMLONG(item), MPFROMLONG(TRUE));
}

// An existing user's password field may stay empty: the stored password is
// kept then, since the library never hands it out.
bool Complete(HWND dlg, const UserDlg *d)
{
    return !SAIsBlank(Text(dlg, kIdUser, FM_USERNAME_SIZE)) &&
           (d->rec || !SAIsBlank(Text(dlg, kIdPassword, FM_PASSWORD_SIZE)));
}

void Busy(HWND dlg, UserDlg *d, int delta)
{
    d->count = SACountRequests(dlg, d->count, delta);
}

bool Start(HWND dlg, UserDlg *d, ULONG reply, const AsyncCall &call)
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
    UserDlg *d = Data(dlg);
    if (d && !d->wait.closing) {
        d->wait.closing = true;
        if (d->groupsOfUser) {
            SAFreeListing(*d->groupsOfUser);
            delete d->groupsOfUser;
            d->groupsOfUser = nullptr;
        }
        SAFreeListing(d->privSets);
        explicit_bzero(&d->defined, sizeof d->defined);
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

void ShowPrivDesc(HWND dlg, UserDlg *d)
{
    const std::string name = SelectedText(dlg, kIdPrivSets);
    const auto *p = reinterpret_cast<const PRIVILEGESTRUCT *>(d->privSets.ulParam1);
    for (ULONG i = 0; p && i < d->privSets.ulParam2; ++i)
        if (p[i].ulStruct && SATrimmedField(p[i].szPrivName, sizeof p[i].szPrivName) == name) {
            SASetDlgItemText(dlg, kIdPrivDesc, SATrimmedField(p[i].szPrivDesc, sizeof p[i].szPrivDesc));
            return;
        }
    SASetDlgItemText(dlg, kIdPrivDesc, "");
}

void SelectGroupsOfUser(HWND dlg, UserDlg *d)
{
    if (!d->groupsOfUser || !d->groupsOfUser->ulParam1)
        return;
    const LONG items = SAListCount(WinWindowFromID(dlg, kIdGroups));
    if (items <= 0)
        return;
    d->members.clear();
    const auto *gr = reinterpret_cast<const GROUPINFOSTRUCT *>(d->groupsOfUser->ulParam1);
    for (ULONG i = 0; i < d->groupsOfUser->ulParam2; ++i)
        d->members.push_back(SATrimmedField(gr[i].szGroupName, sizeof gr[i].szGroupName));
    for (LONG i = 0; i < items; ++i)
        if (std::find(d->members.begin(), d->members.end(), ItemText(dlg, kIdGroups, i)) != d->members.end())
            Select(dlg, kIdGroups, i);
}

// Fills a list with names, selecting the wanted one or else the first (none
// when firstIfMissing is false and the wanted one is not listed).
void FillNames(HWND dlg, ULONG id, const std::vector<std::string> &names, const std::string &want, bool firstIfMissing)
{
    LONG chosen = -1, first = -1;
    for (const std::string &name : names) {
        const LONG at = Insert(dlg, id, name);
        if (first < 0)
            first = at;
        if (chosen < 0 && name == want)
            chosen = at;
    }
    Select(dlg, id, chosen >= 0 || !firstIfMissing ? chosen : first);
}

void FillCollections(HWND dlg, UserDlg *d)
{
    WinSendDlgItemMsg(dlg, kIdCollections, LM_DELETEALL, MPVOID, MPVOID);
    char server[FM_OSNAME_SIZE] = {};
    SAPutField(server, SelectedText(dlg, kIdObjServers));
    if (!server[0])
        return;
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const LONG r = Qx3ListObjServColl(g.session, server, nullptr, &rc);
    if (SASyncFailed(r, rc)) {
        SAShowUserApiError(dlg, &rc, r, kSource, __LINE__);
        return;
    }
    std::vector<std::string> names;
    const auto *c = reinterpret_cast<const COLLINFOSTRUCT *>(rc.ulParam1);
    for (ULONG i = 0; c && i < rc.ulParam2; ++i)
        names.push_back(SATrimmedField(c[i].szSMSCollName, sizeof c[i].szSMSCollName));
    FillNames(dlg, kIdCollections, names,
              d->rec ? SATrimmedField(d->listed.szDfltCollName, sizeof d->listed.szDfltCollName) : "", true);
    SAFreeListing(rc);
}

void SyncMembers(HWND dlg, UserDlg *d, const std::string &user)
{
    const int started = SASyncGroupMembers(dlg, "", user, kIdGroups, d->members, kReplyMembership, kSource);
    d->count += started;
    d->wait.outstanding += started;
    Busy(dlg, d, 0);
}

void FocusFor(HWND dlg, LONG message)
{
    ULONG id = 0;
    switch (RefusedUserField(static_cast<ULONG>(message))) {
    case UserField::kId: id = kIdUser; break;
    case UserField::kPassword: id = kIdPassword; break;
    case UserField::kPrivSet: id = kIdPrivSets; break;
    case UserField::kObjServer: id = kIdObjServers; break;
    case UserField::kCollection: id = kIdCollections; break;
    case UserField::kNone: break;
    }
    if (id)
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, id));
}

// A refused definition keeps the dialog open on the field it concerns; an
// unexpected code closes it.
void DefinitionFailed(HWND dlg, UserDlg *d, LONG shown)
{
    if (shown == static_cast<LONG>(kMsgUnexpectedCode)) {
        Close(dlg);
        return;
    }
    SASetOkButton(dlg, kIdOk, kIdCancel, false);
    Busy(dlg, d, -1);
    FocusFor(dlg, shown);
}

void Ok(HWND dlg, UserDlg *d)
{
    std::string id = Text(dlg, kIdUser, FM_USERNAME_SIZE);
    for (char &c : id)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    USERINFOSTRUCT &u = d->defined;
    if (d->rec) {
        u = d->listed;
        SAPutField(u.szUserName, SATrimmedField(d->rec->name, sizeof d->rec->name));
    } else {
        u = USERINFOSTRUCT{};
        SAPutField(u.szUserName, id);
        SAPutField(u.szDfltItemOwner, id);
    }
    SAPutField(u.szNewUserName, id);
    const std::string password = Text(dlg, kIdPassword, FM_PASSWORD_SIZE);
    SAPutField(u.szUserPassword, password);
    SAPutField(u.szPrivSetName, SelectedText(dlg, kIdPrivSets));
    SAPutField(u.szDfltObjServName, SelectedText(dlg, kIdObjServers));
    SAPutField(u.szDfltCollName, SelectedText(dlg, kIdCollections));
    if (!d->rec)
        SAPutField(u.szDfltACLItemID, kTopFolder);
    Busy(dlg, d, +1);
    if (!d->rec) {
        u.ulStruct = USERINFOSTRUCT_STRUCT;
        auto *rc = new RCSTRUCT{};
        rc->ulStruct = RCSTRUCT_STRUCT;
        ASYNCCTLSTRUCT a = SAAsyncToWindow(dlg, kReplyAdded);
        const LONG r = Qx3AddUser(g.session, &u, &a, rc);
        if (SAAsyncRefused(r)) {
            const LONG shown = SAShowUserApiError(dlg, rc, r, kSource, __LINE__);
            delete rc;
            DefinitionFailed(dlg, d, shown);
        } else {
            ++d->wait.outstanding;
        }
        return;
    }
    ULONG flags = d->flags;
    if (id == SATrimmedField(d->rec->name, sizeof d->rec->name))
        flags &= ~FM_MODUSER_NAME;
    if (!d->passwordTyped || password.empty())
        flags &= ~FM_MODUSER_PASSWORD;
    if (flags == 0) {
        Busy(dlg, d, -1);
        SyncMembers(dlg, d, id);
        if (d->count == 0)
            Close(dlg);
        return;
    }
    auto *rc = new RCSTRUCT{};
    rc->ulStruct = RCSTRUCT_STRUCT;
    ASYNCCTLSTRUCT a = SAAsyncToWindow(dlg, kReplyModified);
    const LONG r = Qx3ModifyUser(g.session, &u, flags, &a, rc);
    if (SAAsyncRefused(r)) {
        const LONG shown = SAShowUserApiError(dlg, rc, r, kSource, __LINE__);
        delete rc;
        DefinitionFailed(dlg, d, shown);
    } else {
        ++d->wait.outstanding;
    }
}

void Reply(HWND dlg, UserDlg *d, ULONG msg, RCSTRUCT *rc)
{
    const bool ok = rc->ulRC == 0;
    LONG shown = 0;
    if (!ok)
        shown = SAShowUserApiError(dlg, rc, static_cast<LONG>(rc->ulRC), kSource, __LINE__);
    const bool filling = msg == kReplyPrivSets || msg == kReplyGroups || msg == kReplyObjServers;
    if (!ok && (filling || msg == kReplyMembership)) {
        // A dialog that cannot show its choices, or whose change went half
        // through, is not left open as if it were whole.
        SAFreeListing(*rc);
        delete rc;
        Close(dlg);
        return;
    }
    std::vector<std::string> names;
    switch (msg) {
    case kReplyPrivSets: {
        auto *p = reinterpret_cast<PRIVILEGESTRUCT *>(rc->ulParam1);
        SAFilterPrivSets(g.privString, p, rc->ulParam2);
        for (ULONG i = 0; p && i < rc->ulParam2; ++i)
            if (p[i].ulStruct)
                names.push_back(SATrimmedField(p[i].szPrivName, sizeof p[i].szPrivName));
        FillNames(dlg, kIdPrivSets, names,
                  d->rec ? SATrimmedField(d->listed.szPrivSetName, sizeof d->listed.szPrivSetName) : "", !d->rec);
        d->privSets = *rc;
        ShowPrivDesc(dlg, d);
        break;
    }
    case kReplyGroups: {
        const auto *gr = reinterpret_cast<const GROUPINFOSTRUCT *>(rc->ulParam1);
        for (ULONG i = 0; gr && i < rc->ulParam2; ++i)
            Insert(dlg, kIdGroups, SATrimmedField(gr[i].szGroupName, sizeof gr[i].szGroupName));
        SAFreeListing(*rc);
        SelectGroupsOfUser(dlg, d);
        break;
    }
    case kReplyObjServers: {
        const auto *o = reinterpret_cast<const OBJSERVINFOSTRUCT *>(rc->ulParam1);
        for (ULONG i = 0; o && i < rc->ulParam2; ++i)
            names.push_back(SATrimmedField(o[i].szObjServName, sizeof o[i].szObjServName));
        SAFreeListing(*rc);
        FillNames(dlg, kIdObjServers, names,
                  d->rec ? SATrimmedField(d->listed.szDfltObjServName, sizeof d->listed.szDfltObjServName) : "", true);
        break;
    }
    case kReplyGroupsOfUser:
        if (ok) {
            d->groupsOfUser = rc;
            SelectGroupsOfUser(dlg, d);
            rc = nullptr;
        }
        break;
    case kReplyAdded:
    case kReplyModified:
        if (!ok) {
            delete rc;
            DefinitionFailed(dlg, d, shown);
            return;
        } else {
            const std::string id = SATrimmedField(d->defined.szNewUserName, sizeof d->defined.szNewUserName);
            explicit_bzero(d->defined.szUserPassword, sizeof d->defined.szUserPassword);
            if (msg == kReplyAdded) {
                SaCnrRecord t{};
                t.type = kTypeUser;
                SAPutField(t.name, id);
                SAInsertRecord(d->cnr, t, nullptr, true);
            } else {
                SAPutField(d->rec->name, id);
                SARedrawCnr(d->cnr);
            }
            SyncMembers(dlg, d, id);
        }
        break;
    default: break;
    }
    delete rc;
    Busy(dlg, d, -1);
    const bool closing = msg == kReplyAdded || msg == kReplyModified || msg == kReplyMembership;
    if (closing && d->count == 0)
        Close(dlg);
}

void Mark(HWND dlg, UserDlg *d, ULONG flag)
{
    if (d->count == 0)
        d->flags |= flag;
    (void)dlg;
}

MRESULT UserDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    UserDlg *d = Data(dlg);
    switch (msg) {
    case WM_INITDLG: {
        d = new UserDlg;
        WinSetWindowPtr(dlg, QWL_USER, d);
        auto *open = static_cast<MemberDialogOpen *>(PVOIDFROMMP(mp2));
        d->opened = open->rec;
        d->rec = open->rec && open->rec->type == kTypeUser ? open->rec : nullptr;
        d->cnr = open->cnr;
        bool started =
            Start(dlg, d, kReplyPrivSets,
                  [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListPrivSet(g.session, nullptr, a, rc); }) &&
            Start(dlg, d, kReplyGroups,
                  [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListGroups(g.session, nullptr, a, rc); }) &&
            Start(dlg, d, kReplyObjServers,
                  [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListObjServ(g.session, a, rc); });
        std::string title = SAQueryWindowText(dlg, 79);
        if (started && d->rec) {
            char name[FM_USERNAME_SIZE] = {};
            SAPutField(name, SATrimmedField(d->rec->name, sizeof d->rec->name));
            started = Start(dlg, d, kReplyGroupsOfUser, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
                return Qx3ListGroupsOfUser(g.session, name, a, rc);
            });
            RCSTRUCT rc{};
            rc.ulStruct = RCSTRUCT_STRUCT;
            const LONG r = started ? Qx3ListUser(g.session, name, nullptr, &rc) : 0;
            if (started && (SASyncFailed(r, rc) || !rc.ulParam1 || rc.ulParam2 < 1)) {
                SAShowUserApiError(dlg, &rc, r, kSource, __LINE__);
                started = false;
            } else if (started) {
                d->listed = *reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
                explicit_bzero(d->listed.szUserPassword, sizeof d->listed.szUserPassword);
            }
            SAFreeListing(rc);
            SASetDlgItemText(dlg, kIdUser, name);
            if (const size_t at = title.find("%1"); at != std::string::npos)
                title.replace(at, 2, name);
        } else if (const size_t at = title.find("%1"); at != std::string::npos) {
            title.replace(at, 2, SALoadString(kStrNewUser, 20));
        }
        if (!started) {
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(kIdCancel), MPVOID);
            return MRFROMLONG(FALSE);
        }
        WinSendDlgItemMsg(dlg, kIdUser, EM_SETTEXTLIMIT, MPFROMSHORT(FM_USERNAME_SIZE - 1), MPVOID);
        WinSendDlgItemMsg(dlg, kIdPassword, EM_SETTEXTLIMIT, MPFROMSHORT(FM_PASSWORD_SIZE - 1), MPVOID);
        SASetWindowText(dlg, title);
        SASetOkButton(dlg, kIdOk, kIdCancel, false);
        d->flags = 0;
        return MRFROMLONG(FALSE);
    }
    case WM_CONTROL: {
        if (!d || d->wait.closing)
            return MRFROMLONG(0);
        const ULONG id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if ((id == kIdUser || id == kIdPassword) && code == EN_CHANGE) {
            if (id == kIdPassword && d->count == 0)
                d->passwordTyped = true;
            Mark(dlg, d, id == kIdUser ? FM_MODUSER_NAME : FM_MODUSER_PASSWORD);
            SASetOkButton(dlg, kIdOk, kIdCancel, Complete(dlg, d));
        } else if (code == LN_SELECT) {
            if (id == kIdPrivSets) {
                Mark(dlg, d, FM_MODUSER_PRIVSET);
                ShowPrivDesc(dlg, d);
            } else if (id == kIdObjServers) {
                Mark(dlg, d, FM_MODUSER_OBJSERV);
                FillCollections(dlg, d);
            } else if (id == kIdCollections) {
                Mark(dlg, d, FM_MODUSER_COLL);
            }
            if (d->count == 0)
                SASetOkButton(dlg, kIdOk, kIdCancel, Complete(dlg, d));
        }
        return MRFROMLONG(0);
    }
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kIdOk && d && !d->wait.closing && d->count == 0 && Complete(dlg, d))
            Ok(dlg, d);
        else if (SHORT1FROMMP(mp1) == kIdCancel || SHORT1FROMMP(mp1) == DID_CANCEL)
            Close(dlg);
        return MRFROMLONG(0);
    case WM_CLOSE: Close(dlg); return MRFROMLONG(0);
    case kReplyPrivSets:
    case kReplyGroups:
    case kReplyObjServers:
    case kReplyGroupsOfUser:
    case kReplyAdded:
    case kReplyModified:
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

namespace {

// A box owned by a dialog that its outstanding requests keep disabled could
// not be answered: the dialog takes input again while its box is up.
class AnswerableOwner {
public:
    explicit AnswerableOwner(HWND owner) : owner_(owner), disabled_(owner && !WinIsWindowEnabled(owner))
    {
        if (disabled_)
            WinEnableWindow(owner_, TRUE);
    }
    ~AnswerableOwner()
    {
        if (disabled_ && WinIsWindow(g.hab, owner_))
            WinEnableWindow(owner_, FALSE);
    }
    AnswerableOwner(const AnswerableOwner &) = delete;
    AnswerableOwner &operator=(const AnswerableOwner &) = delete;

private:
    HWND owner_;
    bool disabled_;
};

} // namespace

LONG SAShowUserApiError(HWND owner, const RCSTRUCT *rc, LONG code, const char *source, ULONG line)
{
    const AnswerableOwner answerable(owner);
    const ULONG c = static_cast<ULONG>(code ? code : static_cast<LONG>(rc->ulRC));
    const ULONG shown = UserApiMessage(c);
    ULONG values[4] = {};
    std::vector<std::string> inserts;
    if (shown == kMsgExtendedCode || shown == kMsgExtendedReason) {
        values[0] = rc->ulExtRC;
        inserts.push_back(std::to_string(rc->ulExtRC));
        if (shown == kMsgExtendedReason) {
            values[1] = rc->ulExtReason;
            inserts.push_back(std::to_string(rc->ulExtReason));
        }
    } else if (shown == kMsgUnexpectedCode) {
        values[0] = c;
        inserts.push_back(std::to_string(c));
    } else {
        SAMessageBox(owner, kStyleNormal, shown, shown, {});
        return static_cast<LONG>(shown);
    }
    SALogProblem(shown, source, line, values);
    SAMessageBox(owner, kStyleNormal, shown, shown, inserts);
    return static_cast<LONG>(shown);
}

bool SAAsyncRefused(LONG result)
{
    return result != 0 && static_cast<ULONG>(result) != kRcPending;
}

bool SAStartAsync(HWND win, ULONG reply, const AsyncCall &call, const char *source, ULONG line)
{
    auto *rc = new RCSTRUCT{};
    rc->ulStruct = RCSTRUCT_STRUCT;
    ASYNCCTLSTRUCT async = SAAsyncToWindow(win, reply);
    const LONG r = call(&async, rc);
    if (SAAsyncRefused(r)) {
        SAShowUserApiError(win, rc, r, source, line);
        delete rc;
        return false;
    }
    return true;
}

int SASyncGroupMembers(HWND dlg, const std::string &group, const std::string &user, ULONG list,
                       const std::vector<std::string> &current, ULONG reply, const char *source)
{
    std::vector<std::string> selected;
    for (LONG i = Selection(dlg, list); i >= 0; i = Selection(dlg, list, i))
        selected.push_back(SATrimmedField(ItemText(dlg, list, i).c_str(), FM_USERNAME_SIZE - 1));
    const MembershipDiff diff = DiffMemberships(selected, current);
    int started = 0;
    // Exactly one of group and user is given; the list holds the other kind.
    auto send = [&](const std::string &name, bool join) {
        char grp[FM_USERNAME_SIZE] = {}, usr[FM_USERNAME_SIZE] = {};
        SAPutField(grp, group.empty() ? name : group);
        SAPutField(usr, group.empty() ? user : name);
        const bool ok = SAStartAsync(
            dlg, reply,
            [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
                return join ? Qx3AddUserToGroup(g.session, grp, usr, a, rc)
                            : Qx3RemoveUserFromGroup(g.session, grp, usr, a, rc);
            },
            source, __LINE__);
        started += ok ? 1 : 0;
    };
    for (const std::string &name : diff.join)
        send(name, true);
    for (const std::string &name : diff.leave)
        send(name, false);
    return started;
}

ULONG SAFilterPrivSets(const char *adminPrivs, PRIVILEGESTRUCT *sets, ULONG count)
{
    ULONG dropped = 0;
    for (ULONG i = 0; sets && i < count; ++i) {
        if (!sets[i].ulStruct)
            continue;
        for (size_t pos = 0; pos < FM_PRIVSTRING_SIZE - 1; ++pos)
            if (adminPrivs[pos] == '0' && sets[i].szPrivilege[pos] == '1') {
                sets[i].ulStruct = 0;
                ++dropped;
                break;
            }
    }
    return count - dropped;
}

LONG SAOpenUserDialog(SaCnrRecord *rec, HWND client)
{
    return SAOpenMemberDialog(rec, client, kDlgUser, UserDlgProc);
}

std::string SATrimmedField(const char *s, size_t max)
{
    return FieldText(s, max);
}

bool SAIsBlank(const std::string &s)
{
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

void SAFreeListing(RCSTRUCT &rc)
{
    RCSTRUCT freed{};
    if (rc.ulParam1)
        ZarUdiFree(g.session, reinterpret_cast<void *>(rc.ulParam1), &freed);
    rc.ulParam1 = 0;
    rc.ulParam2 = 0;
}

bool SASyncFailed(LONG result, const RCSTRUCT &rc)
{
    const auto ok = [](ULONG v) { return v == 0 || v == kRcPending; };
    return !ok(static_cast<ULONG>(result)) || !ok(rc.ulRC);
}

void SASetOkButton(HWND dlg, ULONG ok, ULONG cancel, bool on)
{
    WinEnableWindow(WinWindowFromID(dlg, ok), on);
    WinSendDlgItemMsg(dlg, ok, BM_SETDEFAULT, MPFROMSHORT(on), MPVOID);
    WinSendDlgItemMsg(dlg, cancel, BM_SETDEFAULT, MPFROMSHORT(!on), MPVOID);
}

int SACountRequests(HWND dlg, int count, int delta)
{
    count = std::max(0, count + delta);
    WinEnableWindow(dlg, count == 0);
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, count ? SPTR_WAIT : SPTR_ARROW, FALSE));
    return count;
}

namespace {

// The settings windows cascaded so far, oldest first, each with the place it was given.
struct CascadeEntry {
    HWND window;
    SWP placed;
};
std::vector<CascadeEntry> gCascade;

} // namespace

void SACascadeWindow(HWND window)
{
    // Only the windows before the first gap count: the next one fills that gap.
    size_t liveBefore = 0;
    bool gap = false;
    for (auto it = gCascade.begin(); it != gCascade.end();) {
        if (!WinIsWindow(g.hab, it->window) || it->window == window) {
            it = gCascade.erase(it);
            gap = true;
            continue;
        }
        if (!gap)
            ++liveBefore;
        ++it;
    }
    SWP swp{};
    if (!WinQueryWindowPos(window, &swp))
        return;
    const int32_t headTop = gCascade.empty() ? 0 : gCascade.front().placed.y + gCascade.front().placed.cy;
    const CascadePlace p = CascadeBelow(g.screen, swp.cx, swp.cy, liveBefore, headTop, g.decor);
    if (p.centre)
        WinCenterWindow(window);
    else
        WinSetWindowPos(window, HWND_TOP, p.x, p.y, 0, 0, SWP_MOVE | SWP_ZORDER);
    CascadeEntry entry{window, {}};
    WinQueryWindowPos(window, &entry.placed);
    gCascade.push_back(entry);
}

HWND SAOpenSettingsWindow(SaCnrRecord *rec, HWND client, ULONG dialog, PFNWP proc, void *param, bool show,
                          SettingsPlace place)
{
    // The container is known before the window starts, which may take it from the record.
    if (CnrWindowData *wd = SAQueryFrameData(client); wd && rec)
        rec->owningCnr = wd->cnr;
    const HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, proc, g.res, dialog, param);
    if (!dlg)
        return 0;
    if (rec)
        rec->openWindow = dlg;
    if (!WinIsWindow(g.hab, dlg))
        return dlg; // it closed itself as it started
    if (place == SettingsPlace::Cascade)
        SACascadeWindow(dlg);
    else
        WinCenterWindow(dlg);
    if (show)
        WinShowWindow(dlg, TRUE);
    return dlg;
}

LONG SAOpenMemberDialog(SaCnrRecord *rec, HWND client, ULONG dialog, PFNWP proc)
{
    CnrWindowData *wd = SAQueryFrameData(client);
    if (!wd)
        return -1;
    MemberDialogOpen open{rec, wd->cnr};
    return SAOpenSettingsWindow(rec, client, dialog, proc, &open) ? 0 : -1;
}

void SAFreeReply(RCSTRUCT *rc)
{
    if (!rc)
        return;
    SAFreeListing(*rc);
    delete rc;
}

bool SATakeReply(HWND dlg, ReplyWait &wait, RCSTRUCT *rc, void (*close)(HWND), ReplyFree release)
{
    wait.outstanding = std::max(0, wait.outstanding - 1);
    if (!wait.closing)
        return true;
    // A closed window takes nothing up any more: it frees what comes.
    if (rc)
        release(rc);
    if (wait.outstanding == 0)
        close(dlg);
    return false;
}

namespace {

// The settings windows closed while replies were still owed to them, on the
// first thread: the program does not log off before the last has gone.
std::vector<HWND> gOwing;

} // namespace

bool SAMayGo(HWND dlg, const ReplyWait &wait)
{
    const auto at = std::find(gOwing.begin(), gOwing.end(), dlg);
    if (wait.outstanding > 0) {
        if (at == gOwing.end())
            gOwing.push_back(dlg);
        WinShowWindow(dlg, FALSE);
        return false;
    }
    if (at != gOwing.end()) {
        gOwing.erase(at);
        if (!SASettingsOwing() && g.client)
            WinPostMsg(g.client, kMsgSettingsGone, MPVOID, MPVOID);
    }
    return true;
}

bool SASettingsOwing()
{
    std::erase_if(gOwing, [](HWND h) { return !WinIsWindow(g.hab, h); });
    return !gOwing.empty();
}

void SASettingsClosed(SaCnrRecord *opened, HWND cnr)
{
    if (!opened)
        return;
    opened->openWindow = 0;
    if (cnr)
        SAPostMsgRetry(cnr, CM_SETRECORDEMPHASIS, MPFROMP(opened), MPFROM2SHORT(FALSE, CRA_INUSE), 0);
}

ASYNCCTLSTRUCT SAAsyncToWindow(HWND win, ULONG msg)
{
    ASYNCCTLSTRUCT async{};
    async.ulStruct = ASYNCCTLSTRUCT_STRUCT;
    async.fOptions = FM_OPT_ASYNC | FM_OPT_NOTIFY_WIN;
    async.hSync = static_cast<ULONG>(win);
    async.ulMsgId = msg;
    return async;
}

} // namespace kqz::sa
