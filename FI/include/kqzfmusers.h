/*
 * The library's users and groups, privilege sets and access lists as the
 * client interface administers them: the records a caller passes in and the
 * arrays the list calls return, the argument blocks of the calls and their
 * public entries.
 *
 * User and group names share one name space on the library server (a group
 * is a patron of group type). A privilege set is a named string of 400
 * flags; an access list is a library item whose entries grant a privilege
 * set to a user, a group or the public.
 *
 * The records stay in the caller's process and follow the rules of
 * kqzfmrec.h: fields in order, natural alignment. Returned arrays are one
 * block each, freed with ZarUdiFree.
 */
#ifndef KQZFMUSERS_H
#define KQZFMUSERS_H

#include "kqzfmlogon.h"
#include "kqzfmrec.h"

KQZ_BEGIN_C

#define FM_USERNAME_SIZE    27 /* 1 to 26 characters */
#define FM_PASSWORD_SIZE    9  /* 1 to 8 characters */
#define FM_PRIVNAME_SIZE    27
#define FM_PRIVDESC_SIZE    255
#define FM_PRIVSTRING_SIZE  401 /* 400 flags of '0' and '1' */
#define FM_OBJSERVNAME_SIZE 27
#define FM_COLLNAME_SIZE    81 /* definitions take at most 44 characters */
#define FM_ACLLISTNAME_SIZE 18
#define FM_ACLLISTDESC_SIZE 256

/* A user (250 bytes in its packed form). ListUser never returns a password:
 * szUserPassword comes back blank. */
typedef struct USERINFOSTRUCT {
    ULONG ulStruct;
    char szUserName[FM_USERNAME_SIZE];
    char szNewUserName[FM_USERNAME_SIZE]; /* read by ModifyUser with FM_MODUSER_NAME only */
    char szUserPassword[FM_PASSWORD_SIZE];
    char szPrivSetName[FM_PRIVNAME_SIZE];
    char szDfltACLItemID[FM_ITEMID_SIZE]; /* access list of the user's new items */
    char szDfltItemOwner[FM_USERNAME_SIZE];
    SHORT sPatronSecurity;
    SHORT sDfltItemSecurity;
    char szDfltObjServName[FM_OBJSERVNAME_SIZE];
    char szDfltCollName[FM_COLLNAME_SIZE];
} USERINFOSTRUCT;
#define USERINFOSTRUCT_SIZE   ((ULONG)sizeof(USERINFOSTRUCT))
#define USERINFOSTRUCT_STRUCT 250u /* the value of ulStruct, the packed size the record is known by */

/* A group of ListGroups and ListGroupsOfUser (35 bytes packed). */
typedef struct GROUPINFOSTRUCT {
    ULONG cbStruct;
    ULONG ulGroupID; /* the group's patron number */
    char szGroupName[FM_USERNAME_SIZE];
} GROUPINFOSTRUCT;
#define GROUPINFOSTRUCT_SIZE   ((ULONG)sizeof(GROUPINFOSTRUCT))
#define GROUPINFOSTRUCT_STRUCT 35u /* the value of cbStruct, the packed size the record is known by */

/* A member of ListUsersInGroup (35 bytes packed). */
typedef struct USERINGROUPINFO {
    ULONG cbStruct;
    ULONG ulUserID; /* the user's patron number */
    char szUserName[FM_USERNAME_SIZE];
} USERINGROUPINFO;
#define USERINGROUPINFO_SIZE   ((ULONG)sizeof(USERINGROUPINFO))
#define USERINGROUPINFO_STRUCT 35u /* the value of cbStruct, the packed size the record is known by */

/* A privilege set (689 bytes packed). */
typedef struct PRIVILEGESTRUCT {
    ULONG ulStruct;
    USHORT usPrivID; /* neither filled nor read */
    char szPrivName[FM_PRIVNAME_SIZE];
    char szPrivDesc[FM_PRIVDESC_SIZE];
    char szPrivilege[FM_PRIVSTRING_SIZE]; /* shorter strings are padded with '0' */
} PRIVILEGESTRUCT;
#define PRIVILEGESTRUCT_SIZE   ((ULONG)sizeof(PRIVILEGESTRUCT))
#define PRIVILEGESTRUCT_STRUCT 689u /* the value of ulStruct, the packed size the record is known by */

/* ulRowCommand of an access-list entry given to UpdateAccessList. */
#define FM_ACL_ROW_ADD    1
#define FM_ACL_ROW_CHANGE 2
#define FM_ACL_ROW_REMOVE 3
/* usPatronType of an access-list entry. */
#define FM_ACL_PATRON_PUBLIC 0
#define FM_ACL_PATRON_GROUP  2
#define FM_ACL_PATRON_USER   3

/* One access-list entry (66 bytes packed). On output ulRowCommand is 0 for
 * an entry attached to its list. */
typedef struct ACCESSDATA {
    ULONG cbStruct;
    ULONG ulRowCommand;
    ULONG usPatronType;
    char chPatron[FM_USERNAME_SIZE]; /* empty for the public */
    char chPrivName[FM_PRIVNAME_SIZE];
} ACCESSDATA;
#define ACCESSDATA_SIZE   ((ULONG)sizeof(ACCESSDATA))
#define ACCESSDATA_STRUCT 66u /* the value of cbStruct, the packed size the record is known by */

/* One access list of ListAccessLists (290 bytes in its 32-bit form); its
 * entries follow the summaries in the same block. */
typedef struct ACCESSLISTSUMMARY {
    ULONG cbStruct;
    ULONG ulACLID;
    char chAccessListName[FM_ACLLISTNAME_SIZE]; /* at most 16 characters kept */
    char chAccessListDesc[FM_ACLLISTDESC_SIZE]; /* a longer description is cut at 255 */
    LONG iACLRecordCount;
    ACCESSDATA *pAccessData; /* null when the list has no entries */
} ACCESSLISTSUMMARY;
#define ACCESSLISTSUMMARY_SIZE   ((ULONG)sizeof(ACCESSLISTSUMMARY))
#define ACCESSLISTSUMMARY_STRUCT 290u /* the value of cbStruct, the packed size the record is known by */

/* fModFlag of ModifyUser: the fields that change. */
#define FM_MODUSER_PASSWORD 0x001u
#define FM_MODUSER_PRIVSET  0x002u
#define FM_MODUSER_DFLTACL  0x004u
#define FM_MODUSER_OWNER    0x008u
#define FM_MODUSER_SECURITY 0x010u
#define FM_MODUSER_ITEMSECR 0x020u
#define FM_MODUSER_OBJSERV  0x040u
#define FM_MODUSER_COLL     0x080u
#define FM_MODUSER_NAME     0x100u /* rename to szNewUserName */

/* fModFlag of ModifyPrivSet. */
#define FM_MODPRIV_STRING 0x1u
#define FM_MODPRIV_DESC   0x2u
#define FM_MODPRIV_BOTH   0x4u

/* usACLAction of UpdateAccessList. */
#define FM_ACL_CREATE 1
#define FM_ACL_CHANGE 2
#define FM_ACL_DELETE 3

/* Function numbers (the time-out index of each call's requests). */
#define FM_FN_LISTGROUPSOFUSER    27
#define FM_FN_LISTACCESSLISTS     41
#define FM_FN_UPDATEACCESSLIST    57
#define FM_FN_CREATEPRIVSET       117
#define FM_FN_MODIFYPRIVSET       118
#define FM_FN_LISTPRIVSET         119
#define FM_FN_DELETEPRIVSET       120
#define FM_FN_ADDUSER             121
#define FM_FN_MODIFYUSER          122
#define FM_FN_LISTUSER            123
#define FM_FN_DELETEUSER          124
#define FM_FN_ADDGROUP            127
#define FM_FN_MODIFYGROUP         128
#define FM_FN_LISTGROUPS          129
#define FM_FN_DELETEGROUP         130
#define FM_FN_ADDUSERTOGROUP      131
#define FM_FN_REMOVEUSERFROMGROUP 132
#define FM_FN_LISTUSERSINGROUP    133

/* Codes of the calls (with 6243 to 6246, 6305 and 6306 of kqzfmlogon.h). */
#define FM_RC_USER_NOT_FOUND      6296 /* also: AddUserToGroup or RemoveUserFromGroup without a user name */
#define FM_RC_GROUP_NAME          8392 /* a group name missing or not valid */
#define FM_RC_PRIVSET_NAME        8403 /* a privilege-set name missing, or no set of the name */
#define FM_RC_USER_NAME_REQUIRED  8405
#define FM_RC_DFLT_OBJSERV_NEEDED 8408
#define FM_RC_DFLT_COLL_NEEDED    8409
#define FM_RC_ACL_ROW_COMMAND     8434 /* an entry's ulRowCommand not 1, 2 or 3 */
#define FM_RC_ACL_PATRON_TYPE     8435 /* an entry's usPatronType not 0 to 3 */
#define FM_RC_ACL_ENTRIES_MISSING 8436 /* a count without entries */
#define FM_RC_ACL_ACTION          8437 /* usACLAction not 1, 2 or 3 */
#define FM_RC_ACL_EXISTS          8466 /* the access list to create collides with an item */
#define FM_RC_ACL_UNKNOWN         8467 /* no access list of the name */
#define FM_RC_ACL_NAME            8483 /* the access-list name missing, or longer than an item name */

/* Codes of the entries' argument checks. */
#define FM_RC_GROUP_ARG        8396
#define FM_RC_NEW_GROUP_ARG    8397
#define FM_RC_PRIVNAME_ARG     8402
#define FM_RC_USER_ARG         8404
#define FM_RC_USERINFO_ARG     8406
#define FM_RC_PRIVSET_ARG      8410
#define FM_RC_ACLNAME_LIST_ARG 8442
#define FM_RC_ACL_ENTRIES_ARG  8480
#define FM_RC_ACL_DESC_ARG     8484

struct QX3SESSION;

/* ---- argument blocks ------------------------------------------------------- */

typedef struct ADDUSERDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USERINFOSTRUCT *pUserInfo;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} ADDUSERDATA;
#define ADDUSERDATA_SIZE ((USHORT)sizeof(ADDUSERDATA))

typedef struct MODIFYUSERDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    USERINFOSTRUCT *pUserInfo;
    ULONG fModFlag;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} MODIFYUSERDATA;
#define MODIFYUSERDATA_SIZE ((USHORT)sizeof(MODIFYUSERDATA))

/* DeleteUser, ListUser (null: every user), ListGroupsOfUser. */
typedef struct DELETEUSERDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszUserName;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} DELETEUSERDATA;
#define DELETEUSERDATA_SIZE ((USHORT)sizeof(DELETEUSERDATA))

typedef struct LISTUSERDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszUserName;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTUSERDATA;
#define LISTUSERDATA_SIZE ((USHORT)sizeof(LISTUSERDATA))

typedef struct LISTGROUPSOFUSERDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszUserName;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTGROUPSOFUSERDATA;
#define LISTGROUPSOFUSERDATA_SIZE ((USHORT)sizeof(LISTGROUPSOFUSERDATA))

/* AddGroup, DeleteGroup, ListGroups (null: every group), ListUsersInGroup. */
typedef struct ADDGROUPDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszGroupName;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} ADDGROUPDATA;
#define ADDGROUPDATA_SIZE ((USHORT)sizeof(ADDGROUPDATA))

typedef struct DELETEGROUPDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszGroupName;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} DELETEGROUPDATA;
#define DELETEGROUPDATA_SIZE ((USHORT)sizeof(DELETEGROUPDATA))

typedef struct LISTGROUPSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszGroupName;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTGROUPSDATA;
#define LISTGROUPSDATA_SIZE ((USHORT)sizeof(LISTGROUPSDATA))

typedef struct LISTUSERSINGROUPDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszGroupName;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTUSERSINGROUPDATA;
#define LISTUSERSINGROUPDATA_SIZE ((USHORT)sizeof(LISTUSERSINGROUPDATA))

typedef struct MODIFYGROUPDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszGroupName;
    char *pszNewGroupName;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} MODIFYGROUPDATA;
#define MODIFYGROUPDATA_SIZE ((USHORT)sizeof(MODIFYGROUPDATA))

/* Note the opposite order of the two names. */
typedef struct ADDUSERTOGROUPDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszGroupName;
    char *pszUserName;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} ADDUSERTOGROUPDATA;
#define ADDUSERTOGROUPDATA_SIZE ((USHORT)sizeof(ADDUSERTOGROUPDATA))

typedef struct REMOVEUSERFROMGROUPDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszUserName;
    char *pszGroupName;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} REMOVEUSERFROMGROUPDATA;
#define REMOVEUSERFROMGROUPDATA_SIZE ((USHORT)sizeof(REMOVEUSERFROMGROUPDATA))

typedef struct ADDPRIVILEGEDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    PRIVILEGESTRUCT *pPrivStruct;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} ADDPRIVILEGEDATA;
#define ADDPRIVILEGEDATA_SIZE ((USHORT)sizeof(ADDPRIVILEGEDATA))

typedef struct MODPRIVILEGEDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    PRIVILEGESTRUCT *pPrivStruct;
    ULONG fModFlag;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} MODPRIVILEGEDATA;
#define MODPRIVILEGEDATA_SIZE ((USHORT)sizeof(MODPRIVILEGEDATA))

typedef struct DELPRIVILEGEDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszPrivName;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} DELPRIVILEGEDATA;
#define DELPRIVILEGEDATA_SIZE ((USHORT)sizeof(DELPRIVILEGEDATA))

typedef struct LSTPRIVILEGEDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszPrivName; /* null: every privilege set */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LSTPRIVILEGEDATA;
#define LSTPRIVILEGEDATA_SIZE ((USHORT)sizeof(LSTPRIVILEGEDATA))

typedef struct UPDATEACCESSLISTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszACLName;
    char *pszACLDescription; /* may be null */
    USHORT usACLAction;
    ACCESSDATA *pAccessEntries; /* may be null */
    USHORT usAccessEntryCount;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} UPDATEACCESSLISTDATA;
#define UPDATEACCESSLISTDATA_SIZE ((USHORT)sizeof(UPDATEACCESSLISTDATA))

typedef struct LISTACCESSLISTSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszAccessName; /* null: every access list */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTACCESSLISTSDATA;
#define LISTACCESSLISTSDATA_SIZE ((USHORT)sizeof(LISTACCESSLISTSDATA))

/* ---- the implementations, run by the dispatcher under their call names ----- */

/* Each clears usParam, ulParam1 and ulParam2 and stores its code in ulRC.
 * A list returns usParam 1, ulParam1 its array (null when nothing came)
 * and ulParam2 the count; ListAccessLists returns the summaries' count. */
KQZAPI USHORT AddUser(void *pArgBlock);
KQZAPI USHORT ModifyUser(void *pArgBlock);
KQZAPI USHORT DeleteUser(void *pArgBlock);
KQZAPI USHORT ListUser(void *pArgBlock);
KQZAPI USHORT AddGroup(void *pArgBlock);
KQZAPI USHORT ModifyGroup(void *pArgBlock);
KQZAPI USHORT DeleteGroup(void *pArgBlock);
KQZAPI USHORT ListGroups(void *pArgBlock);
KQZAPI USHORT AddUserToGroup(void *pArgBlock);
KQZAPI USHORT RemoveUserFromGroup(void *pArgBlock);
KQZAPI USHORT ListUsersInGroup(void *pArgBlock);
KQZAPI USHORT ListGroupsOfUser(void *pArgBlock);
KQZAPI USHORT CreatePrivSet(void *pArgBlock);
/* No layer changes a privilege set: always 6288 with the library client's
 * 8718 as the extended error; delete the set and add it again instead. */
KQZAPI USHORT ModifyPrivSet(void *pArgBlock);
KQZAPI USHORT DeletePrivSet(void *pArgBlock);
KQZAPI USHORT ListPrivSet(void *pArgBlock);
/* On failure ulParam1 may hold the 1-based number of the failing entry. */
KQZAPI USHORT UpdateAccessList(void *pArgBlock);
KQZAPI USHORT ListAccessLists(void *pArgBlock);

/* ---- public entries ---------------------------------------------------------- */

KQZAPI LONG Qx3AddUser(SIMSESSION *hSession, USERINFOSTRUCT *pUserInfo, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ModifyUser(SIMSESSION *hSession, USERINFOSTRUCT *pUserInfo, ULONG fModFlag, ASYNCCTLSTRUCT *pAsyncCtl,
                          RCSTRUCT *pRC);
KQZAPI LONG Qx3DeleteUser(SIMSESSION *hSession, char *pszUserName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ListUser(SIMSESSION *hSession, char *pszUserName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ListGroupsOfUser(SIMSESSION *hSession, char *pszUserName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3AddGroup(SIMSESSION *hSession, char *pszGroupName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3DeleteGroup(SIMSESSION *hSession, char *pszGroupName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ModifyGroup(SIMSESSION *hSession, char *pszGroupName, char *pszNewGroupName, ASYNCCTLSTRUCT *pAsyncCtl,
                           RCSTRUCT *pRC);
KQZAPI LONG Qx3ListGroups(SIMSESSION *hSession, char *pszGroupName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ListUsersInGroup(SIMSESSION *hSession, char *pszGroupName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3AddUserToGroup(SIMSESSION *hSession, char *pszGroupName, char *pszUserName, ASYNCCTLSTRUCT *pAsyncCtl,
                              RCSTRUCT *pRC);
/* The group name comes first, as in Qx3AddUserToGroup. */
KQZAPI LONG Qx3RemoveUserFromGroup(SIMSESSION *hSession, char *pszGroupName, char *pszUserName,
                                   ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3CreatePrivSet(SIMSESSION *hSession, PRIVILEGESTRUCT *pPrivStruct, ASYNCCTLSTRUCT *pAsyncCtl,
                             RCSTRUCT *pRC);
KQZAPI LONG Qx3ModifyPrivSet(SIMSESSION *hSession, PRIVILEGESTRUCT *pPrivStruct, ULONG fModFlag,
                             ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3DeletePrivSet(SIMSESSION *hSession, char *pszPrivName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ListPrivSet(SIMSESSION *hSession, char *pszPrivName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3UpdateAccessList(SIMSESSION *hSession, char *pszACLName, char *pszACLDescription, USHORT usACLAction,
                                ACCESSDATA *pAccessEntries, USHORT usAccessEntryCount, ASYNCCTLSTRUCT *pAsyncCtl,
                                RCSTRUCT *pRC);
KQZAPI LONG Qx3ListAccessLists(SIMSESSION *hSession, char *pszAccessName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);

KQZ_END_C

#endif
