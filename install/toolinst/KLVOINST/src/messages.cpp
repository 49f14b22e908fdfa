/*
 * The installer's one path for every line it shows or records: numbered
 * messages of KVI.MSG, the system's error texts, the two logs with their
 * time-stamped lines, and the return codes.
 *
 * A log is opened afresh for every line and closed at once, so nothing stays
 * open between lines, a log that another writer appends to in between keeps
 * both writers' lines, and a break that ends the process never leaves a log
 * open. A log line that cannot be written is lost without a message.
 */
#include "klvoinst.h"

#include <kqz/dos.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace kvi {

namespace {

constexpr const char *kMessageFile = "KVI.MSG";
constexpr const char *kSystemMessageFile = "KVISYS.MSG";
constexpr size_t kMessageBuffer = 1024;
constexpr size_t kSystemBuffer = 1025;
constexpr size_t kSeparatorDashes = 52;
// A time for the stamp lines, for tests: "YYYY-MM-DD HH:MM:SS", local time.
constexpr const char *kClockSetting = "KQZ_TEST_CLOCK";

void WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// The message file joins the lines of a text by LF; the installer's screen
// and logs carry CR LF throughout, as the start-up file and the logs that an
// unattended install leaves are read on the system's own terms.
std::string WithCrLf(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

struct Fetched {
    APIRET rc = NO_ERROR;
    std::string text;
};

Fetched Fetch(const char *file, uint32_t number, Inserts inserts, size_t bufferSize)
{
    std::vector<std::string> copies(inserts.begin(), inserts.end());
    std::vector<const char *> table;
    for (const std::string &s : copies)
        table.push_back(s.c_str());
    std::vector<char> buf(bufferSize);
    ULONG len = 0;
    Fetched f;
    f.rc = DosGetMessage(table.empty() ? nullptr : table.data(), static_cast<ULONG>(table.size()), buf.data(),
                         static_cast<ULONG>(buf.size() - 1), number, file, &len);
    f.text.assign(buf.data(), len);
    return f;
}

// The message file cannot be read: nothing more could be written, so the
// text the message service gave in its place goes out and the run ends.
[[noreturn]] void MessageFileMissing(const std::string &text, Mask mask)
{
    std::string shown = text.empty() ? std::string("The message file ") + kMessageFile + " was not found.\r\n" : text;
    WriteOutput(shown, mask);
    EndProcess(kRcMissingFile);
}

std::string Fetch(uint32_t number, Inserts inserts, Mask missingMask)
{
    Fetched f = Fetch(kMessageFile, number, inserts, kMessageBuffer);
    if (f.rc == ERROR_FILE_NOT_FOUND || f.rc == ERROR_MR_UN_ACC_MSGF || f.rc == ERROR_MR_INV_MSGF_FORMAT)
        MessageFileMissing(f.text, missingMask);
    return WithCrLf(f.text);
}

Mask ScreenMaskOf(const std::string &text)
{
    return text.starts_with("KVI0") || text.starts_with("SYS") ? kToStderr : kToStdout;
}

std::string SystemText(uint32_t error)
{
    RunState &run = Run();
    if (run.systemMessagesMissing)
        return {};
    Fetched f = Fetch(kSystemMessageFile, error, {}, kSystemBuffer);
    if (f.rc == ERROR_FILE_NOT_FOUND || f.rc == ERROR_MR_UN_ACC_MSGF || f.rc == ERROR_MR_INV_MSGF_FORMAT) {
        run.systemMessagesMissing = true;
        std::string shown = f.text.empty()
                                ? std::string("The message file ") + kSystemMessageFile + " was not found.\r\n"
                                : WithCrLf(f.text);
        return shown;
    }
    if (f.rc == ERROR_MR_MID_NOT_FOUND)
        return FormatSysCode(error) + "E: The system reported the error " + std::to_string(error) + ".\r\n";
    return WithCrLf(f.text);
}

// Opens the log through the kernel layer, so that a log named on the command
// line stays on its drive of the root like every other path.
void AppendToFile(const std::string &path, std::string_view text)
{
    HFILE hf = 0;
    ULONG action = 0;
    if (DosOpen(path.c_str(), &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT, nullptr) != NO_ERROR)
        return;
    uint64_t at = 0;
    ULONG written = 0;
    if (DosSetFilePtr(hf, 0, FILE_END, &at) == NO_ERROR)
        DosWrite(hf, text.data(), static_cast<ULONG>(text.size()), &written);
    DosClose(hf);
}

std::tm StampTime()
{
    std::tm tm{};
    if (const char *set = std::getenv(kClockSetting); set && *set) {
        int y, mo, d, h, mi, s;
        if (std::sscanf(set, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6) {
            tm.tm_year = y - 1900;
            tm.tm_mon = mo - 1;
            tm.tm_mday = d;
            tm.tm_hour = h;
            tm.tm_min = mi;
            tm.tm_sec = s;
            tm.tm_isdst = -1;
            std::mktime(&tm); // fills in the weekday
            return tm;
        }
    }
    std::time_t now = std::time(nullptr);
    localtime_r(&now, &tm);
    return tm;
}

// The standard C time text without its year and line end: "Mon Mar  4 09:05:07".
std::string StampText()
{
    std::tm tm = StampTime();
    char buf[64];
    std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S", &tm);
    return buf;
}

} // namespace

RetCode MapReturnCode(uint32_t error)
{
    const uint32_t high = error & 0xFFFF0000u;
    RetCode code;
    switch (error & 0xFFFFu) {
    case NO_ERROR: code = kRcOk; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
    case 259: // no more items
        code = kRcMissingFile;
        break;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_DRIVE:
    case ERROR_OPEN_FAILED: code = kRcAccess; break;
    case ERROR_NOT_READY: code = kRcNotReady; break;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case 31: // general failure
        code = kRcDiskFault;
        break;
    case ERROR_SHARING_VIOLATION:
    case 33: // lock violation
        code = kRcSharing;
        break;
    case ERROR_DISK_FULL: code = kRcDiskFull; break;
    default: code = kRcGeneral; break;
    }
    return static_cast<RetCode>(high | static_cast<uint32_t>(code));
}

std::string FormatSysCode(uint32_t error)
{
    std::string digits = std::to_string(error);
    if (digits.size() >= 5)
        return "SYS" + digits;
    return "SYS" + std::string(4 - digits.size(), '0') + digits;
}

std::string FormatHex4(uint32_t value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", value & 0xFFFFu);
    return buf;
}

std::string SeparatorLine()
{
    return "\r\n" + std::string(kSeparatorDashes, '-') + "\r\n";
}

void WriteOutput(std::string_view text, Mask mask)
{
    if (text.empty())
        return;
    RunState &run = Run();
    if (mask & kToStdout) {
        std::fflush(stdout);
        WriteAll(STDOUT_FILENO, text);
    }
    if (mask & kToStderr) {
        std::fflush(stderr);
        WriteAll(STDERR_FILENO, text);
    }
    if ((mask & kToLocalLog) && run.LocalLogUsable())
        AppendToFile(run.localLog, text);
    if ((mask & kToRemoteLog) && run.RemoteLogUsable())
        AppendToFile(run.remoteLog, text);
}

void WriteSeparator(Mask mask)
{
    WriteOutput(SeparatorLine(), mask);
}

std::string MessageText(uint32_t number, Inserts inserts)
{
    return Fetch(number, inserts, kToLogsAndStderr);
}

void ShowMessage(uint32_t number, Inserts inserts)
{
    std::string text = Fetch(number, inserts, kToLogsAndStderr);
    WriteOutput(text, static_cast<Mask>(kToLogs | ScreenMaskOf(text)));
}

void ShowMessageOnly(uint32_t number, Inserts inserts)
{
    std::string text = Fetch(number, inserts, kToStderr);
    WriteOutput(text, ScreenMaskOf(text));
}

Mask LogsElseStdout()
{
    return Run().AnyLogUsable() ? kToLogs : kToStdout;
}

void LogMessage(uint32_t number, Inserts inserts)
{
    WriteOutput(Fetch(number, inserts, kToLogsAndStderr), LogsElseStdout());
}

void ShowSystemMessage(uint32_t error)
{
    WriteOutput(SystemText(error), kToLogsAndStderr);
}

void LogSystemMessage(uint32_t error)
{
    WriteOutput(SystemText(error), LogsElseStdout());
}

void StampLine(uint32_t number, Mask mask)
{
    RunState &run = Run();
    std::string stamp;
    if (number == kMsgStarted) {
        if (run.stamp.empty())
            run.stamp = StampText();
        stamp = run.stamp;
    } else {
        stamp = StampText();
    }
    WriteOutput(Fetch(number, {stamp, run.programName}, kToLogsAndStderr), mask & kToLogs);
}

void ShowLogReference()
{
    RunState &run = Run();
    const bool local = run.LocalLogUsable();
    const bool remote = run.RemoteLogUsable();
    if (local && remote)
        ShowMessageOnly(47, {run.remoteLog, run.localLog});
    else if (remote)
        ShowMessageOnly(46, {run.remoteLog});
    else if (local)
        ShowMessageOnly(46, {run.localLog});
}

} // namespace kvi
