// The problem-reporting tool (module KQZPRBT): the first-failure log of the
// root, loaded by name by the problem-reporting wrappers.
//
// Each record is one line appended to LOG/KQZFFLOG.LOG under the root (the
// field order is in kqzprb.h), written with a single write on a file opened
// for appending, so reports of many processes interleave by whole lines. The
// file is opened per record: a process outlives no root change, and nothing
// is held open between reports. Error records also go to the system log.

#include "kqzprb.h"
#include "kqzprivfile.h"

#include "kqz/kqzroot.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include <syslog.h>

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
    std::FILE *f = kqz::cmn::OpenPrivateFile((LogFolder() / PRB_LOG_FILE).c_str(), "a");
    if (!f)
        return 8u;
    // A buffer larger than the line: it reaches the file in one write, so
    // lines of processes appending at once never mix.
    std::vector<char> buffer(line.size() + 1);
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    size_t written = std::fwrite(line.data(), 1, line.size(), f);
    bool ok = std::fclose(f) == 0 && written == line.size();

    if (withText && (rec->ulSeverity & PRB_SEV_ERROR))
        syslog(LOG_USER | LOG_ERR, "KQZ%04lu %s %s(%s) %s", static_cast<unsigned long>(rec->ulMsgNumber),
               rec->szComponent, rec->szSource, rec->szLine, rec->szText);
    return ok ? NO_ERROR : ERROR_WRITE_FAULT;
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
