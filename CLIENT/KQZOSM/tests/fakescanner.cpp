// The tests' own scanning module, installed as DorvS in the test's root: a
// basic scan runs until it is ended, an advanced scan answers the results the
// test queued (and then that the person ended scanning); the calls are counted.
#include "kqz/sim_scn.h"

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <deque>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include <utility>
#include <thread>

namespace {
std::mutex g_lock;
std::deque<std::pair<ULONG, ULONG>> g_results; // result, document
std::atomic<bool> g_terminated{false};
std::atomic<int> g_basic{0}, g_advanced{0}, g_terminate{0};
std::vector<std::string> g_profiles; // what SimScnQueryDTP lists, in order (at most 8)
SIMSCNDTP g_list[8];
std::string g_lastProfile; // the profile the last advanced scan was given ("" for none)
// A held basic scan, once ended, returns only when let go: a scanning module
// slow to give its thread back.
std::mutex g_holdLock;
std::condition_variable g_holdChanged;
bool g_hold = false;
std::atomic<int> g_returned{0};

ULONG Done(void *pRc, ULONG code)
{
    if (auto *rc = static_cast<SIMRCHEAD *>(pRc))
        rc->ulRC = code;
    return code;
}
} // namespace

KQZ_BEGIN_C

// Queues one result of the advanced scan; counts of the calls so far.
KQZAPI void FakeScannerQueue(ULONG result)
{
    std::lock_guard<std::mutex> l(g_lock);
    g_results.push_back({result, 0});
}
// Queues a result about a document of the working set.
KQZAPI void FakeScannerQueueDocument(ULONG result, ULONG document)
{
    std::lock_guard<std::mutex> l(g_lock);
    g_results.push_back({result, document});
}
KQZAPI void FakeScannerCounts(int *basic, int *advanced, int *terminate)
{
    *basic = g_basic;
    *advanced = g_advanced;
    *terminate = g_terminate;
}
KQZAPI ULONG SimScnBasicScan(HSIMDSP, const char *, ULONG, ULONG, void *pRc)
{
    ++g_basic;
    g_terminated = false;
    while (!g_terminated)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        std::unique_lock<std::mutex> l(g_holdLock);
        g_holdChanged.wait(l, [] { return !g_hold; });
    }
    ++g_returned;
    return Done(pRc, 0);
}
// Holds every basic scan that ends from now on, or lets them go; how many
// basic scans have returned.
KQZAPI void FakeScannerHoldEnd(int hold)
{
    {
        std::lock_guard<std::mutex> l(g_holdLock);
        g_hold = hold != 0;
    }
    g_holdChanged.notify_all();
}
KQZAPI int FakeScannerReturned()
{
    return g_returned;
}
KQZAPI ULONG SimScnAdvancedScan(HSIMDSP, const char *, ULONG, ULONG, const char *pszProfile, ULONG, ULONG, ULONG, ULONG,
                                SIMSCNRESULT *pResult, ULONG, void *pRc)
{
    ++g_advanced;
    ULONG r = SIMSCN_RC_ENDED, doc = 0;
    {
        std::lock_guard<std::mutex> l(g_lock);
        g_lastProfile = pszProfile ? pszProfile : "";
        if (!g_results.empty()) {
            r = g_results.front().first;
            doc = g_results.front().second;
            g_results.pop_front();
        }
    }
    if (pResult)
        pResult->hDocument = doc;
    return Done(pRc, r);
}
KQZAPI ULONG SimScnTerminateScan(void *pRc)
{
    ++g_terminate;
    g_terminated = true;
    return Done(pRc, 0);
}
KQZAPI void FakeScannerProfiles(const char *first, const char *second)
{
    std::lock_guard<std::mutex> l(g_lock);
    g_profiles.clear();
    for (const char *p : {first, second})
        if (p)
            g_profiles.push_back(p);
}
KQZAPI ULONG SimScnQueryDTP(ULONG *pulCount, SIMSCNDTP **ppList, ULONG, void *pRc)
{
    std::lock_guard<std::mutex> l(g_lock);
    std::memset(g_list, 0, sizeof g_list);
    for (size_t i = 0; i < g_profiles.size(); ++i) {
        g_list[i].ulFlags = SIMSCN_DTP_USABLE;
        std::snprintf(g_list[i].szName, sizeof g_list[i].szName, "%s", g_profiles[i].c_str());
    }
    *pulCount = static_cast<ULONG>(g_profiles.size());
    *ppList = g_profiles.empty() ? nullptr : g_list;
    return Done(pRc, 0);
}
KQZAPI void FakeScannerLastProfile(char *out, size_t size)
{
    std::lock_guard<std::mutex> l(g_lock);
    std::snprintf(out, size, "%s", g_lastProfile.c_str());
}

KQZ_END_C
