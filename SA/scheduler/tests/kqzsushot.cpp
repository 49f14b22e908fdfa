// kqzsushot: the utilities scheduler's windows on the sample library as PNG
// files, for scripts/screenshot, which runs it on a virtual display with a
// window manager under the kit's system with the sample loaded.
//
//   kqzsushot OUTPUT_DIR
//
// With KQZROOT naming the system's root and KQZ_INIT_ADMIN_PASSWORD the
// administrator's password, starts KQZOSAUT on the display and drives it
// through the test driver as a person would: the library's reorganisation
// resumed on its schedule and its statistics started now, the main window
// with objects idle, scheduled and running (scheduler-main.png); once the
// run ended, the statistics' settings with the run read back on the General
// page (scheduler-general.png) and the Schedule page (scheduler-schedule.png).
// At the close the schedule is released again. Exit code 0 when every
// picture was written.
#include "clientrun.h"
#include "susteps.h"

#include "kqz/win.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kqz::walk;

constexpr const char *kLibrary = "LIBSYS", *kAdmin = "KQZADMIN";
constexpr int kWaitMs = 30000, kRunWaitMs = 120000, kPollMs = 100;
constexpr ULONG kCnr = 250, kCmdStart = 350, kCmdResume = 353, kNotebook = 504, kCancel = 503;
constexpr ULONG kStatusField = 1001, kStartField = 1122;

std::string g_out;
bool g_ok = true;

bool Fail(const char *what)
{
    std::fprintf(stderr, "kqzsushot: %s\n", what);
    return g_ok = false;
}

void Shoot(HWND h, const char *name)
{
    const std::string path = g_out + "/" + name;
    const bool ok = WinDrvGrab(h, path.c_str()) == NO_ERROR;
    std::printf("%s: %s\n", path.c_str(), ok ? "written" : "FAILED");
    std::fflush(stdout);
    g_ok = ok && g_ok;
}

HWND Find(ULONG id, const std::string &title = {})
{
    HWND h = 0;
    return WinDrvFindWindow(0, nullptr, id, title.empty() ? nullptr : title.c_str(), WDRV_VISIBLE_ONLY, kWaitMs, &h) ==
                   NO_ERROR
               ? h
               : 0;
}

bool WaitLine(HWND cnr, const std::string &line, int ms)
{
    return kqz::su::steps::WaitLine(cnr, line, true, ms);
}

bool Select(HWND cnr, const std::string &line, ULONG flags = 0)
{
    return kqz::su::steps::ClickObject(cnr, line, flags);
}

void Shots(const char *password)
{
    const std::string lib = kLibrary;
    // The logo goes by itself.
    const std::string profile = std::string(std::getenv("KQZROOT")) + "/ZYR.INI";
    {
        std::ofstream out(profile);
        out << "[VO_VavirazEvavo]\nLogoDisplayTime=300\n";
    }
    chmod(profile.c_str(), 0600);
    ClientProgram program(KQZOSAUT_PROGRAM, {}, {}, {std::string("-U:") + kAdmin, "-L:" + lib});
    if (program.pid() <= 0)
        return (void)Fail("the scheduler did not start");
    const HWND logon = Find(kLogonDialog);
    if (!logon || TypeInField(logon, kPasswordField, password, "{Enter}") != NO_ERROR)
        return (void)Fail("no logon");
    const HWND frame = Find(WDRV_ANY_ID, lib + " Dienstprogramme - Symbolsicht");
    HWND cnr = 0;
    if (!frame || WinDrvControl(frame, kCnr, &cnr) != NO_ERROR || LinesOnceFilled(cnr, kWaitMs).empty())
        return (void)Fail("no main window");
    if (!Select(cnr, lib + " Reorganisation") || WinDrvChooseMenu(frame, kCmdResume) != NO_ERROR ||
        !WaitLine(cnr, lib + " Reorganisation - geplant", kWaitMs))
        return (void)Fail("the reorganisation was not scheduled");
    if (!Select(cnr, lib + " Optimierung") || WinDrvChooseMenu(frame, kCmdStart) != NO_ERROR ||
        !WaitLine(cnr, lib + " Optimierung - läuft", kWaitMs))
        return (void)Fail("the statistics did not start");
    Shoot(frame, "scheduler-main.png");
    if (!WaitLine(cnr, lib + " Optimierung", kRunWaitMs))
        return (void)Fail("the statistics did not end");
    if (!Select(cnr, lib + " Optimierung", WDRV_CLICK_DOUBLE))
        return (void)Fail("no settings");
    const HWND book = Find(kNotebook);
    HWND status = 0;
    if (!book || WinDrvControl(book, kStatusField, &status) != NO_ERROR)
        return (void)Fail("no notebook");
    const std::string completed = MessageText(2006);
    for (int waited = 0; waited < kWaitMs && std::string(Query(status).szText).find(completed) == std::string::npos;
         waited += kPollMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    Shoot(book, "scheduler-general.png");
    if (!kqz::su::steps::TurnToPageOf(book, Control(book, kStartField)))
        return (void)Fail("no Schedule page");
    Shoot(book, "scheduler-schedule.png");
    WinDrvClick(Control(book, kCancel), 0, 0, 0);
    Gone(kNotebook, kWaitMs);
    const APIRET closed = WinDrvChooseMenu(frame, SC_CLOSE);
    if ((closed != NO_ERROR && closed != WDRV_ENDED) || program.Ended(kWaitMs) == kNotEnded)
        Fail("the scheduler did not end");
}

} // namespace

int main(int argc, char **argv)
{
    const char *password = std::getenv("KQZ_INIT_ADMIN_PASSWORD");
    if (argc != 2 || !password || !std::getenv("KQZROOT")) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR, with KQZROOT and KQZ_INIT_ADMIN_PASSWORD set\n", argv[0]);
        return 2;
    }
    g_out = argv[1];
    Shots(password);
    return g_ok ? 0 : 1;
}
