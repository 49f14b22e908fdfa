/*
 * Client interface benchmark: the system of the test kit (isolator, the
 * library server with one child processor, the request daemon started on
 * demand) under a temporary root, on SQLite and, when KQZ_TEST_PG names a
 * server, on PostgreSQL. The programs log on as the administrator through
 * ZarUdiLogon, as a C program would.
 *
 *  (1) ZarUdiGetIndexClassView of a full session, answered from the
 *      session's class cache: calls per second through the public entry
 *      against GetIndexClassView of KQZOFIOS called with a ready argument
 *      block, in the same process on the same session. The difference is the
 *      frame's own cost per call (checks, dispatch, duplicate library
 *      session, call registry, completion).
 *  (2) ZarUdiGetClassInfo of a class from a light session, which asks the
 *      library server, from 1 and from 8 client processes, against the same
 *      requests sent by the library client alone on a session that stays
 *      connected: the class row (one request), then the class's view
 *      attributes and, when the class has an access list of its own, the
 *      list's item (a second request), each committed. Goal: the interface
 *      at least 0.8 of the library client's rate.
 * Clients are processes of their own (this program in client mode), each with
 * its own session; they start together and count for kSeconds. The phases of
 * part (2) alternate for kRounds rounds and keep each one's best.
 */
#include "benchapi.h"
#include "benchclients.h"
#include "syskit.h"

#include "kqzapi.h"
#include "kqzfmlookupops.h"
#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace syskit = kqz::syskit;
using kqz::bench::ApiSession;
using Clock = std::chrono::steady_clock;

constexpr double kSeconds = 2.0;
// Rounds of each client phase of part (2).
constexpr int kRounds = 2;
// Calls between two looks at the clock in the in-process loops, so that the
// clock does not weigh on a call that costs a few nanoseconds.
constexpr long kBatch = 1000;
constexpr const char *kApplication = "BENCH";
constexpr const char *kLanguage = "ENU"; // the session's language when KQZDEFLANG is unset
constexpr double kGoal = 0.8;
// The administrator's password reaches the client processes in their
// settings, never on a command line that any process may read.
constexpr const char *kPasswordSetting = "KQZBENCHPW";

// The requests GetClassInfo of a light session sends for a class, as the
// library client's query kinds: the class's row, then its view attributes
// and, when the class has an access list of its own, the list's item.
constexpr uint16_t kQueryOneClass = 7;
constexpr uint16_t kQueryViewAttrs = 6;
constexpr uint16_t kQueryItemRow = 0;
constexpr int16_t kOneKey = 1;
constexpr uint32_t kOneRow = 1;
constexpr uint32_t kTextRows = 1;
constexpr int16_t kFirstReply = 1;
// The class row in text form: its id and three small numbers, its name (a
// varchar of 32), then the item id of its access list.
constexpr size_t kSmallColumn = 6;
constexpr size_t kClassNameColumn = 2 + 32;
constexpr size_t kClassRowAclItem = 4 * kSmallColumn + kClassNameColumn;
constexpr size_t kItemIdChars = FM_ITEMID_SIZE - 1;
// The item id that names the top folder's access list, which the definition
// does not read.
constexpr char kTopFolder[] = "Top Folder      ";

// What a client process measures.
enum class Mode { kInterface, kLibraryClient };

// One call of ZarUdiGetClassInfo for a class: true when it answered 0 with
// the class's definition, which goes back through ZarUdiFree.
bool InterfaceClassInfo(SIMSESSION *h, USHORT usClass)
{
    RCSTRUCT rc{};
    if (ZarUdiGetClassInfo(h, FM_CLASSTYPE_CLASS, usClass, nullptr, &rc) != 0 || !rc.ulParam1)
        return false;
    const bool ok = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1)->usIndexClass == usClass;
    RCSTRUCT freed{};
    return ZarUdiFree(h, reinterpret_cast<void *>(rc.ulParam1), &freed) == 0 && ok;
}

// A library-client session that stays connected.
class LibraryClient {
public:
    LibraryClient() = default;
    LibraryClient(const LibraryClient &) = delete;
    LibraryClient &operator=(const LibraryClient &) = delete;
    ~LibraryClient()
    {
        if (!s_)
            return;
        (void)LibDisconnectLibrary(s_);
        (void)LibEndSession(s_);
    }
    bool Connect(const char *password)
    {
        return LibStartSession("", "", "", "", 0, 0, &s_, 0) == 0 &&
               LibChooseLibrary(s_, syskit::kLibrary, kApplication, syskit::kAdmin, password, 0, nullptr, 0, nullptr,
                                nullptr) == 0 &&
               LibConnectLibrary(s_, LC_CONNECT_PRIORITY) == 0;
    }
    // The requests of a light session's GetClassInfo for a class.
    bool ClassInfo(int16_t sClass)
    {
        LSTELEMHANDLE *response = nullptr;
        if (LibQueryIndexClasses(s_, kQueryOneClass, kLanguage, sClass, kOneKey, 0, kTextRows) != 0 ||
            !Commit(1, &response))
            return false;
        char acl[kItemIdChars + 1] = {};
        int32_t lib = -1, sql = 0;
        uint16_t columns = 0, rowLength = 0, rows = 0;
        const void *pColumns = nullptr, *pRows = nullptr;
        const bool read = LibGetQueryReplyInfo(response, kFirstReply, &lib, &sql, 0, nullptr, &columns, &pColumns,
                                               &rowLength, &rows, &pRows) == 0 &&
                          lib == 0 && rows == 1 && rowLength >= kClassRowAclItem + kItemIdChars;
        if (read)
            std::memcpy(acl, static_cast<const char *>(pRows) + kClassRowAclItem, kItemIdChars);
        (void)LibFreeItemPart(s_, LIB_PART_FREE_FORCE, response);
        if (!read)
            return false;
        const bool aclItem = std::strspn(acl, " ") != std::strlen(acl) && std::strcmp(acl, kTopFolder) != 0;
        if (LibQueryIndexClassViews(s_, kQueryViewAttrs, kLanguage, sClass, kOneKey, 0, kTextRows) != 0 ||
            (aclItem && LibQueryItemInfo(s_, acl, kQueryItemRow, kOneRow, kTextRows) != 0))
            return false;
        return Commit(aclItem ? 2 : 1, nullptr);
    }

private:
    // Ends the open request of n orders with a commit and reads its replies:
    // true when every one answered 0; the response to *ppResponse, or freed.
    bool Commit(int16_t nOrders, LSTELEMHANDLE **ppResponse)
    {
        ULONG number = 0;
        LSTELEMHANDLE *response = nullptr;
        if (LibEndTransaction(s_, LC_END_COMMIT) != 0 ||
            LibEndRequest(s_, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &number) != 0 ||
            LibGetResponse(s_, number, LC_RESPONSE_WAIT_MS, &response) != 0)
            return false;
        bool ok = true;
        for (int16_t i = kFirstReply; i <= nOrders + 1 && ok; ++i) {
            uint16_t code = 0;
            int32_t lib = -1, sql = 0, os = 0, cache = 0, iso = 0;
            ok = LibGetReplyInfo(response, i, &code, &lib, &sql, &os, &cache, &iso, nullptr, nullptr) == 0 && lib == 0;
        }
        if (ok && ppResponse) {
            *ppResponse = response;
            return true;
        }
        (void)LibFreeItemPart(s_, LIB_PART_FREE_FORCE, response);
        return ok;
    }
    PLIBSESSION s_ = nullptr;
};

// --- A client process ----------------------------------------------------------

// The client process: logs on, then counts calls for the seconds given.
int RunClient(Mode mode, double seconds, USHORT usClass)
{
    const char *password = std::getenv(kPasswordSetting);
    if (!password) {
        std::printf("unprepared\n");
        return 1;
    }
    ApiSession api(kApplication);
    LibraryClient lib;
    const bool prepared = mode == Mode::kInterface
                              ? api.Logon(password, FM_SESSION_LIGHT) == 0 && InterfaceClassInfo(api.handle(), usClass)
                              : lib.Connect(password) && lib.ClassInfo(static_cast<int16_t>(usClass));
    if (!prepared) {
        std::printf("unprepared\n");
        return 1;
    }
    long done = 0, failed = 0;
    const bool counted = kqz::bench::CountRounds(
        seconds,
        [&] {
            return mode == Mode::kInterface ? InterfaceClassInfo(api.handle(), usClass)
                                            : lib.ClassInfo(static_cast<int16_t>(usClass));
        },
        &done, &failed);
    return counted ? 0 : 1;
}

// --- The measuring process -------------------------------------------------------

// Calls per second of n client processes of a mode; -1 when one did not get
// ready.
double Measure(Mode mode, int n, const std::string &password, USHORT usClass, long *failures)
{
    return kqz::bench::MeasureClients(
        "kqz_bench_apicall",
        {std::to_string(static_cast<int>(mode)), std::to_string(kSeconds), std::to_string(usClass)}, n, kSeconds,
        kPasswordSetting, password, failures);
}

// Calls per second of one call repeated in batches for kSeconds; -1 when one
// failed.
template <typename Call>
double InProcessRate(Call &&call)
{
    long n = 0;
    const auto t0 = Clock::now();
    double elapsed = 0;
    do {
        for (long i = 0; i < kBatch; ++i)
            if (!call())
                return -1;
        n += kBatch;
        elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    } while (elapsed < kSeconds);
    return static_cast<double>(n) / elapsed;
}

// A class of the full session whose current view its cache answers; 0 when
// the session lists none.
USHORT CachedClass(SIMSESSION *h)
{
    RCSTRUCT rc{};
    if (ZarUdiListClasses(h, 0, nullptr, &rc) != 0 || !rc.ulParam1)
        return 0;
    const auto *classes = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
    USHORT found = 0;
    for (ULONG i = 0; i < rc.ulParam2 && found == 0; ++i) {
        RCSTRUCT view{};
        if (ZarUdiGetIndexClassView(h, classes[i].usID, nullptr, &view) == 0)
            found = classes[i].usID;
    }
    RCSTRUCT freed{};
    (void)ZarUdiFree(h, const_cast<NAMESTRUCT *>(classes), &freed);
    return found;
}

// Part (1): the class cache through the entry and through the implementation.
// The class it used, for part (2); 0 when the session could not be had.
USHORT CacheLookups(const std::string &password)
{
    ApiSession api(kApplication);
    if (const LONG rc = api.Logon(password.c_str(), 0); rc != 0) {
        std::printf("    the full logon failed: %ld\n", static_cast<long>(rc));
        return 0;
    }
    SIMSESSION *h = api.handle();
    const USHORT usClass = CachedClass(h);
    if (usClass == 0) {
        std::printf("    the session's cache holds no class with a current view\n");
        return 0;
    }
    RCSTRUCT rc{};
    const double entry = InProcessRate([&] { return ZarUdiGetIndexClassView(h, usClass, nullptr, &rc) == 0; });
    const ULONG view = rc.ulParam1;
    GETINDEXCLASSVIEWDATA block{};
    block.cbStruct = GETINDEXCLASSVIEWDATA_SIZE;
    block.pSession = static_cast<QX3SESSION *>(h->pPlatsession);
    block.usClassId = usClass;
    block.pRC = &rc;
    const double bare =
        InProcessRate([&] { return GetIndexClassView(&block) == 0 && rc.ulParam1 == static_cast<uintptr_t>(view); });
    std::printf("    (1) ZarUdiGetIndexClassView of class %u from the session cache (view %lu)\n", usClass,
                static_cast<unsigned long>(view));
    if (entry < 0 || bare < 0) {
        std::printf("        a call failed: entry %.0f, implementation %.0f\n", entry, bare);
        return usClass;
    }
    std::printf("        through the entry:                  %12.0f calls/s (%8.3f us a call)\n", entry, 1e6 / entry);
    std::printf("        GetIndexClassView, a ready block:   %12.0f calls/s (%8.3f us a call)\n", bare, 1e6 / bare);
    std::printf("        the entry at %.4f of the implementation's rate; the frame costs %.3f us a call\n",
                entry / bare, 1e6 / entry - 1e6 / bare);
    return usClass;
}

// The access list that a light session's definition of the class names:
// with one, GetClassInfo reads the list's item in its second request.
std::string NamedAccessList(const std::string &password, USHORT usClass)
{
    ApiSession api(kApplication);
    RCSTRUCT rc{};
    if (api.Logon(password.c_str(), FM_SESSION_LIGHT) != 0 ||
        ZarUdiGetClassInfo(api.handle(), FM_CLASSTYPE_CLASS, usClass, nullptr, &rc) != 0 || !rc.ulParam1)
        return "(the definition could not be read)";
    const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
    std::string acl(info->szACLName, strnlen(info->szACLName, sizeof info->szACLName));
    RCSTRUCT freed{};
    (void)ZarUdiFree(api.handle(), reinterpret_cast<void *>(rc.ulParam1), &freed);
    return acl;
}

void Backend(const char *name, const std::string &pg)
{
    std::printf("  %s\n", name);
    syskit::Options options;
    options.pg = pg;
    options.objectServer = false;
    options.indexClass = false;
    // One child processor: a logoff that another child serves than the logon
    // now and then finds the user not logged on.
    options.processors = 1;
    syskit::System system;
    if (!kqz::bench::StartSystem(system, options, "    "))
        return;
    const std::string pw = system.adminPassword();
    const USHORT usClass = CacheLookups(pw);
    if (usClass == 0) {
        std::printf("%s", system.Logs().c_str());
        return;
    }
    std::printf("    (2) ZarUdiGetClassInfo of class %u from a light session (two requests at the library server)\n",
                usClass);
    if (const std::string acl = NamedAccessList(pw, usClass); !acl.empty())
        std::printf("        the class names the access list \"%s\": both read its item in the second request\n",
                    acl.c_str());
    for (const int n : {1, 8}) {
        // The two alternate, and each keeps its better round, so that a
        // passing load of the machine weighs on both alike.
        double lib = 0, api = 0;
        long failedApi = 0, failedLib = 0;
        for (int round = 0; round < kRounds && lib >= 0 && api >= 0; ++round) {
            long failed = 0;
            const double libRound = Measure(Mode::kLibraryClient, n, pw, usClass, &failed);
            failedLib += failed;
            const double apiRound = Measure(Mode::kInterface, n, pw, usClass, &failed);
            failedApi += failed;
            lib = libRound < 0 ? -1 : std::max(lib, libRound);
            api = apiRound < 0 ? -1 : std::max(api, apiRound);
        }
        const char *clients = n == 1 ? "client " : "clients";
        if (lib < 0 || api < 0) {
            std::printf("        %d %s: could not be set up (library client %.0f, interface %.0f)\n%s", n, clients, lib,
                        api, system.Logs().c_str());
            continue;
        }
        std::printf("        %d %s: library client %8.0f calls/s, interface %8.0f calls/s: %.2f (goal %.1f: %s)", n,
                    clients, lib, api, lib > 0 ? api / lib : 0.0, kGoal,
                    kqz::bench::Met(lib > 0 && api / lib >= kGoal));
        if (failedApi || failedLib)
            std::printf(" (failed: library client %ld, interface %ld)", failedLib, failedApi);
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "client") == 0)
        return RunClient(static_cast<Mode>(std::atoi(argv[2])), std::atof(argv[3]),
                         static_cast<USHORT>(std::atoi(argv[4])));
    signal(SIGPIPE, SIG_IGN);
    std::printf("kqz_bench_apicall: client interface calls, %.0f s each\n", kSeconds);
    kqz::bench::ForEachBackend(true, Backend);
    return 0;
}
