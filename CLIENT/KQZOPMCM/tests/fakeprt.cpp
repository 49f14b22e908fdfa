#include "fakeprt.h"

#include "kqz/dos_proc.h"
#include "kqz/sim_ops.h"
#include "kqz/sim_prt.h"

#include <algorithm>
#include <cstring>

namespace {

FakePrtState *g;

ULONG Done(void *pRc, ULONG code)
{
    if (auto *rc = static_cast<SIMRCHEAD *>(pRc))
        rc->ulRC = code;
    return code;
}

bool Has(const std::string &name)
{
    return std::find(g->profiles.begin(), g->profiles.end(), name) != g->profiles.end();
}

// A block of the environment module, as the container gives it back there.
void *Block(size_t cb)
{
    static PFNSIMOPSALLOCMEM alloc = [] {
        char fail[256] = {};
        HMODULE env = 0;
        PFN p = nullptr;
        if (DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env) != NO_ERROR ||
            DosQueryProcAddr(env, 0, SIM_ENTRY_ALLOCMEM, &p) != NO_ERROR)
            return PFNSIMOPSALLOCMEM{};
        return reinterpret_cast<PFNSIMOPSALLOCMEM>(reinterpret_cast<void (*)()>(p));
    }();
    void *pv = nullptr;
    SIMRCHEAD rc{SIM_RC_STRUCT, 0};
    if (alloc)
        alloc(static_cast<ULONG>(cb), &pv, &rc);
    return pv;
}

char *Name(const std::string &name)
{
    if (name.empty())
        return nullptr;
    auto *p = static_cast<char *>(Block(name.size() + 1));
    if (p)
        std::memcpy(p, name.c_str(), name.size() + 1);
    return p;
}

} // namespace

KQZ_BEGIN_C

KQZAPI void FakePrtBind(FakePrtState *state)
{
    g = state;
}

KQZAPI ULONG SimPrtQueryPOP(ULONG *pulCount, void **ppList, ULONG, void *pRc)
{
    std::lock_guard l(g->lock);
    g->calls.push_back("query");
    *pulCount = 0;
    *ppList = nullptr;
    if (g->queryResult)
        return Done(pRc, g->queryResult);
    if (!g->profiles.empty()) {
        auto *list = static_cast<SIMPRTPOPENTRY *>(Block(g->profiles.size() * sizeof(SIMPRTPOPENTRY)));
        for (size_t i = 0; list && i < g->profiles.size(); ++i) {
            list[i].ulState = SIMPRT_POP_USABLE;
            std::snprintf(list[i].szName, sizeof list[i].szName, "%s", g->profiles[i].c_str());
            list[i].ulDestination = SIMPRT_DEST_PDF_FOLDER;
        }
        *pulCount = list ? static_cast<ULONG>(g->profiles.size()) : 0;
        *ppList = list;
    }
    return Done(pRc, 0);
}

KQZAPI ULONG SimPrtCreatePOP(const char *, char **ppszAnswered, ULONG, void *pRc)
{
    std::unique_lock l(g->lock);
    g->calls.push_back("create");
    g->released.wait(l, [] { return !g->held; });
    *ppszAnswered = nullptr;
    if (g->createResult)
        return Done(pRc, g->createResult);
    g->profiles.push_back(g->createdName);
    *ppszAnswered = Name(g->createdName);
    return Done(pRc, 0);
}

KQZAPI ULONG SimPrtAdjustPOP(const char *pszName, char **ppszAnswered, ULONG, void *pRc)
{
    std::unique_lock l(g->lock);
    g->calls.push_back(std::string("adjust ") + pszName);
    g->released.wait(l, [] { return !g->held; });
    *ppszAnswered = nullptr;
    if (g->adjustResult)
        return Done(pRc, g->adjustResult);
    if (!Has(pszName))
        return Done(pRc, SIMPRT_RC_NO_SUCH);
    const std::string answered = g->adjustedName.empty() ? std::string(pszName) : g->adjustedName;
    std::replace(g->profiles.begin(), g->profiles.end(), std::string(pszName), answered);
    *ppszAnswered = Name(answered);
    return Done(pRc, 0);
}

KQZAPI ULONG SimPrtCopyPOP(const char *pszFrom, const char *pszTo, ULONG, void *pRc)
{
    std::lock_guard l(g->lock);
    g->calls.push_back(std::string("copy ") + pszFrom + " " + pszTo);
    if (g->copyResult)
        return Done(pRc, g->copyResult);
    if (!Has(pszFrom))
        return Done(pRc, SIMPRT_RC_NO_SUCH);
    if (Has(pszTo))
        return Done(pRc, SIMPRT_RC_COPY_EXISTS);
    g->profiles.push_back(pszTo);
    return Done(pRc, 0);
}

KQZAPI ULONG SimPrtRenamePOP(const char *pszOld, const char *pszNew, ULONG, void *pRc)
{
    std::lock_guard l(g->lock);
    g->calls.push_back(std::string("rename ") + pszOld + " " + pszNew);
    if (g->renameResult)
        return Done(pRc, g->renameResult);
    if (!Has(pszOld))
        return Done(pRc, SIMPRT_RC_NO_SUCH);
    if (Has(pszNew))
        return Done(pRc, SIMPRT_RC_RENAME_EXISTS);
    std::replace(g->profiles.begin(), g->profiles.end(), std::string(pszOld), std::string(pszNew));
    return Done(pRc, 0);
}

KQZAPI ULONG SimPrtDeletePOP(const char *pszName, ULONG, void *pRc)
{
    std::lock_guard l(g->lock);
    g->calls.push_back(std::string("delete ") + pszName);
    if (g->deleteResult)
        return Done(pRc, g->deleteResult);
    if (!Has(pszName))
        return Done(pRc, SIMPRT_RC_NO_SUCH);
    g->profiles.erase(std::remove(g->profiles.begin(), g->profiles.end(), std::string(pszName)), g->profiles.end());
    return Done(pRc, 0);
}

KQZ_END_C
