/*
 * Request submission and reply translation of the client interface's core.
 *
 * An operation adds its orders to the open request of its library session
 * (GetLibSession) through the library client, then hands the request over
 * with SubmitRequestBlock or SubmitRequestBlockQuery under its own function
 * number. They wait for the response as the session's time-out table and
 * time-out adjustment say, and turn the codes of every reply into the
 * interface's codes through ReplyCodeTable: the worst failing reply is kept
 * in a DOCSSRESPONSEINFO, and a failure that the table has no particular code
 * for (6056) is attached to the caller's RCSTRUCT.
 *
 * The callers' convention: a submit result of 2 means a reply failed (print
 * the record with LogDocSSError and take its lFMCode as the call's code); 0
 * means every reply is good; anything else is the call's code.
 *
 * Query replies are walked row by row with a row callback (ProcessQueryRows,
 * ProcessQueryRowsL); define replies give the identifier the library server
 * generated (ExtractGeneratedID). Reply numbers count as the library client
 * counts them: 0 is the connect reply a request may open with, 1 the reply
 * to the operation's first order.
 */
#ifndef KQZFMREPLY_H
#define KQZFMREPLY_H

#include "kqzfmutil.h"
#include "kqzlc.h"

KQZ_BEGIN_C

struct LibItemInfoRecord;

/* Which code of a reply a rule compares. */
#define FM_CODE_LIBRARY   0 /* a rule code of 0 matches any nonzero library code */
#define FM_CODE_SQL       1
#define FM_CODE_OBJSERVER 2
#define FM_CODE_CACHE     3
#define FM_CODE_ISOLATOR  4
#define FM_CODE_ANY       5 /* every reply of the order, whatever its codes */

/* Severities of a translated reply. */
#define FM_SEVERITY_GOOD   0
#define FM_SEVERITY_FAILED 2

/* One rule of the reply-code table (12 bytes). */
typedef struct REPLYCODERULE {
    USHORT usOrderCode; /* the reply's code; 0 applies to every reply */
    USHORT usCodeKind;  /* FM_CODE_* */
    LONG lCode;
    USHORT usFMCode; /* the interface's code */
    USHORT usSeverity;
} REPLYCODERULE;
#define REPLYCODERULE_SIZE ((ULONG)sizeof(REPLYCODERULE))

/* The rules in the order they are tried: the first that matches decides. */
#define FM_REPLY_CODE_RULES 118
KQZAPI extern const REPLYCODERULE ReplyCodeTable[FM_REPLY_CODE_RULES];

/* Codes of these services. */
#define FM_RC_SUBMIT_REPLY_FAILED 2    /* the submit functions: a reply failed, see the record */
#define FM_RC_TOO_MANY_ROWS       3354 /* more rows than the caller's limit */
#define FM_RC_MISSING_ROW         6066
#define FM_RC_NO_REPLY_RULE       8255 /* no rule for the reply; or a reply without a generated id */

/* The codes the reply-code table translates replies to, beside those the
 * operations' headers name. */
#define FM_RC_GOOD                 0
#define FM_RC_LIBRARY_NOT_REACHED  6020
#define FM_RC_SMS_NOT_UPDATED      6089
#define FM_RC_SMS_NO_COLLECTION    6090
#define FM_RC_SMS_NO_MGMT_CLASS    6091
#define FM_RC_SMS_NO_STORAGE_CLASS 6092
#define FM_RC_PART_EXISTS          6257
#define FM_RC_NO_ACCESS            6260
#define FM_RC_CONVERSATION_ENDED   6262
#define FM_RC_OBJ_FILE_ACCESS      6264
#define FM_RC_STORE_CLASS_DEFAULTS 6289
#define FM_RC_ATTR_MISSING         6322
#define FM_RC_STORE_NO_COLLECTION  8107
#define FM_RC_STORE_NO_OBJSERV     8108
#define FM_RC_PRIVSET_EXISTS       8125
#define FM_RC_ACL_IN_USE           8126
#define FM_RC_DEFINE_DUPLICATE     8127
#define FM_RC_CONTROL_UNKNOWN      8128
#define FM_RC_CONTROL_EXISTS       8129
#define FM_RC_CONTROL_NO_CHANGE    8130
#define FM_RC_CONTROL_NO_DELETE    8131
#define FM_RC_PRIVSET_IN_USE       8179
#define FM_RC_OBJSERV_UNKNOWN      8183
#define FM_RC_LANGUAGE_UNKNOWN     8184
#define FM_RC_LANGUAGE_EXISTS      8185
#define FM_RC_CLASS_STATEMENT      8186
#define FM_RC_PATRON_UNKNOWN       8226
#define FM_RC_PATRON_BAD_TYPE      8227
#define FM_RC_PATRON_NO_OBJSERV    8233
#define FM_RC_PATRON_EXISTS        8234
#define FM_RC_ATTR_IN_USE          8248
#define FM_RC_CLASS_MODULE_BUSY    8250
#define FM_RC_CLASS_HAS_ITEMS      8251
#define FM_RC_VIEW_NOT_DEFINED     8382
#define FM_RC_PRIVSET_UNKNOWN      8415
#define FM_RC_ACL_DUPLICATE        8438
#define FM_RC_ACL_ENTRY_MISSING    8439
#define FM_RC_CLASS_MISSING        8479
#define FM_RC_OBJSERV_EXISTS       8488
#define FM_RC_COLLECTION_EXISTS    8489

/* What the codes of a reply that carries a nonzero one mean to the
 * interface: its code (0 when the failure is none) and, in *pusSeverity when
 * given, its severity. A reply whose codes are all 0 is good untranslated. */
KQZAPI USHORT TranslateReplyCode(USHORT usOrderCode, LONG lLibraryCode, LONG lSQLCode, LONG lObjServerCode,
                                 LONG lCacheCode, LONG lIsoCode, USHORT *pusSeverity);

/* Walks the replies of a response and keeps the worst failing one in
 * *pInfo (cleared first; a reply that cannot be read becomes lFMCode 6288
 * naming "LibGetReply"). Returns the highest severity found. */
KQZAPI USHORT LibExamineResponse(const LSTELEMHANDLE *pReply, DOCSSRESPONSEINFO *pInfo);

/* Prints the record on standard output; 0. */
KQZAPI USHORT LogDocSSError(const DOCSSRESPONSEINFO *pInfo);

/* The row callback: the row's index (from 0), the walk's row limit
 * (ProcessQueryRows) or the caller's value (ProcessQueryRowsL), the row's
 * bytes, the caller's data, the reply's column count and its column
 * descriptors. A nonzero code stops the walk and becomes its result. */
typedef USHORT (*PFNQUERYROW)(USHORT usRow, ULONG ulLimitOrValue, const void *pRow, void *pUserData,
                              USHORT usNumColumns, const void *pColumns);

/* Calls pfnRow for the rows of query reply sReply below usLimit and answers
 * 0, the callback's code, 3354 when the reply holds more rows than the limit,
 * or 6288 (the reply could not be read; the record names
 * "LibGetQueryReplyInfo"). Without a callback it only gives the counts.
 * *pusRows (all rows of the reply) and *pusColumns may be null. */
KQZAPI USHORT ProcessQueryRows(SHORT sReply, const LSTELEMHANDLE *pReply, USHORT usLimit, USHORT *pusRows,
                               USHORT *pusColumns, PFNQUERYROW pfnRow, void *pUserData, RCSTRUCT *pRC);
/* As ProcessQueryRows for every row, with ulValue handed to the callback;
 * never 3354. */
KQZAPI USHORT ProcessQueryRowsL(SHORT sReply, const LSTELEMHANDLE *pReply, ULONG ulValue, USHORT *pusRows,
                                USHORT *pusColumns, PFNQUERYROW pfnRow, void *pUserData, RCSTRUCT *pRC);

/* The identifier that a define reply (1921, 1932, 1943) carries: 0, 8255 for
 * any other reply, 6288 when the reply cannot be read ("LibGetReplyInfo"). */
KQZAPI USHORT ExtractGeneratedID(SHORT sReply, const LSTELEMHANDLE *pReply, USHORT *pusID, RCSTRUCT *pRC);

/* End-of-transaction actions of the submit functions; any other value sends
 * no end-of-transaction order. Inside a transaction none is ever sent. */
#define FM_SUBMIT_NO_END      0
#define FM_SUBMIT_COMMIT      1
#define FM_SUBMIT_ROLLBACK    2
#define FM_SUBMIT_COMMIT_LAST 3

/* Reply waits: the first time-out of a function whose wait time is 0 raises
 * it to this, when the session has no time-out adjustment. */
#define FM_DEFAULT_REPLY_WAIT_MS  60000u
#define FM_DEFAULT_MAX_RETRIES    5
#define FM_TIMEOUT_MUTEX_WAIT_MS  100000u
#define FM_QUERY_TEXT_BUFFER_SIZE 1000u

/* Ends the call's request (after an end-of-transaction order as usAction
 * asks), hands it to the request daemon and waits for its response. 0: all
 * replies good; 2: a reply failed (*pInfo tells which); else 6288 (a
 * library-client call failed, attached to pRC), 6057 (no reply in time),
 * 6259 (the wait ended), a mutex code or a library-client code. The
 * response is left in *ppReply (null when there is none); the caller frees
 * it with LibFreeItemPart. ulFunction selects the wait time in the session's
 * ulTimeoutValues. */
KQZAPI USHORT SubmitRequestBlockQuery(QX3SESSION *pSession, USHORT usAction, ULONG ulFunction, DOCSSRESPONSEINFO *pInfo,
                                      RCSTRUCT *pRC, LSTELEMHANDLE **ppReply);
/* As SubmitRequestBlockQuery, and frees the response itself (a failure to
 * free it after success gives 6288, "LibFreeItemPart"). */
KQZAPI USHORT SubmitRequestBlock(QX3SESSION *pSession, USHORT usAction, ULONG ulFunction, DOCSSRESPONSEINFO *pInfo,
                                 RCSTRUCT *pRC);

/* As SubmitRequestBlock with FM_SUBMIT_COMMIT, for a request of several
 * orders that must be kept all or none: the library commits the orders of a
 * unit that ran before one that failed, so outside a transaction the orders
 * go first without the end of the transaction, and the commit follows only
 * when every reply was good; otherwise the unit is rolled back and the
 * orders' failure is the result (the roll-back's own outcome is not). */
KQZAPI USHORT SubmitRequestBlockWhole(QX3SESSION *pSession, ULONG ulFunction, DOCSSRESPONSEINFO *pInfo, RCSTRUCT *pRC);

/* Fills the item information of a store-item-only order (kqzlcord.h) for a
 * new item: given owner, the session patron's default one; given access, the
 * access-list choice of ordinary item creation; everything else not given.
 * The record has no field for the item type: it travels as the value
 * argument of LibStoreItemOnly, and usItemType is not read here. */
#define FM_STORE_OWNER_DEFAULT 1u /* ulOwnerChoice: the patron's default owner */
#define FM_STORE_ACCESS_KIND   4u /* ulAccessKind of a new item */
KQZAPI void CoSetItemAttrsStoreOnly(struct LibItemInfoRecord *pBlock, USHORT usItemType);

/* A block of ulNewSize bytes holding the first bytes of pBlock (ulLength
 * long), which is freed; null for a new size of 0 (pBlock untouched) or when
 * memory is short (pBlock kept). Blocks are malloc'ed. */
KQZAPI void *CoRealloc(void *pBlock, ULONG ulLength, ULONG ulNewSize);

/* Kept for its callers; does nothing. */
KQZAPI USHORT AddParams(void *pParm1, void *pParm2, void *pParm3);

KQZ_END_C

#endif
