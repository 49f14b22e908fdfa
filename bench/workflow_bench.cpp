/*
 * Work flows and storage management through the client interface: the
 * system of the test kit (isolator, the library server, the object server,
 * the request daemon started with -s so that it keeps its library-server
 * sessions) under a temporary root, on SQLite and, when KQZ_TEST_PG names a
 * server, on PostgreSQL. The programs log on as the administrator through
 * ZarUdiLogon, as a C program would.
 *
 *  (1) Items routed per second between the two work baskets of a flow
 *      through Qx3RouteWipItem, from 1 and from 8 client processes, each
 *      routing items of its own back and forth; against the bare SQL of the
 *      same rows in the same database of the same run: this program in a
 *      client mode updates the item's workslip row and inserts its history
 *      row as the library server writes them for a route, one commit per
 *      item. Goal: within 3x of the bare SQL.
 *  (2) Storage-management queries of 100 volumes per second:
 *      Qx3SMSQueryEntityInfo of the volume type with a count of 100 on a
 *      session to the object server's storage-management server KQZSMSRV,
 *      the list freed again; against the same 2620-byte order, as the
 *      interface packed and sent it (kept on its way to the isolator), sent
 *      by a bare isolator client on a session of its own, which reads the
 *      reply's result and count. Goal: the interface at least 0.8 of the
 *      bare client's rate.
 * Clients of (1) are processes of their own (this program in client mode),
 * each with its own session; they start together and count for the phase's
 * seconds. The two sides of each figure alternate for kRounds rounds, taking
 * turns at going first, and keep each one's best, so that a passing load of
 * the machine weighs on both alike.
 *
 * kqz_bench_workflow [--short] [--route | --sms] [--postgres]: --short runs
 * each phase for a second; --route runs only (1), --sms only (2);
 * --postgres only the PostgreSQL figures (KQZ_TEST_PG names the server).
 */
#include "benchapi.h"
#include "benchclients.h"
#include "benchsms.h"
#include "syskit.h"

#include "smsorder.h"
#include "smssession.h"

#include "kqzapi.h"
#include "kqzlbco.h"
#include "kqzlbdb.h"
#include "kqzlbsms.h"
#include "kqzsms.h"

#include "kqz/sql.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace syskit = kqz::syskit;
using kqz::bench::ApiSession;
using kqz::bench::Met;
using Clock = std::chrono::steady_clock;

constexpr const char *kApplication = "WFBENCH";
// The administrator's password reaches the client processes in their
// settings, never on a command line that any process may read.
constexpr const char *kPasswordSetting = "KQZBENCHPW";

// The run's lengths: the defaults and those of --short.
struct Lengths {
    double seconds = 3.0;
    bool route = true, sms = true;
    // SQLite is measured unless only PostgreSQL is asked for.
    bool sqlite = true;
};
constexpr double kShortSeconds = 1.0;
constexpr int kRounds = 2;
constexpr int kClientCounts[] = {1, 8};
constexpr int kMostClients = 8;

// Goals.
constexpr double kWithinBare = 3.0;
constexpr double kSmsGoal = 0.8;

// The best rate of each side over kRounds rounds that take turns at going
// first; -1 for both once a round of either could not be measured.
void BestOfRounds(const std::function<double()> &bareRound, const std::function<double()> &apiRound, double *bare,
                  double *api)
{
    *bare = *api = 0;
    for (int round = 0; round < kRounds && *bare >= 0 && *api >= 0; ++round) {
        double b = 0, a = 0;
        if (round % 2 == 0) {
            b = bareRound();
            a = apiRound();
        } else {
            a = apiRound();
            b = bareRound();
        }
        if (a < 0 || b < 0)
            *bare = *api = -1;
        else {
            *bare = std::max(*bare, b);
            *api = std::max(*api, a);
        }
    }
}

// --- (1) Routes ------------------------------------------------------------------------

// The flow's baskets and the items routed between them, one for each client
// of the largest count.
constexpr int kItems = kMostClients;
constexpr USHORT kPriority = 10;
constexpr USHORT kNoLoadLimit = 0xFFFF;
constexpr const char *kAccessList = "All Privileges";
constexpr const char *kFirstBasketName = "Bench intake";
constexpr const char *kSecondBasketName = "Bench review";
constexpr const char *kFlowName = "Bench flow";
constexpr char kHistoryLogged = 1;
constexpr size_t kIdLength = FM_ITEMID_SIZE - 1;

// What a client process of (1) measures.
enum class Mode { kInterface, kBareSql };

// The route's rows as the library server writes them: the workslip row
// changed whole (the handler writes every column it has read), and one row
// of the event journal.
constexpr size_t kStampLength = 26;
constexpr size_t kRepTypeLength = 8;
constexpr size_t kLocationSize = 98 + 1;
constexpr size_t kEventDataSize = 220 + 1;
const kqz::sql::StatementText kSelectSlip("SELECT WORKFLOWID, WORKBASKETID, WORKBASKETORDER, WIPSTATUS, WIPFLAG, "
                                          "BASEPRIORITY, ITEMSTATUS, ENTEREDWF FROM QDTWIPITEMS WHERE ITEMID = ?");
const kqz::sql::StatementText kUpdateSlip("UPDATE QDTWIPITEMS SET WORKFLOWID = ?, WORKBASKETID = ?, "
                                          "WORKBASKETORDER = ?, WIPSTATUS = ?, WIPFLAG = ?, BASEPRIORITY = ?, "
                                          "CURRENTPRIORITY = ?, ITEMSTATUS = ?, ENTEREDWB = ?, ENTEREDWF = ? "
                                          "WHERE ITEMID = ?");
const kqz::sql::StatementText kSelectRouteEvent(
    "SELECT SESSIONTS, USERID, REPTYPE, PARTNUM, VERSIONNUM, UNITOFMEASR, MEASURE, LOCATION, EVENTDATA "
    "FROM QDTEVENTS WHERE ITEMID = ? AND EVENTCODE = ? ORDER BY CREATED DESC");
const kqz::sql::StatementText kInsertEvent("INSERT INTO QDTEVENTS (SESSIONTS, EVENTCODE, CREATED, USERID, ITEMID, "
                                           "REPTYPE, PARTNUM, VERSIONNUM, UNITOFMEASR, MEASURE, LOCATION, "
                                           "EVENTDATA) VALUES (?, ?, CURRENT TIMESTAMP, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// The basket an item goes to next: the other one of the two.
const std::string &OtherBasket(const std::string &in, const std::string &first, const std::string &second)
{
    return in == first ? second : first;
}

// A fixed-width column's text without its trailing blanks.
std::string Trimmed(const char *text, size_t width)
{
    std::string s(text, strnlen(text, width));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The time now as the database layer's 26-character time stamp.
std::string StampNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    char s[kStampLength + 1] = {};
    const size_t at = std::strftime(s, sizeof s, "%Y-%m-%d-%H.%M.%S", &t);
    std::snprintf(s + at, sizeof s - at, ".%06ld", ts.tv_nsec / 1000 % 1000000);
    return s;
}

// One item of a client of the interface and the basket it goes to next.
struct Routed {
    std::string item, next;
};

// Qx3RouteWipItem of an item to a basket: its code. The extended reason of
// a refusal is a number for most codes, so it is left alone.
LONG Route(const ApiSession &api, std::string &item, std::string basket)
{
    RCSTRUCT rc{};
    return Qx3RouteWipItem(api.handle(), item.data(), basket.data(), 0, kPriority, nullptr, &rc);
}

// The interface's items of a client: each routed once to the second basket,
// which it may already be in, so that every one goes to the first next.
bool PrepareRoutes(const ApiSession &api, const std::vector<std::string> &items, const std::string &first,
                   const std::string &second, std::vector<Routed> &out)
{
    for (std::string item : items) {
        if (const LONG code = Route(api, item, second); code != 0 && code != FM_RC_ALREADY_IN_BASKET) {
            std::fprintf(stderr, "kqz_bench_workflow: Qx3RouteWipItem %s: %ld\n", item.c_str(),
                         static_cast<long>(code));
            return false;
        }
        out.push_back({item, first});
    }
    return !out.empty();
}

// An item of a bare client: its workslip row as read, and the last route
// event the library server journaled for it, written again for each route.
struct BareItem {
    std::string item, basket, flow, enteredWf;
    int16_t order = 0, status = 0, flag = 0, basePriority = 0, itemStatus = 0;
    char sessionTs[kStampLength + 1] = {}, repType[kRepTypeLength + 1] = {};
    char location[kLocationSize] = {}, data[kEventDataSize] = {};
    int32_t user = 0, part = 0, measure = 0;
    int16_t version = 0, unit = 0;
};

bool ReadBareItem(const std::string &item, BareItem &b)
{
    b.item = item;
    char flow[kIdLength + 1] = {}, basket[kIdLength + 1] = {}, enteredWf[kStampLength + 1] = {};
    kqz::sql::Query slip(kSelectSlip);
    slip.BindChar(1, item, kIdLength);
    if (slip.Open() != 0)
        return false;
    const bool read = slip.Fetch() == 0 && slip.GetChar(0, flow, kIdLength) == 0 &&
                      slip.GetChar(1, basket, kIdLength) == 0 && slip.GetSmall(2, b.order) == 0 &&
                      slip.GetSmall(3, b.status) == 0 && slip.GetSmall(4, b.flag) == 0 &&
                      slip.GetSmall(5, b.basePriority) == 0 && slip.GetSmall(6, b.itemStatus) == 0 &&
                      slip.GetChar(7, enteredWf, kStampLength) == 0;
    slip.Close();
    if (!read)
        return false;
    b.flow.assign(flow, kIdLength);
    b.basket = Trimmed(basket, kIdLength);
    b.enteredWf.assign(enteredWf, kStampLength);
    kqz::sql::Query event(kSelectRouteEvent);
    event.BindChar(1, item, kIdLength);
    event.BindInt(2, FM_EVENT_WF_ROUTE);
    if (event.Open() != 0)
        return false;
    const bool got =
        event.Fetch() == 0 && event.GetChar(0, b.sessionTs, kStampLength) == 0 && event.GetInt(1, b.user) == 0 &&
        event.GetChar(2, b.repType, kRepTypeLength) == 0 && event.GetInt(3, b.part) == 0 &&
        event.GetSmall(4, b.version) == 0 && event.GetSmall(5, b.unit) == 0 && event.GetInt(6, b.measure) == 0 &&
        event.GetVarchar(7, b.location, sizeof b.location) == 0 && event.GetVarchar(8, b.data, sizeof b.data) == 0;
    event.Close();
    return got;
}

// One route in bare SQL: the workslip row to the other basket, the event
// row, the commit.
bool BareRoute(BareItem &b, const std::string &first, const std::string &second)
{
    const std::string &to = OtherBasket(b.basket, first, second);
    kqz::sql::Query update(kUpdateSlip);
    update.BindChar(1, b.flow, kIdLength);
    update.BindChar(2, to, kIdLength);
    update.BindInt(3, b.order);
    update.BindInt(4, b.status);
    update.BindInt(5, b.flag);
    update.BindInt(6, kPriority);
    update.BindInt(7, kPriority);
    update.BindInt(8, b.itemStatus);
    update.BindChar(9, StampNow(), kStampLength);
    update.BindChar(10, b.enteredWf, kStampLength);
    update.BindChar(11, b.item, kIdLength);
    kqz::sql::Query insert(kInsertEvent);
    insert.BindChar(1, std::string_view(b.sessionTs, kStampLength), kStampLength);
    insert.BindInt(2, FM_EVENT_WF_ROUTE);
    insert.BindInt(3, b.user);
    insert.BindChar(4, b.item, kIdLength);
    insert.BindChar(5, b.repType, kRepTypeLength);
    insert.BindInt(6, b.part);
    insert.BindInt(7, b.version);
    insert.BindInt(8, b.unit);
    insert.BindInt(9, b.measure);
    insert.BindVarchar(10, b.location);
    insert.BindVarchar(11, b.data);
    if (update.Execute() != 0 || insert.Execute() != 0 || kqz::sql::Commit() != 0) {
        (void)kqz::sql::Rollback();
        return false;
    }
    b.basket = to;
    return true;
}

// The library database of the run, as the kit named it in the settings.
int32_t UseLibraryDatabase()
{
    const char *pg = std::getenv("KQZ_LIBDB_PG");
    const char *schema = std::getenv("KQZ_LIBDB_SCHEMA");
    kqz::sql::SetDatabaseConnection(syskit::kLibrary, pg ? pg : "", schema ? schema : "");
    return kqz::sql::StartUsing(syskit::kLibrary);
}

// The client process: "client MODE SECONDS LIST CLIENTS FIRST SECOND". It
// takes its share of the items in the list, gets ready (logs on, or opens the
// library database and reads its items' rows), then counts routes for the
// seconds given.
int RunClient(Mode mode, double seconds, const std::string &list, int clients, const std::string &first,
              const std::string &second)
{
    const std::vector<std::string> items = kqz::bench::ClientShare(kqz::bench::ReadLines(list), list, clients);
    ApiSession api(kApplication);
    std::vector<Routed> routed;
    std::vector<BareItem> bare;
    bool prepared = !items.empty();
    if (prepared && mode == Mode::kInterface) {
        const char *password = std::getenv(kPasswordSetting);
        prepared = password && api.Logon(password) == 0 && PrepareRoutes(api, items, first, second, routed);
    } else if (prepared) {
        prepared = UseLibraryDatabase() == kqz::sql::kOk;
        for (const std::string &item : items) {
            BareItem b;
            prepared = prepared && ReadBareItem(item, b);
            bare.push_back(b);
        }
        (void)kqz::sql::Commit();
    }
    if (!prepared) {
        std::fprintf(stderr, "kqz_bench_workflow: client %ld not ready\n", static_cast<long>(getpid()));
        std::printf("unprepared\n");
        return 1;
    }
    size_t next = 0;
    const auto round = [&] {
        bool ok = false;
        if (mode == Mode::kInterface) {
            Routed &r = routed[next];
            ok = Route(api, r.item, r.next) == 0;
            if (ok)
                r.next = OtherBasket(r.next, first, second);
            next = (next + 1) % routed.size();
        } else {
            ok = BareRoute(bare[next], first, second);
            next = (next + 1) % bare.size();
        }
        return ok;
    };
    long done = 0, failed = 0;
    if (!kqz::bench::CountRounds(seconds, round, &done, &failed))
        return 1;
    if (mode == Mode::kBareSql)
        (void)kqz::sql::StopUsing();
    return 0;
}

// The baskets, the flow and the items that the clients route.
struct Flow {
    std::string first, second, flow;
    std::vector<std::string> items;
};

std::string Taken(const ApiSession &api, uintptr_t block)
{
    if (!block)
        return {};
    std::string id(reinterpret_cast<const char *>(block));
    api.Free(block);
    return id;
}

std::string CreateBasket(const ApiSession &api, const char *name)
{
    WORKBASKETINFOSTRUCT wb{};
    wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
    std::snprintf(wb.szWorkBasketName, sizeof wb.szWorkBasketName, "%s", name);
    std::snprintf(wb.chAccessListName, sizeof wb.chAccessListName, "%s", kAccessList);
    wb.usWBLoadLimit = kNoLoadLimit;
    RCSTRUCT rc{};
    if (Qx3CreateWorkBasket(api.handle(), &wb, nullptr, &rc) != 0)
        return {};
    return Taken(api, rc.ulParam1);
}

// Defines the two baskets and the flow of both, then makes the items in a
// session of its own (definitions reach a session's caches at its logon):
// each started in the flow and routed once, so that the library server has
// journaled a route of each. False with *why naming the call that failed.
bool DefineFlow(const syskit::System &system, Flow &f, std::string *why)
{
    const std::string pw = system.adminPassword();
    {
        ApiSession api(kApplication);
        if (const LONG rc = api.Logon(pw.c_str()); rc != 0) {
            *why = "ZarUdiLogon " + std::to_string(rc);
            return false;
        }
        f.first = CreateBasket(api, kFirstBasketName);
        f.second = CreateBasket(api, kSecondBasketName);
        if (f.first.size() != kIdLength || f.second.size() != kIdLength) {
            *why = "Qx3CreateWorkBasket";
            return false;
        }
        // A logon's cache lists a flow's baskets in the order of their ids.
        if (f.second < f.first)
            std::swap(f.first, f.second);
        char ids[2 * FM_ITEMID_SIZE] = {};
        std::memcpy(ids, f.first.c_str(), kIdLength);
        std::memcpy(ids + FM_ITEMID_SIZE, f.second.c_str(), kIdLength);
        WFINFOSTRUCT wf{};
        wf.cbStruct = WFINFOSTRUCT_STRUCT;
        std::snprintf(wf.szWorkFlowName, sizeof wf.szWorkFlowName, "%s", kFlowName);
        std::snprintf(wf.chAccessListName, sizeof wf.chAccessListName, "%s", kAccessList);
        wf.cmdHistoryLogDisposition = kHistoryLogged;
        wf.usNbrWbIds = 2;
        wf.pWbIds = ids;
        RCSTRUCT rc{};
        if (const LONG code = Qx3CreateWorkFlow(api.handle(), &wf, nullptr, &rc); code != 0) {
            *why = "Qx3CreateWorkFlow " + std::to_string(code);
            return false;
        }
        f.flow = Taken(api, rc.ulParam1);
    }
    ApiSession api(kApplication);
    if (const LONG rc = api.Logon(pw.c_str()); rc != 0) {
        *why = "ZarUdiLogon " + std::to_string(rc);
        return false;
    }
    const syskit::IndexClass &cls = system.indexClass();
    for (int i = 0; i < kItems; ++i) {
        const std::string title = "Routed " + std::to_string(i);
        ATTRLISTSTRUCT value{ATTRLISTSTRUCT_STRUCT, const_cast<char *>(title.c_str()), 0,
                             static_cast<USHORT>(cls.attrs[syskit::kTitle]), 0};
        RCSTRUCT rc{};
        if (const LONG code = ZarUdiCreateItem(api.handle(), FM_ITEMTYPE_DOCUMENT, static_cast<USHORT>(cls.id), 1,
                                               &value, 0, nullptr, &rc);
            code != 0) {
            *why = "ZarUdiCreateItem " + std::to_string(code);
            return false;
        }
        std::string item = Taken(api, rc.ulParam1);
        rc = RCSTRUCT{};
        if (const LONG code =
                Qx3StartWorkFlow(api.handle(), item.data(), f.flow.data(), nullptr, 0, kPriority, nullptr, &rc);
            code != 0) {
            *why = "Qx3StartWorkFlow " + std::to_string(code);
            return false;
        }
        if (const LONG code = Route(api, item, f.second); code != 0) {
            *why = "Qx3RouteWipItem " + std::to_string(code);
            return false;
        }
        f.items.push_back(item);
    }
    return true;
}

// Routes per second of n client processes of a mode; -1 when one did not
// get ready. The routes that failed are added to *failures. Each
// measurement shares out a list of its own.
double MeasureRoutes(const syskit::System &system, const Flow &f, Mode mode, int n, double seconds, int *lists,
                     long *failures)
{
    const std::string list = system.root() + "/routed." + std::to_string(++*lists);
    {
        std::ofstream out(list);
        for (const std::string &item : f.items)
            out << item << "\n";
    }
    long failed = 0;
    const double rate = kqz::bench::MeasureClients(
        "kqz_bench_workflow",
        {std::to_string(static_cast<int>(mode)), std::to_string(seconds), list, std::to_string(n), f.first, f.second},
        n, seconds, kPasswordSetting, system.adminPassword(), &failed);
    *failures += failed;
    return rate;
}

void Routes(const syskit::System &system, const Lengths &len)
{
    std::printf("    (1) items routed between two work baskets of a flow through Qx3RouteWipItem, against the bare "
                "SQL of the same rows (workslip update, history insert, one commit an item)\n");
    Flow f;
    std::string why;
    if (!DefineFlow(system, f, &why)) {
        std::printf("        the flow and its items could not be made: %s\n%s", why.c_str(), system.Logs().c_str());
        return;
    }
    int lists = 0;
    for (const int n : kClientCounts) {
        double bare = 0, api = 0;
        long failedBare = 0, failedApi = 0;
        BestOfRounds([&] { return MeasureRoutes(system, f, Mode::kBareSql, n, len.seconds, &lists, &failedBare); },
                     [&] { return MeasureRoutes(system, f, Mode::kInterface, n, len.seconds, &lists, &failedApi); },
                     &bare, &api);
        const char *clients = n == 1 ? "client " : "clients";
        if (bare < 0 || api < 0) {
            std::printf("        %d %s: could not be set up (bare SQL %.0f, interface %.0f)\n%s", n, clients, bare, api,
                        system.Logs().c_str());
            continue;
        }
        std::printf("        %d %s: bare SQL %8.1f items/s, interface %8.1f items/s", n, clients, bare, api);
        if (bare > 0 && api > 0)
            std::printf(": bare %.2fx the interface (goal within %.0fx: %s)", bare / api, kWithinBare,
                        Met(bare / api <= kWithinBare));
        if (failedBare || failedApi)
            std::printf(" (failed: bare %ld, interface %ld)", failedBare, failedApi);
        std::printf("\n");
    }
}

// --- (2) Storage-management queries ------------------------------------------------------

constexpr int kVolumes = 100;
constexpr USHORT kQueryCount = kVolumes;
constexpr const char *kVolumePrefix = "BENCHVOL";
constexpr double kVolumeBytes = 1e9;
constexpr const char *kSmsUser = "BENCHSMS";
constexpr const char *kEndpointSuffix = "ADMIN";
constexpr ULONG kReplyWaitMs = 60000;
constexpr auto kUpBound = std::chrono::seconds(120);
constexpr auto kUpPoll = std::chrono::milliseconds(100);

// A session of the interface to the storage-management server, logged off at
// its end.
class SmsSession {
public:
    SmsSession() = default;
    SmsSession(const SmsSession &) = delete;
    SmsSession &operator=(const SmsSession &) = delete;
    ~SmsSession()
    {
        RCSTRUCT rc{};
        if (h_)
            (void)Qx3SMSLogoffDAZE(h_, &rc);
    }
    // Logs on once the server's endpoint is there, within a generous bound.
    LONG Logon(const std::string &password)
    {
        RCSTRUCT rc{};
        LONG code = 0;
        const auto end = Clock::now() + kUpBound;
        while ((code = Qx3SMSLogonDAZE(kSmsUser, password.c_str(), syskit::kObjServer, &h_, &rc)) == SMSA_RC_ISOLATOR &&
               Clock::now() < end)
            std::this_thread::sleep_for(kUpPoll);
        return code;
    }
    // One query of the volumes, its list freed: true when it listed them all.
    bool Query() const
    {
        RCSTRUCT rc{};
        if (Qx3SMSQueryEntityInfo(h_, SMS_ENTITY_VOLUME, nullptr, kQueryCount, 0, nullptr, &rc) != 0)
            return false;
        const bool all = rc.ulParam2 == kQueryCount;
        RCSTRUCT freed{};
        return Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc.ulParam1), SMS_ENTITY_VOLUME, &freed) == 0 && all;
    }

private:
    SMSSESSION *h_ = nullptr;
};

// The orders the interface sends pass through this wire on their way to the
// isolator while the bare client's order is taken; it keeps the last one.
std::vector<unsigned char> g_lastOrder;

uint16_t KeepingSend(HISO h, void *pMsg, ULONG cb, ULONG flSend)
{
    const auto *bytes = static_cast<const unsigned char *>(pMsg);
    g_lastOrder.assign(bytes, bytes + cb);
    return LbsIsoSend(h, pMsg, cb, flSend);
}

// The order of one query through the interface as it went out, packed by
// the interface itself: empty when the query did not list the volumes.
std::vector<unsigned char> InterfaceOrder(const SmsSession &api)
{
    kqz::sms::Wire keeping = kqz::sms::TheWire();
    keeping.send = KeepingSend;
    g_lastOrder.clear();
    kqz::sms::SetWire(&keeping);
    const bool listed = api.Query();
    kqz::sms::SetWire(nullptr);
    return listed ? g_lastOrder : std::vector<unsigned char>{};
}

// A bare isolator client of the storage-management server: a session of its
// own to the server's endpoint, on which it sends the interface's query order
// as it is for every query.
class BareSmsClient {
public:
    BareSmsClient() = default;
    BareSmsClient(const BareSmsClient &) = delete;
    BareSmsClient &operator=(const BareSmsClient &) = delete;
    ~BareSmsClient()
    {
        if (iso_)
            (void)LbsIsoEndClient(conn_, iso_);
        if (conn_)
            (void)LbsIsoDisconnect(conn_);
    }
    bool Open(std::vector<unsigned char> order)
    {
        order_ = std::move(order);
        const std::string client = "BSMS" + std::to_string(getpid());
        const std::string endpoint = std::string(syskit::kObjServer) + kEndpointSuffix;
        return order_.size() >= kqz::sms::kSegment && LbsIsoConnect(client.c_str(), &conn_) == 0 &&
               LbsIsoInitClient(endpoint.c_str(), conn_, &iso_) == 0;
    }
    // One query: true when the reply answered 0 with every volume.
    bool Query()
    {
        const auto cb = static_cast<ULONG>(order_.size());
        auto *msg = static_cast<unsigned char *>(LbsIsoAllocateMsg(iso_, cb));
        if (!msg)
            return false;
        // The isolator's header is its own.
        std::memcpy(msg + sizeof(ISOMSGHDR), order_.data() + sizeof(ISOMSGHDR), cb - sizeof(ISOMSGHDR));
        if (LbsIsoSend(iso_, msg, cb, ISO_SEND_WHOLE) != 0) {
            (void)LbsIsoDeallocateMsg(iso_, msg);
            return false;
        }
        void *reply = nullptr;
        ULONG got = 0;
        HISO resp = nullptr;
        if (LbsIsoReceive(iso_, &reply, &got, kReplyWaitMs, &resp) != 0 || !reply)
            return false;
        bool ok = got >= kqz::sms::kSegment;
        if (ok) {
            const kqz::sms::Segment r(static_cast<unsigned char *>(reply), kqz::sms::Form{false, iso_});
            ok = r.U16(kqz::sms::field::kResult) == 0 && r.U16(kqz::sms::field::kCount) == kQueryCount &&
                 got / kqz::sms::kSegment >= kQueryCount;
        }
        return LbsIsoDeallocateMsg(iso_, reply) == 0 && ok;
    }

private:
    ISOCONNECTION *conn_ = nullptr;
    ISOSESSION *iso_ = nullptr;
    std::vector<unsigned char> order_;
};

// Calls per second of one call repeated for the seconds given; -1 when one
// failed.
double Rate(double seconds, const std::function<bool()> &call)
{
    long n = 0;
    const auto t0 = Clock::now();
    double elapsed = 0;
    do {
        if (!call())
            return -1;
        ++n;
        elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    } while (elapsed < seconds);
    return static_cast<double>(n) / elapsed;
}

void StorageQueries(const syskit::System &system, const Lengths &len)
{
    std::printf("    (2) storage-management queries of %d volumes (Qx3SMSQueryEntityInfo, the list freed) against "
                "the same order from a bare isolator client\n",
                kVolumes);
    const std::string password = syskit::RandomText(SMS_PASSWORD_LEN);
    if (const std::string failed =
            kqz::bench::DefineSmsVolumes(kVolumes, kVolumePrefix, kVolumeBytes, {{kSmsUser, password}});
        !failed.empty()) {
        std::printf("        the volumes could not be defined: %s\n", failed.c_str());
        return;
    }
    kqz::bench::SmsServer server(KQZ_BENCH_SMSRV);
    if (!server.Start()) {
        std::printf("        KQZSMSRV did not start\n");
        return;
    }
    SmsSession api;
    if (const LONG rc = api.Logon(password); rc != 0) {
        std::printf("        Qx3SMSLogonDAZE %ld\n%s", static_cast<long>(rc), system.Logs().c_str());
        return;
    }
    std::vector<unsigned char> order = InterfaceOrder(api);
    if (order.empty()) {
        std::printf("        the interface's first query did not list the %d volumes\n", kVolumes);
        return;
    }
    const size_t orderBytes = order.size();
    BareSmsClient bare;
    if (!bare.Open(std::move(order))) {
        std::printf("        the bare client's session to %s%s did not open\n", syskit::kObjServer, kEndpointSuffix);
        return;
    }
    if (!bare.Query()) {
        std::printf("        the bare client's first query did not list the %d volumes\n", kVolumes);
        return;
    }
    std::printf("        the bare client sends the interface's own order of %zu bytes\n", orderBytes);
    double best = 0, bestBare = 0;
    BestOfRounds([&] { return Rate(len.seconds, [&] { return bare.Query(); }); },
                 [&] { return Rate(len.seconds, [&] { return api.Query(); }); }, &bestBare, &best);
    if (best < 0 || bestBare < 0) {
        std::printf("        a query failed (bare %.0f, interface %.0f)\n", bestBare, best);
        return;
    }
    std::printf("        bare isolator client %8.1f queries/s, interface %8.1f queries/s: %.2f (goal %.1f: %s)\n",
                bestBare, best, best / bestBare, kSmsGoal, Met(best / bestBare >= kSmsGoal));
}

void Backend(const char *name, const std::string &pg, const Lengths &len)
{
    std::printf("  %s\n", name);
    syskit::Options options;
    options.pg = pg;
    options.processors = kMostClients + 1;
    options.objectServer = len.sms;
    options.indexClass = len.route;
    syskit::System system;
    if (!kqz::bench::StartSystem(system, options, "    "))
        return;
    if (len.route) {
        if (system.StartDaemon({"-s"}) <= 0) {
            std::printf("    the request daemon did not start with -s\n%s", system.Logs().c_str());
            return;
        }
        Routes(system, len);
        std::printf("    stopped: KQZODAKL %d\n", system.StopDaemon());
    }
    if (len.sms)
        StorageQueries(system, len);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 8 && std::strcmp(argv[1], "client") == 0)
        return RunClient(static_cast<Mode>(std::atoi(argv[2])), std::atof(argv[3]), argv[4], std::atoi(argv[5]),
                         argv[6], argv[7]);
    Lengths len;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            len.seconds = kShortSeconds;
        } else if (std::strcmp(argv[i], "--route") == 0) {
            len.sms = false;
        } else if (std::strcmp(argv[i], "--sms") == 0) {
            len.route = false;
        } else if (std::strcmp(argv[i], "--postgres") == 0) {
            len.sqlite = false;
        } else {
            std::fprintf(stderr, "usage: kqz_bench_workflow [--short] [--route | --sms] [--postgres]\n");
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    std::printf("kqz_bench_workflow: work flows and storage management through the client interface, %.0f s a "
                "phase, on a machine of %u cores\n",
                len.seconds, std::thread::hardware_concurrency());
    kqz::bench::ForEachBackend(len.sqlite, [&](const char *name, const std::string &pg) { Backend(name, pg, len); });
    return 0;
}
