// The session layer's neighbours for the item-part tests: the real element
// store, and a request daemon that is never there (the tests stand in for the
// one call the item-part operations make of it, DmnGiveElement).
#include "kqzlcpart.h"
#include "kqzlcst.h"
#include "lcext.h"

#include <cstdio>

namespace kqz::lc::ext {

namespace {
// Never dereferenced: the daemon calls below do nothing with it.
char g_noDaemon;
DMNCONNECTION *const kNoDaemon = reinterpret_cast<DMNCONNECTION *>(&g_noDaemon);
} // namespace

uint16_t DaemonConnect(const char *, DMNCONNECTION **ppDaemon)
{
    *ppDaemon = kNoDaemon;
    return 0;
}
uint16_t DaemonDisconnect(DMNCONNECTION *)
{
    return 0;
}
uint16_t DaemonDisconnectLibrary(DMNCONNECTION *, uint8_t)
{
    return 0;
}
uint16_t DaemonEndRequest(DMNCONNECTION *, ULONG, uint8_t, uint16_t, ULONG, void *)
{
    return 0;
}
uint16_t DaemonGetResponse(DMNCONNECTION *, LSTSESSION *, LSTLIST *, ULONG, ULONG, LSTELEMHANDLE **ppResponse)
{
    *ppResponse = nullptr;
    return LCERR_RESPONSE_TIMEOUT;
}
void RequestKey(ULONG ulRequestNumber, bool fResponse, char (&szKey)[10])
{
    std::snprintf(szKey, sizeof szKey, "%.8lX%c", static_cast<unsigned long>(ulRequestNumber), fResponse ? 'B' : 'A');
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
    return static_cast<uint16_t>(kqz::lcst::LstCreateList(pStore, pszList, ulMaxElements, 4));
}
uint16_t StoreDeleteList(LSTSESSION *pStore, const char *pszList)
{
    return static_cast<uint16_t>(kqz::lcst::LstDeleteList(pStore, pszList));
}
uint16_t StoreOpenList(LSTSESSION *pStore, const char *pszList, LSTLIST **ppList)
{
    return static_cast<uint16_t>(kqz::lcst::LstOpenList(pStore, pszList, ppList));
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
    LSTELEMHANDLE *e = nullptr;
    return static_cast<uint16_t>(kqz::lcst::LstRetrieveElement(pList, 0, pszKey, 0, 0, 0, &e));
}
uint16_t StoreRemove(LSTLIST *pList, const char *pszKey)
{
    return static_cast<uint16_t>(kqz::lcst::LstRemoveElementFromCatalog(pList, pszKey));
}
uint16_t FreeResponse(LIBSESSION *pSession, LSTELEMHANDLE *pResponse)
{
    return LibFreeItemPart(pSession, LIB_PART_FREE_FORCE, pResponse);
}
uint16_t WorkstationId(const char *, char (&szId)[18])
{
    std::snprintf(szId, sizeof szId, "WS01");
    return 0;
}

} // namespace kqz::lc::ext
