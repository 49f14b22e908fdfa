// The library server's main program as a benchmark runs it (offscreen,
// unattended, under the run's root), and a client's session to it.
#ifndef KQZ_BENCHSERVER_H
#define KQZ_BENCHSERVER_H

#include "chkit.h"

#include "kqz/dos.h"
#include "kqz/kqzroot.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kqz::benchserver {

namespace chkit = kqz::chkit;
using Clock = std::chrono::steady_clock;

inline constexpr ULONG kOpenMs = 60000;

// One client's session to a server's public endpoint.
class Session {
public:
    Session(const char *server, int i)
        : server_(server), client_("BCLI" + std::to_string(DosQueryPid()) + "_" + std::to_string(i))
    {
    }
    bool Open() { return client_.Open(server_.c_str(), kOpenMs); }
    void Close() { client_.Close(); }
    bool open() const { return client_.open(); }
    // One request block and its replies, all with return code 0 unless anyCode.
    bool Exchange(const std::string &block, size_t replies, bool anyCode = false)
    {
        std::vector<chkit::Reply> out;
        if (!client_.Exchange(block, out, kOpenMs) || out.size() != replies)
            return false;
        for (const chkit::Reply &x : out)
            if (x.rc != 0 && !anyCode)
                return false;
        last_ = std::move(out);
        return true;
    }
    // The replies of the last exchange that answered.
    const std::vector<chkit::Reply> &Last() const { return last_; }

private:
    std::string server_;
    chkit::DirectClient client_;
    std::vector<chkit::Reply> last_;
};

// The main program KQZOLLMN under the run's root, until the run ends.
class Program {
public:
    Program() = default;
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    bool Start(const char *server)
    {
        // The jobber program, or the main program's tests' stand-in until it is built.
        char found[512];
        if (KqzFindRootFile("BIN", "KQZOLLJB", found, sizeof found) != NO_ERROR) {
            const std::filesystem::path standin = std::filesystem::path(KQZ_BENCH_BUILD_DIR) / "tests/kqzlljbstandin";
            std::error_code ec;
            std::filesystem::copy_file(standin, std::string(getenv("KQZROOT")) + "/BIN/KQZOLLJB", ec);
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KQZBOXANSWERS", "", 1);
        const char *argv[] = {server, nullptr};
        RESULTCODES res{};
        char obj[64];
        if (DosExecPgm(obj, sizeof obj, EXEC_ASYNC, argv, nullptr, &res, "KQZOLLMN") != NO_ERROR)
            return false;
        pid_ = res.codeTerminate;
        // Up once a session is taken.
        Session probe(server, 999);
        const auto end = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < end) {
            if (probe.Open() && probe.Exchange(chkit::EndTransactionOrder('1'), 1, true))
                return true;
            DosSleep(200);
        }
        return false;
    }
    ~Program()
    {
        if (!pid_)
            return;
        (void)DosKillProcess(DKP_PROCESS, pid_);
        RESULTCODES res{};
        PID got = 0;
        (void)DosWaitChild(DCWA_PROCESS, 0, &res, &got, pid_);
    }

private:
    PID pid_ = 0;
};

} // namespace kqz::benchserver

#endif
