/*
 * KQZOLLLS, the library server's order processing: the records every order
 * travels in (the session block of a child processor, the reply buffer
 * list; the object-server orders and replies are kqzoswire.h's) and the
 * conversion of request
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
#ifdef __cplusplus
#include "kqzllcodes.h" /* the order and reply codes by name */
#endif
#include "kqzllses.h"
#include "kqzoswire.h"
#include "kqzlnk.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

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

/* Direction characters of LLsPackUnpackOrder. */
#define LS_UNPACK '1'
#define LS_PACK   '0'

/* Result codes. */
#define LS_RC_UNKNOWN_CODE     7003 /* unknown order or reply code, or direction */
#define LS_RC_BAD_VALUE_TYPE_S 7159 /* a variable part holds an unknown database type */
#define LS_RC_REPLY_FIELDS     7476
#define LS_RC_FIELDS           7477
#define LS_RC_BAD_FIELD_TYPE   7724
#define LS_RC_PAST_REMAINING   7725
#define LS_RC_NOT_AT_LENGTH    7726

KQZ_BEGIN_C

/* Field helpers. Pack: own form to wire form; fLengthChoice 1 takes a
 * variable field's length from its length word, else from the descriptor;
 * cbAvailable bounds the fields (7725 past it). *pusDone: the failing
 * field's index, or cDesc. */
KQZAPI APIRET LLsPackFields(HISO h, uint16_t cDesc, const ISOFIELDDESC *pDesc, uint32_t cbAvailable, const void *pSrc,
                            void *pDest, uint16_t fLengthChoice, uint16_t *pusDone);
/* Unpack: wire form to own form; cbTotal the bytes the fields must take (0:
 * not checked, else 7726); fCharOption passed to IsoGetFixChar (it then
 * also needs one byte after the field inside cbAvailable). *pusFailed: the
 * failing field's index. */
KQZAPI APIRET LLsUnpackFields(HISO h, uint16_t cDesc, const ISOFIELDDESC *pDesc, uint32_t cbAvailable, uint32_t cbTotal,
                              const void *pSrc, uint32_t fCharOption, void *pDest, uint16_t *pusFailed);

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

/* Reply buffers. Makes room for a reply of cbNeeded bytes (and 4096 more) in
 * the buffer being filled; when it has not, closes it (size: its used length)
 * and adds a zeroed sub-message of the session's isolator connection of
 * cbWanted bytes, at least 61440, as the next entry, made current and
 * returned in *ppNew (left as the caller set it otherwise). 0; 7021 when
 * entry 49 was full (closed, nothing allocated); 7023 no memory. */
#define LS_REPLY_RESERVE      4096u
#define LS_RC_REPLY_OVERFLOW  7021
#define LS_RC_NO_REPLY_BUFFER 7023
#define LS_RC_COMMIT_FAILED   7567
#define LS_RC_ROLLBACK_FAILED 7568
KQZAPI APIRET LLsCheckBuffer(LS_SESSION_DATA *pSession, LS_REPLY_BUFFER *pList, uint32_t cbNeeded, uint32_t cbWanted,
                             void **ppNew);
/* Ends the calling thread's unit of work: commit (fCommit non-zero) or
 * rollback. 0; 7567 a failed commit, 7568 a failed rollback (reported with
 * the database code). The session's flags are the caller's. */
KQZAPI APIRET LLsCommR(LS_SESSION_DATA *pSession, int32_t fCommit);

/* Codes many orders answer, each under this one name. */
#define LS_RC_BAD_ACTION_CHAR 7016 /* an action the order does not know */
#define LS_RC_DEF_ACTION      7044 /* an action (or mode) outside the order's few */
#define LS_RC_UNKNOWN_ACTION  7381 /* an action the order does not know */
#define LS_RC_NO_ENTRY_MEMORY 7449 /* no memory for an entry */
#define LS_RC_INTERNAL        7474 /* a list or a send of the child's own failed */

/* Logon codes. */
#define LS_RC_NO_PATRON_NAME   7056
#define LS_RC_NO_SUCH_PATRON   7057
#define LS_RC_NO_PRIVSET       7100
#define LS_RC_LOGON_REFUSED    7106
#define LS_RC_PASSWORD_EXPIRED 7107
#define LS_RC_LOCKED_OUT       7108
/* The library database and the root's installation key: made under another
 * key, no usable key file, no key recorded. */
#define LS_RC_KEY_DIFFERS      7042
#define LS_RC_NO_KEY           7043
#define LS_RC_KEY_NOT_RECORDED 7054
#define LS_PUBLIC_PATRON       "KQZ$PUBLIC"
/* Whether the session's library database was made under the root's
 * installation key (read on the calling thread's connection): 0; else
 * 7042, 7043, 7054 or 7670, reported. Passwords are enciphered with that key,
 * so a logon is believed only under it. */
KQZAPI APIRET LLsCheckInstallationKey(LS_SESSION_DATA *pSession);

/* The password, lock-out and expiry checks of the connect order's patron
 * (pOrder: a 1034 in own form), filling the session's patron part on
 * success; the code also goes to the reply's return code (+92) and secondary
 * code (+96). The password is compared with the stored hash only and kept
 * nowhere. A wrong password raises the patron's failed-logon count on a unit
 * of work of its own, so the session's own uncommitted work is neither
 * committed nor lost with it; the public patron is never locked out by the
 * count but answered ever more slowly while its failures mount. A password
 * change ("1" at +182) stores the new password (+183) with the expiry date
 * today plus the control's password validity. 0; 7051, 7057, 7100, 7106,
 * 7107, 7108, 7670. */
KQZAPI APIRET LLsProcessConnectLib(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply);
/* The same checks for the represented patron of the order (+226, its
 * password at +252), filling *pRepresented instead of the session's patron
 * part; no password change, the expiry always checked. */
KQZAPI APIRET LLsProcessCSConnectLib(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply,
                                     LS_PATRON_DATA *pRepresented);

/* More logon codes and events. */
#define LS_RC_NO_GROUP_MEMORY  7002
#define LS_RC_NO_ENTRY         7052
#define LS_RC_ENTRY_UPDATE     7053
#define LS_RC_NOT_LOGGED_ON    7055
#define LS_RC_HERE_ALREADY     7213
#define LS_RC_ELSEWHERE        7214
#define LS_RC_CHANGE_ELSEWHERE 7215
#define LS_EVENT_LOGON         10053
#define LS_EVENT_LOGOFF        10054

/* The connect order's handler (pOrder: a 1034 in own form, its length
 * checked by the caller; pReply: room for the 181-byte reply 1043, whose end
 * goes to *ppEnd). Holds the ACTVUSER table's mutex for the whole order.
 * Every action runs the checks of LLsProcessConnectLib first, so log off and
 * attach need the patron's password as a logon does. A log off clears the
 * session's logged-on flag and its tie to the entry. On failure the
 * session's patron name, second name, workstation, number, privileges and
 * logon time stamp are cleared. With the represented flag (+268) not "0" the
 * connecting patron acts for the represented patron: both passwords are
 * checked for every action. */
KQZAPI APIRET LLsProcessConnectOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);
/* The same for the patron itself, the caller holding the ACTVUSER mutex:
 * action "0" log on, "1" log off, "2" attach to an existing logon. */
KQZAPI APIRET LLsProcessConnOrder(const void *pOrder, void *pReply, LS_SESSION_DATA *pSession);
/* The connecting patron (+19) acting for the represented patron (+226): the
 * represented patron's entry, with a record per connecting patron. */
KQZAPI APIRET LLsProcessCSConnOrder(const void *pOrder, void *pReply, LS_SESSION_DATA *pSession);
/* The patron's groups from the database, as LS_GROUP_RECORD records of the
 * session's memory group appended to the chain at *pulList. 0; 7002 (the
 * list freed); 7670 (secondary code in the reply when one is given). */
KQZAPI APIRET LLsFetchPatronGroups(LS_SESSION_DATA *pSession, int32_t lPatron, LS_LINK *pulList, void *pReply);
/* Evaluated privileges (LS_EVALPRIV_ENTRY, kqzllses.h). */
#define LS_RC_NO_VIEW          7070
#define LS_RC_VIEW_UNUSABLE    7072
#define LS_RC_ITEM_UNUSABLE    7073
#define LS_RC_VIEW_NO_ACL_MODE 7074
#define LS_RC_ITEM_NO_ACL_MODE 7075
#define LS_RC_VIEW_READ        7078
#define LS_RC_ITEM_READ        7079
#define LS_RC_PUBLIC_READ      7080
#define LS_RC_USER_READ        7081
#define LS_RC_GROUP_READ       7082
#define LS_RC_PRIVSET_MISSING  7084
#define LS_RC_PRIVSET_READ     7085
#define LS_RC_VIEW_DEFINITION  7089
#define LS_RC_ITEM_DEFINITION  7090
#define LS_RC_ACL_COUNT        7095
#define LS_RC_OWNER_READ       7097
#define LS_RC_ACL_NONE         7117

/* Raises the server's security generation: every cached evaluation made
 * before is evaluated again at its next use. The handlers that change access
 * lists, privilege sets, patrons' sets or group memberships call it once
 * their change is committed. 0; 7472 without the active-users table. */
KQZAPI APIRET LLsNoteSecurityChange(LS_SESSION_DATA *pSession);
/* The session patron's cached evaluation of an access list: 0 found (its
 * set copied, *pfPublicOnly its mark, *ppEntry the entry), 1 not found (also
 * when it is older than the security generation), 7437 the table busy. */
KQZAPI APIRET LLsFindEvalPrivileges(LS_SESSION_DATA *pSession, int32_t lAclCode, LS_EVALPRIV_ENTRY **ppEntry,
                                    int32_t *pfPublicOnly, int32_t *pfFound, uint8_t *pbPrivileges);
/* One access list for the session's patron: the public entry (when public
 * access is enabled), else the patron's own entry, else its groups'. 0,
 * 7098, 7083 or an error; *pfDecided 1 when the answer is a decision about
 * the patron; *pfActionP in: the order's action is "P", out: user or group
 * entries were consulted. pbPrivileges in: the start set when fStart, out:
 * the evaluated set. */
KQZAPI APIRET LLsEvalACLPrivileges(LS_SESSION_DATA *pSession, int32_t lAclCode, int32_t fStart, uint16_t usPriv,
                                   int32_t f15, int32_t f58, int32_t *pfDecided, int32_t *pfPublicOnly,
                                   int32_t *pfActionP, uint8_t *pbPrivileges, int32_t *plSql);
/* The session patron's privileges on a class view or an item, cached per
 * access list in the patron's active-users entry. pchOwner gets 26
 * characters; the item form gives two 16-bit values (security and user
 * flags), the view form one. 0 (the privilege held), 7098 or a code;
 * *pfDecided as above. */
KQZAPI APIRET LLsEvalViewPrivileges(LS_SESSION_DATA *pSession, int16_t sView, uint16_t usPriv, int32_t fDefinition,
                                    int32_t f15, int32_t f58, uint16_t usOrder, char chAction, int32_t *pfDecided,
                                    char *pchOwner, int16_t *psSecurity, int16_t *psFlags, int32_t *plAclCode,
                                    uint8_t *pbPrivileges, int32_t *plSql);
KQZAPI APIRET LLsEvalItemPrivileges(LS_SESSION_DATA *pSession, const char *pchItemId, uint16_t usPriv,
                                    int32_t fDefinition, int32_t f15, int32_t f58, uint16_t usOrder, char chAction,
                                    int32_t *pfDecided, char *pchOwner, int16_t *psSecurity, int16_t *psUserFlags,
                                    int16_t *psFlags, int32_t *plAclCode, uint8_t *pbPrivileges, int32_t *plSql);

/* The access check of an order. */
#define LS_RC_NO_SESSION_PATRON 7064
#define LS_RC_NO_PRIV_MAPPING   7065
#define LS_RC_BAD_ACTION        7066
#define LS_RC_ITEM_AND_CLASS    7067
#define LS_RC_REP_MISSING       7086
#define LS_RC_REP_READ          7087
#define LS_RC_EXIT1_REFUSED     7091
#define LS_RC_EXIT2_REFUSED     7092
#define LS_RC_EXIT1_ANSWER      7093
#define LS_RC_EXIT2_ANSWER      7094
#define LS_RC_STATIC_RESERVED   7116
/* Whether the session's patron may run an order (usCode; a static query's
 * number, 1 to 1000, in its place) with its action on the item
 * (pchItemId, 16 characters; blank or zero: none) or index class (sClass, 0:
 * none). The flags are the order's as the pipeline reads them. 0, 7098
 * (allowed with a condition) or a refusal; pbPrivileges (50 bytes) the
 * patron's privileges on the object, *plSecondary the evaluation's database
 * code. The public patron's access lists are evaluated as anyone's, and a set
 * access list (2134) needs the privilege in the item's own list too. */
KQZAPI APIRET LLsCheckAccess(LS_SESSION_DATA *pSession, const char *pchItemId, int16_t sValue1, int16_t sClass,
                             int16_t sValue2, uint16_t usCode, char chAction, int32_t lValue, const char *pchItemId2,
                             int32_t fRepresented, int32_t fDiscard, int32_t fFlag, int32_t fExtra1, int32_t fExtra2,
                             int32_t fMove, int32_t fCondition, uint8_t *pbPrivileges, int32_t *plSecondary);
/* The privilege an order needs (0: none), and whether privilege 15 or 58
 * becomes a condition: 0, 7065, 7066, 7116. */
KQZAPI APIRET LLsMapOrderPrivilege(uint16_t usCode, char chAction, int32_t fRepresented, int32_t fDiscard,
                                   int32_t fExtra1, int32_t fExtra2, int32_t fMove, int32_t fCondition,
                                   uint16_t *pusPriv, int32_t *pf15, int32_t *pf58);

/* The pipeline's codes. */
#define LS_RC_BAD_REQUEST     7005 /* the request's orders do not add up: no reply */
#define LS_RC_TOO_MANY_ORDERS 7009 /* more than 290 orders */
#define LS_RC_SEVERE          7450 /* a severe error ended the request */
#define LS_MAX_ORDERS         290u

/* The configuration-ticket order (2289): the server cannot issue one (no
 * usable configuration key KQZCNF.KEY in its root, a server name or a
 * session workstation the ticket cannot carry), and a patron that gets none
 * (the public patron, whose password is everyone's, or a user id longer
 * than the ticket's eight characters). */
#define LS_RC_CNF_NO_KEY    7790
#define LS_RC_CNF_NO_TICKET 7791

/* The order pipeline: splits a request body (own form) into orders (at most
 * 290) and transaction batches, and answers each order into the reply
 * buffers it allocates on the session's isolator connection (pList: 51
 * entries, filled here): validation, the logon test (7738), the access check,
 * the handler; orders behind a failure in their batch are answered
 * unfinished (1721, 7013), the earlier ones get 7014. What the pipeline
 * knows of each order is its entry in the order catalogue (kqzllcat.h); the
 * handlers of the connect (1034), end-transaction (1134), log-off-patron
 * (2196) and first-work-basket-item (2334) orders and of the administration
 * orders (1056, 1089, 2112, 2123, 2134, 2145, 2156, 1812, 1889, 1987, 1998)
 * are served; an order whose entry names no handler is answered 7025 after
 * its checks, a code without an entry with the unknown-order reply (9921,
 * 7025). A session whose workstation entry was removed meanwhile
 * (LLsLogoffPatron) loses its logon before the request runs. On return the
 * current buffer is closed. 0, or the code that stopped the request: 7005 (no reply),
 * 7023, 7450. */
KQZAPI APIRET LLsProcessOrder(LS_SESSION_DATA *pSession, void *pFirstOrder, uint32_t cbBody, LS_REPLY_BUFFER *pList);

/* Sends a logon event (the 1086-byte message of kqzllevent.h) on
 * the session's consumer session: 0; 7449. */
KQZAPI APIRET LLsNotifyConsumer(LS_SESSION_DATA *pSession, uint16_t usEvent);
/* A client session ends without a log off (the client ended, went quiet or was
 * lost): its logon leaves the active-users table as a log off would take it
 * (the consumer hears 10054 when the workstation goes), and the session keeps
 * no logon. 0 (also when the session is not logged on), or the table mutex's
 * code (the session's logon is ended all the same). */
KQZAPI APIRET LLsEndSessionLogon(LS_SESSION_DATA *pSession);
/* The logon a child processor that died held, as its logon record
 * (LS_LOGON_RECORD, kqzllses.h) names it, ends as LLsEndSessionLogon would
 * have ended it in the child, on a copy of pOwn (the caller's session block:
 * tables, log, consumer session); the record then names no logon. 0, or as
 * LLsEndSessionLogon. */
KQZAPI APIRET LLsEndRecordedLogon(LS_SESSION_DATA *pOwn, void *pRecord);

/* ---- Object servers of a transaction and the end of the transaction ------ */

/* One object server of the current transaction: an entry of the session
 * block's object-server list (pObjServSessions), kept in ascending order of
 * the code, allocated with calloc and freed with free. Private to the child
 * processor, so it holds real addresses. */
typedef struct LS_OBJSERV_CACHE {
    LNK link;
    int16_t sCode;        /* the key */
    char szName[27];      /* the server name of the isolator session */
    ISOSESSION *hSession; /* the client session to the server, null when none */
    char achValue[8];     /* the server's high-level qualifier */
    int16_t sFlags;
    int32_t fConnected; /* 1 while hSession is open */
    int32_t fUsed;      /* set by a handler that sent the server an order in
                                    this transaction: the end tells it to commit or not */
    void *pStoredParts; /* what this transaction changed there (the end of the
                                    transaction's own list of new, replaced and discarded
                                    parts): settled there and in the catalogue when the
                                    server cannot be told to keep it */
    int32_t fKept;      /* hSession was kept from an earlier unit of work and
                                    has carried no order of this one yet */
} LS_OBJSERV_CACHE;
/* What a resolution found. */
typedef struct LS_OBJSERV_RESOLUTION {
    int16_t sObjServCode;
    int16_t sCollCode;
    char szCollName[45];
} LS_OBJSERV_RESOLUTION;

#define LS_RC_OS_NO_MESSAGE    7027
#define LS_RC_OS_RESULT        7030
#define LS_RC_OS_REPLY_CODE    7031
#define LS_RC_OS_ORDER_NUMBER  7032
#define LS_RC_OS_PACK          7664
#define LS_RC_OS_FREE          7665
#define LS_RC_OS_UNPACK        7668
#define LS_RC_OS_NO_ITEM       7646 /* the item is not there */
#define LS_RC_OS_ITEM_READ     7647 /* the item could not be read */
#define LS_RC_OS_NO_PATRON     7649 /* the patron's defaults are not there */
#define LS_RC_OS_PATRON_READ   7650 /* the patron's defaults could not be read */
#define LS_RC_OS_ITEM_NO_CLASS 7651 /* the item has no index class */
#define LS_RC_OS_NO_CODE       7652 /* the object server has no code */
#define LS_RC_OS_CONNECT_NAME  7679 /* the connection failed (by name) */
#define LS_RC_OS_CONNECT_CODE  7680 /* the connection failed (by code) */
#define LS_RC_OS_CONNECT       7688 /* the connection failure's report */
#define LS_RC_OS_NO_MEMORY     7719
/* Failed object-server notifications are appended, one line each, to this
 * file in the root's LOG folder for reconciliation:
 *   time stamp|server code|server name|asked (COMMIT or ROLLBACK)|
 *   library (COMMITTED or ROLLED BACK)|code|server result|patron|workstation|
 *   parts (NO PARTS; PARTS TAKEN BACK: the unit's new parts on that server
 *   discarded there and their rows deleted; PARTS TAKEN BACK HERE: the server
 *   could not be reached, which loses the session's work, and the rows were
 *   deleted; PARTS KEPT: the server refused a discard or could not end
 *   the take-back's session, the rows stay until a later settle). A unit
 *   settled after the child that committed it ended (LLsSettleUnsettledUnits)
 *   gets a line with code 0 and no patron or workstation. */
#define LS_RECONCILE_LOG "KQZOSREC.LOG"

/* Resolves the object server and collection an order means, by name or
 * from the defaults that SMSCHOICE picks (the patron's or the item's index
 * class's): a by-default character "1" takes the value from the defaults
 * (the name buffer, 27 or 45 bytes, then receives it), otherwise the name
 * given is used. Finds or adds the server's entry in the session's list and,
 * with fConnect, opens its isolator session when it has none. 0 with
 * *ppEntry and *pOut; 7644 to 7652, 7679 (the connection failed, reported
 * as 7688), 7474, 7719; *plSql the database code of a failed read. */
KQZAPI APIRET LLsChkObjSMS(LS_SESSION_DATA *pSession, int32_t fConnect, char chObjServDefault, char chCollDefault,
                           char *pszObjServName, char *pszCollName, const char *pchItemId, int32_t *plSql,
                           LS_OBJSERV_CACHE **ppEntry, LS_OBJSERV_RESOLUTION *pOut);
/* The same by codes: 0; 7642, 7644, 7652, 7680, 7474, 7719. */
KQZAPI APIRET LLsChkObjSMSByCode(LS_SESSION_DATA *pSession, int32_t fConnect, int16_t sObjServCode, int16_t sCollCode,
                                 LS_OBJSERV_CACHE **ppEntry, LS_OBJSERV_RESOLUTION *pOut);
/* The end-transaction order (1134, own form; pReply: 142 bytes, its end to
 * *ppEnd): commits when the order says "1" and the session is not doomed,
 * else rolls back, and tells every object server used in the transaction the
 * outcome (1145 with "1" or "0", answered 1154). The library commits before
 * it tells the servers to commit, and tells them to roll back before it rolls
 * back; a notification that fails is reported and written to the
 * reconciliation file, and its code answers the order. When a commit cannot
 * be told to a server, the new parts the transaction stored there are taken
 * back there and in the catalogue (see LS_RECONCILE_LOG), so that the two
 * never disagree and the client can store them again. Every object-server
 * session of the transaction is ended, except one that confirmed the end
 * while the session keeps its sessions (fKeepObjServSessions). 0, 7035, 7008, 7567, 7568 or a
 * notification's code (7027, 7030 to 7032, 7664 to 7668). */
KQZAPI APIRET LLsEndTransaction(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);
/* Settles the units of work in the library's record of units an object server
 * has not confirmed (KQZUNSETTLED) that no live child is settling: those of
 * children that ended, and this child's own from before. Each is taken back on
 * its server and in the catalogue as a failed end's is, with a line of the
 * reconciliation file (no patron, code 0); one that cannot be settled now stays
 * for the next time. A child runs it at its start (the library then gets the
 * table when it lacks it); the end of each transaction does it for the servers
 * it told. */
KQZAPI void LLsSettleUnsettledUnits(LS_SESSION_DATA *pSession);
/* Ends every object-server session of the session's list, unnotified, and
 * frees the list (the end of a client session). */
KQZAPI void LLsEndObjServSessions(LS_SESSION_DATA *pSession);
/* Ends the object-server sessions kept between units of work (fKeepObjServSessions)
 * that have not been used for ulIdleMs or longer, so that an idle client does
 * not hold a processor of the server. */
KQZAPI void LLsEndIdleObjServSessions(LS_SESSION_DATA *pSession, ULONG ulIdleMs);

/* ---- Log off patron and the first work-basket item ------------------------ */

#define LS_RC_LOGOFF_WALK      7058
#define LS_RC_LOGOFF_NOT_ON    7059
#define LS_RC_LOGOFF_LOOKUP    7060
#define LS_RC_LOGOFF_NO_WS     7061
#define LS_RC_LOGOFF_REMOVE_WS 7062
#define LS_RC_LOGOFF_REMOVE    7063
/* Modes of LLsLogoffPatron. */
#define LS_LOGOFF_WORKSTATION        0 /* the patron on the named workstation */
#define LS_LOGOFF_ALL_WORKSTATIONS   1 /* the patron on every workstation */
#define LS_LOGOFF_WORKSTATIONS_NAMED 2 /* the patron's workstations of that name, if any */

#pragma pack(push, 1)
/* A logged-on workstation of a patron, as LLsListActiveUsers lists it. */
typedef struct LS_LOGGED_ON_RECORD {
    char szPatron[27];
    char szWorkstation[18];
    int16_t sLogoffMark;
} LS_LOGGED_ON_RECORD;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(LS_LOGGED_ON_RECORD) == 47, "a logged-on record is 47 bytes");
#endif

/* Logs a patron off under the ACTVUSER mutex: a workstation entry that is
 * the calling session's own (same patron, same workstation) is only marked
 * the first time; any other is removed, every session on it loses its logon
 * at its next request, and the consumer hears 10054. When the patron's last
 * workstation goes, its cached privileges and groups go with it. 0; 7059
 * (not logged on), 7061 (no such workstation), 7437. */
KQZAPI APIRET LLsLogoffPatron(LS_SESSION_DATA *pSession, int32_t lMode, const char *pszPatron,
                              const char *pszWorkstation);
/* Every logged-on workstation of every patron but the public one: *ppRecords
 * an array of *pulCount records allocated with malloc (null when none),
 * freed by the caller with free. 0; 7002, 7437. */
KQZAPI APIRET LLsListActiveUsers(LS_SESSION_DATA *pSession, uint32_t *pulCount, LS_LOGGED_ON_RECORD **ppRecords);
/* The log-off-patron order (2196, own form; pReply: 142 bytes, reply 2169):
 * one patron ("1" at +10, its name at +11) or every patron but the public
 * one, on one workstation ("1" at +37, its name at +38) or on all. */
KQZAPI APIRET LLsLogoffPatronOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);
/* The query-first-work-basket-item order (2334): accepted, answered 2343
 * with 0, nothing done. */
KQZAPI APIRET LLsQueryFirstWBItem(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);
/* Whether the calling session may change the patron: its privilege set must
 * hold every privilege of the patron's set. The define-patron and
 * patron-group handlers call it before a change or a delete. 0; 7038 not
 * covered (reported), 7193 no such patron, 7670 a failed read (*plSql its
 * database code), 7064 the session has no patron. */
#define LS_RC_NOT_COVERED 7038
KQZAPI APIRET LLsCheckPatronCover(LS_SESSION_DATA *pSession, const char *pszPatron, int32_t *plSql);

/* ---- National languages and keywords --------------------------------------- */

#define LS_RC_NLS_KEY_CLASS    7431 /* a keyword class the define-keyword order does not keep */
#define LS_RC_NLS_CURSOR_OPEN  7675
#define LS_RC_NLS_CURSOR_CLOSE 7676
#define LS_RC_NLS_CURSOR_FETCH 7677 /* the library has no language */
#define LS_RC_NLS_KEY_LANGS    7732 /* writing a keyword in the languages failed */
/* Writes a keyword (class, code, text of at most 32 characters) in every language of the
 * library: the text in its own language, elsewhere "*" and the text's first 31
 * characters. 0; 7445 when its own language is none of them (written in the others all
 * the same); or the database code of the failing statement (reported). */
KQZAPI int32_t LLsAddKeywordInLangs(LS_SESSION_DATA *pSession, const char *pszLanguage, int16_t sKeyClass,
                                    int16_t sKeyCode, const char *pszKeyword);
/* The define-language order (1987, own form; pReply: the generic reply 1978, its end to
 * *ppEnd): "0" adds the language (+11, 3 characters) with its name (+14, variable, at most
 * 32) and copies every keyword of the library's own language into it as placeholders;
 * "1" renames it; "2" deletes it and its keywords. Holds the NLSLANG table's mutex
 * throughout (7437 when not had in time; 7472 without tables). A database code goes to
 * the reply's secondary code (+96). 0; 7016, 7443, 7444, 7445, 7670, 7675, 7676, 7018. */
KQZAPI APIRET LLsProcessDefNlsLangOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);
/* The define-keyword order (1998; reply 1989): the language (+11), keyword class (+14) and
 * code (+16), the text (+18, variable, at most 32). "0" adds the keyword in every
 * language (LLsAddKeywordInLangs), "1" changes its text in the one language, "2" deletes
 * it in every language. Adding and deleting keep classes 4 to 7 and 100 up (7431) of a
 * defined language (7445, checked before anything is written). 0; 7381, 7431, 7445,
 * 7670, 7732, 7018. */
KQZAPI APIRET LLsProcessDefNlsKeyOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);

/* ---- Control rows, the event journal, object servers and collections ----- */

/* The control-parameter order (2145, answered 2154). A changed row reaches a
 * library server's sessions when the server starts next. The codes from 7700
 * on are those a server answers when it refuses to load such a row. */
#define LS_CONTROL_MIN_COLUMNS      30
#define LS_CONTROL_MAX_COLUMNS      1000
#define LS_RC_CONTROL_ACL_ITEM      7099 /* the default access list's item has no access-list code */
#define LS_RC_CONTROL_ID            7700 /* an empty configuration id */
#define LS_RC_CONTROL_COLUMNS       7701 /* a column limit outside 30 to 1000 */
#define LS_RC_CONTROL_CHECKOUT_MAX  7702
#define LS_RC_CONTROL_PROCESSES     7703 /* a process maximum below 1 */
#define LS_RC_CONTROL_CLIENT_WAIT   7706
#define LS_RC_CONTROL_OBJSERV_WAIT  7707
#define LS_RC_CONTROL_FAILED_LOGONS 7708
#define LS_RC_CONTROL_PASSWORD_DAYS 7709
#define LS_RC_CONTROL_ROWS          7710
#define LS_RC_CONTROL_CHECKOUT_MIN  7711 /* a check-out minimum above the maximum */
/* The define-object-server (1889, answered 1898) and define-collection (1812,
 * answered 1821) orders; on success the reply's first order-specific number
 * (+44) is the number of rows the statement touched. */
#define LS_RC_COLL_NO_CHANGE 7010 /* a collection cannot be changed */
#define LS_RC_STILL_NAMED    7740 /* a collection, a patron's or class's default or a part still names it */
#define LS_RC_DEFINE_NAME    7741 /* an empty object-server or collection name */
/* pOrder a 1889 in own form, its length checked; pReply 142 bytes. The
 * reply's code, also stored in it with the statement's code as secondary. */
KQZAPI APIRET LLsProcessDefObjServerOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply);
/* The same under the object-server mutex (and, for a delete, the collection
 * mutex) the caller holds; *plRows the rows touched. */
KQZAPI APIRET LLsApplyDefObjServerOrder(LS_SESSION_DATA *pSession, const void *pOrder, int32_t *plSql, int32_t *plRows);
/* pOrder a 1812 in own form; pszCollName its collection name (at most 44
 * characters), pszSecondText its second text (not used). */
KQZAPI APIRET LLsProcessDefSMSCollOrder(LS_SESSION_DATA *pSession, const void *pOrder, const char *pszCollName,
                                        const char *pszSecondText, void *pReply);
/* The same under the collection mutex the caller holds. */
KQZAPI APIRET LLsApplyDefSMSCollOrder(LS_SESSION_DATA *pSession, const void *pOrder, const char *pszCollName,
                                      int32_t *plSql, int32_t *plRows);

/* ---- Store item and set attribute values ------------------------------------ */

/* The store-item order (2012, own form, layout kqzllitem.h; reply 2021 of 158 bytes with
 * the item id at +142, its end to *ppEnd). Decides owner, security and access list,
 * checks access for the new item, then writes the one item row; nothing is written
 * before the checks have passed. A lower layer's code goes to the secondary code. */
#define LS_RC_SI_ACL_NOT_ALLOWED 7109 /* the access-list option the control row's choice refuses */
#define LS_RC_SI_ACL_OPTION      7110 /* an access-list option other than "0" to "5" */
#define LS_RC_SI_NO_CONTAINER    7212 /* the container item does not exist */
#define LS_RC_SI_NAME_LENGTH     7219 /* an item name's length word outside 2 to 52 */
#define LS_RC_SI_ITEM_EXISTS     7243
KQZAPI APIRET LLsProcessStoreItemOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);

/* The set-attribute-values order (1954, own form, layout kqzllitem.h; reply 1945 of 144
 * bytes, a refused attribute's number in its 16-bit value at +100): "0" sets the values
 * of an item (an item without class first takes the view's class and an access list),
 * "1" changes them, "2" takes the item out of its class. Values are written only through
 * the class's attribute-table module (kqzllavt.h), loaded for the one call. A module
 * whose last build failed answers 7390 with the build's code at +100 and marks the
 * session for the rebuild at the end of its transaction. */
#define LS_RC_SAV_NO_CLASS    7382 /* the item has no index class */
#define LS_RC_SAV_VIEW        7383 /* the view, its class or attributes unreadable, or another class's */
#define LS_RC_SAV_MODULE_DB   7384 /* the module answered a database error (secondary: its code) */
#define LS_RC_SAV_MODULE_INFO 7385 /* the class's module bookkeeping cannot be read */
#define LS_RC_SAV_NO_ACL      7393 /* no access list given while the control row's choice wants one */
#define LS_RC_SAV_NOT_IN_VIEW 7394
#define LS_RC_SAV_TYPE        7396
#define LS_RC_SAV_LENGTH      7397
#define LS_RC_SAV_ACL         7398 /* the order's access list cannot be resolved */
#define LS_RC_SAV_READ_ONLY   7399 /* the view does not let the attribute be changed */
KQZAPI APIRET LLsProcessSetAttrValuesOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);
/* Takes an item (16 characters) out of its class: deletes its row in the root class's
 * table through the root's module (the subclass rows go by the tables' cascades; an item
 * without a row is no failure) and sets its class to 0, keeping the access-list code. */
KQZAPI APIRET LLsRemoveItemClass(LS_SESSION_DATA *pSession, int16_t sRootClass, int32_t lAclCode, const char *pchItemId,
                                 void *pReply);

/* ---- Attribute, index-class, class-view and database-index definitions ------ */

/* Codes of the four definition orders (1912 answered 1921, 1923 answered 1932,
 * 1934 answered 1943, 1976 answered 1967). The first three replies carry one
 * 16-bit field after the generic part (+142): the number an add gave. A database
 * code goes to the reply's secondary code (+96). */
#define LS_RC_DEF_STORAGE_FLAGS   7047 /* object-server and collection flags differ on add */
#define LS_RC_ATTR_EXISTS         7325
#define LS_RC_ATTR_NAME           7330 /* the attribute's name keyword could not be added */
#define LS_RC_VIEW_NO_CLASS       7331
#define LS_RC_CLASS_NO_PARENT     7332
#define LS_RC_VIEW_ATTR_DEF       7333
#define LS_RC_CLASS_HAS_SUBCLASS  7335 /* attributes changed or delete of a class with subclasses */
#define LS_RC_ATTR_NUMBER         7336
#define LS_RC_CLASS_NUMBER        7337
#define LS_RC_VIEW_NUMBER         7338
#define LS_RC_ATTR_TYPE           7339
#define LS_RC_CLASS_PARENT        7340
#define LS_RC_INDEX_UNIQUE        7341
#define LS_RC_INDEX_SORT          7342
#define LS_RC_CLASS_CAPACITY      7343 /* over 100 own or inherited attributes or ancestors */
#define LS_RC_VIEW_NO_ATTRS       7344
#define LS_RC_VIEW_ATTR_CLASS     7346
#define LS_RC_CLASS_BOOKKEEPING   7375
#define LS_RC_CLASS_VERSIONS      7620
#define LS_RC_CLASS_REPORT        7621
#define LS_RC_CLASS_READ          7622
#define LS_RC_CLASS_INSERT        7623
#define LS_RC_CLASS_UPDATE        7625
#define LS_RC_CLASS_ATTR_DELETE   7626
#define LS_RC_CLASS_NAME_DELETE   7627
#define LS_RC_CLASS_VNAME_DELETE  7628
#define LS_RC_CLASS_DELETE        7629
#define LS_RC_AVT_ATTR_READ       7630
#define LS_RC_AVT_NAME_READ       7631
#define LS_RC_CLASS_ATTR_INSERT   7633
#define LS_RC_CLASS_MAX_READ      7653
#define LS_RC_CLASS_REGISTER      7654
#define LS_RC_CLASS_VIEWS_DELETE  7655
#define LS_RC_CLASS_UNREGISTER    7656
#define LS_RC_CLASS_NAME_UPDATE   7681
#define LS_RC_ATTR_CHAR_LENGTH    7682
#define LS_RC_ATTR_VARCHAR_LENGTH 7683
#define LS_RC_ATTR_DECIMAL_LENGTH 7684
#define LS_RC_VIEW_REPORT         7481
#define LS_RC_VIEW_MAX_READ       7482
#define LS_RC_VIEW_ATTR_DELETE    7483
#define LS_RC_VIEW_NAME           7484
#define LS_RC_VIEW_UPDATE         7485
#define LS_RC_VIEW_DELETE         7486
#define LS_RC_VIEW_NAMES_DELETE   7487
#define LS_RC_VIEW_INSERT         7488
#define LS_RC_VIEW_BOOKKEEPING    7489
#define LS_RC_VIEW_ATTR_INSERT    7490
#define LS_RC_VIEW_CREATE         7491
#define LS_RC_VIEW_NAME_READ      7492
#define LS_RC_VIEW_DROP           7493
#define LS_RC_VIEW_CLASS_ACL      7494
#define LS_RC_VIEW_VALUES_READ    7495
#define LS_RC_INDEX_CREATE        7496
#define LS_RC_INDEX_DROP          7497
#define LS_RC_VIEW_UNKNOWN        7448
/* View flags of a new view: access mode 2 (an access list governs it) and usable. */
#define LS_VIEW_FLAGS_NEW   18
#define LS_VIEW_FLAG_OWNER  0x40
#define LS_VIEW_FLAG_DEFINE 0x80
/* A class's own view grants update of each attribute (bit value 2) and shows it (1). */
#define LS_VIEW_ATTR_OWN_FLAGS 3
/* The type text of LLsFormatSQLType fits this many bytes. */
#define LS_SQLTYPE_TEXT_SIZE 32

/* The orders in own form (header included); pszName the order's name text (at most 32
 * characters), pAttrList its attribute entries (the last 4 x N bytes of the order).
 * Each holds its catalogue tables' mutexes to the end of the unit of work and answers
 * its reply (144 bytes; 142 for the index order). */
KQZAPI APIRET LLsProcessDefAttributeOrder(LS_SESSION_DATA *pSession, const void *pOrder, const char *pszName,
                                          void *pReply);
KQZAPI APIRET LLsCheckDefAttributeOrder(LS_SESSION_DATA *pSession, char chAction, int16_t sAttrId, int32_t lMinSize,
                                        int32_t lMaxSize, const char *pszLanguage, const char *pszName,
                                        int16_t sSqlType, void *pReply);
KQZAPI APIRET LLsApplyDefAttributeOrder(LS_SESSION_DATA *pSession, char chAction, int16_t sAttrId,
                                        const char *pszLanguage, const char *pszName, int16_t sSqlType,
                                        int32_t lMinSize, int32_t lMaxSize, int32_t lUserFlags, void *pReply);
KQZAPI APIRET LLsProcessDefIndexClassOrder(LS_SESSION_DATA *pSession, const void *pOrder, const void *pAttrList,
                                           const char *pszName, void *pReply);
/* Resolves the defaults of an add or a change into the four outputs. */
KQZAPI APIRET LLsCheckDefIndexClassOrder(LS_SESSION_DATA *pSession, const void *pOrder, int16_t *psObjServ,
                                         int16_t *psColl, int16_t *psMaxVersions, int32_t *plAclCode, void *pReply);
KQZAPI APIRET LLsApplyDefIndexClassOrder(LS_SESSION_DATA *pSession, char chAction, int16_t sClassId,
                                         const char *pszLanguage, const char *pszName, int16_t sParentId,
                                         char chAttrsChanged, uint16_t usCount, const void *pAttrList, int16_t sObjServ,
                                         int16_t sColl, int16_t sMaxVersions, int32_t lAclCode, void *pReply);
/* The attribute table of a class: CREATE TABLE of ITEMID and one column per attribute
 * (pAttrList: usCount entries of attribute number and flags, bit 0 nullable), with a
 * foreign key to the parent's table when sParentId is not 0. 0; 7630, 7339, 7632, 7343;
 * *plSecondary the database code. */
KQZAPI APIRET LLsCreateAVTTable(LS_SESSION_DATA *pSession, uint16_t usCount, const void *pAttrList, int16_t sClassId,
                                const char *pszTableName, int16_t sParentId, int32_t *plSecondary);
/* Drops the table the class row names (its name into pszName, 19 bytes). 0; 7631, 7632. */
KQZAPI APIRET LLsDropAVTTable(LS_SESSION_DATA *pSession, int16_t sClassId, char *pszName, int32_t *plSecondary);
KQZAPI APIRET LLsInsertClassAttrs(LS_SESSION_DATA *pSession, int16_t sClassId, uint16_t usCount, const void *pAttrList,
                                  int32_t *plSecondary);
/* The column type text of a type code (odd: nullable) into LS_SQLTYPE_TEXT_SIZE bytes;
 * *pfValid 0 for a code that has none ("INVALID FIELD TYPE"). */
KQZAPI char *LLsFormatSQLType(char *pszBuffer, int16_t sSqlType, int32_t lScale, int32_t lLength, int32_t *pfValid);
/* "AVT%.5u" and "ATTRIBUTE%.5u" of the number (buffers of 9 and 15 bytes at least). */
KQZAPI char *LLsDeriveAVTTableName(int16_t sNumber, char *pszBuffer);
KQZAPI char *LLsDeriveAttrColumnName(int16_t sNumber, char *pszBuffer);

KQZAPI APIRET LLsProcessDefClassViewOrder(LS_SESSION_DATA *pSession, const void *pOrder, const void *pAttrList,
                                          const char *pszName, void *pReply);
/* The owner, view flags, access list and security a 1934 order (own form) gives its view:
 * an add's from the order and the session's patron, a change's the view's current ones
 * with those the order marks given replaced. 0; 7495, 7671, 7670, 7494, the access-list
 * lookup's codes; the database code to the reply's secondary code. */
KQZAPI APIRET LLsResolveClassViewValues(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, int32_t *plOwner,
                                        int16_t *psViewFlags, int32_t *plAclCode, int16_t *psSecurity);
/* Adds view sViewId of class sClassId: its row, bookkeeping (no module yet), names in
 * every language, attribute rows and database view. 0 or 7488, 7489, 7484, the codes of
 * LLsCreateClassView; *plSecondary the database code. */
KQZAPI APIRET LLsAddClassView(LS_SESSION_DATA *pSession, int16_t sClassId, int16_t sViewId, const char *pszLanguage,
                              const char *pszName, uint16_t usCount, const void *pAttrList, int32_t lOwner,
                              int16_t sViewFlags, int32_t lAclCode, int16_t sSecurity, int32_t *plSecondary);
/* The view's attribute rows and its database view over the class's table and every
 * ancestor's. 0; 7346, 7490, 7333, 7491. */
KQZAPI APIRET LLsCreateClassView(LS_SESSION_DATA *pSession, int16_t sClassId, int16_t sViewId, uint16_t usCount,
                                 const void *pAttrList, const char *pszViewName, const char *pszClassTable,
                                 int32_t *plSecondary);
/* Drops the view's database view (its name into pszName, 19 bytes). 0; 7492, 7493. */
KQZAPI APIRET LLsDropClassView(LS_SESSION_DATA *pSession, int16_t sViewId, char *pszName, int32_t *plSecondary);
/* Defines the classes every library holds (1 to 8, with attributes 1 to 46, their views
 * and module bookkeeping) in a library that has none yet, as the definition orders
 * would, in the caller's unit of work; their access list is lAclCode. 0, or the code of
 * the definition that failed with its attribute or class number in *plSecondary. */
KQZAPI APIRET LLsDefineSystemClasses(LS_SESSION_DATA *pSession, const char *pszLanguage, int32_t lAclCode,
                                     int32_t *plSecondary);
KQZAPI APIRET LLsProcessDefDBMSIndexOrder(LS_SESSION_DATA *pSession, const void *pOrder, const void *pAttrList,
                                          void *pReply);

/* ---- Check-out and check-in ----------------------------------------------------- */

/* The check-out (1023) and check-in (1012) orders (own form, layout kqzlldoc.h; replies
 * 1032 and 1021 of 154 + 42 x n bytes listing the n items held by someone, their end to
 * *ppEnd). A check-out decides every item of the order (access, pending replace, holder)
 * before it writes a row, so a refused order leaves no check-out of its own. An item held
 * by another patron (7126) and a check-in that finds nothing of the patron's (7123, 7125,
 * 7128) doom the unit of work: the end transaction rolls it back. */
#define LS_RC_CO_ORDER_NUMBER    7019 /* a negative order number */
#define LS_RC_CO_REPLACE_PENDING 7118 /* a replace of one of the item's parts is under way */
#define LS_RC_CO_HOURS_LOW       7121 /* hours below the control row's minimum */
#define LS_RC_CO_HOURS_HIGH      7122 /* hours above its maximum */
#define LS_RC_CI_NONE_IN_GROUP   7125 /* the patron holds nothing in the group */
/* 7408 also answers a check-out whose list of items already held would pass the
 * reply's 47 entries: the order is refused rather than answered with a cut list. */
#define LS_RC_TREE_FULL 7408 /* a folder's tree holds more than the list takes */
#define LS_RC_TREE_DB   7409 /* the folder's items could not be read */
#define LS_RC_TREE_FLAG 7412 /* the listing's flag is not 0 */
/* The check-out test of the orders that change an item. */
#define LS_RC_HELD_BY_ANOTHER 7658 /* the item is checked out by another patron */
KQZAPI APIRET LLsProcessCheckoutOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);
KQZAPI APIRET LLsProcessCheckinOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);
/* Lists a folder's tree below it into pchList (ulMax entries of 16 characters): the
 * folder's items, then each one's own, depth first across folders; *pulCount the
 * entries written. fFlag must be 0 (else 7412). 0; 7408 with more items than ulMax
 * (nothing meaningful in the list); 7409 with the database code in *plSql. */
KQZAPI APIRET LLsListFolderTree(LS_SESSION_DATA *pSession, const char *pchFolderId, char *pchList, uint32_t ulMax,
                                int32_t fFlag, uint32_t *pulCount, int32_t *plSql);

/* ---- Descriptions, properties and the record orders ------------------------------ */

/* Describe item (1045), item property (1345), record usage (1412) and record event
 * (1423): own form, layouts kqzlldoc.h; generic replies (1054, 1354, 1421, 1432) whose
 * row count (+44) is the rows the order's statement touched (1 for a record), 0 after a
 * failure. Describe and property run the check-out test first (7658) and, when the
 * control row's item-reference flag is 1, stamp the item's CHANGED after their change.
 * A record order's fields are checked before its one insert. Variable fields that
 * do not fit the order, an empty property name or one over 32 characters, and a value
 * over 100 characters answer 7018. */
#define LS_RC_DESCR_NONE     7129 /* no description of that number */
#define LS_RC_DESCR_FULL     7134 /* the item's highest description number is 32767 */
#define LS_RC_PROP_CHANGE    7136 /* a value is changed by a delete and an add */
#define LS_RC_PROP_DUPLICATE 7438 /* the item has the value already */
#define LS_RC_PROP_NONE      7439 /* the item has no such value */
#define LS_RC_REC_UNIT       7165 /* record usage with unit of measure 0 */
#define LS_RC_REC_TIMESTAMP  7166 /* the order's time stamp is not one */
#define LS_RC_REC_LOCATION   7167 /* a location's length word outside 2 to 98 */
#define LS_RC_REC_DATA       7168 /* event data's length word outside 2 to 220 */
#define LS_RC_REC_CODE       7170 /* event code 0 or 1 */
#define LS_RC_REC_INSERT     7687 /* the event row was refused */
KQZAPI APIRET LLsProcessDescribeOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);
KQZAPI APIRET LLsProcessPropertyOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);
KQZAPI APIRET LLsProcessRecordOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);
/* Set item attributes (1212, own form, layout kqzlldoc.h; generic reply 1221, 1 at +44 on
 * success): the flagged columns of the item row in one update, after every check. The
 * access-list options and their codes are those of the store-item order (7109, 7110),
 * with option "2" the default list of the item's index class. */
#define LS_RC_IA_NO_CLASS    7046 /* option "2" for an item without index class */
#define LS_RC_IA_NAME_LENGTH 7171 /* an item name's length word outside 3 to 52 */
#define LS_RC_IA_NO_ITEM     7172 /* the item, or one of the new container's chain, not found */
#define LS_RC_IA_OWN_TREE    7175 /* the new container is the item or lies below it */
KQZAPI APIRET LLsProcessItemAttrOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);

/* ---- Names and links -------------------------------------------------------------- */

/* Name item (1312, own form, layout kqzlldoc.h; generic reply 1321) keeps the session
 * patron's own names for items in named directories: "0" add, "1" rename (refused), "2"
 * delete a name, "3" the item's names in a directory, "4" a directory, "5" the item's
 * names, "6" all of the patron's. Link items (1223; reply 1232 of 144 bytes) adds a link
 * ("0", access to both items), removes one ("2", access to either), or every link of the
 * child ("3") or parent ("4"). Both put the rows touched at +44 and, when the control
 * row's item-reference flag is 1, stamp the items concerned. A bad action or order length
 * answers 7018. */
#define LS_RC_NAME_OTHER_PATRON   7037 /* the order names another patron than the session's */
#define LS_RC_NAME_TOO_LONG       7138 /* a name over 80 characters */
#define LS_RC_DIRECTORY_TOO_LONG  7139 /* a directory over 120 characters */
#define LS_RC_NAME_RENAME         7141 /* names are deleted and added, not renamed */
#define LS_RC_NAME_EXISTS         7433
#define LS_RC_NAMES_NONE_IN_DIR   7435
#define LS_RC_NAMES_NONE_FOR_ITEM 7436
#define LS_RC_LINK_EXISTS         7426
#define LS_RC_LINK_NONE           7427
#define LS_RC_LINK_NONE_OF_CHILD  7428
#define LS_RC_LINK_NONE_OF_PARENT 7429
KQZAPI APIRET LLsProcessNameOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);
KQZAPI APIRET LLsProcessLinkOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);

/* ---- Work slips and suspensions ------------------------------------------------ */

/* The work-slip order (2023) and the suspend order (2034), own form, layouts kqzllwip.h;
 * generic replies 2032 and 2043 whose row count (+44) is the rows the order's statement
 * touched, its database code at +96 after a failure. Action "0" adds, "1" changes (each
 * value the order gives, the others kept), "2" deletes; another action answers 7044. The
 * work-slip order checks access on the item and on each work basket and work flow it
 * names or leaves; a refusal answers with the check's code. A suspend delete of scope
 * 0 removes the row of the key value, 1 the item's rows that await a class, 2 all of the
 * item's rows; another scope removes nothing and answers 0. A row that is not there
 * answers 7671; a wrong order length 7018. */
#define LS_RC_WS_CHANGE   7414
#define LS_RC_SUSP_EXISTS 7416 /* the item is suspended for that key value already */
#define LS_RC_SUSP_CHANGE 7417
#define LS_RC_SUSP_DELETE 7418
KQZAPI APIRET LLsProcessWorkslipOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);
KQZAPI APIRET LLsProcessSuspendOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);

/* ---- Store and retrieve of document parts -------------------------------------- */

/* The store order (1612, own form, layout kqzllpart.h): adds a part ("2") or replaces
 * a part's content ("3"). The bytes go from the client's request daemon to the object
 * server the part's collection names; only after the server took them is the part row
 * written. pForeign, pDescription, pCollection: the order's three variable texts, each
 * at its length word. The reply (1621, 170 bytes) echoes item id, representation type
 * as received and part number; its end to *ppEnd. */
#define LS_RC_ST_FOREIGN_LENGTH 7220
#define LS_RC_ST_PENDING        7227 /* a replace of the part is under way in an open unit of work */
#define LS_RC_ST_TYPE           7228
#define LS_RC_ST_FOREIGN_TYPE   7229 /* a replace of a foreign part */
#define LS_RC_ST_DESC_LENGTH    7230
#define LS_RC_ST_CHANGED        7235 /* another session changed the part since the client read it */
#define LS_RC_ST_COLL_LENGTH    7237
#define LS_RC_ST_EMPTY_REPLACE  7657
#define LS_RC_PART_FOREIGN      7661 /* the part's content is not at an object server */
#define LS_RC_BLOB_NAME         7663
#define LS_RC_RT_TYPE           7246
#define LS_RC_RT_NAME_LENGTH    7245
#define LS_RC_RT_LABEL_LENGTH   7247
#define LS_RC_RT_DIR_LENGTH     7249
#define LS_RC_RT_NO_CONTENT     7736 /* the part was stored without content */
#define LS_OS_BUSY              9916 /* the object server met a lock conflict: tried again */
#define LS_OS_NOT_HELD          9924
KQZAPI APIRET LLsStore(LS_SESSION_DATA *pSession, const void *pOrder, const void *pForeign, const void *pDescription,
                       const void *pCollection, void *pReply, void **ppEnd);
/* The retrieve orders (1512 by item id, 1523 by a patron's name, 1534 by item name;
 * own form, layout kqzllpart.h): the object server sends the part to the client's
 * request daemon. A retrieve by name is checked against the item the name resolves
 * to. Reply 393 bytes (1521, 1532, 1543); its end to *ppEnd. */
KQZAPI APIRET LLsRetrieve(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);

/* ---- Discard and set part attributes ---------------------------------------------- */

/* The discard order (1112, own form, layout kqzllpart.h; generic reply 1121, the parts
 * deleted at +44, 0 after a failure, the last object server's code at +56): types "6" to
 * "D" remove a part, the parts of a representation type, an item or a folder's tree.
 * Each part an object server keeps is deleted there before its row. Both access checks
 * of an item run whatever the tombstone option or the control row says. What went
 * before a failure stays in the open unit of work. */
#define LS_RC_DC_TYPE       7016 /* a discard type other than "6" to "D" */
#define LS_RC_DC_TOP_FOLDER 7263 /* the top folder is never discarded */
#define LS_RC_DC_HELD       7295 /* the item is checked out by another patron */
#define LS_RC_DC_OPTIONS    7298 /* type "9" with the tombstone or the item option */
#define LS_RC_DC_TOMBSTONE  7673 /* the item has a tombstone already */
#define LS_RC_DC_MODULE     7733 /* the class's module did not delete the attribute row */
KQZAPI APIRET LLsProcessDiscardOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);
/* Set part attributes (1323, own form, layout kqzllpart.h; generic reply 1332, 1 at +44
 * on success): the flagged descriptive columns of a part row and a fresh change stamp. */
#define LS_RC_PA_LOCATION_LENGTH 7177 /* a location's length word outside 2 to 100 (3 when flagged) */
#define LS_RC_PA_DESC_LENGTH     7178 /* a description's outside 2 to 202 (3 when flagged) */
#define LS_RC_PA_MANAGED         7181 /* the location of a part an object server keeps */
KQZAPI APIRET LLsProcessPartAttrOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd);
/* ---- Part locations and storage information ------------------------------------ */

/* A part's identity and the state its row gives (item id and representation
 * type 8 characters, blank-padded, no terminators). */
typedef struct LS_PART_STATE {
    char achItemId[16];
    char achRepType[8];
    int32_t lPartNum;
    char achChanged[26];
    int16_t sObjServ;
    int16_t sColl;
    int16_t sFlags;
    char szLocation[99];
} LS_PART_STATE;

/* Update part location (2221, own form, layout kqzllloc.h): the content an
 * object server knows under an object name (a blob name, or a name of the
 * foreign-name table) now lives on the named object server and collection;
 * only the part's row changes. Reply 2212 (generic): its header's field at +8
 * the part's former object server, or 4098 with the session's time stamp in
 * the name field when the order's field at +8 asked with 4097 and that
 * server's flag bit 0 is set. Update storage information (2176): the part's
 * object server is asked to change the part's storage values (1856) and,
 * with the new-collection flag, the row then names the new collection. Reply
 * 2167 (generic) carries the server's answer fields. Both return the reply
 * code. */
#define LS_RC_LOC_UNKNOWN_NAME 7737 /* the object name is neither a blob name nor a known foreign name */
/* LS_LOC_STAMP_ASKED and LS_LOC_STAMP_GIVEN: kqzllrs.h */
#define LS_OBJSERV_FLAG_STAMP 0x01 /* the object server is answered the session's time stamp */
KQZAPI APIRET LLsUpdatePartLocation(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply);
KQZAPI APIRET LLsUpdateSMSInfo(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply);
/* Their steps. The part an object name stands for, with its row: 0, 7737,
 * 7670, 7671. */
KQZAPI APIRET LLsFindPartOfObject(LS_SESSION_DATA *pSession, const char *pchObjectName, LS_PART_STATE *pPart);
/* The part of the key, with its row, if the object server keeps its content:
 * 0, 7671, 7670, 7227 (an update pending), 7661 (not kept by an object
 * server), 7736 (no content yet). */
KQZAPI APIRET LLsCheckPartForSMS(LS_SESSION_DATA *pSession, const char *pchItemId, const char *pchRepType,
                                 int32_t lPartNum, LS_PART_STATE *pPart);
/* The 1856 order for the part on the server's entry: its current collection,
 * the new one (null: none) and the order's class names and value behind
 * their flags. 0, 7663, 7670, 7671. */
KQZAPI APIRET LLsBuildSMSUpdateOrder(LS_SESSION_DATA *pSession, const void *pOrder, const LS_PART_STATE *pPart,
                                     const LS_OBJSERV_CACHE *pEntry, const char *pszCurColl, const char *pszNewColl,
                                     LBS_SMS_ORDER *pOut);
/* Checks the answer to an 1856 order of the number and copies its fields into
 * the generic reply: 0, 7031 (another reply code: nothing copied), 7032
 * (another order number), 7030 (the server's return code not 0). */
KQZAPI APIRET LLsCheckSMSUpdateReply(LS_SESSION_DATA *pSession, const LBS_SMS_REPLY *pAnswer, uint16_t usOrderNum,
                                     void *pReply);
/* The 4097 question of a location order answered into its reply. */
KQZAPI void LLsStampLocationReply(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply);
/* The part's row names the server and collection, with a fresh change stamp: 0 or 7670. */
KQZAPI APIRET LLsUpdatePartCollection(LS_SESSION_DATA *pSession, const LS_PART_STATE *pPart, int16_t sObjServ,
                                      int16_t sColl, const char *pszLabel);

KQZ_END_C

#endif
