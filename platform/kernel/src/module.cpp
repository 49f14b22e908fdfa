/*
 * Modules loaded by name over dlopen.
 *
 * A module NAME is the file NAME.so in the root's DLL folder, else in the
 * build's; a name with a slash is a path. A handle is a 32-bit id of a
 * process-local table, never an address. Loading a module again gives the
 * same handle with one more use; each DosFreeModule gives one use back, and
 * the last one closes the module.
 */
#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"

#include "proc_internal.h"

#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <sys/stat.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

struct Module {
    void *handle;
    std::string path;
    unsigned uses;
    // The path the first load asked for: the loader answers a later open of the same
    // name with the object it holds, so the table can answer it without asking.
    std::string requested;
};

struct ModuleTable {
    std::mutex lock;
    std::map<HMODULE, Module> modules;
    HMODULE last = 0;
};

ModuleTable &Modules()
{
    static kqz::NoDestroy<ModuleTable> table;
    return *table;
}

// The entry of that name in the object itself.
APIRET FindEntry(void *handle, const char *name, PFN *ppfn)
{
    dlerror();
    void *sym = dlsym(handle, name);
    if (!sym || dlerror())
        return ERROR_PROC_NOT_FOUND;
    // A module's entries are its own: dlsym also searches the libraries the
    // module was linked with, and an entry found there (a stand-in's mark in a
    // library that a real module links, say) is not the module's.
    Dl_info info{};
    link_map *owner = nullptr, *self = nullptr;
    if (!dladdr1(sym, &info, reinterpret_cast<void **>(&owner), RTLD_DL_LINKMAP) ||
        dlinfo(handle, RTLD_DI_LINKMAP, &self) != 0 || owner != self)
        return ERROR_PROC_NOT_FOUND;
    *ppfn = reinterpret_cast<PFN>(sym);
    return NO_ERROR;
}

} // namespace

extern "C" {

APIRET DosLoadModule(char *pszFailName, ULONG cbName, const char *pszModname, HMODULE *phmod)
{
    if (!pszModname || !*pszModname || !phmod)
        return ERROR_INVALID_PARAMETER;
    std::string path;
    if (std::strchr(pszModname, '/')) {
        if (access(pszModname, F_OK) == 0)
            path = pszModname;
    } else {
        std::string file = pszModname;
        if (!file.ends_with(".so"))
            file += ".so";
        char found[PATH_MAX];
        if (KqzFindRootFile("DLL", file.c_str(), found, sizeof found) == NO_ERROR)
            path = found;
    }
    if (path.empty()) {
        kqz::CopyTerminated(pszModname, pszFailName, cbName);
        return ERROR_MOD_NOT_FOUND;
    }

    ModuleTable &t = Modules();
    {
        // A module loaded under this name is the one the loader would give again (it
        // matches a loaded object by the name it was opened with), without its search
        // through every loaded object's names.
        std::lock_guard lk(t.lock);
        for (auto &[id, m] : t.modules) {
            if (m.requested == path) {
                ++m.uses;
                *phmod = id;
                kqz::CopyTerminated("", pszFailName, cbName);
                return NO_ERROR;
            }
        }
    }
    // Not under the table's lock: a module's initialisation may load or free
    // modules itself.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        kqz::CopyTerminated(why ? why : path.c_str(), pszFailName, cbName);
        return ERROR_BAD_EXE_FORMAT;
    }
    // The table holds one of the loader's opens of each object and counts the
    // uses itself: an object already in the table gives its open back at once
    // (its count stays above zero, so nothing of it is finalised).
    std::unique_lock lk(t.lock);
    for (auto &[id, m] : t.modules) {
        if (m.handle == handle) {
            ++m.uses;
            *phmod = id;
            lk.unlock();
            dlclose(handle);
            kqz::CopyTerminated("", pszFailName, cbName);
            return NO_ERROR;
        }
    }
    HMODULE id;
    do {
        id = ++t.last;
    } while (id == 0 || t.modules.count(id));
    char resolved[PATH_MAX];
    t.modules[id] = Module{handle, realpath(path.c_str(), resolved) ? resolved : path, 1, path};
    *phmod = id;
    kqz::CopyTerminated("", pszFailName, cbName);
    return NO_ERROR;
}

APIRET KqzLoadHeldModule(char *pszFailName, ULONG cbName, const char *pszModname, HMODULE *phmod)
{
    if (!pszModname || !*pszModname || std::strchr(pszModname, '/') || !phmod)
        return ERROR_INVALID_PARAMETER;
    std::string file = pszModname;
    if (!file.ends_with(".so"))
        file += ".so";
    std::string path;
    if (void *held = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
        link_map *map = nullptr;
        if (dlinfo(held, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && std::strchr(map->l_name, '/'))
            path = map->l_name;
        dlclose(held);
    }
    if (path.empty()) {
        kqz::CopyTerminated(pszModname, pszFailName, cbName);
        return ERROR_MOD_NOT_FOUND;
    }
    return DosLoadModule(pszFailName, cbName, path.c_str(), phmod);
}

APIRET DosQueryProcAddr(HMODULE hmod, ULONG ordinal, const char *pszName, PFN *ppfn)
{
    if (!ppfn)
        return ERROR_INVALID_PARAMETER;
    ModuleTable &t = Modules();
    void *handle = nullptr;
    {
        std::lock_guard lk(t.lock);
        auto it = t.modules.find(hmod);
        if (it == t.modules.end())
            return ERROR_INVALID_HANDLE;
        // Entries are found by name only: a shared object has no ordinals.
        if (ordinal != 0 || !pszName || !*pszName)
            return ERROR_PROC_NOT_FOUND;
        // A use of its own keeps the module open while the loader is asked.
        handle = it->second.handle;
        ++it->second.uses;
    }
    // The loader is asked without the table's lock: it waits for its own lock,
    // which a load holds while the module's initialisation loads modules.
    const APIRET r = FindEntry(handle, pszName, ppfn);
    DosFreeModule(hmod);
    return r;
}

APIRET DosQueryModuleName(HMODULE hmod, ULONG cbName, char *pch)
{
    if (!pch || cbName == 0)
        return ERROR_INVALID_PARAMETER;
    ModuleTable &t = Modules();
    std::lock_guard lk(t.lock);
    auto it = t.modules.find(hmod);
    if (it == t.modules.end())
        return ERROR_INVALID_HANDLE;
    const std::string &path = it->second.path;
    if (path.size() + 1 > cbName)
        return ERROR_BUFFER_OVERFLOW;
    std::memcpy(pch, path.c_str(), path.size() + 1);
    return NO_ERROR;
}

APIRET DosFreeModule(HMODULE hmod)
{
    ModuleTable &t = Modules();
    void *handle;
    {
        std::lock_guard lk(t.lock);
        auto it = t.modules.find(hmod);
        if (it == t.modules.end())
            return ERROR_INVALID_HANDLE;
        handle = it->second.handle;
        if (--it->second.uses != 0)
            return NO_ERROR;
        t.modules.erase(it);
    }
    dlclose(handle); // may run the module's finalisation: not under the lock
    return NO_ERROR;
}

BOOL32 KqzModuleFileTrusted(const char *pszDir, const char *pszFile)
{
    struct stat seen {};
    return kqz::ModuleFileTrusted(pszDir, pszFile, &seen) ? 1 : 0;
}

} // extern "C"

bool kqz::ModuleFileTrusted(const char *pszDir, const char *pszFile, struct stat *seen)
{
    if (!pszDir || !pszFile || !*pszDir || !*pszFile)
        return false;
    struct stat d {};
    struct stat f {};
    if (::stat(pszDir, &d) != 0 || ::lstat(pszFile, &f) != 0)
        return false;
    const uid_t me = ::geteuid();
    constexpr mode_t kOpen = S_IWGRP | S_IWOTH;
    if (!S_ISDIR(d.st_mode) || !S_ISREG(f.st_mode) || d.st_uid != me || f.st_uid != me || (d.st_mode & kOpen) != 0 ||
        (f.st_mode & kOpen) != 0)
        return false;
    if (seen)
        *seen = f;
    return true;
}
