/*
 * The client's start and its item cache, on the test kit's system (the
 * isolator, the library server and the configuration server) under a
 * temporary root, on SQLite and, when KQZ_TEST_PG names a server, on
 * PostgreSQL.
 *
 *  (1) Client start: Qx3Logon with a filled logon record (the automatic
 *      logon, which loads the configuration and fetches and presents the
 *      configuration ticket) up to the end of Qx3InitAuCnf and the first read
 *      of a group-3000 setting; against ZarUdiLogon and the bare Cnf* reads
 *      of the same records in the same run. Goal: within 1.5x.
 *  (2) The item cache: snapshot reads of 1 000 items through AuGetItemInfo,
 *      cold (no entry yet: every read fetches) and then warm (every read
 *      answered from the entry), against ZarUdiGetItemSnapshot of the same
 *      items with the same attribute reading. Goals: cold within 1.2x of the
 *      direct reads, warm at least 100x faster than them.
 * Each side of a figure runs kRounds times, the sides taking turns at going
 * first, and keeps its best round, so that a passing load of the machine
 * weighs on all alike.
 *
 * kqz_bench_client [--start | --cache]: --start runs only (1), --cache only (2).
 */
#include "benchapi.h"
#include "syskit.h"

#include "kqzapi.h"
#include "kqzauci.h"
#include "kqzfmitem.h"
#include "kqzfmtoc.h"

#ifdef KQZ_BENCH_CLIENT_START
#include "kqzaucf.h"
#include "kqzaucf_env.h"
#include "kqzaucfrec.h"
#include "kqzlm.h"
#include "kqzolg.h"
#include "sample_settings.h"

#include "kqz/win.h"
#endif

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace syskit = kqz::syskit;
using kqz::bench::ApiSession;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
// Client starts are single runs of a few milliseconds: more rounds of them.
constexpr int kStartRounds = 15;
constexpr int kItems = 1000;
constexpr double kStartGoal = 1.5, kColdGoal = 1.2, kWarmGoal = 100.0;
// The password reaches the started processes in their environment, never on
// a command line.
constexpr const char *kPasswordSetting = "KQZBENCHPW";
// The client's own program name, under which its sessions log on.
constexpr const char *kProgram = "KQZOIMG";
// The snapshot's attribute reading that the cache asks the library for.
constexpr ULONG kSnapshotAttrs = 7;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Seconds of one run of body; -1 when it failed.
double Timed(const std::function<bool()> &body)
{
    const auto t = Clock::now();
    const bool ok = body();
    const double s = Seconds(t);
    return ok ? s : -1;
}

// A side's best round: 0 before its first, -1 for good once a round failed.
void Keep(double &best, double seconds)
{
    if (best < 0)
        return;
    best = seconds < 0 ? -1 : best == 0 ? seconds : std::min(best, seconds);
}

#ifdef KQZ_BENCH_CLIENT_START
// ---- (1) client start ------------------------------------------------------

namespace aucf = kqz::aucf;

// One stored record of the user's settings: its group, item and bytes.
struct StoredRecord {
    std::string group, item;
    std::vector<uint8_t> bytes;
};

// The sample user's records as the store writes them: the main record, the
// class, view and attribute arrays of two entries each, two attribute values
// and the two window layouts.
std::vector<StoredRecord> SampleRecords()
{
    const std::string settings = aucf::GroupName(aucf::kSettingsStem, syskit::kLibrary);
    return {
        {aucf::kMainRecGroup, settings, aucf::sample::Golden("main_rec.bin")},
        {settings, aucf::kClassDataItem, aucf::sample::Golden("class_data.bin")},
        {settings, aucf::kViewDataItem, aucf::sample::Golden("view_data.bin")},
        {settings, aucf::kAttributeDataItem, aucf::sample::Golden("attribute_data.bin")},
        {settings, "1A", {'a', 'b', 'c', 'd', 'e', 0}},
        {settings, "12C", {9, 0}},
        {settings, aucf::kViewWinDataItem, std::vector<uint8_t>(20, 0x11)},
        {settings, aucf::kScanWinDataItem, std::vector<uint8_t>(10, 0x22)},
    };
}

// Writes the records into the administrator's list through a session of the
// server's own machine, which writes every list: 0 or the failing code.
uint32_t StoreRecords(const std::vector<StoredRecord> &records)
{
    LSTSESSION *owner = nullptr;
    if (const uint32_t rc = CnfLogon(nullptr, "BENCHOWN", 0, &owner); rc != 0)
        return rc;
    uint32_t rc = 0;
    for (const StoredRecord &r : records)
        if (rc == 0)
            rc = CnfWriteData(owner, syskit::kAdmin, r.group.c_str(), r.item.c_str(), r.bytes.data(),
                              static_cast<ULONG>(r.bytes.size()), 0, nullptr);
    CnfLogoff(owner);
    return rc;
}

// Where a start's time went: its whole and its parts, in seconds.
struct StartTimes {
    double total = -1;
    double logon = 0;   // Qx3Logon, or ZarUdiLogon
    double ticket = 0;  // the configuration ticket fetched (within Qx3Logon, beside the class lists)
    double present = 0; // and presented (within the first read)
    double reads = 0;   // the first group-3000 read, or the bare reads
};

kqz::aucf::TicketEnv realTickets;
StartTimes *timing = nullptr;

LONG TimedTicket(SIMSESSION *h, CNFTICKET *t, RCSTRUCT *rc)
{
    const auto at = Clock::now();
    const LONG r = realTickets.getTicket(h, t, rc);
    timing->ticket += Seconds(at);
    return r;
}

APIRET TimedPresent(LSTSESSION *s, const CNFTICKET *t)
{
    const auto at = Clock::now();
    const APIRET r = realTickets.present(s, t);
    timing->present += Seconds(at);
    return r;
}

// The client's start in this process: the automatic logon of a filled
// record that loads the configuration, then the first group-3000 read,
// which loads the stored records. Its times; total -1 with *why.
StartTimes ClientStart(const std::string &password, std::string *why)
{
    StartTimes times;
    timing = &times;
    realTickets = kqz::aucf::DefaultTicketEnv();
    kqz::aucf::SetTicketEnv(kqz::aucf::TicketEnv{TimedTicket, TimedPresent});
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ULONG fl = FCF_TITLEBAR;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "#1", "client", 0, 0, 0, &client);
    LOGONSTRUCT rec{};
    rec.hwndOwner = client ? client : frame;
    std::snprintf(rec.szCaption, sizeof rec.szCaption, "%s", "Client - Logon");
    std::snprintf(rec.szUserID, sizeof rec.szUserID, "%s", syskit::kAdmin);
    std::snprintf(rec.szPassword, sizeof rec.szPassword, "%s", password.c_str());
    std::snprintf(rec.szServer, sizeof rec.szServer, "%s", syskit::kLibrary);
    rec.fLoadConfig = 1;
    ULONG browse = 0;
    RCSTRUCT rc{};
    const auto t = Clock::now();
    const ULONG logon = Qx3Logon(&rec);
    times.logon = Seconds(t);
    const auto r = Clock::now();
    const USHORT read = logon == 0 && rec.hSession ? AuCnfGetVal(rec.hSession, AUCF_GROUP_USER, AUCF_BROWSE_MODE,
                                                                 nullptr, nullptr, &browse, sizeof browse, &rc)
                                                   : 0;
    times.reads = Seconds(r);
    times.total = Seconds(t);
    if (logon != 0 || !rec.hSession)
        *why = "Qx3Logon " + std::to_string(logon) + "/" + std::to_string(rec.ulSecondaryRC);
    else if (read != 0)
        *why = "AuCnfGetVal " + std::to_string(read) + "/" + std::to_string(rc.ulExtRC);
    else if (browse != 1)
        *why = "the stored records did not load: browse mode " + std::to_string(browse);
    if (rec.hSession) {
        (void)Qx3TermAuCnf(syskit::kAdmin);
        RCSTRUCT off{};
        off.ulStruct = RCSTRUCT_STRUCT;
        (void)ZarUdiLogoff(rec.hSession, nullptr, &off);
    }
    if (frame)
        WinDestroyWindow(frame);
    if (hmq)
        WinDestroyMsgQueue(hmq);
    if (hab)
        WinTerminate(hab);
    kqz::aucf::SetTicketEnv(realTickets);
    timing = nullptr;
    if (!why->empty())
        times.total = -1;
    return times;
}

// The same start bare: ZarUdiLogon, then a configuration session that reads
// each of the records once at its size and ends. Its times; total -1 with
// *why.
StartTimes BareStart(const std::string &password, const std::vector<StoredRecord> &records, std::string *why)
{
    StartTimes times;
    const auto t = Clock::now();
    ApiSession api(kProgram);
    const LONG logon = api.Logon(password.c_str());
    times.logon = Seconds(t);
    const auto r = Clock::now();
    LSTSESSION *ls = nullptr;
    const uint32_t cnf = logon == 0 ? CnfLogon(LM_DEFAULT_SERVER, "BENCHCLI", 0, &ls) : 0;
    uint32_t read = 0;
    for (const StoredRecord &r : records) {
        if (logon != 0 || cnf != 0 || read != 0)
            break;
        ULONG count = 0;
        void *got = nullptr;
        read = CnfReadData(ls, syskit::kAdmin, r.group.c_str(), r.item.c_str(), static_cast<ULONG>(r.bytes.size()), 0,
                           &count, &got, nullptr);
        if (read == 0 &&
            (count != 1 || !got ||
             std::memcmp(static_cast<const uint8_t *>(got) + sizeof(CNFRECORD), r.bytes.data(), r.bytes.size()) != 0))
            *why = "CnfReadData of " + r.item + ": not the stored record";
        CnfFree(&got);
    }
    if (ls)
        CnfLogoff(ls);
    times.reads = Seconds(r);
    times.total = Seconds(t);
    if (logon != 0)
        *why = "ZarUdiLogon " + std::to_string(logon);
    else if (cnf != 0)
        *why = "CnfLogon " + std::to_string(cnf);
    else if (read != 0)
        *why = "CnfReadData " + std::to_string(read);
    if (!why->empty())
        times.total = -1;
    return times;
}

// A start in a process of its own (this program as "NAME start client|bare"):
// its times, total -1 with what it said.
StartTimes StartProcess(const char *side, const std::string &password, std::string *why)
{
    StartTimes times;
    int out[2];
    if (pipe(out) != 0)
        return times;
    setenv(kPasswordSetting, password.c_str(), 1);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        // The window layer's chatter stays out of the figures; a failure
        // says why on the pipe.
        if (const int null = open("/dev/null", O_WRONLY); null >= 0)
            dup2(null, 2);
        const char *argv[] = {"kqz_bench_client", "start", side, nullptr};
        execv("/proc/self/exe", const_cast<char *const *>(argv));
        _exit(127);
    }
    unsetenv(kPasswordSetting);
    close(out[1]);
    // One line: a request daemon that the logon started keeps the pipe open.
    std::string said;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        said.push_back(c);
    close(out[0]);
    int status = 0;
    if (pid > 0)
        (void)waitpid(pid, &status, 0);
    const int n = std::sscanf(said.c_str(), "%lf %lf %lf %lf %lf", &times.total, &times.logon, &times.ticket,
                              &times.present, &times.reads);
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || n != 5 || times.total < 0) {
        *why = said.empty() ? "the process ended with status " + std::to_string(status) : said;
        times.total = -1;
    }
    return times;
}

// The started process's side: prints its seconds, or -1 and the reason.
int RunStart(const char *side)
{
    const char *password = std::getenv(kPasswordSetting);
    if (!password)
        return 2;
    // The message boxes answer without a person.
    setenv("KQZBOXANSWERS", "", 1);
    std::string why;
    const StartTimes t =
        std::strcmp(side, "client") == 0 ? ClientStart(password, &why) : BareStart(password, SampleRecords(), &why);
    if (t.total < 0) {
        std::printf("-1 %s\n", why.c_str());
        return 1;
    }
    std::printf("%.9f %.9f %.9f %.9f %.9f\n", t.total, t.logon, t.ticket, t.present, t.reads);
    return 0;
}

void ClientStartFigures(const syskit::System &system)
{
    std::printf("    (1) client start, best of %d rounds in processes of their own\n", kStartRounds);
    if (const uint32_t rc = StoreRecords(SampleRecords()); rc != 0) {
        std::printf("        the settings records could not be stored: %u\n", rc);
        return;
    }
    const std::string pw = system.adminPassword();
    // Each side's best round, with its parts.
    StartTimes client, bare;
    std::string why;
    // One of each before the rounds: the first logon of the library's
    // administrator and the first reading of the records' pages are paid by no
    // side.
    for (int round = -1; round < kStartRounds && why.empty(); ++round) {
        for (int k = 0; k < 2 && why.empty(); ++k) {
            const bool clientSide = (k + round + 2) % 2 == 0;
            const StartTimes t = StartProcess(clientSide ? "client" : "bare", pw, &why);
            StartTimes &best = clientSide ? client : bare;
            if (round >= 0 && t.total >= 0 && (best.total < 0 || t.total < best.total))
                best = t;
        }
    }
    if (!why.empty() || client.total <= 0 || bare.total <= 0) {
        std::printf("        a start failed: %s\n%s", why.c_str(), system.Logs().c_str());
        return;
    }
    const auto ms = [](double s) { return s * 1e3; };
    std::printf("        Qx3Logon to the first group-3000 read:  %8.3f ms\n", ms(client.total));
    std::printf("          Qx3Logon %.3f ms (the ticket fetched beside it in %.3f), the first read %.3f ms (the ticket "
                "presented in %.3f)\n",
                ms(client.logon), ms(client.ticket), ms(client.reads), ms(client.present));
    std::printf("        ZarUdiLogon and %zu bare Cnf* reads:     %8.3f ms\n", SampleRecords().size(), ms(bare.total));
    std::printf("          ZarUdiLogon %.3f ms, the configuration session and its reads %.3f ms\n", ms(bare.logon),
                ms(bare.reads));
    std::printf("        the client start at %.2fx of the bare one (goal within %.1fx: %s)\n",
                client.total / bare.total, kStartGoal, kqz::bench::Met(client.total <= kStartGoal * bare.total));
}

#endif

// ---- (2) the item cache ----------------------------------------------------

std::vector<std::string> CreateItems(ApiSession &api, const syskit::IndexClass &cls, std::string *why)
{
    std::vector<std::string> ids;
    for (int i = 0; i < kItems; ++i) {
        const std::string title = "Cached " + std::to_string(i);
        ATTRLISTSTRUCT value{ATTRLISTSTRUCT_STRUCT, const_cast<char *>(title.c_str()), 0,
                             static_cast<USHORT>(cls.attrs[syskit::kTitle]), 0};
        RCSTRUCT rc{};
        if (const LONG code = ZarUdiCreateItem(api.handle(), FM_ITEMTYPE_DOCUMENT, static_cast<USHORT>(cls.id), 1,
                                               &value, 0, nullptr, &rc);
            code != 0 || !rc.ulParam1) {
            *why = "ZarUdiCreateItem " + std::to_string(code);
            return {};
        }
        ids.emplace_back(reinterpret_cast<const char *>(rc.ulParam1));
        api.Free(rc.ulParam1);
    }
    return ids;
}

// One item's snapshot straight from the library, freed again.
bool DirectRead(ApiSession &api, std::string &id)
{
    RCSTRUCT rc{};
    const LONG code = ZarUdiGetItemSnapshot(api.handle(), id.data(), kSnapshotAttrs, nullptr, &rc);
    // An item outside every work flow comes with 6066 and its snapshot.
    if ((code != 0 && code != FM_RC_NO_WORKFLOW) || !rc.ulParam1)
        return false;
    api.Free(rc.ulParam1);
    return true;
}

// One item's snapshot through the cache, the copy freed again.
bool CacheRead(ApiSession &api, const std::string &id)
{
    RCSTRUCT rc{};
    if (AuGetItemInfo(api.handle(), id.c_str(), AUCACHE_SNAPSHOT, 0, nullptr, &rc) != 0 || !rc.ulParam1)
        return false;
    std::free(reinterpret_cast<void *>(rc.ulParam1));
    return true;
}

bool CacheReads(ApiSession &api, const std::vector<std::string> &ids)
{
    for (const std::string &id : ids)
        if (!CacheRead(api, id))
            return false;
    return true;
}

// Removes the items' entries, so that the next reads find none.
bool Forget(const std::vector<std::string> &ids)
{
    for (const std::string &id : ids) {
        RCSTRUCT rc{};
        if (AuDecrementItemUsageCount(nullptr, id.c_str(), &rc) != 0)
            return false;
    }
    return true;
}

ULONG Misses()
{
    ULONG hits = 0, misses = 0, removes = 0, collisions = 0;
    AuCacheQueryCounters(&hits, &misses, &removes, &collisions);
    return misses;
}

void ItemCache(const syskit::System &system)
{
    std::printf("    (2) snapshot reads of %d items, best of %d rounds\n", kItems, kRounds);
    ApiSession api(kProgram);
    if (const LONG code = api.Logon(system.adminPassword().c_str()); code != 0) {
        std::printf("        ZarUdiLogon %ld\n%s", static_cast<long>(code), system.Logs().c_str());
        return;
    }
    if (const USHORT r = AuInitCache(); r != 0) {
        std::printf("        AuInitCache %u\n", r);
        return;
    }
    std::string why;
    std::vector<std::string> ids = CreateItems(api, system.indexClass(), &why);
    if (ids.empty()) {
        std::printf("        the items could not be made: %s\n%s", why.c_str(), system.Logs().c_str());
        return;
    }
    // Once through the library before any round, so that no side pays for
    // the first reading of the library's pages.
    for (std::string &id : ids)
        if (!DirectRead(api, id)) {
            std::printf("        ZarUdiGetItemSnapshot failed\n%s", system.Logs().c_str());
            return;
        }
    // A direct and a cold read of each item in turn, each timed on its own and
    // the two taking turns at going first, so that the load of a shared
    // machine, which moves over seconds, falls on both alike. The warm reads
    // of a round read what its cold ones fetched; the entries go before each
    // round.
    double direct = 0, cold = 0, warm = 0;
    ULONG coldMisses = 0, warmMisses = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (!Forget(ids)) {
            Keep(cold, -1);
            break;
        }
        double directRound = 0, coldRound = 0;
        const ULONG before = Misses();
        for (size_t i = 0; i < ids.size() && directRound >= 0 && coldRound >= 0; ++i) {
            const auto one = [&](bool fromCache) {
                double &sum = fromCache ? coldRound : directRound;
                const double s = Timed([&] { return fromCache ? CacheRead(api, ids[i]) : DirectRead(api, ids[i]); });
                sum = s < 0 ? -1 : sum + s;
            };
            const bool cacheFirst = (i + static_cast<size_t>(round)) % 2 == 1;
            one(cacheFirst);
            one(!cacheFirst);
        }
        coldMisses = Misses() - before;
        Keep(direct, directRound);
        Keep(cold, coldRound);
        const ULONG warmBefore = Misses();
        Keep(warm, Timed([&] { return CacheReads(api, ids); }));
        warmMisses = Misses() - warmBefore;
    }
    if (direct <= 0 || cold <= 0 || warm <= 0) {
        std::printf("        a round failed (direct %.3f, cold %.3f, warm %.3f)\n%s", direct, cold, warm,
                    system.Logs().c_str());
        return;
    }
    const auto us = [](double s) { return s * 1e6 / kItems; };
    std::printf("        ZarUdiGetItemSnapshot:       %10.3f ms (%8.2f us a read)\n", direct * 1e3, us(direct));
    std::printf("        AuGetItemInfo, cold:         %10.3f ms (%8.2f us a read, %lu library reads)\n", cold * 1e3,
                us(cold), static_cast<unsigned long>(coldMisses));
    std::printf("        AuGetItemInfo, warm:         %10.3f ms (%8.2f us a read, %lu library reads)\n", warm * 1e3,
                us(warm), static_cast<unsigned long>(warmMisses));
    std::printf("        cold at %.3fx of the direct reads (goal within %.1fx: %s)\n", cold / direct, kColdGoal,
                kqz::bench::Met(cold <= kColdGoal * direct));
    std::printf("        warm %.0fx faster than the direct reads (goal at least %.0fx: %s)\n", direct / warm, kWarmGoal,
                kqz::bench::Met(direct >= kWarmGoal * warm));
}

struct Wanted {
    bool start = true, cache = true;
};
Wanted wanted;

void Backend(const char *name, const std::string &pg)
{
    std::printf("  %s\n", name);
    syskit::Options options;
    options.pg = pg;
    options.objectServer = false;
    options.processors = 1;
    syskit::System system;
    if (!kqz::bench::StartSystem(system, options, "    "))
        return;
#ifdef KQZ_BENCH_CLIENT_START
    if (wanted.start)
        ClientStartFigures(system);
#else
    if (wanted.start)
        std::printf("    (1) client start: not built (no window layer or logon module in this tree)\n");
#endif
    if (wanted.cache)
        ItemCache(system);
}

} // namespace

int main(int argc, char **argv)
{
#ifdef KQZ_BENCH_CLIENT_START
    if (argc == 3 && std::strcmp(argv[1], "start") == 0)
        return RunStart(argv[2]);
#endif
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--start") == 0) {
            wanted.cache = false;
        } else if (std::strcmp(argv[i], "--cache") == 0) {
            wanted.start = false;
        } else {
            std::fprintf(stderr, "usage: kqz_bench_client [--start | --cache]\n");
            return 2;
        }
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("kqz_bench_client: the client's start and its item cache\n");
    kqz::bench::ForEachBackend(true, Backend);
    return 0;
}
