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
constexpr int kItems = 1000;
constexpr double kColdGoal = 1.2, kWarmGoal = 100.0;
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

// Every item's snapshot straight from the library, each freed again.
bool DirectReads(ApiSession &api, std::vector<std::string> &ids)
{
    for (std::string &id : ids) {
        RCSTRUCT rc{};
        const LONG code = ZarUdiGetItemSnapshot(api.handle(), id.data(), kSnapshotAttrs, nullptr, &rc);
        // An item outside every work flow comes with 6066 and its snapshot.
        if ((code != 0 && code != FM_RC_NO_WORKFLOW) || !rc.ulParam1)
            return false;
        api.Free(rc.ulParam1);
    }
    return true;
}

// Every item's snapshot through the cache, each copy freed again.
bool CacheReads(ApiSession &api, const std::vector<std::string> &ids)
{
    for (const std::string &id : ids) {
        RCSTRUCT rc{};
        if (AuGetItemInfo(api.handle(), id.c_str(), AUCACHE_SNAPSHOT, 0, nullptr, &rc) != 0 || !rc.ulParam1)
            return false;
        std::free(reinterpret_cast<void *>(rc.ulParam1));
    }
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
    if (!DirectReads(api, ids)) {
        std::printf("        ZarUdiGetItemSnapshot failed\n%s", system.Logs().c_str());
        return;
    }
    // The cold and warm reads go together: the warm round reads what the
    // cold one has just fetched; the entries go before each cold round.
    double direct = 0, cold = 0, warm = 0;
    ULONG coldMisses = 0, warmMisses = 0;
    const auto cache = [&] {
        if (!Forget(ids)) {
            Keep(cold, -1);
            return;
        }
        ULONG before = Misses();
        Keep(cold, Timed([&] { return CacheReads(api, ids); }));
        coldMisses = Misses() - before;
        before = Misses();
        Keep(warm, Timed([&] { return CacheReads(api, ids); }));
        warmMisses = Misses() - before;
    };
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2)
            cache();
        Keep(direct, Timed([&] { return DirectReads(api, ids); }));
        if (round % 2 == 0)
            cache();
    }
    if (direct <= 0 || cold <= 0 || warm <= 0) {
        std::printf("        a round failed (direct %.3f, cold %.3f, warm %.3f)\n%s", direct, cold, warm,
                    system.Logs().c_str());
        return;
    }
    const auto us = [](double s) { return s * 1e6 / kItems; };
    std::printf("        ZarUdiGetItemSnapshot:       %10.3f ms (%8.2f us a read)\n", direct * 1e3, us(direct));
    std::printf("        AuGetItemInfo, cold:         %10.3f ms (%8.2f us a read, %lu library reads)\n",
                cold * 1e3, us(cold), static_cast<unsigned long>(coldMisses));
    std::printf("        AuGetItemInfo, warm:         %10.3f ms (%8.2f us a read, %lu library reads)\n",
                warm * 1e3, us(warm), static_cast<unsigned long>(warmMisses));
    std::printf("        cold at %.3fx of the direct reads (goal within %.1fx: %s)\n", cold / direct, kColdGoal,
                kqz::bench::Met(cold <= kColdGoal * direct));
    std::printf("        warm %.0fx faster than the direct reads (goal at least %.0fx: %s)\n", direct / warm,
                kWarmGoal, kqz::bench::Met(direct >= kWarmGoal * warm));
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
    if (wanted.cache)
        ItemCache(system);
}

} // namespace

int main(int argc, char **argv)
{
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
    std::printf("kqz_bench_client: the client's start and its item cache\n");
    kqz::bench::ForEachBackend(true, Backend);
    return 0;
}
