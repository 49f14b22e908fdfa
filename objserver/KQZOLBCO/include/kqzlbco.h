/*
 * The object server's thin layer over the isolator and memory allocation.
 *
 * Each wrapper checks its handle and pointer arguments (LBS_RC_NULL_ARGUMENT
 * without calling the isolator), calls the isolator with the object server's
 * fixed choices (queue endpoints, message code LBS_ISO_MSG_CODE, send type 0),
 * reports the call and its result through UtlPrbMsg under a number of its own
 * (severity 4 on success, 5 on failure) and returns the isolator's code. The
 * wrappers keep no state: they are safe on any thread as far as the handles
 * they are given are.
 */
#ifndef KQZ_LBCO_H
#define KQZ_LBCO_H

#include "kqz/dos_base.h"
#include "kqzli.h"

#include <stdint.h>

KQZ_BEGIN_C

#define LBS_ISO_MSG_CODE     768u
#define LBS_ISO_PM_MSG       4097u /* a window endpoint's message */
#define LBS_ISO_TIMEOUT      9013u /* a receive that timed out */
#define LBS_ISO_WRONG_HANDLE 9010u

/* Codes of the wrappers. */
#define LBS_RC_NULL_ARGUMENT 9874u
#define LBS_RC_NO_MESSAGE    9889u /* a receive reported success without a message */

/* Memory. */
KQZAPI void *LbsAllocate(ULONG cb);
/* Frees *ppv and clears it; LBS_RC_NULL_ARGUMENT when it held null. */
KQZAPI uint16_t LbsDeallocate(void **ppv);
/* Frees a block of common or giveable storage (CmnFreeStorage) and clears the variable. */
KQZAPI uint16_t LbsDeallocateCmnStorage(void **ppv);

/* Connections, endpoints and sessions. */
KQZAPI uint16_t LbsIsoConnect(const char *pszClientName, ISOCONNECTION **ppConn);
KQZAPI uint16_t LbsIsoDisconnect(ISOCONNECTION *pConn);
KQZAPI uint16_t LbsIsoInitServer(const char *pszName, ISOCONNECTION *pConn, ISOSERVER **ppServer);
KQZAPI uint16_t LbsIsoInitPMServer(const char *pszName, ULONG hwnd, ISOCONNECTION *pConn, ULONG ulValue,
                                   ISOSERVER **ppServer);
KQZAPI uint16_t LbsIsoEndServer(ISOCONNECTION *pConn, ISOSERVER *pServer);
KQZAPI uint16_t LbsIsoInitClient(const char *pszServer, ISOCONNECTION *pConn, ISOSESSION **ppSession);
KQZAPI uint16_t LbsIsoEndClient(ISOCONNECTION *pConn, ISOSESSION *pSession);

/* Messages. */
KQZAPI uint16_t LbsIsoSend(HISO h, void *pMsg, ULONG cb, ULONG flSend);
/* ulTimeout in ms: (ULONG)-1 waits without end, 0 polls; LBS_ISO_TIMEOUT on time-out. */
KQZAPI uint16_t LbsIsoReceive(HISO h, void **ppMsg, ULONG *pcb, ULONG ulTimeout, HISO *phResp);
KQZAPI uint16_t LbsIsoReceiveMsgNEndClient(HISO h, void **ppMsg, ULONG *pcb, ULONG ulTimeout, HISO *phResp);
KQZAPI void *LbsIsoAllocateMsg(HISO h, ULONG cb);
/* A message given with the wrong handle (9010) counts as freed: 0. */
KQZAPI uint16_t LbsIsoDeallocateMsg(HISO h, void *pMsg);
KQZAPI uint16_t LbsIsoPassInitClient(HISO hServer, void *pRequest);
KQZAPI uint16_t LbsIsoRejectInitClient(void *pRequest);
KQZAPI uint16_t LbsIsoValidateSessionID(ISOSERVER *pServer, HISO hResp, ULONG ulOption);
KQZAPI uint16_t LbsIsoDefaultEndClientProc(ISOSERVER *pServer, void *pEndMsg);
/* 0 (and nothing done) when either argument is null. */
KQZAPI uint16_t LbsIsoForceOutClient(ISOSERVER *pServer, HISO hResp);
KQZAPI uint16_t LbsIsoCreateNetServer(ISOCONNECTION *pConn, const char *pszServer, char chType, const char *pszNetId,
                                      const char *pszSecond, char *pszEntry);

KQZ_END_C

#endif
