// The jobber as a process of its own: started by a stand-in of the main
// program that runs the start handshake on <server>DISTINIT and hears the
// consumer's events on <server>CONS, over a freshly created library database
// on each backend the test is built for.
#include "chkit.h"
#include "kqzlljb.h"
#include "kqzlljbgen.h"

#include "kqzllchmsg.h"
#include "kqzlibdb.h"
#include "kqzlli.h"
#include "kqzmem.h"
#include "orderstest.h"

#include "kqz/dos.h"
#include "kqz/kqzroot.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using kqz::llch::kEventSize;
using kqz::llch::kEvStart;

namespace {

constexpr const char *kServer = "LIBSRVJ";
constexpr uint16_t kReady = kqz::lljb::kEvJobberReady, kStopping = kqz::lljb::kEvJobberStopping;
constexpr ULONG kModuleNoticeSize = 1086;

uint16_t MessageCode(const void *msg)
{
    ISOMSGHDR h;
    std::memcpy(&h, msg, sizeof h);
    return h.usCode;
}

// The main program as far as a jobber needs it: the memory group with the
// catalogue tables, the start endpoint <server>DISTINIT, the consumer
// <server>CONS, and a session to the jobber's endpoint for jobs.
class JobberMain {
public:
    ~JobberMain() { Stop(); }

    int Start(const std::string &server)
    {
        server_ = server;
        const int rc = kqz::chkit::CreateServerTables(server, "OKVCONFIG", &group_, &tables_);
        memory_ = group_ != 0;
        if (rc != 0)
            return rc;
        if (APIRET rc = IsoConnect((server + "MAIN").c_str(), &conn_))
            return static_cast<int>(rc);
        for (auto [name, srv] : {std::pair{server + "DISTINIT", &dist_}, std::pair{server + "CONS", &cons_}})
            if (APIRET rc = IsoInitServer(conn_, name.c_str(), 0, 0, ISO_EP_QUEUE, 0, 0, 0, srv))
                return static_cast<int>(rc);
        threads_.emplace_back([this] { DistLoop(); });
        threads_.emplace_back([this] { ConsumerLoop(); });
        return 0;
    }

    // Starts the jobber with the arguments and waits for its start message:
    // its code (10000 ready, 10001 failed), or 0 when none came.
    int StartJobber(const std::vector<std::string> &args)
    {
        std::vector<const char *> argv;
        for (const std::string &a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        RESULTCODES res{};
        char obj[256];
        if (DosExecPgm(obj, sizeof obj, EXEC_ASYNC, argv.data(), nullptr, &res, "KQZOLLJB") != NO_ERROR)
            return -1;
        pid_ = static_cast<pid_t>(res.codeTerminate);
        std::unique_lock lk(mu_);
        cv_.wait_for(lk, std::chrono::seconds(30), [&] { return startResult_ != 0 || !DosProcessAlive(pid_); });
        return startResult_;
    }

    // Sends a job as a server process does: 0 or the send's code.
    APIRET Submit(uint16_t code, const void *data = nullptr)
    {
        if (!block_.hJobberSession &&
            kqz::orderstest::OpenClient(conn_, (server_ + "JOBBER").c_str(), &jobs_) != NO_ERROR)
            return ISO_RC_NOT_REACHED;
        block_.hJobberSession = jobs_;
        return LLsSubmitJob(code, data, &block_);
    }
    // Sends a message of cb bytes on the job session carrying a job code at 16,
    // as a job's would, under an isolator code: 0 or the send's code.
    APIRET SendRaw(ULONG cb, uint16_t code, uint16_t isoCode = ISO_MSG_APPL)
    {
        if (Submit(0) != NO_ERROR) // opens the session; a job 0 is unknown and only reported
            return ISO_RC_NOT_REACHED;
        auto *m = static_cast<uint8_t *>(IsoAllocMsg(jobs_, isoCode, cb));
        if (!m)
            return ISO_RC_NO_MEMORY;
        std::memset(m + sizeof(ISOMSGHDR), 0, cb - sizeof(ISOMSGHDR));
        std::memcpy(m + offsetof(LS_JOB_MESSAGE, usJobCode), &code, sizeof code);
        const APIRET rc = IsoSend(jobs_, 0, cb, m, ISO_SEND_WHOLE);
        if (rc != NO_ERROR)
            IsoFreeMsg(jobs_, m);
        return rc;
    }
    // The jobber's answer on the job session.
    bool Answer(kqz::llch::Event &e, ULONG ms = 30000)
    {
        void *msg = nullptr;
        ULONG cb = 0;
        if (!jobs_ || IsoReceive(jobs_, ms, &msg, &cb, nullptr) != NO_ERROR || !msg)
            return false;
        e = kqz::llch::DecodeEvent(msg, cb);
        const bool whole = cb == kEventSize;
        IsoFreeMsg(jobs_, msg);
        return whole;
    }

    bool WaitEvent(uint16_t code, size_t n = 1, int ms = 30000)
    {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return CountLocked(code) >= n; });
    }
    size_t Count(uint16_t code)
    {
        std::lock_guard lk(mu_);
        return CountLocked(code);
    }
    // The jobber's exit status, or -1 when it still runs after the wait.
    int WaitExit(int ms = 30000)
    {
        for (int waited = 0; pid_ > 0 && waited <= ms; waited += 20) {
            RESULTCODES res{};
            PID got = 0;
            if (DosWaitChild(DCWA_PROCESS, DCWW_NOWAIT, &res, &got, pid_) == NO_ERROR) {
                pid_ = 0;
                return res.codeTerminate == TC_EXIT ? static_cast<int>(res.codeResult) : 0x100;
            }
            DosSleep(20);
        }
        return -1;
    }
    pid_t Pid() const { return pid_; }
    LS_SESSION_DATA *Block() { return &block_; }

    void Stop()
    {
        if (pid_ > 0 && DosProcessAlive(pid_)) {
            kill(pid_, SIGKILL);
            WaitExit(5000);
        }
        stop_ = true;
        for (std::thread &t : threads_)
            t.join();
        threads_.clear();
        if (jobs_)
            IsoEndClient(conn_, jobs_);
        jobs_ = nullptr;
        for (ISOSERVER **srv : {&dist_, &cons_})
            if (*srv) {
                IsoEndServer(conn_, *srv);
                *srv = nullptr;
            }
        if (conn_)
            IsoDisconnect(conn_);
        conn_ = nullptr;
        if (memory_) {
            LLiDetachMemoryTables();
            while (MemTerminate() == 0) {
            }
            memory_ = false;
        }
    }

private:
    size_t CountLocked(uint16_t code) const
    {
        return static_cast<size_t>(std::count(events_.begin(), events_.end(), code));
    }
    void Receive(ISOSERVER *srv, const std::function<void(void *msg, ULONG cb, HISO from)> &take)
    {
        kqz::chkit::ReceiveUntil(srv, stop_, take);
    }
    void DistLoop()
    {
        Receive(dist_, [&](void *msg, ULONG cb, HISO from) {
            // The 60-byte events, and the 1086-byte notices of module builds (code at the same place).
            if (MessageCode(msg) == ISO_MSG_APPL && (cb == kEventSize || cb == kModuleNoticeSize)) {
                const kqz::llch::Event ev = kqz::llch::DecodeEvent(msg, cb);
                if (ev.code == kEvStart && ev.name == kqz::lljb::kName) {
                    auto *r = static_cast<uint8_t *>(IsoAllocMsg(from, ISO_MSG_APPL, kqz::llch::kStartAnswerSize));
                    kqz::llch::EncodeStartAnswer(r, {static_cast<uint32_t>(group_), static_cast<uint32_t>(tables_)});
                    if (IsoSend(from, 0, kqz::llch::kStartAnswerSize, r, ISO_SEND_WHOLE) != NO_ERROR)
                        IsoFreeMsg(from, r);
                }
                std::lock_guard lk(mu_);
                startResult_ = ev.code;
                cv_.notify_all();
            }
            IsoFreeMsg(dist_, msg);
        });
    }
    void ConsumerLoop()
    {
        Receive(cons_, [&](void *msg, ULONG cb, HISO) {
            // The 60-byte events, and the 1086-byte notices of module builds (code at the same place).
            if (MessageCode(msg) == ISO_MSG_APPL && (cb == kEventSize || cb == kModuleNoticeSize)) {
                std::lock_guard lk(mu_);
                events_.push_back(kqz::llch::DecodeEvent(msg, cb).code);
                if (cb == kModuleNoticeSize)
                    notices_.push_back(ReadNotice(static_cast<const uint8_t *>(msg)));
                cv_.notify_all();
            }
            IsoFreeMsg(cons_, msg);
        });
    }

    std::string server_;
    LS_SESSION_DATA block_{};
    ISOCONNECTION *conn_ = nullptr;
    ISOSERVER *dist_ = nullptr, *cons_ = nullptr;
    ISOSESSION *jobs_ = nullptr;
    unsigned long group_ = 0, tables_ = 0;
    bool memory_ = false;
    pid_t pid_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
    std::mutex mu_;
    std::condition_variable cv_;
    int startResult_ = 0;
    std::vector<uint16_t> events_;
    std::vector<std::string> notices_;

public:
    // The module-status notices heard, each as "event class name name status".
    std::vector<std::string> Notices()
    {
        std::lock_guard lk(mu_);
        return notices_;
    }

private:
    // The notice's fields at the places the consumer reads them.
    static std::string ReadNotice(const uint8_t *m)
    {
        auto text = [&](size_t at) {
            return std::string(reinterpret_cast<const char *>(m + at),
                               strnlen(reinterpret_cast<const char *>(m + at), 9));
        };
        uint16_t event, number, status;
        std::memcpy(&event, m + 16, 2);
        std::memcpy(&number, m + 62, 2);
        std::memcpy(&status, m + 82, 2);
        return std::to_string(event) + " " + std::to_string(number) + " " + text(64) + " " + text(73) + " " +
               std::to_string(static_cast<int16_t>(status));
    }
};

std::string Slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Jobber : public kqz::chkit::ServerTest {
protected:
    Jobber() : ServerTest(kServer) {}
    void TearDown() override
    {
        jm_.Stop();
        unsetenv("KQZREFRESHCHECK");
        unsetenv("KQZREFRESHDELAY");
        ServerTest::TearDown();
    }
    // The stand-in and a ready jobber.
    void StartJobber()
    {
        ASSERT_EQ(jm_.Start(kServer), 0);
        ASSERT_EQ(jm_.StartJobber({kServer}), kEvStart) << Slurp(root + "/LOG/KQZFFLOG.LOG");
        ASSERT_TRUE(jm_.WaitEvent(kReady));
    }
    // Whether the problem log holds a report of the number.
    bool Reported(ULONG msg)
    {
        std::ifstream log(root + "/LOG/KQZFFLOG.LOG");
        const std::string code = "|" + std::to_string(msg) + "|";
        for (std::string line; std::getline(log, line);)
            if (line.find(code) != std::string::npos)
                return true;
        return false;
    }
    // The stop job: the consumer hears 10046, the stopper gets 10006 "JOBBER",
    // and the jobber ends without errors.
    void StopJobber()
    {
        ASSERT_EQ(jm_.Submit(kqz::lljb::kJobStop), 0u);
        kqz::llch::Event answer;
        ASSERT_TRUE(jm_.Answer(answer));
        EXPECT_EQ(answer.code, kqz::lljb::kEvStopped);
        EXPECT_EQ(answer.name, "JOBBER");
        EXPECT_EQ(static_cast<pid_t>(answer.pid), jm_.Pid());
        EXPECT_TRUE(jm_.WaitEvent(kStopping));
        EXPECT_EQ(jm_.WaitExit(), 0);
    }
    JobberMain jm_;
};

// Without its argument the jobber reports 7499 and ends with 7456.
TEST_P(Jobber, WithoutAnArgumentItReportsAndEnds)
{
    const char *none[] = {nullptr};
    RESULTCODES res{};
    char obj[64];
    ASSERT_EQ(DosExecPgm(obj, sizeof obj, EXEC_SYNC, none, nullptr, &res, "KQZOLLJB"), 0u);
    EXPECT_EQ(res.codeTerminate, TC_EXIT);
    EXPECT_EQ(res.codeResult, kqz::lljb::kRcExit);
    EXPECT_TRUE(Reported(kqz::lljb::kRcNoArgument));
}

// An unknown job is logged as unrecognized (7517) and the jobber waits for the
// next one; the stop job ends it, telling the consumer and the stopper.
TEST_P(Jobber, AnUnknownJobIsReportedAndTheStopJobEndsIt)
{
    ASSERT_NO_FATAL_FAILURE(StartJobber());
    ASSERT_EQ(jm_.Submit(10030), 0u);
    ASSERT_TRUE(jm_.WaitEvent(kReady, 2));
    EXPECT_TRUE(Reported(kqz::lljb::kRcUnknownJob));
    EXPECT_EQ(jm_.Count(kStopping), 0u);
    // A job is 175 bytes: a shorter or longer message with the stop's code is dropped (the
    // server's stop event of 60 bytes alone stops the jobber, below).
    for (ULONG cb : {ULONG{LLS_JOB_MESSAGE_SIZE - 1}, ULONG{LLS_JOB_MESSAGE_SIZE + 1}})
        ASSERT_EQ(jm_.SendRaw(cb, kqz::lljb::kJobStop), 0u) << cb;
    ASSERT_TRUE(jm_.WaitEvent(kReady, 4)); // after each of the two jobs 0
    DosSleep(200);
    EXPECT_EQ(jm_.Count(kStopping), 0u);
    EXPECT_TRUE(DosProcessAlive(jm_.Pid()));
    ASSERT_NO_FATAL_FAILURE(StopJobber());
}

// The server's shutdown stops the jobber with its 60-byte event of the stop's code:
// the jobber ends as the stop job ends it, telling the consumer and the stopper.
TEST_P(Jobber, TheServersStopEventEndsIt)
{
    ASSERT_NO_FATAL_FAILURE(StartJobber());
    ASSERT_EQ(jm_.SendRaw(kEventSize, kqz::lljb::kJobStop), 0u);
    kqz::llch::Event answer;
    ASSERT_TRUE(jm_.Answer(answer));
    EXPECT_EQ(answer.code, kqz::lljb::kEvStopped);
    EXPECT_EQ(answer.name, "JOBBER");
    EXPECT_TRUE(jm_.WaitEvent(kStopping));
    EXPECT_EQ(jm_.WaitExit(), 0);
}

// Only the isolator's notice ends a session: a stop job under a notice's code
// is no job, and the session goes on to the next one.
TEST_P(Jobber, AJobUnderANoticesCodeIsNoJobAndEndsNoSession)
{
    ASSERT_NO_FATAL_FAILURE(StartJobber());
    const uint16_t codes[] = {ISO_MSG_ENDCLIENT, ISO_MSG_DEFENDCLIENT, ISO_MSG_INITCLIENT, ISO_MSG_LOSTCLIENT,
                              ISO_MSG_LOSTSERVER};
    for (uint16_t code : codes)
        ASSERT_EQ(jm_.SendRaw(LLS_JOB_MESSAGE_SIZE, kqz::lljb::kJobStop, code), 0u) << code;
    ASSERT_EQ(jm_.Submit(10030), 0u);
    // Ready at the start, after each job 0 that opened a raw send, and after the last job.
    ASSERT_TRUE(jm_.WaitEvent(kReady, std::size(codes) + 2));
    EXPECT_EQ(jm_.Count(kStopping), 0u);
    EXPECT_TRUE(DosProcessAlive(jm_.Pid()));
    ASSERT_NO_FATAL_FAILURE(StopJobber());
}

// Jobs come only from the server's own processes: a stop job from a process
// the server did not start is dropped, unanswered, and the jobber serves on.
TEST_P(Jobber, AJobFromAStrangerIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(StartJobber());
    // A grandchild, handed to another parent when its own parent ends.
    const std::string status = root + "/foreign.status";
    const pid_t middle = fork();
    if (middle == 0) {
        if (fork() == 0) {
            const char *argv[] = {KQZ_JB_FOREIGN, kServer, "10006", nullptr};
            const int out = ::open(status.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // The helper's status is written by a shell-less wrapper: this process.
            const pid_t helper = fork();
            if (helper == 0) {
                execv(KQZ_JB_FOREIGN, const_cast<char *const *>(argv));
                _exit(120);
            }
            int st = 0;
            waitpid(helper, &st, 0);
            const char c = static_cast<char>('0' + (WIFEXITED(st) ? WEXITSTATUS(st) : 9));
            (void)!::write(out, &c, 1);
            ::close(out);
            _exit(0);
        }
        _exit(0);
    }
    int st = 0;
    waitpid(middle, &st, 0);
    std::string got;
    for (int i = 0; i < 300 && got.empty(); ++i) {
        DosSleep(50);
        got = Slurp(status);
    }
    EXPECT_EQ(got, "0"); // sent, and never answered
    EXPECT_EQ(jm_.Count(kStopping), 0u);
    EXPECT_TRUE(DosProcessAlive(jm_.Pid()));

    // Another process the main program started (as a child processor is) is heard.
    const char *argv[] = {kServer, "10006", nullptr};
    RESULTCODES res{};
    char obj[64];
    ASSERT_EQ(DosExecPgm(obj, sizeof obj, EXEC_SYNC, argv, nullptr, &res, KQZ_JB_FOREIGN), 0u);
    EXPECT_EQ(res.codeResult, 1u); // answered
    EXPECT_TRUE(jm_.WaitEvent(kStopping));
    EXPECT_EQ(jm_.WaitExit(), 0);
}

// A jobber that cannot use the library database tells its main program with
// the start result 10001, reports 7508 and ends with 7456.
TEST_P(Jobber, AJobberWithoutItsDatabaseSaysSo)
{
    ASSERT_EQ(jm_.Start(kServer), 0);
    const bool lite = target.pg_conninfo.empty();
    const std::string file = root + "/DB/" + kServer + ".db";
    if (lite) {
        ASSERT_EQ(std::rename(file.c_str(), (file + ".away").c_str()), 0);
    } else {
        setenv("KQZ_LIBDB_SCHEMA", (target.pg_schema + "_never").c_str(), 1);
    }
    EXPECT_EQ(jm_.StartJobber({kServer}), kqz::lljb::kEvFailed);
    EXPECT_EQ(jm_.WaitExit(), static_cast<int>(kqz::lljb::kRcExit));
    EXPECT_TRUE(Reported(kqz::lljb::kRcDatabase));
    EXPECT_EQ(jm_.Count(kReady), 0u);
    if (lite) {
        ASSERT_EQ(std::rename((file + ".away").c_str(), file.c_str()), 0);
    }
}

// A jobber whose main program is gone ends by itself.
TEST_P(Jobber, AJobberEndsWhenItsMainProgramIsGone)
{
    ASSERT_EQ(jm_.Start(kServer), 0);
    char program[4096];
    ASSERT_EQ(KqzFindRootFile("BIN", "KQZOLLJB", program, sizeof program), 0u);
    const char *argv[] = {program, kServer, nullptr};
    int pids[2];
    ASSERT_EQ(pipe(pids), 0);
    // The jobber's main program stands in as a process of its own that the test kills.
    const pid_t starter = fork();
    if (starter == 0) {
        const pid_t jobber = fork();
        if (jobber == 0) {
            execv(program, const_cast<char *const *>(argv));
            _exit(120);
        }
        (void)!::write(pids[1], &jobber, sizeof jobber);
        for (;;)
            pause();
    }
    pid_t jobber = 0;
    ASSERT_EQ(::read(pids[0], &jobber, sizeof jobber), static_cast<ssize_t>(sizeof jobber));
    ::close(pids[0]);
    ::close(pids[1]);
    EXPECT_TRUE(jm_.WaitEvent(kReady));
    kill(starter, SIGKILL);
    waitpid(starter, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        DosSleep(50);
        gone = !DosProcessAlive(jobber);
    }
    EXPECT_TRUE(gone);
    if (!gone)
        kill(jobber, SIGKILL);
}

// A table a process marked stale is reloaded by the refresh thread (intervals
// shortened); the active-user and control tables never are. The refresh thread
// ends before the jobber leaves the tables.
TEST_P(Jobber, AStaleTableIsReloadedButNeverTheActiveUserOrControlTable)
{
    setenv("KQZREFRESHCHECK", "50", 1);
    setenv("KQZREFRESHDELAY", "100", 1);
    ASSERT_NO_FATAL_FAILURE(StartJobber());
    auto clean = [](uint16_t t) { return LLiTableClean(LLiGetMemTable(t)) == 1; };
    ASSERT_TRUE(clean(LS_TABLE_PATRONS));
    ASSERT_TRUE(clean(LS_TABLE_QRYEXPR) && clean(LS_TABLE_STATQRYS));
    for (uint16_t t :
         {LS_TABLE_PATRONS, LS_TABLE_PRIVS, LS_TABLE_QRYEXPR, LS_TABLE_STATQRYS, LS_TABLE_ACTVUSER, LS_TABLE_CONTROL})
        ASSERT_EQ(LLiInvalidateMemoryTable(jm_.Block(), t), 0);
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_FALSE(clean(LS_TABLE_PATRONS));
    bool reloaded = false;
    for (int i = 0; i < 400 && !reloaded; ++i) {
        DosSleep(50);
        reloaded =
            clean(LS_TABLE_PATRONS) && clean(LS_TABLE_PRIVS) && clean(LS_TABLE_QRYEXPR) && clean(LS_TABLE_STATQRYS);
    }
    EXPECT_TRUE(reloaded);
    // Several more rounds of the thread.
    DosSleep(500);
    EXPECT_FALSE(clean(LS_TABLE_ACTVUSER));
    EXPECT_FALSE(clean(LS_TABLE_CONTROL));
    ASSERT_NO_FATAL_FAILURE(StopJobber());
}

// The start job writes the bind list with the server's own packages and the
// bind file of every valid module, loads the valid modules, and deletes the
// module files that no class or view names any more, with their bind files;
// a name whose id characters hold letters is read as base-36 ("00A" is 10).
TEST_P(Jobber, TheStartJobWritesTheBindListLoadsModulesAndDeletesStaleOnes)
{
    // Class 10 names KQZA00A1, its view 4 KQZV0041; both valid.
    ASSERT_EQ(LdbInsertClassDefs(nullptr, 10, 0, "AVT00010", "ICV00010", "KQZA00A1", 0, 0, 1, 1, 1, 1, 10, 0, 1), 0);
    // Class 12 names KQZA00C0, valid, but its file is one others may write.
    ASSERT_EQ(LdbInsertClassDefs(nullptr, 12, 0, "AVT00012", "ICV00012", "KQZA00C0", 0, 0, 0, 1, 1, 1, 10, 0, 1), 0);
    ASSERT_EQ(LdbInsertViewDefs(nullptr, 4, 10, "ICV00004", 1, 0, 1, 0), 0);
    ASSERT_EQ(LdbUpdateViewDLLInfo(nullptr, 0, 10, 4, 1, 0, 0, "KQZV0041", "KQZV0040"), 0);
    ASSERT_EQ(LdbCommit(), 0);

    const std::string dir = kqz::libdb::ModuleDirectory(kServer);
    fs::create_directories(dir);
    // The server's own folder and files: no one else may write them.
    const fs::perms own = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir, own);
    auto put = [&](const std::string &name, bool module) {
        if (module) {
            fs::copy_file(KQZ_JB_TESTMOD, dir + name + ".so");
            fs::permissions(dir + name + ".so", own);
        } else {
            std::ofstream(dir + name + ".so") << "old module\n";
        }
        std::ofstream(dir + name + ".BND") << "bind file\n";
    };
    put("KQZA00A1", true);
    put("KQZV0041", true);
    put("KQZA00A0", false); // class 10's earlier module
    put("KQZA00B0", false); // class 11: no such class
    put("KQZV0040", false); // view 4's earlier module
    put("KQZA0a10", false); // not a module name of ours: left alone
    put("KQZA00C0", true);
    fs::permissions(dir + "KQZA00C0.so", fs::perms::others_write, fs::perm_options::add);

    ASSERT_NO_FATAL_FAILURE(StartJobber());
    ASSERT_EQ(jm_.Submit(LLS_JOB_GENERATE_ALL), 0u);
    ASSERT_TRUE(jm_.WaitEvent(kReady, 2));

    const std::string expected = "KQZOLLI1.bnd\n+KQZOLLI2.bnd\n+KQZOLLI3.bnd\n+KQZOLLI4.bnd\n+KQZOLLQ1.bnd\n"
                                 "+KQZOLLQ2.bnd\n+KQZOLLQ3.bnd\n+KQZOLLQ4.bnd\n+KQZOLLUQ.bnd\n+" +
                                 dir + "KQZA00A1.BND\n+" + dir + "KQZA00C0.BND\n+" + dir + "KQZV0041.BND\n";
    EXPECT_EQ(Slurp(root + "/BIND/" + kServer + ".BSP"), expected);

    for (const char *gone : {"KQZA00A0", "KQZA00B0", "KQZV0040"}) {
        EXPECT_FALSE(fs::exists(dir + gone + ".so")) << gone;
        EXPECT_FALSE(fs::exists(dir + gone + ".BND")) << gone;
    }
    for (const char *kept : {"KQZA00A1", "KQZV0041", "KQZA0a10"}) {
        EXPECT_TRUE(fs::exists(dir + kept + ".so")) << kept;
        EXPECT_TRUE(fs::exists(dir + kept + ".BND")) << kept;
    }
    const std::string maps = Slurp("/proc/" + std::to_string(jm_.Pid()) + "/maps");
    EXPECT_NE(maps.find(dir + "KQZA00A1.so"), std::string::npos);
    EXPECT_NE(maps.find(dir + "KQZV0041.so"), std::string::npos);
    EXPECT_EQ(maps.find(dir + "KQZA00C0.so"), std::string::npos) << "a module others may write is not run";

    // A class whose module is no longer valid leaves the list at the next job that rewrites it.
    ASSERT_EQ(LdbUpdateClassDLLInfo(nullptr, 1, 10, 2, 7376, 0, "KQZA00A2"), 0);
    ASSERT_EQ(jm_.Submit(LLS_JOB_GENERATE_CLASSES), 0u);
    ASSERT_TRUE(jm_.WaitEvent(kReady, 3));
    EXPECT_EQ(Slurp(root + "/BIND/" + kServer + ".BSP"),
              kqz::libdb::BindListText({dir + "KQZA00C0.BND", dir + "KQZV0041.BND"}));
    ASSERT_NO_FATAL_FAILURE(StopJobber());
}

// Module names are read as base-36 ids of their prefix; anything else is no
// module name.
TEST(JobberModuleNames, IdsAreBase36)
{
    const struct {
        const char *name, *prefix;
        int id; // -1: no module name
    } cases[] = {
        {"KQZA0001", "KQZA", 0},     {"KQZA00A1", "KQZA", 10},  {"KQZV00Z0", "KQZV", 35}, {"KQZA0100", "KQZA", 36},
        {"KQZAPA70", "KQZA", 32767}, {"KQZAPA80", "KQZA", -1},  {"KQZA0a10", "KQZA", -1}, {"KQZV0010", "KQZA", -1},
        {"KQZA001", "KQZA", -1},     {"KQZA00101", "KQZA", -1}, {"KQZA00/1", "KQZA", -1}, {"KQZA001a", "KQZA", -1},
    };
    for (const auto &c : cases) {
        const auto id = kqz::lljb::ModuleId(c.name, c.prefix);
        if (c.id < 0)
            EXPECT_FALSE(id.has_value()) << c.name;
        else
            EXPECT_EQ(id.value_or(-1), c.id) << c.name;
    }
}

// Until a jobber has written the bind list, the database creation tool writes
// the default one; it never replaces a list that is there. (The list does not
// depend on the backend; the tool runs on the embedded one.)
TEST_P(Jobber, TheCreationToolWritesTheDefaultBindListOnlyWhenThereIsNone)
{
    if (!target.pg_conninfo.empty())
        GTEST_SKIP() << "the bind list is the same on every backend";
    setenv("KQZ_INIT_PUBLIC_PASSWORD", "public", 1);
    setenv("KQZ_INIT_ADMIN_PASSWORD", "admin", 1);
    char tool[4096];
    ASSERT_EQ(KqzFindRootFile("BIN", "kqzlibdbcreate", tool, sizeof tool), 0u);
    auto create = [&](const char *name) {
        const char *argv[] = {name, nullptr};
        RESULTCODES res{};
        char obj[64];
        EXPECT_EQ(DosExecPgm(obj, sizeof obj, EXEC_SYNC, argv, nullptr, &res, tool), 0u);
        return res.codeResult;
    };
    ASSERT_EQ(create("NEWLIB"), 0u);
    const std::string list = Slurp(root + "/BIND/NEWLIB.BSP");
    EXPECT_EQ(list, kqz::libdb::BindListText({}));
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 9);

    const std::string jobbers = "KQZOLLI1.bnd\n+/a/module/KQZA0011.bnd\n";
    std::ofstream(root + "/BIND/NEWLIB2.BSP") << jobbers;
    ASSERT_EQ(create("NEWLIB2"), 0u);
    EXPECT_EQ(Slurp(root + "/BIND/NEWLIB2.BSP"), jobbers);
    unsetenv("KQZ_INIT_PUBLIC_PASSWORD");
    unsetenv("KQZ_INIT_ADMIN_PASSWORD");
}

// A class marked for generation is built by the running jobber: the consumer
// hears the start and the end, the module and its bind file are all that stay,
// the module is loaded, and the bind list names its bind file.
TEST_P(Jobber, TheClassesJobBuildsAndLoadsTheModuleOfAMarkedClass)
{
    ASSERT_EQ(LdbInsertAttrDefs(nullptr, 901, 448, 1, 20, 0), 0);
    ASSERT_EQ(kqz::sql::ExecuteImmediate("CREATE TABLE AVT00101 (ITEMID CHAR(16) NOT NULL, ATTRIBUTE00901 "
                                         "VARCHAR(20), PRIMARY KEY (ITEMID))"),
              0);
    ASSERT_EQ(LdbInsertClassDefs(nullptr, 101, 0, "AVT00101", "ICV00101", "KQZA02T0", -1, 0, 0, 1, 1, 1, 10, 0, 1), 0);
    ASSERT_EQ(kqz::sql::ExecuteImmediate("INSERT INTO QDTCLASSATTRS VALUES (101, 901, 1, 1)"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    setenv("LIB", KQZ_ROOT_DLL, 1);
    ASSERT_NO_FATAL_FAILURE(StartJobber());
    ASSERT_EQ(jm_.Submit(LLS_JOB_GENERATE_CLASSES), 0u);
    ASSERT_TRUE(jm_.WaitEvent(kqz::lljb::kEvBuildEnded, 1, 60000)) << Slurp(root + "/LOG/KQZFFLOG.LOG");
    ASSERT_TRUE(jm_.WaitEvent(kReady, 2));
    EXPECT_EQ(jm_.Notices(),
              (std::vector<std::string>{"10047 101 KQZA02T0 KQZA02T0 -1", "10048 101 KQZA02T0 KQZA02T0 0"}));

    int16_t gen = -1, status = -1;
    int32_t secondary = -1;
    char name[9] = {};
    ASSERT_EQ(LdbSelectClassDLLInfo(nullptr, 101, &gen, &status, &secondary, name), 0);
    (void)LdbCommit();
    const std::string dir = kqz::libdb::ModuleDirectory(kServer);
    EXPECT_EQ(status, 0) << Slurp(dir + "KQZA02T0.LOG");
    std::vector<std::string> files;
    for (const auto &e : fs::directory_iterator(dir))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"KQZA02T0.BND", "KQZA02T0.so"}));
    EXPECT_NE(Slurp("/proc/" + std::to_string(jm_.Pid()) + "/maps").find(dir + "KQZA02T0.so"), std::string::npos);
    EXPECT_EQ(Slurp(root + "/BIND/" + kServer + ".BSP"), kqz::libdb::BindListText({dir + "KQZA02T0.BND"}));
    ASSERT_NO_FATAL_FAILURE(StopJobber());
    unsetenv("LIB");
}

INSTANTIATE_TEST_SUITE_P(Backends, Jobber, KQZ_DB_BACKENDS, BackendName);

} // namespace
