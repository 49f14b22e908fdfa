/*
 * List and configuration manager: the client library (KQZOLMLC, Lst*) and the
 * configuration-data interface (KQZOLMLA, Cnf*).
 *
 * The server keeps named lists of keyed elements; an element's key is its
 * group name, a point and its item name, both upper-cased by the manager.
 * Element data are opaque bytes. The store is one SQLite database in WAL mode
 * under the root's LSTMGR folder; every write is one transaction, answered
 * only after it is committed, so a killed server loses no acknowledged write.
 *
 * Element handles (LSTELEMHANDLE) keep the 125-byte layout that the element
 * store of the library client shares with this library. Their "address"
 * words (list @20, storage @25, description @37) and the session's list word
 * @51 are 32-bit references, not addresses: this library resolves them to
 * addresses of the calling process (0 is none), so the layout stays exact on
 * a 64-bit system. All numbers are little-endian.
 *
 * The server (KQZOLMLM, named KQZOCSVR by default) is reached over an
 * isolator session; its protocol is private to these libraries and the
 * server (LM/proto). Limits: list names 1..32 bytes, group 1..30, item
 * 1..40, data < 16 MiB.
 *
 * Who asks: a session of the server's own machine is the installation's
 * owner's and may do everything. A session from another machine acts for
 * the user of the configuration ticket it presented (CnfPresentTicket,
 * kqzcnftk.h; the library server issues it, Qx3GetConfigTicket) and reads
 * and writes only what that user's ticket allows: a user's own lists, every
 * session the shared records, their writers the rights the ticket names
 * (the rules are in the README's section on the list manager). A refused
 * request answers 9140, a ticket that failed or expired 9141.
 */
#ifndef KQZLM_H
#define KQZLM_H

#include "kqzcnftk.h"

#include "kqz/dos_base.h"

/* Result codes. */
#define LM_RC_NULL_ARG      87u
#define LM_RC_NO_MUTEX      9100u
#define LM_RC_INVALID_LIST  9105u
#define LM_RC_NULL_ELEMENT  9107u
#define LM_RC_NAME_TOO_LONG 9110u
#define LM_RC_BAD_NAME      9112u
#define LM_RC_BAD_OPTION    9114u
#define LM_RC_NO_LIST       9121u
#define LM_RC_NO_ELEMENT    9123u
#define LM_RC_EXCHANGE      9125u
#define LM_RC_NO_MEMORY     9126u
#define LM_RC_KEY_IN_USE    9127u
#define LM_RC_BUSY          9128u
#define LM_RC_BUSY2         9135u
#define LM_RC_SIGNED_ON     9136u
/* Who may read and write what (LM/README.md): a request the rules refuse,
 * a ticket that fails its check or has expired, and a server without a
 * usable configuration key. */
#define LM_RC_NOT_AUTHORISED 9140u
#define LM_RC_BAD_TICKET     9141u
#define LM_RC_NO_KEY         9142u

/* Limits. */
#define LM_MAX_LOGON 8u
#define LM_MAX_LIST  32u
#define LM_MAX_GROUP 30u
#define LM_MAX_ITEM  40u
#define LM_MAX_KEY   75u
#define LM_MAX_DATA  (16u * 1024u * 1024u - 1u)

#define LM_DEFAULT_SERVER "KQZOCSVR"
#define LM_NAME_SERVER    "KQZONSVR"
#define LM_NAME_LIST      "NAMELIST"
#define LM_NAME_GROUP     "NAMESERVER"
/* Lists that are never a user's: the default content-class handlers, the
 * utility schedules and the name server's list. */
#define LM_DEFAULT_LIST  "DFLTLIST"
#define LM_SCHEDULE_LIST "SUDBLIST"
/* The group of content-class handler records, and the group prefix of the
 * public saved searches of a library (in the list named after it). */
#define LM_HANDLER_GROUP       "CONTENTCLASSHANDLER"
#define LM_PUBLIC_SEARCH_GROUP "CNF_PUB_SRCH_DATA_FOR_"

/* LstRetrieveElement options. */
#define LM_OPT_RETRIEVE  1u
#define LM_OPT_RETRIEVE8 8u

#pragma pack(push, 1)
/* The element handle. Offsets are fixed; see the header comment for the
 * reference words. */
typedef struct LSTELEMHANDLE {
    uint8_t abZero[8];      /* 0 */
    uint32_t ulOwner;       /* 8: process holding the storage */
    uint32_t ulWord12;      /* 12: 1 in the list manager's handles */
    uint32_t ulState;       /* 16: 1 once created */
    uint32_t ulList;        /* 20: reference of the list record */
    uint8_t bStoreType;     /* 24 */
    uint32_t ulStorage;     /* 25: reference of the data */
    uint32_t ulLength;      /* 29 */
    uint32_t ulRetention;   /* 33 */
    uint32_t ulDescription; /* 37: reference of a description */
    uint32_t ulDescLength;  /* 41 */
    char szKey[76];         /* 45: at most 75 characters; empty marks a free slot */
    uint32_t ulLocal;       /* 121: 1 in handles made by LstLCMakeElementHandle */
} LSTELEMHANDLE;

/* A list-manager session, laid out like the element store's header as far as
 * the accessors read it. */
typedef struct LSTSESSION {
    uint8_t abZero0[30];
    char achName[8]; /* 30: connection name, not terminated when 8 long */
    uint8_t abZero1[13];
    uint32_t ulList; /* 51: reference of the session's list record */
    uint32_t ulOne;  /* 55: 1 */
    uint8_t abZero2[43];
    uint32_t ulValue; /* 102: the fourth argument of LstConnectListMgr */
    uint8_t abZero3[8];
    char chZero; /* 114: '0' */
    uint8_t abZero4[43];
} LSTSESSION;

/* A list record: the list's name, and at 33 the reference of its session. */
typedef struct LSTLIST {
    char szName[33];    /* 0 */
    uint32_t ulSession; /* 33 */
    uint8_t abZero[9];
} LSTLIST;

/* A configuration record's head; the data follow at byte 72. */
typedef struct CNFRECORD {
    char szGroup[31];
    char szItem[41];
} CNFRECORD;
#pragma pack(pop)

KQZ_BEGIN_C

/* ---- KQZOLMLC: element handles -------------------------------------- */
KQZAPI APIRET LstLCMakeElementHandle(void *pHolder, void *pStorage, ULONG ulLength, ULONG ulRetention,
                                     ULONG ulStoreType, LSTELEMHANDLE **ppElement);
/* Frees a handle made here (a local one, or a retrieved element with the
 * data this library allocated for it); 87 for null or a handle made elsewhere. */
KQZAPI APIRET LstLCFreeElement(LSTELEMHANDLE *pElement);
KQZAPI BOOL32 LstLCValidateElementHandle(const LSTELEMHANDLE *pElement);
KQZAPI ULONG LstQueryElementDescLength(const LSTELEMHANDLE *pElement);
KQZAPI void *LstQueryElementDescription(const LSTELEMHANDLE *pElement);
/* pszKey needs 76 bytes. */
KQZAPI APIRET LstQueryElementKey(const LSTELEMHANDLE *pElement, char *pszKey);
KQZAPI ULONG LstQueryElementLength(const LSTELEMHANDLE *pElement);
KQZAPI void *LstQueryElementStorage(const LSTELEMHANDLE *pElement);
KQZAPI APIRET LstSetElementStorage(LSTELEMHANDLE *pElement, void *pStorage);
KQZAPI ULONG LstQueryElementStoreType(const LSTELEMHANDLE *pElement);
KQZAPI ULONG LstQueryElementRetention(const LSTELEMHANDLE *pElement);

/* ---- KQZOLMLC: slots of the workstation element store ---------------- */
/* The element store of the library client (LC) keeps element handles in
 * named shared memory, where a storage word is the id of a block that only
 * its owner process can map. A connected store registers its mapping here;
 * the accessors above then resolve the storage word of a handle inside it
 * through the store's functions, and every other word as they always do. */
typedef struct LSTSTOREHOOK {
    void *pStore;  /* the store's mapping in this process */
    ULONG cbStore; /* its size */
    void *(*pfnQueryStorage)(const LSTELEMHANDLE *pElement);
    APIRET (*pfnSetStorage)(LSTELEMHANDLE *pElement, void *pStorage);
} LSTSTOREHOOK;
/* Registrations are counted per mapping; 87 for a bad hook, 9126 when the
 * table (8 mappings) is full. */
KQZAPI APIRET LstLCRegisterStore(const LSTSTOREHOOK *pHook);
/* 87 when pStore is not registered. */
KQZAPI APIRET LstLCUnregisterStore(const void *pStore);
/* The registered mapping that holds the handle, or null. */
KQZAPI void *LstLCQueryElementStore(const LSTELEMHANDLE *pElement);

/* ---- KQZOLMLC: sessions, lists, elements --------------------------- */
/* pszPassword is not sent: the server grants nothing by it, nor by the
 * connection name, which is a sign-on id only. */
KQZAPI APIRET LstConnectListMgr(const char *pszServer, const char *pszConnName, const char *pszPassword, ULONG ulValue,
                                LSTSESSION **ppSession);
KQZAPI APIRET LstDisconnectListMgr(LSTSESSION *pSession);
/* A record for the list of that name (1..32 characters, upper-cased); the
 * list need not exist yet. */
KQZAPI APIRET LstOpenList(LSTSESSION *pSession, const char *pszList, LSTLIST **ppList);
KQZAPI APIRET LstCloseList(LSTLIST *pList);
/* ulOption 1 asks with request 912, 8 with 925. The element is freed with
 * LstLCFreeElement. ulValue1, ulValue2 and ulWait are not used. */
KQZAPI APIRET LstRetrieveElement(LSTLIST *pList, ULONG ulValue1, const char *pszKey, ULONG ulOption, ULONG ulValue2,
                                 ULONG ulWait, LSTELEMHANDLE **ppElement);
/* ---- KQZOLMLA: configuration data ------------------------------------ */
KQZAPI APIRET CnfLogon(const char *pszServer, const char *pszName, ULONG ulOption, LSTSESSION **ppSession);
KQZAPI APIRET CnfLogoff(LSTSESSION *pSession);
/* Presents a configuration ticket on the session (request 903): 0, the
 * session acts for the ticket's user with its rights from now on (a later
 * ticket replaces it); 9141 the server refused it (the session keeps the
 * rights it had); 9142 the server has no configuration key. A session that
 * presents none has a public session's rights on a server of another
 * machine. */
KQZAPI APIRET CnfPresentTicket(LSTSESSION *pSession, const CNFTICKET *pTicket);
/* Records of a group (item "ALL": every item) at k x (72 + cbData), one
 * malloc'ed block freed with CnfFree. Locking reads are not kept: no element
 * handles are given (*pppElements is null), and CnfWriteData ignores kept
 * handles. */
KQZAPI APIRET CnfReadData(LSTSESSION *pSession, const char *pszList, const char *pszGroup, const char *pszItem,
                          ULONG cbData, ULONG fExclusive, ULONG *pulCount, void **ppRecords,
                          LSTELEMHANDLE ***pppElements);
KQZAPI APIRET CnfWriteData(LSTSESSION *pSession, const char *pszList, const char *pszGroup, const char *pszItem,
                           const void *pData, ULONG cbData, ULONG cKept, LSTELEMHANDLE **ppKept);
KQZAPI APIRET CnfQueryData(LSTSESSION *pSession, const char *pszList, const char *pszGroup, const char *pszItem,
                           ULONG *pulCount, void **ppBlock);
KQZAPI APIRET CnfMergeData(const void *pFirst, ULONG cFirst, const void *pSecond, ULONG cSecond, ULONG cbData,
                           ULONG *pulCount, void **ppArray);
KQZAPI ULONG CnfCopyData(void *pTarget, const void *pRecords, ULONG cRecords, ULONG cbData);
KQZAPI void CnfFree(void *ppBlock);

KQZ_END_C

#ifdef __cplusplus
static_assert(sizeof(LSTELEMHANDLE) == 125, "the element handle is 125 bytes");
static_assert(sizeof(LSTSESSION) == 158, "a session mirrors the 158-byte store header");
static_assert(sizeof(LSTLIST) == 46, "a list record is 46 bytes");
static_assert(sizeof(CNFRECORD) == 72, "a record head is 72 bytes");
#endif

#endif
