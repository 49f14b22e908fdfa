// Copy and delete of the selected records, on a container window's task
// thread: it asks the window thread for the new name or the confirmation
// and waits for the answer, then calls the library synchronously.
#include "sadefs.h"
#include "sadlg.h"

#include "kqz/win.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kqz::sa {
namespace {

// Both entry points work on the container's current selection and return 0 when they are through
// or -1 after a failure. A copy first collects the selected records and hands each user to
// CopyUser; a delete asks for the first selected record again on each pass and takes it off the
// library before it takes it out of the container. Library results are judged by Failed, and
// ShowError passes a failure to the client window. Because WinSendMsg returns only after the
// window has answered, the structures handed over can live on the stack.
constexpr ULONG kRcPending = 1001;
constexpr size_t kUserIdChars = 8;

// A null after starts at the first selected record, otherwise the search goes on behind after; a
// null result ends the walk.
SaCnrRecord *Selected(HWND cnr, SaCnrRecord *after)
{
    return static_cast<SaCnrRecord *>(reinterpret_cast<void *>(WinSendMsg(
        cnr, CM_QUERYRECORDEMPHASIS, MPFROMP(after ? static_cast<void *>(after) : reinterpret_cast<void *>(CMA_FIRST)),
        MPFROMSHORT(CRA_SELECTED))));
}

// Both the call's result and rc.ulRC must be 0 or kRcPending, so a result of 0 with another code
// in ulRC is still a failure.
bool Failed(LONG r, const RCSTRUCT &rc)
{
    const auto ok = [](ULONG v) { return v == 0 || v == kRcPending; };
    return !ok(static_cast<ULONG>(r)) || !ok(rc.ulRC);
}

void ShowError(CnrWindowData *wd, RCSTRUCT &rc, LONG r, ULONG line)
{
    // The message carries only the structure, so a failure known just from the result is copied
    // into it; a code already there is kept.
    if (rc.ulRC == 0)
        rc.ulRC = static_cast<ULONG>(r);
    WinSendMsg(wd->client, kMsgApiError, MPFROMP(&rc), MPFROMLONG(line));
}

void Free(RCSTRUCT &rc)
{
    RCSTRUCT freed{};
    if (rc.ulParam1)
        ZarUdiFree(g.session, reinterpret_cast<void *>(rc.ulParam1), &freed);
    // Zeroed so that a second Free of the same structure does nothing.
    rc.ulParam1 = 0;
}

// Cuts the text to N - 1 characters and zeroes the rest, so the field is terminated and keeps
// nothing of its former value.
template <size_t N>
void Put(char (&field)[N], const char *text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, strnlen(text, N - 1));
}

template <size_t N>
void CutBlanks(char (&field)[N])
{
    // strlen needs an end, so the last byte is made zero first; "AB  " then becomes "AB", and a
    // field of blanks becomes empty.
    field[N - 1] = '\0';
    for (size_t n = std::strlen(field); n > 0 && field[n - 1] == ' '; --n)
        field[n - 1] = '\0';
}

// One user copied: the old user's settings under the new id and password,
// its record, then its groups one by one (a group that cannot be joined is
// shown and the next one tried). false after a failure was shown.
bool CopyUser(CnrWindowData *wd, SaCnrRecord *rec)
{
    char name[kUserIdChars + 1] = {}, password[kUserIdChars + 1] = {};
    NameRequest req{static_cast<SHORT>(sizeof name), rec->name, name, static_cast<SHORT>(sizeof password), password};
    // Any answer but 1 skips this user alone: true lets SACopyRecords go on with the next one.
    if (LONGFROMMR(WinSendMsg(wd->client, kMsgNewName, MPFROMP(&req), MPVOID)) != 1)
        return true;
    for (char *c = name; *c; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    SASetCnrBusy(wd, true);
    bool ok = false;
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    LONG r = Qx3ListUser(g.session, rec->name, nullptr, &rc);
    if (Failed(r, rc) || !rc.ulParam1 || rc.ulParam2 < 1) {
        SASetCnrBusy(wd, false);
        ShowError(wd, rc, r, __LINE__);
        Free(rc);
        explicit_bzero(password, sizeof password);
        return false;
    }
    // The definition is copied out before Free releases the listing's buffer.
    USERINFOSTRUCT user = *reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
    Free(rc);
    // The listing pads its names with blanks; the definition takes them bare.
    CutBlanks(user.szPrivSetName);
    CutBlanks(user.szDfltACLItemID);
    CutBlanks(user.szDfltObjServName);
    CutBlanks(user.szDfltCollName);
    user.ulStruct = USERINFOSTRUCT_STRUCT;
    // The new ID replaces the user name, the new name and the default item owner, so none of the
    // three still points at the old user.
    Put(user.szUserName, name);
    Put(user.szNewUserName, name);
    Put(user.szDfltItemOwner, name);
    Put(user.szUserPassword, password);
    explicit_bzero(password, sizeof password);
    RCSTRUCT add{};
    add.ulStruct = RCSTRUCT_STRUCT;
    r = Qx3AddUser(g.session, &user, nullptr, &add);
    // The password has stood in the local array and in the definition; each is wiped right after
    // its last use, before the result is looked at.
    explicit_bzero(user.szUserPassword, sizeof user.szUserPassword);
    if (Failed(r, add)) {
        SASetCnrBusy(wd, false);
        ShowError(wd, add, r, __LINE__);
        return false;
    }
    SaCnrRecord copy = *rec;
    Put(copy.name, name);
    // The new record starts as a copy of the old one, so the old one's settings window and its
    // selected, in-use and cursor marks are taken off before it is inserted.
    copy.openWindow = 0;
    copy.core.flRecordAttr &= ~static_cast<ULONG>(CRA_SELECTED | CRA_INUSE | CRA_CURSORED);
    SAInsertRecord(wd->cnr, copy, nullptr, true);
    RCSTRUCT groups{};
    groups.ulStruct = RCSTRUCT_STRUCT;
    r = Qx3ListGroupsOfUser(g.session, rec->name, nullptr, &groups);
    // The new user exists by now, so a failed listing or join is shown but the copy still counts
    // as done.
    if (Failed(r, groups)) {
        ShowError(wd, groups, r, __LINE__);
    } else if (groups.ulParam1) {
        const auto *gr = reinterpret_cast<const GROUPINFOSTRUCT *>(groups.ulParam1);
        for (ULONG i = 0; i < groups.ulParam2; ++i) {
            // One byte longer than the field, since a group name that fills the field has no
            // terminating zero.
            char group[sizeof gr[i].szGroupName + 1] = {};
            std::memcpy(group, gr[i].szGroupName, strnlen(gr[i].szGroupName, sizeof gr[i].szGroupName));
            RCSTRUCT join{};
            join.ulStruct = RCSTRUCT_STRUCT;
            const LONG j = Qx3AddUserToGroup(g.session, group, name, nullptr, &join);
            if (Failed(j, join))
                ShowError(wd, join, j, __LINE__);
        }
    }
    Free(groups);
    ok = true;
    SASetCnrBusy(wd, false);
    return ok;
}

} // namespace

LONG SACopyRecords(CnrWindowData *wd)
{
    if (!wd || wd->kind != kKindUsersGroups)
        return 0;
    // Collected before the first copy is made, so that records inserted on the way cannot disturb
    // the walk through the selection.
    std::vector<SaCnrRecord *> chosen;
    for (SaCnrRecord *r = Selected(wd->cnr, nullptr); r; r = Selected(wd->cnr, r))
        chosen.push_back(r);
    for (SaCnrRecord *r : chosen) {
        if ((r->type & kTypeTemplateBit) || r->type == kTypeGroup) {
            WinSendMsg(wd->cnr, CM_SETRECORDEMPHASIS, MPFROMP(r), MPFROM2SHORT(FALSE, CRA_SELECTED));
            continue;
        }
        if (!CopyUser(wd, r))
            return -1;
    }
    return 0;
}

namespace {

// One selected record deleted on the library: the call's result.
LONG DeleteOnLibrary(CnrWindowData *wd, const SaCnrRecord &r, RCSTRUCT &rc)
{
    constexpr ULONG kRcBasketInUse = 6266, kMsgBasketInUse = 8531, kRcNoWorkflow = 8477, kMsgNoWorkflow = 8532;
    char name[kRecordNameChars + 1] = {};
    std::memcpy(name, r.name, sizeof name - 1);
    char item[sizeof r.shortName] = {};
    std::memcpy(item, r.shortName, sizeof item - 1);
    switch (wd->kind) {
    case kKindUsersGroups:
        // A user has all the bits of kTypeUser set; any other record of this window is deleted as
        // a group.
        return (r.type & kTypeUser) == kTypeUser ? Qx3DeleteUser(g.session, name, nullptr, &rc)
                                                 : Qx3DeleteGroup(g.session, name, nullptr, &rc);
    case kKindAttributes: return Qx3DeleteAttr(g.session, static_cast<USHORT>(r.extra), nullptr, &rc);
    case kKindIndexClasses: {
        const USHORT s = SADeleteIndexClass(wd, r, &rc);
        // A status that is neither success nor a failed library call goes into rc, so that
        // ShowError has a code to show.
        if (s != kStatusOk && s != kStatusApiFailed)
            rc.ulRC = s;
        return s == kStatusOk ? 0 : static_cast<LONG>(rc.ulRC);
    }
    case kKindWorkBaskets: {
        const LONG c = Qx3DeleteWorkBasket(g.session, item, nullptr, &rc);
        if (rc.ulRC == kRcBasketInUse)
            rc.ulRC = kMsgBasketInUse;
        return c;
    }
    case kKindWorkflows: {
        const LONG c = Qx3DeleteWorkFlow(g.session, item, nullptr, &rc);
        if (rc.ulRC == kRcNoWorkflow)
            rc.ulRC = kMsgNoWorkflow;
        return c;
    }
    default: return Qx3DeleteControlParams(g.session, name, nullptr, &rc);
    }
}

} // namespace

LONG SADeleteRecords(CnrWindowData *wd)
{
    if (!wd || wd->kind == kKindAccess || wd->kind == kKindContentClasses || wd->kind == kKindLibraryDefs)
        return 0;
    if (LONGFROMMR(WinSendMsg(wd->client, kMsgConfirmDelete, MPVOID, MPVOID)) != 1)
        return 0;
    const bool tree = SAQueryCnrView(wd->cnr) == kViewTree;
    wd->pending.store(-1);
    SASetCnrBusy(wd, true);
    LONG result = 0;
    // Each pass deselects a record, removes it or leaves the loop; otherwise the same first record
    // would come back for ever.
    while (SaCnrRecord *r = Selected(wd->cnr, nullptr)) {
        // Templates are never deleted; they lose their selection.
        if (r->type & kTypeTemplateBit) {
            WinSendMsg(wd->cnr, CM_SETRECORDEMPHASIS, MPFROMP(r), MPFROM2SHORT(FALSE, CRA_SELECTED));
            continue;
        }
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        // The library comes first, so a refused delete leaves the record in the container.
        const LONG c = DeleteOnLibrary(wd, *r, rc);
        if (Failed(c, rc)) {
            ShowError(wd, rc, c, __LINE__);
            result = -1;
            break;
        }
        // A record whose settings window keeps it stays, and so ends the delete.
        if (SARemoveRecord(wd->cnr, r, true) != 0) {
            result = -1;
            break;
        }
        if (tree)
            break;
    }
    // The loop is left only by its condition or a break, so the pending mark and the busy state
    // are reset here after a failure too.
    wd->pending.store(0);
    SASetCnrBusy(wd, false);
    return result;
}

} // namespace kqz::sa
