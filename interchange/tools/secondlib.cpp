#include "secondlib.h"

#include "chkit.h"
#include "stagedefs.h"
#include "syskit.h"

#include "kqzlbdb.h"

#include "kqz/dos.h"
#include "kqz/dos_file.h"
#include "kqz/kqzroot.h"
#include "kqz/sql.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace kqz::cifdemo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bounds of the waits for a server to come up or go down, generous for a loaded machine.
constexpr int kUpSeconds = 120;
constexpr int kDownSeconds = 120;
// The library server's child processors.
constexpr int kProcessors = 2;
// The object server's drives: its fixed-disk volume and its staging area,
// letters the system's own object server does not use.
constexpr char kVolumeDrive = 'F';
constexpr const char *kStaging = "T:\\STAGE\\";
constexpr const char *kStagingDir = "DRIVES/T/STAGE";
constexpr const char *kVolumeLabel = "VOLF";
constexpr unsigned kVolumeSerial = 0xABCF;

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int WaitChild(pid_t pid, int seconds)
{
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (Clock::now() < until) {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (got < 0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

bool Running(pid_t pid)
{
    return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
}

template <typename Pred>
bool WaitFor(Pred pred, int seconds)
{
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return pred();
}

// Runs body on a thread of its own, which has no database yet and gives up
// the one it used: the caller's thread keeps its own.
template <typename Body>
auto OnOwnThread(Body body)
{
    decltype(body()) result{};
    std::thread([&] { result = body(); }).join();
    return result;
}

// Statements on the calling thread's database, each committed: empty, or
// the failed statement with its message.
std::string RunAll(const std::vector<std::string> &sql)
{
    for (const std::string &s : sql)
        if (kqz::sql::ExecuteImmediate(s) != kqz::sql::kOk || kqz::sql::Commit() != kqz::sql::kOk) {
            const std::string message = kqz::sql::LastSqlca().message;
            (void)kqz::sql::Rollback();
            return s + ": " + message;
        }
    return {};
}

// The storage definitions of the system's object server with the volume moved
// to this server's drive: the same classes, groups and configuration.
std::vector<std::string> ObjectDefinitions()
{
    std::vector<std::string> sql;
    for (std::string s : Definitions()) {
        if (s.starts_with("INSERT INTO BASE_DEVMGR "))
            s = "INSERT INTO BASE_DEVMGR VALUES (1, 'KQZOHDDM', " + std::to_string(1u << (kVolumeDrive - 'A')) +
                ", 'Y', 'Fixed disk', ' ')";
        else if (s.starts_with("INSERT INTO BASE_VOLUMES "))
            s = std::string("INSERT INTO BASE_VOLUMES VALUES (10, '") + kVolumeLabel + "', " +
                std::to_string(kVolumeSerial) + ", 4, 1000000000, 900000000, 0, 1, 'A', 2, '2026-01-01', ' ')";
        sql.push_back(std::move(s));
    }
    sql.push_back("UPDATE BASE_CONTROL SET CTL_NUMPROCESSORS = 2");
    // Every storage class is served by a device manager, the remote one too.
    sql.push_back("INSERT INTO BASE_STGCLSDEV VALUES (6, 1)");
    sql.push_back(std::string("UPDATE BASE_COLLECTIONS SET COL_NAME = '") + kSecondCollection +
                  "' WHERE COL_NAME = 'COLLA'");
    return sql;
}

} // namespace

pid_t SecondLibrary::Spawn(const std::string &program, const std::vector<std::string> &args,
                           const std::vector<std::string> &env, const std::string &log)
{
    char path[1024];
    if (KqzFindRootFile("BIN", program.c_str(), path, sizeof path) != NO_ERROR)
        return -1;
    std::vector<std::string> settings(env);
    const pid_t pid = fork();
    if (pid == 0) {
        // A process group of its own, so that a terminal's signals reach the caller only.
        setpgid(0, 0);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        for (std::string &e : settings)
            putenv(e.data());
        std::vector<char *> argv{path};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(path, argv.data());
        _exit(127);
    }
    if (pid > 0)
        started_.push_back(pid);
    return pid;
}

std::vector<std::string> SecondLibrary::ServerEnv(std::vector<std::string> own) const
{
    own.insert(own.end(), env_.begin(), env_.end());
    return own;
}

bool SecondLibrary::Start(const std::string &adminPassword, std::string *why, const std::vector<std::string> &env)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    const char *root = std::getenv("KQZROOT");
    if (!root || !*root) {
        *why = "KQZROOT is not set";
        return false;
    }
    // The databases' settings of a system on PostgreSQL would reach this
    // library's tools and servers as well and name that system's schemas.
    for (const char *pg : {"KQZ_LIBDB_PG", "KQZ_OBJDB_PG"})
        if (const char *v = std::getenv(pg); v && *v) {
            *why = std::string("the second library runs beside a system on SQLite only, and ") + pg + " is set";
            return false;
        }
    root_ = root;
    env_ = env;
    fs::create_directories(root_ + "/LOG");
    return MakeDatabases(adminPassword, why) && StartObjectServer(why) && StartLibraryServer(why);
}

bool SecondLibrary::MakeDatabases(const std::string &adminPassword, std::string *why)
{
    // The initial passwords reach the database tool through its settings only.
    const std::string log = root_ + "/LOG/kqzlibdbcreate." + kSecondLibrary + ".log";
    const pid_t tool = Spawn(
        "kqzlibdbcreate", {kSecondLibrary},
        {"KQZ_INIT_PUBLIC_PASSWORD=" + kqz::syskit::RandomText(8), "KQZ_INIT_ADMIN_PASSWORD=" + adminPassword}, log);
    if (tool > 0)
        started_.pop_back();
    if (tool <= 0 || WaitChild(tool, kUpSeconds) != 0) {
        *why = "the library database was not made:\n" + ReadAll(log);
        return false;
    }
    kqz::sql::SetDatabaseConnection(kSecondLibrary, "");
    std::string failed = OnOwnThread([]() -> std::string {
        if (kqz::sql::StartUsing(kSecondLibrary) != kqz::sql::kOk)
            return std::string("library ") + kSecondLibrary + " cannot be used";
        // Object server 1 of the library's rows is the second object server.
        const std::string out = RunAll(
            {std::string("UPDATE QDTOBJECTSERVER SET OBJSERVNAME = '") + kSecondObjEndpoint + "' WHERE OBJSERVCODE = 1",
             "UPDATE QDTCNTL SET PROCESSMAX = " + std::to_string(kProcessors)});
        (void)kqz::sql::StopUsing();
        return out;
    });
    if (failed.empty())
        failed = OnOwnThread([]() -> std::string {
            if (kqz::lbdb::StartUsingNewObjectDatabase(kSecondObjServer) != 0)
                return "the object database cannot be used: " + kqz::sql::LastSqlca().message;
            kqz::lbdb::CreateSettings settings;
            settings.staging_path = kStaging;
            kqz::lbdb::CreateFailure failure;
            if (kqz::lbdb::CreateObjectDatabase(settings, &failure) != 0) {
                (void)kqz::sql::StopUsing();
                return "the object database was not made: " + failure.message;
            }
            const std::string out = RunAll(ObjectDefinitions());
            (void)kqz::sql::StopUsing();
            return out;
        });
    if (!failed.empty()) {
        *why = failed;
        return false;
    }
    fs::create_directories(root_ + "/" + kStagingDir);
    const std::string drive = root_ + "/DRIVES/" + kVolumeDrive;
    fs::create_directories(drive);
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08X", kVolumeSerial);
    std::ofstream(drive + "/" + DRIVE_LABEL_FILE) << "label=" << kVolumeLabel << "\nserial=" << serial << "\n";
    return true;
}

bool SecondLibrary::StartObjectServer(std::string *why)
{
    // The logo is acknowledged; no other box is expected.
    const std::string log = root_ + "/LOG/KQZOLBMN." + kSecondObjServer + ".log";
    monitor_ = Spawn("KQZOLBMN", {kSecondObjEndpoint, kSecondObjConfig},
                     ServerEnv({"KQZBOXANSWERS=112=OK", "QT_QPA_PLATFORM=offscreen"}), log);
    if (monitor_ <= 0) {
        *why = "KQZOLBMN was not started";
        return false;
    }
    const bool up = WaitFor(
        [&] {
            if (!Running(monitor_))
                return false;
            kqz::chkit::DirectClient probe;
            return probe.Open(kSecondObjEndpoint, 10000);
        },
        kUpSeconds);
    if (!up)
        *why = "the object server did not come up:\n" + ReadAll(log);
    return up;
}

bool SecondLibrary::StartLibraryServer(std::string *why)
{
    // The jobber builds class modules against the libraries of the build's root.
    const std::string log = root_ + "/LOG/KQZOLLMN." + kSecondLibrary + ".log";
    library_ = Spawn(
        "KQZOLLMN", {kSecondLibrary},
        ServerEnv({std::string("LIB=") + KqzBuildRootDir() + "/DLL", "KQZBOXANSWERS=", "QT_QPA_PLATFORM=offscreen"}),
        log);
    if (library_ <= 0) {
        *why = "KQZOLLMN was not started";
        return false;
    }
    // Up once a session is taken and an order answered.
    const bool up = WaitFor(
        [&] {
            if (!Running(library_))
                return false;
            kqz::chkit::DirectClient probe;
            std::vector<kqz::chkit::Reply> replies;
            return probe.Open(kSecondLibrary, 10000) &&
                   probe.Exchange(kqz::chkit::Block({kqz::chkit::EndTransactionOrder('1')}), replies, 30000) &&
                   replies.size() == 1;
        },
        kUpSeconds);
    if (!up)
        *why = "the library server did not come up:\n" + ReadAll(log);
    return up;
}

void SecondLibrary::Stop()
{
    if (monitor_ > 0 && Running(monitor_)) {
        const pid_t stop =
            Spawn("OBJKILL", {kSecondObjServer}, {}, root_ + "/LOG/OBJKILL." + kSecondObjServer + ".log");
        if (stop > 0)
            (void)WaitChild(stop, kDownSeconds);
        if (WaitChild(monitor_, kDownSeconds) < 0)
            kill(monitor_, SIGKILL);
    }
    if (library_ > 0 && Running(library_)) {
        kill(library_, SIGTERM);
        if (WaitChild(library_, kDownSeconds) < 0)
            kill(library_, SIGKILL);
    }
    for (pid_t pid : started_)
        if (Running(pid)) {
            kill(pid, SIGKILL);
            (void)waitpid(pid, nullptr, 0);
        }
    started_.clear();
    library_ = monitor_ = -1;
}

std::string SecondLibrary::Logs() const
{
    std::string out;
    for (const std::string &name :
         {std::string("KQZOLLMN.") + kSecondLibrary, std::string("KQZOLBMN.") + kSecondObjServer}) {
        std::string text = ReadAll(root_ + "/LOG/" + name + ".log");
        if (text.size() > 4000)
            text = text.substr(text.size() - 4000);
        out += "--- " + name + ".log\n" + text + "\n";
    }
    return out;
}

} // namespace kqz::cifdemo
