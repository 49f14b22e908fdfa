// The child order processor's driver, until the library server's main program
// exists:
//
//   kqzllchdriver serve SERVER [CHILDREN]   plays the main program of SERVER
//       (its database is the one named SERVER) with CHILDREN (1) children
//       "00000000", ...; prints "ready" when they are, and runs until SIGTERM
//       or SIGINT, then shuts them down.
//   kqzllchdriver logon SERVER               a client: logs on as KQZADMIN with
//       the password in KQZ_INIT_ADMIN_PASSWORD from workstation W1 and ends
//       the transaction; prints the replies.
//   kqzllchdriver client library|swapped SERVER PORT WORKSTATION
//       the client process of the tests, driven over fds 3 and 4.
//
// A database on PostgreSQL is named by KQZ_LIBDB_PG (and KQZ_LIBDB_SCHEMA).
#include "chkit.h"

#include "kqzllchmsg.h"
#include "kqzllls.h"
#include "kqzllreply.h"

#include "kqz/proglog.h"
#include "kqz/sql.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace chkit = kqz::chkit;
namespace {

constexpr kqz::ProgramLog kLog("kqzllchdriver");

int Usage()
{
    kLog.Error("usage: kqzllchdriver serve SERVER [CHILDREN] | logon SERVER | "
               "client library|swapped SERVER PORT WORKSTATION");
    return 2;
}

int Serve(const std::string &server, int children)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // Blocked before any thread starts, so that only the wait below takes them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (const char *pg = std::getenv("KQZ_LIBDB_PG"); pg && *pg) {
        const char *schema = std::getenv("KQZ_LIBDB_SCHEMA");
        kqz::sql::SetDatabaseConnection(server, pg, schema ? schema : "");
    }
    if (int32_t rc = kqz::sql::StartUsing(server)) {
        kLog.Error("cannot use database %s: %d %s", server.c_str(), rc, kqz::sql::LastSqlca().message.c_str());
        return 1;
    }
    chkit::MainStandIn main;
    if (int rc = main.Start(server)) {
        kLog.Error("the server's tables and endpoints could not be made: %d", rc);
        return 1;
    }
    kqz::sql::StopUsing();
    for (int i = 0; i < children; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%08d", i);
        pid_t pid = 0;
        const int result = main.StartChild(name, &pid);
        kLog.Info("child %s (process %d) start result %d", name, static_cast<int>(pid), result);
        if (result != kqz::llch::kEvStart || !main.WaitEvent(kqz::llch::kEvReady, 1, name, 30000)) {
            kLog.Error("child %s did not start", name);
            main.Stop();
            return 1;
        }
    }
    kLog.Info("ready");
    for (;;) {
        timespec tick{0, 200 * 1000 * 1000};
        if (sigtimedwait(&set, nullptr, &tick) > 0)
            break;
    }
    main.Stop();
    for (const chkit::Event &e : main.Events())
        kLog.Info("the consumer heard %u from %s", e.code, e.name.c_str());
    return 0;
}

int Logon(const std::string &server)
{
    const char *pw = std::getenv("KQZ_INIT_ADMIN_PASSWORD");
    if (!pw || !*pw) {
        kLog.Error("KQZ_INIT_ADMIN_PASSWORD is not set");
        return 2;
    }
    ISOCONNECTION *conn = nullptr;
    ISOSESSION *session = nullptr;
    if (APIRET rc = IsoConnect(("LOGON" + std::to_string(getpid())).c_str(), &conn)) {
        kLog.Error("no isolator: %u", rc);
        return 1;
    }
    if (APIRET rc = IsoInitClient(conn, server.c_str(), ISO_EP_QUEUE, 0, 0, 0, &session)) {
        kLog.Error("server %s not reached: %u", server.c_str(), rc);
        IsoDisconnect(conn);
        return 1;
    }
    std::string connect = chkit::ConnectOrder("KQZADMIN", pw, "W1");
    connect.replace(LS_CONN_CLIENT_LEVEL, 4, "C210");
    const std::string block = chkit::Block({connect, chkit::EndTransactionOrder('1')});
    const ULONG cb = static_cast<ULONG>(sizeof(ISOMSGHDR) + block.size());
    auto *m = static_cast<char *>(IsoAllocMsg(session, ISO_MSG_DATA, cb));
    int status = 1;
    void *r = nullptr;
    ULONG rcb = 0;
    if (m) {
        std::memcpy(m + sizeof(ISOMSGHDR), block.data(), block.size());
        if (IsoSend(session, 0, cb, m, ISO_SEND_WHOLE) != NO_ERROR)
            IsoFreeMsg(session, m);
        else if (IsoReceive(session, 60000, &r, &rcb, nullptr) == NO_ERROR && r)
            status = 0;
    }
    if (status == 0) {
        std::vector<chkit::Reply> replies;
        if (!chkit::Replies(std::string(static_cast<char *>(r), rcb), replies)) {
            kLog.Info("a reply message of %lu bytes that does not add up", static_cast<unsigned long>(rcb));
            status = 1;
        }
        for (const chkit::Reply &x : replies) {
            std::string line = "reply " + std::to_string(x.code) + " to order " + std::to_string(x.number) +
                               ": return code " + std::to_string(x.rc);
            if (x.code == LS_CONNECT_REPLY_CODE && x.bytes.size() >= LS_CONNECT_REPLY_LENGTH)
                line += ", logon time stamp " + kqz::ls::reply::ConnectTimestamp(x.bytes.data()) + ", client level " +
                        kqz::ls::reply::ConnectClientLevel(x.bytes.data());
            kLog.Info("%s", line.c_str());
        }
        IsoFreeMsg(session, r);
    } else {
        kLog.Info("no reply");
    }
    IsoEndClient(conn, session);
    IsoDisconnect(conn);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return Usage();
    const std::string mode = argv[1];
    if (mode == "serve")
        return Serve(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 1);
    if (mode == "logon")
        return Logon(argv[2]);
    if (mode == "client" && argc >= 6) {
        const auto kind = std::strcmp(argv[2], "swapped") == 0 ? chkit::ClientProcess::Kind::Swapped
                                                               : chkit::ClientProcess::Kind::Library;
        return chkit::RunClient(kind, argv[3], static_cast<uint16_t>(std::atoi(argv[4])), argv[5], 3, 4);
    }
    return Usage();
}
