// The public entries of users and groups, privilege sets and access lists.
#include "kqzentry.h"
#include "kqzfmusers.h"

namespace {

using kqz::api::Describe;
using kqz::api::DescribeBlock;
using kqz::api::PlatformSession;
using kqz::api::RunEntry;
using kqz::api::SessionCheck;

constexpr auto kNoChecks = []() -> USHORT { return 0; };
constexpr ULONG kString = 0; // a NUL-terminated string

struct Arg {
    ULONG ulLength;
    USHORT usCode;
    bool fRequired;
};
constexpr Arg kUserName{kString, FM_RC_USER_ARG, true};
constexpr Arg kOptionalUserName{kString, FM_RC_USER_ARG, false};
constexpr Arg kGroupName{kString, FM_RC_GROUP_ARG, true};
constexpr Arg kOptionalGroupName{kString, FM_RC_GROUP_ARG, false};
constexpr Arg kNewGroupName{kString, FM_RC_NEW_GROUP_ARG, true};
constexpr Arg kPrivName{kString, FM_RC_PRIVNAME_ARG, true};
constexpr Arg kOptionalPrivName{kString, FM_RC_PRIVNAME_ARG, false};
constexpr Arg kUserRecord{USERINFOSTRUCT_SIZE, FM_RC_USERINFO_ARG, true};
constexpr Arg kPrivRecord{PRIVILEGESTRUCT_SIZE, FM_RC_PRIVSET_ARG, true};
constexpr Arg kOptionalAclName{kString, FM_RC_ACLNAME_LIST_ARG, false};

QX3SESSION *SessionOf(SIMSESSION *hSession)
{
    return static_cast<QX3SESSION *>(PlatformSession(hSession));
}

// An entry whose block holds one argument between session and pAsyncCtl.
template <typename Block, typename T>
LONG OneArg(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, T *Block::*field, T *value, Arg a,
            ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    Block block{};
    PARMDESC desc[] = {DescribeBlock(block), Describe(a.ulLength, a.usCode, a.fRequired, &(block.*field))};
    return RunEntry(pszName, ulFunction, desc, 2, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary, kNoChecks, [&] {
        block.cbStruct = static_cast<USHORT>(sizeof(Block));
        block.pSession = SessionOf(hSession);
        block.*field = value;
        block.pAsyncCtl = pAsyncCtl;
        block.pRC = pRC;
    });
}

// An entry whose block holds a record and its change flags.
template <typename Block, typename T>
LONG RecordAndFlags(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, T *Block::*field, T *value,
                    ULONG fModFlag, Arg a, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    Block block{};
    PARMDESC desc[] = {DescribeBlock(block), Describe(a.ulLength, a.usCode, a.fRequired, &(block.*field))};
    return RunEntry(pszName, ulFunction, desc, 2, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary, kNoChecks, [&] {
        block.cbStruct = static_cast<USHORT>(sizeof(Block));
        block.pSession = SessionOf(hSession);
        block.*field = value;
        block.fModFlag = fModFlag;
        block.pAsyncCtl = pAsyncCtl;
        block.pRC = pRC;
    });
}

// An entry of a group name and a user name; the group name is checked
// first, whichever comes first in the block.
template <typename Block>
LONG GroupAndUser(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, char *pszGroupName, char *pszUserName,
                  ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    Block block{};
    PARMDESC desc[] = {DescribeBlock(block),
                       Describe(kGroupName.ulLength, kGroupName.usCode, kGroupName.fRequired, &block.pszGroupName),
                       Describe(kUserName.ulLength, kUserName.usCode, kUserName.fRequired, &block.pszUserName)};
    return RunEntry(pszName, ulFunction, desc, 3, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary, kNoChecks, [&] {
        block.cbStruct = static_cast<USHORT>(sizeof(Block));
        block.pSession = SessionOf(hSession);
        block.pszGroupName = pszGroupName;
        block.pszUserName = pszUserName;
        block.pAsyncCtl = pAsyncCtl;
        block.pRC = pRC;
    });
}

} // namespace

KQZ_BEGIN_C

KQZAPI LONG Qx3AddUser(SIMSESSION *hSession, USERINFOSTRUCT *pUserInfo, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return OneArg("AddUser", FM_FN_ADDUSER, hSession, &ADDUSERDATA::pUserInfo, pUserInfo, kUserRecord, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ModifyUser(SIMSESSION *hSession, USERINFOSTRUCT *pUserInfo, ULONG fModFlag, ASYNCCTLSTRUCT *pAsyncCtl,
                          RCSTRUCT *pRC)
{
    return RecordAndFlags("ModifyUser", FM_FN_MODIFYUSER, hSession, &MODIFYUSERDATA::pUserInfo, pUserInfo, fModFlag,
                          kUserRecord, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3DeleteUser(SIMSESSION *hSession, char *pszUserName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return OneArg("DeleteUser", FM_FN_DELETEUSER, hSession, &DELETEUSERDATA::pszUserName, pszUserName, kUserName,
                  pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListUser(SIMSESSION *hSession, char *pszUserName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return OneArg("ListUser", FM_FN_LISTUSER, hSession, &LISTUSERDATA::pszUserName, pszUserName, kOptionalUserName,
                  pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListGroupsOfUser(SIMSESSION *hSession, char *pszUserName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return OneArg("ListGroupsOfUser", FM_FN_LISTGROUPSOFUSER, hSession, &LISTGROUPSOFUSERDATA::pszUserName, pszUserName,
                  kUserName, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3AddGroup(SIMSESSION *hSession, char *pszGroupName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return OneArg("AddGroup", FM_FN_ADDGROUP, hSession, &ADDGROUPDATA::pszGroupName, pszGroupName, kGroupName,
                  pAsyncCtl, pRC);
}

KQZAPI LONG Qx3DeleteGroup(SIMSESSION *hSession, char *pszGroupName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return OneArg("DeleteGroup", FM_FN_DELETEGROUP, hSession, &DELETEGROUPDATA::pszGroupName, pszGroupName, kGroupName,
                  pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ModifyGroup(SIMSESSION *hSession, char *pszGroupName, char *pszNewGroupName, ASYNCCTLSTRUCT *pAsyncCtl,
                           RCSTRUCT *pRC)
{
    MODIFYGROUPDATA block{};
    PARMDESC desc[] = {
        DescribeBlock(block),
        Describe(kGroupName.ulLength, kGroupName.usCode, kGroupName.fRequired, &block.pszGroupName),
        Describe(kNewGroupName.ulLength, kNewGroupName.usCode, kNewGroupName.fRequired, &block.pszNewGroupName)};
    return RunEntry("ModifyGroup", FM_FN_MODIFYGROUP, desc, 3, hSession, pAsyncCtl, pRC, SessionCheck::Ordinary,
                    kNoChecks, [&] {
                        block.cbStruct = MODIFYGROUPDATA_SIZE;
                        block.pSession = SessionOf(hSession);
                        block.pszGroupName = pszGroupName;
                        block.pszNewGroupName = pszNewGroupName;
                        block.pAsyncCtl = pAsyncCtl;
                        block.pRC = pRC;
                    });
}

KQZAPI LONG Qx3ListGroups(SIMSESSION *hSession, char *pszGroupName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return OneArg("ListGroups", FM_FN_LISTGROUPS, hSession, &LISTGROUPSDATA::pszGroupName, pszGroupName,
                  kOptionalGroupName, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListUsersInGroup(SIMSESSION *hSession, char *pszGroupName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return OneArg("ListUsersInGroup", FM_FN_LISTUSERSINGROUP, hSession, &LISTUSERSINGROUPDATA::pszGroupName,
                  pszGroupName, kGroupName, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3AddUserToGroup(SIMSESSION *hSession, char *pszGroupName, char *pszUserName, ASYNCCTLSTRUCT *pAsyncCtl,
                              RCSTRUCT *pRC)
{
    return GroupAndUser<ADDUSERTOGROUPDATA>("AddUserToGroup", FM_FN_ADDUSERTOGROUP, hSession, pszGroupName, pszUserName,
                                            pAsyncCtl, pRC);
}

KQZAPI LONG Qx3RemoveUserFromGroup(SIMSESSION *hSession, char *pszGroupName, char *pszUserName,
                                   ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return GroupAndUser<REMOVEUSERFROMGROUPDATA>("RemoveUserFromGroup", FM_FN_REMOVEUSERFROMGROUP, hSession,
                                                 pszGroupName, pszUserName, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3CreatePrivSet(SIMSESSION *hSession, PRIVILEGESTRUCT *pPrivStruct, ASYNCCTLSTRUCT *pAsyncCtl,
                             RCSTRUCT *pRC)
{
    return OneArg("CreatePrivSet", FM_FN_CREATEPRIVSET, hSession, &ADDPRIVILEGEDATA::pPrivStruct, pPrivStruct,
                  kPrivRecord, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ModifyPrivSet(SIMSESSION *hSession, PRIVILEGESTRUCT *pPrivStruct, ULONG fModFlag,
                             ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RecordAndFlags("ModifyPrivSet", FM_FN_MODIFYPRIVSET, hSession, &MODPRIVILEGEDATA::pPrivStruct, pPrivStruct,
                          fModFlag, kPrivRecord, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3DeletePrivSet(SIMSESSION *hSession, char *pszPrivName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return OneArg("DeletePrivSet", FM_FN_DELETEPRIVSET, hSession, &DELPRIVILEGEDATA::pszPrivName, pszPrivName,
                  kPrivName, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListPrivSet(SIMSESSION *hSession, char *pszPrivName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return OneArg("ListPrivSet", FM_FN_LISTPRIVSET, hSession, &LSTPRIVILEGEDATA::pszPrivName, pszPrivName,
                  kOptionalPrivName, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3UpdateAccessList(SIMSESSION *hSession, char *pszACLName, char *pszACLDescription, USHORT usACLAction,
                                ACCESSDATA *pAccessEntries, USHORT usAccessEntryCount, ASYNCCTLSTRUCT *pAsyncCtl,
                                RCSTRUCT *pRC)
{
    UPDATEACCESSLISTDATA block{};
    PARMDESC desc[] = {
        DescribeBlock(block), Describe(kString, FM_RC_ACL_NAME, true, &block.pszACLName),
        Describe(kString, FM_RC_ACL_DESC_ARG, false, &block.pszACLDescription),
        Describe(ULONG{usAccessEntryCount} * ACCESSDATA_SIZE, FM_RC_ACL_ENTRIES_ARG, false, &block.pAccessEntries)};
    return RunEntry("UpdateAccessList", FM_FN_UPDATEACCESSLIST, desc, 4, hSession, pAsyncCtl, pRC,
                    SessionCheck::Ordinary, kNoChecks, [&] {
                        block.cbStruct = UPDATEACCESSLISTDATA_SIZE;
                        block.pSession = SessionOf(hSession);
                        block.pszACLName = pszACLName;
                        block.pszACLDescription = pszACLDescription;
                        block.usACLAction = usACLAction;
                        block.pAccessEntries = pAccessEntries;
                        block.usAccessEntryCount = usAccessEntryCount;
                        block.pAsyncCtl = pAsyncCtl;
                        block.pRC = pRC;
                    });
}

KQZAPI LONG Qx3ListAccessLists(SIMSESSION *hSession, char *pszAccessName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return OneArg("ListAccessLists", FM_FN_LISTACCESSLISTS, hSession, &LISTACCESSLISTSDATA::pszAccessName,
                  pszAccessName, kOptionalAclName, pAsyncCtl, pRC);
}

KQZ_END_C
