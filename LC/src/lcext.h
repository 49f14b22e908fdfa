/*
 * What the session layer asks of its neighbours: the request daemon's client
 * interface, the workstation element store and the isolator. One place, so
 * that the session layer's tests can stand in for all three (LC/tests/lcfake)
 * without a daemon.
 */
#ifndef KQZ_LCEXT_H
#define KQZ_LCEXT_H

#include "kqzlc.h"

#include <cstdint>

struct DMNCONNECTION;

namespace kqz::lc::ext {

// Request daemon.
uint16_t DaemonConnect(const char *pszClientName, DMNCONNECTION **ppDaemon);
uint16_t DaemonDisconnect(DMNCONNECTION *pDaemon);
uint16_t DaemonDisconnectLibrary(DMNCONNECTION *pDaemon, uint8_t bPriority);
// Whether the daemon of the connection has ended.
bool DaemonEnded(DMNCONNECTION *pDaemon);
// Joins a connection whose daemon has ended to a daemon anew, in place.
uint16_t DaemonReconnect(DMNCONNECTION *pDaemon);
// A zeroed giveable block of at least cbBlock bytes for a request, lent by the
// connection (null when none can be had); given back with DaemonReleaseBlock
// after the hand-over, whatever its outcome.
void *DaemonRequestBlock(DMNCONNECTION *pDaemon, ULONG cbBlock);
void DaemonReleaseBlock(DMNCONNECTION *pDaemon, void *pBlock);
// Hands the block (giveable storage of cbBlock bytes) to the daemon; the
// caller keeps its own access and releases it afterwards.
uint16_t DaemonEndRequest(DMNCONNECTION *pDaemon, ULONG ulRequestNumber, uint8_t bPriority, uint16_t usRelease,
                          ULONG cbBlock, void *pBlock);
uint16_t DaemonGetResponse(DMNCONNECTION *pDaemon, LSTSESSION *pStore, LSTLIST *pList, ULONG ulRequestNumber,
                           ULONG ulTimeout, LSTELEMHANDLE **ppResponse);
// The element key of a request (fResponse false: "A") or of its response ("B").
void RequestKey(ULONG ulRequestNumber, bool fResponse, char (&szKey)[10]);

// Element store.
uint16_t StoreConnect(const char *pszServer, const char *pszClient, const char *pszPassword, LSTSESSION **ppStore);
uint16_t StoreDisconnect(LSTSESSION *pStore);
// ulMaxElements 0: unlimited.
uint16_t StoreCreateList(LSTSESSION *pStore, const char *pszList, ULONG ulMaxElements);
uint16_t StoreDeleteList(LSTSESSION *pStore, const char *pszList);
uint16_t StoreOpenList(LSTSESSION *pStore, const char *pszList, LSTLIST **ppList);
uint16_t StoreCloseList(LSTLIST *pList);
LSTLIST *StoreCatalog(LSTSESSION *pStore);
// Looks an element up without taking it: 0 or LCERR_LST_DAEMON_HOLDS when it
// is there, LCERR_LST_NOT_FOUND when not, else the store's code.
uint16_t StoreProbe(LSTLIST *pList, const char *pszKey);
uint16_t StoreRemove(LSTLIST *pList, const char *pszKey);
// Frees a response element (LibFreeItemPart with mode 1).
uint16_t FreeResponse(LIBSESSION *pSession, LSTELEMHANDLE *pResponse);

// Isolator: this workstation's id, read on a connection of its own under
// pszName (at most 8 characters).
uint16_t WorkstationId(const char *pszName, char (&szId)[18]);

} // namespace kqz::lc::ext

#endif
