// Asks a server's utilities sub-server for one statistics cycle, as the utilities server
// does: "runstats" until no table is left, then "count" and "bind", printing one line per
// reply, "utility <verb> exit <exit code>".
//
//   kqzutcycle SERVER
#include "utclient.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kqzutcycle SERVER\n");
        return 2;
    }
    const std::string server = argv[1];
    UtClient client;
    if (APIRET rc = client.Open(server + ".REXE"); rc != NO_ERROR) {
        std::fprintf(stderr, "kqzutcycle: no session to %s.REXE: %u\n", server.c_str(), static_cast<unsigned>(rc));
        return 1;
    }
    auto run = [&](const char *verb, ULONG &exit) {
        UTILISOMSG reply{};
        APIRET rc = client.Command(UTIL_ISO_DBCOMMAND, "KQZOUTDB.EXE " + server + " " + verb, reply);
        if (rc != NO_ERROR) {
            std::fprintf(stderr, "kqzutcycle: %s: %u\n", verb, static_cast<unsigned>(rc));
            return false;
        }
        exit = UtClient::ExitCodeOf(reply);
        std::printf("utility %s exit %u\n", verb, static_cast<unsigned>(exit));
        std::fflush(stdout);
        return true;
    };
    ULONG exit = 0;
    // Each run takes one table, and a run that fails leaves its table taken, so the cycle
    // goes on past a failed table; failures one after another mean no table can be had.
    for (int runs = 0, failed = 0; runs < 10000 && failed < 3; ++runs) {
        if (!run("runstats", exit) || exit == 20000)
            break;
        failed = exit == 0 ? 0 : failed + 1;
    }
    bool ok = exit == 20000;
    ok = run("count", exit) && exit >= 20000 && ok;
    ok = run("bind", exit) && exit == 0 && ok;
    return ok ? 0 : 1;
}
