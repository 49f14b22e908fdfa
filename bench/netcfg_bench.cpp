// The network table of one node generated from a configuration of 2,000
// nodes and 2,000 relations (written through the network configuration
// interface), against the bare NetConfigRead of the same file, in one run:
// goal at most 2 times the read. The generation is timed in this process
// (read, node found, entries, old table merged, new table written and
// renamed) and as the program KQZOUTNG, whose start comes on top. The
// editor's opening of the same file (read, title and the container filled,
// offscreen) is a figure beside them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqznetcf.h"
#include "kqzutnc.h"
#include "kqzutng.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kServers = 1000;     // library and object server nodes
constexpr int kClients = 1000;     // client nodes
constexpr int kConfigServers = 10; // the first server nodes serve configurations too
constexpr int kRelatedLibraries = 500;
constexpr int kRounds = 21;

void Name(char *field, size_t size, const char *prefix, int i)
{
    std::snprintf(field, size, "%s%d", prefix, i);
}

bool WriteConfiguration(const std::string &file)
{
    NetConfigDeleteALL();
    for (int i = 0; i < kServers + kClients; ++i) {
        NODESTRUCT n{};
        const bool server = i < kServers;
        Name(n.szNickName, sizeof n.szNickName, server ? "SRV" : "CLI", i);
        Name(n.szHostname, sizeof n.szHostname, "host", i);
        std::snprintf(n.szPort, sizeof n.szPort, "%d", 20000 + i % 1000);
        n.Protocol = PROTOCOL_SOCKETS;
        n.enumPlatform = ZYR;
        if (server) {
            Name(n.szLibServerName, sizeof n.szLibServerName, "LIB", i);
            Name(n.szObjServerName, sizeof n.szObjServerName, "OBJ", i);
            n.fConfigServer = i < kConfigServers;
        } else {
            n.fClient = 1;
        }
        if (NetConfigAddNode(&n, 0) != 0)
            return false;
    }
    for (int i = 0; i < kClients; ++i) {
        CSRELATIONSTRUCT r{};
        Name(r.szClientNickName, sizeof r.szClientNickName, "CLI", kServers + i);
        Name(r.szCSNickName, sizeof r.szCSNickName, "SRV", i % kConfigServers);
        if (NetConfigDefineClientToCS(&r, 0) != 0)
            return false;
    }
    for (int i = 0; i < kRelatedLibraries; ++i) {
        LSTOCSSTRUCT ls{};
        Name(ls.szLSNickName, sizeof ls.szLSNickName, "SRV", i);
        Name(ls.szCSNickName, sizeof ls.szCSNickName, "SRV", i % kConfigServers);
        OSTOLSSTRUCT os{};
        Name(os.szOSNickName, sizeof os.szOSNickName, "SRV", i);
        Name(os.szLSNickName, sizeof os.szLSNickName, "SRV", i);
        if (NetConfigDefineLSToCS(&ls, 0) != 0 || NetConfigDefineOSToLS(&os, 0) != 0)
            return false;
    }
    const bool ok = NetConfigSave(file.c_str()) == 0;
    NetConfigDeleteALL();
    return ok;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double Millis(F f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

} // namespace

int main()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("KQZBOXANSWERS", "", 0);
    char tmpl[] = "/tmp/kqzbenchnetcfg-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl, file = root + "/BIG.CFG", table = root + "/KQZOLINT.TBL";
    setenv("KQZROOT", root.c_str(), 1);
    if (!WriteConfiguration(file)) {
        std::fprintf(stderr, "kqz_bench_netcfg: the configuration could not be written\n");
        return 1;
    }
    // A client of the first configuration server: it reaches 50 library
    // servers with their object servers.
    const char *node = "CLI1000";
    std::vector<double> read, generate, program;
    size_t entries = 0;
    const std::string generator = std::string(KqzBuildRootDir()) + "/BIN/KQZOUTNG";
    for (int i = 0; i < kRounds; ++i) {
        read.push_back(Millis([&] {
            if (NetConfigRead(file.c_str()) != 0)
                std::abort();
        }));
        NetConfigDeleteALL();
        generate.push_back(Millis([&] {
            if (kqz::netgen::GenerateTable(file.c_str(), node, table, &entries) != 0)
                std::abort();
        }));
    }
    // The program's runs apart: a process start between the two sides would
    // weigh on whichever follows it.
    for (int i = 0; i < kRounds; ++i) {
        program.push_back(Millis([&] {
            const char *args[] = {file.c_str(), node, "/S", nullptr};
            const char *env[] = {nullptr};
            char failed[260] = "";
            RESULTCODES res{};
            if (DosExecPgm(failed, sizeof failed, EXEC_SYNC, args, env, &res, generator.c_str()) != NO_ERROR ||
                res.codeResult != 0)
                std::abort();
        }));
    }
    // The editor last: its window system stays up once started.
    std::vector<double> editor;
    for (int i = 0; i < kRounds; ++i) {
        editor.push_back(Millis([&] {
            if (kqz::netcf::NcfOpenAndFill(file.c_str()) != 0)
                std::abort();
        }));
    }
    const double r = Median(read), g = Median(generate), p = Median(program), e = Median(editor);
    std::printf("kqz_bench_netcfg: %d nodes, %d relations, file %ju bytes; table of %s: %zu entries\n",
                kServers + kClients, kClients + 2 * kRelatedLibraries, static_cast<uintmax_t>(fs::file_size(file)),
                node, entries);
    std::printf("  NetConfigRead %.2f ms; generation %.2f ms: %.2fx (goal at most 2x: %s); "
                "the program KQZOUTNG %.2f ms (median of %d)\n",
                r, g, g / r, g <= 2 * r ? "met" : "missed", p, kRounds);
    std::printf("  the editor's opening of the file (read, title, container filled) %.2f ms\n", e);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
