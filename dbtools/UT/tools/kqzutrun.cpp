// Asks the utilities server for one run of a utility at once on a library server, as the
// utilities scheduler does, and prints what its window is told:
// "utility <kind> started" and "utility <kind> ended <result>".
//
//   kqzutrun SERVER KIND
//
// The run logs on to the library as its administrator, whose password the setting
// KQZ_INIT_ADMIN_PASSWORD gives (never the command line). The window is an object
// window of the window layer, so the program runs offscreen. Exit code 0 when the run
// completed (2006).
#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "kqzutil.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char *kWindowClass = "KqzUtilRun";
constexpr const char *kAdmin = "KQZADMIN";
constexpr const char *kPasswordSetting = "KQZ_INIT_ADMIN_PASSWORD";
constexpr int16_t kLibraryServerKind = 1;
constexpr auto kRunBound = std::chrono::minutes(30);
constexpr ULONG kPollMs = 20;

bool g_ended = false;
ULONG g_result = 0;

MRESULT NotifyProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg != UTIL_WM_STARTED && msg != UTIL_WM_ENDED)
        return WinDefWindowProc(h, msg, mp1, mp2);
    auto *n = static_cast<UTILNOTIFY *>(PVOIDFROMMP(mp1));
    if (!n)
        return MRFROMLONG(0);
    if (msg == UTIL_WM_STARTED) {
        std::printf("utility %d started\n", n->sUtilKind);
    } else {
        std::printf("utility %d ended %lu\n", n->sUtilKind, static_cast<unsigned long>(n->ulResult));
        g_ended = true;
        g_result = n->ulResult;
    }
    std::fflush(stdout);
    UtilFreeNotify(n);
    return MRFROMLONG(0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kqzutrun SERVER KIND\n");
        return 2;
    }
    const char *password = std::getenv(kPasswordSetting);
    if (!password || !*password) {
        std::fprintf(stderr, "kqzutrun: %s is not set\n", kPasswordSetting);
        return 2;
    }
    const std::string server = argv[1];
    const auto kind = static_cast<int16_t>(std::atoi(argv[2]));
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    HWND hwnd = 0;
    if (WinRegisterClass(hab, kWindowClass, NotifyProc, 0, 0))
        hwnd = WinCreateWindow(HWND_OBJECT, kWindowClass, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    if (!hwnd) {
        std::fprintf(stderr, "kqzutrun: no window\n");
        return 1;
    }
    PUTILCONNECTION conn = nullptr;
    APIRET rc = UtilConnect(&conn, server.c_str());
    if (rc == NO_ERROR)
        rc = UtilScheduleExecution(conn, server.c_str(), kLibraryServerKind, kind, UTIL_RUN_ONCE, server.c_str(),
                                   kAdmin, password, kAdmin, password, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, hwnd);
    if (rc != NO_ERROR) {
        std::fprintf(stderr, "kqzutrun: the run was not started: %lu\n", static_cast<unsigned long>(rc));
    } else {
        const auto deadline = std::chrono::steady_clock::now() + kRunBound;
        while (!g_ended && std::chrono::steady_clock::now() < deadline) {
            QMSG q;
            if (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab, &q);
            else
                DosSleep(kPollMs);
        }
        if (!g_ended)
            std::fprintf(stderr, "kqzutrun: the run did not end in time\n");
    }
    if (conn)
        (void)UtilTerminate(conn);
    WinDestroyWindow(hwnd);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return rc == NO_ERROR && g_ended && g_result == UTIL_RESULT_COMPLETED ? 0 : 1;
}
