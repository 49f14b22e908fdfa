// The daemon and store side of a build that has neither the request
// daemon's client interface nor the element store: every session start
// fails with "daemon unreachable".
#include "lcext.h"

namespace kqz::lc::ext {

// Stands in for the daemon and the element store with fixed answers, keeping no state and leaving
// output pointers untouched. Connecting to either one fails, so callers are turned away at the
// start, while closing and cleanup calls report success.
uint16_t DaemonConnect(const char *, DMNCONNECTION **)
{
    return LCERR_DMN_UNREACHABLE;
}
uint16_t DaemonDisconnect(DMNCONNECTION *)
{
    return 0;
}
uint16_t DaemonDisconnectLibrary(DMNCONNECTION *, uint8_t)
{
    return LCERR_DMN_UNREACHABLE;
}
uint16_t DaemonEndRequest(DMNCONNECTION *, ULONG, uint8_t, uint16_t, ULONG, void *)
{
    return LCERR_DMN_UNREACHABLE;
}
uint16_t DaemonGetResponse(DMNCONNECTION *, LSTSESSION *, LSTLIST *, ULONG, ULONG, LSTELEMHANDLE **)
{
    return LCERR_DMN_UNREACHABLE;
}
// The one function here that computes something, as a key needs neither daemon nor store.
void RequestKey(ULONG ulRequestNumber, bool fResponse, char (&szKey)[10])
{
    static const char kHex[] = "0123456789ABCDEF";
    // Writes the low 32 bits as eight hex digits, highest first: request 0x1A gives "0000001A",
    // and the suffix makes it "0000001AA" or "0000001AB".
    for (int i = 0; i < 8; ++i)
        szKey[i] = kHex[(ulRequestNumber >> (28 - 4 * i)) & 0xF];
    szKey[8] = fResponse ? 'B' : 'A';
    szKey[9] = '\0';
}
uint16_t StoreConnect(const char *, const char *, const char *, LSTSESSION **)
{
    return LCERR_LST_NO_STORE;
}
uint16_t StoreDisconnect(LSTSESSION *)
{
    return 0;
}
uint16_t StoreCreateList(LSTSESSION *, const char *, ULONG)
{
    return 0;
}
uint16_t StoreDeleteList(LSTSESSION *, const char *)
{
    return 0;
}
uint16_t StoreOpenList(LSTSESSION *, const char *, LSTLIST **)
{
    return 0;
}
uint16_t StoreCloseList(LSTLIST *)
{
    return 0;
}
LSTLIST *StoreCatalog(LSTSESSION *)
{
    return nullptr;
}
uint16_t StoreProbe(LSTLIST *, const char *)
{
    return LCERR_LST_NOT_FOUND;
}
uint16_t StoreRemove(LSTLIST *, const char *)
{
    return 0;
}
uint16_t FreeResponse(LIBSESSION *, LSTELEMHANDLE *)
{
    return 0;
}

} // namespace kqz::lc::ext
