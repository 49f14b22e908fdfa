// GetConfigTicket: the session patron's configuration ticket, from the
// library server that logged the patron on. The ticket goes from the reply
// into the caller's record and nowhere else: no trace, no extended-error
// record, no copy kept here.
#include "fipitemops.h"

#include "kqzfmsettings.h"
#include "kqzlcord.h"

#include <cstring>

namespace {

using kqz::fip::items::ClearResults;
using kqz::fip::items::Done;
using kqz::fip::items::FreeReply;
using kqz::fip::items::LibFailed;

// The order is the request's only one: its reply is reply 1.
constexpr int16_t kTicketReply = 1;

} // namespace

KQZ_BEGIN_C

KQZAPI USHORT GetConfigTicket(void *pArgBlock)
{
    auto *d = static_cast<GETCONFIGTICKETDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    auto *lib = static_cast<PLIBSESSION>(GetLibSession(s, pRC));
    if (const uint16_t rcLib = LibGetConfigTicket(lib); rcLib != 0)
        return Done(pRC, LibFailed(s, "LibGetConfigTicket", rcLib, pRC));
    DOCSSRESPONSEINFO info{};
    LSTELEMHANDLE *reply = nullptr;
    USHORT rc = SubmitRequestBlockQuery(s, FM_SUBMIT_COMMIT, FM_FN_GETCONFIGTICKET, &info, pRC, &reply);
    // A ticket the library server refused is its own code: 7790, 7791.
    if (rc == FM_RC_SUBMIT_REPLY_FAILED)
        rc = static_cast<USHORT>(info.lLibraryCode != 0 ? info.lLibraryCode : info.lFMCode);
    CNFTICKET ticket{};
    if (rc == 0) {
        if (const uint16_t rcLib = LibGetConfigTicketReply(reply, kTicketReply, &ticket); rcLib != 0)
            rc = LibFailed(nullptr, "LibGetConfigTicketReply", rcLib, pRC);
    }
    rc = FreeReply(lib, reply, rc, pRC);
    if (rc == 0)
        std::memcpy(d->pTicket, &ticket, sizeof ticket);
    std::memset(&ticket, 0, sizeof ticket);
    return Done(pRC, rc);
}

KQZ_END_C
