// The session layer's neighbours for real: the request daemon's client
// interface (KQZODAPI) and the workstation element store (LCPNOLST).
#include "kqzdmn.h"
#include "kqzlcpart.h"
#include "kqzlcst.h"
#include "lcext.h"

namespace kqz::lc::ext {

namespace {
constexpr ULONG kSessionListKind = 4;
} // namespace

uint16_t DaemonConnect(const char *pszClientName, DMNCONNECTION **ppDaemon)
{
    return DmnConnect(0, pszClientName, ppDaemon);
}

uint16_t DaemonDisconnect(DMNCONNECTION *pDaemon)
{
    return DmnDisconnect(pDaemon);
}

uint16_t DaemonDisconnectLibrary(DMNCONNECTION *pDaemon, uint8_t bPriority)
{
    return DmnDisconnectLibrary(pDaemon, bPriority);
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

void RequestKey(ULONG ulRequestNumber, bool fResponse, char (&szKey)[10])
{
    static_assert(sizeof szKey == DMN_REQUEST_KEY_LEN, "a request key has the daemon's size");
    (void)DmnRequestIDToElemKey(ulRequestNumber, fResponse ? DMN_KEY_RESPONSE : DMN_KEY_REQUEST, szKey);
}

uint16_t StoreConnect(const char *pszServer, const char *pszClient, const char *pszPassword, LSTSESSION **ppStore)
{
    return static_cast<uint16_t>(kqz::lcst::LstConnectListMgr(pszServer, pszClient, pszPassword, 0, ppStore));
}

uint16_t StoreDisconnect(LSTSESSION *pStore)
{
    return static_cast<uint16_t>(kqz::lcst::LstDisconnectListMgr(pStore));
}

uint16_t StoreCreateList(LSTSESSION *pStore, const char *pszList, ULONG ulMaxElements)
{
    return static_cast<uint16_t>(kqz::lcst::LstCreateList(pStore, pszList, ulMaxElements, kSessionListKind));
}

uint16_t StoreDeleteList(LSTSESSION *pStore, const char *pszList)
{
    return static_cast<uint16_t>(kqz::lcst::LstDeleteList(pStore, pszList));
}

// The store keeps one implicit list; a session that gets no list record of
// its own looks its elements up through the store's catalog.
uint16_t StoreOpenList(LSTSESSION *pStore, const char *pszList, LSTLIST **ppList)
{
    *ppList = nullptr;
    const auto rc = static_cast<uint16_t>(kqz::lcst::LstOpenList(pStore, pszList, ppList));
    if (rc == 0 && *ppList == nullptr)
        *ppList = kqz::lcst::LstQueryCatalogHandle(pStore);
    return rc;
}

uint16_t StoreCloseList(LSTLIST *pList)
{
    return static_cast<uint16_t>(kqz::lcst::LstCloseList(pList));
}

LSTLIST *StoreCatalog(LSTSESSION *pStore)
{
    return kqz::lcst::LstQueryCatalogHandle(pStore);
}

uint16_t StoreProbe(LSTLIST *pList, const char *pszKey)
{
    LSTELEMHANDLE *pElement = nullptr;
    return static_cast<uint16_t>(kqz::lcst::LstRetrieveElement(pList, 0, pszKey, 0, 0, 0, &pElement));
}

uint16_t StoreRemove(LSTLIST *pList, const char *pszKey)
{
    return static_cast<uint16_t>(kqz::lcst::LstRemoveElementFromCatalog(pList, pszKey));
}

uint16_t FreeResponse(LIBSESSION *pSession, LSTELEMHANDLE *pResponse)
{
    return static_cast<uint16_t>(LibFreeItemPart(pSession, LIB_PART_FREE_FORCE, pResponse));
}

} // namespace kqz::lc::ext
