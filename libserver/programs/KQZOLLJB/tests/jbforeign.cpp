// kqzjbforeign SERVER CODE: submits one job to the server's jobber from a
// process the server did not start, then waits a moment for the jobber's
// answer and exits 0 when none came, 1 when one did, 2 when the job could not
// be sent.
#include "kqzllcm.h"
#include "kqzllses.h"

#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    ISOCONNECTION *conn = nullptr;
    if (IsoConnect("FOREIGNJOB", &conn) != NO_ERROR)
        return 2;
    auto s = std::make_unique<LS_SESSION_DATA>();
    if (IsoInitClient(conn, (std::string(argv[1]) + "JOBBER").c_str(), 0, 0, 0, 0, &s->hJobberSession) != NO_ERROR)
        return 2;
    if (LLsSubmitJob(static_cast<uint16_t>(std::atoi(argv[2])), nullptr, s.get()) != NO_ERROR)
        return 2;
    void *answer = nullptr;
    ULONG cb = 0;
    const bool answered = IsoReceive(s->hJobberSession, 2000, &answer, &cb, nullptr) == NO_ERROR && answer;
    if (answer)
        IsoFreeMsg(s->hJobberSession, answer);
    IsoEndClient(conn, s->hJobberSession);
    IsoDisconnect(conn);
    return answered ? 1 : 0;
}
