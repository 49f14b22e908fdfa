// The workstation id, read from the isolator on a connection of the
// session's own.
#include "kqzli.h"
#include "lcext.h"

namespace kqz::lc::ext {

uint16_t WorkstationId(const char *pszName, char (&szId)[18])
{
    static_assert(sizeof szId == ISO_WSID_LEN, "the session keeps the isolator's workstation id");
    ISOCONNECTION *pConn = nullptr;
    APIRET rc = IsoConnect(pszName, &pConn);
    if (rc == NO_ERROR)
        rc = IsoGetWorkStationID(pConn, szId);
    if (pConn)
        (void)IsoDisconnect(pConn);
    return static_cast<uint16_t>(rc);
}

} // namespace kqz::lc::ext
