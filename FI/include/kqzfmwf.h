/*
 * Work-basket and work-flow definitions of the client interface.
 *
 * A work basket and a work flow are each one definition item of the library:
 * index class 2 for baskets, 3 for flows, named "KQZ$WB" or "KQZ$WF"
 * followed by the item's own id. The definition's properties are the item's
 * attribute values; a flow's baskets, in order, are links from the flow's
 * item to the baskets' items. CreateWorkBasket, ModifyWorkBasket,
 * DeleteWorkBasket, CreateWorkFlow, ModifyWorkFlow and DeleteWorkFlow keep
 * them; ListWorkBaskets, ListWorkFlows, GetWorkBasketInfo and GetWorkFlowInfo
 * read them, from the session's caches when it keeps them and from the
 * library server otherwise. The definition calls leave the caches as they
 * are: a session sees a change at its next logon.
 *
 * The records stay in the caller's process and follow the rules of
 * kqzfmrec.h: fields in order, natural alignment, addresses pointer-sized.
 * cbStruct and ulStruct hold the sizes here; each record's comment names its
 * packed 32-bit size. The header compiles as C11 and as C++.
 */
#ifndef KQZFMWF_H
#define KQZFMWF_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

struct QX3SESSION;

#define FM_WF_NAME_SIZE       31  /* a work flow's name: 30 characters and a NUL */
#define FM_WB_NAME_SIZE       81  /* a work basket's name: 80 characters and a NUL */
#define FM_WF_ACLNAME_SIZE    18  /* the definition's access-list name */
#define FM_WB_USRFUN_SIZE     33  /* the user exit's function */
#define FM_WB_USRDLL_SIZE     9   /* the user exit's module: 8 characters and a NUL */
#define FM_WF_PRIVSTRING_SIZE 401 /* 400 characters '0'/'1' and a NUL */

/* cmdHistoryLogDisposition of a work flow. */
#define FM_WF_HISTORY_1 1
#define FM_WF_HISTORY_2 2

/* A work flow (464 bytes packed): the input of CreateWorkFlow and
 * ModifyWorkFlow, the result of GetWorkFlowInfo. pWbIds holds usNbrWbIds
 * work-basket item ids of FM_ITEMID_SIZE bytes each, in flow order; a
 * GetWorkFlowInfo result's pWbIds is a block of its own that the caller
 * frees too. */
typedef struct WFINFOSTRUCT {
    ULONG cbStruct; /* WFINFOSTRUCT_STRUCT */
    char szWorkFlowName[FM_WF_NAME_SIZE];
    char chAccessListName[FM_WF_ACLNAME_SIZE];
    USHORT cmdHistoryLogDisposition; /* FM_WF_HISTORY_* */
    USHORT usNbrItemsinWf;           /* output only */
    USHORT usNbrWbIds;
    char *pWbIds;
    char szWorkFlowPrivString[FM_WF_PRIVSTRING_SIZE]; /* output only */
} WFINFOSTRUCT;
#define WFINFOSTRUCT_SIZE   ((ULONG)sizeof(WFINFOSTRUCT))
#define WFINFOSTRUCT_STRUCT 464u /* the value of cbStruct, the packed size the record is known by */

/* A work basket (556 bytes packed): the input of CreateWorkBasket and
 * ModifyWorkBasket, the result of GetWorkBasketInfo. An empty szWBUsrFun or
 * szWBUsrDLL is stored as no value. */
typedef struct WORKBASKETINFOSTRUCT {
    ULONG cbStruct; /* WORKBASKETINFOSTRUCT_STRUCT */
    char szWorkBasketName[FM_WB_NAME_SIZE];
    char chAccessListName[FM_WF_ACLNAME_SIZE];
    USHORT usWBLoadLimit; /* 0xFFFF: no limit */
    BOOL32 bRemoveAfterIndex;
    BOOL32 bSystemCntl;
    char szWBUsrFun[FM_WB_USRFUN_SIZE];
    char szWBUsrDLL[FM_WB_USRDLL_SIZE];
    char szWorkBasketPrivString[FM_WF_PRIVSTRING_SIZE]; /* output only */
} WORKBASKETINFOSTRUCT;
#define WORKBASKETINFOSTRUCT_SIZE   ((ULONG)sizeof(WORKBASKETINFOSTRUCT))
#define WORKBASKETINFOSTRUCT_STRUCT 556u /* the value of cbStruct, the packed size the record is known by */

/* One entry of the lists of ListWorkFlows and ListWorkBaskets (102 bytes). */
typedef struct WFLISTSTRUCT {
    ULONG ulStruct; /* WFLISTSTRUCT_STRUCT */
    char itemidWF[FM_ITEMID_SIZE];
    char szWorkFlowName[FM_WB_NAME_SIZE];
} WFLISTSTRUCT;
#define WFLISTSTRUCT_SIZE   ((ULONG)sizeof(WFLISTSTRUCT))
#define WFLISTSTRUCT_STRUCT 102u /* the value of ulStruct, the packed size the record is known by */

/* The attribute numbers of a definition class (16 bytes). A work flow's
 * uses only the first three fields: the class, the name and the history-log
 * disposition. */
typedef struct WORKBASKETATTRIDS {
    USHORT usViewID;
    USHORT usAttrWBName;
    USHORT usAttrACL;
    USHORT usAttrWBLoadLimit;
    USHORT usAttrWBRmvAfterIdx;
    USHORT usAttrWBSystemCtl;
    USHORT usAttrWBUsrDLL;
    USHORT usAttrWBUsrFun;
} WORKBASKETATTRIDS;

/* The definition classes and their attribute numbers. */
#define FM_WB_CLASS           2
#define FM_WB_ATTR_NAME       4
#define FM_WB_ATTR_LOADLIMIT  5
#define FM_WB_ATTR_RMVAFTER   6
#define FM_WB_ATTR_SYSTEMCNTL 7
#define FM_WB_ATTR_USRFUN     8
#define FM_WB_ATTR_USRDLL     9
#define FM_WF_CLASS           3
#define FM_WF_ATTR_NAME       10
#define FM_WF_ATTR_HISTORY    11

/* ---- argument blocks ---------------------------------------------------- */

/* 22 bytes in its 32-bit form. pWbIds travels beside the record so that an
 * asynchronous call copies the work-basket ids with the block; the call
 * puts it into the record's pWbIds. */
typedef struct CREATEWORKFLOWDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    WFINFOSTRUCT *pwfInfo;
    char *pWbIds;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} CREATEWORKFLOWDATA;
#define CREATEWORKFLOWDATA_SIZE ((USHORT)sizeof(CREATEWORKFLOWDATA))

/* 22 bytes in its 32-bit form. */
typedef struct MODIFYWORKFLOWDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidWF;
    WFINFOSTRUCT *pwfInfo;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} MODIFYWORKFLOWDATA;
#define MODIFYWORKFLOWDATA_SIZE ((USHORT)sizeof(MODIFYWORKFLOWDATA))

/* 18 bytes in its 32-bit form. */
typedef struct DELETEWORKFLOWDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidWF;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} DELETEWORKFLOWDATA;
#define DELETEWORKFLOWDATA_SIZE ((USHORT)sizeof(DELETEWORKFLOWDATA))

/* 18 bytes in its 32-bit form. */
typedef struct CREATEWORKBASKETDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    WORKBASKETINFOSTRUCT *pWorkBasketInfo;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} CREATEWORKBASKETDATA;
#define CREATEWORKBASKETDATA_SIZE ((USHORT)sizeof(CREATEWORKBASKETDATA))

/* 22 bytes in its 32-bit form. */
typedef struct MODIFYWORKBASKETDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pWBitemID;
    WORKBASKETINFOSTRUCT *pWorkBasketInfo;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} MODIFYWORKBASKETDATA;
#define MODIFYWORKBASKETDATA_SIZE ((USHORT)sizeof(MODIFYWORKBASKETDATA))

/* 18 bytes in its 32-bit form. */
typedef struct DELETEWORKBASKETDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pWBitemID;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} DELETEWORKBASKETDATA;
#define DELETEWORKBASKETDATA_SIZE ((USHORT)sizeof(DELETEWORKBASKETDATA))

/* 14 bytes in its 32-bit form. */
typedef struct LISTWORKBASKETDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTWORKBASKETDATA;
#define LISTWORKBASKETDATA_SIZE ((USHORT)sizeof(LISTWORKBASKETDATA))

/* 14 bytes in its 32-bit form. */
typedef struct LISTWORKFLOWSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} LISTWORKFLOWSDATA;
#define LISTWORKFLOWSDATA_SIZE ((USHORT)sizeof(LISTWORKFLOWSDATA))

/* 18 bytes in its 32-bit form. */
typedef struct GETWORKBASKETINFODATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidWB;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETWORKBASKETINFODATA;
#define GETWORKBASKETINFODATA_SIZE ((USHORT)sizeof(GETWORKBASKETINFODATA))

/* 22 bytes in its 32-bit form. fItemCount also counts the items whose
 * workslip names the flow. */
typedef struct GETWORKFLOWINFODATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszWorkflowItemID;
    ASYNCCTLSTRUCT *pAsyncCtl;
    BOOL32 fItemCount;
    RCSTRUCT *pRC;
} GETWORKFLOWINFODATA;
#define GETWORKFLOWINFODATA_SIZE ((USHORT)sizeof(GETWORKFLOWINFODATA))

/* 18 bytes in its 32-bit form: the items that are in a work flow. */
typedef struct XREFWORKFLOWDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pszWorkflowItemID;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} XREFWORKFLOWDATA;
#define XREFWORKFLOWDATA_SIZE ((USHORT)sizeof(XREFWORKFLOWDATA))

/* ---- codes and function numbers ----------------------------------------- */

#define FM_RC_WB_UNKNOWN           6266 /* GetWorkBasketInfo: no such work basket */
#define FM_RC_BAD_HISTORY_DISP     8153 /* cmdHistoryLogDisposition neither 1 nor 2 */
#define FM_RC_WF_ACL_NOT_FOUND     8368 /* no access list of the given name */
#define FM_RC_NO_WB_NAME           8451
#define FM_RC_WB_HOLDS_ITEMS       8457
#define FM_RC_WB_LINKED            8458 /* link rows name the work basket */
#define FM_RC_WB_AWAITED           8459 /* suspended items return to the work basket */
#define FM_RC_NO_WB_ID             8460
#define FM_RC_NOT_A_WORKBASKET     8470 /* also: a work basket not in the session's cache */
#define FM_RC_WF_HOLDS_ITEMS       8475
#define FM_RC_WF_UNKNOWN           8477
#define FM_RC_WB_IDS_MISSING       8478 /* usNbrWbIds not 0 with no pWbIds */
#define FM_RC_WF_ACL_NAME_REQUIRED 8485

/* The codes of the entries' descriptors. */
#define FM_RC_BAD_WB_ID_ARG 8299
#define FM_RC_BAD_WB_RECORD 8465
#define FM_RC_BAD_WF_RECORD 8481
#define FM_RC_BAD_WF_ID_ARG 8482

#define FM_FN_CREATEWORKFLOW    13
#define FM_FN_DELETEWORKFLOW    19
#define FM_FN_LISTWORKFLOWS     28
#define FM_FN_MODIFYWORKFLOW    32
#define FM_FN_GETWORKBASKETINFO 38
#define FM_FN_GETWORKFLOWINFO   40
#define FM_FN_XREFWORKFLOW      60
#define FM_FN_CREATEWORKBASKET  140
#define FM_FN_DELETEWORKBASKET  141
#define FM_FN_LISTWORKBASKETS   142
#define FM_FN_MODIFYWORKBASKET  143

/* The implementations, run by the dispatcher under their call names. Each
 * clears usParam, ulParam1 and ulParam2 and stores its code in ulRC. The
 * creates return the new definition's item id (FM_ITEMID_SIZE bytes) in
 * ulParam1; the lists an array of WFLISTSTRUCT in ulParam1 (NULL when none)
 * and its count in ulParam2; the information calls their record in
 * ulParam1. The caller frees every returned block with ZarUdiFree. */
KQZAPI USHORT CreateWorkBasket(void *pArgBlock);
KQZAPI USHORT ModifyWorkBasket(void *pArgBlock);
KQZAPI USHORT DeleteWorkBasket(void *pArgBlock);
KQZAPI USHORT CreateWorkFlow(void *pArgBlock);
KQZAPI USHORT ModifyWorkFlow(void *pArgBlock);
KQZAPI USHORT DeleteWorkFlow(void *pArgBlock);
KQZAPI USHORT ListWorkBaskets(void *pArgBlock);
KQZAPI USHORT ListWorkFlows(void *pArgBlock);
KQZAPI USHORT GetWorkBasketInfo(void *pArgBlock);
KQZAPI USHORT GetWorkFlowInfo(void *pArgBlock);

/* ---- public entries ------------------------------------------------------ */

/* Each returns the call's code sign-extended; results in the RCSTRUCT. */
KQZAPI LONG Qx3CreateWorkBasket(SIMSESSION *hSession, WORKBASKETINFOSTRUCT *pWorkBasketInfo, ASYNCCTLSTRUCT *pAsyncCtl,
                                RCSTRUCT *pRC);
KQZAPI LONG Qx3ModifyWorkBasket(SIMSESSION *hSession, char *pWBitemID, WORKBASKETINFOSTRUCT *pWorkBasketInfo,
                                ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3DeleteWorkBasket(SIMSESSION *hSession, char *pWBitemID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ListWorkBaskets(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3GetWorkBasketInfo(SIMSESSION *hSession, char *pitemidWB, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3CreateWorkFlow(SIMSESSION *hSession, WFINFOSTRUCT *pwfInfo, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ModifyWorkFlow(SIMSESSION *hSession, char *pitemidWF, WFINFOSTRUCT *pwfInfo, ASYNCCTLSTRUCT *pAsyncCtl,
                              RCSTRUCT *pRC);
KQZAPI LONG Qx3DeleteWorkFlow(SIMSESSION *hSession, char *pitemidWF, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ListWorkFlows(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3GetWorkFlowInfo(SIMSESSION *hSession, char *pszWorkflowItemID, ULONG fCountItems,
                               ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
/* The items in a work flow: an array of FM_ITEMID_SIZE-byte ids in ulParam1,
 * their number in ulParam2. */
KQZAPI LONG Qx3XrefWorkFlow(SIMSESSION *hSession, char *pszWorkflowItemID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);

KQZ_END_C

#endif
