// The public entries of users and groups, privilege sets and access lists.
#include "kqzentry.h"
#include "kqzfmusers.h"

namespace {

using kqz::api::Describe;
using kqz::api::DispatchBlock;
using kqz::api::kNoChecks;
using kqz::api::kString;
using kqz::api::PointerArg;
using kqz::api::PointerEntry;
using kqz::api::TwoPointerEntry;

constexpr PointerArg kUserName{kString, FM_RC_USER_ARG, true};
constexpr PointerArg kOptionalUserName{kString, FM_RC_USER_ARG, false};
constexpr PointerArg kGroupName{kString, FM_RC_GROUP_ARG, true};
constexpr PointerArg kOptionalGroupName{kString, FM_RC_GROUP_ARG, false};
constexpr PointerArg kNewGroupName{kString, FM_RC_NEW_GROUP_ARG, true};
constexpr PointerArg kPrivName{kString, FM_RC_PRIVNAME_ARG, true};
constexpr PointerArg kOptionalPrivName{kString, FM_RC_PRIVNAME_ARG, false};
constexpr PointerArg kUserRecord{USERINFOSTRUCT_SIZE, FM_RC_USERINFO_ARG, true};
constexpr PointerArg kPrivRecord{PRIVILEGESTRUCT_SIZE, FM_RC_PRIVSET_ARG, true};
constexpr PointerArg kOptionalAclName{kString, FM_RC_ACLNAME_LIST_ARG, false};

// An entry whose block holds a record and its change flags.
template <typename Block, typename T>
LONG RecordAndFlags(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, T *Block::*field, T *value,
                    ULONG fModFlag, PointerArg a, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry(pszName, ulFunction, hSession, field, value, a, pAsyncCtl, pRC,
                        [&](Block &b) { b.fModFlag = fModFlag; });
}

// An entry of a group name and a user name; the group name is checked
// first, whichever comes first in the block.
template <typename Block>
LONG GroupAndUser(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, char *pszGroupName, char *pszUserName,
                  ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return TwoPointerEntry(pszName, ulFunction, hSession, &Block::pszGroupName, pszGroupName, kGroupName,
                           &Block::pszUserName, pszUserName, kUserName, pAsyncCtl, pRC);
}

} // namespace

KQZ_BEGIN_C

KQZAPI LONG Qx3AddUser(SIMSESSION *hSession, USERINFOSTRUCT *pUserInfo, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("AddUser", FM_FN_ADDUSER, hSession, &ADDUSERDATA::pUserInfo, pUserInfo, kUserRecord, pAsyncCtl,
                        pRC);
}

KQZAPI LONG Qx3ModifyUser(SIMSESSION *hSession, USERINFOSTRUCT *pUserInfo, ULONG fModFlag, ASYNCCTLSTRUCT *pAsyncCtl,
                          RCSTRUCT *pRC)
{
    return RecordAndFlags("ModifyUser", FM_FN_MODIFYUSER, hSession, &MODIFYUSERDATA::pUserInfo, pUserInfo, fModFlag,
                          kUserRecord, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3DeleteUser(SIMSESSION *hSession, char *pszUserName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("DeleteUser", FM_FN_DELETEUSER, hSession, &DELETEUSERDATA::pszUserName, pszUserName, kUserName,
                        pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListUser(SIMSESSION *hSession, char *pszUserName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("ListUser", FM_FN_LISTUSER, hSession, &LISTUSERDATA::pszUserName, pszUserName,
                        kOptionalUserName, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListGroupsOfUser(SIMSESSION *hSession, char *pszUserName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("ListGroupsOfUser", FM_FN_LISTGROUPSOFUSER, hSession, &LISTGROUPSOFUSERDATA::pszUserName,
                        pszUserName, kUserName, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3AddGroup(SIMSESSION *hSession, char *pszGroupName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("AddGroup", FM_FN_ADDGROUP, hSession, &ADDGROUPDATA::pszGroupName, pszGroupName, kGroupName,
                        pAsyncCtl, pRC);
}

KQZAPI LONG Qx3DeleteGroup(SIMSESSION *hSession, char *pszGroupName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("DeleteGroup", FM_FN_DELETEGROUP, hSession, &DELETEGROUPDATA::pszGroupName, pszGroupName,
                        kGroupName, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ModifyGroup(SIMSESSION *hSession, char *pszGroupName, char *pszNewGroupName, ASYNCCTLSTRUCT *pAsyncCtl,
                           RCSTRUCT *pRC)
{
    return TwoPointerEntry("ModifyGroup", FM_FN_MODIFYGROUP, hSession, &MODIFYGROUPDATA::pszGroupName, pszGroupName,
                           kGroupName, &MODIFYGROUPDATA::pszNewGroupName, pszNewGroupName, kNewGroupName, pAsyncCtl,
                           pRC);
}

KQZAPI LONG Qx3ListGroups(SIMSESSION *hSession, char *pszGroupName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("ListGroups", FM_FN_LISTGROUPS, hSession, &LISTGROUPSDATA::pszGroupName, pszGroupName,
                        kOptionalGroupName, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListUsersInGroup(SIMSESSION *hSession, char *pszGroupName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("ListUsersInGroup", FM_FN_LISTUSERSINGROUP, hSession, &LISTUSERSINGROUPDATA::pszGroupName,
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
    return PointerEntry("CreatePrivSet", FM_FN_CREATEPRIVSET, hSession, &ADDPRIVILEGEDATA::pPrivStruct, pPrivStruct,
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
    return PointerEntry("DeletePrivSet", FM_FN_DELETEPRIVSET, hSession, &DELPRIVILEGEDATA::pszPrivName, pszPrivName,
                        kPrivName, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListPrivSet(SIMSESSION *hSession, char *pszPrivName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("ListPrivSet", FM_FN_LISTPRIVSET, hSession, &LSTPRIVILEGEDATA::pszPrivName, pszPrivName,
                        kOptionalPrivName, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3UpdateAccessList(SIMSESSION *hSession, char *pszACLName, char *pszACLDescription, USHORT usACLAction,
                                ACCESSDATA *pAccessEntries, USHORT usAccessEntryCount, ASYNCCTLSTRUCT *pAsyncCtl,
                                RCSTRUCT *pRC)
{
    UPDATEACCESSLISTDATA block{};
    PARMDESC desc[] = {
        {},
        Describe(kString, FM_RC_ACL_NAME, true, &block.pszACLName),
        Describe(kString, FM_RC_ACL_DESC_ARG, false, &block.pszACLDescription),
        Describe(ULONG{usAccessEntryCount} * ACCESSDATA_SIZE, FM_RC_ACL_ENTRIES_ARG, false, &block.pAccessEntries)};
    return DispatchBlock("UpdateAccessList", FM_FN_UPDATEACCESSLIST, hSession, pAsyncCtl, pRC, block, desc, 4,
                         kNoChecks, [&] {
                             block.pszACLName = pszACLName;
                             block.pszACLDescription = pszACLDescription;
                             block.usACLAction = usACLAction;
                             block.pAccessEntries = pAccessEntries;
                             block.usAccessEntryCount = usAccessEntryCount;
                         });
}

KQZAPI LONG Qx3ListAccessLists(SIMSESSION *hSession, char *pszAccessName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("ListAccessLists", FM_FN_LISTACCESSLISTS, hSession, &LISTACCESSLISTSDATA::pszAccessName,
                        pszAccessName, kOptionalAclName, pAsyncCtl, pRC);
}

KQZ_END_C
