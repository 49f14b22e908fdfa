/*
 * Client benchmark: the item cache of a client process in front of the test
 * kit's library (isolator, library server, configuration server under a
 * temporary root, on SQLite). A session of the administrator makes kItems
 * documents of the kit's class; then, in the same run and on the same
 * session:
 *
 *  (2) the snapshots of all kItems read through the item cache
 *      (AuGetItemInfo), cold (every read asks the library) and then warm
 *      (every read answered from the cache), against ZarUdiGetItemSnapshot
 *      of the same items. Goals: cold within 1.2 times the direct call's
 *      time, warm at least 100 times faster than it.
 *
 * Each phase runs kRounds times and keeps its best; the cache is emptied of
 * the items (AuInvalidateItem) before each cold round. The goals are read
 * from the output, as those of every benchmark.
 */
#include "syskit.h"

#include "kqzapi.h"
#include "kqzauci.h"
#include "kqzaumem.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace syskit = kqz::syskit;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 1000;
constexpr int kRounds = 3;
// The snapshot with its system, view and work-flow parts, as the cache asks;
// an item in no work flow still gets its snapshot (FM_RC_NO_WORKFLOW).
constexpr ULONG kSnapshotAttrs = FM_SNAP_MASK;

RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

template <class F>
double Seconds(F fn)
{
    const auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

} // namespace

int main()
{
    syskit::Options options;
    options.objectServer = false;
    syskit::System system;
    std::string why;
    if (!system.Start(options, &why)) {
        std::fprintf(stderr, "kqz_bench_client: the system did not start: %s\n", why.c_str());
        return 1;
    }
    RCSTRUCT rc = Rc();
    if (ZarUdiLogon(syskit::kLibrary, nullptr, syskit::kAdmin, system.adminPassword().c_str(), nullptr, nullptr,
                    nullptr, 0, nullptr, &rc) != 0) {
        std::fprintf(stderr, "kqz_bench_client: no logon (%lu)\n", static_cast<unsigned long>(rc.ulRC));
        return 1;
    }
    auto *s = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    RCSTRUCT f = Rc();
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam2), &f);
    const syskit::IndexClass &cls = system.indexClass();
    std::vector<std::string> ids;
    for (int i = 0; i < kItems; ++i) {
        const std::string title = "Bench item " + std::to_string(i);
        ATTRLISTSTRUCT value{};
        value.ulStruct = ATTRLISTSTRUCT_STRUCT;
        value.pszAttributeValue = const_cast<char *>(title.c_str());
        value.usAttrId = static_cast<USHORT>(cls.attrs[syskit::kTitle]);
        rc = Rc();
        if (ZarUdiCreateItem(s, FM_ITEMTYPE_DOCUMENT, static_cast<USHORT>(cls.id), 1, &value, 0, nullptr, &rc) != 0 ||
            !rc.ulParam1) {
            std::fprintf(stderr, "kqz_bench_client: item %d not made (%lu)\n", i, static_cast<unsigned long>(rc.ulRC));
            return 1;
        }
        ids.emplace_back(reinterpret_cast<const char *>(rc.ulParam1));
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    }
    if (AuInitCache() != 0) {
        std::fprintf(stderr, "kqz_bench_client: the item cache did not start\n");
        return 1;
    }
    int failures = 0;
    auto direct = [&] {
        for (std::string &id : ids) {
            RCSTRUCT r = Rc();
            if (LONG code = ZarUdiGetItemSnapshot(s, id.data(), kSnapshotAttrs, nullptr, &r);
                code != 0 && code != FM_RC_NO_WORKFLOW && !failures++)
                std::fprintf(stderr, "kqz_bench_client: ZarUdiGetItemSnapshot %ld\n", static_cast<long>(code));
            ZarUdiFree(s, reinterpret_cast<void *>(r.ulParam1), &f);
        }
    };
    auto cached = [&] {
        for (const std::string &id : ids) {
            RCSTRUCT r = Rc();
            if (USHORT code = AuGetItemInfo(s, id.c_str(), AUCACHE_SNAPSHOT, 0, nullptr, &r); code != 0 && !failures++)
                std::fprintf(stderr, "kqz_bench_client: AuGetItemInfo %u (%lu)\n", code,
                             static_cast<unsigned long>(r.ulRC));
            if (r.ulParam1)
                XPlixFree(reinterpret_cast<void *>(r.ulParam1), nullptr, __FILE__, __LINE__);
        }
    };
    double bestDirect = 1e9, bestCold = 1e9, bestWarm = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        bestDirect = std::min(bestDirect, Seconds(direct));
        for (const std::string &id : ids) {
            RCSTRUCT r = Rc();
            AuInvalidateItem(nullptr, id.c_str(), AUCACHE_VALID_ALL, &r);
        }
        bestCold = std::min(bestCold, Seconds(cached));
        bestWarm = std::min(bestWarm, Seconds(cached));
    }
    rc = Rc();
    ZarUdiLogoff(s, nullptr, &rc);
    system.Stop();
    if (failures) {
        std::fprintf(stderr, "kqz_bench_client: %d reads failed\n", failures);
        return 1;
    }
    const double coldRatio = bestCold / bestDirect, warmSpeedup = bestDirect / bestWarm;
    std::printf("client: item cache, %d snapshots: direct %.1f ms, cold %.1f ms (%.2fx, goal at most 1.2x), "
                "warm %.2f ms (%.0fx faster, goal at least 100x)\n",
                kItems, bestDirect * 1e3, bestCold * 1e3, coldRatio, bestWarm * 1e3, warmSpeedup);
    std::printf("client: goals %s\n", coldRatio <= 1.2 && warmSpeedup >= 100 ? "met" : "NOT met");
    return 0;
}
