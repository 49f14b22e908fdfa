/*
 * The object server's trace file, operator messages, recovery report and
 * string resources (kqzlbtrace.h).
 *
 * The trace file is reached through the kernel layer; a name without a drive
 * letter is taken under the root's LOG directory. Each line is built whole
 * and written with one call under the process's trace mutex, then flushed,
 * so a reader never sees half a line and threads never mix theirs.
 */
#include "kqzlbtrace.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_nls.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"
#include "kqzprb.h"
#ifdef KQZ_LB_WINDOW
#include "kqz/win.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

int32_t lLBSTrace = 0;
HFILE fpTraceFile = 0;
HMTX hmxLBSTraceSem = 0;

namespace {

constexpr char kBanner[] = "\xCD\xCD\xCD\xCD\xCD\xCD";
constexpr const char *kServerName = "LAN BASED OBJECT SERVER";
constexpr size_t kLineMax = 1024;

// The trace file's name for this process: the character before the first
// '.' becomes the letter; a relative name lies under LOG.
std::string TraceFileName(const char *value, char letter)
{
    std::string name = value;
    if (size_t dot = name.find('.'); dot != std::string::npos && dot > 0)
        name[dot - 1] = letter;
    bool hasDrive = name.size() >= 2 && name[1] == ':';
    if (!hasDrive)
        name = "LOG\\" + name;
    return name;
}

void WriteRaw(const std::string &text)
{
    LBSWriteTraceFile(text.c_str());
}

std::string Stamp()
{
    DATETIME now{};
    DosGetDateTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d ", now.hours, now.minutes, now.seconds, now.hundredths);
    return text;
}

// The operator-message queue of a monitor window: one per window, so that
// two monitors of an installation never read each other's.
std::string OperatorQueueName(uint32_t hwndMonitor)
{
    return "\\QUEUES\\KQZOPMSG\\" + std::to_string(hwndMonitor);
}

} // namespace

void LBSInitTrace(char chLetter)
{
    const char *value = std::getenv("LBS_TRACE");
    if (value == nullptr || *value == '\0')
        value = std::getenv("LBS_TRACE_FLUSH");
    if (value == nullptr || *value == '\0' || lLBSTrace)
        return;
    std::string semName = LBS_TRACE_SEM_NAME;
    semName.back() = chLetter;
    // Several libraries of one process may start the trace: the mutex is
    // opened when it exists already.
    if (DosCreateMutexSem(semName.c_str(), &hmxLBSTraceSem, DC_SEM_SHARED, 0) != NO_ERROR &&
        DosOpenMutexSem(semName.c_str(), &hmxLBSTraceSem) != NO_ERROR) {
        hmxLBSTraceSem = 0;
        return;
    }
    std::string name = TraceFileName(value, chLetter);
    ULONG action = 0;
    if (DosOpen(name.c_str(), &fpTraceFile, &action, 0, FILE_NORMAL,
                OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE,
                nullptr) != NO_ERROR) {
        fpTraceFile = 0;
        DosCloseMutexSem(hmxLBSTraceSem);
        hmxLBSTraceSem = 0;
        return;
    }
    lLBSTrace = 1;
    char head[128];
    std::snprintf(head, sizeof head, "*** PID 0x%04lx *** ", static_cast<unsigned long>(DosQueryPid()));
    WriteRaw(std::string(kBanner) + "  " + kServerName + "  Trace Started " + head + Stamp() + kBanner + "\n\n");
    WriteRaw("TID  Time         Trace data\n\n");
}

APIRET XLBSTrace(int32_t lKind, const char *pszText, int32_t lNumber)
{
    if (!lLBSTrace || hmxLBSTraceSem == 0)
        return NO_ERROR;
    APIRET rc = DosRequestMutexSem(hmxLBSTraceSem, LBS_TRACE_WAIT);
    if (rc != NO_ERROR && rc != ERROR_SEM_OWNER_DIED)
        return rc;
    if (pszText != nullptr) {
        DATETIME now{};
        DosGetDateTime(&now);
        char line[kLineMax];
        int at = std::snprintf(line, sizeof line, "0x%02lx %02d-%02d-%02d:%02d:%02d:%02d  ",
                               static_cast<unsigned long>(DosQueryTid()), now.day, now.month, now.hours, now.minutes,
                               now.seconds, now.hundredths);
        const char *format = lKind == LBS_TRACE_ENTER  ? "===> %s(ENTER) %d <===\n"
                             : lKind == LBS_TRACE_EXIT ? "===> %s(EXIT) %d  <===\n"
                                                       : " %s  %d  \n";
        std::snprintf(line + at, sizeof line - static_cast<size_t>(at), format, pszText, static_cast<int>(lNumber));
        // A line cut at the buffer's end still ends the line.
        if (std::strlen(line) == sizeof line - 1)
            line[sizeof line - 2] = '\n';
        LBSWriteTraceFile(line);
    }
    if (hmxLBSTraceSem != 0)
        DosReleaseMutexSem(hmxLBSTraceSem);
    return NO_ERROR;
}

void LBSWriteTraceFile(const char *pszLine)
{
    if (fpTraceFile == 0 || pszLine == nullptr)
        return;
    ULONG cb = static_cast<ULONG>(std::strlen(pszLine)), written = 0;
    if (DosWrite(fpTraceFile, pszLine, cb, &written) != NO_ERROR || written != cb ||
        DosResetBuffer(fpTraceFile) != NO_ERROR) {
        // The trace never fails its caller: it switches itself off.
        DosClose(fpTraceFile);
        fpTraceFile = 0;
        lLBSTrace = 0;
        HMTX h = hmxLBSTraceSem;
        hmxLBSTraceSem = 0;
        DosReleaseMutexSem(h);
        DosCloseMutexSem(h);
    }
}

void LBSTermTrace(void)
{
    if (!lLBSTrace)
        return;
    char head[128];
    std::snprintf(head, sizeof head, "*** PID 0x%04lx *** ", static_cast<unsigned long>(DosQueryPid()));
    WriteRaw(std::string("\n") + kBanner + " " + kServerName + " Trace Ended " + head + Stamp() + kBanner + "\n");
    if (fpTraceFile != 0)
        DosClose(fpTraceFile);
    fpTraceFile = 0;
    lLBSTrace = 0;
    if (hmxLBSTraceSem != 0)
        DosCloseMutexSem(hmxLBSTraceSem);
    hmxLBSTraceSem = 0;
}

APIRET LbsCreateOperatorMsgQueue(uint32_t hwndMonitor, HQUEUE *phq)
{
    return DosCreateQueue(phq, QUE_FIFO, OperatorQueueName(hwndMonitor).c_str());
}

APIRET LbsTakeOperatorMsg(HQUEUE hq, char **ppszText)
{
    if (!ppszText)
        return ERROR_INVALID_PARAMETER;
    *ppszText = nullptr;
    REQUESTDATA request{};
    ULONG cb = 0, priority = 0;
    void *data = nullptr;
    if (APIRET rc = DosReadQueue(hq, &request, &cb, &data, 0, DCWW_NOWAIT, &priority, 0); rc != NO_ERROR)
        return rc;
    auto *text = static_cast<char *>(data);
    if (!text || cb == 0 || text[cb - 1] != '\0') {
        // Not a text of LbsSendOperatorMsg: nothing to show.
        if (text)
            DosFreeMem(text);
        return ERROR_INVALID_DATA;
    }
    *ppszText = text;
    return NO_ERROR;
}

APIRET LbsSendOperatorMsg(uint32_t hwndMonitor, PID pidMonitor, ULONG ulMsgNumber, ULONG ulSeverity,
                          const char *pszIns1, const char *pszIns2, const char *pszIns3, const char *pszIns4)
{
    if (hwndMonitor == 0)
        return NO_ERROR;
    // Written only to a queue of the monitor's own process, whatever holds its name; without
    // one nobody reads the text, so it is not made (the message file is not even looked at).
    HQUEUE hq = 0;
    if (kqz::OpenOwnedQueue(OperatorQueueName(hwndMonitor).c_str(), pidMonitor, &hq) != NO_ERROR)
        return NO_ERROR;
    char text[LBS_OPERATOR_MSG_SIZE] = {};
    APIRET rc = UtlPrbFormatMsg(ulMsgNumber, ulSeverity, LBS_OPERATOR_MSG_FILE, pszIns1, pszIns2, pszIns3, pszIns4,
                                sizeof text, text);
    if (text[0] == '\0') {
        DosCloseQueue(hq);
        return rc;
    }
    std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char when[32];
    asctime_r(&local, when);
    when[std::strcspn(when, "\n")] = '\0';
    char line[LBS_OPERATOR_MSG_SIZE];
    std::snprintf(line, sizeof line, "%s %s", when, text);
    const APIRET written = DosWriteQueue(hq, ulMsgNumber, static_cast<ULONG>(std::strlen(line) + 1), line, 0);
    DosCloseQueue(hq);
#ifdef KQZ_LB_WINDOW
    if (written == NO_ERROR)
        WinPostMsg(hwndMonitor, LBS_WM_OPERATOR_MSG, MPFROMLONG(ulMsgNumber), nullptr);
#else
    (void)written;
#endif
    return rc;
}

uint16_t LbsRecoveryLog(const char *pszPath, const char *pszText, uint16_t fTruncate)
{
    if (pszPath == nullptr)
        return 0;
    HFILE hf = 0;
    ULONG action = 0;
    ULONG flags = OPEN_ACTION_CREATE_IF_NEW | (fTruncate ? OPEN_ACTION_REPLACE_IF_EXISTS : OPEN_ACTION_OPEN_IF_EXISTS);
    if (DosOpen(pszPath, &hf, &action, 0, FILE_NORMAL, flags, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE, nullptr) !=
        NO_ERROR)
        return 0;
    std::string line = std::string(pszText ? pszText : "NULL Log Message") + "\n";
    ULONG written = 0;
    DosSetFilePtr(hf, 0, FILE_END, nullptr);
    DosWrite(hf, line.data(), static_cast<ULONG>(line.size()), &written);
    DosResetBuffer(hf);
    DosClose(hf);
    return 0;
}

char *LbsLoadString(uint32_t hmod, uint32_t hab, ULONG ulId, char *pszBuffer, ULONG cbBuffer)
{
    if (pszBuffer == nullptr || cbBuffer == 0)
        return pszBuffer;
    std::memset(pszBuffer, 0, cbBuffer);
#ifdef KQZ_LB_WINDOW
    if (WinLoadString(hab, hmod, ulId, static_cast<LONG>(cbBuffer), pszBuffer) > 0 && pszBuffer[0] != '\0')
        return pszBuffer;
#else
    (void)hmod;
    (void)hab;
    (void)ulId;
#endif
    std::snprintf(pszBuffer, cbBuffer, "%s", LBS_NO_STRING_TEXT);
    return pszBuffer;
}

uint16_t LbsShowLogo(ULONG ulStay)
{
    char fail[64];
    HMODULE logo = 0;
    PFN entry = nullptr;
    if (DosLoadModule(fail, sizeof fail, "KQZOLBLO", &logo) != NO_ERROR)
        return 1;
    uint16_t rc = 1;
    if (DosQueryProcAddr(logo, 0, "LbsDisplayLogo", &entry) == NO_ERROR && entry)
        rc = reinterpret_cast<uint16_t (*)(ULONG)>(reinterpret_cast<void (*)()>(entry))(ulStay);
    DosFreeModule(logo);
    return rc;
}
