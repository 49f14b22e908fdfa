// A whole system's start: `kqzsystem start` on a root that scripts/system installed
// (untimed, once), to the first logon that the library server answers, a client as
// KQZADMIN trying again until one is; the best and the median of a few rounds, each
// after a stop. A figure, no goal.
#include "install_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr int kLogonTries = 200;
constexpr auto kLogonPause = std::chrono::milliseconds(50);

// The settings a program of the root runs with: this process's, without a root or a
// database of its own, and the given ones.
std::vector<std::string> Settings(const std::vector<std::string> &extra)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string s = *e;
        const std::string name = s.substr(0, s.find('='));
        if (name != "KQZROOT" && name.rfind("KQZ_LIBDB_", 0) != 0 && name.rfind("KQZ_OBJDB_", 0) != 0)
            env.push_back(s);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Runs argv (no shell) with its output appended to log (or in place of it); its exit
// status, or -1.
int Run(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &log,
        bool append = true)
{
    std::vector<char *> args, envp;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const auto &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

bool BenchSystemStart()
{
    char tmpl[] = "/tmp/kqzbenchsys-XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    const std::string work = tmpl, root = work + "/root", log = work + "/bench.log", logon = work + "/logon.log";
    const std::string script = std::string(KQZ_SCRIPTS) + "/system";
    const std::vector<std::string> base = Settings({"KQZ_BUILD_DIR=" KQZ_BUILD_DIR});
    const auto i0 = Clock::now();
    bool ok = Run({script, "start", root}, base, log) == 0;
    const double install = Ms(i0, Clock::now());
    ok = ok && Run({script, "stop", root}, base, log) == 0;
    const std::string system = root + "/BIN/kqzsystem";
    const std::vector<std::string> inRoot = Settings({"KQZROOT=" + root});
    const std::vector<std::string> client =
        Settings({"KQZROOT=" + root, "KQZ_INIT_ADMIN_PASSWORD=" + ReadText(root + "/SYSTEM/KQZADMIN.PWD")});
    std::vector<double> started, answered;
    for (int round = 0; ok && round < kRounds; ++round) {
        const auto t0 = Clock::now();
        ok = Run({system, "start"}, inRoot, log) == 0;
        const auto t1 = Clock::now();
        bool logged = false;
        for (int i = 0; ok && !logged && i < kLogonTries; ++i) {
            // An answer that refused the logon would be no logon: the connect reply says.
            logged = Run({KQZ_LLCHDRIVER, "logon", "LIBSRV1"}, client, logon, false) == 0 &&
                     ReadText(logon).find("return code 0, logon time stamp") != std::string::npos;
            if (!logged)
                std::this_thread::sleep_for(kLogonPause);
        }
        const auto t2 = Clock::now();
        ok = Run({system, "stop"}, inRoot, log) == 0 && logged && ok;
        started.push_back(Ms(t0, t1));
        answered.push_back(Ms(t0, t2));
    }
    if (ok) {
        std::printf("system start, kqzsystem start %.0f ms (best %.0f), to the first answered logon %.0f ms (best "
                    "%.0f), median of %d; scripts/system start on a fresh root (install and start) %.1f s\n",
                    Median(started), *std::min_element(started.begin(), started.end()), Median(answered),
                    *std::min_element(answered.begin(), answered.end()), kRounds, install / 1000);
    } else {
        std::fprintf(stderr, "system start: failed; its programs said:\n%s%s", ReadText(log).c_str(),
                     ReadText(logon).c_str());
        (void)Run({system, "stop"}, inRoot, log);
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return ok;
}
