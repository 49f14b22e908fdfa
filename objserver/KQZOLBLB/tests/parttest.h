// What the tests of the store and retrieve orders share: the destager's world
// (database, staging on S:, the fixed-disk volume VOLE on E:, a test mounter
// and the loaded control block), the request daemon's stand-in, and an
// isolator session pair on which the test plays the library server. The test
// sends an order as the library server writes it (LBS_ORDER, converted for a
// partner of this machine's or the other byte order), runs the order's
// processor on the session it came on, and reads the reply.
#ifndef KQZ_PARTTEST_H
#define KQZ_PARTTEST_H

#include "kqzlbco.h"
#include "kqzlbctl.h"
#include "kqzlbord.h"
#include "kqzoswire.h"
#include "partorder.h"
#include "stagetest.h"

#include "kqz/dos.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class OrderTest : public MountedStageDbTest {
protected:
    OrderTest() : MountedStageDbTest("ORDSRV", "ORDDB", "ORD") {}
    void SetUp() override;
    void TearDown() override;

    // Sends the order on the library server's session, from a partner of the
    // other byte order when swapped, and runs its processor: the processor's
    // result. The reply is then waiting (Reply).
    uint16_t Run(const PartOrder &order, bool swapped = false);
    // The next reply on the library server's session; code 0 when none came.
    PartReply Reply();
    // The part the daemon holds under a key, and what it was sent under one.
    void Give(const std::string &key, const std::string &bytes) const;
    std::string Received(const std::string &key) const;
    // How the daemon answers its next messages (daemonstandin.cpp).
    void DaemonPlan(const std::vector<std::string> &lines) const;
    // The daemon's log lines of one message code.
    std::vector<std::string> DaemonLog(const std::string &code) const;
    // Starts the daemon again after a test made it vanish.
    void RestartDaemon();
    // Ends the daemon's stand-in at once (SIGKILL); RestartDaemon starts another.
    void KillDaemon() const;
    // Stores a part through the order; a failed store is a fatal failure.
    void StoreThrough(const std::string &name, const std::string &bytes);
    // One pass of the destager: every staged part to VOLE.
    void Destage();
    // Moves every staged part to VOLE as the destager does, then lets staging forget them.
    void DestageAndPurge(const std::vector<std::string> &names);

    LBS_STAGING *Staging() const { return LbsStaging(control); }

    ISOCONNECTION *conn = nullptr;
    ISOSERVER *endpoint = nullptr; // the processor's
    ISOSESSION *library = nullptr; // the library server's session to it
    ISOSESSION *daemonSlot = nullptr;
    LBS_ORDER_CONTEXT ctx{};
    std::string daemonDir;
    // Called when the order has arrived, before its processor runs.
    std::function<void()> onArrival;

private:
    void StartDaemon();
    pid_t daemon_ = -1;
};

#endif
