/*
 * The shared INI store and the daily log.
 *
 * The first process that needs the INI reads it into the shared store; the
 * others wait for it (a reader that died mid-way is replaced). Log lines are
 * appended by one writer at a time across the root: the shared busy flag
 * holds the writer's process id, so a writer that died holding it does not
 * stop the log for everyone else.
 */
#include "kqzowful.h"
#include "wfstate.h"

#include "kqzfmrec.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/instfile.h"
#include "kqz/kqzroot.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace kqz::wf {
namespace {

// Turns INI keys into shared flags and writes dated records. LoadIni() lets one claimant read and
// parse the file, then Apply() stores the flags that STORELOG tests. STORELOG builds the record
// text, forwards it if that mode is on, and gives it to Append(), which lets OpenLog() open the
// day's file when none is open. A write holds the process mutex first and the shared busy flag
// second. The flags mean nothing until LoadIni() has run, so it comes before they are read.
constexpr const char *kSharedName = "\\SHAREMEM\\KQZOWFUL";
constexpr size_t kIniFileMax = 1u << 20;

// Tries to create the block first and attaches by name only when another process already made it,
// so it does not matter which process starts first.
Shared *Map()
{
    void *p = nullptr;
    APIRET rc = DosAllocSharedMem(&p, kSharedName, sizeof(Shared), PAG_COMMIT | PAG_READ | PAG_WRITE);
    if (rc == ERROR_ALREADY_EXISTS)
        rc = DosGetNamedSharedMem(&p, kSharedName, PAG_READ | PAG_WRITE);
    if (rc != NO_ERROR || !p) {
        static Shared alone{};
        return &alone;
    }
    return static_cast<Shared *>(p);
}

std::string IniPath()
{
    // A set but empty variable counts as unset, and the file in the root is used.
    if (const char *f = std::getenv("KQZOWFINIFILE"); f && *f)
        return f;
    return std::string(KqzRootDir()) + "/KQZOWF.INI";
}

// Runs after a failed reading too, so each setting must get a usable value from an empty or
// partial store.
void Apply(Shared &s)
{
    LogMode mode;
    // Without a Logging key the defaults of LogMode stay: file on, forwarding off. This is why a
    // missing INI still leaves a log.
    if (auto v = FindIni(s.store, sizeof s.store, "Logging"))
        mode = LogModeFrom(*v);
    s.fileOn = mode.file;
    s.forwardOn = mode.forward;
    auto sbm = FindIni(s.store, sizeof s.store, "UsingSBM");
    // Only a non-empty value that does not start with '0' clears the flag: "UsingSBM=1" gives 0,
    // while "UsingSBM=0", "UsingSBM=" and a missing key give 1.
    s.useSimulated = !(sbm && !sbm->empty() && sbm->front() != '0');
    uint32_t timeout = SBM_DEFAULT_TIMEOUT;
    if (auto t = FindIni(s.store, sizeof s.store, "ReqTimeout"))
        timeout = static_cast<uint32_t>(std::strtol(std::string(*t).c_str(), nullptr, 10));
    s.requestTimeout = timeout;
}

// The log's clock, replaceable by tests.
PFNWFLOGCLOCK g_clock = nullptr;

WFLOGTIME Now()
{
    WFLOGTIME t{};
    if (PFNWFLOGCLOCK c = g_clock) {
        c(&t);
        return t;
    }
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm lt{};
    localtime_r(&tv.tv_sec, &lt);
    t.month = static_cast<uint32_t>(lt.tm_mon + 1);
    t.day = static_cast<uint32_t>(lt.tm_mday);
    t.hours = static_cast<uint32_t>(lt.tm_hour);
    t.minutes = static_cast<uint32_t>(lt.tm_min);
    t.seconds = static_cast<uint32_t>(lt.tm_sec);
    t.hundredths = static_cast<uint32_t>(tv.tv_usec / 10000);
    return t;
}

// This process's daily log.
struct LogFile {
    // Guards fd and the date below it against the other threads of this process; logBusy only
    // tells processes apart.
    std::mutex lock;
    int fd = -1;
    uint32_t month = 0, day = 0;
};
// Never destroyed: records are written up to the end of the process.
LogFile &Log()
{
    static LogFile *f = new LogFile;
    return *f;
}

// Process id that STORELOG puts in this thread's records when the caller passes 0; while it is 0
// too, the own process id is used.
thread_local uint32_t t_requestPid = 0;

uint32_t OpenLog(LogFile &f, const WFLOGTIME &now);

uint32_t Append(const std::string &text)
{
    Shared &s = State();
    LogFile &f = Log();
    std::lock_guard lk(f.lock);
    // One reading of the clock picks the file and stamps the line, so a record written around
    // midnight cannot land in the other day's file.
    const WFLOGTIME now = Now();
    if (f.fd >= 0 && (f.month != now.month || f.day != now.day)) {
        close(f.fd);
        f.fd = -1;
    }
    // A failed open leaves fd at -1, so the next record tries again.
    if (f.fd < 0)
        if (uint32_t rc = OpenLog(f, now))
            return rc;
    const uint32_t me = DosQueryPid();
    for (;;) {
        uint32_t holder = 0;
        // On failure the exchange puts the current holder's id into holder, which the checks below
        // rely on.
        if (s.logBusy.compare_exchange_strong(holder, me))
            break;
        // f.lock is held here, so no other thread of this process can be writing; a flag with our
        // own id is a leftover and may be taken over. For a dead holder, the exchange succeeds
        // only if its id is still there, so of several waiting processes one wins and the rest
        // loop.
        if (holder == me || !DosProcessAlive(holder)) {
            s.logBusy.compare_exchange_strong(holder, me);
            if (s.logBusy.load() == me)
                break;
            continue;
        }
        DosSleep(100);
    }
    const std::string line = LogLine(now.hours, now.minutes, now.seconds, now.hundredths, text);
    ssize_t n = write(f.fd, line.data(), line.size());
    // Released before the result is looked at, so a failed or short write does not keep other
    // processes waiting.
    s.logBusy.store(0);
    return n == static_cast<ssize_t>(line.size()) ? 0u : WF_RC_NO_FILE;
}

// Called with f.lock held. A failed INI does not stop the open; its code only chooses the wording
// of the notice.
uint32_t OpenLog(LogFile &f, const WFLOGTIME &now)
{
    Shared &s = State();
    const uint32_t iniRc = LoadIni();
    if (!s.fileOn)
        return WF_RC_FAILED;
    std::string dir;
    // IniValue() gives null for a failed INI, so a LogFilePath read before a bad line is not used
    // and the log goes to the root's LOG folder.
    if (const char *v = IniValue("LogFilePath"))
        dir = v;
    else {
        dir = std::string(KqzRootDir()) + "/LOG";
        KqzMakeOwnerFolder(dir.c_str());
    }
    const std::string path = dir + "/" + LogFileName(now.month, now.day);
    f.fd = OpenInstallationOutput(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (f.fd < 0)
        return WF_RC_NO_FILE;
    f.month = now.month;
    f.day = now.day;
    uint32_t expected = 0;
    // The exchange lets one opener among all processes write the notice, until KqzWfReloadIni()
    // resets the flag.
    if (s.noticeWritten.compare_exchange_strong(expected, 1)) {
        std::string msg = (iniRc == 0 ? "Successfully loaded INI file name [" : "Couldn't load INI file name [") +
                          std::string(s.path) + "]";
        const std::string line = LogLine(now.hours, now.minutes, now.seconds, now.hundredths,
                                         RecordText(WF_LOG_MISC, DosQueryPid(), 0, 0, "OPENLOG", "", msg));
        // The notice goes before the record that opened the log; the busy
        // flag is not needed for it, no other process has written yet.
        (void)!write(f.fd, line.data(), line.size());
    }
    return 0;
}

} // namespace

Shared &State()
{
    static Shared *s = Map();
    return *s;
}

// The caller that does the reading gets the exact code; after a failure, later callers get
// WF_RC_FAILED without a new attempt.
uint32_t LoadIni()
{
    Shared &s = State();
    const uint32_t me = DosQueryPid();
    for (;;) {
        uint32_t st = s.iniState.load();
        if (st == kIniLoaded)
            return 0;
        if (st == kIniFailed)
            return WF_RC_FAILED;
        uint32_t reader = 0;
        if (s.iniLoading.compare_exchange_strong(reader, me))
            break;
        // If reader is this process, another thread is reading and the loop just waits. A dead
        // reader's claim is set back to 0, and the next round competes for it again.
        if (reader != me && !DosProcessAlive(reader)) {
            s.iniLoading.compare_exchange_strong(reader, 0);
            continue;
        }
        DosSleep(1);
    }
    // The claim can be won just after another reader published its result and let go, so the state
    // is checked again under the claim.
    if (s.iniState.load() != kIniNone) { // another process finished meanwhile
        s.iniLoading = 0;
        return s.iniState.load() == kIniLoaded ? 0 : WF_RC_FAILED;
    }
    const std::string path = IniPath();
    std::memset(s.path, 0, sizeof s.path);
    // The copy stops one byte short of the field, so the zero fill above always leaves an ending
    // NUL.
    std::memcpy(s.path, path.data(), std::min(path.size(), sizeof s.path - 1));
    std::vector<uint8_t> bytes;
    uint32_t rc = 0;
    IniParse parsed;
    if (ReadInstallationFile(path.c_str(), kIniFileMax, bytes) != InstFileStatus::Ok)
        rc = WF_RC_NO_FILE;
    else {
        parsed = ParseIni(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
        rc = parsed.rc;
    }
    // Lines before a bad one were parsed, and the store keeps them, but the
    // INI is unusable as a whole.
    std::memcpy(s.store, parsed.store.data(), sizeof s.store);
    s.iniRc = rc;
    Apply(s);
    // Published after the store and flags are filled, because others use them as soon as they see
    // this state. The claim is dropped last, so whoever takes it next finds the state set.
    s.iniState = rc == 0 ? kIniLoaded : kIniFailed;
    s.iniLoading = 0;
    return rc;
}

// The pointer goes into the shared store and ends at the entry's NUL; a reload wipes the text
// under it.
const char *IniValue(const char *key)
{
    Shared &s = State();
    if (LoadIni() != 0)
        return nullptr;
    auto v = FindIni(s.store, sizeof s.store, key);
    return v ? v->data() : nullptr;
}

} // namespace kqz::wf

using namespace kqz::wf;

extern "C" {

uint32_t SEARCHINI(const char *pszKey, const char **ppszValue)
{
    if (ppszValue)
        *ppszValue = nullptr;
    if (!pszKey || !ppszValue)
        return WF_RC_BAD_COUNT;
    Shared &s = State();
    if (uint32_t rc = LoadIni())
        return rc;
    auto v = FindIni(s.store, sizeof s.store, pszKey);
    if (!v)
        return WF_RC_INI_NOT_FOUND;
    *ppszValue = v->data();
    return 0;
}

uint32_t STORELOG(int32_t lRc, int32_t lRc2, uint16_t usKind, uint32_t ulPid, const char *, const char *, const char *,
                  const char *pszFunction, const char *pszApi, const char *pszMessage)
{
    if (ulPid == 0)
        ulPid = t_requestPid ? t_requestPid : DosQueryPid();
    const std::string text = RecordText(usKind, ulPid, lRc, lRc2, pszFunction ? pszFunction : "", pszApi ? pszApi : "",
                                        pszMessage ? pszMessage : "");
    Shared &s = State();
    // The result is not needed: Apply() has set both mode flags even when the reading failed.
    LoadIni();
    if (s.forwardOn)
        SbmLog(usKind, text.c_str());
    // With file logging off the caller gets WF_RC_FAILED even if the record was forwarded.
    if (!s.fileOn)
        return WF_RC_FAILED;
    return Append(text);
}

uint32_t WRITELOG(RCSTRUCT *pRc, const void *, const char *pszFunction, const char *pszMessage)
{
    if (!pRc)
        return WF_RC_BAD_COUNT;
    const uint16_t kind = static_cast<uint16_t>(pRc->ulApplData);
    uint32_t rc = STORELOG(static_cast<int32_t>(pRc->ulRC), static_cast<int32_t>(pRc->ulExtRC), kind, 0, "", "", "",
                           pszFunction, static_cast<const char *>(pRc->pApplData), pszMessage);
    // After a logged CALL the structure is switched to RETN, so the same structure passed again
    // logs the return. A failed write leaves the kind as it was.
    if (rc == 0 && kind == WF_LOG_CALL)
        pRc->ulApplData = WF_LOG_RETN;
    return rc;
}

void KqzWfSetRequestPid(uint32_t ulPid)
{
    t_requestPid = ulPid;
}

uint32_t CLOSELOG(void)
{
    LogFile &f = Log();
    std::lock_guard lk(f.lock);
    if (f.fd < 0)
        return 0;
    int rc = close(f.fd);
    // Cleared even when close reports an error, so the number is not used again and the next
    // record opens the file anew.
    f.fd = -1;
    return rc == 0 ? 0u : WF_RC_FAILED;
}

void KqzWfSetLogClock(PFNWFLOGCLOCK pfnClock)
{
    g_clock = pfnClock;
}

void KqzWfReloadIni(void)
{
    Shared &s = State();
    s.iniState = kIniNone;
    s.noticeWritten = 0;
    std::memset(s.store, 0, sizeof s.store);
    s.fileOn = 1;
    s.forwardOn = 0;
    s.useSimulated = 1;
    s.requestTimeout = SBM_DEFAULT_TIMEOUT;
    // Append() calls OpenLog() only when no file is open, so without this close a new LogFilePath
    // and a new notice would wait for the next change of date.
    CLOSELOG();
}

uint32_t KqzWfRequestTimeout(void)
{
    LoadIni();
    return State().requestTimeout.load();
}

} // extern "C"
