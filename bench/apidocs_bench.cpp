/*
 * Documents through the client interface: the system of the test kit
 * (isolator, the library server, the object server, the request daemon
 * started with -s so that it keeps its library-server sessions) under a
 * temporary root, on SQLite and, when KQZ_TEST_PG names a server, on
 * PostgreSQL. The programs log on as the administrator through ZarUdiLogon,
 * as a C program would; the index class of the documents is defined through
 * Qx3CreateAttr, Qx3CreateClass and Qx3AddIndex and waited for with
 * Qx3GetIndexClassStatus.
 *
 *  (1) Documents created per second: ZarUdiCreateItem with five attribute
 *      values, then ZarUdiStoreNewObject of one part, each call committed,
 *      with parts of 100 KB and of 4 KB, from 1 and from 8 client processes;
 *      against the raw pipeline of the same work in the same run: this
 *      program in a client mode writes the part's bytes to a file with fsync
 *      and inserts one row of five attribute columns into an SQLite table,
 *      one document per commit. Goals: 5 000 documents a second from 8
 *      clients with 4 KB parts on a machine of 8 cores; within 2x of the raw
 *      pipeline for each size and client count.
 *  (2) Search latency over a library of a million documents of one class with
 *      an index on its integer attribute, written in bulk through the library
 *      server's statement functions (the search benchmark's library): equality
 *      searches with one hit each through ZarUdiSearch, p50, p95 and p99,
 *      against the same query through bare SQL on the same database. Goal: p95
 *      at most 10 ms through the interface.
 *  (3) Retrieve throughput: parts of 100 KB opened in memory at level 1, read
 *      whole and closed, per second and in MB/s, from 1 and from 8 clients,
 *      against reading the object server's staged files of those parts with
 *      read(2). Goal: 1 GB/s, or within 3x of read(2) when that is less.
 * Clients are processes of their own (this program in client mode), each with
 * its own session; they start together and count for kSeconds.
 *
 * kqz_bench_apidocs [--short] [--documents | --search] [--postgres]: --short
 * runs each phase for a second over a library of 100 000 documents with
 * 1 000 searches; --documents runs only (1) and (3), --search only (2);
 * --postgres only the PostgreSQL figures (KQZ_TEST_PG names the server).
 */
#include "benchapi.h"
#include "benchclients.h"
#include "kitlibrary.h"
#include "syskit.h"

#include "kqzapi.h"

#include "kqz/sql.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace syskit = kqz::syskit;
namespace fs = std::filesystem;
using kqz::bench::ApiSession;
using kqz::bench::Met;
using Clock = std::chrono::steady_clock;

constexpr const char *kApplication = "APIDOCS";
constexpr const char *kLanguage = "ENU";
// The administrator's password reaches the client processes in their
// settings, never on a command line that any process may read.
constexpr const char *kPasswordSetting = "KQZBENCHPW";

// The run's lengths: the defaults and those of --short.
struct Lengths {
    double seconds = 3.0;
    long items = 1000000;
    long searches = 10000;
    // The phases to run: (1) and (3) share a system, (2) has one of its own.
    bool documents = true, search = true;
    // SQLite is measured unless only PostgreSQL is asked for.
    bool sqlite = true;
};
constexpr Lengths kShort{1.0, 100000, 1000};

constexpr size_t kLargePart = 100 * 1024, kSmallPart = 4 * 1024;
constexpr int kClientCounts[] = {1, 8};
// Documents of 100 KB parts made for the retrieve phase; the clients share
// them out and open their own in turn.
constexpr int kRetrieveDocuments = 64;

// Goals.
constexpr double kDocumentsGoal = 5000; // a second, from 8 clients with 4 KB parts
constexpr int kGoalCores = 8;
constexpr double kDocumentsWithinRaw = 2.0;
// Parts read back: this many MB a second, or within kReadWithinRaw of reading
// the staged files, whichever is less.
constexpr double kReadGoalMBs = 1000.0, kReadWithinRaw = 3.0;
constexpr double kSearchP95GoalMs = 10.0;

// Attribute types of the definitions, and the states of a class's module.
constexpr USHORT kVarChar = 1, kChar = 2, kInteger = 4, kDecimal = 6, kDate = 7;
constexpr uintptr_t kModuleBuilt = 0, kModuleRequested = 0xFFFF, kModuleBuilding = 7376;
constexpr auto kModuleWait = std::chrono::seconds(300);
constexpr auto kModulePoll = std::chrono::milliseconds(200);
// The five attributes of the documents' class, in the order of their values.
struct AttrDef {
    const char *name;
    USHORT type;
    LONG min, max;
};
constexpr AttrDef kAttrs[] = {{"Bench title", kVarChar, 1, 40},
                              {"Bench number", kInteger, 0, 0},
                              {"Bench filed on", kDate, 10, 10},
                              {"Bench amount", kDecimal, 2, 10},
                              {"Bench code", kChar, 1, 16}};
constexpr size_t kAttrCount = std::size(kAttrs);
enum AttrIndex : size_t { kTitleAttr, kNumberAttr, kFiledAttr, kAmountAttr, kCodeAttr };
constexpr const char *kClassName = "Bench documents";
constexpr const char *kIndexName = "IXBENCHN";

// The search: the view and the integer attribute of the search library, at
// most this many rows a search.
constexpr ULONG kSearchLimit = 10;
// The search library's integer attribute that holds each document's number.
constexpr size_t kSearchNumber = 4;

// What a client process does.
enum class Mode { kRawDocuments, kApiDocuments, kRawRead, kApiRetrieve };

// The raw pipeline's table: one row of five attribute columns a document.
constexpr const char *kRawTable = "CREATE TABLE IF NOT EXISTS DOCS (ITEMID CHAR(16) NOT NULL PRIMARY KEY, TITLE "
                                  "VARCHAR(40), NUMBER INTEGER, FILEDON DATE, AMOUNT DECIMAL(10, 2), CODE CHAR(16))";
constexpr const char *kRawInsert =
    "INSERT INTO DOCS (ITEMID, TITLE, NUMBER, FILEDON, AMOUNT, CODE) VALUES (?, ?, ?, ?, ?, ?)";
// A write-ahead log as the database layer keeps for the servers, every
// commit synced as the object server's catalogue is: a document is durable
// once its commit returns.
constexpr const char *kRawSetup = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;";
constexpr int kRawBusyMs = 30000;

// The attribute values of the n-th document of a client.
struct Values {
    char title[48], number[16], filed[16], amount[16], code[20];
};
Values DocumentValues(long client, long n)
{
    Values v{};
    std::snprintf(v.title, sizeof v.title, "Bench document %ld-%ld", client, n);
    std::snprintf(v.number, sizeof v.number, "%ld", (client % 1000) * 100000 + n % 100000);
    std::snprintf(v.filed, sizeof v.filed, "2026-%02ld-%02ld", 1 + n % 12, 1 + n % 28);
    std::snprintf(v.amount, sizeof v.amount, "%ld.%02ld", n % 100000, n % 100);
    std::snprintf(v.code, sizeof v.code, "C%07ld", n % 10000000);
    return v;
}

std::vector<uint8_t> Content(size_t n, unsigned seed)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 31 + i / 251);
    return b;
}

double Percentile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    const size_t at = std::min(sorted.size() - 1, static_cast<size_t>(static_cast<double>(sorted.size()) * p));
    return sorted[at];
}

// --- Documents through the interface ---------------------------------------------

// The numbers of the documents' class and its attributes.
struct DocClass {
    USHORT id = 0;
    USHORT attrs[kAttrCount] = {};
};

OBJ PartOf(const char *item, ULONG part)
{
    OBJ o{};
    o.ulStruct = OBJ_STRUCT;
    o.ulPart = part;
    std::snprintf(o.szItemID, sizeof o.szItemID, "%s", item);
    return o;
}

// A document of the class with five values and one part: its id, empty when
// a call failed (*pWhat names it and its code).
std::string CreateDocument(const ApiSession &api, const DocClass &cls, const Values &v,
                           const std::vector<uint8_t> &part, std::string *pWhat = nullptr)
{
    char *values[kAttrCount] = {};
    values[kTitleAttr] = const_cast<char *>(v.title);
    values[kNumberAttr] = const_cast<char *>(v.number);
    values[kFiledAttr] = const_cast<char *>(v.filed);
    values[kAmountAttr] = const_cast<char *>(v.amount);
    values[kCodeAttr] = const_cast<char *>(v.code);
    ATTRLISTSTRUCT list[kAttrCount] = {};
    for (size_t i = 0; i < kAttrCount; ++i)
        list[i] = ATTRLISTSTRUCT{ATTRLISTSTRUCT_STRUCT, values[i], 0, cls.attrs[i], 0};
    RCSTRUCT rc{};
    if (const LONG code =
            ZarUdiCreateItem(api.handle(), FM_ITEMTYPE_DOCUMENT, cls.id, kAttrCount, list, 0, nullptr, &rc);
        code != 0 || !rc.ulParam1) {
        if (pWhat)
            *pWhat = "ZarUdiCreateItem " + std::to_string(code) + " (extended " + std::to_string(rc.ulExtRC) + ")";
        return {};
    }
    const std::string id(reinterpret_cast<const char *>(rc.ulParam1));
    api.Free(rc.ulParam1);
    OBJ o = PartOf(id.c_str(), 1);
    rc = RCSTRUCT{};
    if (const LONG code = ZarUdiStoreNewObject(api.handle(), &o, 0, nullptr, part.data(),
                                               static_cast<ULONG>(part.size()), 0, 0, nullptr, nullptr, &rc);
        code != 0) {
        if (pWhat)
            *pWhat = "ZarUdiStoreNewObject " + std::to_string(code) + " (extended " + std::to_string(rc.ulExtRC) + ")";
        return {};
    }
    if (rc.ulParam1)
        api.Free(rc.ulParam1);
    return id;
}

// Part 1 of a document opened in memory at level 1, read whole and closed:
// true when every call answered 0 and the bytes came whole.
bool RetrievePart(const ApiSession &api, const std::string &id, std::vector<uint8_t> &buffer, size_t expected,
                  std::string *pWhat = nullptr)
{
    OBJ o = PartOf(id.c_str(), 1);
    RCSTRUCT rc{};
    if (const LONG code = ZarUdiOpenObject(api.handle(), &o, FM_OBJ_ACCESS_READ, 0, 0, FM_OPEN_MEMORY, nullptr, &rc);
        code != 0 || !rc.ulParam1) {
        if (pWhat)
            *pWhat = "ZarUdiOpenObject " + std::to_string(code) + " (extended " + std::to_string(rc.ulExtRC) + ")";
        return false;
    }
    auto *acc = reinterpret_cast<OBJACC *>(rc.ulParam1);
    rc = RCSTRUCT{};
    const LONG read =
        ZarUdiReadObject(api.handle(), acc, buffer.data(), static_cast<ULONG>(buffer.size()), nullptr, &rc);
    const size_t got = rc.ulParam2;
    RCSTRUCT closed{};
    const LONG close = ZarUdiCloseObject(api.handle(), acc, 0, nullptr, &closed);
    if (read != 0 || got != expected || close != 0) {
        if (pWhat)
            *pWhat = "ZarUdiReadObject " + std::to_string(read) + " (" + std::to_string(got) + " of " +
                     std::to_string(expected) + " bytes), ZarUdiCloseObject " + std::to_string(close);
        return false;
    }
    return true;
}

// --- The raw sides -------------------------------------------------------------------

// A document of the raw pipeline: its part written to a new file and synced,
// its row inserted and committed.
class RawPipeline {
public:
    RawPipeline() = default;
    RawPipeline(const RawPipeline &) = delete;
    RawPipeline &operator=(const RawPipeline &) = delete;
    ~RawPipeline()
    {
        if (insert_)
            sqlite3_finalize(insert_);
        if (db_)
            sqlite3_close(db_);
    }
    bool Open(const std::string &dir)
    {
        dir_ = dir;
        return sqlite3_open((dir + "/raw.db").c_str(), &db_) == SQLITE_OK &&
               sqlite3_busy_timeout(db_, kRawBusyMs) == SQLITE_OK &&
               sqlite3_exec(db_, kRawSetup, nullptr, nullptr, nullptr) == SQLITE_OK &&
               sqlite3_prepare_v2(db_, kRawInsert, -1, &insert_, nullptr) == SQLITE_OK;
    }
    bool Document(long client, long n, const std::vector<uint8_t> &part)
    {
        char id[32];
        std::snprintf(id, sizeof id, "R%05ld%010ld", client % 100000, n);
        const std::string path = dir_ + "/" + id;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            return false;
        size_t done = 0;
        while (done < part.size()) {
            const ssize_t w = write(fd, part.data() + done, part.size() - done);
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
        }
        const bool synced = done == part.size() && fsync(fd) == 0;
        if (close(fd) != 0 || !synced)
            return false;
        const Values v = DocumentValues(client, n);
        sqlite3_reset(insert_);
        sqlite3_bind_text(insert_, 1, id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 2, v.title, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert_, 3, std::atol(v.number));
        sqlite3_bind_text(insert_, 4, v.filed, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert_, 5, std::atof(v.amount));
        sqlite3_bind_text(insert_, 6, v.code, -1, SQLITE_TRANSIENT);
        // Outside an explicit transaction the insert is its own commit.
        return sqlite3_step(insert_) == SQLITE_DONE;
    }

private:
    std::string dir_;
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr;
};

// A file read whole with read(2) into the buffer: its length, -1 on failure.
long ReadWhole(const std::string &path, std::vector<uint8_t> &buffer)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    size_t done = 0;
    for (;;) {
        if (done == buffer.size())
            buffer.resize(buffer.size() * 2);
        const ssize_t r = read(fd, buffer.data() + done, buffer.size() - done);
        if (r < 0) {
            close(fd);
            return -1;
        }
        if (r == 0)
            break;
        done += static_cast<size_t>(r);
    }
    close(fd);
    return static_cast<long>(done);
}

// --- A client process ------------------------------------------------------------------

// The client process: "client MODE SECONDS SIZE ARG CLIENTS CLASS ATTR...".
// It gets ready (logs on, opens its database), says "ready", waits for the go
// byte on its standard input, counts rounds for the seconds given and prints
// "done failed". ARG is the raw folder of the raw modes and the file of item
// ids or staged files of the read modes, which the CLIENTS share out.
int RunClient(Mode mode, double seconds, size_t size, const std::string &arg, int clients, const DocClass &cls)
{
    const long me = static_cast<long>(getpid());
    const std::vector<uint8_t> part = Content(size, static_cast<unsigned>(me));
    std::vector<uint8_t> buffer(size + 1);
    RawPipeline raw;
    ApiSession api(kApplication);
    std::vector<std::string> names;
    std::string why;
    switch (mode) {
    case Mode::kRawDocuments:
        if (!raw.Open(arg))
            why = "the raw database did not open";
        break;
    case Mode::kRawRead:
        if ((names = kqz::bench::ClientShare(kqz::bench::ReadLines(arg), arg, clients)).empty())
            why = "no files to read";
        break;
    case Mode::kApiDocuments:
    case Mode::kApiRetrieve: {
        const char *password = std::getenv(kPasswordSetting);
        if (const LONG rc = password ? api.Logon(password) : -1; rc != 0) {
            why = "ZarUdiLogon " + std::to_string(rc);
        } else if (mode == Mode::kApiRetrieve) {
            if ((names = kqz::bench::ClientShare(kqz::bench::ReadLines(arg), arg, clients)).empty())
                why = "no documents to read";
            else
                (void)RetrievePart(api, names[0], buffer, size, &why);
        }
        break;
    }
    }
    if (!why.empty()) {
        // The measuring process reads only the standard output.
        std::fprintf(stderr, "kqz_bench_apidocs: client %ld not ready: %s\n", me, why.c_str());
        std::printf("unprepared\n");
        return 1;
    }
    long done = 0, failed = 0, n = 0;
    size_t next = 0;
    std::string firstFailure;
    const auto round = [&] {
        bool ok = false;
        std::string *pWhat = firstFailure.empty() ? &firstFailure : nullptr;
        switch (mode) {
        case Mode::kRawDocuments: ok = raw.Document(me, n++, part); break;
        case Mode::kApiDocuments: ok = !CreateDocument(api, cls, DocumentValues(me, n++), part, pWhat).empty(); break;
        case Mode::kRawRead: ok = ReadWhole(names[next], buffer) == static_cast<long>(size); break;
        case Mode::kApiRetrieve: ok = RetrievePart(api, names[next], buffer, size, pWhat); break;
        }
        next = (next + 1) % std::max<size_t>(1, names.size());
        return ok;
    };
    if (!kqz::bench::CountRounds(seconds, round, &done, &failed))
        return 1;
    if (failed)
        std::fprintf(stderr, "kqz_bench_apidocs: client %ld: %ld failed, the first: %s\n", me, failed,
                     firstFailure.empty() ? "(raw)" : firstFailure.c_str());
    if (const LONG rc = api.Logoff(); rc != 0)
        std::fprintf(stderr, "kqz_bench_apidocs: client %ld: ZarUdiLogoff %ld\n", me, static_cast<long>(rc));
    return 0;
}

// --- The measuring process ---------------------------------------------------------------

// Rounds per second of n client processes of a mode; -1 when one did not get
// ready.
double Measure(Mode mode, int n, double seconds, size_t size, const std::string &arg, const DocClass &cls,
               const std::string &password, long *failures, kqz::bench::WorkWindow *work = nullptr)
{
    std::vector<std::string> args{std::to_string(static_cast<int>(mode)),
                                  std::to_string(seconds),
                                  std::to_string(size),
                                  arg,
                                  std::to_string(n),
                                  std::to_string(cls.id)};
    for (const USHORT a : cls.attrs)
        args.push_back(std::to_string(a));
    return kqz::bench::MeasureClients("kqz_bench_apidocs", args, n, seconds, kPasswordSetting, password, failures,
                                      work);
}

// The documents' class through the interface: five attributes, the class
// (the first attribute required), its module waited for, an index on the
// integer attribute. False with *why naming the call that failed.
bool DefineClass(const std::string &password, DocClass *cls, std::string *why)
{
    {
        ApiSession api(kApplication);
        if (const LONG rc = api.Logon(password.c_str()); rc != 0) {
            *why = "ZarUdiLogon " + std::to_string(rc);
            return false;
        }
        for (size_t i = 0; i < kAttrCount; ++i) {
            ATTRINFOSTRUCT a{};
            a.ulStruct = ATTRINFOSTRUCT_STRUCT;
            a.usAttrType = kAttrs[i].type;
            a.lMin = kAttrs[i].min;
            a.lMax = kAttrs[i].max;
            std::snprintf(a.szAttributeName, sizeof a.szAttributeName, "%s", kAttrs[i].name);
            std::snprintf(a.achLanguageCode, sizeof a.achLanguageCode, "%s", kLanguage);
            RCSTRUCT rc{};
            if (const LONG code = Qx3CreateAttr(api.handle(), &a, nullptr, &rc); code != 0 || rc.ulParam1 == 0) {
                *why = std::string("Qx3CreateAttr \"") + kAttrs[i].name + "\" " + std::to_string(code);
                return false;
            }
            cls->attrs[i] = static_cast<USHORT>(rc.ulParam1);
        }
        CLASSATTRSTRUCT attrs[kAttrCount] = {};
        for (size_t i = 0; i < kAttrCount; ++i)
            attrs[i] = CLASSATTRSTRUCT{CLASSATTRSTRUCT_STRUCT, i == kTitleAttr ? 1u : 0u, 0, cls->attrs[i]};
        CLASSINFOSTRUCT c{};
        c.ulStruct = CLASSINFOSTRUCT_STRUCT;
        std::snprintf(c.szClassName, sizeof c.szClassName, "%s", kClassName);
        std::snprintf(c.achLanguageCode, sizeof c.achLanguageCode, "%s", kLanguage);
        c.usNbrAttrIds = static_cast<USHORT>(kAttrCount);
        c.pClassAttrStruct = attrs;
        RCSTRUCT rc{};
        if (const LONG code = Qx3CreateClass(api.handle(), &c, 0, FM_ACL_KEEP, nullptr, &rc);
            code != 0 || rc.ulParam1 == 0) {
            *why = "Qx3CreateClass " + std::to_string(code) + " (extended " + std::to_string(rc.ulExtRC) + ")";
            return false;
        }
        cls->id = static_cast<USHORT>(rc.ulParam1);
        // The session's end hands the class's module to the jobber.
    }
    ApiSession api(kApplication);
    if (const LONG rc = api.Logon(password.c_str(), FM_SESSION_LIGHT); rc != 0) {
        *why = "ZarUdiLogon (light) " + std::to_string(rc);
        return false;
    }
    uintptr_t status = kModuleRequested;
    RCSTRUCT rc{};
    for (const auto until = Clock::now() + kModuleWait; Clock::now() < until;) {
        if (const LONG code = Qx3GetIndexClassStatus(api.handle(), cls->id, nullptr, &rc); code != 0) {
            *why = "Qx3GetIndexClassStatus " + std::to_string(code);
            return false;
        }
        status = rc.ulParam1;
        if (status != kModuleRequested && status != kModuleBuilding)
            break;
        std::this_thread::sleep_for(kModulePoll);
    }
    if (status != kModuleBuilt) {
        *why = "the class's module was not built (state " + std::to_string(status) + ")";
        return false;
    }
    CLASSINDEXATTRSTRUCT on{CLASSINDEXATTRSTRUCT_STRUCT, cls->attrs[kNumberAttr], FM_SORT_ASCENDING};
    CLASSINDEXSTRUCT index{};
    index.ulStruct = CLASSINDEXSTRUCT_STRUCT;
    index.fIndexFlags = FM_INDEX_NONUNIQUE;
    index.usNbrAttrIds = 1;
    index.pClassIndexAttr = &on;
    std::snprintf(index.szIndexName, sizeof index.szIndexName, "%s", kIndexName);
    if (const LONG code = Qx3AddIndex(api.handle(), cls->id, &index, nullptr, &rc); code != 0) {
        *why = "Qx3AddIndex " + std::to_string(code);
        return false;
    }
    return true;
}

// Phase (1): for each size and client count the raw pipeline, then the
// interface, each in a folder and database of its own.
void CreateDocuments(const syskit::System &system, const std::string &pw, const DocClass &cls, const Lengths &len)
{
    std::printf("    (1) documents created per second (ZarUdiCreateItem with %zu values, ZarUdiStoreNewObject of one "
                "part, each committed)\n",
                kAttrCount);
    bool fast = false, measured = false;
    for (const size_t size : {kLargePart, kSmallPart}) {
        for (const int n : kClientCounts) {
            const std::string dir = system.root() + "/RAWDOCS/" + std::to_string(size) + "-" + std::to_string(n);
            fs::create_directories(dir);
            sqlite3 *db = nullptr;
            const bool made = sqlite3_open((dir + "/raw.db").c_str(), &db) == SQLITE_OK &&
                              sqlite3_exec(db, kRawSetup, nullptr, nullptr, nullptr) == SQLITE_OK &&
                              sqlite3_exec(db, kRawTable, nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_close(db);
            long failedRaw = 0, failedApi = 0;
            const double raw = made ? Measure(Mode::kRawDocuments, n, len.seconds, size, dir, cls, pw, &failedRaw) : -1;
            kqz::bench::WorkWindow work;
            const double api = Measure(Mode::kApiDocuments, n, len.seconds, size, "-", cls, pw, &failedApi, &work);
            std::printf("        %3zu KB parts, %d client%s: raw pipeline %8.1f docs/s, interface %8.1f docs/s",
                        size / 1024, n, n == 1 ? " " : "s", raw, api);
            if (raw > 0 && api > 0)
                std::printf(": raw %.2fx the interface (goal within %.0fx: %s)", raw / api, kDocumentsWithinRaw,
                            Met(raw / api <= kDocumentsWithinRaw));
            if (failedRaw || failedApi)
                std::printf(" (failed: raw %ld, interface %ld)", failedRaw, failedApi);
            std::printf("\n");
            kqz::bench::PrintWork("          ", work, "document", size);
            if (api < 0)
                std::printf("          the interface's clients did not get ready\n%s", system.Logs().c_str());
            if (size == kSmallPart && n == 8 && api >= 0) {
                measured = true;
                fast = api >= kDocumentsGoal;
            }
        }
    }
    const unsigned cores = std::thread::hardware_concurrency();
    if (measured)
        std::printf("        goal %.0f docs/s from 8 clients with 4 KB parts (on %d cores; this machine has %u): %s\n",
                    kDocumentsGoal, kGoalCores, cores, Met(fast));
}

// Phase (3): documents of 100 KB parts made for it, then the interface's and
// the raw reads.
void RetrieveParts(const syskit::System &system, const std::string &pw, const DocClass &cls, const Lengths &len)
{
    std::printf("    (3) parts of %zu KB opened in memory at level 1, read whole and closed\n", kLargePart / 1024);
    ApiSession api(kApplication);
    if (const LONG rc = api.Logon(pw.c_str()); rc != 0) {
        std::printf("        ZarUdiLogon %ld\n", static_cast<long>(rc));
        return;
    }
    const std::vector<uint8_t> part = Content(kLargePart, 7);
    const std::string ids = system.root() + "/retrieve.ids";
    // The staging area's files before: those that come after are the parts of
    // this phase's documents.
    std::vector<std::string> before = system.StagedFiles();
    std::sort(before.begin(), before.end());
    {
        std::ofstream out(ids);
        for (int i = 0; i < kRetrieveDocuments; ++i) {
            std::string what;
            const std::string id = CreateDocument(api, cls, DocumentValues(0, i), part, &what);
            if (id.empty()) {
                std::printf("        the documents to read could not be made: %s\n%s", what.c_str(),
                            system.Logs().c_str());
                return;
            }
            out << id << "\n";
        }
    }
    std::vector<uint8_t> buffer(kLargePart + 1);
    std::string what;
    if (!RetrievePart(api, kqz::bench::ReadLines(ids)[0], buffer, kLargePart, &what)) {
        std::printf("        the first retrieve failed: %s\n%s", what.c_str(), system.Logs().c_str());
        return;
    }
    if (const LONG rc = api.Logoff(); rc != 0)
        std::printf("        ZarUdiLogoff %ld\n", static_cast<long>(rc));
    // The object server's staged files of these parts.
    const std::string files = system.root() + "/retrieve.files";
    size_t staged = 0;
    {
        std::ofstream out(files);
        std::error_code ec;
        for (const std::string &f : system.StagedFiles())
            if (!std::binary_search(before.begin(), before.end(), f) && fs::file_size(f, ec) == kLargePart) {
                out << f << "\n";
                ++staged;
            }
    }
    std::printf("        %d documents made; the object server staged %zu files of %zu bytes for their parts\n",
                kRetrieveDocuments, staged, kLargePart);
    for (const int n : kClientCounts) {
        long failedRaw = 0, failedApi = 0;
        const double raw =
            staged ? Measure(Mode::kRawRead, n, len.seconds, kLargePart, files, cls, pw, &failedRaw) : -1;
        kqz::bench::WorkWindow work;
        const double got = Measure(Mode::kApiRetrieve, n, len.seconds, kLargePart, ids, cls, pw, &failedApi, &work);
        const double mb = static_cast<double>(kLargePart) / 1e6;
        std::printf("        %d client%s: read(2) %9.1f files/s (%8.1f MB/s), interface %8.1f parts/s (%7.1f MB/s)", n,
                    n == 1 ? " " : "s", raw, raw * mb, got, got * mb);
        if (raw > 0 && got > 0) {
            const double goal = std::min(kReadGoalMBs, raw * mb / kReadWithinRaw);
            std::printf(": raw %.2fx the interface (goal %.0f MB/s, %.0f MB/s or within %.0fx, whichever is less: %s)",
                        raw / got, goal, kReadGoalMBs, kReadWithinRaw, Met(got * mb >= goal));
        }
        if (failedRaw || failedApi)
            std::printf(" (failed: raw %ld, interface %ld)", failedRaw, failedApi);
        std::printf("\n");
        kqz::bench::PrintWork("          ", work, "part", kLargePart);
        if (got < 0)
            std::printf("          the interface's clients did not get ready\n%s", system.Logs().c_str());
    }
}

// Phases (1) and (3) on a system of their own.
void Documents(const std::string &pg, const Lengths &len)
{
    syskit::Options options;
    options.pg = pg;
    options.indexClass = false;
    options.processors = 9;
    syskit::System system;
    if (!kqz::bench::StartSystem(system, options, "    "))
        return;
    if (system.StartDaemon({"-s"}) <= 0) {
        std::printf("    the request daemon did not start with -s\n%s", system.Logs().c_str());
        return;
    }
    const std::string pw = system.adminPassword();
    DocClass cls;
    const auto t0 = Clock::now();
    std::string why;
    if (!DefineClass(pw, &cls, &why)) {
        std::printf("    the documents' class could not be defined: %s\n%s", why.c_str(), system.Logs().c_str());
        return;
    }
    std::printf(
        "    class %u of %zu attributes defined, its module built and its integer attribute indexed in %.1f s\n",
        cls.id, kAttrCount, std::chrono::duration<double>(Clock::now() - t0).count());
    CreateDocuments(system, pw, cls, len);
    RetrieveParts(system, pw, cls, len);
    std::printf("    stopped: KQZODAKL %d\n", system.StopDaemon());
}

// The bare query's latencies in seconds, on a thread of its own with its own
// connection to the library database; empty when it failed.
std::vector<double> BareSearches(const kqz::bench::SearchLibraryIds &ids, long items, long searches, long *misses)
{
    std::vector<double> out;
    std::thread t([&] {
        if (kqz::sql::StartUsing(syskit::kLibrary) != kqz::sql::kOk)
            return;
        const kqz::sql::StatementText &text =
            kqz::bench::SearchStatement("SELECT ITEMID FROM " + kqz::bench::SearchViewName(ids) + " WHERE " +
                                        kqz::bench::SearchColumn(ids, kSearchNumber) + " = ?");
        for (long i = 0; i < searches; ++i) {
            const long key = (i * 7919 + 13) % items;
            const auto t0 = Clock::now();
            kqz::sql::Query q(text);
            q.BindInt(1, key);
            long rows = 0;
            if (q.Open() == 0) {
                while (q.Fetch() == 0)
                    ++rows;
                q.Close();
            }
            out.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            if (rows != 1)
                ++*misses;
        }
        (void)kqz::sql::Commit();
        (void)kqz::sql::StopUsing();
    });
    t.join();
    return out;
}

// Phase (2) on a system of its own: the library written in bulk, then the
// searches through the interface and bare.
void Search(const std::string &pg, const Lengths &len)
{
    std::printf("    (2) equality searches of one hit each over %ld documents of one class\n", len.items);
    syskit::Options options;
    options.pg = pg;
    options.indexClass = false;
    options.objectServer = false;
    options.processors = 2;
    syskit::System system;
    if (!kqz::bench::StartSystem(system, options, "        "))
        return;
    kqz::bench::SearchLibraryIds ids;
    const auto t0 = Clock::now();
    const int32_t built = kqz::bench::WriteKitSearchLibrary(system, len.items, &ids);
    if (built != 0) {
        std::printf("        the library could not be written: %d\n", built);
        return;
    }
    std::printf("        written in bulk in %.0f s (class %d, view %d)\n",
                std::chrono::duration<double>(Clock::now() - t0).count(), ids.cls, ids.view);
    if (system.StartDaemon({"-s"}) <= 0) {
        std::printf("        the request daemon did not start with -s\n%s", system.Logs().c_str());
        return;
    }
    ApiSession api(kApplication);
    if (const LONG rc = api.Logon(system.adminPassword().c_str()); rc != 0) {
        std::printf("        ZarUdiLogon %ld\n%s", static_cast<long>(rc), system.Logs().c_str());
        return;
    }
    const std::string attr = "A" + std::to_string(kqz::bench::SearchAttrId(ids, kSearchNumber));
    std::vector<double> through;
    long misses = 0;
    std::string firstFailure;
    kqz::bench::WorkWindow work;
    kqz::counters::Snapshot before{};
    const bool counting = kqz::bench::ReadWork(&before);
    for (long i = 0; i < len.searches; ++i) {
        const long key = (i * 7919 + 13) % len.items;
        std::string text = attr + " EQ " + std::to_string(key);
        LIBSEARCHCRITERIASTRUCT c{};
        c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
        c.fSearch = FM_SEARCH_VIEW;
        c.ulReturnLimit = kSearchLimit;
        c.pszSearchString = text.data();
        c.usViewID = static_cast<USHORT>(ids.view);
        RCSTRUCT rc{};
        const auto s0 = Clock::now();
        const LONG code = ZarUdiSearch(api.handle(), nullptr, nullptr, 1, FM_ITEMTYPE_DOCUMENT, FM_WIPFILTER_ALL,
                                       FM_SUSPEND_BOTH, 0, 1, &c, SIM_SEARCH_MEMLIST, nullptr, &rc);
        through.push_back(std::chrono::duration<double>(Clock::now() - s0).count());
        // The library keeps the 15-character ids of the search library
        // padded to 16 with a blank.
        std::string found = rc.ulParam1 ? reinterpret_cast<const char *>(rc.ulParam1) : "";
        while (!found.empty() && found.back() == ' ')
            found.pop_back();
        const bool hit = code == 0 && rc.ulParam2 == 1 && found == kqz::bench::Padded("SRCHITEM", key);
        if (rc.ulParam1)
            api.Free(rc.ulParam1);
        if (!hit) {
            ++misses;
            if (firstFailure.empty())
                firstFailure = "ZarUdiSearch \"" + text + "\": " + std::to_string(code) + " (extended " +
                               std::to_string(rc.ulExtRC) + "), " + std::to_string(rc.ulParam2) + " hits";
            // A search that cannot run at all is not timed 10 000 times.
            if (code != 0 && i == 0)
                break;
        }
    }
    if (counting)
        kqz::bench::EndWork(before, static_cast<long>(through.size()), &work);
    if (const LONG rc = api.Logoff(); rc != 0)
        std::printf("        ZarUdiLogoff %ld\n", static_cast<long>(rc));
    long bareMisses = 0;
    std::vector<double> bare = BareSearches(ids, len.items, len.searches, &bareMisses);
    std::sort(through.begin(), through.end());
    std::sort(bare.begin(), bare.end());
    const double p95 = Percentile(through, 0.95) * 1e3;
    std::printf("        ZarUdiSearch, %zu searches: p50 %7.3f ms, p95 %7.3f ms, p99 %7.3f ms", through.size(),
                Percentile(through, 0.50) * 1e3, p95, Percentile(through, 0.99) * 1e3);
    if (misses)
        std::printf(" (%ld without their one hit; the first: %s)", misses, firstFailure.c_str());
    std::printf("\n        bare SQL,     %zu queries:  p50 %7.3f ms, p95 %7.3f ms, p99 %7.3f ms%s\n", bare.size(),
                Percentile(bare, 0.50) * 1e3, Percentile(bare, 0.95) * 1e3, Percentile(bare, 0.99) * 1e3,
                bareMisses ? " (some without their one row)" : "");
    kqz::bench::PrintWork("        ", work, "search", 0);
    if (!through.empty() && misses == 0)
        std::printf("        goal p95 at most %.0f ms through the interface: %s\n", kSearchP95GoalMs,
                    Met(p95 <= kSearchP95GoalMs));
    std::printf("        stopped: KQZODAKL %d\n", system.StopDaemon());
}

void Backend(const char *name, const std::string &pg, const Lengths &len)
{
    std::printf("  %s\n", name);
    if (len.documents)
        Documents(pg, len);
    if (len.search)
        Search(pg, len);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 8 + static_cast<int>(kAttrCount) && std::strcmp(argv[1], "client") == 0) {
        DocClass cls;
        cls.id = static_cast<USHORT>(std::atoi(argv[7]));
        for (size_t i = 0; i < kAttrCount; ++i)
            cls.attrs[i] = static_cast<USHORT>(std::atoi(argv[8 + i]));
        return RunClient(static_cast<Mode>(std::atoi(argv[2])), std::atof(argv[3]),
                         static_cast<size_t>(std::atoll(argv[4])), argv[5], std::atoi(argv[6]), cls);
    }
    Lengths len;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            len.seconds = kShort.seconds;
            len.items = kShort.items;
            len.searches = kShort.searches;
        } else if (std::strcmp(argv[i], "--search") == 0) {
            len.documents = false;
        } else if (std::strcmp(argv[i], "--documents") == 0) {
            len.search = false;
        } else if (std::strcmp(argv[i], "--postgres") == 0) {
            len.sqlite = false;
        } else {
            std::fprintf(stderr, "usage: kqz_bench_apidocs [--short] [--documents | --search] [--postgres]\n");
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    // Before any system starts: every process of the run counts its work.
    kqz::bench::CountWork();
    std::printf("kqz_bench_apidocs: documents through the client interface, %.0f s a phase, on a machine of %u cores\n",
                len.seconds, std::thread::hardware_concurrency());
    kqz::bench::ForEachBackend(len.sqlite, [&](const char *name, const std::string &pg) { Backend(name, pg, len); });
    return 0;
}
