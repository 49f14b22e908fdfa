// The session layer's neighbour for real: the request daemon's client
// interface (KQZODAPI). The element store's half is lcextstore.cpp, which the
// item-part tests share.
#include "kqzdmn.h"
#include "lcext.h"

namespace kqz::lc::ext {

// Forwards the session layer's daemon calls to the daemon client interface, passing arguments and
// return codes through unchanged apart from small adaptations. DaemonConnect supplies a fixed
// first argument of 0 and fills in the connection that the other calls take. For a request, the
// block is obtained first, then handed over, then released.
uint16_t DaemonConnect(const char *pszClientName, DMNCONNECTION **ppDaemon)
{
    return DmnConnect(0, pszClientName, ppDaemon);
}

uint16_t DaemonDisconnect(DMNCONNECTION *pDaemon)
{
    return DmnDisconnect(pDaemon);
}

// Reduces the client interface's numeric answer to a bool; any nonzero value counts as ended.
bool DaemonEnded(DMNCONNECTION *pDaemon)
{
    return DmnDaemonEnded(pDaemon) != 0;
}

uint16_t DaemonReconnect(DMNCONNECTION *pDaemon)
{
    return DmnReconnect(pDaemon);
}

uint16_t DaemonDisconnectLibrary(DMNCONNECTION *pDaemon, uint8_t bPriority)
{
    return DmnDisconnectLibrary(pDaemon, bPriority);
}

void *DaemonRequestBlock(DMNCONNECTION *pDaemon, ULONG cbBlock)
{
    return DmnRequestBlock(pDaemon, cbBlock);
}

// Returns nothing, so a caller has no release failure to handle.
void DaemonReleaseBlock(DMNCONNECTION *pDaemon, void *pBlock)
{
    DmnReleaseRequestBlock(pDaemon, pBlock);
}

uint16_t DaemonEndRequest(DMNCONNECTION *pDaemon, ULONG ulRequestNumber, uint8_t bPriority, uint16_t usRelease,
                          ULONG cbBlock, void *pBlock)
{
    return DmnEndRequest(pDaemon, ulRequestNumber, bPriority, usRelease, cbBlock, pBlock);
}

uint16_t DaemonGetResponse(DMNCONNECTION *pDaemon, LSTSESSION *pStore, LSTLIST *pList, ULONG ulRequestNumber,
                           ULONG ulTimeout, LSTELEMHANDLE **ppResponse)
{
    return DmnGetResponse(pDaemon, pStore, pList, ulRequestNumber, ulTimeout, ppResponse);
}

} // namespace kqz::lc::ext
