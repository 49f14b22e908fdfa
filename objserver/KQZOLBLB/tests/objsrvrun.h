// What the tests of the whole object server as real processes share: the
// monitor's engine runs the family (mounter, destager, purger, migrator) and
// real processors, a test library server sends its orders to the public
// endpoint and the request daemon's stand-in holds and receives the parts;
// and the check of what a crash may leave behind.
#ifndef KQZ_OBJSRVRUN_H
#define KQZ_OBJSRVRUN_H

#include "mnfixture.h"
#include "parttest.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

namespace mntest {

class ObjectServerRun : public MonitorTest {
protected:
    explicit ObjectServerRun(const char *database = kServer) : MonitorTest(database) {}
    void SetUp() override;
    void TearDown() override;

    // Waits until the query's number reaches n (at most two minutes).
    static bool WaitCount(const std::string &sql, long n);
    // A store or retrieve order of a part the daemon holds under "K.name" and
    // receives under "R.name".
    static PartOrder Order(uint16_t code, const std::string &name, const std::string &bytes, char delivery = '0');
    // Sends the order and reads its reply's result.
    static uint32_t Exchange(ISOSESSION *session, const PartOrder &o);
    // A session to a server's public endpoint once a processor takes it (null when none did).
    ISOSESSION *Session(const char *server = kFullServer);
    // Stores the parts in one unit of work that the end of transaction makes final.
    void StoreSettled(ISOSESSION *session, const std::map<std::string, std::string> &parts);

    // What a crash may leave once the recovery has run, checked on the
    // running server: every part whose store was answered 0 and settled
    // comes back through the session with its bytes; no transition file is
    // left in staging; no staged or volume file is left that neither a row
    // nor a live process's claim names; every S or U object's staged file is
    // read-only.
    void ExpectSound(ISOSESSION *session, const std::map<std::string, std::string> &acknowledged);

    std::string daemonDir;
    pid_t daemon = -1;
};

} // namespace mntest

#endif
