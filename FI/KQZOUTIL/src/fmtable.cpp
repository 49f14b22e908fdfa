// The dispatch table: call names to implementations.
//
// The names are fixed, and so is the deliverable that holds each. An
// implementation library binds its entries with FmRegisterFunction when it
// is loaded; a name nobody bound is looked up once in its deliverable,
// loaded by name, so a library that exports its entries needs no binding
// code. A name that is in neither place is refused by the dispatcher before
// anything runs.
#include "fmint.h"
#include "fmnames.h"
#include "kqzfmcore.h"

#include "kqz/dos_proc.h"

#include <array>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

constexpr size_t kMaxName = 63;

using kqz::fm::DispatchName;
using kqz::fm::kDeliverables;
using kqz::fm::kModules;

struct Table {
    std::shared_mutex m;
    std::unordered_map<std::string, PFNFMIMPL> bound;
    std::array<bool, kDeliverables> fTried{};
    std::array<HMODULE, kDeliverables> modules{};
};

Table &TheTable()
{
    static Table t;
    return t;
}

const DispatchName *FindEntry(std::string_view name)
{
    for (const DispatchName &e : kqz::fm::kDispatchNames)
        if (name == e.name)
            return &e;
    return nullptr;
}

} // namespace

namespace kqz::fm {

PFNFMIMPL FindFunction(const char *pszName)
{
    if (!pszName)
        return nullptr;
    Table &t = TheTable();
    try {
        {
            std::shared_lock lk(t.m);
            if (const auto it = t.bound.find(pszName); it != t.bound.end())
                return it->second;
        }
        const DispatchName *e = FindEntry(pszName);
        if (!e)
            return nullptr;
        std::unique_lock lk(t.m);
        if (const auto it = t.bound.find(pszName); it != t.bound.end())
            return it->second;
        // A deliverable that is not there is not looked for again: the
        // dispatcher must not search the disk at every call.
        if (!t.fTried[e->where]) {
            t.fTried[e->where] = true;
            char fail[256] = {};
            if (DosLoadModule(fail, sizeof fail, kModules[e->where], &t.modules[e->where]) != NO_ERROR)
                t.modules[e->where] = 0;
        }
        if (!t.modules[e->where])
            return nullptr;
        PFN pfn = nullptr;
        if (DosQueryProcAddr(t.modules[e->where], 0, e->name, &pfn) != NO_ERROR || !pfn)
            return nullptr;
        const auto impl = EntryAs<PFNFMIMPL>(pfn);
        t.bound.emplace(e->name, impl);
        return impl;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

} // namespace kqz::fm

KQZ_BEGIN_C

KQZAPI USHORT FmRegisterFunction(const char *pszName, PFNFMIMPL pfn)
{
    if (!pszName || !*pszName || std::string_view(pszName).size() > kMaxName)
        return FM_RC_UNKNOWN_FUNCTION;
    Table &t = TheTable();
    try {
        std::unique_lock lk(t.m);
        if (pfn)
            t.bound[pszName] = pfn;
        else
            t.bound.erase(pszName);
    } catch (const std::bad_alloc &) {
        return FM_RC_NO_MEMORY;
    }
    return 0;
}

KQZ_END_C
