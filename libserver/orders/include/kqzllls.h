/*
 * KQZOLLLS, the library server's order processing: the records every order
 * travels in (the session block of a child processor, the reply buffer
 * list, the object-server orders and replies) and the conversion of request
 * and reply blocks between a partner's wire form and the library server's
 * own form.
 *
 * Conversion is done in place (output may be the input) field by field with
 * the isolator's typed field codec, driven by the descriptors of KQZOLLRS
 * and by the object-server and query-result tables kept here. Received
 * blocks are untrusted: every field, count, entry and value is bounded by
 * the order's length and by the bytes remaining before a byte is touched,
 * and a malformed order ends the run with a code, never with a read or
 * write outside the block.
 *
 * A query result (1365, 1376, 1956) may continue from one reply buffer into
 * the next; the conversion state between buffers is kept per thread, and the
 * buffers of one reply block must be packed in order.
 */
#ifndef KQZ_LLLS_H
#define KQZ_LLLS_H

#include "kqzli.h"
#include "kqzllrs.h"
#include "kqzlnk.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#pragma pack(push, 1)
/* The control data at the head of the session block (a copy of the server's
 * CONTROL.TBL record, which lives in shared memory). */
typedef struct LS_CONTROL_DATA {
    char szConfigId[17];         /* at most 16 characters and a zero byte */
    int16_t sColumnLimit;        /* COLUMNLIMIT, 30 to 1000 */
    int32_t lRowLimit;           /* ROWLIMIT */
    int32_t lCheckoutMin;        /* CHECKOUTMIN, hours */
    int32_t lCheckoutMax;        /* CHECKOUTMAX */
    int32_t lObjServTimeout;     /* ms, every wait for an object server */
    int32_t lClientTimeout;      /* ms, the child's wait for the next request */
    int32_t fTombstone;          /* TOMBSTONEREQ is 1 */
    int16_t sSMSChoice;
    int16_t sPasswordDuration;   /* days */
    int32_t fOwnerEnabled;
    int32_t fPublicAccess;
    int32_t fItemReference;
    int16_t sAccessListChoice;   /* 0 to 4 */
    char achAccessListItemId[16];
    int32_t lAccessListCode;     /* ACCESSLISTITEMID */
    int16_t sMaxFailedLogons;
    char achLanguageCode[3];
    uint16_t usDllThreshold;     /* at least 1 */
    int16_t sRestrictLogons;     /* 0, 1, 2 */
    uint16_t usQueryThreshold;
    uint8_t abReserved[8];
    char achTimestamp[26];       /* the load time; the connect order sets the logon time */
    int32_t flControlFlags;      /* 0x02: retrieve may use the patron's default server as a cache */
    int32_t fCaseInsensitive;    /* bit 0 of CONTROLFLAGS */
    int32_t fAllowDynQuery;
    int32_t fCheckTessal;
} LS_CONTROL_DATA;

/* The patron part of the session block; an active-users entry stores the
 * same layout. */
typedef struct LS_PATRON_DATA {
    char szUserName[27];
    char szSecondName[27];
    char achPassword[8];
    int32_t lPatronNumber;
    int32_t lConnectValue;       /* the connect order's 32-bit value */
    char szWorkstation[18];
    char achDaemonAddress[16];
    uint8_t abPrivileges[50];    /* privilege n: bit 7 - n % 8 of byte n / 8 */
    int32_t lUserId;
    int16_t sSecurityDefault;
    int32_t lAccessListCode;
    char achReserved[16];
    int16_t sExitValue;
    char achRepUserName[26];
    char achRepPassword[8];
    int32_t fRepresented;
    int32_t fLogonFlag;
    int16_t sDefaultObjServer;
    int16_t sDefaultCollection;
} LS_PATRON_DATA;

/* Object-server order of 462 bytes (store 1623, retrieve 1545, delete 1123). */
typedef struct LBS_ORDER {
    LS_ORDER_HEADER hdr;
    int32_t lBuildTime;
    char achClientValue[16];
    int32_t lReserved1;
    char achLibTimestamp[26];
    char achPatron[26];
    char achWorkstation[17];
    int16_t sReserved2;
    char chMode1, chMode2, chMode3, chMode4;
    char achObjectName[44];
    char achObjectKey[41];
    int32_t lObjectLength;
    char achReserved3[8];
    char achObjTimestamp[26];
    char achObjServValue[8];
    char achAction[30];
    char achCollection[44];
    char achStorageClass[8];
    char achMgmtClass[8];
    char achReserved4[8];
    int32_t lRetention;
    char chNetType;
    char chPassThrough;
    char achNetName[64];
    char achNodeId[17];
    char achEndpoint[35];
    int16_t sReserved5;
} LBS_ORDER;

/* Object-server order of 492 bytes naming a source and a target (replace
 * 1445, move 1245). */
typedef struct LBS_PAIR_ORDER {
    LS_ORDER_HEADER hdr;
    int32_t lBuildTime;
    char achClientValue[16];
    char achTimestamp[26];
    char achPatron[26];
    char achWorkstation[17];
    char chMode;
    char achSrcObjectName[44];
    int32_t lSrcLength;
    char achReserved1[8];
    char achSrcObjServValue[8];
    char achSrcCollection[44];
    char achReserved2[8], achReserved3[8], achReserved4[8];
    int32_t lReserved5;
    char achTgtObjectName[44];
    int32_t lTgtLength;
    char achReserved6[8];
    char achTgtObjServValue[8];
    char achTgtCollection[44];
    char achTgtStorageClass[8];
    char achTgtMgmtClass[8];
    char achReserved7[8];
    int32_t lTgtRetention;
    char chTgtNetType;
    char chPassThrough;
    char achTgtNetName[64];
    char achTgtNodeId[17];
    char achTgtServer[35];
    int16_t sReserved8;
} LBS_PAIR_ORDER;

/* The object server's answer to either (116 bytes). */
typedef struct LBS_REPLY {
    LS_ORDER_HEADER hdr;
    char achName[26];
    char achShortName[8];
    int32_t alValues[11];   /* +44 to +84; +56 the return code, +68 the move's second one */
    int16_t sValue;         /* +88 */
    int32_t alTimes[6];     /* +90 to +110 */
    int16_t sEnd;           /* +114 */
} LBS_REPLY;
#pragma pack(pop)

/* The one encoder of each object-server order into a message body, and the
 * one decoder of the answer (own form; conversion is LLsPackSingleMsg and
 * LLsUnpackSingleMsg over the body). */
static inline void LsEncodeLbsOrder(const LBS_ORDER *pOrder, void *pBody)
{
    memcpy(pBody, pOrder, sizeof *pOrder);
}
static inline void LsEncodeLbsPairOrder(const LBS_PAIR_ORDER *pOrder, void *pBody)
{
    memcpy(pBody, pOrder, sizeof *pOrder);
}
static inline void LsDecodeLbsReply(const void *pBody, LBS_REPLY *pReply)
{
    memcpy(pReply, pBody, sizeof *pReply);
}

/* One entry of the session's order statistics (a chain of LnkAppendLink). */
typedef struct LS_ORDER_STAT {
    LNK link;
    uint16_t usCode;
    uint16_t usCount;
    uint32_t ulMilliseconds;
} LS_ORDER_STAT;

/* One entry of the reply buffer list (51 entries). Entry 0: pBuffer the
 * first buffer, cbSize the number of the entry being filled (1 to 49).
 * Entries 1 to 50: the buffer; its size while it is filled, its used length
 * once closed; the bytes left. */
typedef struct LS_REPLY_BUFFER {
    void *pBuffer;
    uint32_t cbSize;
    uint32_t cbLeft;
} LS_REPLY_BUFFER;
#define LS_REPLY_BUFFER_ENTRIES 51u
#define LS_REPLY_FIRST_SIZE     61440u

#define LS_MEM_TABLE_COUNT 13u

/* The session block of one child processor (in memory only). */
typedef struct _LS_SESSION_DATA {
    LS_CONTROL_DATA control;
    ISOCONNECTION *hIsoConnection;
    ISOSESSION *hJobberSession;
    ISOSESSION *hConsumerSession;
    HISO hClientSession;              /* the client session the child serves (its response handle) */
    void *hLog;                       /* HLOG of the component log */
    char szProcessorName[36];
    char szServerName[36];
    char achTablePrefix[8];
    int32_t fLoggedOn;
    PLNK pOrderStats;                 /* LS_ORDER_STAT chain of the current session */
    LS_PATRON_DATA patron;
    void *pEvalPrivs;                 /* evaluated-privilege list of the active-users entry */
    void *pGroups;                    /* group list of the same entry */
    void *pActiveUser;                /* this session's active-users entry */
    int32_t fSevereError;
    int32_t fRollbackPending;
    int32_t fBatchPending;            /* deferred module generation to hand to the jobber */
    int32_t fBadDLL;
    int32_t fUnitOfWorkOpen;
    int32_t fSkipNotification;
    PLNK pHandlerList;
    PLNK pObjServSessions;            /* object-server sessions opened for this session */
    PLNK pLoadedModules;              /* the jobber's loaded generated modules */
    void *pMemTables;                 /* the thirteen LS_MEM_TABLE descriptors */
    int32_t afTableChanged[LS_MEM_TABLE_COUNT];
} LS_SESSION_DATA;

/* Direction characters of LLsPackUnpackOrder. */
#define LS_UNPACK '1'
#define LS_PACK   '0'

/* Result codes. */
#define LS_RC_UNKNOWN_CODE     7003 /* unknown order or reply code, or direction */
#define LS_RC_BAD_VALUE_TYPE_S 7159 /* a variable part holds an unknown database type */
#define LS_RC_NO_STAT_MEMORY   7449
#define LS_RC_REPLY_FIELDS     7476
#define LS_RC_FIELDS           7477
#define LS_RC_BAD_FIELD_TYPE   7724
#define LS_RC_PAST_REMAINING   7725
#define LS_RC_NOT_AT_LENGTH    7726
#define LS_UNKNOWN_REPLY_CODE   9921
#define LS_UNKNOWN_REPLY_LENGTH 144u

KQZ_BEGIN_C

/* Field helpers. Pack: own form to wire form; fLengthChoice 1 takes a
 * variable field's length from its length word, else from the descriptor;
 * cbAvailable bounds the fields (7725 past it). *pusDone: the failing
 * field's index, or cDesc. */
KQZAPI APIRET LLsPackFields(HISO h, uint16_t cDesc, const ISOFIELDDESC *pDesc, uint32_t cbAvailable,
                            const void *pSrc, void *pDest, uint16_t fLengthChoice, uint16_t *pusDone);
/* Unpack: wire form to own form; cbTotal the bytes the fields must take (0:
 * not checked, else 7726); fCharOption passed to IsoGetFixChar (it then
 * also needs one byte after the field inside cbAvailable). *pusFailed: the
 * failing field's index. */
KQZAPI APIRET LLsUnpackFields(HISO h, uint16_t cDesc, const ISOFIELDDESC *pDesc, uint32_t cbAvailable,
                              uint32_t cbTotal, const void *pSrc, uint32_t fCharOption, void *pDest,
                              uint16_t *pusFailed);

/* One order or reply; *pcbLength its length (its length field, at most the
 * bytes remaining). 0 or a code. */
KQZAPI APIRET LLsPackUnpackOrder(LS_SESSION_DATA *pSession, HISO h, char chDirection, void *pIn, void *pOut,
                                 uint32_t cbRemaining, uint32_t *pcbLength);
KQZAPI APIRET LLsUnpackSingleMsg(LS_SESSION_DATA *pSession, HISO h, uint32_t cb, void *pIn, void *pOut);
KQZAPI APIRET LLsPackSingleMsg(LS_SESSION_DATA *pSession, HISO h, uint32_t cb, void *pIn, void *pOut);
/* The body of an isolator message: from byte 10 for its total length less 10. */
KQZAPI APIRET LLsUnpackSingleISOMsg(LS_SESSION_DATA *pSession, HISO h, void *pMsg, void *pOutMsg);
KQZAPI APIRET LLsPackSingleISOMsg(LS_SESSION_DATA *pSession, HISO h, void *pMsg, void *pOutMsg);
/* Every closed buffer of the list, entry 1 to the current one, in place. */
KQZAPI APIRET LLsPackMultISOMsg(LS_SESSION_DATA *pSession, HISO h, LS_REPLY_BUFFER *pList);

/* Fills the 144-byte unknown-order reply for usCode at pReply, reports
 * 7025 and returns 7025; *ppEnd: the byte after the reply. */
KQZAPI APIRET LLsUnknownOrderReply(LS_SESSION_DATA *pSession, void *pReply, uint16_t usCode, void **ppEnd);

/* End of a client session: when the batch-pending flag is set, hands job
 * 10026 (generate attribute-table modules) to the jobber and clears the
 * flag; the submit's code, with the flag kept, when that fails; 0 at once
 * when the flag is clear. */
KQZAPI APIRET LLsBatch(LS_SESSION_DATA *pSession);

/* Frees the session's order statistics. */
KQZAPI void LLsFreeOrderStats(LS_SESSION_DATA *pSession);

KQZ_END_C

#ifdef __cplusplus
static_assert(sizeof(LS_CONTROL_DATA) == 142, "the control head is 142 bytes");
static_assert(sizeof(LS_PATRON_DATA) == 228, "the patron part is 228 bytes");
static_assert(sizeof(LBS_ORDER) == 462, "an object-server order is 462 bytes");
static_assert(sizeof(LBS_PAIR_ORDER) == 492, "an object-server pair order is 492 bytes");
static_assert(sizeof(LBS_REPLY) == 116, "an object-server reply is 116 bytes");
static_assert(offsetof(LBS_ORDER, achObjectName) == 109 && offsetof(LBS_ORDER, achEndpoint) == 425,
              "object-server order offsets");
static_assert(offsetof(LBS_PAIR_ORDER, achTgtObjectName) == 236 && offsetof(LBS_PAIR_ORDER, achTgtServer) == 455,
              "object-server pair order offsets");
static_assert(offsetof(LBS_REPLY, alValues) + 12 == 56 && offsetof(LBS_REPLY, alTimes) == 90,
              "object-server reply offsets");
#endif

#endif
