// A jobber as far as the main program needs one, for the tests of the main
// program until the jobber program is built: KQZLLJBSTANDIN <server> joins
// through the start handshake on <server>DISTINIT, serves <server>JOBBER
// (jobs are taken and dropped), answers the stop job (10006) with 10006 and
// the name "JOBBER", and ends when its starter is gone.
#include "kqzllchmsg.h"
#include "kqzllcm.h"
#include "standinloop.h"

#include "kqz/dos.h"

#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const std::string server = argv[1];
    const PID starter = DosQueryParentPid();
    ISOCONNECTION *conn = nullptr;
    if (IsoConnect((server + "JOBBER").c_str(), &conn) != NO_ERROR)
        return 3;
    ISOSESSION *init = nullptr;
    if (IsoInitClient(conn, (server + "DISTINIT").c_str(), ISO_EP_QUEUE, 0, 0, 0, &init) != NO_ERROR)
        return 4;
    auto *m = static_cast<uint8_t *>(IsoAllocMsg(init, LLS_MSG_APPL, kqz::llch::kEventSize));
    if (!m)
        return 5;
    kqz::llch::EncodeEvent(m, {kqz::llch::kEvStart, "JOBBER", static_cast<uint32_t>(DosQueryPid())});
    if (IsoSend(init, 0, kqz::llch::kEventSize, m, ISO_SEND_WHOLE) != NO_ERROR)
        return 6;
    void *answer = nullptr;
    ULONG cb = 0;
    if (IsoReceive(init, 60000, &answer, &cb, nullptr) != NO_ERROR || cb != kqz::llch::kStartAnswerSize)
        return 7;
    IsoFreeMsg(init, answer);
    ISOSERVER *srv = nullptr;
    if (IsoInitServer(conn, (server + "JOBBER").c_str(), 0, 0, ISO_EP_QUEUE, 0, 0, 0, &srv) != NO_ERROR)
        return 8;
    kqz::standin::ServeWhileStarterLives(srv, starter, [&](void *msg, ULONG size, HISO from) {
        const uint16_t code = kqz::llch::DecodeEvent(msg, size).code;
        IsoFreeMsg(srv, msg);
        if (code != 10006 || size != kqz::llch::kEventSize)
            return;
        auto *r = static_cast<uint8_t *>(IsoAllocMsg(from, LLS_MSG_APPL, kqz::llch::kEventSize));
        if (r) {
            kqz::llch::EncodeEvent(r, {10006, "JOBBER", 0});
            if (IsoSend(from, 0, kqz::llch::kEventSize, r, ISO_SEND_WHOLE) != NO_ERROR)
                IsoFreeMsg(from, r);
        }
        IsoEndServer(conn, srv);
        IsoDisconnect(conn);
        // The stop job ends the stand-in as it ends the jobber; the loop has no stop of its own.
        std::exit(0);
    });
    return 0;
}
