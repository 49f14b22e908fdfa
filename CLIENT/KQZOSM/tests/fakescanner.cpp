// The tests' own scanning module, installed as DorvS in the test's root: a
// basic scan runs until it is ended, an advanced scan answers the results the
// test queued (and then that the person ended scanning); the calls are counted.
#include "kqz/sim_scn.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <utility>
#include <thread>

namespace {
std::mutex g_lock;
std::deque<std::pair<ULONG, ULONG>> g_results; // result, document
std::atomic<bool> g_terminated{false};
std::atomic<int> g_basic{0}, g_advanced{0}, g_terminate{0};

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
    return Done(pRc, 0);
}
KQZAPI ULONG SimScnAdvancedScan(HSIMDSP, const char *, ULONG, ULONG, const char *, ULONG, ULONG, ULONG, ULONG,
                                SIMSCNRESULT *pResult, ULONG, void *pRc)
{
    ++g_advanced;
    ULONG r = SIMSCN_RC_ENDED, doc = 0;
    {
        std::lock_guard<std::mutex> l(g_lock);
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
KQZAPI ULONG SimScnQueryDTP(ULONG *pulCount, SIMSCNDTP **ppList, ULONG, void *pRc)
{
    *pulCount = 0;
    *ppList = nullptr;
    return Done(pRc, 0);
}

KQZ_END_C
