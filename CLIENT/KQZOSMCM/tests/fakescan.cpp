/*
 * Answers the scanning module's profile calls from a state the test owns. FakeScanBind has to come
 * first, as the other exported calls reach the state through g without checking it. Each profile
 * call logs itself before touching the list, so refused calls are logged too, and then reports its
 * code through Done.
 */
#include "fakescan.h"

#include "kqz/sim_scn.h"

#include <algorithm>
#include <cstring>

namespace {
FakeScanState *g;
// Queries hand out this one array, so each query overwrites the answer of the one before.
SIMSCNDTP g_list[32];

// The code goes both to the caller's record and back as the result; a null record is allowed.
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
} // namespace

KQZ_BEGIN_C

KQZAPI void FakeScanBind(FakeScanState *state)
{
    g = state;
}
KQZAPI ULONG SimScnQueryDTP(ULONG *pulCount, SIMSCNDTP **ppList, ULONG, void *pRc)
{
    g->calls.push_back("query");
    // With 40 profiles the count reported is 32, the size of the array.
    const size_t n = std::min<size_t>(g->profiles.size(), 32);
    std::memset(g_list, 0, sizeof g_list);
    for (size_t i = 0; i < n; ++i) {
        g_list[i].ulFlags = SIMSCN_DTP_USABLE;
        std::snprintf(g_list[i].szName, sizeof g_list[i].szName, "%s", g->profiles[i].c_str());
    }
    *pulCount = static_cast<ULONG>(n);
    *ppList = n ? g_list : nullptr;
    return Done(pRc, 0);
}
KQZAPI ULONG SimScnCreateDTP(const char *, char *pszNewName, ULONG, void *pRc)
{
    g->calls.push_back("create");
    g->profiles.push_back(g->created);
    std::snprintf(pszNewName, SIMSCN_NAME_BUF, "%s", g->created.c_str());
    return Done(pRc, 0);
}
KQZAPI ULONG SimScnAdjustDTP(const char *pszName, char *pszNewName, ULONG, void *pRc)
{
    g->calls.push_back(std::string("adjust ") + pszName);
    pszNewName[0] = 0;
    return Done(pRc, Has(pszName) ? 0 : SIMSCN_RC_NO_PROFILE);
}
KQZAPI ULONG SimScnCopyDTP(const char *pszOld, const char *pszNew, ULONG, void *pRc)
{
    g->calls.push_back(std::string("copy ") + pszOld + " " + pszNew);
    if (Has(pszNew))
        return Done(pRc, SIMSCN_RC_COPY_EXISTS);
    g->profiles.push_back(pszNew);
    return Done(pRc, 0);
}
KQZAPI ULONG SimScnRenameDTP(const char *pszOld, const char *pszNew, ULONG, void *pRc)
{
    g->calls.push_back(std::string("rename ") + pszOld + " " + pszNew);
    // Renaming a profile to its own name is refused too, while an unknown old name changes nothing
    // and returns 0.
    if (Has(pszNew))
        return Done(pRc, SIMSCN_RC_RENAME_EXISTS);
    std::replace(g->profiles.begin(), g->profiles.end(), std::string(pszOld), std::string(pszNew));
    return Done(pRc, 0);
}
KQZAPI ULONG SimScnDeleteDTP(const char *pszName, ULONG, void *pRc)
{
    g->calls.push_back(std::string("delete ") + pszName);
    // Removes every entry of that name; an unknown one still returns 0.
    g->profiles.erase(std::remove(g->profiles.begin(), g->profiles.end(), std::string(pszName)), g->profiles.end());
    return Done(pRc, 0);
}

KQZ_END_C
