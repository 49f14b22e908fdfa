/*
 * Utilities: a statistics cycle over a library of a million items (the search
 * benchmark's library, written in bulk into the test kit's library) through
 * the utilities server of this process, the library's utilities sub-server
 * that the isolator starts and the database utility program it runs table by
 * table, then its count and rebind; against refreshing the statistics of the
 * same registered tables bare, through the database layer in this process, in
 * the same run (before and after the cycle; their mean counts). The same
 * cycle of the program started directly shows what its own starts cost. Goal: the
 * cycle takes at most 1.5 times the bare refresh. On SQLite and, when
 * KQZ_TEST_PG names a server, on PostgreSQL. Then the activity-log transition of
 * 10 000 items through the utilities server, as a figure.
 *
 * The cycle is asked for as the utilities scheduler asks: UtilConnect, a
 * run-once UtilScheduleExecution of the statistics for the library server,
 * and the window messages of its start and end on an object window of the
 * window layer (offscreen); it counts from the schedule call to the end's
 * message.
 *
 * kqz_bench_utilities [--short] [--postgres]: --short writes 100 000 items and
 * transforms 1 000; --postgres gives only the PostgreSQL figures.
 */
#include "benchapi.h"
#include "kitlibrary.h"
#include "syskit.h"

#include "kqz/dos_proc.h"
#include "kqz/sql.h"
#include "kqz/sqladmin.h"
#include "kqz/win.h"
#include "kqzapi.h"
#include "kqzfmitem.h"
#include "kqzutil.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace syskit = kqz::syskit;
using Clock = std::chrono::steady_clock;

constexpr double kGoalRatio = 1.5;
constexpr const char *kWindowClass = "KqzBenchUtilities";
constexpr int16_t kLibraryServerKind = 1;
constexpr int16_t kStatistics = 2, kActivityLog = 4; // utility kinds
constexpr auto kCycleBound = std::chrono::minutes(60);
constexpr ULONG kPollMs = 5;
// The usage code of the activity-log transition's records.
constexpr int kActLogUsageCode = 1000;

struct Notified {
    bool started = false, ended = false;
    ULONG result = 0;
};
Notified g_notified;

MRESULT NotifyProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg != UTIL_WM_STARTED && msg != UTIL_WM_ENDED)
        return WinDefWindowProc(h, msg, mp1, mp2);
    auto *n = static_cast<UTILNOTIFY *>(PVOIDFROMMP(mp1));
    if (msg == UTIL_WM_STARTED) {
        g_notified.started = true;
    } else {
        g_notified.ended = true;
        g_notified.result = n ? n->ulResult : 0;
    }
    if (n)
        UtilFreeNotify(n);
    return MRFROMLONG(0);
}

// Refreshes the statistics of every registered table on a thread of its own
// (which has its own database): seconds, or -1 on a failure.
double BareRefresh(long *pTables)
{
    double seconds = -1;
    std::thread t([&] {
        if (kqz::sql::StartUsing(syskit::kLibrary) != kqz::sql::kOk)
            return;
        std::vector<std::string> tables;
        {
            kqz::sql::StatementText st("SELECT TABLENAME FROM QDTQDTABLES ORDER BY TABLENAME");
            kqz::sql::Query q(st);
            if (q.Open() == kqz::sql::kOk) {
                char name[64];
                while (q.Fetch() == kqz::sql::kOk) {
                    q.GetVarchar(0, name, sizeof name);
                    tables.push_back(kqz::sql::TrimChar(name));
                }
            }
        }
        (void)kqz::sql::Commit();
        const auto t0 = Clock::now();
        bool ok = !tables.empty();
        for (const std::string &table : tables)
            ok = ok && kqz::sql::RefreshStatistics(table) == kqz::sql::kOk && kqz::sql::Commit() == kqz::sql::kOk;
        if (ok)
            seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        *pTables = static_cast<long>(tables.size());
        (void)kqz::sql::StopUsing();
    });
    t.join();
    return seconds;
}

// The same cycle of the database utility program started directly, one run a
// table, then its count and rebind: seconds, or -1 on a failure. Tells how
// much of the cycle is the program's own start.
double DirectCycle(long *pRuns)
{
    constexpr ULONG kNothingLeft = 20000;
    constexpr long kMaxRuns = 10000;
    auto run = [](const char *verb) -> ULONG {
        const char *const argv[] = {syskit::kLibrary, verb, nullptr};
        RESULTCODES res{};
        char failed[CCHMAXPATH];
        if (DosExecPgm(failed, sizeof failed, EXEC_SYNC, argv, nullptr, &res, "KQZOUTDB") != NO_ERROR)
            return UTIL_RC_RUN_FAILED;
        return res.codeResult;
    };
    const auto t0 = Clock::now();
    long runs = 0;
    ULONG exit = 0;
    while (runs < kMaxRuns && (exit = run("runstats")) == 0)
        ++runs;
    *pRuns = runs;
    const bool ok = exit == kNothingLeft && run("count") >= kNothingLeft && run("bind") == 0;
    return ok ? std::chrono::duration<double>(Clock::now() - t0).count() : -1;
}

// One run of a utility at once through the utilities server: seconds, or -1 with *why.
double Cycle(HAB hab, HWND hwnd, const syskit::System &system, int16_t kind, std::string *why)
{
    g_notified = {};
    PUTILCONNECTION conn = nullptr;
    APIRET rc = UtilConnect(&conn, syskit::kLibrary);
    if (rc != NO_ERROR) {
        *why = "UtilConnect " + std::to_string(rc);
        return -1;
    }
    const std::string &pw = system.adminPassword();
    const auto t0 = Clock::now();
    rc = UtilScheduleExecution(conn, syskit::kLibrary, kLibraryServerKind, kind, UTIL_RUN_ONCE, syskit::kLibrary,
                               syskit::kAdmin, pw.c_str(), syskit::kAdmin, pw.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               nullptr, hwnd);
    const auto deadline = t0 + kCycleBound;
    while (rc == NO_ERROR && !g_notified.ended && Clock::now() < deadline) {
        QMSG q;
        if (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        else
            DosSleep(kPollMs);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    (void)UtilTerminate(conn);
    if (rc != NO_ERROR) {
        *why = "UtilScheduleExecution " + std::to_string(rc);
        return -1;
    }
    if (!g_notified.ended) {
        *why = "the run did not end within the bound";
        return -1;
    }
    if (g_notified.result != UTIL_RESULT_COMPLETED) {
        *why = "the run ended " + std::to_string(g_notified.result);
        return -1;
    }
    return seconds;
}

// An object window for a run's messages, with its message queue.
class NotifyWindow {
public:
    NotifyWindow()
    {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        if (WinRegisterClass(hab_, kWindowClass, NotifyProc, 0, 0))
            hwnd_ = WinCreateWindow(HWND_OBJECT, kWindowClass, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    }
    ~NotifyWindow()
    {
        if (hwnd_)
            WinDestroyWindow(hwnd_);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    NotifyWindow(const NotifyWindow &) = delete;
    NotifyWindow &operator=(const NotifyWindow &) = delete;
    HAB hab() const { return hab_; }
    HWND hwnd() const { return hwnd_; }

private:
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND hwnd_ = 0;
};

// The activity-log transition of n items through the utilities server: each
// a document made through the interface, with an event that opens a flow and
// one that does not, in a work state the transition takes.
void MeasureActivityLog(const std::string &pg, long n)
{
    constexpr int kWipTaken = 48, kWipDone = 36;
    syskit::Options options;
    options.pg = pg;
    syskit::System system;
    if (!kqz::bench::StartSystem(system, options, "    "))
        return;
    kqz::bench::ApiSession api("UTBENCH");
    if (const LONG code = api.Logon(system.adminPassword().c_str()); code != 0) {
        std::printf("    ZarUdiLogon %ld\n", static_cast<long>(code));
        return;
    }
    // Real documents (a part of an item whose row was only copied could not be
    // stored); their events and work states are written straight into the
    // library database, as no order makes them cheaply.
    ATTRLISTSTRUCT title{ATTRLISTSTRUCT_STRUCT, const_cast<char *>("Claim"), 0,
                         static_cast<USHORT>(system.indexClass().attrs[syskit::kTitle]), 0};
    const auto m0 = Clock::now();
    for (long i = 0; i < n; ++i) {
        RCSTRUCT rc{};
        if (ZarUdiCreateItem(api.handle(), FM_ITEMTYPE_DOCUMENT, static_cast<USHORT>(system.indexClass().id), 1, &title,
                             0, nullptr, &rc) != 0 ||
            rc.usParam != 1) {
            std::printf("    document %ld was not made\n", i);
            return;
        }
        api.Free(rc.ulParam1);
    }
    std::printf("    %ld documents made through the interface in %.0f s\n", n,
                std::chrono::duration<double>(Clock::now() - m0).count());
    const std::string documents = "INDXCLASCODE = " + std::to_string(system.indexClass().id);
    const std::vector<std::string> sql = {
        // The class's placement with the kit's object server and collection,
        // where the activity logs go (the class's own defaults name none).
        "INSERT INTO AVT00004 (ITEMID, ATTRIBUTE00012, ATTRIBUTE00017, ATTRIBUTE00018) SELECT 'PLACEMENT0000001', " +
            std::to_string(system.indexClass().id) +
            ", o.OBJSERVCODE, c.SMSCOLLCODE FROM QDTOBJECTSERVER o, QDTCOLLNAME c WHERE o.OBJSERVNAME = '" +
            syskit::kObjEndpoint + "' AND c.OBJSERVCODE = o.OBJSERVCODE",
        "UPDATE QDTITEMS SET WIPSTATUS = " + std::to_string(kWipTaken) + " WHERE " + documents,
        "INSERT INTO QDTEVENTS (SESSIONTS, EVENTCODE, CREATED, USERID, ITEMID, REPTYPE, PARTNUM, VERSIONNUM, "
        "UNITOFMEASR, MEASURE, LOCATION, EVENTDATA) SELECT '2026-03-01-09.00.00.000000', 2, "
        "'2026-03-01-10.00.00.000000', 1, ITEMID, 'TIFF', 1, 0, 0, 0, 'desk', 'routed' FROM QDTITEMS WHERE " +
            documents,
        "INSERT INTO QDTEVENTS (SESSIONTS, EVENTCODE, CREATED, USERID, ITEMID, REPTYPE, PARTNUM, VERSIONNUM, "
        "UNITOFMEASR, MEASURE, LOCATION, EVENTDATA) SELECT '2026-03-01-09.00.00.000000', 8, "
        "'2026-03-01-10.00.01.000000', 1, ITEMID, 'TIFF', 1, 0, 0, 0, 'desk', 'read' FROM QDTITEMS WHERE " +
            documents,
    };
    for (const std::string &text : sql)
        if (const int32_t code = system.LibrarySql(text); code != 0) {
            std::printf("    the items were not made: %d\n", code);
            return;
        }
    (void)api.Logoff();
    NotifyWindow window;
    std::string why;
    const double seconds = Cycle(window.hab(), window.hwnd(), system, kActivityLog, &why);
    const int64_t done = system.LibraryNumber("SELECT COUNT(*) FROM QDTITEMS WHERE " + documents +
                                              " AND WIPSTATUS = " + std::to_string(kWipDone));
    constexpr uint32_t kItemFailed = 8061; // usage record of an item that could not be transformed
    const int64_t failed =
        system.LibraryNumber("SELECT COUNT(*) FROM QDTEVENTS WHERE EVENTCODE = " + std::to_string(kActLogUsageCode) +
                             " AND MEASURE = " + std::to_string(kItemFailed));
    if (seconds < 0) {
        std::printf("    activity-log transition: failed: %s\n%s", why.c_str(), system.Logs().c_str());
        return;
    }
    std::printf(
        "    activity-log transition of %ld items: %.1f s, %.0f items/s; %lld transformed, %lld failed (8061)\n", n,
        seconds, static_cast<double>(n) / seconds, static_cast<long long>(done), static_cast<long long>(failed));
}

void Measure(const std::string &pg, long items)
{
    syskit::Options options;
    options.pg = pg;
    options.indexClass = false;
    options.objectServer = false;
    options.processors = 2;
    syskit::System system;
    if (!kqz::bench::StartSystem(system, options, "    "))
        return;
    const auto w0 = Clock::now();
    const int32_t built = kqz::bench::WriteKitSearchLibrary(system, items, nullptr);
    if (built != 0) {
        std::printf("    the library could not be written: %d\n", built);
        return;
    }
    std::printf("    %ld items written in bulk in %.0f s\n", items,
                std::chrono::duration<double>(Clock::now() - w0).count());

    NotifyWindow window;
    if (!window.hwnd()) {
        std::printf("    no window for the run's messages\n");
        return;
    }
    long tables = 0;
    const double bare1 = BareRefresh(&tables);
    std::string why;
    const double through = Cycle(window.hab(), window.hwnd(), system, kStatistics, &why);
    const double bare2 = BareRefresh(&tables);
    long runs = 0;
    const double direct = DirectCycle(&runs);
    if (bare1 < 0 || bare2 < 0) {
        std::printf("    the bare refresh failed\n");
        return;
    }
    const double bare = (bare1 + bare2) / 2;
    std::printf("    bare refresh of %ld tables: %.2f s and %.2f s (mean %.2f s)\n", tables, bare1, bare2, bare);
    if (direct < 0)
        std::printf("    KQZOUTDB started directly: failed\n");
    else
        std::printf("    KQZOUTDB started directly for the same cycle (%ld tables, count, bind): %.2f s, %.2fx bare\n",
                    runs, direct, direct / bare);
    if (through < 0) {
        std::printf("    statistics cycle through the utilities server: failed: %s\n%s", why.c_str(),
                    system.Logs().c_str());
        return;
    }
    const double ratio = through / bare;
    std::printf("    statistics cycle through the utilities server: %.2f s, %.2fx bare (goal at most %.1fx: %s)\n",
                through, ratio, kGoalRatio, kqz::bench::Met(ratio <= kGoalRatio));
}

} // namespace

int main(int argc, char **argv)
{
    bool shortRun = false, sqlite = true;
    for (int i = 1; i < argc; ++i) {
        shortRun = shortRun || std::strcmp(argv[i], "--short") == 0;
        sqlite = sqlite && std::strcmp(argv[i], "--postgres") != 0;
    }
    const long items = shortRun ? 100000 : 1000000;
    const long actlogItems = shortRun ? 1000 : 10000;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("utilities: a statistics cycle over %ld items through the utilities server, the sub-server and "
                "KQZOUTDB, against the bare refresh of the same tables\n",
                items);
    kqz::bench::ForEachBackend(sqlite, [&](const char *name, const std::string &pg) {
        std::printf("  %s\n", name);
        Measure(pg, items);
    });
    std::printf("activity-log transition: %ld items, each with a flow's event, through the utilities server\n",
                actlogItems);
    kqz::bench::ForEachBackend(sqlite, [&](const char *name, const std::string &pg) {
        std::printf("  %s\n", name);
        MeasureActivityLog(pg, actlogItems);
    });
    return 0;
}
