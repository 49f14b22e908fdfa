// The session layer's neighbour for real: the workstation element store
// (LCPNOLST), and the request keys it files responses under.
#include "kqzdmn.h"
#include "kqzlcpart.h"
#include "kqzlcst.h"
#include "lcext.h"

namespace kqz::lc::ext {

namespace {
constexpr ULONG kSessionListKind = 4;
} // namespace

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
