/*
 * Document parts through the client interface: the identity of a part (OBJ),
 * the handle of an opened part (OBJACC), the storage-management settings of
 * a new or changed part (SMS), the description of a stored part
 * (OBJINFOSTRUCT), the argument blocks of the document-part calls, their
 * codes and function numbers, and the public entries of KQZOFO.
 *
 * The entries check what they can before dispatch and hand the block to the
 * operation of the same name in KQZOFO2. An OBJACC is an internal handle of
 * kind FM_HANDLE_OBJACC: it is registered when an operation hands it out,
 * every later call takes a use of it first (6205 when it is not a live one),
 * and only CloseObject frees it, at its last use.
 *
 * The records stay in the caller's process and follow the rules of
 * kqzfmrec.h: fields in order, natural alignment, addresses pointer-sized.
 * cbStruct and ulStruct hold the sizes here; each record's comment names its
 * 32-bit size. The header compiles as C11 and as C++.
 */
#ifndef KQZFMOBJ_H
#define KQZFMOBJ_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

/* Text fields: n bytes hold at most n - 1 characters and a NUL. */
#define FM_OBJ_ITEMID_SIZE      17
#define FM_OBJ_REPTYPE_SIZE     9
#define FM_OBJ_RESERVED_SIZE    48 /* the bytes of an OBJ that the system never reads */
#define FM_OBJ_FILENAME_SIZE    257
#define FM_SMS_COLLECTION_SIZE  45
#define FM_SMS_OBJECTNAME_SIZE  45
#define FM_SMS_CLASS_SIZE       9 /* management, storage and data class */
#define FM_SMS_STORESITE_SIZE   27
#define FM_SMS_STOREHINT_SIZE   31
#define FM_OBJ_TIMESTAMP_SIZE   27
#define FM_AFFILIATED_DATA_SIZE 20

/* The representation type an empty chRepType stands for. */
#define FM_OBJ_NULL_REPTYPE "KQZ$NULL"

/* One document part (84 bytes, also here: the pointer checks read OBJ_SIZE). */
typedef struct OBJ {
    ULONG ulStruct; /* OBJ_STRUCT */
    ULONG ulPart;   /* the part number within the item */
    SHORT sVersion;
    char szItemID[FM_OBJ_ITEMID_SIZE];
    char chRepType[FM_OBJ_REPTYPE_SIZE]; /* empty: FM_OBJ_NULL_REPTYPE */
    char achReserved[FM_OBJ_RESERVED_SIZE];
} OBJ;
#define OBJ_SIZE         ((ULONG)sizeof(OBJ))
#define OBJ_STRUCT       84u /* the value of ulStruct, the packed size the record is known by */
#define FM_OBJ_WIRE_SIZE 84u /* what the pointer checks of an OBJ read */
#ifdef __cplusplus
static_assert(sizeof(OBJ) == FM_OBJ_WIRE_SIZE, "an OBJ keeps its 84 bytes");
#else
_Static_assert(sizeof(OBJ) == FM_OBJ_WIRE_SIZE, "an OBJ keeps its 84 bytes");
#endif

/* The handle of an opened part (380 bytes in its 32-bit form). */
typedef struct OBJACC {
    ULONG ulCheckValue; /* FM_TAG_OBJACC while live */
    void *pFile;        /* the open work file of a file-held part */
    char szWorkFileName[FM_OBJ_FILENAME_SIZE];
    UCHAR *pBuff;        /* a memory-held part's bytes (at level 0 the kept element's storage) */
    OBJ Obj;             /* a copy of the part's identity */
    UCHAR ucCmdAcc;      /* FM_OBJ_ACCESS_*: only FM_OBJ_ACCESS_UPDATE writes, resizes and commits */
    void *hElement;      /* the element (LSTELEMHANDLE) kept with the handle, null for none */
    ULONG ulMemSize;     /* a memory-held part's length, else 0 */
    UCHAR *pMemLoc;      /* a memory-held part's position */
    BOOL32 bCheckedOut;  /* the item stands in the check-out list for this handle */
    BOOL32 bUserHasFile; /* the caller took the work file over: reads, writes, seeks and resizes give 6295 */
    SHORT accessBlob;    /* 1: held in memory; 0: held in the work file */
    HMTX hmtxItemSem;    /* serialises the calls on the handle */
} OBJACC;
#define OBJACC_SIZE ((ULONG)sizeof(OBJACC))

/* Storage-management settings (183 bytes in its 32-bit form); an empty text
 * means the value is not given. */
typedef struct SMS {
    ULONG ulStruct; /* SMS_STRUCT */
    LONG lSMSRetention;
    char szCollectionName[FM_SMS_COLLECTION_SIZE];
    char szObjectName[FM_SMS_OBJECTNAME_SIZE];
    char szMgtCls[FM_SMS_CLASS_SIZE];
    char szStgCls[FM_SMS_CLASS_SIZE];
    char szDataCls[FM_SMS_CLASS_SIZE];
    char szStoreSite[FM_SMS_STORESITE_SIZE];
    char szStoreHint[FM_SMS_STOREHINT_SIZE];
} SMS;
#define SMS_SIZE   ((ULONG)sizeof(SMS))
#define SMS_STRUCT 183u /* the value of ulStruct, the packed size the record is known by */

/* The description of a stored part (332 bytes in its 32-bit form). */
typedef struct OBJINFOSTRUCT {
    ULONG ulStruct; /* OBJINFOSTRUCT_STRUCT */
    ULONG ulObjSize;
    LONG lSMSRetention;
    LONG lEstimateRetrieveTime;
    ULONG ulAvail;
    ULONG ulObjConCls;
    USHORT usPageNum;
    char tsCreate[FM_OBJ_TIMESTAMP_SIZE];
    char tsExpiration[FM_OBJ_TIMESTAMP_SIZE];
    char tsLastRef[FM_OBJ_TIMESTAMP_SIZE];
    char tsModify[FM_OBJ_TIMESTAMP_SIZE];
    char tsEnterSG[FM_OBJ_TIMESTAMP_SIZE]; /* left empty by QueryObject */
    char tsEnterSC[FM_OBJ_TIMESTAMP_SIZE];
    char szCollectionName[FM_SMS_COLLECTION_SIZE];
    char szObjectName[FM_SMS_OBJECTNAME_SIZE];
    char szMgtCls[FM_SMS_CLASS_SIZE];
    char szStgCls[FM_SMS_CLASS_SIZE];
    char szDataCls[FM_SMS_CLASS_SIZE];
    char szStoreSite[FM_SMS_STORESITE_SIZE];
} OBJINFOSTRUCT;
#define OBJINFOSTRUCT_SIZE   ((ULONG)sizeof(OBJINFOSTRUCT))
#define OBJINFOSTRUCT_STRUCT 332u /* the value of ulStruct, the packed size the record is known by */

/* ulAccessLevel and ucCmdAcc. */
#define FM_OBJ_ACCESS_READ0  0u
#define FM_OBJ_ACCESS_READ   1u
#define FM_OBJ_ACCESS_UPDATE 2u /* checks the item out */

/* fOpenControl of OpenObject, OpenObjectByUniqueName and ReopenObject. */
#define FM_OPEN_MEMORY 1u /* hold the part in memory instead of a work file */

/* fCreateControl of CatalogObject and CreateObject: only these bits. */
#define FM_CREATE_CONTROL_1    1u
#define FM_CREATE_OPEN         2u /* also open the new part and hand back its OBJACC */
#define FM_CREATE_CONTROL_MASK (FM_CREATE_CONTROL_1 | FM_CREATE_OPEN)

/* ulOrigin of SeekObject. */
#define FM_SEEK_SET 0u
#define FM_SEEK_CUR 1u
#define FM_SEEK_END 2u

/* ulDeleteOption of DeleteObject. */
#define FM_DELETE_OPTION_0 0u
#define FM_DELETE_OPTION_3 3u

/* fStageControl of StageObject: 0 or 1. */
#define FM_STAGE_CONTROL_MAX 1u

/* ulAffiliatedType whose pAffiliatedData is passed on. */
#define FM_AFFILIATED_TYPE_DATA 8u

/* Function numbers of the document-part calls. */
#define FM_FN_GETOBJECTFILENAME      35
#define FM_FN_CATALOGOBJECT          62
#define FM_FN_CHANGEOBJECTSMS        64
#define FM_FN_CLOSEOBJECT            66
#define FM_FN_COPYOBJECT             67
#define FM_FN_CREATEOBJECT           69
#define FM_FN_DELETEOBJECT           71
#define FM_FN_DELETEOBJECTREFERENCE  72
#define FM_FN_OPENOBJECT             93
#define FM_FN_OPENOBJECTBYUNIQUENAME 94
#define FM_FN_QUERYOBJECT            95
#define FM_FN_READOBJECT             97
#define FM_FN_REOPENOBJECT           99
#define FM_FN_RESIZEOBJECT           100
#define FM_FN_SEEKOBJECT             104
#define FM_FN_STAGEOBJECT            105
#define FM_FN_STORENEWOBJECT         106
#define FM_FN_WRITEOBJECT            108

/* Codes of the document-part calls. */
#define FM_RC_OBJ_OPEN_IN_SESSION  3022 /* the part to delete or copy over is open in this session */
#define FM_RC_OBJ_READ_AT_END      3353 /* read at the end of a file-held part */
#define FM_RC_OBJ_FILE_OPEN        6073 /* a local file could not be opened or created */
#define FM_RC_OBJ_FILE_WRITE       6074
#define FM_RC_OBJ_FILE_SEEK        6075
#define FM_RC_OBJ_BAD_ACCESS       6076 /* access level not 0, 1 or 2 */
#define FM_RC_OBJ_BAD_CONTROL      6077 /* create control with bits other than 1 and 2 */
#define FM_RC_OBJ_NO_OBJ           6078
#define FM_RC_OBJ_FILE_READ        6079
#define FM_RC_OBJ_EMPTY_FILENAME   6200
#define FM_RC_OBJ_NO_FILENAME      6201
#define FM_RC_OBJ_NEGATIVE_SEEK    6202
#define FM_RC_OBJ_BAD_ORIGIN       6203
#define FM_RC_OBJ_BAD_REF_FILENAME 6204
#define FM_RC_OBJ_BAD_HANDLE       6205 /* not a live OBJACC */
#define FM_RC_OBJ_NO_BUFFER        6206
#define FM_RC_OBJ_COMMIT_READONLY  6207 /* commit of a part not opened for update */
#define FM_RC_OBJ_READONLY         6208 /* write or resize of a part not opened for update */
#define FM_RC_OBJ_UNIQUE_NAME      6209 /* unique name not given, not found or found more than once */
#define FM_RC_OBJ_NO_ITEM          6238
#define FM_RC_OBJ_CHECKED_OUT      6250 /* checked out by another user; a USERACCESSSTRUCT is returned */
#define FM_RC_OBJ_RESIZE_FAILED    6256
#define FM_RC_OBJ_RESIZE_AT_START  6258 /* resize to 0 of a memory-held part positioned at its start */
#define FM_RC_OBJ_NOT_MOUNTED      6265 /* the part's volume is not mounted; a stage was asked for */
#define FM_RC_OBJ_NO_PART_INFO     6267
#define FM_RC_OBJ_BAD_UNIQUE_NAME  6268
#define FM_RC_OBJ_BAD_SMS          6269
#define FM_RC_OBJ_NO_SMS           6286
#define FM_RC_OBJ_USER_HAS_FILE    6295 /* the caller took the work file over */
#define FM_RC_OBJ_BAD_AFFILIATED   6318
#define FM_RC_OBJ_BAD_STAGE        6364
#define FM_RC_OBJ_BAD_DELETE       7039
#define FM_RC_OBJ_UPPER_FAILED     8106
#define FM_RC_OBJ_NO_WORK_FILE     8298 /* memory-held part, or closing the work file failed */
/* A stored piece map that does not hold together: its head and entries do
 * not fit its length, it counts no piece, a piece is empty, or the pieces do
 * not add up to the whole. Nothing of it is used. */
#define FM_RC_OBJ_BAD_PIECE_MAP 6390

/* ---- argument blocks ---------------------------------------------------- */

/* 50 bytes in its 32-bit form. */
typedef struct CATALOGOBJECTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    OBJ *pObj;
    ULONG ulConCls;
    SMS *pSMS;
    const char *pszFullFileName; /* the file whose content becomes the part */
    ULONG ulPriority;
    ULONG fCreateControl;
    ULONG ulVersion;
    LONG lSeqAfterPart;
    ULONG ulAffiliatedType;
    void *pAffiliatedData; /* FM_AFFILIATED_DATA_SIZE bytes; null unless ulAffiliatedType is 8 */
    RCSTRUCT *pRC;
} CATALOGOBJECTDATA;
#define CATALOGOBJECTDATA_SIZE ((USHORT)sizeof(CATALOGOBJECTDATA))

/* 46 bytes in its 32-bit form. */
typedef struct CREATEOBJECTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    OBJ *pObj;
    ULONG ulConCls;
    SMS *pSMS;
    ULONG ulPriority;
    ULONG fCreateControl;
    ULONG ulVersion;
    LONG lSeqAfterPart;
    ULONG ulAffiliatedType;
    void *pAffiliatedData;
    RCSTRUCT *pRC;
} CREATEOBJECTDATA;
#define CREATEOBJECTDATA_SIZE ((USHORT)sizeof(CREATEOBJECTDATA))

/* 42 bytes in its 32-bit form. */
typedef struct STORENEWOBJECTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    OBJ *hObj;
    ULONG ulConCls;
    SMS *pSMS;
    const void *pBuffer;
    ULONG ulSize;
    LONG lSeqAfterPart;
    ULONG ulAffiliatedType;
    void *pAffiliatedData;
    RCSTRUCT *pRC;
} STORENEWOBJECTDATA;
#define STORENEWOBJECTDATA_SIZE ((USHORT)sizeof(STORENEWOBJECTDATA))

/* 30 bytes in its 32-bit form. */
typedef struct OPENOBJECTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    OBJ *pObj;
    ULONG ulAccessLevel;
    ULONG ulPriority;
    BOOL32 fConflict;
    ULONG fOpenControl;
    RCSTRUCT *pRC;
} OPENOBJECTDATA;
#define OPENOBJECTDATA_SIZE ((USHORT)sizeof(OPENOBJECTDATA))

/* 30 bytes in its 32-bit form. */
typedef struct OPENOBJECTBYUNIQUENAMEDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    const char *pszUniqueName;
    ULONG ulAccessLevel;
    ULONG ulPriority;
    BOOL32 fConflict;
    ULONG fOpenControl;
    RCSTRUCT *pRC;
} OPENOBJECTBYUNIQUENAMEDATA;
#define OPENOBJECTBYUNIQUENAMEDATA_SIZE ((USHORT)sizeof(OPENOBJECTBYUNIQUENAMEDATA))

/* 30 bytes in its 32-bit form. */
typedef struct REOPENOBJECTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    OBJACC *pObjAcc;
    ULONG ulAccessLevel;
    BOOL32 fConflict;
    BOOL32 fCommit;
    ULONG fOpenControl;
    RCSTRUCT *pRC;
} REOPENOBJECTDATA;
#define REOPENOBJECTDATA_SIZE ((USHORT)sizeof(REOPENOBJECTDATA))

/* 22 bytes in its 32-bit form. */
typedef struct READOBJECTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    OBJACC *pObjAcc;
    void *pBuffer;
    ULONG ulBytesToRead;
    RCSTRUCT *pRC;
} READOBJECTDATA;
#define READOBJECTDATA_SIZE ((USHORT)sizeof(READOBJECTDATA))

/* 22 bytes in its 32-bit form. */
typedef struct WRITEOBJECTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    OBJACC *pObjAcc;
    const void *pBuffer;
    ULONG ulBytesToWrite;
    RCSTRUCT *pRC;
} WRITEOBJECTDATA;
#define WRITEOBJECTDATA_SIZE ((USHORT)sizeof(WRITEOBJECTDATA))

/* 22 bytes in its 32-bit form. */
typedef struct SEEKOBJECTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    OBJACC *pObjAcc;
    ULONG ulOrigin; /* FM_SEEK_* */
    LONG lOffset;
    RCSTRUCT *pRC;
} SEEKOBJECTDATA;
#define SEEKOBJECTDATA_SIZE ((USHORT)sizeof(SEEKOBJECTDATA))

/* 18 bytes in its 32-bit form. */
typedef struct RESIZEOBJECTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    OBJACC *pObjAcc;
    ULONG ulSize;
    RCSTRUCT *pRC;
} RESIZEOBJECTDATA;
#define RESIZEOBJECTDATA_SIZE ((USHORT)sizeof(RESIZEOBJECTDATA))

/* 22 bytes in its 32-bit form. */
typedef struct CLOSEOBJECTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    OBJACC *pObjAcc;
    BOOL32 fCommit;
    BOOL32 fKeepHandle; /* 0 from the entry; 1 only in ReopenObject's own close; not traced */
    RCSTRUCT *pRC;
} CLOSEOBJECTDATA;
#define CLOSEOBJECTDATA_SIZE ((USHORT)sizeof(CLOSEOBJECTDATA))

/* 14 bytes in its 32-bit form. */
typedef struct GETOBJECTFILENAMEDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    OBJACC *pObjAcc;
    RCSTRUCT *pRC;
} GETOBJECTFILENAMEDATA;
#define GETOBJECTFILENAMEDATA_SIZE ((USHORT)sizeof(GETOBJECTFILENAMEDATA))

/* 14 bytes in its 32-bit form. */
typedef struct QUERYOBJECTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    OBJ *pObj;
    RCSTRUCT *pRC;
} QUERYOBJECTDATA;
#define QUERYOBJECTDATA_SIZE ((USHORT)sizeof(QUERYOBJECTDATA))

/* 22 bytes in its 32-bit form. */
typedef struct STAGEOBJECTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    OBJ *pObj;
    ULONG ulPriority;
    ULONG fStageControl;
    RCSTRUCT *pRC;
} STAGEOBJECTDATA;
#define STAGEOBJECTDATA_SIZE ((USHORT)sizeof(STAGEOBJECTDATA))

/* 18 bytes in its 32-bit form. */
typedef struct DELETEOBJECTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    OBJ *pObj;
    ULONG ulDeleteOption;
    RCSTRUCT *pRC;
} DELETEOBJECTDATA;
#define DELETEOBJECTDATA_SIZE ((USHORT)sizeof(DELETEOBJECTDATA))

/* 18 bytes in its 32-bit form. */
typedef struct DELETEOBJECTREFERENCEDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    OBJ *pObj;
    const char *pszFullFileName;
    RCSTRUCT *pRC;
} DELETEOBJECTREFERENCEDATA;
#define DELETEOBJECTREFERENCEDATA_SIZE ((USHORT)sizeof(DELETEOBJECTREFERENCEDATA))

/* 22 bytes in its 32-bit form. */
typedef struct CHANGEOBJECTSMSDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    OBJ *pObj;
    ULONG fChangeControl;
    SMS *pSMS;
    RCSTRUCT *pRC;
} CHANGEOBJECTSMSDATA;
#define CHANGEOBJECTSMSDATA_SIZE ((USHORT)sizeof(CHANGEOBJECTSMSDATA))

/* 31 bytes in its 32-bit form. */
typedef struct COPYOBJECTDATA {
    USHORT cbStruct;
    struct QX3SESSION *pSession;
    OBJ *pDestObj;
    OBJ *pSrcObj;
    SMS *pSMS;
    ULONG ulPriority;
    UCHAR cmdPriority; /* 0 from the entry */
    BOOL32 fDelete;    /* discard the source in the same request */
    RCSTRUCT *pRC;
} COPYOBJECTDATA;
#define COPYOBJECTDATA_SIZE ((USHORT)sizeof(COPYOBJECTDATA))

/* ---- the entries of KQZOFO ---------------------------------------------- */

KQZAPI LONG ZarUdiOpenObject(SIMSESSION *hSession, OBJ *pObj, ULONG ulAccessLevel, ULONG ulPriority, BOOL32 fConflict,
                             ULONG fOpenControl, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiOpenObjectByUniqueName(SIMSESSION *hSession, const char *pszUniqueName, ULONG ulAccessLevel,
                                         ULONG ulPriority, BOOL32 fConflict, ULONG fOpenControl,
                                         ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiReadObject(SIMSESSION *hSession, OBJACC *pObjAcc, void *pBuffer, ULONG ulBytesToRead,
                             ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiWriteObject(SIMSESSION *hSession, OBJACC *pObjAcc, const void *pBuffer, ULONG ulBytesToWrite,
                              ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiSeekObject(SIMSESSION *hSession, OBJACC *pObjAcc, ULONG ulOrigin, LONG lOffset,
                             ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiResizeObject(SIMSESSION *hSession, OBJACC *pObjAcc, ULONG ulSize, ASYNCCTLSTRUCT *pAsyncCtl,
                               RCSTRUCT *pRC);
KQZAPI LONG Qx3GetObjectFileName(SIMSESSION *hSession, OBJACC *pObjAcc, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiCloseObject(SIMSESSION *hSession, OBJACC *pObjAcc, BOOL32 fCommit, ASYNCCTLSTRUCT *pAsyncCtl,
                              RCSTRUCT *pRC);
KQZAPI LONG ZarUdiReopenObject(SIMSESSION *hSession, OBJACC *pObjAcc, ULONG ulAccessLevel, BOOL32 fConflict,
                               BOOL32 fCommit, ULONG fOpenControl, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiCreateObject(SIMSESSION *hSession, OBJ *pObj, ULONG ulConCls, SMS *pSMS, ULONG ulPriority,
                               ULONG fCreateControl, ULONG ulVersion, LONG lSeqAfterPart, ULONG ulAffiliatedType,
                               void *pAffiliatedData, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiCatalogObject(SIMSESSION *hSession, OBJ *pObj, ULONG ulConCls, SMS *pSMS, const char *pszFullFileName,
                                ULONG ulPriority, ULONG fCreateControl, ULONG ulVersion, LONG lSeqAfterPart,
                                ULONG ulAffiliatedType, void *pAffiliatedData, ASYNCCTLSTRUCT *pAsyncCtl,
                                RCSTRUCT *pRC);
KQZAPI LONG ZarUdiStoreNewObject(SIMSESSION *hSession, OBJ *hObj, ULONG ulConCls, SMS *pSMS, const void *pBuffer,
                                 ULONG ulSize, LONG lSeqAfterPart, ULONG ulAffiliatedType, void *pAffiliatedData,
                                 ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiCopyObject(SIMSESSION *hSession, OBJ *pDestObj, OBJ *pSrcObj, SMS *pSMS, ULONG ulPriority,
                             BOOL32 fDelete, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiDeleteObject(SIMSESSION *hSession, OBJ *pObj, ULONG ulDeleteOption, ASYNCCTLSTRUCT *pAsyncCtl,
                               RCSTRUCT *pRC);
KQZAPI LONG ZarUdiDeleteObjectReference(SIMSESSION *hSession, OBJ *pObj, const char *pszFullFileName,
                                        ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiStageObject(SIMSESSION *hSession, OBJ *pObj, ULONG ulPriority, ULONG fStageControl,
                              ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiQueryObject(SIMSESSION *hSession, OBJ *pObj, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);
KQZAPI LONG ZarUdiChangeObjectSMS(SIMSESSION *hSession, OBJ *pObj, SMS *pSMS, ULONG fChangeControl,
                                  ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC);

KQZ_END_C

#endif
