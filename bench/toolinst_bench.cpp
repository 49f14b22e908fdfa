/*
 * The problem-reporting tool's installer on a package of FILES files (the
 * tool's own from scripts/toolpkg and generated data files, 20 MB in all,
 * half of the files in packed files): KLVOINST /INSTALL into a fresh root,
 * from its start to its end, against copying the plain files with DosCopy
 * and expanding the packed files with the packed-file library's Expand (the
 * calls the installer's steps and UNPACK make) into another fresh root, in
 * the same run. The package lies on a drive both roots' tables name. Median
 * of kRuns runs each, the sides taking turns. Goal: within 1.5x.
 *
 *   kqz_bench_toolinst [FILES]   (2 000 when not given)
 */
#include "kqz/dos.h"
#include "kqz/packfile.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr double kGoal = 1.5;
constexpr size_t kTotalBytes = 20u * 1024 * 1024;
constexpr size_t kEntriesPerPack = 50;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

int Spawn(const std::vector<std::string> &words, const std::vector<std::string> &env, const char *out)
{
    std::vector<std::string> all = words;
    std::vector<char *> argv;
    for (std::string &w : all)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = env;
    for (char **e = environ; *e; ++e)
        envText.emplace_back(*e); // the first of a name wins
    std::vector<char *> envp;
    for (std::string &e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, all[0].c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A root with drive C (its start-up file) and the package's drive D.
fs::path FreshRoot(const fs::path &work, const std::string &name, const fs::path &packageDrive)
{
    const fs::path root = work / name;
    fs::create_directories(root / "DRIVES/C");
    std::ofstream(root / "DRIVES/C/CONFIG.SYS") << "REM start-up\r\n";
    std::ofstream(root / "ZYR.INI") << "[SYS_DLLS]\r\nLoadOneTime=KQZSTART\r\n";
    std::ofstream(root / "DRIVES.TBL") << "D FIXED " << packageDrive.string() << "\n";
    return root;
}

// The package: the tool's files, then the data files, the first half plain
// in the product folder, the other half in packed files beside them.
bool MakePackage(const fs::path &drive, size_t files)
{
    const fs::path pkg = drive / "PKG";
    const std::string script = std::string(KQZ_SOURCE_DIR) + "/scripts/toolpkg";
    if (Spawn({"/bin/bash", script, pkg.string(), "300"}, {"KQZ_BUILD_DIR=" KQZ_BINARY_DIR, "KQZ_TOOLPKG_NOBUILD=1"},
              "/dev/null") != 0)
        return false;
    size_t toolFiles = 0;
    for (const auto &e : fs::recursive_directory_iterator(pkg / "PRB"))
        toolFiles += e.is_regular_file();
    const size_t data = files > toolFiles ? files - toolFiles : 0;
    const size_t size = kTotalBytes / std::max<size_t>(data, 1);
    std::mt19937 random(62);
    auto bytes = [&] {
        std::string b(size, '\0');
        for (char &c : b)
            c = static_cast<char>('A' + random() % 26); // text, as the formatters' files are
        return b;
    };
    const size_t plain = data / 2;
    for (size_t i = 0; i < plain; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "D%05zu.DAT", i);
        std::ofstream(pkg / "PRB" / name, std::ios::binary) << bytes();
    }
    std::vector<kqz::pack::Entry> entries;
    size_t packs = 0;
    for (size_t i = plain; i < data; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "ZYR/DATA/P%05zu.DAT", i);
        entries.push_back({name, kqz::pack::Kind::File, bytes(), "", false, false});
        if (entries.size() == kEntriesPerPack || i + 1 == data) {
            char pack[32];
            std::snprintf(pack, sizeof pack, "DATA%03zu.PAK", packs++);
            std::string why;
            if (!kqz::pack::WritePackFile((pkg / "PRB" / pack).string(), entries, why)) {
                std::fprintf(stderr, "kqz_bench_toolinst: %s: %s\n", pack, why.c_str());
                return false;
            }
            entries.clear();
        }
    }
    std::printf("  package: %zu files (%zu of the tool's, %zu plain data files, %zu in %zu packed files), "
                "%zu bytes each\n",
                toolFiles + data, toolFiles, plain, data - plain, packs, size);
    return true;
}

// KLVOINST /INSTALL into a fresh root; ms, or -1 when it did not succeed.
double Installer(const fs::path &root)
{
    const Clock::time_point t0 = Clock::now();
    const int rc = Spawn({KLVOINST_PATH, "/S:D:\\PKG", "/TU:C", "/INSTALL", "/NOCIDRC"}, {"KQZROOT=" + root.string()},
                         (root / "stdout.txt").c_str());
    const double ms = Ms(t0);
    if (rc != 0) {
        std::fprintf(stderr, "kqz_bench_toolinst: KLVOINST ended with %d (see %s)\n", rc,
                     (root / "stdout.txt").c_str());
        return -1;
    }
    return ms;
}

// The same files copied and expanded by the calls alone, into a fresh root.
double Bare(const fs::path &root)
{
    setenv("KQZROOT", root.c_str(), 1);
    const Clock::time_point t0 = Clock::now();
    if (DosCreateDir("C:\\ZYR", nullptr) != NO_ERROR)
        return -1;
    HDIR dir = HDIR_CREATE;
    FILEFINDBUF3 found{};
    ULONG count = 1;
    std::vector<std::string> packed;
    for (APIRET rc = DosFindFirst("D:\\PKG\\PRB\\*", &dir, FILE_NORMAL, &found, sizeof found, &count, FIL_STANDARD);
         rc == NO_ERROR; rc = DosFindNext(dir, &found, sizeof found, &count)) {
        const std::string name = found.achName;
        if (name.find(".PAK") != std::string::npos) {
            packed.push_back(name);
            continue;
        }
        if (DosCopy(("D:\\PKG\\PRB\\" + name).c_str(), ("C:\\ZYR\\" + name).c_str(), DCPY_EXISTING) != NO_ERROR)
            return -1;
    }
    DosFindClose(dir);
    char host[4096];
    if (KqzQueryDriveDir(4, host, sizeof host) != NO_ERROR)
        return -1;
    kqz::pack::Target target;
    if (kqz::pack::ParseTarget("C:", target) != kqz::pack::Verdict::Ok)
        return -1;
    for (const std::string &p : packed) {
        const kqz::pack::ExpandResult r =
            kqz::pack::Expand(std::string(host) + "/PKG/PRB/" + p, target, "", [](const kqz::pack::Expanded &) {});
        if (r.refused || r.error != 0)
            return -1;
    }
    return Ms(t0);
}

} // namespace

int main(int argc, char **argv)
{
    const size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
    char tmpl[] = "/tmp/kqz-bench-toolinst-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path work = tmpl;
    std::printf("kqz_bench_toolinst: the tool installer on a package of %zu files, 20 MB\n", files);
    int rc = 0;
    if (MakePackage(work / "PACKAGE", files)) {
        std::vector<double> installed, bare;
        for (int run = 0; run <= kRuns && rc == 0; ++run) { // run 0 warms the caches
            const double viaInstaller = Installer(FreshRoot(work, "I" + std::to_string(run), work / "PACKAGE"));
            const double alone = Bare(FreshRoot(work, "B" + std::to_string(run), work / "PACKAGE"));
            if (viaInstaller < 0 || alone < 0) {
                std::printf("  %s failed\n", viaInstaller < 0 ? "KLVOINST" : "the bare copy and expansion");
                rc = 1;
            } else if (run > 0) {
                installed.push_back(viaInstaller);
                bare.push_back(alone);
            }
            fs::remove_all(work / ("I" + std::to_string(run)));
            fs::remove_all(work / ("B" + std::to_string(run)));
        }
        if (rc == 0) {
            const double ratio = Median(installed) / Median(bare);
            std::printf("  median of %d\n", kRuns);
            std::printf("  KLVOINST /INSTALL, start to end                            %9.1f ms\n", Median(installed));
            std::printf("  DosCopy and Expand of the same files                        %9.1f ms\n", Median(bare));
            std::printf("  the installer at %.2fx (goal within %.1fx: %s)\n", ratio, kGoal,
                        ratio <= kGoal ? "met" : "missed");
        }
    } else {
        rc = 1;
    }
    fs::remove_all(work);
    return rc;
}
