// Calls per second of the library user id and of the work-basket list (a
// library of 200 work baskets) made from a REXX procedure through the
// package, from C through the entries, and by a direct call of the same
// library entry in one process with its own session; one run, SQLite.
#include "kqzapi.h"
#include "kqzfmlogon.h"
#include "kqzfmwf.h"
#include "kqzowfrc.h"
#include "kqzowful.h"
#include "syskit.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/kqzroot.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kqz::syskit;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBaskets = 200, kCalls = 300, kRounds = 5;

double PerSecond(int calls, const std::function<bool()> &call)
{
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        if (!call())
            return -1;
    return calls / std::chrono::duration<double>(Clock::now() - start).count();
}

// A failed round (-1) sorts first and spoils the median only when most failed.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The REXX procedure times its own loop: calls per second, -1 on failure.
double RexxPerSecond(const System &system, const char *call, const char *want)
{
    const fs::path proc = fs::path(system.root()) / "bench.rexx", out = fs::path(system.root()) / "bench.out";
    fs::remove(out);
    std::ofstream(proc, std::ios::trunc) << "options NOEXT_COMMANDS_AS_FUNCS\n"
                                            "call RxFuncAdd 'RXQHLLOADFUNCS', 'KQZOWFRX', 'RXQHLLOADFUNCS'\n"
                                            "call RXQHLLOADFUNCS\n"
                                            "call time 'R'\n"
                                            "do i = 1 to "
                                         << kCalls << "; r = " << call << "; if r \\== '" << want
                                         << "' then exit 1; end\n"
                                            "e = time('E')\n"
                                            "call lineout '"
                                         << out.string() << "', format(" << kCalls
                                         << " / max(e, 0.000001), , 1) r\n"
                                            "exit 0\n";
    char fail[100] = "";
    RESULTCODES res{};
    const char *args[] = {proc.c_str(), nullptr};
    if (DosExecPgm(fail, sizeof fail, EXEC_SYNC, args, nullptr, &res, "/usr/bin/regina") != NO_ERROR ||
        res.codeResult != 0)
        return -1;
    std::ifstream in(out);
    double rate = -1;
    in >> rate;
    return rate;
}

} // namespace

int main()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KQZBOXANSWERS", "2500=0", 1);
    setenv("KQZWFSTARTWAIT", "60000", 1);
    Options o;
    o.fromTemplate = KQZ_SAMPLE_TEMPLATE;
    o.killAtStop = true;
    System system;
    std::string why;
    if (!system.Start(o, &why)) {
        std::fprintf(stderr, "kqz_bench_rexx: %s\n", why.c_str());
        return 1;
    }
    std::ofstream(system.root() + "/KQZOWF.INI")
        << "UserId=" << kAdmin << "\nLibrary=" << kLibrary << "\nLogging=0\nReqTimeout=120000\n";
    char pw[16] = {};
    std::snprintf(pw, sizeof pw, "%s", system.adminPassword().c_str());
    ProcessLogonFile(kAdmin, pw, 1);
    KqzWfReloadIni();

    RCSTRUCT rc{};
    ZarUdiLogon(kLibrary, nullptr, kAdmin, system.adminPassword().c_str(), nullptr, nullptr, nullptr, 0, nullptr, &rc);
    auto *s = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    auto freeBlock = [](SIMSESSION *in, uintptr_t b) {
        RCSTRUCT f{};
        if (b)
            ZarUdiFree(in, reinterpret_cast<void *>(b), &f);
    };
    freeBlock(s, rc.ulParam2);
    RCSTRUCT lrc{};
    Qx3ListWorkBaskets(s, nullptr, &lrc);
    const int have = static_cast<int>(lrc.ulParam2);
    freeBlock(s, lrc.ulParam1);
    for (int i = have; i < kBaskets; ++i) {
        WORKBASKETINFOSTRUCT wb{};
        wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
        std::snprintf(wb.szWorkBasketName, sizeof wb.szWorkBasketName, "Bench basket %03d", i);
        std::snprintf(wb.chAccessListName, sizeof wb.chAccessListName, "%s", "All Privileges");
        RCSTRUCT crc{};
        Qx3CreateWorkBasket(s, &wb, nullptr, &crc);
        freeBlock(s, crc.ulParam1);
    }
    char found[1024];
    if (KqzFindRootFile("DLL", "libKQZOWFRX.so", found, sizeof found) == NO_ERROR)
        setenv("LD_LIBRARY_PATH", fs::path(found).parent_path().c_str(), 1);

    std::vector<QHLWORKBASKET> list(QHL_MAX_WORKBASKETS);
    char user[QHL_USERID_SIZE];
    // The first call starts the broker: not timed.
    QHLGETQMUSERID(user);
    // A session keeps the work baskets it found at logon: the direct call's
    // session logs on now, so that it lists the same 200 as the broker's.
    RCSTRUCT drc{};
    ZarUdiLogon(kLibrary, nullptr, kAdmin, system.adminPassword().c_str(), nullptr, nullptr, nullptr, 0, nullptr, &drc);
    auto *d = reinterpret_cast<SIMSESSION *>(drc.ulParam1);
    freeBlock(d, drc.ulParam2);
    // Every figure is the median of its rounds, the rounds of all five taken
    // in turn, so that a busy moment of the machine spoils one round of each
    // rather than one figure.
    std::vector<double> cUser, cList, dList, rUser, rList;
    for (int round = 0; round < kRounds; ++round) {
        cUser.push_back(PerSecond(kCalls, [&] { return QHLGETQMUSERID(user) == 0 && user[0]; }));
        cList.push_back(PerSecond(kCalls, [&] {
            uint16_t n = QHL_MAX_WORKBASKETS;
            return QHLLISTWORKBASKETS(&n, list.data()) == 0 && n == kBaskets;
        }));
        dList.push_back(PerSecond(kCalls, [&] {
            RCSTRUCT r{};
            const bool ok = Qx3ListWorkBaskets(d, nullptr, &r) == 0 && r.ulParam2 == kBaskets;
            freeBlock(d, r.ulParam1);
            return ok;
        }));
        rUser.push_back(RexxPerSecond(system, "RXQHLGETQMUSERID()", kAdmin));
        rList.push_back(RexxPerSecond(system, "RXQHLLISTWORKBASKETS('wb') wb.0", "0 200"));
    }
    RCSTRUCT doff{};
    ZarUdiLogoff(d, nullptr, &doff);
    const double ru = Median(rUser), cu = Median(cUser), rl = Median(rList), cl = Median(cList), dl = Median(dList);
    std::printf("GETQMUSERID      calls/s: REXX %.1f  C %.1f  (a)/(b) %.2f\n", ru, cu, ru / cu);
    std::printf("LISTWORKBASKETS  calls/s: REXX %.1f  C %.1f  direct %.1f  (a)/(b) %.2f  (b)/(c) %.2f\n", rl, cl, dl,
                rl / cl, cl / dl);
    RCSTRUCT off{};
    ZarUdiLogoff(s, nullptr, &off);
    PID owner = 0;
    HQUEUE q = 0;
    if (DosOpenQueue(&owner, &q, SBM_QUEUE_NAME) == NO_ERROR) {
        DosCloseQueue(q);
        DosKillProcess(DKP_PROCESS, owner);
    }
    CLOSELOG();
    system.Stop();
    return 0;
}
