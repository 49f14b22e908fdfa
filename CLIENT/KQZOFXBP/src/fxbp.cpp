// What the threads of the fax background program share: the flag, the trace
// log, problem reports, fatal errors and message boxes.
#include "fxbp.h"

#include "kqzprb.h"

#include "kqz/dos_nls.h"
#include "kqz/dos_proc.h"
#include "kqz/instfile.h"
#include "kqz/alarm.h"
#include "kqz/win.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace kqz::fxbp {

// Gives the program's threads the same few services: testing and setting the shutdown flag, a
// trace line, a problem report, and a message to the person. A worker that cannot go on posts the
// message number to the main thread, which then shows it. Logging and reporting return nothing, so
// a caller goes on whether or not they worked.
bool ShuttingDown(const Program &p)
{
    // A null flag counts as shut down. The acquire load pairs with the release store in
    // MarkShuttingDown.
    return !p.shutdownFlag || __atomic_load_n(p.shutdownFlag, __ATOMIC_ACQUIRE) == kShuttingDown;
}

void MarkShuttingDown(Program &p)
{
    if (p.shutdownFlag)
        __atomic_store_n(p.shutdownFlag, kShuttingDown, __ATOMIC_RELEASE);
}

void Trace(Program &p, const char *name, const char *text)
{
    if (!p.trace || p.traceFile.empty())
        return;
    char line[512];
    const int n =
        std::snprintf(line, sizeof line, "%25s   Threadid: %u  %s\n", name, static_cast<unsigned>(DosQueryTid()), text);
    if (n <= 0)
        return;
    std::lock_guard<std::mutex> lock(p.traceLock);
    const int fd = OpenInstallationOutput(p.traceFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC);
    if (fd < 0)
        return;
    // snprintf gives the length the full line would have had: for a result of 600, the 512-byte
    // buffer holds 511 characters and a zero, so 511 are written.
    const size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    (void)!write(fd, line, len);
    close(fd);
}

void Problem(ULONG number, const char *component, const char *source, ULONG line, ULONG code)
{
    UtlPrbMsg(number, PRB_SEV_ERROR, component, source, line, code, nullptr);
}

void PostFatal(Program &p, ULONG messageNumber)
{
    if (const HWND to = p.client ? p.client : p.frame)
        WinPostMsg(to, WM_FXB_ERROR, reinterpret_cast<MPARAM>(static_cast<uintptr_t>(messageNumber)), nullptr);
}

void ShowMessage(Program &p, ULONG messageNumber, const char *insert, ULONG style)
{
    const char *inserts[2] = {"FB", insert ? insert : ""};
    char text[240] = {};
    ULONG length = 0;
    const std::string file = std::string(std::getenv("KQZROOT") ? std::getenv("KQZROOT") : ".") + "/KQZOUTMS.MSG";
    if (DosGetMessage(inserts, insert ? 2 : 1, text, sizeof text - 1, messageNumber, file.c_str(), &length) != NO_ERROR)
        std::snprintf(text, sizeof text, "KQZ%04u", static_cast<unsigned>(messageNumber));
    // A length of 0 empties the text, even the fallback just written; the next test then fills in
    // the number again, such as KQZ6956.
    text[length < sizeof text ? length : sizeof text - 1] = 0;
    if (!text[0])
        std::snprintf(text, sizeof text, "KQZ%04u", static_cast<unsigned>(messageNumber));
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    WinMessageBox(HWND_DESKTOP, p.frame ? p.frame : HWND_DESKTOP, text, p.caption.c_str(), messageNumber, style);
}

} // namespace kqz::fxbp
