// The problem-reporting tool (module KQZPRBT): the first-failure log of the
// root, loaded by name by the problem-reporting wrappers.
//
// Each record is one line appended to LOG/KQZFFLOG.LOG under the root (the
// field order is in kqzprb.h), written with a single write on a file opened
// for appending, so reports of many processes interleave by whole lines. The
// file is opened per record: a process outlives no root change, and nothing
// is held open between reports. Error records also go to the system log.
//
// The log is bounded (PRB_LOG_MAX_BYTES): a record that would take it past
// the bound first moves it to KQZFFLOG.OLD. Writers take the log's lock for
// the check, the move and their line, so of many processes only one moves a
// full log, and one that opened the log before it moved writes to the new one.

#include "kqzprb.h"
#include "kqz/instfile.h"

#include "kqz/kqzroot.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

std::filesystem::path LogFolder()
{
    return std::filesystem::path(KqzRootDir()) / "LOG";
}

// A field may hold any byte but the separator and line ends.
void Field(std::string &line, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '|': line += "\\|"; break;
        case '\\': line += "\\\\"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        default: line += c; break;
        }
    }
}

void Number(std::string &line, unsigned long value)
{
    line += std::to_string(value);
}

// How long a writer waits for the log's lock. A writer holds it only for a
// check and one write; a holder that was stopped must not stop every server
// of the root from reporting, so past this the line is appended unlocked
// (still whole) and the log is left as it is.
constexpr int kLockWaitMs = 2000;

bool LockWithin(int fd, int ms)
{
    for (int waited = 0;; ++waited) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= ms)
            return false;
        usleep(1000);
    }
}

// The log opened for appending, the one at its name just now, and whether
// it is locked; -1 when it cannot be opened.
int OpenLog(const std::filesystem::path &log, bool &locked)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = kqz::OpenInstallationOutput(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return -1;
        locked = LockWithin(fd, kLockWaitMs);
        struct stat held {
        }, named{};
        if (!locked || (fstat(fd, &held) == 0 && stat(log.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                        held.st_ino == named.st_ino))
            return fd;
        // Moved aside by another writer while this one waited: the new log is the one.
        close(fd);
    }
    return -1;
}

enum class Written { kOk, kNotOpened, kFailed };

// Appends the line in one write, moving a log the line would take past its
// bound aside first.
Written WriteBounded(const std::filesystem::path &folder, const std::string &line)
{
    const std::filesystem::path log = folder / PRB_LOG_FILE;
    bool locked = false;
    int fd = OpenLog(log, locked);
    if (fd < 0)
        return Written::kNotOpened;
    struct stat st {};
    if (locked && fstat(fd, &st) == 0 && st.st_size > 0 &&
        static_cast<uint64_t>(st.st_size) + line.size() > PRB_LOG_MAX_BYTES) {
        // Renamed under the lock: writers waiting on it find the name moved
        // and open the fresh log.
        if (std::rename(log.c_str(), (folder / PRB_LOG_OLD_FILE).c_str()) == 0) {
            const int fresh = OpenLog(log, locked);
            close(fd);
            fd = fresh;
            if (fd < 0)
                return Written::kNotOpened;
        }
    }
    bool ok = true;
    for (size_t done = 0; ok && done < line.size();) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    return close(fd) == 0 && ok ? Written::kOk : Written::kFailed;
}

ULONG Append(const PRBRECORD *rec, bool withText)
{
    if (!rec || rec->cbRecord < sizeof(PRBRECORD))
        return ERROR_INVALID_PARAMETER;
    std::string line;
    line.reserve(512);
    Field(line, rec->szTime);
    line += '|';
    Field(line, rec->szProbeId);
    line += '|';
    Number(line, rec->ulMsgNumber);
    line += '|';
    Number(line, rec->ulSeverity);
    line += '|';
    Field(line, rec->szComponent);
    line += '|';
    Field(line, rec->szSource);
    line += '|';
    Field(line, rec->szLine);
    line += '|';
    Number(line, rec->pid);
    line += '|';
    Number(line, rec->tid);
    line += '|';
    Number(line, rec->ulReturnCode);
    for (const auto &insert : rec->aszInsert) {
        line += '|';
        Field(line, std::string_view(insert, strnlen(insert, PRB_INSERT_MAX)));
    }
    line += '|';
    if (withText)
        Field(line, std::string_view(rec->szText, strnlen(rec->szText, PRB_TEXT_MAX)));
    line += '\n';

    (void)KqzMakeOwnerFolder(LogFolder().c_str());
    const Written written = WriteBounded(LogFolder(), line);
    if (written == Written::kNotOpened)
        return ERROR_NOT_ENOUGH_MEMORY;

    if (withText && (rec->ulSeverity & PRB_SEV_ERROR))
        syslog(LOG_USER | LOG_ERR, "KQZ%04lu %s %s(%s) %s", static_cast<unsigned long>(rec->ulMsgNumber),
               rec->szComponent, rec->szSource, rec->szLine, rec->szText);
    return written == Written::kOk ? NO_ERROR : ERROR_WRITE_FAULT;
}

} // namespace

extern "C" {

// Registers a component. The log folder must be usable.
KQZAPI ULONG prb1(const char * /*pszComponent*/, const char * /*pszProduct*/)
{
    return KqzMakeOwnerFolder(LogFolder().c_str()) == NO_ERROR ? NO_ERROR : ERROR_PATH_NOT_FOUND;
}

// Deregisters a component: the log keeps nothing open between records.
KQZAPI ULONG prb2(void)
{
    return NO_ERROR;
}

// A message report.
KQZAPI ULONG prb3(const PRBRECORD *pRecord)
{
    return Append(pRecord, true);
}

// A probe record: no message text.
KQZAPI ULONG prb4(const PRBRECORD *pRecord)
{
    return Append(pRecord, false);
}

// Reserved entries.
KQZAPI ULONG prb5(void)
{
    return ERROR_INVALID_FUNCTION;
}
KQZAPI ULONG prb6(void)
{
    return ERROR_INVALID_FUNCTION;
}
KQZAPI ULONG prb7(void)
{
    return ERROR_INVALID_FUNCTION;
}
KQZAPI ULONG prb8(void)
{
    return ERROR_INVALID_FUNCTION;
}
KQZAPI ULONG prb9(void)
{
    return ERROR_INVALID_FUNCTION;
}
KQZAPI ULONG prb10(void)
{
    return ERROR_INVALID_FUNCTION;
}
KQZAPI ULONG prb11(void)
{
    return ERROR_INVALID_FUNCTION;
}
KQZAPI ULONG prb12(void)
{
    return ERROR_INVALID_FUNCTION;
}

} // extern "C"
