/*
 * KQZOLBLB, the object server's order layer: the orders a processor receives
 * from the library server and from other object servers, decoded into host
 * records; the replies it sends; the orders it sends other servers; and the
 * dispatch that runs one order.
 *
 * Wire form. An order is one isolator message: the 10-byte isolator head and
 * the body. Offsets count from the body. Numbers are in the partner's byte
 * order (read with IsoGetNetLong/IsoGetNetShort on the session the order came
 * on, written with IsoPutNetLong/IsoPutNetShort on the session the reply
 * goes to); character fields have fixed widths, are blank-padded and in the
 * partner's code page. The library server's orders are the records of
 * kqzoswire.h (LBS_ORDER, LBS_PAIR_ORDER, LBS_SMS_ORDER, LBS_ENDTRANS_ORDER)
 * and the replies LBS_REPLY, LBS_ENDTRANS_REPLY, LBS_UNKNOWN_REPLY and
 * LBS_SMS_REPLY; the exchanges between object servers are those of
 * kqzospeer.h (move-from and its answer, the remote migration and its answer).
 *
 * Untrusted input. Every order and answer comes from the network. Each decoder
 * is given the bytes that arrived and checks them against its layout before it
 * reads a field: a body shorter than its layout is refused with
 * LBSRCOD_BAD_ORDER (the order is then answered with its own reply code and
 * that result), a remote migration whose message is not exactly its part plus
 * the fixed part with LBSRCOD_NO_REPLY (9926), an answer of the wrong size or
 * code with the caller's code. Nothing is read past a message's end. Decoded
 * character fields are terminated and trimmed of trailing blanks; an embedded
 * zero byte ends a field early, so a name never carries one.
 *
 * Reply codes follow the digit rule: the order code with its last two digits
 * swapped (LbsReplyCode). Every reply echoes the order's sender number's two
 * bytes exactly as they arrived, so the partner reads its own value back.
 *
 * Results are 16-bit codes. A processor returns its last low-level result
 * (0 when every step succeeded); the outcome of the order travels to the
 * partner in the reply. The dispatch posts the monitor's disable command with
 * reason 100 when a processor returns LBSRCOD_SQL_ERROR (a database
 * statement, commit or rollback failed); a lock time-out is answered
 * LBSRCOD_LOCK_TIMEOUT and never disables the server.
 */
#ifndef KQZ_LBORD_H
#define KQZ_LBORD_H

#include "kqz/dos_base.h"
#include "kqz/dos_file.h"
#include "kqzlbctl.h"
#include "kqzli.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"
#include "kqzoslsord.h"
#include "kqzospeer.h"
#include "kqzoswire.h"

#include <stddef.h>
#include <stdint.h>

typedef struct MNT_CLIENTAREA MNT_CLIENTAREA;

/* The order and reply codes are named in kqzllcodes.h; the daemon
 * exchanges' codes in kqzlbdmsg.h. */

/* Results the order layer answers with. */
#define LBSRCOD_NULL_ARGUMENT  9874u
#define LBSRCOD_SHORT_FILE     9883u /* the file yielded fewer bytes than the part size */
#define LBSRCOD_NO_MEMORY      9886u
#define LBSRCOD_SEND_FAILED    9889u /* a send failed, no answer came, or the answer was not the one awaited */
#define LBSRCOD_LS_FAILED      9875u /* the library server answered with a failure */
#define LBSRCOD_OS_FAILED      9793u /* another object server answered with a failure */
#define LBSRCOD_LOCK_TIMEOUT   9916u /* a lock or claim wait expired: try again */
#define LBSRCOD_SEND_REQUEST   9925u /* the request to a partner could not be sent */
#define LBSRCOD_NO_REPLY       9926u /* a partner's answer did not come or did not fit its layout */
#define LBSRCOD_NOT_FOUND      9927u /* the staged or archived file is missing or short */
#define LBSRCOD_NO_MESSAGE     9928u
#define LBSRCOD_SQL_ERROR      9929u /* a statement, commit or rollback failed: disables the server */
#define LBSRCOD_STAGE_FAILED   9930u /* staging refused a part: disables the server (reason 99) */
#define LBSRCOD_BAD_ORDER      9931u /* the order is unknown or does not fit its layout */
#define LBSRCOD_NO_SESSION     9932u /* no session to the partner, or its answer had the wrong length */
#define LBSRCOD_NO_COLLECTION  9933u
#define LBSRCOD_PART_TOO_LARGE 9941u /* a part over the largest the server accepts (LbsLargestPart) */

/* The monitor's disable command and its reasons (first parameter: command in
 * the low 16 bits, reason in the high 16 bits). */
#define LBS_CMD_DISABLE            2150u
#define LBS_DISABLE_STAGE_FAILURE  99u
#define LBS_DISABLE_DATABASE_ERROR 100u

/* Sender number of an order an object server originates. */
#define LBS_OS_SENDER 1u

/* The largest part the server accepts, in bytes: the setting KQZLBSMAXPART
 * (decimal bytes), 256 MiB when unset or not a number. A larger part is
 * refused with LBSRCOD_PART_TOO_LARGE before anything is allocated. */
#define LBS_LARGEST_PART_DEFAULT (256u * 1024u * 1024u)

/* The orders to the library server and their answers are those of
 * kqzoslsord.h (connect, new location, end of transaction). */
#define LBS_STORE_REPLY_MSG_SIZE    126u /* every LBS_REPLY answer */
#define LBS_ENDTRANS_REPLY_MSG_SIZE 110u
#define LBS_INVALID_REPLY_MSG_SIZE  80u
#define LBS_SMS_REPLY_MSG_SIZE      357u

/* ---- decoded orders (host records) -------------------------------------------- */

/* Store, retrieve and discard (the normal layout, 462 bytes). */
typedef struct LBS_NORMAL_ORDER {
    uint32_t ulLength;
    uint16_t usSender; /* host order; the reply echoes the wire bytes */
    uint16_t usCode;
    uint32_t ulReceived;       /* stopwatch ms when the order was decoded */
    uint32_t ulDaemonAnswered; /* stopwatch ms when the daemon's answer arrived */
    uint32_t ulDaemonTime1;    /* the daemon's two stopwatch values */
    uint32_t ulDaemonTime2;
    uint32_t ulDaemonRequested; /* stopwatch ms when the request went to the daemon */
    char szPatron[27];
    char szTimestamp[27];
    char szWorkstation[18];
    char szItemId[17];
    char chMode;     /* retrieve mode, raw */
    char chDelivery; /* retrieve delivery */
    char szObjectName[45];
    char szElementKey[42];
    uint32_t ulSize;
    char szPartTimestamp[27];
    char szCollection[45];
    char szMgmtClass[9];
    char szStorageClass[9];
    uint32_t ulRetention;
    char chNetType;
    char szNetName[65];
    char szNodeId[18];
    char szEndpoint[36];
    uint32_t ulDaemonResult;
} LBS_NORMAL_ORDER;

/* Replace (the long layout, 492 bytes). */
typedef struct LBS_REPLACE_ORDER {
    uint32_t ulReceived;
    char szPatron[27];
    char szTimestamp[27];
    char szWorkstation[18];
    char szSrcObjectName[45];
    uint32_t ulSrcSize;
    char szSrcCollection[45];
    char szTgtObjectName[45];
    uint32_t ulTgtSize;
    char szTgtCollection[45];
} LBS_REPLACE_ORDER;

/* Move-to (the long layout). */
typedef struct LBS_MOVETO_ORDER {
    uint32_t ulLength;
    uint16_t usSender;
    uint16_t usCode;
    char szPatron[27];
    char szTimestamp[27];
    char szWorkstation[18];
    char chOption;
    char szSrcObjectName[45];
    uint32_t ulSrcSize;
    char szSrcValue[9];
    char szSrcCollection[45];
    char szSrcFirstClass[9];
    char szSrcSecondClass[9];
    uint32_t ulSrcNumber;
    char szTgtObjectName[45];
    uint32_t ulTgtSize;
    char szTgtCollection[45];
    char szTgtMgmtClass[9];
    char szTgtStorageClass[9];
    uint32_t ulTgtRetention;
    char chNetType;
    char szNetName[65];
    char szNodeId[18];
    char szServer[36];
    uint32_t aulMoveFrom[3]; /* the move-from reply's result and its two stopwatch values */
    uint32_t ulFetchedSize;  /* the size of the part the move-from reply carried */
} LBS_MOVETO_ORDER;

/* Move-from (206 bytes). */
typedef struct LBS_MOVEFROM_ORDER {
    uint32_t ulLength;
    uint16_t usSender;
    uint16_t usCode;
    uint32_t ulReceived;
    char szPatron[27];
    char szTimestamp[27];
    char szWorkstation[18];
    char szCollection[45];
    char szObjectName[45];
    uint32_t ulSize;
} LBS_MOVEFROM_ORDER;

/* Storage-management query 1845 and update 1856 (341 bytes). */
typedef struct LBS_OBJSMS_ORDER {
    uint32_t ulLength;
    uint16_t usSender;
    uint16_t usCode;
    uint32_t ulReceived;
    char szPatron[27];
    char szTimestamp[27];
    char szWorkstation[18];
    char szItemId[17];
    char chOption;
    char szObjectName[45];
    char szCollection[45];
    char szMgmtClass[9];
    char szStorageClass[9];
    char szStamp2[27]; /* filled by the query */
    char szStamp1[27];
    uint32_t ulRetention;
    uint32_t ulValue2; /* filled by the query */
    uint32_t ulValue1;
    char szContentStamp[27]; /* filled by the query: the stamp the object's content was given */
} LBS_OBJSMS_ORDER;

/* Remote migration (199 bytes and the part). */
typedef struct LBS_MIGRATE_ORDER {
    uint32_t ulLength;
    uint16_t usSender;
    uint16_t usCode;
    uint32_t ulReceived;
    char szObjectName[45];
    uint32_t ulSize;
    char szCollection[45];
    char szMgmtClass[9];
    char szStorageClass[9];
    uint32_t ulRetention;
    const uint8_t *pbPart; /* ulSize bytes inside the message */
} LBS_MIGRATE_ORDER;

/* End of transaction (15 bytes). */
typedef struct LBS_ENDTRANS {
    uint16_t usSender;
    uint32_t ulReceived;
    uint32_t ulStopwatchWire; /* the order's four bytes at +10, copied unchanged into the reply */
    char chCommit;            /* "1" make the session's work final, "0" undo it */
} LBS_ENDTRANS;

/* The processor's context, handed to every order processor. */
typedef struct LBS_ORDER_CONTEXT {
    LBS_CONTROL *pControl;
    MNT_CLIENTAREA *pMountArea;
    uint32_t hwndMonitor;
    PID pidMonitor;
    HISO hPurger;          /* the session to the monitor's purger */
    ISOCONNECTION *pConn;  /* the processor's isolator connection */
    HISO hSession;         /* the client session the order came on */
    ISOSESSION **ppDaemon; /* slot of the session to a request daemon */
} LBS_ORDER_CONTEXT;

KQZ_BEGIN_C

/* The reply code of an order code (its last two digits swapped). */
KQZAPI uint16_t LbsReplyCode(uint16_t usOrderCode);
/* The largest part the server accepts (see LBS_LARGEST_PART_DEFAULT). */
KQZAPI uint32_t LbsLargestPart(void);
/* The order result of a statement function's result: 0 for 0, a lock or claim
 * time-out (-911) LBSRCOD_LOCK_TIMEOUT, which never disables the server, and
 * any other failure LBSRCOD_SQL_ERROR, which does. */
KQZAPI uint16_t LbsOrderResultOfSql(int16_t sSqlCode);

/* ---- decoders ------------------------------------------------------------------ */

/* Each reads a body of cbBody bytes that arrived on session h (it decides byte
 * order and code page) into a cleared record: 0; LBSRCOD_NULL_ARGUMENT;
 * LBSRCOD_BAD_ORDER when the body is shorter than its layout; the migration
 * LBSRCOD_NO_REPLY when the message is not its part plus the fixed part
 * exactly (cbBody counts from the body, so that is size + 199), and
 * LBSRCOD_PART_TOO_LARGE for a part over LbsLargestPart; the normal decoder
 * LBSRCOD_BAD_ORDER too when the order's length field is not cbBody. Every
 * decoder that takes object names answers LBS_RC_BAD_NAME (kqzlbfile.h) for one
 * that cannot stand as a file of its own (LbsCheckFileName), with the record
 * filled: the order's fault, which disables nothing. The normal, move-from,
 * storage-management and migration decoders take the order-received stopwatch
 * value first. */
KQZAPI uint16_t LbsUnpackNormalLSOrder(HISO h, const void *pBody, uint32_t cbBody, LBS_NORMAL_ORDER *pOrder);
KQZAPI uint16_t LbsUnpackReplaceOrder(HISO h, const void *pBody, uint32_t cbBody, LBS_REPLACE_ORDER *pOrder);
KQZAPI uint16_t LbsUnpackMoveToOrder(HISO h, const void *pBody, uint32_t cbBody, LBS_MOVETO_ORDER *pOrder);
KQZAPI uint16_t LbsUnpackMoveFromOrder(HISO h, const void *pBody, uint32_t cbBody, LBS_MOVEFROM_ORDER *pOrder);
KQZAPI uint16_t LbsUnpackObjSMSOrder(HISO h, const void *pBody, uint32_t cbBody, LBS_OBJSMS_ORDER *pOrder);
KQZAPI uint16_t LbsUnpackMigrateOrder(HISO h, const void *pBody, uint32_t cbBody, LBS_MIGRATE_ORDER *pOrder);
KQZAPI uint16_t LbsUnpackEndTransOrder(HISO h, const void *pBody, uint32_t cbBody, LBS_ENDTRANS *pOrder);
/* The order code of a body (0 when it is shorter than the common header). */
KQZAPI uint16_t LbsOrderCode(HISO h, const void *pBody, uint32_t cbBody);

/* The move-from reply of a message of cbMsg bytes (isolator head included)
 * that came on h: 0 with the source's result and the part (pointer into the
 * message, *pulSize bytes) when the result is 0; LBSRCOD_NO_SESSION when the
 * message is not the reply's fixed part plus its announced part exactly;
 * else the source's non-zero result (no part). aulValues: the values at
 * +10, +22 and +26 (result, order received, reply sent). */
KQZAPI uint16_t LbsDecodeMoveFromReply(HISO h, const void *pMsg, uint32_t cbMsg, uint32_t aulValues[3],
                                       const uint8_t **ppbPart, uint32_t *pulSize);
/* The remote migration reply (94 bytes, code 2321): 0 and its result, or
 * LBSRCOD_SEND_FAILED for another message. */
KQZAPI uint16_t LbsDecodeMigrateReply(HISO h, const void *pMsg, uint32_t cbMsg, uint32_t *pulResult);
/* The other object server's discard reply (126 bytes, code 1132). */
KQZAPI uint16_t LbsDecodeDiscardReply(HISO h, const void *pMsg, uint32_t cbMsg, uint32_t *pulResult);
/* A library-server answer: the message must be cbExpected bytes with reply
 * code usCode (else LBSRCOD_SEND_FAILED); *plResult its result at +92; for
 * the new location, *pusFunction the 16-bit value at +8 and pszName (27
 * bytes) the name at +10. */
KQZAPI uint16_t LbsDecodeLSAnswer(HISO h, const void *pMsg, uint32_t cbMsg, uint32_t cbExpected, uint16_t usCode,
                                  int32_t *plResult, uint16_t *pusFunction, char *pszName);

/* ---- replies --------------------------------------------------------------------- */

/* Each sends one reply on hSession to the order whose body is pBody (its sender
 * number's bytes echoed); 0, LBSRCOD_NULL_ARGUMENT, LBSRCOD_NO_MEMORY or the
 * send's result (the message then freed). */
KQZAPI uint16_t LbsSendStoreLSReply(HISO hSession, const void *pBody, const LBS_NORMAL_ORDER *pOrder,
                                    uint32_t ulResult);
KQZAPI uint16_t LbsSendRetrieveLSReply(HISO hSession, const void *pBody, const LBS_NORMAL_ORDER *pOrder,
                                       uint32_t ulResult);
KQZAPI uint16_t LbsSendDiscardLSReply(HISO hSession, const void *pBody, const LBS_NORMAL_ORDER *pOrder,
                                      uint32_t ulResult);
KQZAPI uint16_t LbsSendReplaceLSReply(HISO hSession, const void *pBody, uint32_t ulReceived, uint32_t ulResult);
/* Fields 56, 60 and 64 carry the move-from reply's result and its two
 * stopwatch values (the values at its +22 and +26). */
KQZAPI uint16_t LbsSendMoveToLSReply(HISO hSession, const void *pBody, const LBS_MOVETO_ORDER *pOrder,
                                     uint32_t ulResult);
KQZAPI uint16_t LbsSendObjSMSLSReply(HISO hSession, const void *pBody, const LBS_OBJSMS_ORDER *pOrder,
                                     uint32_t ulResult);
KQZAPI uint16_t LbsSendMigrateOSReply(HISO hSession, const void *pBody, const LBS_MIGRATE_ORDER *pOrder,
                                      uint32_t ulResult);
KQZAPI uint16_t LbsSendEndTransLSReply(HISO hSession, const void *pBody, uint32_t ulReceived);
KQZAPI uint16_t LbsSendInvalidOrderReply(HISO hSession, const void *pBody);
/* The move-from reply: with result 0 the part, read from the open file in one
 * read (fewer bytes: problem report 9927 and result 9927, no part). */
KQZAPI uint16_t LbsSendMoveFromOSReply(HISO hSession, const void *pBody, const LBS_MOVEFROM_ORDER *pOrder, HFILE hFile,
                                       uint32_t ulResult);

/* ---- orders to other servers ------------------------------------------------------ */

/* The move-to processor's fetch from the source server (the order's other
 * server): 0 with *ppbData the part inside *ppReply, the session left in
 * *ppSession for LbsTerminatePartnerCommunications; 9932, 9928, 9925, 9926 or
 * the source's result, nothing left open. The three values go to
 * pOrder->aulMoveFrom, the part's size to pOrder->ulFetchedSize. */
KQZAPI uint16_t LbsRequestObjectFromServer(ISOCONNECTION *pConn, LBS_MOVETO_ORDER *pOrder, ULONG ulTimeout,
                                           const uint8_t **ppbData, void **ppReply, ISOSESSION **ppSession);
/* Frees the answer (when given) and ends the session (when given); the end's
 * result, or the free's when that failed. */
KQZAPI uint16_t LbsTerminatePartnerCommunications(ISOCONNECTION *pConn, ISOSESSION *pSession, void *pAnswer);
/* 0, 9886, 9883, 9889, 9793. */
KQZAPI uint16_t LbsSendObjectToRemoteServer(ISOSESSION *pSession, const char *pszServer, HFILE hFile,
                                            const char *pszObjectName, double dSize, uint32_t ulRetention,
                                            const char *pszFallbackCollection, const char *pszCollection,
                                            const char *pszMgmtClass, const char *pszStorageClass, ULONG ulTimeout);
/* 0, 9886, 9889, 9793. The sender number travels in network form like every field. */
KQZAPI uint16_t LbsSendDiscardOSOrder(ISOSESSION *pSession, const char *pszServer, const char *pszObjectName,
                                      ULONG ulTimeout);
/* 0, 9886, 9889 (also when the password cannot be enciphered or a field not
 * converted for the partner), 9875. The
 * password goes into the order as a library client sends it: upper-cased, at
 * most 8 characters, enciphered under the installation's key (CmnEncrypt), so
 * the object server's root holds a copy of the library server's key; it is
 * never traced or reported. This machine's workstation id is probed under at most
 * LBS_WSID_PROBES generated names; "DAZE" when none gives it. */
#define LBS_WSID_PROBES 8u
KQZAPI uint16_t LbsSendLSConnectOrder(char chFunction, ISOSESSION *pSession, const char *pszLibServer,
                                      const char *pszUserId, const char *pszPassword, ULONG ulTimeout);
/* 0, 4097 (the library server answered 4098: pszName, 27 bytes, its name), 9886, 9889 (also when a
 * field does not convert for the partner), 9875. */
KQZAPI uint16_t LbsSendNewLocationToLibrary(ISOSESSION *pSession, const char *pszLibServer, const char *pszUserId,
                                            ULONG ulTimeout, const char *pszNewServer, const char *pszObjectName,
                                            const char *pszFallbackCollection, const char *pszCollection,
                                            char *pszName);
/* 0, 9886, 9889, 9875. */
KQZAPI uint16_t LbsSendEndTransToLibrary(ISOSESSION *pSession, const char *pszLibServer, const char *pszUserId,
                                         ULONG ulTimeout);

/* ---- dispatch and the order processors --------------------------------------------- */

/* Runs one order message (isolator head included, cbMsg bytes) of the client
 * session hSession: the processor of its code, a trace line, the disable
 * command on LBSRCOD_SQL_ERROR. Returns the processor's result; 9874 for a
 * null message (nothing sent); 0 for the end of transaction and for an
 * unknown order (answered 9912 with result 9931). A message whose isolator
 * head's size is not cbMsg, or whose isolator code is one of the isolator's
 * notices (4, 6, 15, 150, 151: a partner's message never is one), is answered
 * as an unknown order and runs nothing. */
KQZAPI uint16_t LbsProcessRequest(LBS_CONTROL *pControl, MNT_CLIENTAREA *pMountArea, uint32_t hwndMonitor,
                                  PID pidMonitor, HISO hPurger, ISOCONNECTION *pConn, HISO hSession, void *pMsg,
                                  ULONG cbMsg, ISOSESSION **ppDaemon);

/* The order processors: each decodes its body (cbBody bytes), does the work,
 * replies on pContext->hSession and returns its last low-level result. A body
 * that does not fit its layout is answered with the order's reply code and
 * LBSRCOD_BAD_ORDER (the migration LBSRCOD_NO_REPLY). Work done for a
 * session stays undecided until its end of transaction (kqzlbwork.h). */
KQZAPI uint16_t LbsProcessStoreOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody);
KQZAPI uint16_t LbsProcessRetrieveOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody);
KQZAPI uint16_t LbsProcessDiscardOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody);
KQZAPI uint16_t LbsProcessReplaceOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody);
KQZAPI uint16_t LbsProcessMoveToOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody);
KQZAPI uint16_t LbsProcessMoveFromOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody);
KQZAPI uint16_t LbsProcessSMSQueryOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody);
KQZAPI uint16_t LbsProcessSMSUpdateOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody);
KQZAPI uint16_t LbsProcessRemoteMigrateOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody);
/* Reads the commit flag, settles the session's undecided work (commit "1",
 * anything else undoes it) and answers 1154 with result 0. Returns 0, or
 * LBSRCOD_SQL_ERROR when the settling failed (the reply still says 0: the
 * library server's unit is decided; what could not be settled is left to
 * the recovery). */
KQZAPI uint16_t LbsProcessEndTransOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody);

KQZ_END_C

#ifdef __cplusplus
static_assert(sizeof(LBS_REPLY) + 10 == LBS_STORE_REPLY_MSG_SIZE &&
                  sizeof(LBS_ENDTRANS_REPLY) + 10 == LBS_ENDTRANS_REPLY_MSG_SIZE &&
                  sizeof(LBS_UNKNOWN_REPLY) + 10 == LBS_INVALID_REPLY_MSG_SIZE &&
                  sizeof(LBS_SMS_REPLY) + 10 == LBS_SMS_REPLY_MSG_SIZE,
              "the replies' sizes");

namespace kqz::lbord::testing {
// While set, the dispatch hands its disable command to the seam instead of
// posting it to the monitor's window (mp1: command | reason << 16).
using PostSeam = void (*)(uint32_t hwnd, uint32_t mp1);
KQZAPI void SetPostSeam(PostSeam seam);
// While set, the dispatch asks the seam for each order code with a processor
// and runs the processor it gives instead (null: the order's own).
using OrderProcessor = uint16_t (*)(const LBS_ORDER_CONTEXT *, const void *, uint32_t);
using ProcessorSeam = OrderProcessor (*)(uint16_t usCode);
KQZAPI void SetProcessorSeam(ProcessorSeam seam);
} // namespace kqz::lbord::testing
#endif

#endif
