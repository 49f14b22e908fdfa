/*
 * KQZODAPI: how a client process talks to the workstation's request daemon.
 *
 * A client connects (the daemon is started from the root's programs when its
 * queue \QUEUES\KQZODAMN is missing), hands it request blocks and waits for
 * their responses, and asks it to give document parts that it holds in the
 * element store. Every request has its own private reply queue, so threads
 * of one process wait for different requests at the same time; DmnConnect,
 * DmnDisconnect and DmnGiveElement read the connection's shared reply queue
 * and must not run at the same time on one connection.
 *
 * A request block must be giveable storage (CmnGetStorage, or a block the
 * connection lends: DmnRequestBlock); it travels to the daemon with the
 * message, and the caller keeps its own access and frees it (gives a lent one
 * back).
 * A response arrives the same way and is handed out as a local element
 * handle (LstLCMakeElementHandle) that the caller frees.
 *
 * Every function returns a 16-bit code, 0 for success.
 */
#ifndef KQZDMN_H
#define KQZDMN_H

#include "kqz/dos_base.h"
#include "kqzisoq.h"
#include "kqzlm.h"

/* Codes of this interface. */
#define DMN_RC_NO_MEMORY     8802u /* no memory or message buffer; a pending entry not made */
#define DMN_RC_NO_DAEMON     8805u /* the daemon cannot be reached or started */
#define DMN_RC_NO_QUEUE      8806u /* a reply queue cannot be created */
#define DMN_RC_WRITE         8811u /* the message cannot be written */
#define DMN_RC_CONNECT_REPLY 8812u /* no connect reply (read failed or 60 s passed) */
#define DMN_RC_DESTROY_QUEUE 8813u /* the reply queue cannot be destroyed at disconnect */
#define DMN_RC_GIVE_BLOCK    8814u /* the request block cannot be given to the daemon */
#define DMN_RC_TIMEOUT       8816u /* no response within the time-out */
#define DMN_RC_MUTEX         8818u /* the connection's mutex cannot be had */

/* Request-key flags of DmnRequestIDToElemKey. */
#define DMN_KEY_REQUEST  0u /* "...A" */
#define DMN_KEY_RESPONSE 1u /* "...B" */

/* Sizes of the output texts. */
#define DMN_REQUEST_KEY_LEN 10u /* 8 digits, the letter and the zero */
#define DMN_OBJECT_KEY_LEN  42u

/* The program, queue and names the interface uses. */
#define DMN_DAEMON_PROGRAM  "KQZODAMN"
#define DMN_DAEMON_QUEUE    "\\QUEUES\\KQZODAMN"
#define DMN_EXIT_MODULE     "KQZODAUX"
#define DMN_CLIENT_NAME_MAX 8u

/* One client connection, private to the connecting process. */
typedef struct DMNCONNECTION DMNCONNECTION, *PDMNCONNECTION;

KQZ_BEGIN_C

/* Connects under the client name (at most 8 characters; a longer one is cut
 * to 8), starting the daemon when its queue is missing. bIgnored is not used. */
KQZAPI uint16_t DmnConnect(uint8_t bIgnored, const char *pszClientName, PDMNCONNECTION *ppConnection);

/* The daemon's own connection on its queue endpoint: no reply queue, ids 0.
 * Sends nothing. */
KQZAPI uint16_t DmnConnectSelf(PISOQ pDaemonQueue, PDMNCONNECTION *ppConnection);

/* Says goodbye, waits for the daemon's answer (at most 60 s while the daemon
 * lives), and frees the connection and every request still pending on it. */
KQZAPI uint16_t DmnDisconnect(PDMNCONNECTION pConnection);
/* 1 when the daemon that the connection leads to has ended (its process is
 * gone), else 0, also for the daemon's own record: tells a message that could
 * not be written because nobody reads the queue any more from one refused for
 * want of memory. */
KQZAPI uint16_t DmnDaemonEnded(PDMNCONNECTION pConnection);
/* Joins a connection whose daemon has ended to the daemon that runs now,
 * starting it as DmnConnect does (its codes); 0 at once while the daemon of
 * the connection lives. The connection stays the same record for everyone who
 * holds it; requests sent before still wait for the daemon they went to. */
KQZAPI uint16_t DmnReconnect(PDMNCONNECTION pConnection);

KQZAPI uint16_t DmnConnectLibrary(PDMNCONNECTION pConnection, ULONG ulFirstRequest, ULONG ulLastRequest);
KQZAPI uint16_t DmnDisconnectLibrary(PDMNCONNECTION pConnection, uint8_t bPriority);

/* A request block of at least cbBlock bytes, all zero, lent by the connection:
 * giveable storage that DmnEndRequest takes as any other. It is given back with
 * DmnReleaseRequestBlock once handed over (or not), never freed by the caller;
 * the connection lends it again only after the daemon answered the request that
 * carried it, so a block is made once for a session, not once a request. Null
 * when no storage can be had (cbBlock 0 included); without a connection, a
 * block of its own (CmnGetStorage) that DmnReleaseRequestBlock frees. */
KQZAPI void *DmnRequestBlock(PDMNCONNECTION pConnection, ULONG cbBlock);
/* Gives back a block of DmnRequestBlock; one the connection did not lend is
 * freed (CmnFreeStorage). */
KQZAPI void DmnReleaseRequestBlock(PDMNCONNECTION pConnection, void *pBlock);

/* Hands a request block (giveable storage, cbBlock bytes; null for none) to
 * the daemon at the given priority (0-15). */
KQZAPI uint16_t DmnEndRequest(PDMNCONNECTION pConnection, ULONG ulRequest, uint8_t bPriority, ULONG ulReleaseFlag,
                              ULONG cbBlock, void *pBlock);

/* Waits up to ulTimeout ms (SEM_INDEFINITE_WAIT: while the daemon lives) for
 * the response of a request sent on this connection, and gives it as a local
 * element handle built on the element store pStore. A request not sent here
 * is looked for in pList under its response key. */
KQZAPI uint16_t DmnGetResponse(PDMNCONNECTION pConnection, void *pStore, void *pList, ULONG ulRequest, ULONG ulTimeout,
                               LSTELEMHANDLE **ppElement);

/* Asks the daemon to give this process the storage of an element it holds;
 * ulElement is the element's id in the element store. */
KQZAPI uint16_t DmnGiveElement(PDMNCONNECTION pConnection, ULONG ulElement);

KQZAPI uint16_t DmnTerminate(PDMNCONNECTION pConnection);
KQZAPI uint16_t DmnSubmitRequestQueue(PDMNCONNECTION pConnection, const char *pszName, ULONG ulNumber1, ULONG ulNumber2,
                                      ULONG ulTimeout);
KQZAPI uint16_t DmnDisSRQ(PDMNCONNECTION pConnection, ULONG ulValue);

/* "%.8lX" and 'B' (DMN_KEY_RESPONSE) or 'A'; returns pszKey
 * (DMN_REQUEST_KEY_LEN bytes). */
KQZAPI char *DmnRequestIDToElemKey(ULONG ulRequest, ULONG ulFlag, char *pszKey);

/* The object key of a document part into pszKey (DMN_OBJECT_KEY_LEN bytes);
 * null when the item id or the part name is refused. The part name is
 * upper-cased and stripped of trailing blanks in place first, also when it
 * is then refused. */
KQZAPI char *DmnCreateObjectIDKey(const char *pszItemId, char *pszPartName, ULONG ulPartNumber, uint16_t usVersion,
                                  char *pszKey);

KQZ_END_C

#endif
