// Component logs: numbered printf texts of a caller's table, one line each,
// appended to a text file under the root's LOG folder.
//
// Error lines always go out. Information and trace lines follow the root's
// trace block, which each log maps on its own, so a program that never calls
// CmnInitLog still writes them while tracing is on, and a mask changed in the
// block takes effect at once.

#include "kqztrace.h"
#include "kqzprivfile.h"
#include "trace_internal.h"

#include "kqz/dos_proc.h"
#include "kqz/timestamp.h"
#include "kqz/kqzroot.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

struct CMNLOG {
    std::mutex lock;
    std::string component;
    const char *const *table = nullptr;
    std::FILE *file = nullptr;
    CmnGlobalVarBlk *block = nullptr;

    ~CMNLOG()
    {
        if (file)
            std::fclose(file);
        kqz::trace::UnmapBlock(block);
    }

    bool Admits(ULONG classes) const
    {
        if (classes & LOG_CLASS_ERROR)
            return true;
        return (classes & (LOG_CLASS_INFO | LOG_CLASS_TRACE)) && block && (block->ulLevelMask & CMN_TRACE_TRACE);
    }
};

namespace {

// "SRV1\SRV1.LOG" under the root's LOG folder; sub-folders are made.
std::filesystem::path LogPath(const char *name)
{
    std::string rel = name;
    for (char &c : rel)
        if (c == '\\')
            c = '/';
    while (!rel.empty() && rel.front() == '/')
        rel.erase(0, 1);
    return std::filesystem::path(KqzRootDir()) / "LOG" / rel;
}

} // namespace

extern "C" {

APIRET LogInit(const char *pszComponent, const char *const *papszTable, const char *pszFile, ULONG /*ulFlag*/,
               HLOG *phLog)
{
    if (!phLog)
        return ERROR_INVALID_PARAMETER;
    *phLog = nullptr;
    if (!pszComponent || !pszFile || !*pszFile)
        return ERROR_INVALID_PARAMETER;
    auto log = std::make_unique<CMNLOG>();
    log->component.assign(pszComponent, std::min<size_t>(3, std::char_traits<char>::length(pszComponent)));
    log->table = papszTable;
    std::filesystem::path path = LogPath(pszFile);
    (void)KqzMakeOwnerFolder(path.parent_path().c_str());
    log->file = kqz::cmn::OpenPrivateFile(path.c_str(), "ae"); // not inherited by programs this process starts
    if (!log->file)
        return 8u;
    log->block = kqz::trace::MapBlock(true);
    *phLog = log.release();
    return NO_ERROR;
}

APIRET LogMessage(HLOG hLog, ULONG flClasses, ULONG ulEntry, const char *pszSource, ULONG ulLine, ...)
{
    if (!hLog)
        return NO_ERROR;
    std::lock_guard lk(hLog->lock);
    if (!hLog->Admits(flClasses))
        return NO_ERROR;
    const char *format = hLog->table ? hLog->table[ulEntry] : nullptr;
    char text[2048];
    if (format) {
        va_list args;
        va_start(args, ulLine);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    } else {
        std::snprintf(text, sizeof text, "entry %lu", static_cast<unsigned long>(ulEntry));
    }
    std::string body = text;
    for (char &c : body)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::string source = pszSource ? pszSource : "-";
    if (auto cut = source.find_last_of("/\\"); cut != std::string::npos)
        source.erase(0, cut + 1);
    int n = std::fprintf(hLog->file, "%s %lu %lu %s %lX %s(%05lu) %s\n", kqz::CurrentTimestamp().c_str(),
                         static_cast<unsigned long>(DosQueryPid()), static_cast<unsigned long>(DosQueryTid()),
                         hLog->component.c_str(), static_cast<unsigned long>(flClasses), source.c_str(),
                         static_cast<unsigned long>(ulLine), body.c_str());
    if (n < 0 || std::fflush(hLog->file) != 0)
        return ERROR_WRITE_FAULT;
    return NO_ERROR;
}

APIRET LogEnd(HLOG hLog)
{
    if (!hLog)
        return ERROR_INVALID_HANDLE;
    std::unique_ptr<CMNLOG> gone(hLog);
    return NO_ERROR;
}

} // extern "C"
