/*
 * Work in process: the argument blocks of the calls that move an item
 * through work flows (StartWorkFlow, RouteWipItem, ChangeWorkFlow,
 * CompleteWorkFlow, RemoveFromWorkFlow) and of the work-basket item calls
 * (AddWorkBasketItem, RemoveWorkBasketItem, GetNextWorkBasketItem,
 * Set/GetWorkBasketItemPriority, GetNextWorkBasketInWorkFlow), their codes,
 * function numbers, status bits and history events, and their public
 * entries.
 *
 * The blocks stay in the caller's process and follow the rules of
 * kqzfmrec.h: fields in order, natural alignment, addresses pointer-sized.
 * cbStruct holds the size here; each block's comment names its 32-bit size.
 * The header compiles as C11 and as C++.
 */
#ifndef KQZFMWIP_H
#define KQZFMWIP_H

#include "kqzfmitem.h"
#include "kqzfmrec.h"
#include "kqzfmwf.h"

KQZ_BEGIN_C

struct QX3SESSION;

/* ---- priorities and status ---------------------------------------------- */

#define FM_PRIORITY_MAX     31999
#define FM_PRIORITY_KEEP    60000 /* leave the priority as it is */
#define FM_PRIORITY_DEFAULT 60001 /* the index class's default priority */

/* Bits of an item's work-in-process status. */
#define FM_WIP_ROUTED      0x01u /* routed while it could not be completed */
#define FM_WIP_IN_FLOW     0x02u
#define FM_WIP_NO_COMPLETE 0x04u
#define FM_WIP_REMOVED     0x08u
#define FM_WIP_COMPLETED   0x10u
#define FM_WIP_SUSPENDED   0x20u
#define FM_WIP_ACTIVATED   0x40u
/* The marks that every work-flow change keeps. */
#define FM_WIP_KEPT (FM_WIP_SUSPENDED | FM_WIP_ACTIVATED)

/* ---- argument blocks ---------------------------------------------------- */

/* 32 bytes in its 32-bit form. */
typedef struct STARTWORKFLOWDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidItem;
    char *pszWorkflowItemID; /* the work flow's definition item */
    USHORT usInitialPriority;
    char *pitemidWB;  /* the start basket; null: the flow's first */
    BOOL32 fOverload; /* TRUE ignores the basket's load limit */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} STARTWORKFLOWDATA;
#define STARTWORKFLOWDATA_SIZE ((USHORT)sizeof(STARTWORKFLOWDATA))

/* 28 bytes in its 32-bit form. */
typedef struct ROUTEWIPITEMDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidWipItem;
    char *pitemidWB; /* the target basket */
    BOOL32 fOverload;
    SHORT sPriority;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} ROUTEWIPITEMDATA;
#define ROUTEWIPITEMDATA_SIZE ((USHORT)sizeof(ROUTEWIPITEMDATA))

/* 22 bytes in its 32-bit form. */
typedef struct CHANGEWORKFLOWDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidWipItem;
    char *pszWorkflowItemID; /* the new flow */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} CHANGEWORKFLOWDATA;
#define CHANGEWORKFLOWDATA_SIZE ((USHORT)sizeof(CHANGEWORKFLOWDATA))

/* 18 bytes in its 32-bit form. */
typedef struct COMPLETEWORKFLOWDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidWipItem;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} COMPLETEWORKFLOWDATA;
#define COMPLETEWORKFLOWDATA_SIZE ((USHORT)sizeof(COMPLETEWORKFLOWDATA))

/* 18 bytes in its 32-bit form. */
typedef struct REMOVEFROMWORKFLOWDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidWipItem;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} REMOVEFROMWORKFLOWDATA;
#define REMOVEFROMWORKFLOWDATA_SIZE ((USHORT)sizeof(REMOVEFROMWORKFLOWDATA))

/* 28 bytes in its 32-bit form. */
typedef struct ADDWORKBASKETITEMDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidWB;
    char *pitemidItem;
    USHORT usInitialPriority;
    BOOL32 fOverload;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} ADDWORKBASKETITEMDATA;
#define ADDWORKBASKETITEMDATA_SIZE ((USHORT)sizeof(ADDWORKBASKETITEMDATA))

/* 22 bytes in its 32-bit form. */
typedef struct REMOVEWORKBASKETITEMDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidWB;
    char *pitemidItem;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} REMOVEWORKBASKETITEMDATA;
#define REMOVEWORKBASKETITEMDATA_SIZE ((USHORT)sizeof(REMOVEWORKBASKETITEMDATA))

/* 24 bytes in its 32-bit form. */
typedef struct GETNEXTWORKBASKETITEMDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidWB;
    BOOL32 fOpen;         /* open the item's attributes too */
    USHORT usAccessLevel; /* FM_ACCESS_READ or FM_ACCESS_UPDATE, with fOpen */
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETNEXTWORKBASKETITEMDATA;
#define GETNEXTWORKBASKETITEMDATA_SIZE ((USHORT)sizeof(GETNEXTWORKBASKETITEMDATA))

/* 20 bytes in its 32-bit form. */
typedef struct SETWORKBASKETITEMPRIORITYDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidWBItem;
    USHORT usPriorityValue;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} SETWORKBASKETITEMPRIORITYDATA;
#define SETWORKBASKETITEMPRIORITYDATA_SIZE ((USHORT)sizeof(SETWORKBASKETITEMPRIORITYDATA))

/* 18 bytes in its 32-bit form. */
typedef struct GETWORKBASKETITEMPRIORITYDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidWBItem;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} GETWORKBASKETITEMPRIORITYDATA;
#define GETWORKBASKETITEMPRIORITYDATA_SIZE ((USHORT)sizeof(GETWORKBASKETITEMPRIORITYDATA))

/* 18 bytes in its 32-bit form. */
typedef struct NEXTWORKBASKETINWORKFLOWDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    char *pitemidWipItem;
    ASYNCCTLSTRUCT *pAsyncCtl;
    RCSTRUCT *pRC;
} NEXTWORKBASKETINWORKFLOWDATA;
#define NEXTWORKBASKETINWORKFLOWDATA_SIZE ((USHORT)sizeof(NEXTWORKBASKETINWORKFLOWDATA))

/* ---- codes and function numbers ----------------------------------------- */

/* With those of kqzfmitem.h and kqzfmtrans.h: 6066 no workslip (or not in a
 * flow), 6213 no item id, 6215 bad access level, 6225 neither a folder nor a
 * document, 6250 another user holds the item, 6266 the work flow is not in
 * the session cache, 8470 the work basket is not, 8477 the work flow is not
 * (kqzfmwf.h). */
#define FM_RC_ALREADY_IN_BASKET 4060 /* routed to the basket it is in */
#define FM_RC_BAD_PRIORITY      8109
#define FM_RC_NO_WBITEM_ID      8150
#define FM_RC_NO_BASKET_ID      8151 /* RemoveWorkBasketItem */
#define FM_RC_BAD_OPEN_FLAG     8135
#define FM_RC_BAD_OVERLOAD_FLAG 8136
#define FM_RC_NOT_IN_WORKFLOW   8168 /* in no flow, or cannot be completed */
#define FM_RC_NO_CLASS_PRIORITY 8177
#define FM_RC_IN_WORKFLOW       8464 /* already in a work flow */
#define FM_RC_WB_FULL           8472 /* at or above its load limit */
#define FM_RC_WF_NO_BASKETS     8473
#define FM_RC_HAS_WORKSLIP      8476
#define FM_RC_NO_WORKSLIP       8486
#define FM_RC_WB_EMPTY          8487
#define FM_RC_NO_INDEX_CLASS    8497
/* The entries' argument codes. */
#define FM_RC_WBITEM_ARG  8279
#define FM_RC_WIPITEM_ARG 8300

#define FM_FN_ADDWORKBASKETITEM           3
#define FM_FN_CHANGEWORKFLOW              5
#define FM_FN_COMPLETEWORKFLOW            9
#define FM_FN_GETNEXTWORKBASKETITEM       34
#define FM_FN_GETWORKBASKETITEMPRIORITY   39
#define FM_FN_GETNEXTWORKBASKETINWORKFLOW 46
#define FM_FN_REMOVEFROMWORKFLOW          47
#define FM_FN_REMOVEWORKBASKETITEM        48
#define FM_FN_ROUTEWIPITEM                49
#define FM_FN_SETWORKBASKETITEMPRIORITY   52
#define FM_FN_STARTWORKFLOW               54

/* History events of work in process. */
#define FM_EVENT_WF_START      2
#define FM_EVENT_WF_ROUTE      3
#define FM_EVENT_WF_CHANGE     4
#define FM_EVENT_WF_REMOVE     5
#define FM_EVENT_WF_COMPLETE   6
#define FM_EVENT_WB_ENTER      9
#define FM_EVENT_WB_REMOVE     10
#define FM_EVENT_WB_PRIORITY   11
#define FM_EVENT_WF_START_LOG  20 /* the flow's history-log disposition is 2 */
#define FM_EVENT_WF_CHANGE_LOG 21
#define FM_WF_HISTORY_LOG      2

/* ---- public entries ------------------------------------------------------ */

/* Each returns the call's code sign-extended; results in the RCSTRUCT. */
KQZAPI LONG Qx3StartWorkFlow(SIMSESSION *hSession, char *pitemidItem, char *pszWorkflowItemID, char *pitemidWB,
                             ULONG fOverload, USHORT usInitialPriority, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3RouteWipItem(SIMSESSION *hSession, char *pitemidWipItem, char *pitemidWB, ULONG fOverload,
                            SHORT sPriority, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3ChangeWorkFlow(SIMSESSION *hSession, char *pitemidWipItem, char *pszWorkflowItemID,
                              ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3CompleteWorkFlow(SIMSESSION *hSession, char *pitemidWipItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3RemoveFromWorkFlow(SIMSESSION *hSession, char *pitemidWipItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3GetNextWorkBasketInWorkFlow(SIMSESSION *hSession, char *pitemidWipItem, ASYNCCTLSTRUCT *pAsyncCtl,
                                           RCSTRUCT *pRC);
KQZAPI LONG Qx3AddWorkBasketItem(SIMSESSION *hSession, char *pitemidWB, char *pitemidItem, USHORT usInitialPriority,
                                 ULONG fOverload, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3RemoveWorkBasketItem(SIMSESSION *hSession, char *pitemidWB, char *pitemidItem, ASYNCCTLSTRUCT *pAsyncCtl,
                                    RCSTRUCT *pRC);
KQZAPI LONG Qx3GetNextWorkBasketItem(SIMSESSION *hSession, char *pitemidWB, ULONG fOpen, USHORT usAccessLevel,
                                     ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG Qx3GetWorkBasketItemPriority(SIMSESSION *hSession, char *pitemidWBItem, ASYNCCTLSTRUCT *pAsyncCtl,
                                         RCSTRUCT *pRC);
KQZAPI LONG Qx3SetWorkBasketItemPriority(SIMSESSION *hSession, char *pitemidWBItem, USHORT usPriorityValue,
                                         ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);

KQZ_END_C

#endif
