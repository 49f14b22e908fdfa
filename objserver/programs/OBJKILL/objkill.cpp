// OBJKILL: stops a running library server, object server or storage-management
// server by name. Each of them holds the mutex "\SEM32\<name>" while it runs;
// this program finds the process that owns it, posts a forced close to that
// process's window-list entry, and waits until the mutex is released and its
// name free again.
#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/proglog.h"
#include "kqz/win.h"
#include "kqztrace.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace {

constexpr ULONG kWaitMs = 180000;      // for the server to stop
constexpr int kCreateTries = 180;      // for the name to become free
constexpr ULONG kCreatePauseMs = 1000; // between the tries
constexpr int kRcNoWindow = 2;
constexpr ULONG kForcedClose = 1;

void Usage()
{
    std::fputs("\n   OBJKILL Kill Library Server / Object Server / SMS Server", stdout);
    std::fputs("\n   Syntax:", stdout);
    std::fputs("\n       OBJKILL  SERVERNAME         \n ", stdout);
    std::fflush(stdout);
}

int Kill(const std::string &name, const kqz::ProgramLog &log)
{
    const std::string sem = "\\SEM32\\" + name;
    HMTX h = 0;
    if (DosOpenMutexSem(sem.c_str(), &h) != NO_ERROR && !h)
        return 0; // not running
    PID owner = 0;
    TID tid = 0;
    ULONG count = 0;
    APIRET rc = DosQueryMutexSem(h, &owner, &tid, &count);
    if (rc != NO_ERROR && rc != ERROR_SEM_OWNER_DIED) {
        log.Error("DosQueryMutexSem %s failed (%u)", sem.c_str(), rc);
        DosCloseMutexSem(h);
        return static_cast<int>(rc);
    }
    if (owner != 0) {
        const HSWITCH entry = WinQuerySwitchHandle(0, owner);
        if (!entry) {
            log.Error("WinQuerySwitchHandle Application not found");
            DosCloseMutexSem(h);
            return kRcNoWindow;
        }
        SWCNTRL sw{};
        if (ULONG qrc = WinQuerySwitchEntry(entry, &sw); qrc != 0) {
            log.Error("WinQuerySwitchEntry failed (%lu)", static_cast<unsigned long>(qrc));
            DosCloseMutexSem(h);
            return static_cast<int>(qrc);
        }
        WinPostMsg(sw.hwnd, WM_CLOSE, MPFROMLONG(kForcedClose), MPVOID);
    }
    rc = DosRequestMutexSem(h, kWaitMs);
    if (rc == ERROR_SEM_OWNER_DIED) {
        DosCloseMutexSem(h);
        return 0;
    }
    if (rc != NO_ERROR) {
        log.Error("DosRequestMutexSem %s failed (%u)", sem.c_str(), rc);
        DosCloseMutexSem(h);
        return static_cast<int>(rc);
    }
    DosReleaseMutexSem(h);
    DosCloseMutexSem(h);
    // The name is free once every holder has closed it; the new mutex stays ours until
    // the program ends. A process killed earlier never closes its handle, so its name
    // may stay in use for good: the server we closed having ended is as good.
    for (int i = 0; i < kCreateTries; ++i) {
        HMTX mine = 0;
        rc = DosCreateMutexSem(sem.c_str(), &mine, DC_SEM_SHARED, 0);
        if (rc == NO_ERROR || (owner != 0 && !DosProcessAlive(owner)))
            return 0;
        DosSleep(kCreatePauseMs);
    }
    log.Error("DosCreateMutexSem %s failed (%u)", sem.c_str(), rc);
    return static_cast<int>(rc);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argv[1][0] == '?') {
        Usage();
        return 0;
    }
    std::string name = argv[1];
    for (char &c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    constexpr kqz::ProgramLog log("OBJKILL");
    CmnInitLog(CMN_TRACE_KIND_CLIENT, name.c_str());
    const int rc = Kill(name, log);
    CmnTermLog();
    return rc;
}
