// The session layer's neighbours for the item-part tests: the real element
// store (lcextstore.cpp), and a request daemon that is never there (the tests stand in for the
// one call the item-part operations make of it, DmnGiveElement).
#include "kqzlcpart.h"
#include "kqzlcst.h"
#include "kqzstor.h"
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
bool DaemonEnded(DMNCONNECTION *)
{
    return false;
}
uint16_t DaemonReconnect(DMNCONNECTION *)
{
    return 0;
}
void *DaemonRequestBlock(DMNCONNECTION *, ULONG cbBlock)
{
    return CmnGetStorage(cbBlock);
}
void DaemonReleaseBlock(DMNCONNECTION *, void *pBlock)
{
    (void)CmnFreeStorage(pBlock);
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
uint16_t WorkstationId(const char *, char (&szId)[18])
{
    std::snprintf(szId, sizeof szId, "WS01");
    return 0;
}

} // namespace kqz::lc::ext
