/*
 * Process runs of the tool's tests that cannot touch anything outside the
 * test's own folders.
 *
 * A run gets a home, XDG folders and a current folder of the test's own
 * (OutsideFolders), and, where the test may (as root), a private mount
 * namespace in which every mount is read-only but the folders the test names
 * writable (the root, the outside folders); a write anywhere else then fails
 * in the program itself. The outside folders are compared before and after
 * (Snapshot), which finds what a run wrote where it may write but should not.
 * Without the privilege to make a mount namespace a run goes on without one.
 */
#ifndef KQZ_SEALEDRUN_H
#define KQZ_SEALEDRUN_H

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>

namespace kqz::sealedrun {

namespace fs = std::filesystem;

// The recorded state of a set of folders: for every path below them its
// kind, permissions, size, modification time and, for a file, its bytes.
using Snapshot = std::map<std::string, std::string>;

inline std::string FileBytes(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void Record(const fs::path &p, Snapshot &snap)
{
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) {
        snap[p.string()] = "missing";
        return;
    }
    std::ostringstream line;
    line << std::oct << st.st_mode << std::dec << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.'
         << st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode))
        line << ' ' << std::hash<std::string>{}(FileBytes(p));
    else if (S_ISLNK(st.st_mode))
        line << " -> " << fs::read_symlink(p).string();
    snap[p.string()] = line.str();
}

inline Snapshot Take(const std::vector<fs::path> &paths)
{
    Snapshot snap;
    for (const fs::path &top : paths) {
        Record(top, snap);
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(top, ec)))
            continue;
        for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            Record(it->path(), snap);
    }
    return snap;
}

// What differs between two snapshots, one path a line ("" when nothing).
inline std::string Differences(const Snapshot &before, const Snapshot &after)
{
    std::string out;
    for (const auto &[path, state] : before) {
        auto it = after.find(path);
        if (it == after.end())
            out += "removed " + path + "\n";
        else if (it->second != state)
            out += "changed " + path + "\n";
    }
    for (const auto &[path, state] : after)
        if (!before.count(path))
            out += "added " + path + "\n";
    return out;
}

// A home with its XDG folders and a current folder, made fresh for a test
// outside its root and removed with it.
class OutsideFolders {
public:
    OutsideFolders()
    {
        char tmpl[] = "/tmp/kqz-outside-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return;
        base_ = tmpl;
        for (const fs::path &p : Paths())
            fs::create_directories(p);
        chmod(Runtime().c_str(), 0700);
    }
    ~OutsideFolders()
    {
        std::error_code ec;
        if (!base_.empty())
            fs::remove_all(base_, ec);
    }
    OutsideFolders(const OutsideFolders &) = delete;
    OutsideFolders &operator=(const OutsideFolders &) = delete;

    bool Made() const { return !base_.empty(); }
    fs::path Home() const { return base_ / "home"; }
    fs::path Runtime() const { return base_ / "run"; }
    fs::path Current() const { return base_ / "cwd"; }

    // The environment of a run: its home and XDG folders.
    std::vector<std::pair<std::string, std::string>> Environment() const
    {
        return {{"HOME", Home()},
                {"XDG_CONFIG_HOME", Home() / ".config"},
                {"XDG_DATA_HOME", Home() / ".local/share"},
                {"XDG_STATE_HOME", Home() / ".local/state"},
                {"XDG_CACHE_HOME", Home() / ".cache"},
                {"XDG_RUNTIME_DIR", Runtime()}};
    }
    std::vector<fs::path> Paths() const
    {
        std::vector<fs::path> paths{Home(), Runtime(), Current()};
        for (const auto &[name, value] : Environment())
            if (name.starts_with("XDG_"))
                paths.emplace_back(value);
        return paths;
    }
    Snapshot Take() const { return sealedrun::Take(Paths()); }

private:
    fs::path base_;
};

// The mounts of this process as the mount table lists them, each with the
// flags a read-only remount has to keep.
struct Mount {
    std::string point;
    unsigned long flags = 0;
};

inline std::string Unescape(const std::string &field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            out += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

inline std::vector<Mount> Mounts()
{
    std::vector<Mount> mounts;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, source, point, options;
        fields >> id >> parent >> device >> source >> point >> options;
        Mount m{Unescape(point), 0};
        std::istringstream opts(options);
        for (std::string o; std::getline(opts, o, ',');) {
            if (o == "nosuid")
                m.flags |= MS_NOSUID;
            else if (o == "nodev")
                m.flags |= MS_NODEV;
            else if (o == "noexec")
                m.flags |= MS_NOEXEC;
            else if (o == "noatime")
                m.flags |= MS_NOATIME;
            else if (o == "nodiratime")
                m.flags |= MS_NODIRATIME;
            else if (o == "relatime")
                m.flags |= MS_RELATIME;
        }
        mounts.push_back(m);
    }
    return mounts;
}

// The kernel's own interfaces stay as they are: the terminals of /dev/pts,
// the device nodes, /proc and /sys are no files a program leaves behind, and
// /dev/shm holds the shared objects of each root (queues, semaphores,
// shared memory), which its processes make as they start.
inline bool KernelInterface(const std::string &point)
{
    auto under = [&](const char *top) { return point == top || point.starts_with(std::string(top) + "/"); };
    return under("/proc") || under("/sys") || point == "/dev" || under("/dev/pts") || under("/dev/shm") ||
           under("/dev/mqueue");
}

// What a sealed run does in its child: planned before the fork.
struct SealPlan {
    bool wanted = false;
    std::vector<Mount> readOnly;
    std::vector<std::string> writable;
};

inline SealPlan PlanSeal(const std::vector<fs::path> &writable)
{
    SealPlan plan;
    plan.wanted = geteuid() == 0;
    if (!plan.wanted)
        return plan;
    for (const Mount &m : Mounts())
        if (!KernelInterface(m.point))
            plan.readOnly.push_back(m);
    // One mount for each folder that lies below no other, so that the
    // folders below it stay plain folders a run may remove.
    std::vector<std::string> folders;
    for (const fs::path &w : writable)
        folders.push_back(fs::weakly_canonical(w).string());
    std::sort(folders.begin(), folders.end());
    for (const std::string &f : folders)
        if (plan.writable.empty() || !(f == plan.writable.back() || f.starts_with(plan.writable.back() + "/")))
            plan.writable.push_back(f);
    return plan;
}

// In the child: 0 when sealed or not wanted, else the errno of the step
// that failed and the step's name in what.
inline int ApplySeal(const SealPlan &plan, const char *&what)
{
    if (!plan.wanted)
        return 0;
    what = "unshare";
    if (unshare(CLONE_NEWNS) != 0)
        return errno == EPERM ? 0 : errno; // no privilege after all: run without it
    what = "make the mounts private";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return errno;
    what = "bind a writable folder";
    for (const std::string &w : plan.writable)
        if (mount(w.c_str(), w.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return errno;
    what = "remount / read-only";
    for (const Mount &m : plan.readOnly) {
        if (mount(nullptr, m.point.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | m.flags, nullptr) == 0)
            continue;
        // A mount that went away, or one the container holds locked, stays
        // as it is; the top of the tree must be sealed.
        if (m.point == "/" || (errno != ENOENT && errno != EPERM && errno != EACCES && errno != EINVAL))
            return errno;
    }
    what = "remount a writable folder";
    for (const std::string &w : plan.writable)
        if (mount(nullptr, w.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr) != 0)
            return errno;
    return 0;
}

// One process run.
struct Launch {
    std::string program;
    std::vector<std::string> args;                        // after the program
    std::vector<std::pair<std::string, std::string>> env; // set for the run
    std::vector<std::string> unset;                       // removed for the run
    fs::path stdoutFile, stderrFile;                      // empty: inherited
    std::vector<fs::path> writable;                       // besides the outside folders
    std::function<void()> inChild;                        // last, before the program starts
};

inline constexpr int kSealFailed = 125;

// Whether runs can be sealed here: a child tries to make a mount namespace.
inline bool CanSeal()
{
    static const bool can = [] {
        if (geteuid() != 0)
            return false;
        const pid_t pid = fork();
        if (pid == 0)
            _exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
        int st = 0;
        return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }();
    return can;
}
inline constexpr int kNotStarted = 127;
inline constexpr int kBySignal = 256;

// Starts the run, sealed where the test may; the child's pid (-1 when it
// could not fork).
inline pid_t Start(const Launch &launch, const OutsideFolders &outside)
{
    std::vector<fs::path> writable = launch.writable;
    for (const fs::path &p : outside.Paths())
        writable.push_back(p);
    const SealPlan plan = PlanSeal(writable);
    std::vector<std::string> words{launch.program};
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    const char *what = "";
    if (int err = ApplySeal(plan, what)) {
        std::fprintf(stderr, "sealed run: %s: %s\n", what, std::strerror(err));
        _exit(kSealFailed);
    }
    auto redirect = [](const fs::path &file, int fd) {
        if (file.empty())
            return;
        int o = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (o < 0 || dup2(o, fd) < 0)
            _exit(kNotStarted);
    };
    redirect(launch.stdoutFile, STDOUT_FILENO);
    redirect(launch.stderrFile, STDERR_FILENO);
    for (const auto &[name, value] : outside.Environment())
        setenv(name.c_str(), value.c_str(), 1);
    for (const auto &[name, value] : launch.env)
        setenv(name.c_str(), value.c_str(), 1);
    for (const std::string &name : launch.unset)
        unsetenv(name.c_str());
    if (chdir(outside.Current().c_str()) != 0)
        _exit(kNotStarted);
    if (launch.inChild)
        launch.inChild();
    execv(launch.program.c_str(), argv.data());
    _exit(kNotStarted);
}

// What a shell sees of the run's end: the exit status, or kBySignal.
inline int Wait(pid_t pid)
{
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : kBySignal;
}

inline int RunToEnd(const Launch &launch, const OutsideFolders &outside)
{
    const pid_t pid = Start(launch, outside);
    return pid < 0 ? -1 : Wait(pid);
}

// A run to its end with its standard output read through a pipe, and the
// outside folders compared before and after it.
struct Captured {
    int status = -1;     // what a shell sees, -1 when it did not start
    std::string out;     // standard output
    std::string outside; // what changed outside the root ("" for nothing)
};

inline Captured RunCapturing(Launch launch, const OutsideFolders &outside)
{
    Captured c;
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0)
        return c;
    const std::function<void()> then = launch.inChild;
    launch.stdoutFile.clear();
    launch.inChild = [&] {
        dup2(pipefd[1], STDOUT_FILENO);
        if (then)
            then();
    };
    const Snapshot before = outside.Take();
    const pid_t pid = Start(launch, outside);
    close(pipefd[1]);
    if (pid < 0) {
        close(pipefd[0]);
        return c;
    }
    char buf[4096];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        c.out.append(buf, static_cast<size_t>(n));
    }
    close(pipefd[0]);
    c.status = Wait(pid);
    c.outside = Differences(before, outside.Take());
    return c;
}

} // namespace kqz::sealedrun

#endif
