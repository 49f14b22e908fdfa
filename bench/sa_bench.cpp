/*
 * The administration program's users-and-groups window on a library of
 * many users, on a copy of the sample library (SQLite; load it once with
 * `ctest -R SampleLibrary`):
 *
 *  (1) Open: the program KQZOSA runs offscreen, logged on as the
 *      administrator with access control open; from the double click on
 *      the users-and-groups record to the window showing its last record
 *      (every user but the public one, every group and the two templates),
 *      as the test driver reads the window's lines; against the bare
 *      Qx3ListUser of the same users in the same run. Median of kRuns
 *      opens, each after the window was closed. Goal: within 2x.
 *  (2) Refresh: ten users deleted by another session, then the window's
 *      refresh command, to the window showing exactly the rest (a figure).
 *
 *   kqz_bench_sa [USERS]   (10 000 when not given)
 */
#include "benchapi.h"
#include "benchsa.h"
#include "clientrun.h"
#include "syskit.h"

#include "kqzapi.h"

#include "kqz/win.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace syskit = kqz::syskit;
using namespace kqz::walk;
using namespace kqz::bench::sa;

constexpr int kRuns = 5;
constexpr double kOpenGoal = 2.0;
constexpr int kWaitMs = 120000;
constexpr int kChanged = 10;
constexpr ULONG kCmdRefresh = 126;
int users = 10000;

// Users BU00001 ... as copies of the administrator's record.
bool AddUsers(SIMSESSION *s, int count)
{
    char admin[FM_USERNAME_SIZE] = "KQZADMIN";
    RCSTRUCT rc{}, f{};
    if (Qx3ListUser(s, admin, nullptr, &rc) != 0 || rc.ulParam2 != 1)
        return false;
    USERINFOSTRUCT base = *reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    base.ulStruct = USERINFOSTRUCT_STRUCT;
    for (char *field : {base.szPrivSetName, base.szDfltACLItemID, base.szDfltObjServName, base.szDfltCollName})
        for (size_t n = std::strlen(field); n > 0 && field[n - 1] == ' '; --n)
            field[n - 1] = '\0';
    for (int i = 0; i < count; ++i) {
        USERINFOSTRUCT u = base;
        std::snprintf(u.szUserName, sizeof u.szUserName, "BU%05d", i);
        std::snprintf(u.szDfltItemOwner, sizeof u.szDfltItemOwner, "BU%05d", i);
        std::snprintf(u.szUserPassword, sizeof u.szUserPassword, "%s", "PW1");
        rc = RCSTRUCT{};
        if (Qx3AddUser(s, &u, nullptr, &rc) != 0) {
            std::printf("    Qx3AddUser %d: %lu\n", i, static_cast<unsigned long>(rc.ulRC));
            return false;
        }
    }
    return true;
}

// What the window should show: users but the public one, groups, the two templates.
size_t Expected(SIMSESSION *s)
{
    RCSTRUCT rc{}, f{};
    size_t n = 2;
    if (Qx3ListUser(s, nullptr, nullptr, &rc) == 0) {
        for (ULONG i = 0; i < rc.ulParam2; ++i) {
            const auto &u = reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1)[i];
            n += Trimmed(u.szUserName, sizeof u.szUserName).rfind("KQZ$PUBLIC", 0) != 0;
        }
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    }
    rc = RCSTRUCT{};
    if (Qx3ListGroups(s, nullptr, nullptr, &rc) == 0) {
        n += rc.ulParam2;
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    }
    return n;
}

int Run(const syskit::System &system)
{
    SIMSESSION *s = LogOnSession(syskit::kLibrary, syskit::kAdmin, system.adminPassword());
    if (!s) {
        std::printf("    the administrator's session was refused\n%s", system.Logs().c_str());
        return 1;
    }
    const auto made = Clock::now();
    if (!AddUsers(s, users))
        return 1;
    std::printf("    %d users added in %.0f ms\n", users, Ms(made));
    const size_t expected = Expected(s);

    std::vector<double> bare, open;
    for (int run = 0; run < kRuns; ++run) {
        const auto t = Clock::now();
        RCSTRUCT rc{}, f{};
        if (Qx3ListUser(s, nullptr, nullptr, &rc) != 0)
            return 1;
        bare.push_back(Ms(t));
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    }

    Admin admin;
    if (!StartAdmin(KQZOSA_PROGRAM, system, kWaitMs, &admin) ||
        WinDrvClick(admin.cnr, 0, 4, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR)
        return 1;
    const HWND frame = admin.frame;
    const HWND access = Find(WDRV_ANY_ID, "Access Control - Icon View", kWaitMs);
    HWND records = 0;
    if (!access || WinDrvControl(access, kFolderCnr, &records) != NO_ERROR || LinesOnceFilled(records, kWaitMs).empty())
        return 1;
    HWND window = 0, cnr = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto t = Clock::now();
        if (WinDrvClick(records, 0, 1, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR)
            return 1;
        window = Find(WDRV_ANY_ID, "Users and Groups - Icon View", kWaitMs);
        if (!window || WinDrvControl(window, kFolderCnr, &cnr) != NO_ERROR || !WaitLines(cnr, expected, kWaitMs)) {
            std::printf("    the window did not show %zu records (%zu)\n", expected, cnr ? Lines(cnr).size() : 0);
            return 1;
        }
        open.push_back(Ms(t));
        if (run + 1 < kRuns) {
            WinDrvChooseMenu(window, SC_CLOSE);
            for (int waited = 0; waited < kWaitMs && Query(window).hwnd; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    const double b = Median(bare), o = Median(open);
    std::printf("    (1) open to the last record: %.1f ms; bare Qx3ListUser %.1f ms; %.2fx (goal <= %.1fx) %s\n", o, b,
                o / b, kOpenGoal, o <= kOpenGoal * b ? "met" : "NOT MET");

    for (int i = 0; i < kChanged; ++i) {
        char name[FM_USERNAME_SIZE] = {};
        std::snprintf(name, sizeof name, "BU%05d", i * (users / kChanged));
        RCSTRUCT rc{};
        Qx3DeleteUser(s, name, nullptr, &rc);
    }
    const size_t after = Expected(s);
    const auto t = Clock::now();
    if (WinDrvChooseMenu(window, kCmdRefresh) != NO_ERROR || !WaitLines(cnr, after, kWaitMs)) {
        std::printf("    the refresh did not show %zu records\n", after);
        return 1;
    }
    std::printf("    (2) refresh after %d users deleted elsewhere: %.1f ms (%zu records)\n", kChanged, Ms(t), after);
    WinDrvChooseMenu(frame, SC_CLOSE);
    admin.program->Ended(kWaitMs);
    LogOffSession(s);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return Main(
        argc, argv, "kqz_bench_sa", "USERS", kChanged, &users, "the users-and-groups window",
        [](syskit::Options &o) {
            o.librarySql.push_back("UPDATE QDTCNTL SET ROWLIMIT = " + std::to_string(users + 1000));
        },
        Run);
}
