// The library's users and groups: the definition calls, each one define
// order of its own, and the four lists, each one statistics query whose rows
// become an array of public records.
//
// Names are checked and upper-cased in copies bounded by the caller's field,
// never in the caller's memory. A password is never kept, traced or listed:
// the user list returns blanks whatever the library server sends.
#include "fipint.h"
#include "fiprows.h"
#include "fipusers.h"

#include "kqzfmcore.h"
#include "kqzfmrequest.h"
#include "kqzfmusers.h"
#include "kqzlcord.h"

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kqz::fip {

namespace {

using kqz::fm::Request;
namespace rows = kqz::fi::rows;

constexpr ULONG kMaxName = FM_USERNAME_SIZE - 1, kMaxPassword = FM_PASSWORD_SIZE - 1;
constexpr int16_t kSqlChar = 452;
constexpr USHORT kCountLimit = 64000;
constexpr uint32_t kAllRows = 10000, kOneRow = 1;

// Statistics queries of the library server. Its queries of memberships are
// keyed the other way round from their names: the groups of a user answer
// to the number that takes the user's name, and the members of a group to
// the one that takes the group's name.
constexpr uint16_t kQueryAllPatrons = 68, kQueryPatron = 69, kQueryGroupsOfUser = 70, kQueryUsersInGroup = 71,
                   kQueryAllUsers = 72, kQueryUser = 73;

enum Action : uint16_t { kAdd = 0, kChange = 1, kRemove = 2 };
enum PatronType : uint32_t { kUser = 0, kGroup = 1 };

constexpr const char *kSourceAddUser = "FI\\FIPADDU2";
constexpr const char *kSourceModifyUser = "FI\\FIPMODU2";
constexpr const char *kSourceDeleteUser = "FI\\FIPDELU2";
constexpr const char *kSourceListUser = "FI\\FIPLSTU2";
constexpr const char *kSourceAddGroup = "FI\\FIPADDG2";
constexpr const char *kSourceModifyGroup = "FI\\FIPMODG2";
constexpr const char *kSourceDeleteGroup = "FI\\FIPDELG2";
constexpr const char *kSourceListGroups = "FI\\FIPLSTG2";
constexpr const char *kSourceUsersInGroup = "FI\\FIPLUIG2";
constexpr const char *kSourceGroupsOfUser = "FI\\FIPLSUG2";

// The user row of queries 72 and 73: fixed texts, two small integers and
// the collection as a length word and its text.
namespace userrow {
struct Field {
    size_t at, width;
};
constexpr Field kName{0, 26};
constexpr Field kPassword{26, 8};
constexpr Field kPrivSet{34, 26};
constexpr Field kAclItem{60, 16};
constexpr Field kOwner{76, 26};
constexpr Field kSecurity{102, rows::kSmall};
constexpr Field kItemSecurity{108, rows::kSmall};
constexpr Field kObjServ{114, 26};
constexpr Field kCollection{140, 44};
constexpr size_t kSize = kCollection.at + rows::Varchar(kCollection.width);
} // namespace userrow

// The patron row of queries 68 to 71: number and name.
namespace patronrow {
constexpr size_t kId = 0, kName = rows::kInteger, kNameWidth = 26;
constexpr size_t kSize = kName + kNameWidth;
} // namespace patronrow

} // namespace

// ---- the session user's own password ----------------------------------------

// The library client sends the password the session logged on with as the
// old one, beside the new one, in a connect on the session; the library
// server changes the password only when the old one matches, and the
// session goes on with the new one: its library sessions log on with it,
// and its handle checks a log-off-patron's password against it.
USHORT ChangeOwnPassword(QX3SESSION *s, RCSTRUCT *pRC, const char *pszNewPassword)
{
    Request r(s, pRC);
    if (const uint16_t rc = LibChangeSessionPassword(r.lib(), pszNewPassword); rc != 0)
        return r.Refused("LibChangeSessionPassword", rc);
    UCHAR check[SIM_PWCHECK_SIZE];
    PasswordCheck(pszNewPassword, check);
    FmSetPasswordCheck(s, check);
    sodium_memzero(check, sizeof check);
    return 0;
}

// ---- names ---------------------------------------------------------------------

void Name::Take(const char *psz, size_t cbField)
{
    sodium_memzero(sz, sizeof sz);
    if (psz)
        std::memcpy(sz, psz, strnlen(psz, std::min(cbField, sizeof sz - 1)));
}

Name::~Name()
{
    sodium_memzero(sz, sizeof sz);
}

USHORT CheckName(Name &n, ULONG ulMax, USHORT usBadChar, USHORT usBadLength, USHORT usUpperFailed,
                 const char *pszSource)
{
    if (USHORT rc = ValidateString(n.sz, 1, ulMax, usBadChar, usBadLength); rc != 0)
        return rc;
    if (const USHORT rc = NLSstrupr(n.sz); rc != 0)
        return pszSource ? Report(usUpperFailed, __LINE__, rc, pszSource) : usUpperFailed;
    return 0;
}

// ---- the lists' frame -------------------------------------------------------------

ATTRVALUELIST CharParameter(const char *psz)
{
    ATTRVALUELIST value{};
    value.lAttrType = kSqlChar;
    value.sLength = static_cast<int16_t>(std::strlen(psz));
    value.value.pszValue = psz;
    return value;
}

namespace {

// The walk of a list's rows into its array.
struct Walk {
    char *pNext;
    size_t cbEntry;
    USHORT (*pfnFill)(const uint8_t *pRow, size_t cbRow, char *pEntry);
};

USHORT ProcessListRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT usColumns, const void *pColumns)
{
    auto &w = *static_cast<Walk *>(pUser);
    const USHORT rc = w.pfnFill(static_cast<const uint8_t *>(pRow), DescribedRowWidth(usColumns, pColumns), w.pNext);
    w.pNext += w.cbEntry;
    return rc;
}

} // namespace

USHORT RunList(QX3SESSION *s, RCSTRUCT *pRC, const ListCall &call, const ATTRVALUELIST *pValue)
{
    Request r(s, pRC);
    const uint16_t query = pValue ? call.usQueryOne : call.usQueryAll;
    // A name picks one row of a list that also lists all; the members of a
    // group and the groups of a user are many rows by one name.
    const uint32_t rows = pValue && call.usQueryAll != 0 ? kOneRow : kAllRows;
    if (const uint16_t rc = LibStatQuery(r.lib(), query, rows, 1, 0, pValue ? 1 : 0, pValue); rc != 0)
        return r.Refused("LibStatQuery", rc);
    if (USHORT rc = r.Submit(FM_SUBMIT_COMMIT, call.ulFunction); rc != 0)
        return r.Release(rc);
    USHORT count = 0;
    if (USHORT rc = r.Count(1, kCountLimit, &count); rc != 0)
        return r.Release(rc);
    if (call.fEarlyCount)
        pRC->ulParam2 = count;
    char *list = nullptr;
    if (count > 0) {
        list = static_cast<char *>(FmAllocResultBlock(size_t{count} * call.cbEntry));
        if (!list)
            return r.Release(FM_RC_NO_MEMORY);
        std::memset(list, 0, size_t{count} * call.cbEntry);
        Walk w{list, call.cbEntry, call.pfnFill};
        if (USHORT rc = r.Walk(1, kCountLimit, ProcessListRow, &w); rc != 0) {
            if (FmTakeResultBlock(list))
                std::free(list);
            return r.Release(rc);
        }
    }
    USHORT rc = r.Release(0);
    if (rc == 0 && count == 0 && call.rcNotFound != 0)
        rc = call.rcNotFound;
    if (rc != 0) {
        if (list && FmTakeResultBlock(list))
            std::free(list);
        return rc;
    }
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(list);
    pRC->ulParam2 = count;
    return 0;
}

namespace {

USHORT CheckUserName(Name &n, const char *pszSource)
{
    return CheckName(n, kMaxName, FM_RC_USERID_CHARS, FM_RC_USERID_LENGTH, FM_RC_UPPER_USERID, pszSource);
}
USHORT CheckGroupName(Name &n, const char *pszSource)
{
    return CheckName(n, kMaxName, FM_RC_GROUP_NAME, FM_RC_GROUP_NAME, FM_RC_UPPER_USERID, pszSource);
}

// The fields of a user record, each bounded by its field and terminated.
struct UserFields {
    Name name, newName, password, privSet, aclItem, owner, objServ, coll;
    explicit UserFields(const USERINFOSTRUCT &u)
    {
        name.Take(u.szUserName, sizeof u.szUserName);
        newName.Take(u.szNewUserName, sizeof u.szNewUserName);
        password.Take(u.szUserPassword, sizeof u.szUserPassword);
        privSet.Take(u.szPrivSetName, sizeof u.szPrivSetName);
        aclItem.Take(u.szDfltACLItemID, sizeof u.szDfltACLItemID);
        owner.Take(u.szDfltItemOwner, sizeof u.szDfltItemOwner);
        objServ.Take(u.szDfltObjServName, sizeof u.szDfltObjServName);
        coll.Take(u.szDfltCollName, sizeof u.szDfltCollName);
    }
};

// What a user definition sends besides its names.
struct UserValues {
    const UserFields &f;
    SHORT sPatronSecurity, sDfltItemSecurity;
};

// One define-patron order, submitted.
USHORT SendPatron(QX3SESSION *s, RCSTRUCT *pRC, ULONG ulFunction, Action action, PatronType type, uint32_t fReset,
                  uint32_t ulMask, const char *name, const char *newName, const char *password, const UserValues *v)
{
    Request r(s, pRC);
    const uint16_t rc = v ? LibDefinePatron(r.lib(), action, type, fReset, ulMask, name, newName, password,
                                            v->f.privSet.sz, v->f.aclItem.sz, v->f.owner.sz, v->sPatronSecurity,
                                            v->sDfltItemSecurity, v->f.objServ.sz, v->f.coll.sz)
                          : LibDefinePatron(r.lib(), action, type, fReset, ulMask, name, newName, nullptr, nullptr,
                                            nullptr, nullptr, 0, 0, nullptr, nullptr);
    if (rc != 0)
        return r.Refused("LibDefinePatron", rc);
    return r.Release(r.Submit(FM_SUBMIT_COMMIT, ulFunction));
}

USHORT AddUserRecord(QX3SESSION *s, RCSTRUCT *pRC, const USERINFOSTRUCT &u)
{
    if (Empty(u.szUserName))
        return FM_RC_USER_NAME_REQUIRED;
    if (Empty(u.szPrivSetName))
        return FM_RC_PRIVSET_NAME;
    if (Empty(u.szDfltObjServName))
        return FM_RC_DFLT_OBJSERV_NEEDED;
    if (Empty(u.szDfltCollName))
        return FM_RC_DFLT_COLL_NEEDED;
    UserFields f(u);
    if (USHORT rc = ValidateString(f.name.sz, 1, kMaxName, FM_RC_USERID_CHARS, FM_RC_USERID_LENGTH); rc != 0)
        return rc;
    if (USHORT rc = ValidateString(f.owner.sz, 1, kMaxName, FM_RC_USERID_CHARS, FM_RC_USERID_LENGTH); rc != 0)
        return rc;
    if (USHORT rc = ValidateString(f.password.sz, 1, kMaxPassword, FM_RC_PASSWORD_CHARS, FM_RC_PASSWORD_LENGTH);
        rc != 0)
        return rc;
    for (Name *n : {&f.name, &f.owner})
        if (const USHORT rc = NLSstrupr(n->sz); rc != 0)
            return Report(FM_RC_UPPER_USERID, __LINE__, rc, kSourceAddUser);
    if (const USHORT rc = NLSstrupr(f.password.sz); rc != 0)
        return Report(FM_RC_UPPER_PASSWORD, __LINE__, rc, kSourceAddUser);
    const UserValues v{f, u.sPatronSecurity, u.sDfltItemSecurity};
    return SendPatron(s, pRC, FM_FN_ADDUSER, kAdd, kUser, 1, 0, f.name.sz, "", f.password.sz, &v);
}

USHORT ModifyUserRecord(QX3SESSION *s, RCSTRUCT *pRC, const USERINFOSTRUCT &u, ULONG fModFlag)
{
    if (Empty(u.szUserName))
        return FM_RC_USER_NAME_REQUIRED;
    UserFields f(u);
    if (USHORT rc = CheckUserName(f.name, kSourceModifyUser); rc != 0)
        return rc;
    if (fModFlag & FM_MODUSER_PASSWORD) {
        if (USHORT rc = CheckName(f.password, kMaxPassword, FM_RC_PASSWORD_CHARS, FM_RC_PASSWORD_LENGTH,
                                  FM_RC_UPPER_PASSWORD, kSourceModifyUser);
            rc != 0)
            return rc;
    } else {
        sodium_memzero(f.password.sz, sizeof f.password.sz);
    }
    if (fModFlag & FM_MODUSER_NAME) {
        if (USHORT rc = CheckUserName(f.newName, nullptr); rc != 0)
            return rc;
    } else {
        f.newName.sz[0] = '\0';
    }
    const bool own = std::strncmp(f.name.sz, s->pszUserIDSession, sizeof s->pszUserIDSession) == 0;
    // The library server changes no patron's own password by a definition
    // (it refuses with 7185): that change goes by a connect of the session,
    // old and new password together. The other fields still go by the
    // definition, after the password, while the patron still has the name
    // the session logged on with.
    if (own && (fModFlag & FM_MODUSER_PASSWORD)) {
        if (USHORT rc = ChangeOwnPassword(s, pRC, f.password.sz); rc != 0)
            return rc;
        fModFlag &= ~FM_MODUSER_PASSWORD;
        sodium_memzero(f.password.sz, sizeof f.password.sz);
        if (fModFlag == 0)
            return 0;
    }
    const UserValues v{f, u.sPatronSecurity, u.sDfltItemSecurity};
    if (USHORT rc = SendPatron(s, pRC, FM_FN_MODIFYUSER, kChange, kUser, 1, fModFlag, f.name.sz, f.newName.sz,
                               f.password.sz, &v);
        rc != 0)
        return rc;
    if (!own || (fModFlag & FM_MODUSER_NAME) == 0)
        return 0;
    // The library client's session goes on under the name the library
    // server now knows; the session record follows only then.
    Request r(s, pRC);
    if (const uint16_t rc = LibUpdateSessionPatron(r.lib(), f.newName.sz, nullptr); rc != 0)
        return r.Refused("LibUpdateSessionPatron", rc);
    rows::Chars(f.newName.sz, kMaxName, s->pszUserIDSession, sizeof s->pszUserIDSession);
    return 0;
}

USHORT DeleteUserName(QX3SESSION *s, RCSTRUCT *pRC, const char *pszName)
{
    if (Empty(pszName))
        return FM_RC_USER_NAME_REQUIRED;
    Name n;
    n.Take(pszName, kMaxName + 1);
    if (USHORT rc = CheckUserName(n, kSourceDeleteUser); rc != 0)
        return rc;
    return SendPatron(s, pRC, FM_FN_DELETEUSER, kRemove, kUser, 0, 0, n.sz, nullptr, nullptr, nullptr);
}

USHORT DefineGroup(QX3SESSION *s, RCSTRUCT *pRC, ULONG ulFunction, Action action, const char *pszName,
                   const char *pszSource)
{
    if (Empty(pszName))
        return FM_RC_GROUP_NAME;
    Name n;
    n.Take(pszName, kMaxName + 1);
    if (USHORT rc = CheckGroupName(n, pszSource); rc != 0)
        return rc;
    return SendPatron(s, pRC, ulFunction, action, kGroup, 0, 0, n.sz, nullptr, nullptr, nullptr);
}

USHORT RenameGroup(QX3SESSION *s, RCSTRUCT *pRC, const char *pszName, const char *pszNewName)
{
    if (Empty(pszName) || Empty(pszNewName))
        return FM_RC_GROUP_NAME;
    Name n, to;
    n.Take(pszName, kMaxName + 1);
    to.Take(pszNewName, kMaxName + 1);
    if (USHORT rc = CheckGroupName(n, kSourceModifyGroup); rc != 0)
        return rc;
    if (USHORT rc = CheckGroupName(to, kSourceModifyGroup); rc != 0)
        return rc;
    return SendPatron(s, pRC, FM_FN_MODIFYGROUP, kChange, kGroup, 0, FM_MODUSER_NAME, n.sz, to.sz, nullptr, nullptr);
}

USHORT SendMembership(QX3SESSION *s, RCSTRUCT *pRC, ULONG ulFunction, Action action, const char *pszUser,
                      const char *pszGroup)
{
    Request r(s, pRC);
    if (const uint16_t rc = LibDefinePatronGroup(r.lib(), action, pszUser, pszGroup); rc != 0)
        return r.Refused("LibDefinePatronGroup", rc);
    return r.Release(r.Submit(FM_SUBMIT_COMMIT, ulFunction));
}

// The two names of a membership, checked and upper-cased alike for adding
// and removing: the library keeps names in upper case, so a removal by the
// name an addition was given finds what the addition made. An upper-casing
// failure answers its own code here.
USHORT MemberNames(Name &group, Name &user, const char *pszGroup, const char *pszUser)
{
    group.Take(pszGroup, kMaxName + 1);
    user.Take(pszUser, kMaxName + 1);
    USHORT rc = 0;
    if ((rc = ValidateString(group.sz, 1, kMaxName, FM_RC_GROUP_NAME, FM_RC_GROUP_NAME)) != 0 ||
        (rc = NLSstrupr(group.sz)) != 0)
        return rc;
    if ((rc = ValidateString(user.sz, 1, kMaxName, FM_RC_USERID_CHARS, FM_RC_USERID_LENGTH)) != 0 ||
        (rc = NLSstrupr(user.sz)) != 0)
        return rc;
    return 0;
}

USHORT AddMember(QX3SESSION *s, RCSTRUCT *pRC, const char *pszGroup, const char *pszUser)
{
    USHORT rc = Empty(pszGroup) ? FM_RC_GROUP_NAME : 0;
    // An empty user name wins over an empty group name.
    if (Empty(pszUser))
        rc = FM_RC_USER_NOT_FOUND;
    if (rc != 0)
        return rc;
    Name group, user;
    if ((rc = MemberNames(group, user, pszGroup, pszUser)) != 0)
        return rc;
    return SendMembership(s, pRC, FM_FN_ADDUSERTOGROUP, kAdd, user.sz, group.sz);
}

USHORT RemoveMember(QX3SESSION *s, RCSTRUCT *pRC, const char *pszUser, const char *pszGroup)
{
    if (Empty(pszGroup))
        return FM_RC_GROUP_NAME;
    if (Empty(pszUser))
        return FM_RC_USER_NOT_FOUND;
    Name group, user;
    if (USHORT rc = MemberNames(group, user, pszGroup, pszUser); rc != 0)
        return rc;
    return SendMembership(s, pRC, FM_FN_REMOVEUSERFROMGROUP, kRemove, user.sz, group.sz);
}

// ---- the lists -----------------------------------------------------------------

USHORT FillUser(const uint8_t *r, size_t cbRow, char *pEntry)
{
    if (cbRow < userrow::kSize)
        return 0;
    auto &u = *reinterpret_cast<USERINFOSTRUCT *>(pEntry);
    using namespace userrow;
    u.ulStruct = USERINFOSTRUCT_STRUCT;
    rows::Fixed(r, kName.at, kName.width, u.szUserName, sizeof u.szUserName);
    // The password column is never copied: the record shows blanks.
    std::memset(u.szUserPassword, ' ', kPassword.width);
    rows::Fixed(r, kPrivSet.at, kPrivSet.width, u.szPrivSetName, sizeof u.szPrivSetName);
    rows::Fixed(r, kAclItem.at, kAclItem.width, u.szDfltACLItemID, sizeof u.szDfltACLItemID);
    rows::Fixed(r, kOwner.at, kOwner.width, u.szDfltItemOwner, sizeof u.szDfltItemOwner);
    u.sPatronSecurity = static_cast<SHORT>(rows::Number(r, kSecurity.at, kSecurity.width));
    u.sDfltItemSecurity = static_cast<SHORT>(rows::Number(r, kItemSecurity.at, kItemSecurity.width));
    rows::Fixed(r, kObjServ.at, kObjServ.width, u.szDfltObjServName, sizeof u.szDfltObjServName);
    rows::Variable(r, kCollection.at, kCollection.width, u.szDfltCollName, sizeof u.szDfltCollName);
    return 0;
}

// GROUPINFOSTRUCT and USERINGROUPINFO share their layout.
static_assert(offsetof(GROUPINFOSTRUCT, ulGroupID) == offsetof(USERINGROUPINFO, ulUserID));
static_assert(offsetof(GROUPINFOSTRUCT, szGroupName) == offsetof(USERINGROUPINFO, szUserName));
static_assert(sizeof(GROUPINFOSTRUCT) == sizeof(USERINGROUPINFO));

USHORT FillPatron(const uint8_t *r, size_t cbRow, char *pEntry)
{
    if (cbRow < patronrow::kSize)
        return 0;
    auto &g = *reinterpret_cast<GROUPINFOSTRUCT *>(pEntry);
    g.cbStruct = GROUPINFOSTRUCT_STRUCT;
    g.ulGroupID = static_cast<ULONG>(rows::Number(r, patronrow::kId, rows::kInteger));
    rows::Fixed(r, patronrow::kName, patronrow::kNameWidth, g.szGroupName, sizeof g.szGroupName);
    return 0;
}

// A list by an optional or required name: checked, upper-cased, run.
USHORT ListByName(QX3SESSION *s, RCSTRUCT *pRC, const ListCall &call, const char *pszName, bool fGroupName,
                  const char *pszSource)
{
    if (!pszName && call.usQueryAll != 0)
        return RunList(s, pRC, call, nullptr);
    if (Empty(pszName) && call.usQueryAll == 0)
        return fGroupName ? FM_RC_GROUP_NAME : FM_RC_USER_NAME_REQUIRED;
    Name n;
    n.Take(pszName, kMaxName + 1);
    if (USHORT rc = fGroupName ? CheckGroupName(n, pszSource) : CheckUserName(n, pszSource); rc != 0)
        return rc;
    const ATTRVALUELIST value = CharParameter(n.sz);
    return RunList(s, pRC, call, &value);
}

constexpr ListCall kListUser{FM_FN_LISTUSER, kQueryAllUsers,       kQueryUser, sizeof(USERINFOSTRUCT),
                             FillUser,       FM_RC_USER_NOT_FOUND, false};
constexpr ListCall kListGroups{
    FM_FN_LISTGROUPS, kQueryAllPatrons, kQueryPatron, sizeof(GROUPINFOSTRUCT), FillPatron, 0, true};
constexpr ListCall kListUsersInGroup{
    FM_FN_LISTUSERSINGROUP, 0, kQueryUsersInGroup, sizeof(USERINGROUPINFO), FillPatron, 0, true};
constexpr ListCall kListGroupsOfUser{
    FM_FN_LISTGROUPSOFUSER, 0, kQueryGroupsOfUser, sizeof(GROUPINFOSTRUCT), FillPatron, 0, false};

} // namespace

} // namespace kqz::fip

KQZ_BEGIN_C

using namespace kqz::fip;

KQZAPI USHORT AddUser(void *pArgBlock)
{
    return Entry<ADDUSERDATA>(pArgBlock, [](auto &d) { return AddUserRecord(d.pSession, d.pRC, *d.pUserInfo); });
}

KQZAPI USHORT ModifyUser(void *pArgBlock)
{
    return Entry<MODIFYUSERDATA>(pArgBlock,
                                 [](auto &d) { return ModifyUserRecord(d.pSession, d.pRC, *d.pUserInfo, d.fModFlag); });
}

KQZAPI USHORT DeleteUser(void *pArgBlock)
{
    return Entry<DELETEUSERDATA>(pArgBlock, [](auto &d) { return DeleteUserName(d.pSession, d.pRC, d.pszUserName); });
}

KQZAPI USHORT ListUser(void *pArgBlock)
{
    return Entry<LISTUSERDATA>(pArgBlock, [](auto &d) {
        return ListByName(d.pSession, d.pRC, kListUser, d.pszUserName, false, kSourceListUser);
    });
}

KQZAPI USHORT AddGroup(void *pArgBlock)
{
    return Entry<ADDGROUPDATA>(pArgBlock, [](auto &d) {
        return DefineGroup(d.pSession, d.pRC, FM_FN_ADDGROUP, kAdd, d.pszGroupName, kSourceAddGroup);
    });
}

KQZAPI USHORT ModifyGroup(void *pArgBlock)
{
    return Entry<MODIFYGROUPDATA>(
        pArgBlock, [](auto &d) { return RenameGroup(d.pSession, d.pRC, d.pszGroupName, d.pszNewGroupName); });
}

KQZAPI USHORT DeleteGroup(void *pArgBlock)
{
    return Entry<DELETEGROUPDATA>(pArgBlock, [](auto &d) {
        return DefineGroup(d.pSession, d.pRC, FM_FN_DELETEGROUP, kRemove, d.pszGroupName, kSourceDeleteGroup);
    });
}

KQZAPI USHORT ListGroups(void *pArgBlock)
{
    return Entry<LISTGROUPSDATA>(pArgBlock, [](auto &d) {
        return ListByName(d.pSession, d.pRC, kListGroups, d.pszGroupName, true, kSourceListGroups);
    });
}

KQZAPI USHORT AddUserToGroup(void *pArgBlock)
{
    return Entry<ADDUSERTOGROUPDATA>(
        pArgBlock, [](auto &d) { return AddMember(d.pSession, d.pRC, d.pszGroupName, d.pszUserName); });
}

KQZAPI USHORT RemoveUserFromGroup(void *pArgBlock)
{
    return Entry<REMOVEUSERFROMGROUPDATA>(
        pArgBlock, [](auto &d) { return RemoveMember(d.pSession, d.pRC, d.pszUserName, d.pszGroupName); });
}

KQZAPI USHORT ListUsersInGroup(void *pArgBlock)
{
    return Entry<LISTUSERSINGROUPDATA>(pArgBlock, [](auto &d) {
        return ListByName(d.pSession, d.pRC, kListUsersInGroup, d.pszGroupName, true, kSourceUsersInGroup);
    });
}

KQZAPI USHORT ListGroupsOfUser(void *pArgBlock)
{
    return Entry<LISTGROUPSOFUSERDATA>(pArgBlock, [](auto &d) {
        return ListByName(d.pSession, d.pRC, kListGroupsOfUser, d.pszUserName, false, kSourceGroupsOfUser);
    });
}

KQZ_END_C
