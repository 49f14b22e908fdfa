// The document path as a long run against the real system of the test kit:
// eight client processes store and read documents through the library client
// and the request daemon for a minute while, at random, object-server
// processors, library children and the object server's monitor are killed;
// after each monitor kill the recovery program runs and the server is
// started again, as an operator does. Afterwards every acknowledged store
// reads back equal, the library's catalogue and the object server's agree,
// no call of a client took longer than the bounds the servers document, and
// the servers that lived through the run stayed within a bounded size.
//
// The run is random from a seed that it prints (KQZCHAOSSEED repeats one;
// KQZCHAOSSECONDS shortens or lengthens the run by hand). The figures it
// prints (stores acknowledged, reads checked, kills by kind, the longest
// call, resident sizes before and after) are what the run found.
//
// Clients are this program again ("chaos_test client N SEED SECONDS FILE"),
// the administrator's password on their standard input, each writing what
// it did to its file.
#include "lcsysclient.h"

#include "kqzllcm.h"
#include "kqzllls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

namespace fs = std::filesystem;
using namespace kqz::syskit::lcsys;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

constexpr int kClients = 8;
constexpr int kDefaultSeconds = 60;
constexpr const char *kRep = "PART";
// A part is between these sizes.
constexpr size_t kLeastBytes = 200, kMostBytes = 40000;
// The servers' documented waits, shortened for the run: a session request
// (and so a library child's open of its session to the object server) and
// each answer of the object server to a library child.
constexpr int kSessionMs = 10000;
constexpr int kObjectServerAnswerMs = 10000;
// What a client's call may take at most: a request opens at most one session
// to the object server and waits for at most two of its answers (the store
// or retrieve, and the end of the transaction); the slack is the scheduling
// of a loaded two-core machine.
constexpr int kSlackMs = 5000;
constexpr int kCallBoundMs = kSessionMs + 2 * kObjectServerAnswerMs + kSlackMs;
// How much a server that lived through the run may grow.
constexpr long kGrowthBoundKb = 32 * 1024;
// How often the sizes are read during the run.
constexpr std::chrono::seconds kSampleEvery{10};
// The servers whose resident sizes are watched.
constexpr const char *kServers[] = {"KQZOLIIS", "KQZOLLMN", "KQZOLBMN", "KQZODAMN", "KQZOLMLM"};

int Seconds()
{
    const char *s = std::getenv("KQZCHAOSSECONDS");
    const int n = s ? std::atoi(s) : 0;
    return n > 0 ? n : kDefaultSeconds;
}

uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The n-th part a client stores in a run of the seed: the same bytes for the
// client that stores it and for the check that reads it back.
std::string PartBytes(uint64_t seed, int client, uint64_t n)
{
    uint64_t state = Mix(seed ^ Mix((static_cast<uint64_t>(client) << 40) + n));
    std::string out(kLeastBytes + state % (kMostBytes - kLeastBytes + 1), '\0');
    for (size_t at = 0; at < out.size(); at += 8) {
        state = Mix(state);
        std::memcpy(out.data() + at, &state, std::min<size_t>(8, out.size() - at));
    }
    return out;
}

// ---- the client process ---------------------------------------------------

// What a client writes, one line a record: a call and what it took, a store
// the servers acknowledged or one they did not, a read and what it brought.
//   call KIND MS PROBLEM-OR-ok
//   ack N ID
//   failed ID PROBLEM (a store of a new item that was not acknowledged)
//   read ID DIGEST (of the bytes that came back)
class Record {
public:
    explicit Record(const char *path) : out_(std::fopen(path, "w")) {}
    ~Record()
    {
        if (out_)
            std::fclose(out_);
    }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
    bool open() const { return out_ != nullptr; }
    void Call(const char *kind, Clock::time_point since, const std::string &problem)
    {
        const auto ms = std::chrono::duration_cast<Ms>(Clock::now() - since).count();
        std::fprintf(out_, "call %s %lld %s\n", kind, static_cast<long long>(ms),
                     problem.empty() ? "ok" : problem.c_str());
        std::fflush(out_);
    }
    void Line(const std::string &line)
    {
        std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
    }

private:
    FILE *out_;
};

int RunClient(int client, uint64_t seed, int seconds, const char *path)
{
    char pw[128] = {};
    if (!std::fgets(pw, sizeof pw, stdin))
        return 2;
    pw[std::strcspn(pw, "\n")] = '\0';
    Record record(path);
    if (!record.open())
        return 2;
    std::mt19937_64 random(Mix(seed + static_cast<uint64_t>(client)));
    std::vector<std::string> acknowledged;
    uint64_t next = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    Client c;
    bool connected = false;
    while (Clock::now() < end) {
        if (!connected) {
            const auto t0 = Clock::now();
            const uint16_t rc = c.Start(pw);
            record.Call("start", t0, rc == 0 ? std::string() : std::to_string(rc));
            connected = rc == 0;
            if (!connected) {
                c.End();
                std::this_thread::sleep_for(Ms(100));
                continue;
            }
        }
        std::string problem;
        const auto t0 = Clock::now();
        if (acknowledged.empty() || random() % 5 < 3) {
            const uint64_t n = next++;
            std::string id;
            problem = c.StorePart(PartBytes(seed, client, n), kRep, &id);
            record.Call("store", t0, problem);
            if (problem.empty()) {
                acknowledged.push_back(id);
                record.Line("ack " + std::to_string(n) + " " + id);
            } else if (!id.empty()) {
                record.Line("failed " + id + " " + problem);
            }
        } else {
            const std::string &id = acknowledged[random() % acknowledged.size()];
            std::string back;
            problem = c.RetrievePart(id, kRep, &back);
            record.Call("read", t0, problem);
            // Which part it was is in the ack line of the id; the check
            // compares against the bytes of that part.
            if (problem.empty())
                record.Line("read " + id + " " + std::to_string(Mix(std::hash<std::string>{}(back))));
        }
        if (!problem.empty()) {
            // A failed request may leave its session in any state: the next
            // one starts afresh, after a pause that spares a server coming up.
            c.End();
            connected = false;
            std::this_thread::sleep_for(Ms(50));
        }
    }
    c.End();
    record.Line("end");
    return 0;
}

// ---- the run --------------------------------------------------------------

struct Call {
    std::string kind;
    long long ms = 0;
    std::string problem;
};

// What a client's file says.
struct ClientLog {
    std::vector<Call> calls;
    std::vector<std::pair<uint64_t, std::string>> acks;  // n, id
    std::vector<std::pair<std::string, uint64_t>> reads; // id, digest of what came back
    std::map<std::string, std::string> failed;           // id, what the store was told
    bool ended = false;
};

ClientLog ReadClientLog(const std::string &path)
{
    ClientLog log;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "call") {
            Call c;
            words >> c.kind >> c.ms;
            std::getline(words >> std::ws, c.problem);
            if (c.problem == "ok")
                c.problem.clear();
            log.calls.push_back(c);
        } else if (what == "ack") {
            uint64_t n = 0;
            std::string id;
            words >> n >> id;
            log.acks.emplace_back(n, id);
        } else if (what == "read") {
            std::string id;
            uint64_t digest = 0;
            words >> id >> digest;
            log.reads.emplace_back(id, digest);
        } else if (what == "failed") {
            std::string id;
            words >> id;
            std::getline(words >> std::ws, log.failed[id]);
        } else if (what == "end") {
            log.ended = true;
        }
    }
    return log;
}

uint64_t Digest(const std::string &bytes)
{
    return Mix(std::hash<std::string>{}(bytes));
}

// A client process and the file it writes.
struct ClientProcess {
    pid_t pid = -1;
    std::string file;
};

ClientProcess StartClient(int client, uint64_t seed, int seconds, const std::string &file, const std::string &pw)
{
    ClientProcess p;
    p.file = file;
    int in[2];
    if (pipe(in) != 0)
        return p;
    const std::string n = std::to_string(client), s = std::to_string(seed), secs = std::to_string(seconds);
    p.pid = fork();
    if (p.pid == 0) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        // What the library client says (a line for each part looked for and
        // not found, say) goes beside the record.
        if (const int out = open((file + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        const char *argv[] = {"chaos_test", "client", n.c_str(), s.c_str(), secs.c_str(), file.c_str(), nullptr};
        execv("/proc/self/exe", const_cast<char *const *>(argv));
        _exit(127);
    }
    close(in[0]);
    const std::string line = pw + "\n";
    if (p.pid > 0 && write(in[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        kill(p.pid, SIGKILL);
        (void)waitpid(p.pid, nullptr, 0);
        p.pid = -1;
    }
    close(in[1]);
    return p;
}

// The resident size of a process in KB, -1 when it is gone.
long ResidentKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

struct Resident {
    pid_t pid = -1;
    long kb = -1;
};

std::map<std::string, Resident> ResidentSizes(const System &system)
{
    std::map<std::string, Resident> out;
    for (const char *program : kServers) {
        const std::vector<pid_t> pids = system.ProcessesOf(program);
        if (pids.size() == 1)
            out[program] = {pids[0], ResidentKb(pids[0])};
    }
    return out;
}

enum Kind { kProcessor, kChild, kMonitor, kKinds };
constexpr const char *kKindNames[kKinds] = {"object-server processors", "library children", "monitors"};

// Kills at random until the end: what was killed, by kind; *problems what
// went wrong on the way (a monitor that did not come back, say).
void KillAtRandom(System &system, uint64_t seed, Clock::time_point end, std::array<int, kKinds> *kills,
                  std::vector<std::string> *problems)
{
    std::mt19937_64 random(seed);
    const Clock::time_point start = Clock::now();
    while (true) {
        std::this_thread::sleep_for(Ms(1000 + random() % 2500));
        const auto now = Clock::now();
        if (now >= end)
            return;
        int kind = static_cast<int>(random() % 20);
        kind = kind < 9 ? kProcessor : kind < 17 ? kChild : kMonitor;
        // Each kind at least once: in the last third, one not yet killed goes first.
        if (now - start > (end - start) * 2 / 3)
            for (int k = kKinds - 1; k >= 0; --k)
                if ((*kills)[k] == 0)
                    kind = k;
        if (kind == kMonitor) {
            std::string why;
            if (!system.KillMonitorAndRecover(&why)) {
                problems->push_back("monitor kill and recovery: " + why);
                return;
            }
            ++(*kills)[kind];
            continue;
        }
        const std::vector<pid_t> pids = system.ProcessesOf(kind == kProcessor ? "KQZOLBPR" : "KQZOLLCH");
        if (pids.empty())
            continue;
        if (kill(pids[random() % pids.size()], SIGKILL) == 0)
            ++(*kills)[kind];
    }
}

// Waits until the program runs in n processes: false after the time.
bool RunsIn(const System &system, const char *program, size_t n, std::chrono::seconds within)
{
    const auto until = Clock::now() + within;
    while (system.ProcessesOf(program).size() != n) {
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(Ms(100));
    }
    return true;
}

class Chaos : public SystemTest {
protected:
    Chaos()
    {
        options_.processors = kClients;
        options_.objectProcessors = kClients;
        options_.indexClass = false;
        options_.env.push_back({"KQZISOSESSIONMS", std::to_string(kSessionMs)});
        options_.librarySql.push_back("UPDATE QDTCNTL SET OBJSERVTIMEOUT = " + std::to_string(kObjectServerAnswerMs));
    }
};

// Reads back every acknowledged store on eight sessions of this process: what
// was not read back equal; *read how many were.
std::vector<std::string> ReadBack(const std::string &pw, const std::vector<std::pair<std::string, std::string>> &parts,
                                  size_t *read, size_t *retried)
{
    std::mutex m;
    std::vector<std::string> wrong;
    std::atomic<size_t> next{0}, equal{0}, again{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t)
        threads.emplace_back([&] {
            Client c;
            bool connected = false;
            for (size_t i; (i = next++) < parts.size();) {
                const auto &[id, bytes] = parts[i];
                std::string problem = "not tried";
                std::string back;
                // The servers are whole again, but a library child may meet
                // the end of a session to a processor killed near the end of
                // the run on its first request: a second try tells a lost
                // part from that.
                for (int attempt = 0; attempt < 3 && !problem.empty(); ++attempt) {
                    if (attempt > 0)
                        ++again;
                    if (!connected && c.Start(pw.c_str()) != 0) {
                        c.End();
                        problem = "no session";
                        continue;
                    }
                    connected = true;
                    problem = c.RetrievePart(id, kRep, &back);
                    if (!problem.empty()) {
                        c.End();
                        connected = false;
                    }
                }
                if (problem.empty() && back == bytes) {
                    ++equal;
                    continue;
                }
                const std::lock_guard<std::mutex> lock(m);
                wrong.push_back(id + ": " + (problem.empty() ? "different bytes" : problem));
            }
        });
    for (std::thread &t : threads)
        t.join();
    *read = equal;
    *retried = again;
    return wrong;
}

// This process's standard output goes to a file for a while: the library
// client's line for each part it looks for and does not find (the check of
// every read that its part has left the store) would fill the test's output.
class OutputTo {
public:
    explicit OutputTo(const std::string &path)
    {
        std::fflush(stdout);
        saved_ = dup(1);
        if (const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); fd >= 0) {
            dup2(fd, 1);
            close(fd);
        }
    }
    ~OutputTo()
    {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, 1);
            close(saved_);
        }
    }
    OutputTo(const OutputTo &) = delete;
    OutputTo &operator=(const OutputTo &) = delete;

private:
    int saved_ = -1;
};

// How the catalogues differ: the library's parts without an object, the
// objects without a part row.
struct Disagreement {
    std::vector<std::string> partsWithoutObject, objectsWithoutPart;
    size_t parts = 0, objects = 0;
};

Disagreement Compare(const System &system)
{
    Disagreement d;
    std::map<std::string, std::string> items; // blob name, item
    for (const std::string &item :
         system.LibraryTexts(std::string("SELECT RTRIM(ITEMID) FROM QDTPARTS WHERE REPTYPE = '") + kRep + "'")) {
        char blob[45] = {};
        if (LLsGenerateBlobName(item.c_str(), kRep, 1, 0, blob) == 0)
            items[blob] = item;
        else
            d.partsWithoutObject.push_back(item);
    }
    std::set<std::string> objects;
    for (const std::string &name : system.ObjectTexts("SELECT RTRIM(OBJ_OBJECTNAME) FROM BASE_OBJECTS"))
        objects.insert(name);
    d.parts = items.size();
    d.objects = objects.size();
    for (const auto &[blob, item] : items)
        if (objects.count(blob) == 0)
            d.partsWithoutObject.push_back(item);
    for (const std::string &name : objects)
        if (items.count(name) == 0)
            d.objectsWithoutPart.push_back(name);
    return d;
}

// The lines of the reconciliation record that say a server kept parts the
// library could not take back: the one case the documented take-back leaves
// a part row without its object.
size_t PartsKept(const System &system)
{
    std::ifstream in(system.root() + "/LOG/" + LS_RECONCILE_LOG);
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.size() >= 11 && line.compare(line.size() - 11, 11, "|PARTS KEPT") == 0;
    return n;
}

// The item of an object's name (LLsGenerateBlobName's: the item id's halves,
// each followed by a dot).
std::string ItemOfBlob(const std::string &name)
{
    return name.size() >= 17 ? name.substr(0, 8) + name.substr(9, 8) : name;
}

// What the run knows of a part on which the catalogues disagree: what its
// store was told, the reconciliation record, and the lines of the root's logs
// that name it.
std::string Story(const System &system, const std::string &name, const std::map<std::string, std::string> &failed)
{
    std::string out = name + ": ";
    const auto told = failed.find(name);
    out += told == failed.end() ? "no client was told of its store" : "its store was told " + told->second;
    const auto lines = [&](const fs::path &file, const std::string &only) {
        std::ifstream in(file);
        int n = 0;
        for (std::string line; std::getline(in, line) && n < 20;)
            if (only.empty() || line.find(only) != std::string::npos) {
                out += "\n  " + file.filename().string() + ": " + line;
                ++n;
            }
    };
    char blob[45] = {};
    if (LLsGenerateBlobName(name.c_str(), kRep, 1, 0, blob) == 0)
        out += "; the object server holds " +
               std::to_string(system.ObjectNumber(std::string("SELECT COUNT(*) FROM BASE_CLAIMFILES WHERE "
                                                              "RTRIM(CLF_OBJECTNAME) = '") +
                                                  blob + "'")) +
               " undecided records of it";
    lines(system.root() + "/LOG/" + LS_RECONCILE_LOG, "");
    std::error_code ec;
    for (const auto &e : fs::recursive_directory_iterator(system.root() + "/LOG", ec))
        if (e.is_regular_file(ec) && e.path().filename() != LS_RECONCILE_LOG)
            lines(e.path(), name.substr(0, 8));
    return out;
}

std::string Mb(long kb)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kb) / 1024.0);
    return text;
}

TEST_P(Chaos, ClientsStoreAndReadWhileServersAreKilledAtRandom)
{
    const bool sqlite = GetParam() == kqz::sql::Backend::kSQLite;
    const char *backend = sqlite ? "SQLite" : "PostgreSQL";
    // On PostgreSQL a commit can land after the process that asked for it died: a library
    // child's is settled by the library's record of unsettled units (KilledAfterCommit
    // below), a processor's is undone once its session has ended (ProcessorKilledInItsCommit).
    // The run there takes a PostgreSQL cluster of its own, so it runs when asked for (the
    // test command asks when it starts one).
    if (!sqlite && !std::getenv("KQZCHAOSPOSTGRES"))
        GTEST_SKIP() << "set KQZCHAOSPOSTGRES=1 to run it on PostgreSQL";
    uint64_t seed = 0;
    if (const char *s = std::getenv("KQZCHAOSSEED"); s && *s)
        seed = std::strtoull(s, nullptr, 10);
    else
        seed = std::random_device{}();
    const int seconds = Seconds();
    std::printf("chaos %s: seed %llu (KQZCHAOSSEED=%llu repeats it), %d clients for %d s\n", backend,
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed), kClients, seconds);
    std::fflush(stdout);

    // The request daemon that the first session starts, and the clients,
    // take the shortened session bound of the servers.
    setenv("KQZISOSESSIONMS", std::to_string(kSessionMs).c_str(), 1);
    const std::string pw = system_.adminPassword();
    {
        Client first;
        ASSERT_EQ(first.Start(pw.c_str()), 0) << system_.Logs();
        std::string id;
        ASSERT_EQ(first.StorePart(PartBytes(seed, kClients, 0), kRep, &id), "");
    }
    const std::map<std::string, Resident> before = ResidentSizes(system_);

    const std::string dir = system_.root() + "/CHAOS";
    fs::create_directories(dir);
    std::vector<ClientProcess> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(StartClient(i, seed, seconds, dir + "/client" + std::to_string(i), pw));
        ASSERT_GT(clients.back().pid, 0);
    }
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::array<int, kKinds> kills{};
    std::vector<std::string> problems;
    std::thread killer(KillAtRandom, std::ref(system_), seed, end, &kills, &problems);
    // A client ends at its end of the run, once its last call is answered,
    // which the call bound limits.
    const auto latest = end + Ms(kCallBoundMs) + std::chrono::seconds(30);
    std::vector<std::string> blocked;
    // The sizes through the run, to tell a warm-up from a growth.
    std::vector<std::map<std::string, Resident>> samples{before};
    auto sampled = Clock::now();
    for (size_t i = 0; i < clients.size(); ++i) {
        int status = -1;
        while (waitpid(clients[i].pid, &status, WNOHANG) == 0) {
            if (Clock::now() - sampled >= kSampleEvery) {
                samples.push_back(ResidentSizes(system_));
                sampled = Clock::now();
            }
            if (Clock::now() > latest) {
                blocked.push_back("client " + std::to_string(i) + " did not end");
                kill(clients[i].pid, SIGKILL);
                (void)waitpid(clients[i].pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(Ms(100));
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client " << i << " status " << status;
    }
    killer.join();
    EXPECT_TRUE(problems.empty()) << problems.front() << "\n" << system_.Logs();
    EXPECT_TRUE(blocked.empty()) << blocked.front();

    // What the clients did.
    std::array<int, kKinds> killed = kills;
    std::vector<std::pair<std::string, std::string>> parts; // id, bytes
    std::map<std::string, uint64_t> digests;
    std::map<std::string, std::string> failed;
    size_t failedStores = 0, readsChecked = 0, failedReads = 0, starts = 0, failedStarts = 0;
    std::vector<std::string> different;
    Call longest;
    std::map<std::string, size_t> problemCounts;
    std::vector<std::pair<int, ClientLog>> logs;
    for (int i = 0; i < kClients; ++i)
        logs.emplace_back(i, ReadClientLog(clients[static_cast<size_t>(i)].file));
    for (const auto &[i, log] : logs) {
        EXPECT_TRUE(log.ended) << "client " << i << " did not finish its run";
        failed.insert(log.failed.begin(), log.failed.end());
        for (const auto &[n, id] : log.acks) {
            parts.emplace_back(id, PartBytes(seed, i, n));
            digests[id] = Digest(parts.back().second);
        }
        for (const Call &c : log.calls) {
            if (c.ms > longest.ms)
                longest = c;
            if (c.kind == "store")
                failedStores += !c.problem.empty();
            else if (c.kind == "read")
                failedReads += !c.problem.empty();
            else {
                ++starts;
                failedStarts += !c.problem.empty();
            }
            if (!c.problem.empty())
                ++problemCounts[c.kind + " " + c.problem.substr(0, 60)];
        }
    }
    for (const auto &[i, log] : logs)
        for (const auto &[id, digest] : log.reads) {
            ++readsChecked;
            if (digests.count(id) == 0 || digests[id] != digest)
                different.push_back(id);
        }
    EXPECT_TRUE(different.empty()) << different.size() << " reads during the run came back different, the first "
                                   << different.front();
    EXPECT_LE(longest.ms, kCallBoundMs) << "a client was blocked in a " << longest.kind << " for " << longest.ms
                                        << " ms (" << longest.problem << ")";
    EXPECT_GT(parts.size(), 0u) << "no store was acknowledged";
    for (int k = 0; k < kKinds; ++k)
        EXPECT_GT(killed[static_cast<size_t>(k)], 0) << "no " << kKindNames[k] << " were killed";

    // The system is whole again before it is judged.
    EXPECT_TRUE(RunsIn(system_, "KQZOLLCH", kClients, std::chrono::seconds(120))) << "the library children";
    EXPECT_TRUE(RunsIn(system_, "KQZOLBPR", kClients, std::chrono::seconds(120))) << "the processors";

    size_t readBack = 0, retried = 0;
    std::vector<std::string> wrong;
    {
        const OutputTo file(dir + "/readback.out");
        wrong = ReadBack(pw, parts, &readBack, &retried);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " acknowledged stores not read back equal, the first "
                               << wrong.front();

    // Both catalogues agree once what was undecided is settled.
    Disagreement d = Compare(system_);
    for (int i = 0; i < 60 && !(d.partsWithoutObject.empty() && d.objectsWithoutPart.empty()); ++i) {
        std::this_thread::sleep_for(Ms(500));
        d = Compare(system_);
    }
    const size_t kept = PartsKept(system_);
    EXPECT_LE(d.partsWithoutObject.size(), kept)
        << "part rows without their object, the first " << Story(system_, d.partsWithoutObject.front(), failed);
    EXPECT_TRUE(d.objectsWithoutPart.empty())
        << d.objectsWithoutPart.size() << " objects without a part row, the first "
        << Story(system_, ItemOfBlob(d.objectsWithoutPart.front()), failed);

    const std::map<std::string, Resident> after = ResidentSizes(system_);
    samples.push_back(after);

    std::printf("chaos %s: kills: %d %s, %d %s, %d %s (each recovered and restarted)\n", backend, killed[kProcessor],
                kKindNames[kProcessor], killed[kChild], kKindNames[kChild], killed[kMonitor], kKindNames[kMonitor]);
    std::printf("chaos %s: stores acknowledged %zu (failed %zu), reads during the run checked %zu (failed %zu, "
                "different %zu), sessions started %zu (refused %zu)\n",
                backend, parts.size(), failedStores, readsChecked, failedReads, different.size(), starts, failedStarts);
    std::printf("chaos %s: read back at the end %zu of %zu equal (%zu second tries)\n", backend, readBack, parts.size(),
                retried);
    std::printf("chaos %s: catalogues: %zu part rows, %zu objects, %zu rows without object, %zu objects without row "
                "(%zu kept by a server)\n",
                backend, d.parts, d.objects, d.partsWithoutObject.size(), d.objectsWithoutPart.size(), kept);
    std::printf("chaos %s: longest call %lld ms (%s%s%s), bound %d ms\n", backend, longest.ms, longest.kind.c_str(),
                longest.problem.empty() ? "" : ": ", longest.problem.c_str(), kCallBoundMs);
    for (const auto &[what, n] : problemCounts)
        std::printf("chaos %s:   %zu x %s\n", backend, n, what.c_str());
    for (const char *program : kServers) {
        const auto b = before.find(program), a = after.find(program);
        if (b == before.end() || a == after.end()) {
            std::printf("chaos %s: resident %s: not measured\n", backend, program);
            continue;
        }
        const bool same = b->second.pid == a->second.pid;
        std::string series;
        for (const auto &sample : samples)
            if (const auto at = sample.find(program); at != sample.end())
                series += " " + Mb(at->second.kb).substr(0, Mb(at->second.kb).size() - 3);
        std::printf("chaos %s: resident %s: %s before, %s after%s (every %lld s, MB:%s)\n", backend, program,
                    Mb(b->second.kb).c_str(), Mb(a->second.kb).c_str(), same ? "" : " (a new process since)",
                    static_cast<long long>(kSampleEvery.count()), series.c_str());
        if (same) {
            EXPECT_LE(a->second.kb - b->second.kb, kGrowthBoundKb) << program << " grew beyond the bound";
        }
    }
    std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(Backends, Chaos, KQZ_SYSTEM_BACKENDS, BackendCaseName);

// The library's commit made slow (a deferred trigger of the test's on the
// part rows sleeps at the commit, which PostgreSQL finishes also when its
// client has gone), so that a library child can be killed between its
// commit and its word to the object server: the window in which the long
// run met a part row without its object.
constexpr int kCommitSleepSeconds = 3;

// The trigger's function and its switch: it sleeps only while the switch table
// holds a row, which a test puts there for the one commit it is about, so that
// the stores before and after it commit at their own pace.
std::vector<std::string> SlowCommitSql()
{
    return {"CREATE TABLE kqz_slow_commit_on (one INT)",
            "CREATE FUNCTION kqz_slow_commit() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN IF EXISTS (SELECT 1 FROM "
            "kqz_slow_commit_on) THEN PERFORM pg_sleep(" +
                std::to_string(kCommitSleepSeconds) + "); END IF; RETURN NULL; END'"};
}

// Turns the slow commit of the library's database, or of the object server's, on or off.
enum class SlowIn { kLibrary, kObjectServer };
int32_t SlowCommits(const System &system, SlowIn where, bool on)
{
    const std::string sql = on ? "INSERT INTO kqz_slow_commit_on VALUES (1)" : "DELETE FROM kqz_slow_commit_on";
    return where == SlowIn::kLibrary ? system.LibrarySql(sql) : system.ObjectSql(sql);
}
class KilledAfterCommit : public SystemTest {
protected:
    void SetUp() override
    {
        if (GetParam() != kqz::sql::Backend::kPostgres)
            GTEST_SKIP() << "the slow commit is a PostgreSQL trigger";
        for (const std::string &sql : SlowCommitSql())
            options_.librarySql.push_back(sql);
        options_.librarySql.push_back("CREATE CONSTRAINT TRIGGER kqz_slow_commit AFTER INSERT ON QDTPARTS DEFERRABLE "
                                      "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION kqz_slow_commit()");
        SystemTest::SetUp();
    }
};

// Waits until the catalogues agree and the library's record of unsettled
// units is empty: what they still disagree on.
Disagreement Settled(const System &system)
{
    Disagreement d = Compare(system);
    for (int i = 0; i < 40 && !(d.partsWithoutObject.empty() && d.objectsWithoutPart.empty() &&
                                system.LibraryNumber("SELECT COUNT(*) FROM KQZUNSETTLED") == 0);
         ++i) {
        std::this_thread::sleep_for(Ms(500));
        d = Compare(system);
    }
    return d;
}

// A library child killed after the library committed a store's unit and
// before it told the object server to keep the part: the client is told of
// the loss, and the two catalogues still agree (the part in both or in
// neither) once the unit is settled, which the next store to that object
// server does; the client's retry of the store succeeds.
TEST_P(KilledAfterCommit, ALibraryChildKilledBetweenTheTwoCommitsLeavesTheCataloguesAgreeing)
{
    Client c;
    ASSERT_EQ(c.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
    std::string first;
    ASSERT_EQ(c.StorePart(PartBytes(1, 0, 0), kRep, &first), "");
    const std::vector<pid_t> children = system_.ProcessesOf("KQZOLLCH");
    std::string id, problem;
    ASSERT_EQ(SlowCommits(system_, SlowIn::kLibrary, true), 0);
    std::thread store([&] { problem = c.StorePart(PartBytes(1, 0, 1), kRep, &id); });
    // The store is answered well within the time; the commit is sleeping.
    std::this_thread::sleep_for(Ms(kCommitSleepSeconds * 1000 / 2));
    for (pid_t child : children)
        kill(child, SIGKILL);
    store.join();
    // The commit on its way keeps sleeping for the row it is at; those after it and the
    // next stores are quick.
    EXPECT_EQ(SlowCommits(system_, SlowIn::kLibrary, false), 0);
    EXPECT_NE(problem, "") << "the store was acknowledged although its library child was killed";
    ASSERT_TRUE(RunsIn(system_, "KQZOLLCH", children.size(), std::chrono::seconds(60)));
    // The commit the killed child began ends on its own.
    std::this_thread::sleep_for(std::chrono::seconds(kCommitSleepSeconds));
    c.End();
    Client again;
    ASSERT_EQ(again.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
    std::string retried;
    EXPECT_EQ(again.StorePart(PartBytes(1, 0, 1), kRep, &retried), "") << system_.Logs();
    const Disagreement d = Settled(system_);
    EXPECT_TRUE(d.partsWithoutObject.empty())
        << "a part row without its object: " << Story(system_, d.partsWithoutObject.front(), {{id, problem}});
    EXPECT_TRUE(d.objectsWithoutPart.empty()) << "an object without its part row: " << d.objectsWithoutPart.front();
    EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM KQZUNSETTLED"), 0) << "the unit was not settled";
    std::string back;
    EXPECT_EQ(again.RetrievePart(retried, kRep, &back), "");
    EXPECT_EQ(back, PartBytes(1, 0, 1));
}

// A library child killed at each step of a store's end of transaction that
// matters (the library's kill points, each held back by its marker until the
// store that is to meet it): before the unit and its record are committed
// (the library keeps nothing, the object server's processor undoes its store
// when the session ends), after the commit and before the object server is
// told (the record settles it: the child that takes the killed one's place
// takes the part back on both sides), and after the object server was told
// to keep the part and before its answer (the processor keeps it, the record
// takes it back). Each time the client is told of the loss, the catalogues
// agree with the record empty, and the client's retry succeeds.
class ChildKilledInItsEnd : public SystemTest {
protected:
    static constexpr const char *kSteps[] = {"endtrans-recording", "endtrans-committed", "endtrans-sent"};
    ChildKilledInItsEnd()
    {
        options_.indexClass = false;
        std::string steps;
        for (const char *step : kSteps)
            steps += std::string(steps.empty() ? "" : ",") + step;
        options_.env.push_back({"KQZLLSSTOPAT", steps});
    }
    std::string Marker(const char *step) const { return system_.root() + "/LOG/KQZLLSSTOPAT." + step; }
    void SetUp() override
    {
        SystemTest::SetUp();
        for (const char *step : kSteps)
            std::ofstream(Marker(step)).put('\n');
    }
};

TEST_P(ChildKilledInItsEnd, AtEachStepTheCataloguesAgreeAndTheRetrySucceeds)
{
    uint64_t n = 0;
    for (const char *step : kSteps) {
        SCOPED_TRACE(step);
        const size_t children = system_.ProcessesOf("KQZOLLCH").size();
        fs::remove(Marker(step));
        Client c;
        ASSERT_EQ(c.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
        std::string id;
        const std::string problem = c.StorePart(PartBytes(3, 0, n), kRep, &id);
        EXPECT_NE(problem, "") << "the store was acknowledged although its library child was killed";
        EXPECT_TRUE(fs::exists(Marker(step))) << "the child did not reach the step";
        c.End();
        ASSERT_TRUE(RunsIn(system_, "KQZOLLCH", children, std::chrono::seconds(60)));
        Client again;
        ASSERT_EQ(again.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
        std::string retried;
        EXPECT_EQ(again.StorePart(PartBytes(3, 0, n), kRep, &retried), "") << system_.Logs();
        const Disagreement d = Settled(system_);
        EXPECT_TRUE(d.partsWithoutObject.empty())
            << "a part row without its object: " << Story(system_, d.partsWithoutObject.front(), {{id, problem}});
        EXPECT_TRUE(d.objectsWithoutPart.empty())
            << "an object without its part row: "
            << Story(system_, ItemOfBlob(d.objectsWithoutPart.front()), {{id, problem}});
        EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM KQZUNSETTLED"), 0) << "a unit was not settled";
        std::string back;
        EXPECT_EQ(again.RetrievePart(retried, kRep, &back), "");
        EXPECT_EQ(back, PartBytes(3, 0, n));
        ++n;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ChildKilledInItsEnd, KQZ_SYSTEM_BACKENDS, BackendCaseName);

INSTANTIATE_TEST_SUITE_P(Backends, KilledAfterCommit, KQZ_SYSTEM_BACKENDS, BackendCaseName);

// The object server's commit of a store made slow the same way, on its
// object rows, so that its processors can be killed while that commit is on
// its way: the window in which the long run met an object without its part
// row.
class ProcessorKilledInItsCommit : public SystemTest {
protected:
    void SetUp() override
    {
        if (GetParam() != kqz::sql::Backend::kPostgres)
            GTEST_SKIP() << "the slow commit is a PostgreSQL trigger";
        for (const std::string &sql : SlowCommitSql())
            options_.objectSql.push_back(sql);
        options_.objectSql.push_back("CREATE CONSTRAINT TRIGGER kqz_slow_commit AFTER INSERT ON BASE_OBJECTS "
                                     "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION kqz_slow_commit()");
        SystemTest::SetUp();
    }
};

// The object server's processors killed while the commit of a store runs
// (PostgreSQL finishes it after them): the library, told of the loss, keeps
// no part row, and the catalogues agree once that commit has ended: the
// monitor, which saw its processors die, undoes their undecided store once
// the database has ended their sessions, with no end of transaction, claim
// or recovery to come.
TEST_P(ProcessorKilledInItsCommit, AStoreWhoseCommitOutlivesItsProcessorLeavesTheCataloguesAgreeing)
{
    Client c;
    ASSERT_EQ(c.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
    std::string first;
    ASSERT_EQ(c.StorePart(PartBytes(2, 0, 0), kRep, &first), "");
    const std::vector<pid_t> processors = system_.ProcessesOf("KQZOLBPR");
    std::string id, problem;
    ASSERT_EQ(SlowCommits(system_, SlowIn::kObjectServer, true), 0);
    std::thread store([&] { problem = c.StorePart(PartBytes(2, 0, 1), kRep, &id); });
    std::this_thread::sleep_for(Ms(kCommitSleepSeconds * 1000 / 2));
    for (pid_t processor : processors)
        kill(processor, SIGKILL);
    store.join();
    // The commit on its way keeps sleeping for the row it is at; those after it and the
    // next stores are quick.
    EXPECT_EQ(SlowCommits(system_, SlowIn::kObjectServer, false), 0);
    EXPECT_NE(problem, "") << "the store was acknowledged although its processor was killed";
    ASSERT_TRUE(RunsIn(system_, "KQZOLBPR", processors.size(), std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::seconds(kCommitSleepSeconds));
    Disagreement d = Compare(system_);
    for (int i = 0; i < 20 && !(d.partsWithoutObject.empty() && d.objectsWithoutPart.empty()); ++i) {
        std::this_thread::sleep_for(Ms(500));
        d = Compare(system_);
    }
    EXPECT_TRUE(d.objectsWithoutPart.empty())
        << "an object without its part row: "
        << Story(system_, ItemOfBlob(d.objectsWithoutPart.front()), {{id, problem}});
    EXPECT_TRUE(d.partsWithoutObject.empty()) << "a part row without its object: " << d.partsWithoutObject.front();
}

INSTANTIATE_TEST_SUITE_P(Backends, ProcessorKilledInItsCommit, KQZ_SYSTEM_BACKENDS, BackendCaseName);

// The object server's settle of a session's commit made slow the same way, on
// the undecided-work rows that the settle removes, so that its monitor (and
// with it every processor) can be killed after the server took the library's
// "keep" and before it answered: the library cannot reach the server for its
// take-back while the commit lands all the same, the window in which the long
// run met an object without its part row.
class ServerDownAfterItsCommit : public SystemTest {
protected:
    void SetUp() override
    {
        if (GetParam() != kqz::sql::Backend::kPostgres)
            GTEST_SKIP() << "the slow commit is a PostgreSQL trigger";
        options_.indexClass = false;
        for (const std::string &sql : SlowCommitSql())
            options_.objectSql.push_back(sql);
        options_.objectSql.push_back("CREATE CONSTRAINT TRIGGER kqz_slow_commit AFTER DELETE ON BASE_CLAIMFILES "
                                     "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION kqz_slow_commit()");
        SystemTest::SetUp();
    }
};

// The client is told of the loss and the library takes the row back; the
// discard of the object the server kept waits in the record until a session
// to the server is back (the next store's end of the transaction): then both
// catalogues agree, the record is empty, and the retry reads back equal.
TEST_P(ServerDownAfterItsCommit, TheObjectItKeptIsDiscardedAtTheNextSession)
{
    Client c;
    ASSERT_EQ(c.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
    std::string first;
    ASSERT_EQ(c.StorePart(PartBytes(4, 0, 0), kRep, &first), "");
    std::string id, problem;
    ASSERT_EQ(SlowCommits(system_, SlowIn::kObjectServer, true), 0);
    std::thread store([&] { problem = c.StorePart(PartBytes(4, 0, 1), kRep, &id); });
    // The store is answered well within the time; the settle's commit is sleeping.
    std::this_thread::sleep_for(Ms(kCommitSleepSeconds * 1000 / 2));
    std::string why;
    ASSERT_TRUE(system_.KillMonitorAndRecover(&why)) << why;
    store.join();
    // The commit on its way keeps sleeping for the row it is at; those after it and the
    // next stores are quick.
    EXPECT_EQ(SlowCommits(system_, SlowIn::kObjectServer, false), 0);
    EXPECT_NE(problem, "") << "the store was acknowledged although its server went down";
    // The take-back found the server down: the window this test is for.
    std::ifstream record(system_.root() + "/LOG/" + LS_RECONCILE_LOG);
    bool unreached = false;
    for (std::string line; std::getline(record, line);)
        unreached = unreached || line.find("|PARTS TAKEN BACK HERE") != std::string::npos;
    EXPECT_TRUE(unreached) << "the take-back reached the server";
    c.End();
    std::this_thread::sleep_for(std::chrono::seconds(kCommitSleepSeconds));
    Client again;
    ASSERT_EQ(again.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
    std::string retried;
    EXPECT_EQ(again.StorePart(PartBytes(4, 0, 1), kRep, &retried), "") << system_.Logs();
    const Disagreement d = Settled(system_);
    EXPECT_TRUE(d.objectsWithoutPart.empty())
        << "an object without its part row: "
        << Story(system_, ItemOfBlob(d.objectsWithoutPart.front()), {{id, problem}});
    EXPECT_TRUE(d.partsWithoutObject.empty()) << "a part row without its object: " << d.partsWithoutObject.front();
    EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM KQZUNSETTLED"), 0) << "the unit was not settled";
    std::string back;
    EXPECT_EQ(again.RetrievePart(retried, kRep, &back), "");
    EXPECT_EQ(back, PartBytes(4, 0, 1));
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerDownAfterItsCommit, KQZ_SYSTEM_BACKENDS, BackendCaseName);

// ---- a replace whose answer is lost ------------------------------------------

// The object server's journal record of a row as it was before a step changed it.
constexpr int kJournalledOldRow = 3;

// The part an item has already (sent as "3"): its content is replaced.
constexpr uint16_t kExistingPart = 2;

// Replaces part 1 of the item by bytes, committed: what went wrong, or empty.
std::string ReplacePart(Client &c, const std::string &id, const std::string &bytes)
{
    APIRET rc = 0;
    LSTELEMHANDLE *part = c.Element(bytes, &rc);
    if (!part)
        return "allocate " + std::to_string(rc);
    char rep[9];
    std::snprintf(rep, sizeof rep, "%s", kRep);
    if (const uint16_t r =
            LibStoreItemPart(c.s, kExistingPart, id.c_str(), rep, 1, static_cast<ULONG>(bytes.size()), part, nullptr);
        r != 0)
        return "replace part " + std::to_string(r);
    if (const uint16_t r = LibEndTransaction(c.s, LC_END_COMMIT); r != 0)
        return "end transaction " + std::to_string(r);
    if (const uint16_t r = c.Send(); r != 0)
        return "send " + std::to_string(r);
    std::string problem = c.Answered(1, {ReplyCode::kStore, ReplyCode::kEndTrans});
    if (const APIRET r = c.Free(); r != 0 && problem.empty())
        problem = "free response " + std::to_string(r);
    return problem;
}

// What the two catalogues say of an item's part once its unit is settled: the
// length the library's row names and the size of the object the server holds.
struct PartSides {
    int64_t row = -1, object = -1;
    bool settled = false;
};

PartSides Sides(const System &system, const std::string &id)
{
    PartSides p;
    p.row =
        system.LibraryNumber("SELECT PARTLEN FROM QDTPARTS WHERE ITEMID = '" + id + "' AND REPTYPE = '" + kRep + "'");
    char blob[45] = {};
    if (LLsGenerateBlobName(id.c_str(), kRep, 1, 0, blob) == 0)
        p.object = system.ObjectNumber(std::string("SELECT CAST(OBJ_SIZE AS INTEGER) FROM BASE_OBJECTS WHERE "
                                                   "RTRIM(OBJ_OBJECTNAME) = '") +
                                       blob + "'");
    p.settled = system.LibraryNumber("SELECT COUNT(*) FROM KQZUNSETTLED") == 0;
    return p;
}

// Waits until the record of unsettled units is empty and the part's row names
// the length of the server's object: what the two sides say then.
PartSides Agreed(const System &system, const std::string &id)
{
    PartSides p = Sides(system, id);
    for (int i = 0; i < 40 && !(p.settled && p.row == p.object); ++i) {
        std::this_thread::sleep_for(Ms(500));
        p = Sides(system, id);
    }
    return p;
}

// After a replace whose end was cut: the part's row and the server's object
// agree with the record empty, and a read brings the content the row names
// (`kept`, when the test knows which one the server must have kept: the new
// content or the old); then the client's retry of the replace succeeds and
// reads back equal.
void ExpectTheRowNamesTheContent(System &system, const std::string &id, const std::string &before,
                                 const std::string &after, const std::string &problem, const char *kept)
{
    Client again;
    ASSERT_EQ(again.Start(system.adminPassword().c_str()), 0) << system.Logs();
    // A read tells the server its end, which settles what ended children left
    // there; what it brings is looked at once the unit is settled.
    std::string back;
    (void)again.RetrievePart(id, kRep, &back);
    const PartSides p = Agreed(system, id);
    EXPECT_TRUE(p.settled) << "the unit was not settled";
    EXPECT_EQ(p.row, p.object) << "the part's row names a length the server's object does not have: "
                               << Story(system, id, {{id, problem}});
    EXPECT_EQ(again.RetrievePart(id, kRep, &back), "") << system.Logs();
    const std::string &named = p.row == static_cast<int64_t>(after.size()) ? after : before;
    EXPECT_EQ(back, named) << "the part does not read as the content its row names";
    if (kept) {
        EXPECT_EQ(back, std::string(kept) == "new" ? after : before) << "the server kept the " << kept << " content";
    }
    const std::string retried = after + "retried";
    EXPECT_EQ(ReplacePart(again, id, retried), "") << system.Logs();
    EXPECT_EQ(again.RetrievePart(id, kRep, &back), "");
    EXPECT_EQ(back, retried);
}

// Two contents of one part whose lengths differ, so that the row's length
// tells which one it names.
std::pair<std::string, std::string> TwoContents(uint64_t seed)
{
    std::string before = PartBytes(seed, 1, 0), after = PartBytes(seed, 1, 1);
    if (after.size() == before.size())
        after += "longer";
    return {before, after};
}

// A library child killed at each step of a replace's end of transaction: before
// the unit is committed (the library keeps the old row, the processor puts the
// old content back when the session ends), after the commit and before the
// server is told (the record settles it: the processor puts the old content
// back, so the old row comes back too), and after the server was told to keep
// the replace and before its answer (the server keeps the new content, and the
// settle, asking the server, keeps the new row). The client is told of the
// loss each time.
class ChildKilledInAReplacesEnd : public ChildKilledInItsEnd {};

TEST_P(ChildKilledInAReplacesEnd, AtEachStepTheRowNamesTheContentTheServerKept)
{
    const struct {
        const char *step;
        const char *kept;
    } cases[] = {
        {"endtrans-recording", "old"},
        {"endtrans-committed", "old"},
        {"endtrans-sent", "new"},
    };
    uint64_t seed = 5;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        const auto [before, after] = TwoContents(seed++);
        const size_t children = system_.ProcessesOf("KQZOLLCH").size();
        Client first;
        ASSERT_EQ(first.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
        std::string id;
        ASSERT_EQ(first.StorePart(before, kRep, &id), "") << system_.Logs();
        fs::remove(Marker(c.step));
        const std::string problem = ReplacePart(first, id, after);
        EXPECT_NE(problem, "") << "the replace was acknowledged although its library child was killed";
        EXPECT_TRUE(fs::exists(Marker(c.step))) << "the child did not reach the step";
        first.End();
        ASSERT_TRUE(RunsIn(system_, "KQZOLLCH", children, std::chrono::seconds(60)));
        ExpectTheRowNamesTheContent(system_, id, before, after, problem, c.kept);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ChildKilledInAReplacesEnd, KQZ_SYSTEM_BACKENDS, BackendCaseName);

// The library's commit of a replace made slow (a deferred trigger on the part
// rows' updates), so that its child is killed between that commit and its
// word to the server: the processor puts the old content back, and so does
// the settle with the row.
class ReplaceKilledAfterCommit : public SystemTest {
protected:
    void SetUp() override
    {
        if (GetParam() != kqz::sql::Backend::kPostgres)
            GTEST_SKIP() << "the slow commit is a PostgreSQL trigger";
        for (const std::string &sql : SlowCommitSql())
            options_.librarySql.push_back(sql);
        options_.librarySql.push_back("CREATE CONSTRAINT TRIGGER kqz_slow_commit AFTER UPDATE ON QDTPARTS DEFERRABLE "
                                      "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION kqz_slow_commit()");
        SystemTest::SetUp();
    }
};

TEST_P(ReplaceKilledAfterCommit, TheOldRowComesBackWithTheOldContent)
{
    const auto [before, after] = TwoContents(9);
    Client c;
    ASSERT_EQ(c.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
    std::string id;
    ASSERT_EQ(c.StorePart(before, kRep, &id), "");
    const std::vector<pid_t> children = system_.ProcessesOf("KQZOLLCH");
    std::string problem;
    ASSERT_EQ(SlowCommits(system_, SlowIn::kLibrary, true), 0);
    std::thread replace([&] { problem = ReplacePart(c, id, after); });
    // The replace is answered well within the time; the commit is sleeping.
    std::this_thread::sleep_for(Ms(kCommitSleepSeconds * 1000 / 2));
    for (pid_t child : children)
        kill(child, SIGKILL);
    replace.join();
    // The commit on its way keeps sleeping for the row it is at; those after it and the
    // next stores are quick.
    EXPECT_EQ(SlowCommits(system_, SlowIn::kLibrary, false), 0);
    EXPECT_NE(problem, "") << "the replace was acknowledged although its library child was killed";
    ASSERT_TRUE(RunsIn(system_, "KQZOLLCH", children.size(), std::chrono::seconds(60)));
    // The commit the killed child began ends on its own (a trigger sleeps for each row it updated).
    std::this_thread::sleep_for(std::chrono::seconds(2 * kCommitSleepSeconds));
    c.End();
    ExpectTheRowNamesTheContent(system_, id, before, after, problem, "old");
}

INSTANTIATE_TEST_SUITE_P(Backends, ReplaceKilledAfterCommit, KQZ_SYSTEM_BACKENDS, BackendCaseName);

// The object server's commit of a replace made slow (on its object rows'
// updates), so that its processors are killed while the replace's commit is
// on its way: the library, told of the loss, keeps the old row, and the
// server puts the old content back (the row's journal brings the old stamp
// back with it).
class ProcessorKilledInAReplacesCommit : public SystemTest {
protected:
    void SetUp() override
    {
        if (GetParam() != kqz::sql::Backend::kPostgres)
            GTEST_SKIP() << "the slow commit is a PostgreSQL trigger";
        for (const std::string &sql : SlowCommitSql())
            options_.objectSql.push_back(sql);
        options_.objectSql.push_back("CREATE CONSTRAINT TRIGGER kqz_slow_commit AFTER UPDATE OF OBJ_CONTENTSTAMP ON "
                                     "BASE_OBJECTS DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION "
                                     "kqz_slow_commit()");
        SystemTest::SetUp();
    }
};

TEST_P(ProcessorKilledInAReplacesCommit, TheOldRowKeepsTheOldContent)
{
    const auto [before, after] = TwoContents(11);
    Client c;
    ASSERT_EQ(c.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
    std::string id;
    ASSERT_EQ(c.StorePart(before, kRep, &id), "");
    const std::vector<pid_t> processors = system_.ProcessesOf("KQZOLBPR");
    std::string problem;
    ASSERT_EQ(SlowCommits(system_, SlowIn::kObjectServer, true), 0);
    std::thread replace([&] { problem = ReplacePart(c, id, after); });
    std::this_thread::sleep_for(Ms(kCommitSleepSeconds * 1000 / 2));
    for (pid_t processor : processors)
        kill(processor, SIGKILL);
    replace.join();
    // The commit on its way keeps sleeping for the row it is at; those after it and the
    // next stores are quick.
    EXPECT_EQ(SlowCommits(system_, SlowIn::kObjectServer, false), 0);
    EXPECT_NE(problem, "") << "the replace was acknowledged although its processor was killed";
    ASSERT_TRUE(RunsIn(system_, "KQZOLBPR", processors.size(), std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::seconds(kCommitSleepSeconds));
    c.End();
    ExpectTheRowNamesTheContent(system_, id, before, after, problem, "old");
}

INSTANTIATE_TEST_SUITE_P(Backends, ProcessorKilledInAReplacesCommit, KQZ_SYSTEM_BACKENDS, BackendCaseName);

// The server's settle of a replace's commit made slow (as for the store
// above, on the removal of the target's journalled old row alone, so that the
// temporary object's settle before it is quick) and the server taken down
// meanwhile: the library cannot reach it for the take-back while the commit
// lands, so the replace is left in the record for the next session to that
// server, which asks what the server holds: the new content, whose row stays.
class ReplaceServerDownAfterItsCommit : public SystemTest {
protected:
    void SetUp() override
    {
        if (GetParam() != kqz::sql::Backend::kPostgres)
            GTEST_SKIP() << "the slow commit is a PostgreSQL trigger";
        options_.indexClass = false;
        for (const std::string &sql : SlowCommitSql())
            options_.objectSql.push_back(sql);
        options_.objectSql.push_back("CREATE CONSTRAINT TRIGGER kqz_slow_commit AFTER DELETE ON BASE_CLAIMFILES "
                                     "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW WHEN (OLD.CLF_KIND = " +
                                     std::to_string(kJournalledOldRow) + ") EXECUTE FUNCTION kqz_slow_commit()");
        SystemTest::SetUp();
    }
};

TEST_P(ReplaceServerDownAfterItsCommit, TheNextSessionAsksWhichContentTheServerKept)
{
    const auto [before, after] = TwoContents(13);
    Client c;
    ASSERT_EQ(c.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
    std::string id;
    ASSERT_EQ(c.StorePart(before, kRep, &id), "");
    std::string problem;
    ASSERT_EQ(SlowCommits(system_, SlowIn::kObjectServer, true), 0);
    std::thread replace([&] { problem = ReplacePart(c, id, after); });
    std::this_thread::sleep_for(Ms(kCommitSleepSeconds * 1000 / 2));
    std::string why;
    ASSERT_TRUE(system_.KillMonitorAndRecover(&why)) << why;
    replace.join();
    // The commit on its way keeps sleeping for the row it is at; those after it and the
    // next stores are quick.
    EXPECT_EQ(SlowCommits(system_, SlowIn::kObjectServer, false), 0);
    EXPECT_NE(problem, "") << "the replace was acknowledged although its server went down";
    std::ifstream record(system_.root() + "/LOG/" + LS_RECONCILE_LOG);
    bool unreached = false;
    for (std::string line; std::getline(record, line);)
        unreached = unreached || line.find("|PARTS TAKEN BACK HERE, REPLACES UNSETTLED") != std::string::npos;
    EXPECT_TRUE(unreached) << "the take-back reached the server";
    c.End();
    std::this_thread::sleep_for(std::chrono::seconds(kCommitSleepSeconds));
    ExpectTheRowNamesTheContent(system_, id, before, after, problem, "new");
}

INSTANTIATE_TEST_SUITE_P(Backends, ReplaceServerDownAfterItsCommit, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit

int main(int argc, char **argv)
{
    if (argc == 6 && std::strcmp(argv[1], "client") == 0)
        return kqz::syskit::RunClient(std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10), std::atoi(argv[4]),
                                      argv[5]);
    signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
