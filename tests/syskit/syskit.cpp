#include "syskit.h"

#include "chkit.h"
#include "fixture.h"
#include "stagedefs.h"

#include "kqzfield.h"
#include "kqzlbdb.h"
#include "kqzlibdb.h"
#include "kqzli.h"
#include "kqzllrs.h"
#include "kqzlm.h"

#include "kqz/ascii.h"
#include "kqz/dos.h"
#include "kqz/dos_file.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/keyfile.h"
#include "kqz/kqzroot.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bounds of the waits for a server to come up or go down: generous for a
// loaded machine, never delays.
constexpr int kUpSeconds = 120;
constexpr int kDownSeconds = 120;
// A class module is compiled by the jobber: slower than a start on a busy machine.
constexpr int kBuildSeconds = 300;

// A class module's state in the class definitions: asked for, being built,
// built; any other value is the code its build failed with.
constexpr int64_t kModuleRequested = -1, kModuleBuilding = 7376, kModuleBuilt = 0;
// A class without a module of its own.
constexpr int64_t kModuleNone = 1;
// The workstation the kit's own administrator session names.
constexpr const char *kKitWorkstation = "SYSKIT";
// An attribute of the class may be left empty.
constexpr int16_t kMayBeEmpty = 1;
// The isolator is started again with another port when the one chosen was
// taken meanwhile; the configuration server's start line.
constexpr int kPortTries = 3;
constexpr const char *kConfigRunning = "running";
// The keys a workstation holds copies of, and the configuration key, which
// only the servers' root holds.
constexpr const char *kWorkstationKeys[] = {"KQZNET.KEY", "KQZOCMN.KEY"};
constexpr const char *kConfigKeyFile = "KQZCNF.KEY";
// The request daemon's object endpoint, and the machine name under which the
// system's object server reaches that endpoint of a workstation root: the
// host of the system's entry "<machine>.<endpoint>" and of the workstation's
// own line, which the daemon writes into its orders.
constexpr const char *kDaemonEndpoint = "KQZODAOS";
constexpr const char *kWorkstationMachine = "localhost";
// The public patron's row of a fresh library, and the ordinary users' privilege set.
constexpr int kPublicPatronId = 0, kUserPrivilegeSet = 3;

// The system's entry for the request daemon of its workstation root.
std::string WorkstationDaemonLine(uint16_t port)
{
    return std::string(kWorkstationMachine) + "." + kDaemonEndpoint + " REMOTE TCPIP " + kWorkstationMachine + " " +
           std::to_string(port) + "\n";
}

// Where a library's object server stages and keeps its parts: the second
// library's beside the first's on the same drives, so that the two servers
// never meet in a file.
struct ObjectPlaces {
    const char *stagingDir;  // on the host, under the root
    const char *stagingPath; // as the object server names it
    const char *volumeRoot;  // its folder on the fixed-disk volume
};
constexpr ObjectPlaces kFirstPlaces{kStagingDir, "S:\\STAGE\\", "\\OBJ\\"};
constexpr ObjectPlaces kSecondPlaces{"DRIVES/S/STAGE2", "S:\\STAGE2\\", "\\OBJ2\\"};

// The settings that name a server's databases on PostgreSQL.
constexpr const char *kDatabaseSettings[] = {"KQZ_LIBDB_PG", "KQZ_LIBDB_SCHEMA", "KQZ_OBJDB_PG", "KQZ_OBJDB_SCHEMA"};

// The number a define order's reply gives (the attribute's or the class's),
// behind the generic reply: -1 when the reply is shorter.
int16_t DefinedNumber(const kqz::chkit::Reply &r)
{
    if (r.bytes.size() < LS_GENERIC_REPLY_LENGTH + sizeof(uint16_t))
        return -1;
    return static_cast<int16_t>(
        kqz::field::Get16(reinterpret_cast<const uint8_t *>(r.bytes.data()) + LS_GENERIC_REPLY_LENGTH));
}

// A table or column name of an index class: the prefix and the number in five digits.
std::string Numbered(const char *prefix, int16_t number)
{
    char name[24];
    std::snprintf(name, sizeof name, "%s%05d", prefix, number);
    return name;
}

// What a file holds, or as much as could be read: a process's files under
// /proc fail their reads once it has ended, which a stream would throw for.
std::string ReadAll(const std::string &path)
{
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buf[8192];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

bool Alive(pid_t pid)
{
    return pid > 0 && kill(pid, 0) == 0 && DosProcessState(static_cast<PID>(pid)) != PROCSTATE_DEAD;
}

// Waits for a child of this process: its exit status, -1 after the wait.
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

// Each start waits for several servers in turn: a short pause between the
// looks keeps what a start spends close to what the servers take.
template <typename Pred>
bool WaitFor(Pred pred, int seconds)
{
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

// The processes whose settings name this root: what a server started under
// it, the processes it started in turn, and a request daemon a client started.
std::vector<std::pair<pid_t, std::string>> ProcessesOfRoot(const std::string &root)
{
    std::vector<std::pair<pid_t, std::string>> out;
    const std::string mark = "KQZROOT=" + root;
    DIR *d = opendir("/proc");
    if (!d)
        return out;
    while (dirent *e = readdir(d)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0 || pid == getpid())
            continue;
        const std::string env = ReadAll("/proc/" + std::string(e->d_name) + "/environ");
        bool ours = false;
        for (size_t at = 0; at < env.size();) {
            const size_t end = env.find('\0', at);
            const std::string_view entry(env.data() + at, (end == std::string::npos ? env.size() : end) - at);
            if (entry == mark) {
                ours = true;
                break;
            }
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        if (!ours)
            continue;
        std::string comm = ReadAll("/proc/" + std::string(e->d_name) + "/comm");
        while (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        out.emplace_back(pid, comm);
    }
    closedir(d);
    return out;
}

// ctest ends a test that outlives its time by killing it, without a word of
// where it stood. Once a test has run for KQZ_TEST_STACKS_AFTER seconds
// (240 unless set; 0 never), the stacks of the test and of every process
// under its live roots, and the ends of those roots' logs, go to the test's
// error output, once, and the test runs on.
class HangWatch {
public:
    static HangWatch &Get()
    {
        static HangWatch *watch = new HangWatch; // never destroyed: its thread may outlive main
        return *watch;
    }
    void Add(const std::string &root)
    {
        std::lock_guard lk(lock_);
        roots_.push_back(root);
        if (!started_ && after_.count() > 0) {
            started_ = true;
            std::thread([this] { Run(); }).detach();
        }
    }
    void Remove(const std::string &root)
    {
        std::lock_guard lk(lock_);
        if (auto it = std::find(roots_.begin(), roots_.end(), root); it != roots_.end())
            roots_.erase(it);
    }

private:
    HangWatch() : begun_(std::chrono::steady_clock::now())
    {
        const char *v = std::getenv("KQZ_TEST_STACKS_AFTER");
        after_ = std::chrono::seconds(v && *v ? std::atol(v) : 240);
    }

    void Run()
    {
        std::this_thread::sleep_until(begun_ + after_);
        std::vector<std::string> roots;
        {
            std::lock_guard lk(lock_);
            roots = roots_;
        }
        std::cerr << "\n*** still running after " << after_.count()
                  << " s: the stacks of the test and of its roots' processes\n";
        Stacks(getpid());
        for (const std::string &root : roots) {
            for (const auto &[pid, comm] : ProcessesOfRoot(root))
                Stacks(pid);
            TailLogs(root + "/LOG");
        }
        std::cerr << "*** end of the stacks\n" << std::flush;
    }

    static void Stacks(pid_t pid)
    {
        std::string cmd = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(cmd.begin(), cmd.end(), '\0', ' ');
        std::cerr << "--- process " << pid << ": " << cmd << "\n" << std::flush;
        const std::string target = std::to_string(pid);
        // Spawned, not forked: a fork runs the kernel layer's fork handlers, which
        // take the very locks a hung test may be stuck behind.
        posix_spawn_file_actions_t io;
        posix_spawn_file_actions_init(&io);
        posix_spawn_file_actions_adddup2(&io, STDERR_FILENO, STDOUT_FILENO);
        const char *argv[] = {
            "timeout", "30", "gdb", "-nx", "-batch", "-p", target.c_str(), "-ex", "thread apply all bt 40", nullptr};
        pid_t child = -1;
        if (posix_spawnp(&child, "timeout", &io, nullptr, const_cast<char *const *>(argv), environ) != 0)
            child = -1;
        posix_spawn_file_actions_destroy(&io);
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::cerr << "(no stacks from gdb; waiting in " << ReadAll("/proc/" + target + "/wchan") << ")\n";
    }

    static void TailLogs(const std::string &folder)
    {
        std::error_code ec;
        for (const auto &e : fs::recursive_directory_iterator(folder, ec)) {
            if (!e.is_regular_file(ec))
                continue;
            const std::string text = ReadAll(e.path());
            std::cerr << "--- " << e.path().string() << " (last 4000 bytes)\n"
                      << text.substr(text.size() > 4000 ? text.size() - 4000 : 0) << "\n";
        }
    }

    std::mutex lock_;
    std::vector<std::string> roots_;
    bool started_ = false;
    const std::chrono::steady_clock::time_point begun_;
    std::chrono::seconds after_{};
};

// The processes whose parent is this one now.
std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> out;
    if (parent <= 0)
        return out;
    DIR *d = opendir("/proc");
    while (dirent *e = d ? readdir(d) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        const std::string stat = ReadAll("/proc/" + std::string(e->d_name) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size())
            continue;
        // After the command: the state, then the parent's id.
        if (std::atoi(stat.c_str() + close + 4) == parent)
            out.push_back(pid);
    }
    if (d)
        closedir(d);
    return out;
}

// A setting of this process for a while, put back as it was at the end.
class SettingFor {
public:
    SettingFor(const char *name, const std::string &value) : name_(name)
    {
        if (const char *old = std::getenv(name))
            old_ = old;
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
    ~SettingFor()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    SettingFor(const SettingFor &) = delete;
    SettingFor &operator=(const SettingFor &) = delete;

private:
    const char *name_;
    std::optional<std::string> old_;
};

// Runs body on a thread of its own, which has no database yet and gives up
// the one it used: the caller's thread keeps its own.
template <typename Body>
auto OnOwnThread(Body body)
{
    decltype(body()) result{};
    std::thread([&] { result = body(); }).join();
    return result;
}

// The one number a statement answers on the calling thread's database (-1
// when none), which the thread then stops using.
int64_t NumberAndStop(const std::string &text)
{
    int64_t n = -1;
    {
        std::vector<kqz::sql::ColumnDescription> cols;
        if (kqz::sql::PrepareDynamic(text, cols) == kqz::sql::kOk) {
            kqz::sql::Query q(kqz::sql::kDynamic);
            if (q.SelectOne() != kqz::sql::kOk || q.GetInt64(0, n) != kqz::sql::kOk)
                n = -1;
        }
    }
    (void)kqz::sql::Commit();
    (void)kqz::sql::StopUsing();
    return n;
}

// Runs a statement on the calling thread's database and commits it (rolls it
// back when it fails), then stops using it: the database's code.
int32_t ExecuteAndStop(const std::string &text)
{
    int32_t rc = kqz::sql::ExecuteImmediate(text);
    if (rc == kqz::sql::kOk)
        rc = kqz::sql::Commit();
    else
        (void)kqz::sql::Rollback();
    (void)kqz::sql::StopUsing();
    return rc;
}

// The first column of every row of a query on the calling thread's
// database, which the thread then stops using.
std::vector<std::string> TextsAndStop(const std::string &text)
{
    std::vector<std::string> out;
    {
        std::vector<kqz::sql::ColumnDescription> cols;
        if (kqz::sql::PrepareDynamic(text, cols) == kqz::sql::kOk) {
            kqz::sql::Query q(kqz::sql::kDynamic);
            if (q.Open() == kqz::sql::kOk) {
                char value[256];
                int16_t null = 0;
                while (q.Fetch() == kqz::sql::kOk)
                    if (q.GetVarchar(0, value, sizeof value, &null) == kqz::sql::kOk && null >= 0)
                        out.emplace_back(value);
                q.Close();
            }
        }
    }
    (void)kqz::sql::Commit();
    (void)kqz::sql::StopUsing();
    return out;
}

// The schemas of one system on PostgreSQL: unique per process and system.
std::string SchemaName(const char *what)
{
    static std::atomic<int> n{0};
    return std::string("kqzsys_") + what + "_" + std::to_string(getpid()) + "_" + std::to_string(n++);
}

void DropSchema(const std::string &pg, const std::string &schema)
{
    if (pg.empty() || schema.empty())
        return;
    OnOwnThread([&] {
        kqz::sql::Target admin;
        admin.pg_conninfo = pg;
        if (kqz::sql::Open(admin) != kqz::sql::kOk)
            return 0;
        (void)kqz::sql::ExecuteImmediate("DROP SCHEMA IF EXISTS \"" + schema + "\" CASCADE");
        (void)kqz::sql::Commit();
        // A library made on PostgreSQL makes a reader role of its schema's.
        (void)kqz::sql::DropReader(schema);
        (void)kqz::sql::Commit();
        (void)kqz::sql::StopUsing();
        return 0;
    });
}

// --- The built modules of a fresh library -----------------------------------------
//
// A fresh library database asks for the modules of its predefined classes,
// which the jobber compiles and links one by one when the library server
// first starts: most of a system's start, and the same files every time (a
// class's module depends on its definition only, never on its library or
// root). They are built once per build of the programs by a library server
// of their own and kept under the build tree; each system then starts with
// a copy in its own root, its classes' rows recording the modules as built,
// as the jobber would have left them. Its database stays its own, made by
// the database tool as ever. Without the copy (a build that failed, the
// folder not writable) the jobber builds them as before.

// Where the modules are kept, with the stamp of the programs they were built by.
constexpr const char *kModulesDir = KQZ_SYSKIT_CACHE_DIR "/modules";
constexpr const char *kModulesStamp = "STAMP";
// A module of a class and its bind file, as the jobber names them.
constexpr const char *kClassModulePrefix = "KQZA", *kModuleFileExt = ".so", *kBindFileExt = ".BND";
constexpr size_t kModuleNameLength = 8;
// Set in the process that builds them: its own library's jobber builds its modules.
bool g_buildingModules = false;

// The programs, libraries and headers a module is built by and with: the
// newest change among them and how many there are, so that a rebuild of any
// of them makes the modules again.
std::string ProgramsStamp()
{
    std::error_code ec;
    int64_t newest = 0;
    size_t files = 0;
    for (const char *sub : {"BIN", "DLL", "INCLUDE"}) {
        for (const auto &e : fs::recursive_directory_iterator(fs::path(KqzBuildRootDir()) / sub, ec)) {
            struct stat st {};
            if (::stat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            ++files;
            newest = std::max<int64_t>(newest, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec);
        }
    }
    return std::to_string(newest) + " " + std::to_string(files) + "\n";
}

// A class module's number and generation from its name ("KQZA", the class
// in three base-36 digits, the generation in one): false for any other name.
bool ClassModule(const std::string &name, int *classId, int *generation)
{
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : -1; };
    if (name.size() != kModuleNameLength || name.rfind(kClassModulePrefix, 0) != 0)
        return false;
    int id = 0;
    for (size_t i = 4; i < kModuleNameLength; ++i)
        if (digit(name[i]) < 0)
            return false;
    for (size_t i = 4; i < 7; ++i)
        id = id * 36 + digit(name[i]);
    *classId = id;
    *generation = digit(name[7]);
    return true;
}

// The class modules kept under dir (their names without the extension), in order.
std::vector<std::string> ModulesIn(const fs::path &dir)
{
    std::vector<std::string> out;
    std::error_code ec;
    int id = 0, generation = 0;
    for (const auto &e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == kModuleFileExt && ClassModule(e.path().stem().string(), &id, &generation) &&
            fs::exists(dir / (e.path().stem().string() + kBindFileExt)))
            out.push_back(e.path().stem().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Whether the modules kept were built by these programs.
bool ModulesCurrent(const std::string &stamp)
{
    return ReadAll(std::string(kModulesDir) + "/" + kModulesStamp) == stamp;
}

// Builds the modules with a library server of their own, in a child process
// (a system's start sets this process's root and database settings), and
// keeps them under kModulesDir; the caller holds the lock.
void BuildModules(const std::string &stamp)
{
    const std::string building = std::string(kModulesDir) + ".new";
    std::error_code ec;
    fs::remove_all(building, ec);
    fs::remove_all(kModulesDir, ec);
    const pid_t child = fork();
    if (child < 0)
        return;
    if (child == 0) {
        g_buildingModules = true;
        Options options;
        options.objectServer = false;
        options.indexClass = false;
        options.killAtStop = true;
        options.parent = KQZ_SYSKIT_CACHE_DIR;
        bool built = false;
        {
            System system;
            std::string why;
            if (system.Start(options, &why)) {
                const std::string waiting = "SELECT COUNT(*) FROM QDTCLASSDEFS WHERE DLLSTATUS IN (" +
                                            std::to_string(kModuleRequested) + ", " + std::to_string(kModuleBuilding) +
                                            ")";
                const std::string failed = "SELECT COUNT(*) FROM QDTCLASSDEFS WHERE DLLSTATUS NOT IN (" +
                                           std::to_string(kModuleBuilt) + ", " + std::to_string(kModuleNone) + ")";
                const fs::path dir = fs::path(system.root()) / kLibrary / "DLL";
                built = WaitFor([&] { return system.LibraryNumber(waiting) == 0; }, kBuildSeconds) &&
                        system.LibraryNumber(failed) == 0 && fs::create_directories(building, ec);
                for (const std::string &m : built ? ModulesIn(dir) : std::vector<std::string>{})
                    for (const char *ext : {kModuleFileExt, kBindFileExt})
                        built = built && fs::copy_file(dir / (m + ext), fs::path(building) / (m + ext), ec);
            }
        }
        _exit(built ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || ModulesIn(building).empty()) {
        fs::remove_all(building, ec);
        return;
    }
    std::ofstream(fs::path(building) / kModulesStamp) << stamp;
    fs::rename(building, kModulesDir, ec);
}

// Copies the modules kept for this build of the programs into a library's
// module folder, making them first when there are none: one process makes
// them while the others wait, and none copies while they are made anew. The
// names of the modules copied; none when there are none to copy.
std::vector<std::string> CopyBuiltModules(const fs::path &to)
{
    std::error_code ec;
    fs::create_directories(KQZ_SYSKIT_CACHE_DIR, ec);
    const int lock = open(KQZ_SYSKIT_CACHE_DIR "/modules.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return {};
    const std::string stamp = ProgramsStamp();
    bool current = flock(lock, LOCK_SH) == 0 && ModulesCurrent(stamp);
    if (!current && flock(lock, LOCK_EX) == 0) {
        if (!ModulesCurrent(stamp))
            BuildModules(stamp);
        current = flock(lock, LOCK_SH) == 0 && ModulesCurrent(stamp);
    }
    std::vector<std::string> copied;
    if (current)
        fs::create_directories(to, ec);
    for (const std::string &m : current && !ec ? ModulesIn(kModulesDir) : std::vector<std::string>{}) {
        bool ok = true;
        for (const char *ext : {kModuleFileExt, kBindFileExt})
            ok = ok && fs::copy_file(fs::path(kModulesDir) / (m + ext), to / (m + ext), ec);
        if (!ok)
            break;
        copied.push_back(m);
    }
    ::close(lock);
    return copied;
}

// Puts the kept modules into a fresh library's module folder and records each
// as built for its class, which must still ask for it; the bind list names
// those recorded, as the jobber's own list would. Any module not recorded is
// left to the jobber, which builds it over the copy.
void InstallBuiltModules(const char *library)
{
    if (g_buildingModules)
        return;
    const fs::path dir = kqz::libdb::ModuleDirectory(library);
    const std::vector<std::string> copied = CopyBuiltModules(dir);
    if (copied.empty())
        return;
    const std::vector<std::string> recorded = OnOwnThread([&] {
        std::vector<std::string> out;
        if (kqz::sql::StartUsing(library) != kqz::sql::kOk)
            return out;
        for (const std::string &m : copied) {
            int id = 0, generation = 0;
            (void)ClassModule(m, &id, &generation);
            const std::string sql = "UPDATE QDTCLASSDEFS SET DLLGENERATION = " + std::to_string(generation) +
                                    ", DLLSTATUS = " + std::to_string(kModuleBuilt) +
                                    ", SECONDARYCODE = 0, DLLNAME = '" + m + "' WHERE CLASSID = " + std::to_string(id) +
                                    " AND DLLSTATUS = " + std::to_string(kModuleRequested);
            if (kqz::sql::ExecuteImmediate(sql) == kqz::sql::kOk && kqz::sql::LastSqlca().rows == 1)
                out.push_back(m);
        }
        if (kqz::sql::Commit() != kqz::sql::kOk) {
            (void)kqz::sql::Rollback();
            out.clear();
        }
        (void)kqz::sql::StopUsing();
        return out;
    });
    std::vector<std::string> bindFiles;
    for (const std::string &m : recorded)
        bindFiles.push_back((dir / (m + kBindFileExt)).string());
    if (!recorded.empty())
        (void)kqz::libdb::WriteBindList(library, kqz::libdb::BindListText(bindFiles));
}

} // namespace

std::string RandomText(size_t n)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string out;
    while (out.size() < n) {
        unsigned char b[32];
        if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b))
            continue;
        // Only bytes below the largest multiple of the alphabet: no letter is likelier.
        for (unsigned char c : b)
            if (c < 252 && out.size() < n)
                out += kChars[c % 36];
    }
    return out;
}

namespace {

// Starts a program (a path, or a name of the root's or the build's programs)
// with these settings (name=value) on top of this process's, its output
// appended to log (this process's own streams when log is empty): its
// process id, or -1.
pid_t SpawnWith(const std::string &program, const std::vector<std::string> &args, const std::string &log,
                std::vector<std::string> env)
{
    char path[1024];
    if (program.find('/') != std::string::npos)
        std::snprintf(path, sizeof path, "%s", program.c_str());
    else if (KqzFindRootFile("BIN", program.c_str(), path, sizeof path) != NO_ERROR)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // A process group of its own, so that a terminal's signals reach the test only.
        setpgid(0, 0);
        const int fd = log.empty() ? -1 : open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        for (std::string &e : env)
            putenv(e.data());
        std::vector<char *> argv{path};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(path, argv.data());
        _exit(127);
    }
    return pid;
}

// The end of each log of a folder, for a failing test's output.
std::string LogsIn(const std::string &dir)
{
    std::string out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        if (!e.is_regular_file())
            continue;
        std::string text = ReadAll(e.path().string());
        if (text.size() > 4000)
            text = text.substr(text.size() - 4000);
        out += "--- " + e.path().filename().string() + "\n" + text + "\n";
    }
    return out;
}

} // namespace

pid_t System::Spawn(const std::string &program, const std::vector<std::string> &args, const std::string &log)
{
    // Each system's servers find their own databases, whatever this process's settings name.
    std::vector<std::string> env = DatabaseSettings();
    for (const auto &[name, value] : options_.env)
        env.push_back(name + "=" + value);
    const pid_t pid = SpawnWith(program, args, log, std::move(env));
    if (pid > 0)
        started_.push_back(pid);
    return pid;
}

std::string System::LogPath(const char *name) const
{
    return root_ + "/LOG/" + (Beside() ? std::string(names_.library) + "." : std::string()) + name;
}

std::string System::StagingDir() const
{
    return root_ + "/" + (Beside() ? kSecondPlaces : kFirstPlaces).stagingDir;
}

bool System::Start(const Options &options, std::string *why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    options_ = options;
    // No display here: the window layer's offscreen platform for every server.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (Beside()) {
        // The other system's root, isolator and network table serve this one too.
        if (!fs::is_directory(options_.beside + "/LOG")) {
            *why = "no running system under " + options_.beside + " to stand beside";
            return false;
        }
        names_ = options_.besideNames;
        root_ = options_.beside;
        // The configuration server is the first system's, for both libraries.
        options_.configServer = false;
        setenv("KQZROOT", root_.c_str(), 1);
        adminPw_ = RandomText(8);
        publicPw_ = RandomText(8);
        return MakeDatabases(why) && StartLibraryServer(why) && (!options_.indexClass || DefineIndexClass(why)) &&
               (!options_.objectServer || StartObjectServer(why));
    }
    names_ = kFirstLibrary;
    if (!options_.fromTemplate.empty())
        return StartFromTemplate(why);
    std::string tmpl = options_.parent + "/kqzsys-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        *why = "no temporary root";
        return false;
    }
    root_ = tmpl;
    HangWatch::Get().Add(root_);
    for (const char *sub : {"BIN", "DLL", "LOG", "DB", "WORK", "BIND"})
        fs::create_directories(root_ + "/" + sub);
    setenv("KQZROOT", root_.c_str(), 1);
    // A client's first session starts the request daemon from the root's own
    // programs, as in an installation: the build's daemon is one of them.
    for (const char *program : {"KQZODAMN"}) {
        char path[1024];
        if (KqzFindRootFile("BIN", program, path, sizeof path) == NO_ERROR) {
            std::error_code ec;
            fs::create_symlink(path, root_ + "/BIN/" + program, ec);
        }
    }
    // The kit's table offers its servers at a port of its own; a test's own
    // table offers what it names.
    port_ = options_.kitNetworkTable ? FreeTcpPort() : 0;
    do
        workstationPort_ = options_.kitNetworkTable ? FreeTcpPort() : 0;
    while (workstationPort_ != 0 && workstationPort_ == port_);
    WriteNetworkTable();
    // What the sub-server's database utility program binds with: the
    // installation's bind files (the database's bind list comes with it).
    std::error_code bindError;
    for (const auto &f : fs::directory_iterator(fs::path(KqzBuildRootDir()) / "BIND", bindError))
        fs::copy_file(f.path(), fs::path(root_) / "BIND" / f.path().filename(), fs::copy_options::skip_existing,
                      bindError);
    adminPw_ = RandomText(8);
    publicPw_ = RandomText(8);
    return MakeDatabases(why) && StartIsolator(why) && StartLibraryServer(why) &&
           (!options_.indexClass || DefineIndexClass(why)) && (!options_.objectServer || StartObjectServer(why)) &&
           (!options_.configServer || StartConfigServer(why)) &&
           (!options_.configServer || !options_.nameServer || StartNameServer(why));
}

namespace {

constexpr const char *kSecretsFile = "KQZKIT.PW";

} // namespace

bool System::KeepSecrets(const std::vector<std::pair<std::string, std::string>> &extra) const
{
    if (root_.empty())
        return false;
    const std::string path = root_ + "/" + kSecretsFile;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::string text = "admin=" + adminPw_ + "\npublic=" + publicPw_ + "\n";
    for (const auto &[name, value] : extra)
        text += name + "=" + value + "\n";
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

std::string System::Secret(const std::string &name) const
{
    for (const auto &[n, v] : secrets_)
        if (n == name)
            return v;
    return {};
}

bool System::RunLibrarySetup(const std::vector<std::string> &statements, std::string *why) const
{
    for (const std::string &sql : statements)
        if (const int32_t rc = LibrarySql(sql); rc != kqz::sql::kOk) {
            *why = "library database: " + sql + ": " + std::to_string(rc);
            return false;
        }
    return true;
}

bool System::StartFromTemplate(std::string *why)
{
    const std::string from = options_.fromTemplate;
    std::ifstream kept(from + "/" + kSecretsFile);
    if (!kept) {
        *why = "no template root with its secrets under " + from;
        return false;
    }
    secrets_.clear();
    for (std::string line; std::getline(kept, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            secrets_.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    adminPw_ = Secret("admin");
    publicPw_ = Secret("public");
    std::string tmpl = options_.parent + "/kqzsys-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        *why = "no temporary root";
        return false;
    }
    root_ = tmpl;
    HangWatch::Get().Add(root_);
    std::error_code ec;
    fs::copy(from, root_,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing, ec);
    if (ec) {
        *why = "the template was not copied: " + ec.message();
        return false;
    }
    // The copy's logs are its own.
    for (const auto &f : fs::directory_iterator(root_ + "/LOG", ec))
        fs::remove(f.path(), ec);
    setenv("KQZROOT", root_.c_str(), 1);
    kqz::sql::SetDatabaseConnection(names_.library, "");
    for (const char *v : kDatabaseSettings)
        unsetenv(v);
    port_ = options_.kitNetworkTable ? FreeTcpPort() : 0;
    do
        workstationPort_ = options_.kitNetworkTable ? FreeTcpPort() : 0;
    while (workstationPort_ != 0 && workstationPort_ == port_);
    WriteNetworkTable();
    // The copy's control rows as the test asks, before its library server reads them.
    return RunLibrarySetup(options_.librarySql, why) && StartIsolator(why) && StartLibraryServer(why) &&
           (!options_.objectServer || StartObjectServer(why)) && (!options_.configServer || StartConfigServer(why)) &&
           (!options_.configServer || !options_.nameServer || StartNameServer(why));
}

bool System::MakeDatabases(std::string *why)
{
    const std::string &pg = options_.pg;
    std::vector<std::string> create{names_.library};
    if (!pg.empty()) {
        libSchema_ = SchemaName("lib");
        objSchema_ = SchemaName("obj");
        kqz::sql::SetDatabaseConnection(names_.library, pg, libSchema_);
        create.insert(create.end(), {"--pg", pg, "--schema", libSchema_});
    } else {
        kqz::sql::SetDatabaseConnection(names_.library, "");
    }
    // The first system's settings are this process's own, for the callers
    // that use its object database; a second one's are its servers' only.
    if (!Beside()) {
        const std::string databases[] = {pg, libSchema_, pg, objSchema_};
        for (size_t i = 0; i < std::size(kDatabaseSettings); ++i)
            if (pg.empty())
                unsetenv(kDatabaseSettings[i]);
            else
                setenv(kDatabaseSettings[i], databases[i].c_str(), 1);
    }
    // The initial passwords reach the database tool only, never a command line.
    const auto saved = options_.env;
    options_.env.push_back({"KQZ_INIT_PUBLIC_PASSWORD", publicPw_});
    options_.env.push_back({"KQZ_INIT_ADMIN_PASSWORD", adminPw_});
    const std::string log = LogPath("kqzlibdbcreate.log");
    const pid_t tool = Spawn("kqzlibdbcreate", create, log);
    options_.env = saved;
    started_.erase(std::remove(started_.begin(), started_.end(), tool), started_.end());
    if (tool <= 0 || WaitChild(tool, kUpSeconds) != 0) {
        *why = "the library database was not made:\n" + ReadAll(log);
        return false;
    }
    // Object server 1 of the library's rows is this system's, by its public name;
    // the server's children take as many processors as the options ask.
    std::vector<std::string> setup{std::string("UPDATE QDTOBJECTSERVER SET OBJSERVNAME = '") + names_.objEndpoint +
                                       "' WHERE OBJSERVCODE = 1",
                                   "UPDATE QDTCNTL SET PROCESSMAX = " + std::to_string(options_.processors)};
    if (options_.publicMayLogOn)
        setup.push_back("UPDATE QDTPATRONS SET USERPRIVCODE = " + std::to_string(kUserPrivilegeSet) +
                        " WHERE USERID = " + std::to_string(kPublicPatronId));
    setup.insert(setup.end(), options_.librarySql.begin(), options_.librarySql.end());
    if (!RunLibrarySetup(setup, why))
        return false;
    // A test that names its own compiler or libraries for the jobber has its modules built by them.
    const bool ownBuild = std::any_of(options_.env.begin(), options_.env.end(),
                                      [](const auto &e) { return e.first == "KQZCXX" || e.first == "LIB"; });
    if (!ownBuild)
        InstallBuiltModules(names_.library);
    if (!options_.objectServer)
        return true;
    const ObjectPlaces &places = Beside() ? kSecondPlaces : kFirstPlaces;
    // The object database's place follows this process's settings while it is made.
    const SettingFor objPg("KQZ_OBJDB_PG", pg), objSchema("KQZ_OBJDB_SCHEMA", objSchema_);
    const std::string failed = OnOwnThread([&]() -> std::string {
        if (kqz::lbdb::StartUsingNewObjectDatabase(names_.objServer) != 0)
            return "the object database cannot be used: " + kqz::sql::LastSqlca().message;
        kqz::lbdb::CreateFailure failure;
        kqz::lbdb::CreateSettings settings;
        settings.staging_path = places.stagingPath;
        settings.volume_root = places.volumeRoot;
        if (kqz::lbdb::CreateObjectDatabase(settings, &failure) != 0) {
            (void)kqz::sql::StopUsing();
            return "the object database was not made: " + failure.message;
        }
        std::vector<std::string> sql = Definitions();
        // A processor serves one library-server child at a time: never fewer than the children.
        const int objectProcessors = std::max(options_.objectProcessors, options_.processors);
        sql.push_back("UPDATE BASE_CONTROL SET CTL_NUMPROCESSORS = " + std::to_string(objectProcessors));
        // Every storage class is served by a device manager, the remote one too.
        sql.push_back("INSERT INTO BASE_STGCLSDEV VALUES (6, 1)");
        // The library's collection is this server's.
        sql.push_back(std::string("UPDATE BASE_COLLECTIONS SET COL_NAME = '") + kCollection +
                      "' WHERE COL_NAME = 'COLLA'");
        sql.insert(sql.end(), options_.objectSql.begin(), options_.objectSql.end());
        for (const std::string &s : sql)
            if (kqz::sql::ExecuteImmediate(s) != kqz::sql::kOk || kqz::sql::Commit() != kqz::sql::kOk) {
                const std::string message = kqz::sql::LastSqlca().message;
                (void)kqz::sql::Rollback();
                (void)kqz::sql::StopUsing();
                return s + ": " + message;
            }
        (void)kqz::sql::StopUsing();
        return {};
    });
    if (!failed.empty()) {
        *why = failed;
        return false;
    }
    // The staging area on drive S:, the fixed-disk volume's label on drive E:.
    fs::create_directories(StagingDir());
    fs::create_directories(root_ + "/DRIVES/E");
    const std::string label = root_ + "/DRIVES/E/" + DRIVE_LABEL_FILE;
    if (!fs::exists(label))
        std::ofstream(label) << "label=VOLE\nserial=0000ABCD\n";
    return true;
}

void System::WriteNetworkTable()
{
    std::ofstream table(root_ + "/KQZOLINT.TBL", std::ios::trunc);
    if (options_.kitNetworkTable) {
        // The request daemon's object endpoint is a local queue server of the
        // root; the library server's utilities sub-server is started by the
        // isolator when a client first asks for it, so a test that never does
        // pays nothing.
        table << kDaemonEndpoint << " LOCAL QUEUE - -\n" << kUtilSubServer << " LOCAL QUEUE - - START=KQZOUTSS\n";
        if (options_.objectServer)
            table << kObjUtilSubServer << " LOCAL QUEUE - - START=KQZOUTSS\n";
        // What workstation roots reach over TCP, on one port: the library
        // server, the object server and the configuration server.
        table << kqz::chkit::OfferLine(names_.library, port_);
        if (options_.objectServer)
            table << kqz::chkit::OfferLine(names_.objEndpoint, port_);
        if (options_.configServer)
            table << kqz::chkit::OfferLine(kConfigServer, port_);
        // The object server reaches a workstation's daemon only through the
        // entry named after its machine: a workstation root offers its
        // daemon's endpoint at this host and port (Workstation::Start).
        table << WorkstationDaemonLine(workstationPort_);
    }
    // A test's own lines come last: a server the kit named is the test's then.
    for (const std::string &line : options_.networkTable)
        table << line << "\n";
}

bool System::StartIsolator(std::string *why)
{
    // The isolator programs of a network share its key; this root is a
    // network of one (a copy of a template keeps the template's).
    if (!fs::exists(root_ + "/KQZNET.KEY")) {
        const pid_t key = Spawn("KQZOLIIS", {"-makekey"}, root_ + "/LOG/KQZOLIIS.key.log");
        started_.erase(std::remove(started_.begin(), started_.end(), key), started_.end());
        if (key <= 0 || WaitChild(key, 60) != 0) {
            *why = "no network key: " + ReadAll(root_ + "/LOG/KQZOLIIS.key.log");
            return false;
        }
    }
    const std::string log = root_ + "/LOG/KQZOLIIS.log";
    for (int attempt = 0; attempt < kPortTries; ++attempt) {
        const pid_t pid = Spawn("KQZOLIIS", {}, log);
        isolator_ = pid > 0;
        const bool up = WaitFor(
            [&] {
                HQUEUE hq = 0;
                PID owner = 0;
                if (DosOpenQueue(&owner, &hq, ISO_QUEUE_NAME) != NO_ERROR)
                    return !Alive(pid);
                DosCloseQueue(hq);
                return true;
            },
            kUpSeconds);
        if (up && Alive(pid))
            return true;
        // Another program took the port between its choice and the
        // isolator's start: a new one, and the isolator once more.
        (void)WaitChild(pid, 10);
        started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
        isolator_ = false;
        if (!options_.kitNetworkTable || ReadAll(log).find("cannot listen") == std::string::npos)
            break;
        port_ = FreeTcpPort();
        WriteNetworkTable();
    }
    *why = "the isolator did not start:\n" + ReadAll(log);
    return false;
}

bool System::StartConfigServer(std::string *why)
{
    // A copy of a template keeps the key its library server already seals with.
    if (!options_.configWithoutKey && !fs::exists(root_ + "/" + kConfigKeyFile)) {
        const std::string keyLog = LogPath("KQZOLMLM.key.log");
        const pid_t key = Spawn("KQZOLMLM", {"-makekey"}, keyLog);
        started_.erase(std::remove(started_.begin(), started_.end(), key), started_.end());
        if (key <= 0 || WaitChild(key, 60) != 0) {
            *why = "no configuration key: " + ReadAll(keyLog);
            return false;
        }
    }
    config_ = StartListManager(kConfigServer, why);
    return config_ > 0;
}

pid_t System::StartListManager(const char *name, std::string *why)
{
    const std::string log = LogPath(name == std::string(kConfigServer) ? "KQZOLMLM.log" : "KQZOLMLM.names.log");
    const pid_t pid = Spawn("KQZOLMLM", {name}, log);
    const bool up =
        pid > 0 &&
        WaitFor([&] { return ReadAll(log).find(kConfigRunning) != std::string::npos || !Alive(pid); }, kUpSeconds) &&
        Alive(pid);
    if (!up) {
        *why = std::string("the list manager ") + name + " did not start:\n" + ReadAll(log);
        if (pid > 0)
            kill(pid, SIGKILL);
        return -1;
    }
    return pid;
}

// The name server and its one entry: the library server with its type, as
// an administrator's learn program would have written it from the machine
// that runs it. Nothing else in a fresh root names the server's type.
bool System::StartNameServer(std::string *why)
{
    nameServer_ = StartListManager(kNameServer, why);
    if (nameServer_ <= 0)
        return false;
    LSTSESSION *ns = nullptr;
    APIRET rc = CnfLogon(kNameServer, "KQZKIT", 0, &ns);
    if (rc == NO_ERROR) {
        char type[sizeof(ISOSERVERENTRY::szType)] = {};
        std::memcpy(type, kLibraryServerType, std::min(std::strlen(kLibraryServerType), sizeof type - 1));
        rc = CnfWriteData(ns, kNameList, kNameGroup, names_.library, type, sizeof type, 0, nullptr);
        CnfLogoff(ns);
    }
    if (rc != NO_ERROR)
        *why = "the name server's list was not written (" + std::to_string(rc) + ")";
    return rc == NO_ERROR;
}

std::string System::ConfigKey() const
{
    return root_.empty() ? std::string() : ReadAll(root_ + "/" + kConfigKeyFile);
}

bool System::StartLibraryServer(std::string *why)
{
    // The jobber builds class modules against the libraries of the build's root.
    options_.env.push_back({"LIB", std::string(KqzBuildRootDir()) + "/DLL"});
    options_.env.push_back({"KQZBOXANSWERS", ""});
    const std::string log = LogPath("KQZOLLMN.log");
    library_ = Spawn("KQZOLLMN", {names_.library}, log);
    options_.env.resize(options_.env.size() - 2);
    if (library_ <= 0) {
        *why = "KQZOLLMN was not started";
        return false;
    }
    // Up once a session is taken and an order answered.
    const bool up = WaitFor(
        [&] {
            if (!Alive(library_))
                return false;
            BareClient probe;
            std::vector<kqz::chkit::Reply> replies;
            return probe.Open(names_.library, 10000) &&
                   probe.Exchange(kqz::chkit::Block({kqz::chkit::EndTransactionOrder('1')}), replies, 30000) &&
                   replies.size() == 1;
        },
        kUpSeconds);
    if (!up)
        *why = "the library server did not come up:\n" + ReadAll(log);
    return up;
}

bool System::DefineIndexClass(std::string *why)
{
    // As an administrator would: the attributes, then a root class of them,
    // in one session of the administrator, whose end hands the class's module
    // to the jobber.
    IndexClass made;
    {
        BareClient admin;
        if (!admin.Open(names_.library)) {
            *why = "no session for the index class";
            return false;
        }
        std::vector<std::string> orders{kqz::chkit::ConnectOrder(kAdmin, adminPw_.c_str(), kKitWorkstation)};
        for (const ClassAttribute &a : kClassAttributes)
            orders.push_back(kqz::chkit::AttributeOrder(a.type, a.min, a.max, a.name));
        orders.push_back(kqz::chkit::EndTransactionOrder('1'));
        std::vector<kqz::chkit::Reply> replies;
        if (!admin.Exchange(kqz::chkit::Block(orders), replies) || replies.size() != orders.size()) {
            *why = "the attributes of the index class were not answered";
            return false;
        }
        std::vector<std::pair<int16_t, int16_t>> entries;
        for (size_t i = 0; i < replies.size(); ++i) {
            if (replies[i].rc != 0) {
                *why = "index class: order " + std::to_string(i) + " (reply " + std::to_string(replies[i].code) +
                       ") answered " + std::to_string(replies[i].rc);
                return false;
            }
            if (i == 0 || i > kClassAttributeCount)
                continue;
            const int16_t number = DefinedNumber(replies[i]);
            if (number <= 0) {
                *why = "index class: no number for attribute " + std::string(kClassAttributes[i - 1].name);
                return false;
            }
            made.attrs[i - 1] = number;
            entries.emplace_back(number, kClassAttributes[i - 1].required ? 0 : kMayBeEmpty);
        }
        replies.clear();
        const bool answered = admin.Exchange(
            kqz::chkit::Block({kqz::chkit::RootClassOrder(kClassName, entries), kqz::chkit::EndTransactionOrder('1')}),
            replies);
        if (!answered || replies.size() != 2 || replies[0].rc != 0 || replies[1].rc != 0) {
            *why = "the index class was not defined" +
                   (replies.empty() ? std::string() : ": answered " + std::to_string(replies[0].rc));
            return false;
        }
        made.id = DefinedNumber(replies[0]);
        if (made.id <= 0) {
            *why = "the index class was defined without a number";
            return false;
        }
        // A root class's own view has the class's number.
        made.view = made.id;
    }
    // Ready once the jobber recorded the module as built; a failed build ends the wait.
    const std::string status = "SELECT DLLSTATUS FROM QDTCLASSDEFS WHERE CLASSID = " + std::to_string(made.id);
    int64_t state = kModuleRequested;
    (void)WaitFor(
        [&] {
            state = LibraryNumber(status);
            return state != kModuleRequested && state != kModuleBuilding;
        },
        kBuildSeconds);
    if (state != kModuleBuilt) {
        *why = "the module of index class " + std::to_string(made.id) + " was not built (state " +
               std::to_string(state) + ")";
        // The jobber keeps a failed build's log beside its work files.
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(root_ + "/" + names_.library + "/DLL", ec))
            if (e.path().extension() == ".LOG")
                *why += "\n--- " + e.path().filename().string() + "\n" + ReadAll(e.path().string());
        return false;
    }
    class_ = made;
    return true;
}

bool System::StartObjectServer(std::string *why)
{
    // The logo is acknowledged; no other box is expected. The destager and
    // the purger keep their own intervals, so that a stored part stays staged
    // while a test looks. The monitor's pause after a shutdown lets an
    // operator read its last messages: nobody reads them here, and it would
    // make up half of a short case.
    options_.env.push_back({"KQZBOXANSWERS", "112=OK"});
    options_.env.push_back({"KQZLBMNPAUSE", "0"});
    const std::string log = LogPath("KQZOLBMN.log");
    monitor_ = Spawn("KQZOLBMN", {names_.objEndpoint, kObjConfig}, log);
    options_.env.resize(options_.env.size() - 2);
    if (monitor_ <= 0) {
        *why = "KQZOLBMN was not started";
        return false;
    }
    bool ended = false;
    const bool up = WaitFor(
                        [&] {
                            if (!Alive(monitor_))
                                return ended = true;
                            BareClient probe;
                            return probe.Open(names_.objEndpoint, 10000);
                        },
                        kUpSeconds) &&
                    !ended;
    if (!up)
        *why = "the object server did not come up:\n" + ReadAll(log);
    return up;
}

bool System::StopObjectServer()
{
    if (monitor_ <= 0 || !Alive(monitor_))
        return true;
    const std::vector<pid_t> family = ChildrenOf(monitor_);
    const pid_t stop = Spawn("OBJKILL", {names_.objServer}, LogPath("OBJKILL.log"));
    if (stop > 0)
        (void)WaitChild(stop, kDownSeconds);
    started_.erase(std::remove(started_.begin(), started_.end(), stop), started_.end());
    const bool ended = WaitChild(monitor_, kDownSeconds) >= 0;
    if (!ended) {
        kill(monitor_, SIGKILL);
        (void)waitpid(monitor_, nullptr, 0);
    }
    started_.erase(std::remove(started_.begin(), started_.end(), monitor_), started_.end());
    monitor_ = -1;
    // Its children end after it: until then a new family would meet them.
    return WaitFor([&] { return std::none_of(family.begin(), family.end(), [](pid_t pid) { return Alive(pid); }); },
                   kDownSeconds) &&
           ended;
}

bool System::KillMonitorAndRecover(std::string *why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    if (monitor_ <= 0 || !Alive(monitor_)) {
        *why = "the object server's monitor does not run";
        return false;
    }
    // Stopped first, so that no child it forks in the moment of the kill is
    // missing from the family that must end before the recovery runs.
    kill(monitor_, SIGSTOP);
    int stopped = 0;
    (void)waitpid(monitor_, &stopped, WUNTRACED);
    const std::vector<pid_t> family = ChildrenOf(monitor_);
    kill(monitor_, SIGKILL);
    (void)waitpid(monitor_, nullptr, 0);
    started_.erase(std::remove(started_.begin(), started_.end(), monitor_), started_.end());
    monitor_ = -1;
    if (!WaitFor([&] { return std::none_of(family.begin(), family.end(), [](pid_t pid) { return Alive(pid); }); },
                 kDownSeconds)) {
        *why = "a child of the killed monitor did not end";
        return false;
    }
    // Unattended: a box takes its default button.
    options_.env.push_back({"KQZBOXANSWERS", ""});
    const std::string log = LogPath("KQZOLBRC.log");
    const pid_t recovery = Spawn("KQZOLBRC", {names_.objServer, kObjConfig}, log);
    options_.env.pop_back();
    const int status = recovery > 0 ? WaitChild(recovery, kUpSeconds) : -1;
    started_.erase(std::remove(started_.begin(), started_.end(), recovery), started_.end());
    if (status != 0) {
        if (recovery > 0 && status < 0) {
            kill(recovery, SIGKILL);
            (void)waitpid(recovery, nullptr, 0);
        }
        *why = "the recovery program ended with " + std::to_string(status) + ":\n" + ReadAll(log);
        return false;
    }
    return StartObjectServer(why);
}

bool System::RestartObjectServer(const std::vector<std::pair<std::string, std::string>> &env, std::string *why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    if (!options_.objectServer) {
        *why = "the system has no object server";
        return false;
    }
    if (!StopObjectServer()) {
        *why = "the object server did not stop";
        return false;
    }
    const auto kept = options_.env;
    options_.env = env;
    const bool up = StartObjectServer(why);
    options_.env = kept;
    return up;
}

void System::Stop()
{
    if (root_.empty())
        return;
    setenv("KQZROOT", root_.c_str(), 1);
    const bool second = Beside();
    // A request daemon a client started goes as its stop program ends it;
    // one that does not is killed. It serves the whole root: the first
    // system's to stop.
    if (!second && !Daemons().empty())
        (void)StopDaemon();
    for (pid_t pid : second ? std::vector<pid_t>{} : Daemons())
        kill(pid, SIGKILL);
    // A second library's servers share the root with the first's: what is
    // left of their own children after their stop goes, nothing else.
    std::vector<pid_t> children;
    if (second)
        for (pid_t parent : {library_, monitor_})
            for (pid_t child : ChildrenOf(parent))
                children.push_back(child);
    if (options_.killAtStop) {
        // The servers first, so that none starts a child anew; the steps
        // below then find no server to stop, and the last one kills the rest.
        for (pid_t *server : {&monitor_, &library_, &config_, &nameServer_})
            if (*server > 0) {
                kill(*server, SIGKILL);
                (void)waitpid(*server, nullptr, 0);
                started_.erase(std::remove(started_.begin(), started_.end(), *server), started_.end());
                *server = -1;
            }
        isolator_ = false;
    }
    (void)StopObjectServer();
    if (library_ > 0 && Alive(library_)) {
        kill(library_, SIGTERM);
        if (WaitChild(library_, kDownSeconds) < 0)
            kill(library_, SIGKILL);
    }
    for (auto [server, name] : {std::pair{&config_, kConfigServer}, std::pair{&nameServer_, kNameServer}})
        if (*server > 0 && Alive(*server)) {
            const pid_t stop = Spawn("KQZOLMLK", {name}, LogPath("KQZOLMLK.log"));
            if (stop > 0)
                (void)WaitChild(stop, kDownSeconds);
            if (WaitChild(*server, kDownSeconds) < 0)
                kill(*server, SIGKILL);
        }
    // A sub-server the isolator started ends through its stop program, which
    // waits for the command it runs.
    for (const auto &[pid, comm] : ProcessesOfRoot(root_))
        if (comm == "KQZOUTSS") {
            for (const char *name : {kUtilSubServer, kObjUtilSubServer}) {
                if (name == kObjUtilSubServer && !options_.objectServer)
                    continue;
                const pid_t stop = Spawn("KQZOUTSK", {name}, root_ + "/LOG/KQZOUTSK.log");
                if (stop > 0)
                    (void)WaitChild(stop, kDownSeconds);
            }
            break;
        }
    if (isolator_) {
        const pid_t stop = Spawn("KQZOLIIK", {}, root_ + "/LOG/KQZOLIIK.log");
        if (stop > 0)
            (void)WaitChild(stop, 60);
    }
    // Whatever is left of the root's processes (a server's children after a
    // failed test) goes too.
    if (second)
        for (pid_t pid : children)
            kill(pid, SIGKILL);
    else
        for (const auto &[pid, comm] : ProcessesOfRoot(root_))
            kill(pid, SIGKILL);
    for (pid_t pid : started_) {
        kill(pid, SIGKILL);
        (void)waitpid(pid, nullptr, 0);
    }
    started_.clear();
    library_ = monitor_ = config_ = nameServer_ = -1;
    port_ = 0;
    workstationPort_ = 0;
    isolator_ = false;
    class_ = IndexClass{};
    if (!second)
        KqzRemoveRootNamespace();
    kqz::sql::SetDatabaseConnection(names_.library, "");
    if (!options_.pg.empty() && !(options_.keepRoot && options_.keepDatabases)) {
        DropSchema(options_.pg, libSchema_);
        DropSchema(options_.pg, objSchema_);
    }
    libSchema_.clear();
    objSchema_.clear();
    if (!second) {
        for (const char *v : kDatabaseSettings)
            unsetenv(v);
        std::error_code ec;
        if (!options_.keepRoot)
            fs::remove_all(root_, ec);
        HangWatch::Get().Remove(root_);
    }
    root_.clear();
}

std::vector<std::string> System::DatabaseSettings() const
{
    std::vector<std::string> out;
    const std::string databases[] = {options_.pg, libSchema_, options_.pg, objSchema_};
    for (size_t i = 0; i < std::size(kDatabaseSettings); ++i)
        out.push_back(std::string(kDatabaseSettings[i]) + "=" + databases[i]);
    return out;
}

void DropDatabaseSchema(const std::string &pg, const std::string &schema)
{
    DropSchema(pg, schema);
}

std::vector<std::string> System::StagedFiles() const
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(StagingDir(), ec))
        if (e.is_regular_file())
            out.push_back(e.path().string());
    return out;
}

std::vector<pid_t> System::Daemons() const
{
    return ProcessesOf("KQZODAMN");
}

std::vector<pid_t> System::ProcessesOf(const std::string &program) const
{
    std::vector<pid_t> out;
    if (root_.empty())
        return out;
    for (const auto &[pid, comm] : ProcessesOfRoot(root_))
        if (comm == program && Alive(pid))
            out.push_back(pid);
    return out;
}

pid_t System::StartDaemon(const std::vector<std::string> &args)
{
    const pid_t pid = Spawn("KQZODAMN", args, root_ + "/LOG/KQZODAMN.out.log");
    if (pid > 0)
        daemons_.push_back(pid);
    // Up once its queue takes clients.
    const bool up = pid > 0 && WaitFor(
                                   [&] {
                                       HQUEUE hq = 0;
                                       PID owner = 0;
                                       if (DosOpenQueue(&owner, &hq, "\\QUEUES\\KQZODAMN") != NO_ERROR)
                                           return !Alive(pid);
                                       DosCloseQueue(hq);
                                       return true;
                                   },
                                   kUpSeconds);
    return up && Alive(pid) ? pid : -1;
}

int System::StopDaemon()
{
    const pid_t stop = Spawn("KQZODAKL", {}, root_ + "/LOG/KQZODAKL.log");
    if (stop <= 0)
        return -1;
    const int code = WaitChild(stop, kDownSeconds);
    started_.erase(std::remove(started_.begin(), started_.end(), stop), started_.end());
    // A daemon this process started is reaped once it ended: until then the
    // kernel still counts it as running, and a new daemon would take it for
    // one that holds the run mutex.
    for (pid_t pid : daemons_)
        if (WaitChild(pid, code == 0 ? kDownSeconds : 1) >= 0)
            started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
    daemons_.clear();
    return code;
}

std::string System::Logs() const
{
    return LogsIn(root_ + "/LOG");
}

// --- A workstation root -------------------------------------------------------------

bool Workstation::Start(const std::string &systemRoot, std::string *why, const std::string &parent,
                        const std::vector<std::pair<std::string, std::string>> &env)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    Stop();
    env_ = env;
    std::string tmpl = parent + "/kqzws-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        *why = "no temporary root for the workstation";
        return false;
    }
    root_ = tmpl;
    for (const char *sub : {"BIN", "DLL", "LOG", "WORK"})
        fs::create_directories(root_ + "/" + sub);
    // Its clients start their own request daemon from its programs.
    char daemon[1024];
    if (KqzFindRootFile("BIN", "KQZODAMN", daemon, sizeof daemon) == NO_ERROR) {
        std::error_code ec;
        fs::create_symlink(daemon, root_ + "/BIN/KQZODAMN", ec);
    }
    // The keys an administrator copies to a workstation, owner-only.
    for (const char *key : kWorkstationKeys) {
        const std::string bytes = ReadAll(systemRoot + "/" + key);
        const std::string to = root_ + "/" + key;
        if (bytes.empty() || kqz::WriteKeyFile(to.c_str(), reinterpret_cast<const uint8_t *>(bytes.data()),
                                               bytes.size()) != kqz::KeyFileRc::kOk) {
            *why = std::string("no copy of the system's ") + key;
            return false;
        }
    }
    // Every server the system offers over TCP, reached at loopback; the
    // daemon's endpoint offered where the system's entry for it says, which
    // is the address the daemon writes into its orders. Without such an
    // entry it serves this root alone.
    std::ifstream offers(systemRoot + "/KQZOLINT.TBL");
    std::ofstream table(root_ + "/KQZOLINT.TBL");
    const std::string daemonEntry = kqz::AsciiUpper(std::string(".") + kDaemonEndpoint);
    std::string daemonLine = std::string(kDaemonEndpoint) + " LOCAL QUEUE - -\n";
    int reached = 0;
    for (std::string line; std::getline(offers, line);) {
        std::istringstream words(line);
        std::string name, where, type, host, port;
        if (!(words >> name >> where >> type >> host >> port) || type != "TCPIP")
            continue;
        if (where == "LOCAL" && host == "-") {
            table << name << " REMOTE TCPIP 127.0.0.1 " << port << "\n";
            ++reached;
        } else if (where == "REMOTE" && kqz::AsciiUpper(name).ends_with(daemonEntry)) {
            daemonLine = std::string(kDaemonEndpoint) + " LOCAL TCPIP " + host + " " + port + "\n";
        }
    }
    table << daemonLine;
    table.close();
    if (reached == 0) {
        *why = "the system under " + systemRoot + " offers no server over TCP";
        return false;
    }
    const std::string log = root_ + "/LOG/KQZOLIIS.log";
    const pid_t isolator = Spawn("KQZOLIIS", {}, log);
    isolator_ = isolator > 0;
    const bool up =
        isolator_ &&
        WaitFor([&] { return ReadAll(log).find("running") != std::string::npos || !Alive(isolator); }, kUpSeconds) &&
        Alive(isolator);
    if (!up)
        *why = "the workstation's isolator did not start:\n" + ReadAll(log);
    return up;
}

void Workstation::Stop()
{
    if (root_.empty())
        return;
    // Its request daemon and isolator end as their stop programs end them;
    // whatever is left of its processes is killed.
    for (const auto &[pid, comm] : ProcessesOfRoot(root_))
        if (comm == "KQZODAMN") {
            (void)Run("KQZODAKL", {}, root_ + "/LOG/KQZODAKL.log", kDownSeconds);
            break;
        }
    if (isolator_)
        (void)Run("KQZOLIIK", {}, root_ + "/LOG/KQZOLIIK.log", 60);
    isolator_ = false;
    for (const auto &[pid, comm] : ProcessesOfRoot(root_))
        kill(pid, SIGKILL);
    for (pid_t pid : started_)
        if (waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            (void)waitpid(pid, nullptr, 0);
        }
    started_.clear();
    {
        const SettingFor root("KQZROOT", root_);
        KqzRemoveRootNamespace();
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
    root_.clear();
}

std::vector<std::string> Workstation::Environment() const
{
    std::vector<std::string> out{"KQZROOT=" + root_};
    for (const auto &[name, value] : env_)
        out.push_back(name + "=" + value);
    return out;
}

pid_t Workstation::Spawn(const std::string &program, const std::vector<std::string> &args, const std::string &log)
{
    const pid_t pid = SpawnWith(program, args, log, Environment());
    if (pid > 0)
        started_.push_back(pid);
    return pid;
}

int Workstation::Run(const std::string &program, const std::vector<std::string> &args, const std::string &log,
                     int seconds)
{
    const pid_t pid = SpawnWith(program, args, log, Environment());
    if (pid <= 0)
        return -1;
    const int status = WaitChild(pid, seconds);
    if (status < 0) {
        kill(pid, SIGKILL);
        (void)waitpid(pid, nullptr, 0);
    }
    return status;
}

std::string Workstation::Logs() const
{
    return LogsIn(root_ + "/LOG");
}

int32_t System::LibrarySql(const std::string &text) const
{
    return OnOwnThread([&] {
        const int32_t rc = kqz::sql::StartUsing(names_.library);
        return rc == kqz::sql::kOk ? ExecuteAndStop(text) : rc;
    });
}

int32_t System::ObjectSql(const std::string &text) const
{
    return OnOwnThread([&]() -> int32_t {
        kqz::sql::Target target;
        if (!options_.objectServer || !kqz::lbdb::ResolveObjectDatabase(names_.objServer, target))
            return -1;
        const int32_t rc = kqz::lbdb::StartUsingObjectTarget(target);
        return rc == kqz::sql::kOk ? ExecuteAndStop(text) : rc;
    });
}

int64_t System::LibraryNumber(const std::string &text) const
{
    return OnOwnThread([&]() -> int64_t {
        if (kqz::sql::StartUsing(names_.library) != kqz::sql::kOk)
            return -1;
        return NumberAndStop(text);
    });
}

int64_t System::ObjectNumber(const std::string &text) const
{
    return OnOwnThread([&]() -> int64_t {
        kqz::sql::Target target;
        if (!options_.objectServer || !kqz::lbdb::ResolveObjectDatabase(names_.objServer, target) ||
            kqz::lbdb::StartUsingObjectTarget(target) != kqz::sql::kOk)
            return -1;
        return NumberAndStop(text);
    });
}

std::vector<std::string> System::LibraryTexts(const std::string &text) const
{
    return OnOwnThread([&]() -> std::vector<std::string> {
        if (kqz::sql::StartUsing(names_.library) != kqz::sql::kOk)
            return {};
        return TextsAndStop(text);
    });
}

std::vector<std::string> System::ObjectTexts(const std::string &text) const
{
    return OnOwnThread([&]() -> std::vector<std::string> {
        kqz::sql::Target target;
        if (!options_.objectServer || !kqz::lbdb::ResolveObjectDatabase(names_.objServer, target) ||
            kqz::lbdb::StartUsingObjectTarget(target) != kqz::sql::kOk)
            return {};
        return TextsAndStop(text);
    });
}

std::string IndexClass::Table() const
{
    return Numbered("AVT", id);
}

std::string IndexClass::Column(size_t attribute) const
{
    return Numbered("ATTRIBUTE", attribute < attrs.size() ? attrs[attribute] : 0);
}

// --- The fixture -----------------------------------------------------------------

void SystemTest::SetUp()
{
    if (GetParam() == kqz::sql::Backend::kPostgres) {
        const char *pg = std::getenv("KQZ_TEST_PG");
        if (!pg || !*pg)
            GTEST_SKIP() << "KQZ_TEST_PG not set: no PostgreSQL server";
        options_.pg = pg;
    }
    std::string why;
    ASSERT_TRUE(system_.Start(options_, &why)) << why << "\n" << system_.Logs();
}

void SystemTest::TearDown()
{
    if (HasFailure())
        std::cerr << system_.Logs();
    system_.Stop();
}

std::string BackendCaseName(const ::testing::TestParamInfo<kqz::sql::Backend> &info)
{
    return info.param == kqz::sql::Backend::kSQLite ? "SQLite" : "PostgreSQL";
}

} // namespace kqz::syskit
