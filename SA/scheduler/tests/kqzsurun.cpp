// kqzsurun: the utilities scheduler on a whole system, for scripts/run.
//
//   kqzsurun LIBRARY OBJECT_SERVER   (the administrator's password on standard input)
//
// With KQZROOT naming the system's root, starts KQZOSAUT offscreen as an
// unattended start runs it (boxes answered by KQZBOXANSWERS, the password
// read by the program itself from standard input), and drives it through the
// test driver as a person would: the library's statistics started now, then
// the object server's, each waited for until it ran and ended; then the main
// window is closed. The scheduler prints what it was told of each run on its
// standard output; its standard error goes to LOG/KQZOSAUT.run.log under the
// root. Exit code 0 when both ran and the scheduler ended in order.
#include "clientrun.h"
#include "kqzsucore.h"
#include "susteps.h"

#include "kqz/win.h"

#include <cstdio>
#include <string>

namespace {

using namespace kqz::walk;
namespace steps = kqz::su::steps;

constexpr const char *kAdmin = "KQZADMIN";
constexpr int kWaitMs = 60000, kRunWaitMs = 300000;
constexpr ULONG kCnr = 250, kCmdStart = 350;
// The logo goes at once; every other box takes its default answer.
constexpr const char *kBoxAnswers = "KQZBOXANSWERS=30000=OK";

std::string g_log;

int Fail(const std::string &what)
{
    std::fprintf(stderr, "kqzsurun: %s (the scheduler's log: %s)\n", what.c_str(), g_log.c_str());
    return 1;
}

// Starts the statistics of server now and waits until the run began and ended.
bool RunStatistics(HWND frame, HWND cnr, const std::string &server)
{
    const std::string idle = server + " Optimierung";
    return steps::WaitLine(cnr, idle, true, kWaitMs) && steps::ClickObject(cnr, idle) &&
           WinDrvChooseMenu(frame, kCmdStart) == NO_ERROR && steps::WaitLine(cnr, idle + " - läuft", true, kWaitMs) &&
           steps::WaitLine(cnr, idle, true, kRunWaitMs);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || !std::getenv("KQZROOT")) {
        std::fprintf(stderr, "usage: %s LIBRARY OBJECT_SERVER, with KQZROOT set and the password on standard input\n",
                     argv[0]);
        return 2;
    }
    const std::string library = argv[1], objServer = argv[2];
    g_log = std::string(std::getenv("KQZROOT")) + "/LOG/KQZOSAUT.run.log";
    ClientProgram program(KQZOSAUT_PROGRAM, {"QT_QPA_PLATFORM=offscreen", "KQZWINDRIVER=1", kBoxAnswers}, g_log,
                          {std::string("-U:") + kAdmin, "-L:" + library, "-P:-"});
    if (program.pid() <= 0)
        return Fail("the scheduler did not start");
    HWND frame = 0, cnr = 0;
    if (WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, (library + " Dienstprogramme - Symbolsicht").c_str(),
                         WDRV_VISIBLE_ONLY, kWaitMs, &frame) != NO_ERROR ||
        WinDrvControl(frame, kCnr, &cnr) != NO_ERROR || LinesOnceFilled(cnr, kWaitMs).empty())
        return Fail("no main window for " + library);
    for (const std::string &server : {library, objServer})
        if (!RunStatistics(frame, cnr, server))
            return Fail("the statistics of " + server + " did not run");
    const APIRET closed = WinDrvChooseMenu(frame, SC_CLOSE);
    if (closed != NO_ERROR && closed != WDRV_ENDED)
        return Fail("the main window did not close");
    const int64_t ended = program.Ended(kWaitMs);
    if (ended != kqz::su::kExitOrderly)
        return Fail("the scheduler ended with " + std::to_string(ended));
    return 0;
}
