// The user settings dialog: a new user from the template, or an existing
// user's settings. Its listings and changes run asynchronously and post
// their completion back, so the dialog counts what is outstanding and
// takes no input meanwhile.
#include "sadlg.h"

#include "kqz/win.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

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
constexpr ULONG kRcPending = 1001, kMsgUnexpected = 8517;
constexpr const char *kTopFolder = "Top Folder";

struct UserDlg {
    SaCnrRecord *rec = nullptr;    // 0 for a new user
    SaCnrRecord *opened = nullptr; // the record it was opened from (the template for a new user)
    HWND cnr = 0;
    int count = 0;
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

bool Failed(LONG r, const RCSTRUCT &rc)
{
    const auto ok = [](ULONG v) { return v == 0 || v == kRcPending; };
    return !ok(static_cast<ULONG>(r)) || !ok(rc.ulRC);
}

void FreeList(RCSTRUCT &rc)
{
    RCSTRUCT freed{};
    if (rc.ulParam1)
        ZarUdiFree(g.session, reinterpret_cast<void *>(rc.ulParam1), &freed);
    rc.ulParam1 = 0;
    rc.ulParam2 = 0;
}

std::string Trim(const char *s, size_t max)
{
    std::string t(s, strnlen(s, max));
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

template <size_t N>
void Put(char (&field)[N], const std::string &text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

std::string Text(HWND dlg, ULONG id, LONG max)
{
    return SAQueryWindowText(WinWindowFromID(dlg, id), max);
}

bool Blank(const std::string &s)
{
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

LONG Selection(HWND dlg, ULONG id, LONG after = LIT_FIRST)
{
    return static_cast<LONG>(reinterpret_cast<intptr_t>(
        WinSendDlgItemMsg(dlg, id, LM_QUERYSELECTION, MPFROMSHORT(static_cast<SHORT>(after)), MPVOID)));
}

std::string ItemText(HWND dlg, ULONG id, LONG item)
{
    char buf[FM_COLLNAME_SIZE + 1] = {};
    WinSendDlgItemMsg(dlg, id, LM_QUERYITEMTEXT, MPFROM2SHORT(item, sizeof buf - 1), MPFROMP(buf));
    return buf;
}

std::string SelectedText(HWND dlg, ULONG id)
{
    const LONG i = Selection(dlg, id);
    return i < 0 ? std::string() : ItemText(dlg, id, i);
}

LONG Insert(HWND dlg, ULONG id, const std::string &text)
{
    return static_cast<LONG>(reinterpret_cast<intptr_t>(
        WinSendDlgItemMsg(dlg, id, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(const_cast<char *>(text.c_str())))));
}

void Select(HWND dlg, ULONG id, LONG item)
{
    if (item >= 0)
        WinSendDlgItemMsg(dlg, id, LM_SELECTITEM, MPFROMLONG(item), MPFROMLONG(TRUE));
}

void SetOk(HWND dlg, bool on)
{
    WinEnableWindow(WinWindowFromID(dlg, kIdOk), on);
    WinSendDlgItemMsg(dlg, kIdOk, BM_SETDEFAULT, MPFROMSHORT(on), MPVOID);
    WinSendDlgItemMsg(dlg, kIdCancel, BM_SETDEFAULT, MPFROMSHORT(!on), MPVOID);
}

// An existing user's password field may stay empty: the stored password is
// kept then, since the library never hands it out.
bool Complete(HWND dlg, const UserDlg *d)
{
    return !Blank(Text(dlg, kIdUser, FM_USERNAME_SIZE)) && (d->rec || !Blank(Text(dlg, kIdPassword, FM_PASSWORD_SIZE)));
}

void Busy(HWND dlg, UserDlg *d, int delta)
{
    d->count = std::max(0, d->count + delta);
    WinEnableWindow(dlg, d->count == 0);
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, d->count ? SPTR_WAIT : SPTR_ARROW, FALSE));
}

template <typename Call>
bool Start(HWND dlg, UserDlg *d, ULONG reply, Call call)
{
    auto *rc = new RCSTRUCT{};
    rc->ulStruct = RCSTRUCT_STRUCT;
    ASYNCCTLSTRUCT async{};
    async.ulStruct = ASYNCCTLSTRUCT_STRUCT;
    async.fOptions = FM_OPT_ASYNC | FM_OPT_NOTIFY_WIN;
    async.hSync = static_cast<ULONG>(dlg);
    async.ulMsgId = reply;
    const LONG r = call(&async, rc);
    if (Failed(r, *rc)) {
        SAShowUserApiError(dlg, rc, r, kSource, __LINE__);
        delete rc;
        return false;
    }
    Busy(dlg, d, +1);
    return true;
}

void Close(HWND dlg)
{
    UserDlg *d = Data(dlg);
    if (d) {
        if (d->groupsOfUser) {
            FreeList(*d->groupsOfUser);
            delete d->groupsOfUser;
        }
        FreeList(d->privSets);
        explicit_bzero(&d->defined, sizeof d->defined);
        if (d->opened) {
            d->opened->openWindow = 0;
            WinPostMsg(d->cnr, CM_SETRECORDEMPHASIS, MPFROMP(d->opened), MPFROM2SHORT(FALSE, CRA_INUSE));
        }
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
        if (p[i].ulStruct && Trim(p[i].szPrivName, sizeof p[i].szPrivName) == name) {
            SASetDlgItemText(dlg, kIdPrivDesc, Trim(p[i].szPrivDesc, sizeof p[i].szPrivDesc));
            return;
        }
    SASetDlgItemText(dlg, kIdPrivDesc, "");
}

void SelectGroupsOfUser(HWND dlg, UserDlg *d)
{
    if (!d->groupsOfUser || !d->groupsOfUser->ulParam1)
        return;
    const LONG items = static_cast<LONG>(
        reinterpret_cast<intptr_t>(WinSendDlgItemMsg(dlg, kIdGroups, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
    if (items <= 0)
        return;
    d->members.clear();
    const auto *gr = reinterpret_cast<const GROUPINFOSTRUCT *>(d->groupsOfUser->ulParam1);
    for (ULONG i = 0; i < d->groupsOfUser->ulParam2; ++i)
        d->members.push_back(Trim(gr[i].szGroupName, sizeof gr[i].szGroupName));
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
    Put(server, SelectedText(dlg, kIdObjServers));
    if (!server[0])
        return;
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const LONG r = Qx3ListObjServColl(g.session, server, nullptr, &rc);
    if (Failed(r, rc)) {
        SAShowUserApiError(dlg, &rc, r, kSource, __LINE__);
        return;
    }
    std::vector<std::string> names;
    const auto *c = reinterpret_cast<const COLLINFOSTRUCT *>(rc.ulParam1);
    for (ULONG i = 0; c && i < rc.ulParam2; ++i)
        names.push_back(Trim(c[i].szSMSCollName, sizeof c[i].szSMSCollName));
    FillNames(dlg, kIdCollections, names, d->rec ? Trim(d->listed.szDfltCollName, sizeof d->listed.szDfltCollName) : "",
              true);
    FreeList(rc);
}

// Sends the membership differences: a selected group the user is not in is
// joined, a group the user is in and no longer selected is left.
void SyncMembers(HWND dlg, UserDlg *d, const std::string &user)
{
    std::vector<std::string> current = d->members;
    std::vector<std::string> join;
    for (LONG i = Selection(dlg, kIdGroups); i >= 0; i = Selection(dlg, kIdGroups, i)) {
        const std::string name = ItemText(dlg, kIdGroups, i);
        if (auto it = std::find(current.begin(), current.end(), name); it != current.end())
            current.erase(it);
        else
            join.push_back(name);
    }
    char u[FM_USERNAME_SIZE] = {};
    Put(u, user);
    for (const std::string &name : join) {
        char grp[FM_USERNAME_SIZE] = {};
        Put(grp, name);
        Start(dlg, d, kReplyMembership,
              [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3AddUserToGroup(g.session, grp, u, a, rc); });
    }
    for (const std::string &name : current) {
        char grp[FM_USERNAME_SIZE] = {};
        Put(grp, name);
        Start(dlg, d, kReplyMembership,
              [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3RemoveUserFromGroup(g.session, grp, u, a, rc); });
    }
}

void FocusFor(HWND dlg, LONG message)
{
    ULONG id = 0;
    switch (message) {
    case 8405:
    case 6243:
    case 6296: id = kIdUser; break;
    case 6245: id = kIdPassword; break;
    case 8403: id = kIdPrivSets; break;
    case 8408: id = kIdObjServers; break;
    case 8409: id = kIdCollections; break;
    default: break;
    }
    if (id)
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, id));
}

// A refused definition keeps the dialog open on the field it concerns; an
// unexpected code closes it.
void DefinitionFailed(HWND dlg, UserDlg *d, LONG shown)
{
    if (shown == static_cast<LONG>(kMsgUnexpected)) {
        Close(dlg);
        return;
    }
    SetOk(dlg, false);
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
        Put(u.szUserName, Trim(d->rec->name, sizeof d->rec->name));
    } else {
        u = USERINFOSTRUCT{};
        Put(u.szUserName, id);
        Put(u.szDfltItemOwner, id);
    }
    Put(u.szNewUserName, id);
    const std::string password = Text(dlg, kIdPassword, FM_PASSWORD_SIZE);
    Put(u.szUserPassword, password);
    Put(u.szPrivSetName, SelectedText(dlg, kIdPrivSets));
    Put(u.szDfltObjServName, SelectedText(dlg, kIdObjServers));
    Put(u.szDfltCollName, SelectedText(dlg, kIdCollections));
    if (!d->rec)
        Put(u.szDfltACLItemID, kTopFolder);
    Busy(dlg, d, +1);
    if (!d->rec) {
        u.ulStruct = USERINFOSTRUCT_STRUCT;
        auto *rc = new RCSTRUCT{};
        rc->ulStruct = RCSTRUCT_STRUCT;
        ASYNCCTLSTRUCT a{
            ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC | FM_OPT_NOTIFY_WIN, static_cast<ULONG>(dlg), kReplyAdded, 0, 0};
        const LONG r = Qx3AddUser(g.session, &u, &a, rc);
        if (Failed(r, *rc)) {
            const LONG shown = SAShowUserApiError(dlg, rc, r, kSource, __LINE__);
            delete rc;
            DefinitionFailed(dlg, d, shown);
        }
        return;
    }
    ULONG flags = d->flags;
    if (id == Trim(d->rec->name, sizeof d->rec->name))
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
    ASYNCCTLSTRUCT a{
        ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC | FM_OPT_NOTIFY_WIN, static_cast<ULONG>(dlg), kReplyModified, 0, 0};
    const LONG r = Qx3ModifyUser(g.session, &u, flags, &a, rc);
    if (Failed(r, *rc)) {
        const LONG shown = SAShowUserApiError(dlg, rc, r, kSource, __LINE__);
        delete rc;
        DefinitionFailed(dlg, d, shown);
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
        FreeList(*rc);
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
                names.push_back(Trim(p[i].szPrivName, sizeof p[i].szPrivName));
        FillNames(dlg, kIdPrivSets, names, d->rec ? Trim(d->listed.szPrivSetName, sizeof d->listed.szPrivSetName) : "",
                  !d->rec);
        d->privSets = *rc;
        ShowPrivDesc(dlg, d);
        break;
    }
    case kReplyGroups: {
        const auto *gr = reinterpret_cast<const GROUPINFOSTRUCT *>(rc->ulParam1);
        for (ULONG i = 0; gr && i < rc->ulParam2; ++i)
            Insert(dlg, kIdGroups, Trim(gr[i].szGroupName, sizeof gr[i].szGroupName));
        FreeList(*rc);
        SelectGroupsOfUser(dlg, d);
        break;
    }
    case kReplyObjServers: {
        const auto *o = reinterpret_cast<const OBJSERVINFOSTRUCT *>(rc->ulParam1);
        for (ULONG i = 0; o && i < rc->ulParam2; ++i)
            names.push_back(Trim(o[i].szObjServName, sizeof o[i].szObjServName));
        FreeList(*rc);
        FillNames(dlg, kIdObjServers, names,
                  d->rec ? Trim(d->listed.szDfltObjServName, sizeof d->listed.szDfltObjServName) : "", true);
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
            const std::string id = Trim(d->defined.szNewUserName, sizeof d->defined.szNewUserName);
            explicit_bzero(d->defined.szUserPassword, sizeof d->defined.szUserPassword);
            if (msg == kReplyAdded) {
                SaCnrRecord t{};
                t.type = kTypeUser;
                Put(t.name, id);
                SAInsertRecord(d->cnr, t, nullptr, true);
            } else {
                Put(d->rec->name, id);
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
        auto *open = static_cast<std::pair<SaCnrRecord *, HWND> *>(PVOIDFROMMP(mp2));
        d->opened = open->first;
        d->rec = open->first && open->first->type == kTypeUser ? open->first : nullptr;
        d->cnr = open->second;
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
            Put(name, Trim(d->rec->name, sizeof d->rec->name));
            started = Start(dlg, d, kReplyGroupsOfUser, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
                return Qx3ListGroupsOfUser(g.session, name, a, rc);
            });
            RCSTRUCT rc{};
            rc.ulStruct = RCSTRUCT_STRUCT;
            const LONG r = started ? Qx3ListUser(g.session, name, nullptr, &rc) : 0;
            if (started && (Failed(r, rc) || !rc.ulParam1 || rc.ulParam2 < 1)) {
                SAShowUserApiError(dlg, &rc, r, kSource, __LINE__);
                started = false;
            } else if (started) {
                d->listed = *reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
                explicit_bzero(d->listed.szUserPassword, sizeof d->listed.szUserPassword);
            }
            FreeList(rc);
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
        SetOk(dlg, false);
        d->flags = 0;
        return MRFROMLONG(FALSE);
    }
    case WM_CONTROL: {
        if (!d)
            return MRFROMLONG(0);
        const ULONG id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if ((id == kIdUser || id == kIdPassword) && code == EN_CHANGE) {
            if (id == kIdPassword && d->count == 0)
                d->passwordTyped = true;
            Mark(dlg, d, id == kIdUser ? FM_MODUSER_NAME : FM_MODUSER_PASSWORD);
            SetOk(dlg, Complete(dlg, d));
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
                SetOk(dlg, Complete(dlg, d));
        }
        return MRFROMLONG(0);
    }
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kIdOk && d && d->count == 0 && Complete(dlg, d))
            Ok(dlg, d);
        else if (SHORT1FROMMP(mp1) == kIdCancel || SHORT1FROMMP(mp1) == DID_CANCEL)
            Close(dlg);
        return MRFROMLONG(0);
    case WM_CLOSE: WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(kIdCancel), MPVOID); return MRFROMLONG(0);
    case kReplyPrivSets:
    case kReplyGroups:
    case kReplyObjServers:
    case kReplyGroupsOfUser:
    case kReplyAdded:
    case kReplyModified:
    case kReplyMembership:
        if (auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)); rc && d)
            Reply(dlg, d, msg, rc);
        return MRFROMLONG(0);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

} // namespace

LONG SAShowUserApiError(HWND owner, const RCSTRUCT *rc, LONG code, const char *source, ULONG line)
{
    static constexpr ULONG kAsTheyAre[] = {6057, 6062, 8396, 8397, 8392, 8408, 8403, 8409,
                                           8405, 6245, 6243, 6296, 5001, 8234, 8127};
    const ULONG c = static_cast<ULONG>(code ? code : static_cast<LONG>(rc->ulRC));
    if (std::find(std::begin(kAsTheyAre), std::end(kAsTheyAre), c) != std::end(kAsTheyAre)) {
        SAMessageBox(owner, kStyleNormal, c, c, {});
        return static_cast<LONG>(c);
    }
    ULONG values[4] = {};
    std::vector<std::string> inserts;
    ULONG shown = kMsgUnexpected;
    if (c == 6288 || c == 6056) {
        shown = c;
        values[0] = rc->ulExtRC;
        inserts.push_back(std::to_string(rc->ulExtRC));
        if (c == 6056) {
            values[1] = rc->ulExtReason;
            inserts.push_back(std::to_string(rc->ulExtReason));
        }
    } else {
        values[0] = c;
        inserts.push_back(std::to_string(c));
    }
    SALogProblem(shown, source, line, values);
    SAMessageBox(owner, kStyleNormal, shown, shown, inserts);
    return static_cast<LONG>(shown);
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
    CnrWindowData *wd = SAQueryFrameData(client);
    if (!wd)
        return -1;
    std::pair<SaCnrRecord *, HWND> open{rec, wd->cnr};
    const HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, UserDlgProc, g.res, kDlgUser, &open);
    if (!dlg)
        return -1;
    if (rec) {
        rec->openWindow = dlg;
        rec->owningCnr = wd->cnr;
    }
    WinShowWindow(dlg, TRUE);
    return 0;
}

} // namespace kqz::sa
