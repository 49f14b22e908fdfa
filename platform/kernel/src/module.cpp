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
#include <elf.h>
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

#if defined(__x86_64__)
constexpr unsigned kCopyRelocation = R_X86_64_COPY;
#elif defined(__aarch64__)
constexpr unsigned kCopyRelocation = R_AARCH64_COPY;
#else
// Copies are looked for on the 64-bit machines only (the tables below are read
// in their form); elsewhere a module's words are its own.
constexpr unsigned kCopyRelocation = 0;
#endif

// Where the main program's dynamic section and its tables are.
struct ProgramTables {
    ElfW(Addr) base = 0;
    const ElfW(Dyn) *dynamic = nullptr;
};

int FirstObject(dl_phdr_info *info, size_t, void *out)
{
    auto *t = static_cast<ProgramTables *>(out);
    t->base = info->dlpi_addr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            t->dynamic = reinterpret_cast<const ElfW(Dyn) *>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    return 1; // the first object is the program itself
}

// A table's address from the dynamic section: the loader makes most of them
// absolute as it relocates the program, some loaders leave them as offsets.
template <typename T>
const T *TableAt(ElfW(Addr) base, ElfW(Addr) value)
{
    return reinterpret_cast<const T *>(value < base ? value + base : value);
}

// True when the main program holds a copy of the data word NAME at ADDR: a
// program that uses a module's word directly is given storage of its own for
// it by the linker (a copy relocation), the loader copies the module's first
// value there, and every reference bound through the global scope (the
// program's, the module's own, other modules') uses that copy, so that the
// word under the module's own address is never written again. A program's
// own word that merely bears a module's name (each one's resources, say) has
// no such relocation and stays apart from the module's.
bool ProgramCopies(const char *name, const void *addr)
{
    if (kCopyRelocation == 0)
        return false;
    ProgramTables t;
    dl_iterate_phdr(FirstObject, &t);
    if (!t.dynamic)
        return false;
    ElfW(Addr) rela = 0, relaSize = 0, relaEntry = sizeof(ElfW(Rela)), symtab = 0, strtab = 0;
    for (const ElfW(Dyn) *d = t.dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_RELA: rela = d->d_un.d_ptr; break;
        case DT_RELASZ: relaSize = d->d_un.d_val; break;
        case DT_RELAENT: relaEntry = d->d_un.d_val; break;
        case DT_SYMTAB: symtab = d->d_un.d_ptr; break;
        case DT_STRTAB: strtab = d->d_un.d_ptr; break;
        default: break;
        }
    }
    if (!rela || !symtab || !strtab || relaEntry < sizeof(ElfW(Rela)))
        return false;
    const auto *relocs = TableAt<unsigned char>(t.base, rela);
    const auto *symbols = TableAt<ElfW(Sym)>(t.base, symtab);
    const auto *names = TableAt<char>(t.base, strtab);
    for (ElfW(Addr) at = 0; at + sizeof(ElfW(Rela)) <= relaSize; at += relaEntry) {
        ElfW(Rela) r;
        std::memcpy(&r, relocs + at, sizeof r);
        if (ELF64_R_TYPE(r.r_info) != kCopyRelocation || reinterpret_cast<const void *>(t.base + r.r_offset) != addr)
            continue;
        if (std::strcmp(names + symbols[ELF64_R_SYM(r.r_info)].st_name, name) == 0)
            return true;
    }
    return false;
}

// The address under which the process uses the module's entry SYM named
// NAME: its own, but for a data word the program holds a copy of.
void *InUse(const char *name, void *sym)
{
    Dl_info info{};
    void *found = nullptr;
    if (!dladdr1(sym, &info, &found, RTLD_DL_SYMENT) || !found ||
        ELF64_ST_TYPE(static_cast<const ElfW(Sym) *>(found)->st_info) != STT_OBJECT)
        return sym;
    dlerror();
    void *global = dlsym(RTLD_DEFAULT, name);
    if (!global || dlerror() || global == sym || !ProgramCopies(name, global))
        return sym;
    return global;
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
    // which a load holds while the module's initialisation loads modules. The
    // search of the program's tables for a copy of a data word asks it too.
    APIRET r = FindEntry(handle, pszName, ppfn);
    if (r == NO_ERROR)
        *ppfn = reinterpret_cast<PFN>(InUse(pszName, reinterpret_cast<void *>(*ppfn)));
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
