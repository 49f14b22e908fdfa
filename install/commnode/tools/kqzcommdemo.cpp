/*
 * Configures the APPC node of the root KQZROOT names as an installation
 * without a user would: the install variables of an end node put in the
 * pool, KQZOINCC run from KQZ_BIN and its full code printed as
 * "commnode: KQZOINCC code N", then the LU directory it left. scripts/run
 * runs it.
 *
 *   kqzcommdemo NETWORKID NODENAME SERVERADDRESS
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "kqz/kqzroot.h"
#include "kqzinstep.h"
#include "kqzvarpool.h"

int main(int argc, char **argv)
{
    const char *bin = std::getenv("KQZ_BIN");
    if (argc != 4 || !bin) {
        std::fprintf(stderr, "usage: KQZ_BIN=DIR %s NETWORKID NODENAME SERVERADDRESS\n", argv[0]);
        return 2;
    }
    const std::pair<const char *, const char *> pool[] = {
        {"QJVINONINTERACT", "YES"}, {"KQZNETID", argv[1]}, {"KQZNETNM", argv[2]},
        {"KQZNODID", "05D00001"},   {"KQZNODTY", "EN"},    {"KQZNNDA", argv[3]},
        {"KQZDLCNM", "ETHERNET"},   {"KQZADAPT", "0"},     {"KQZCFGN", ""},
        {"KQZCFGD", "C"},
    };
    for (auto [name, value] : pool)
        if (putvar(name, value) != 1) {
            std::fprintf(stderr, "kqzcommdemo: %s cannot be put in the pool\n", name);
            return 1;
        }
    const int64_t code = kqz::instep::RunProgram({std::string(bin) + "/KQZOINCC"});
    std::printf("commnode: KQZOINCC code %lld\n", static_cast<long long>(code));
    std::ifstream dir(std::string(KqzRootDir()) + "/KQZAPPC.TBL");
    for (std::string line; std::getline(dir, line);)
        std::printf("commnode: %s\n", line.c_str());
    QjvReleaseCreatedPool();
    return code == 0 ? 0 : 1;
}
