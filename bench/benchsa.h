// What the benchmarks of the administration program's windows share: times
// and medians, the program started offscreen on the kit's system and logged
// on as the administrator, and the waits for a window and for a container's
// records as the test driver reads them.
#ifndef KQZ_BENCHSA_H
#define KQZ_BENCHSA_H

#include "benchapi.h"
#include "clientrun.h"
#include "syskit.h"

#include "kqz/win.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kqz::bench::sa {

using Clock = std::chrono::steady_clock;

inline constexpr ULONG kMainCnr = 1000, kFolderCnr = 102;

inline double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline std::string Trimmed(const char *s, size_t n)
{
    std::string t(s, strnlen(s, n));
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

// Waits at most ms until the container shows count records (at least count
// with atLeast). Only the count is asked for (a buffer too small for the
// lines), so the polling does not copy thousands of lines each time.
inline bool WaitLines(HWND cnr, size_t count, int ms, bool atLeast = false)
{
    const auto start = Clock::now();
    char none[1];
    while (Ms(start) < ms) {
        ULONG lines = 0;
        const APIRET r = WinDrvQueryLines(cnr, none, sizeof none, &lines);
        if ((r == NO_ERROR || r == WDRV_TOO_SMALL) && (atLeast ? lines >= count : lines == count))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

inline HWND Find(ULONG id, const char *title, int ms)
{
    HWND h = 0;
    WinDrvFindWindow(0, nullptr, id, title, WDRV_VISIBLE_ONLY, ms, &h);
    return h;
}

// The logo of the program's start goes by itself at once.
inline void QuickLogo(const kqz::syskit::System &system)
{
    const std::string profile = system.root() + "/ZYR.INI";
    std::ofstream(profile) << "[VO_VavirazEvavo]\nLogoDisplayTime=300\n";
    chmod(profile.c_str(), 0600);
}

// The administration program started offscreen and logged on as the
// administrator: its main window and container, or nothing (with a line
// that says why).
struct Admin {
    std::unique_ptr<kqz::walk::ClientProgram> program;
    HWND frame = 0, cnr = 0;
    std::string err;
};

inline bool StartAdmin(const char *programPath, const kqz::syskit::System &system, int ms, Admin *out)
{
    using namespace kqz::walk;
    out->err = system.root() + "/LOG/KQZOSA.err";
    out->program =
        std::make_unique<ClientProgram>(programPath, std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"}, out->err);
    const HWND logon = Find(kLogonDialog, nullptr, ms);
    if (!logon || TypeInField(logon, kUserField, kqz::syskit::kAdmin) != NO_ERROR ||
        TypeInField(logon, kPasswordField, system.adminPassword(), "{Enter}") != NO_ERROR) {
        std::printf("    no logon\n%s", ReadFile(out->err).c_str());
        return false;
    }
    out->frame = Find(WDRV_ANY_ID, "Administration - Icon View", ms);
    if (!out->frame || WinDrvControl(out->frame, kMainCnr, &out->cnr) != NO_ERROR ||
        LinesOnceFilled(out->cnr, ms).empty()) {
        std::printf("    no main window\n%s", ReadFile(out->err).c_str());
        return false;
    }
    return true;
}

// A benchmark's main: its one optional argument, the count of records to
// make (at least minimum, the default when not given); the title line with
// the count; a copy of the sample library started (with the options the
// count calls for) and the run on it. Making thousands of records takes
// minutes: that is no hang to report.
inline int Main(int argc, char **argv, const char *name, const char *countWord, int minimum, int *count,
                const char *title, const std::function<void(kqz::syskit::Options &)> &more,
                const std::function<int(const kqz::syskit::System &)> &run)
{
    if (argc == 2)
        *count = std::max(minimum, std::atoi(argv[1]));
    else if (argc > 2) {
        std::fprintf(stderr, "usage: %s [%s]\n", name, countWord);
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    unsetenv("KQZBOXANSWERS");
    setenv("KQZ_TEST_STACKS_AFTER", "0", 0);
    std::string unit(countWord);
    std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
    std::printf("%s: %s on %d %s\n", name, title, *count, unit.c_str());
    std::printf("  SQLite (a copy of the sample library)\n");
    kqz::syskit::Options options;
    options.fromTemplate = KQZ_SAMPLE_TEMPLATE;
    if (more)
        more(options);
    kqz::syskit::System system;
    if (!kqz::bench::StartSystem(system, options, "    "))
        return 1;
    QuickLogo(system);
    return run(system);
}

} // namespace kqz::bench::sa

#endif
