// The refresh of stale catalogue tables, and who may hand the jobber jobs.
#include "kqzlljb.h"

#include "kqzldb.h"
#include "kqzlli.h"

#include "kqz/dos_proc.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kqz::lljb {
namespace {

// The tables the refresh reloads, with their loaders. The active-user table
// lives only in memory and the control table is read once at start, so
// neither is ever reloaded.
struct Reloadable {
    uint16_t table;
    int16_t (*load)(LS_SESSION_DATA *);
};
constexpr Reloadable kReloadable[] = {
    {LS_TABLE_OBJSERV, LLsLoadMemObjServers},     {LS_TABLE_SMSCOLL, LLsLoadMemCollections},
    {LS_TABLE_ATTRDEF, LLsLoadMemAttrDefs},       {LS_TABLE_CLASSDEF, LLsLoadMemClassDefs},
    {LS_TABLE_VIEWDEF, LLsLoadMemViewDefs},       {LS_TABLE_PATRONS, LLsLoadMemPatrons},
    {LS_TABLE_NLSLANG, LLsLoadMemNLSLanguages},   {LS_TABLE_PRIVS, LLsLoadMemPrivileges},
    {LS_TABLE_PATGRP, LLsLoadMemPatronGroups},    {LS_TABLE_QRYEXPR, LLsLoadMemQueryExprs},
    {LS_TABLE_STATQRYS, LLsLoadMemStaticQueries},
};

bool Stale(uint16_t table)
{
    const LS_MEM_TABLE *t = LLiGetMemTable(table);
    return t && LLiTableClean(t) == 0;
}

uint32_t Setting(const char *name, uint32_t fallback)
{
    const char *v = std::getenv(name);
    char *end = nullptr;
    const long n = v && *v ? std::strtol(v, &end, 10) : 0;
    return v && *v && *end == '\0' && n >= 10 && n <= 86400000 ? static_cast<uint32_t>(n) : fallback;
}

// The parent of another process, from /proc; 0 when it cannot be told.
PID ParentOf(PID pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lu/stat", static_cast<unsigned long>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    // The command name may hold anything up to its last ")".
    const char *close = std::strrchr(buf, ')');
    char state = 0;
    int parent = 0;
    if (!close || std::sscanf(close + 1, " %c %d", &state, &parent) != 2 || parent <= 0)
        return 0;
    return static_cast<PID>(parent);
}

} // namespace

uint32_t RefreshCheckMs()
{
    return Setting("KQZREFRESHCHECK", 600000);
}

uint32_t RefreshDelayMs()
{
    return Setting("KQZREFRESHDELAY", 3600000);
}

TableRefresher::TableRefresher(const LS_SESSION_DATA &block, HLOG log, uint32_t checkMs, uint32_t delayMs)
    : block_(block), log_(log), checkMs_(checkMs), delayMs_(delayMs)
{
    // The loaders report through the block; the thread's own changes stay its own.
    std::memset(block_.afTableChanged, 0, sizeof block_.afTableChanged);
    block_.hLog = nullptr;
}

void TableRefresher::Start()
{
    thread_ = std::thread([this] { Run(); });
}

void TableRefresher::Stop()
{
    {
        std::lock_guard lk(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool TableRefresher::Wait(uint32_t ms)
{
    std::unique_lock lk(mu_);
    return !cv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return stop_; });
}

void TableRefresher::Run()
{
    // Each thread has a connection of its own.
    if (const int32_t sql = LdbStartUsingDatabase(block_.szDatabase, 'S')) {
        Report(kRcInternal, static_cast<ULONG>(sql), &block_, __LINE__, "Table Refresh", std::to_string(sql));
        return;
    }
    for (;;) {
        bool stale = false;
        while (!stale) {
            if (!Wait(checkMs_)) {
                (void)LdbStopUsingDatabase();
                return;
            }
            for (const Reloadable &r : kReloadable)
                stale = stale || Stale(r.table);
        }
        if (!Wait(delayMs_))
            break;
        for (const Reloadable &r : kReloadable) {
            {
                std::lock_guard lk(mu_);
                if (stop_)
                    break;
            }
            if (LLiLockMemoryTable(&block_, r.table, "Table Refresh") != 0)
                continue;
            if (Stale(r.table)) {
                const int16_t rc = r.load(&block_);
                LogText(log_, "Table " + std::to_string(r.table) + " reloaded: " + std::to_string(rc));
            }
            (void)LLiUnlockMemoryTable(&block_, r.table, "Table Refresh");
        }
    }
    (void)LdbStopUsingDatabase();
}

bool FromServerProcess(HISO from)
{
    PID partner = 0;
    if (!from || IsoQueryPartnerPid(from, &partner) != NO_ERROR || partner == 0)
        return false;
    const PID starter = DosQueryParentPid();
    return partner == DosQueryPid() || partner == starter || (starter > 1 && ParentOf(partner) == starter);
}

} // namespace kqz::lljb
