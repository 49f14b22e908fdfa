/*
 * The image services' environment and memory (kqz/sim_ops.h).
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "kqz/sim_ops.h"

namespace {

constexpr ULONG kBlockMax = 64u * 1024 * 1024; // the largest block the services hand out
constexpr size_t kPlainNameMax = 8;
constexpr size_t kFileNameMax = 255;

struct Environment {
    std::mutex m;
    bool started = false;
    std::string work, exits, module1, module2, help;
    std::unordered_set<void *> blocks; // handed out and not given back
};

Environment &Env()
{
    static auto *env = new Environment; // outlives whatever frees a block at exit
    return *env;
}

// The caller's record, when it is one: its size field holds the record's size.
SIMRCHEAD *Record(void *pRc)
{
    auto *rc = static_cast<SIMRCHEAD *>(pRc);
    return rc && rc->ulStruct == SIM_RC_STRUCT ? rc : nullptr;
}

ULONG Done(SIMRCHEAD *rc, ULONG code)
{
    if (rc)
        rc->ulRC = code;
    return code;
}

// A module's plain name: letters, digits and $#@_, 1 to 8 of them.
bool PlainName(const char *s)
{
    if (!s)
        return false;
    const size_t n = std::strlen(s);
    if (n == 0 || n > kPlainNameMax)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = s[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' ||
                        c == '#' || c == '@' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// A file name without a folder: no separator, no "." or "..".
bool PlainFileName(const char *s)
{
    const size_t n = s ? std::strlen(s) : 0;
    return n > 0 && n <= kFileNameMax && !std::strpbrk(s, "/\\:") && std::strcmp(s, ".") != 0 &&
           std::strcmp(s, "..") != 0;
}

// The folder in this system's form, made owner-only when missing; empty when it may not
// be used: not a folder (a link to one included), another account's, or open to writers.
std::string OwnFolder(const char *systemPath)
{
    if (!systemPath || !*systemPath)
        return {};
    std::string path = systemPath;
    for (char &c : path)
        if (c == '\\')
            c = '/';
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.find('\0') != std::string::npos)
        return {};
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return path;
}

} // namespace

KQZ_BEGIN_C

ULONG SimOpsInitEnv(ULONG ulReserved1, ULONG ulReserved2, const char *pszWorkDir, const char *pszExitDir,
                    const char *pszModule1, const char *pszModule2, const char *pszHelpFile, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (ulReserved1 || ulReserved2 || !PlainName(pszModule1) || !PlainName(pszModule2) ||
        (pszHelpFile && *pszHelpFile && !PlainFileName(pszHelpFile)))
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    const std::string work = OwnFolder(pszWorkDir), exits = OwnFolder(pszExitDir);
    if (work.empty() || exits.empty())
        return Done(rc, SIM_RC_BAD_FOLDER);
    Environment &env = Env();
    std::lock_guard lk(env.m);
    env.work = work;
    env.exits = exits;
    env.module1 = pszModule1;
    env.module2 = pszModule2;
    env.help = pszHelpFile ? pszHelpFile : "";
    env.started = true;
    return Done(rc, SIM_RC_OK);
}

ULONG SimOpsQueryEnv(ULONG ulQuery, ULONG *pulValue, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!pulValue)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    if (ulQuery != SIM_QUERY_STARTED)
        return Done(rc, SIM_RC_UNKNOWN_QUERY);
    Environment &env = Env();
    std::lock_guard lk(env.m);
    *pulValue = env.started ? 1 : 0;
    return Done(rc, SIM_RC_OK);
}

ULONG SimOpsAllocMem(ULONG cb, void **ppv, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!ppv)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    *ppv = nullptr;
    if (cb == 0 || cb > kBlockMax)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    void *p = std::calloc(1, cb);
    if (!p)
        return Done(rc, SIM_RC_NO_MEMORY);
    Environment &env = Env();
    {
        std::lock_guard lk(env.m);
        env.blocks.insert(p);
    }
    *ppv = p;
    return Done(rc, SIM_RC_OK);
}

ULONG SimOpsFreeMem(void *pv, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!pv)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    Environment &env = Env();
    {
        std::lock_guard lk(env.m);
        // Only a block handed out here goes back to the allocator, and only once.
        if (env.blocks.erase(pv) == 0)
            return Done(rc, SIM_RC_UNKNOWN_BLOCK);
    }
    std::free(pv);
    return Done(rc, SIM_RC_OK);
}

KQZ_END_C
