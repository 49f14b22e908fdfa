// The names and folder of the generated modules, and the loading of a
// generated module (a class's attribute-table module, a view's search module)
// for one call. A module is code that runs inside a
// child processor, so it is taken only from the server's own folder, under
// the name the class's bookkeeping holds, and only when neither the folder nor
// the file could have been replaced by another account.
//
// Mapping and relocating a module costs more than the order it serves, so the
// process keeps one use of each class's and each view's module between
// calls: a call's own load then only counts a use and its free gives it back.
// What is kept is checked on every call: when the bookkeeping names another
// module or the
// file is no longer the one that was loaded (rebuilt, replaced, gone), the
// kept use is given back before anything is loaded, so that the loader maps
// the file the folder holds now and never finds the old object by its name.
#include "kqzllavt.h"

#include "lsint.h"

#include "kqzldb.h"
#include "kqzlibdb.h"

#include "kqz/dos_proc.h"
#include "kqz/sql.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char *kSource = "KQZPLLAV";
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kBase = 36;
constexpr int kIdDigits = 3;
constexpr int kViewNameDigitsMax = 99999;
constexpr size_t kViewNameSize = 9;

void Report(ULONG msg, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const std::string &a = {},
            const std::string &b = {})
{
    kqz::ls::ReportFrom(kSource, msg, 2, secondary, s, line, a, b);
}

// "KQZA"/"KQZV", three base-36 digits of the id and the generation's digit.
char *DeriveName(const char *prefix, int32_t id, int32_t generation, char *out)
{
    out[0] = '\0';
    if (id < 0 || id >= LLS_AVT_NO_NAME_CLASS)
        return out;
    std::memcpy(out, prefix, 4);
    int32_t rest = id;
    for (int i = 4 + kIdDigits - 1; i >= 4; --i) {
        out[i] = kDigits[rest % kBase];
        rest /= kBase;
    }
    // A negative generation (never written by the definitions) still gives a digit.
    const int32_t g = ((generation % kBase) + kBase) % kBase;
    out[7] = kDigits[g];
    out[LLS_AVT_NAME_LENGTH] = '\0';
    return out;
}

// Whether a bookkeeping name is an attribute-table module name: only such a
// name ever becomes part of a path.
bool IsModuleName(const char *name)
{
    if (std::strlen(name) != LLS_AVT_NAME_LENGTH || std::strncmp(name, "KQZA", 4) != 0)
        return false;
    for (int i = 4; i < LLS_AVT_NAME_LENGTH; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

std::string ServerOf(const LS_SESSION_DATA *s)
{
    return std::string(s->szServerName, strnlen(s->szServerName, sizeof s->szServerName));
}

// The use of a class's or a view's module kept between calls, with the file it came from.
struct Kept {
    std::string file;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec changed {};
    HMODULE handle = 0;
    unsigned long lastUse = 0;
};

bool SameFile(const Kept &k, const std::string &file, const struct stat &f)
{
    return k.file == file && k.device == f.st_dev && k.inode == f.st_ino && k.size == f.st_size &&
           k.changed.tv_sec == f.st_ctim.tv_sec && k.changed.tv_nsec == f.st_ctim.tv_nsec;
}

// More classes and views than a library's data model uses at once; past it
// the use kept longest unused is given back.
constexpr std::size_t kKeptMax = 64;

using ModuleKey = std::pair<kqz::ls::ModuleKind, int32_t>;

class KeptModules {
public:
    // Loads file for one call; the owner's kept use follows the file.
    APIRET Load(ModuleKey key, const std::string &file, const struct stat &f, char *fail, ULONG cbFail, HMODULE *h)
    {
        std::lock_guard lock(mu_);
        auto it = kept_.find(key);
        if (it != kept_.end() && !SameFile(it->second, file, f)) {
            (void)DosFreeModule(it->second.handle);
            kept_.erase(it);
            it = kept_.end();
        }
        if (const APIRET rc = DosLoadModule(fail, cbFail, file.c_str(), h))
            return rc;
        if (it != kept_.end()) {
            it->second.lastUse = ++uses_;
            return 0;
        }
        HMODULE extra = 0;
        if (DosLoadModule(fail, cbFail, file.c_str(), &extra) != 0)
            return 0;
        if (kept_.size() >= kKeptMax)
            DropOldest();
        kept_[key] = Kept{file, f.st_dev, f.st_ino, f.st_size, f.st_ctim, extra, ++uses_};
        return 0;
    }
    // An owner whose module may not be loaded keeps none.
    void Drop(ModuleKey key)
    {
        std::lock_guard lock(mu_);
        auto it = kept_.find(key);
        if (it == kept_.end())
            return;
        (void)DosFreeModule(it->second.handle);
        kept_.erase(it);
    }

private:
    void DropOldest()
    {
        auto oldest = kept_.begin();
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        (void)DosFreeModule(oldest->second.handle);
        kept_.erase(oldest);
    }
    std::mutex mu_;
    std::map<ModuleKey, Kept> kept_;
    unsigned long uses_ = 0;
};

KeptModules &Keeper()
{
    // Its uses are not given back at the end: the modules stay loaded until the process ends.
    static KeptModules k;
    return k;
}

} // namespace

namespace kqz::ls {

APIRET LoadKeptModule(ModuleKind kind, int32_t id, const std::string &dir, const std::string &file, HMODULE *h)
{
    *h = 0;
    struct stat seen {};
    if (!kqz::ModuleFileTrusted(dir.c_str(), file.c_str(), &seen)) {
        Keeper().Drop({kind, id});
        return ERROR_ACCESS_DENIED;
    }
    char fail[256] = {};
    return Keeper().Load({kind, id}, file, seen, fail, sizeof fail, h);
}

void DropKeptModule(ModuleKind kind, int32_t id)
{
    Keeper().Drop({kind, id});
}

} // namespace kqz::ls

char *LLsDeriveAVTDLLName(int32_t lClassId, int32_t lGeneration, char *pszName)
{
    return DeriveName("KQZA", lClassId, lGeneration, pszName);
}

char *LLsDeriveViewDLLName(int32_t lViewId, int32_t lGeneration, char *pszName)
{
    return DeriveName("KQZV", lViewId, lGeneration, pszName);
}

char *LLsDeriveAVTViewName(int32_t lViewId, char *pszName)
{
    pszName[0] = '\0';
    if (lViewId >= 1 && lViewId <= kViewNameDigitsMax)
        std::snprintf(pszName, kViewNameSize, "ICV%05d", static_cast<int>(lViewId));
    return pszName;
}

char *LLsGetAVTDLLPath(const char *pszServerName, char *pszPath, size_t cbPath)
{
    if (cbPath == 0)
        return pszPath;
    pszPath[0] = '\0';
    if (!pszServerName || !kqz::libdb::IsServerFileName(pszServerName))
        return pszPath;
    const std::string dir = kqz::libdb::ModuleDirectory(pszServerName);
    if (dir.size() < cbPath)
        std::memcpy(pszPath, dir.c_str(), dir.size() + 1);
    return pszPath;
}

int32_t LLsGetDLLHandle(LS_SESSION_DATA *pSession, int16_t sClassId, HMODULE *phModule)
{
    *phModule = 0;
    int16_t generation = 0, status = 0;
    int32_t secondary = 0;
    char name[LLS_AVT_NAME_LENGTH + 1] = {};
    if (const int32_t rc = LdbSelectClassDLLInfo(pSession, sClassId, &generation, &status, &secondary, name))
        return rc;
    const std::string cls = std::to_string(sClassId);
    if (status < 0 || status == 7376) {
        kqz::ls::DropKeptModule(kqz::ls::ModuleKind::kClass, sClassId);
        Report(LLS_RC_MODULE_NOT_BUILT, static_cast<ULONG>(status), pSession, __LINE__, cls);
        return LLS_RC_MODULE_NOT_BUILT;
    }
    if (status > 0) {
        kqz::ls::DropKeptModule(kqz::ls::ModuleKind::kClass, sClassId);
        Report(LLS_RC_MODULE_BUILD_ERROR, static_cast<ULONG>(status), pSession, __LINE__, cls, std::to_string(status));
        return LLS_RC_MODULE_BUILD_ERROR;
    }
    char dir[LLS_AVT_PATH_SIZE];
    LLsGetAVTDLLPath(ServerOf(pSession).c_str(), dir, sizeof dir);
    if (!IsModuleName(name) || dir[0] == '\0') {
        kqz::ls::DropKeptModule(kqz::ls::ModuleKind::kClass, sClassId);
        Report(LLS_RC_MODULE_NOT_LOADED, 0, pSession, __LINE__, cls, name);
        return LLS_RC_MODULE_NOT_LOADED;
    }
    const std::string file = std::string(dir) + name + ".so";
    HMODULE h = 0;
    if (const APIRET rc = kqz::ls::LoadKeptModule(kqz::ls::ModuleKind::kClass, sClassId, dir, file, &h)) {
        Report(LLS_RC_MODULE_NOT_LOADED, rc, pSession, __LINE__, cls, file);
        return LLS_RC_MODULE_NOT_LOADED;
    }
    *phModule = h;
    return 0;
}

int32_t LLsGetAVTActionProc(LS_SESSION_DATA *pSession, int16_t sClassId, PFN_LLSPROCESSAVTACTION *ppfnEntry,
                            HMODULE *phModule)
{
    *ppfnEntry = nullptr;
    if (LLsGetDLLHandle(pSession, sClassId, phModule) != 0)
        return LLS_RC_MODULE_NOT_LOADED;
    PFN pfn = nullptr;
    if (const APIRET rc = DosQueryProcAddr(*phModule, 0, LLS_AVT_ENTRY_NAME, &pfn)) {
        Report(LLS_RC_MODULE_NO_ENTRY, rc, pSession, __LINE__, std::to_string(sClassId), LLS_AVT_ENTRY_NAME);
        return LLS_RC_MODULE_NO_ENTRY;
    }
    // Through the generic function type, which any function pointer may pass through.
    *ppfnEntry = reinterpret_cast<PFN_LLSPROCESSAVTACTION>(reinterpret_cast<void (*)()>(pfn));
    return 0;
}

namespace {

// Appends the own attributes of one class, in list order, through the class
// scan (no commit: a definition calls this inside its unit of work). -1 when
// more than room entries would be needed.
int32_t ReadOwnAttrs(LS_SESSION_DATA *s, int16_t cls, int room, int16_t *owners, LLS_GEN_ATTR *entries, int16_t *mins,
                     int &count)
{
    int32_t rc =
        LdbFetchClassDefsRow(s, 1, cls, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rc != 0)
        return rc;
    int taken = 0;
    for (;;) {
        int16_t owner = 0, attr = 0, flags = 0, type = 0;
        int32_t min = 0, max = 0;
        rc =
            LdbFetchClassDefsRow(s, 2, cls, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, &owner, &attr, &flags, &type, &min, &max);
        if (rc != 0 || owner != cls)
            break;
        if (taken == room) {
            rc = -1;
            break;
        }
        LLS_GEN_ATTR &e = entries[count];
        e.sAttrId = attr;
        e.lType = type + ((flags & 1) ? 1 : 0);
        e.sMaxLen = static_cast<int16_t>(max);
        std::snprintf(e.szColumn, sizeof e.szColumn, "ATTRIBUTE%05d", static_cast<int>(attr));
        owners[count] = cls;
        mins[count] = static_cast<int16_t>(min);
        ++count;
        ++taken;
    }
    (void)LdbFetchClassDefsRow(s, 3, cls, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
    return rc == kqz::sql::kNotFound || rc == 0 ? 0 : rc;
}

} // namespace

int32_t LLsGetInheritedAttrs(LS_SESSION_DATA *pSession, int16_t sClassId, int16_t sCapacity, int16_t *psAncestors,
                             int16_t *psOwners, LLS_GEN_ATTR *pEntries, int16_t *psMinLens, int16_t *psAncestorCount,
                             int16_t *psAttrCount)
{
    *psAncestorCount = 0;
    *psAttrCount = 0;
    const int capacity = sCapacity < 0 ? 0 : sCapacity;
    int ancestors = 0, count = 0;
    int16_t current = sClassId;
    for (;;) {
        int16_t parent = 0;
        const int32_t rc = LdbSelectParentClassID(pSession, current, &parent);
        if (rc == kqz::sql::kNotFound || (rc == 0 && parent == 0))
            break;
        if (rc != 0)
            return rc;
        // A chain longer than the arrays (or one that loops) is refused, never cut.
        if (ancestors == LLS_AVT_MAX_ANCESTORS)
            return LLS_RC_AVT_CAPACITY;
        psAncestors[ancestors++] = parent;
        const int32_t read = ReadOwnAttrs(pSession, parent, capacity - count, psOwners, pEntries, psMinLens, count);
        if (read == -1)
            return LLS_RC_AVT_CAPACITY;
        if (read != 0) {
            Report(LLS_RC_ANCESTOR_CURSOR, static_cast<ULONG>(read), pSession, __LINE__, std::to_string(parent));
            return LLS_RC_ANCESTOR_CURSOR;
        }
        current = parent;
    }
    *psAncestorCount = static_cast<int16_t>(ancestors);
    *psAttrCount = static_cast<int16_t>(count);
    return 0;
}
